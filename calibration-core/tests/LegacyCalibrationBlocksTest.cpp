// Legacy calibration blocks: the blob accesses, every block kind read and written byte for byte, and the mapping of
// each block to a transformator and back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/heva/HevaCalibrationBlocks.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"
#include "testsupport/ExceptionText.h"

namespace kvra::calibration {
namespace legacy_calibration_blocks_test {

using namespace vlqlegacy::CALIBRATION;
using namespace Constants;
using namespace Transformation;
using testsupport::messageOf;
using Bytes = std::vector<unsigned char>;

// The message ReadAndThrow raises whenever the underlying read fails; every check on truncated or
// out-of-range input compares against it.
const std::string kReadFailed =
    "ReadAndThrow: fileAccess.Read(pBuffer, Bytes) is false: CVLQBaseException::READ_NUMBER_OF_BYTES";

// --- blob access ----------------------------------------------------------------------------------------------

TEST(CalibBlobAccess, ReadsUpToTheEndAndRefusesEverythingBeyond)
{
    const Bytes blob{1, 2, 3, 4, 5, 6, 7, 8};
    // The iterators are the blob's start, the current position and the end; Tell counts from the
    // start, so it reports 4.
    CalibBlobReadAccess access(blob.begin(), blob.begin() + 4, blob.end());
    EXPECT_EQ(access.Tell(), 4);

    // The 0xEE sentinels show exactly which bytes a read copied.
    unsigned char buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Reading exactly the four remaining bytes succeeds, and buffer[4] keeps its sentinel.
    CalibratorUtil::ReadAndThrow(access, buffer, 4);  // exactly the rest
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{5, 6, 7, 8, 0xEE}));
    EXPECT_EQ(access.Tell(), 8);
    // A zero-length read at the very end still succeeds.
    CalibratorUtil::ReadAndThrow(access, buffer, 0);
    // One byte past the end throws a runtime_error and neither moves the position nor touches the
    // buffer, so buffer[0] is still 5.
    EXPECT_EQ(messageOf([&] { CalibratorUtil::ReadAndThrow(access, buffer, 1); }), kReadFailed);
    EXPECT_THROW(CalibratorUtil::ReadAndThrow(access, buffer, 1), std::runtime_error);
    EXPECT_EQ(access.Tell(), 8);
    EXPECT_EQ(buffer[0], 5);

    // One byte more than remains: nothing copied, the position stays.
    access.Seek(3);
    // After Seek(3) five bytes remain; asking for six fails without copying, while asking for five
    // copies bytes 4 to 8, so buffer[0] becomes 4.
    EXPECT_FALSE(access.Read(buffer, 6));
    EXPECT_EQ(access.Tell(), 3);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_TRUE(access.Read(buffer, 5));
    EXPECT_EQ(buffer[0], 4);

    // Past the end (or before the start) even an empty read fails.
    access.Seek(28);
    EXPECT_EQ(access.Tell(), 28);
    EXPECT_FALSE(access.Read(buffer, 0));
    EXPECT_EQ(messageOf([&] { CalibratorUtil::ReadAndThrow(access, buffer, 0); }), kReadFailed);
    access.Seek(-1);
    EXPECT_FALSE(access.Read(buffer, 0));
    access.Seek(0);
    EXPECT_FALSE(access.Read(buffer, -1));
}

TEST(CalibBlobAccess, WritesAppendInOrderAndANullBufferWritesNothing)
{
    Bytes blob{9};
    // The write access appends after the byte already in the vector.
    CalibBlobWriteAccess access(blob);
    // A null buffer with a nonzero size writes nothing and does not throw.
    CalibratorUtil::WriteAndThrow(access, nullptr, 8);
    EXPECT_EQ(blob, Bytes{9});
    const Bytes four{1, 2, 3, 4};
    const Bytes twentyFour(24, 7);
    CalibratorUtil::WriteAndThrow(access, four.data(), 4);
    CalibratorUtil::WriteAndThrow(access, twentyFour.data(), 24);
    // 1 existing + 4 + 24 bytes gives 29.
    ASSERT_EQ(blob.size(), 29u);
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 5), (Bytes{9, 1, 2, 3, 4}));
    EXPECT_EQ(blob.back(), 7);
}

// --- transformators of every family -------------------------------------------------------------------------

ICalibrationTransformatorFactoryPtr Factory()
{
    // Each call creates a fresh factory.
    return createCalibrationTransformatorFactory();
}

/// Polarity 1, acquisition mode 2, scan mode 3, MS/MS level 4.
IMeasurementModeInfoPtr Mode1234()
{
    // The constructor takes the acquisition mode first and the polarity second, which is why the
    // arguments read 2, 1, 3, 4.
    return std::make_shared<MeasurementModeInfo>(2, 1, 3, 4);
}

// Only the reference block kinds carry a measurement mode, so this choice selects between plain
// and reference blocks.
ICalibrationTransformatorPtr WithMode(ICalibrationTransformatorPtr t, bool withMode)
{
    if (withMode) {
        t->SetMeasurementModeInfo(Mode1234());
    }
    return t;
}

ICalibrationConstantsPhysicalPtr PhysicalTof()
{
    return std::make_shared<CalibrationConstantsPhysicalTOF>(12.5, 0.5);
}

// With compensated set, the defaults give two temperatures, one factor and compensation mode 1;
// otherwise only the three TOF1 constants are used.
ICalibrationTransformatorPtr Tof(bool compensated, bool withMode, std::vector<double> temperatures = {25.5, 26.0},
                                 std::vector<double> factors = {1.5}, int compensationMode = 1)
{
    ICalibrationConstantsFunctionalPtr functional;
    if (compensated) {
        functional = std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
            0.25, 2.0e9, 1.0e-3, temperatures, factors, compensationMode);
    } else {
        functional = std::make_shared<CalibrationConstantsFunctionalTOF1>(0.25, 2.0e9, 1.0e-3);
    }
    return WithMode(Factory()->createTransformator(functional, PhysicalTof()), withMode);
}

// The TOF2 defaults are three temperatures, two factors and compensation mode 3, which the TOF2
// block stores as is.
ICalibrationTransformatorPtr Tof2(bool compensated, bool withMode, std::vector<double> temperatures = {25.5, 26.0, 30.0},
                                  std::vector<double> factors = {1.5, 2.5}, int compensationMode = 3)
{
    ICalibrationConstantsFunctionalPtr functional;
    if (compensated) {
        functional = std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
            0.25, 2.0e9, 1.0e-3, 0.0, 0.125, temperatures, factors, compensationMode);
    } else {
        functional = std::make_shared<CalibrationConstantsFunctionalTOF2>(0.25, 2.0e9, 1.0e-3, 0.0, 0.125);
    }
    return WithMode(Factory()->createTransformator(functional, PhysicalTof()), withMode);
}

// Modes 0 and 4 use the constants without alpha; all other modes use the 1356 constants with alpha
// -0.25, and only mode 1 sets the quadratic flag; raw mode 3 shows up at offset 36 of the block.
ICalibrationTransformatorPtr Ftms(int mode)
{
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    physical->SetSize(1000);
    physical->SetFreqLow(1.0e4);
    physical->SetFreqWidth(9.0e5);
    std::shared_ptr<ICalibrationConstantsFunctionalFTMS> functional;
    if (mode == 0 || mode == 4) {
        functional = std::make_shared<CalibrationConstantsFunctionalFTMS04>(0.5, 1.0e8, mode);
    } else {
        const auto ftms1356 = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(-0.25, 0.5, 1.0e8, mode);
        ftms1356->SetQuadraticFlag(mode == 1);
        functional = ftms1356;
    }
    functional->SetFTMSRawMode(3);
    return Factory()->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr IonTrap()
{
    return Factory()->createTransformator(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 0.125, 1.0e-3),
                                          std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 4.0));
}

ICalibrationTransformatorPtr Linear()
{
    // Built directly rather than through the factory, which keeps it independent of the factory's
    // family choice.
    return std::make_shared<CalibrationTransformatorLinear>(std::make_shared<CalibrationConstantsFunctionalLinear>(0.5, 0.25),
                                                            std::make_shared<CalibrationConstantsPhysicalLinear>());
}

// A TOF1 transformator wrapped with a DRIM polynomial of two three-element arrays; the argument
// range comes last, so callers can test how the block stores fractional bounds.
ICalibrationTransformatorPtr Psd(double minArg = 10.0, double maxArg = 2000.0)
{
    const auto inner = Factory()->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0),
                                                      std::make_shared<CalibrationConstantsPhysicalTOF>(5.0, 0.5));
    const auto drim = std::make_shared<CalibrationPolynomialPSDDRIM>(std::vector<double>{1.0, 2.0, 3.0},
                                                                     std::vector<double>{0.1, 0.2, 0.3}, 0.0, 0.5, 1000.0,
                                                                     1200.0, minArg, maxArg);
    return std::make_shared<CalibrationTransformatorPSD>(inner, drim);
}

// HEVA coefficients {0, 0, 1} over the base TOF1 transformator, with the index bounds ignored; the
// base constants differ from what the HEVA block writes for c0, c1 and c2.
ICalibrationTransformatorPtr Heva1()
{
    auto p = std::make_shared<CalibrationPolynomialHEVA1>();
    p->SetHevaCoefficients({0.0, 0.0, 1.0});
    p->SetParentMass(500.0);
    p->SetCalibrationParentMass(450.0);
    p->SetMinCalibTime(0.0);
    p->SetMaxCalibTime(1000.0);
    p->SetCorrectionTime(5.0);
    p->SetHevaTime(6.5);
    p->SetMinIndex(10);
    p->SetMaxIndex(100);
    p->SetIgnoreIndexBounds(true);
    const auto base = Factory()->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0),
                                                     std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0));
    return std::make_shared<CalibrationTransformatorHEVA1>(p, base);
}

/// Parents (0, 1) at 1000 on [10, 50] and (0, 1.5, 0.25) at 2000 on [12, 60]; global (0, 1) at 1000; VC0 (5, 0.5).
ICalibrationTransformatorPtr Heva2()
{
    // The three CalibrationPolynomialSimple values after each coefficient vector are its parent
    // mass, minimum and maximum argument.
    auto p = std::make_shared<CalibrationPolynomialHEVA2>();
    p->SetParentPolynomials(
        {std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.0}, 1000.0, 10.0, 50.0),
         std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.5, 0.25}, 2000.0, 12.0, 60.0)});
    p->SetVC0Coefficients({5.0, 0.5});
    p->SetGlobalPolynomial(
        std::make_shared<CalibrationPolynomialSimple>(std::vector<double>{0.0, 1.0}, 1000.0, 0.0, 5000.0));
    p->SetMeasuredParentMass(1000.0);
    p->SetCorrectionTime(5.0);
    p->SetHevaTime(6.0);
    p->SetInterpolationMode(3);
    p->SetMinIndex(3);
    p->SetMaxIndex(400);
    p->SetIgnoreIndexBounds(true);
    const auto base = Factory()->createTransformator(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0),
                                                     std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0));
    return std::make_shared<CalibrationTransformatorHEVA2>(p, base);
}

// A QPX decorator over Linear(); enabled and disabled forms serialize to the same size.
ICalibrationTransformatorPtr Qpx(bool enabled)
{
    const auto polynomial =
        std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{1.0e-3, 2.0e-6}, 0.5, 1.0e-4, 100.0, 3000.0);
    auto qpx = std::make_shared<CalibrationTransformatorQPX>(Linear(), polynomial);
    qpx->SetEnabled(enabled);
    return qpx;
}

Bytes SerializeToBlob(const ICalibrationTransformatorPtr& t)
{
    Bytes blob;
    // The reference dynamic_cast throws std::bad_cast for a transformator without the
    // serialization interface.
    dynamic_cast<const ICalibrationSerializationTransformators&>(*t).SerializeToBlob(blob);
    return blob;
}

unsigned short TypeId(const ICalibrationTransformatorPtr& t)
{
    return dynamic_cast<const ICalibrationSerializationTransformators&>(*t).GetSerializationTypeId();
}

/// Reads one block of the kind from the start of the bytes; `consumed` is where the reading ended.
template <class Block>
Block ReadBlock(const Bytes& bytes, std::int64_t& consumed)
{
    // Start and current position are both the blob's beginning, so Tell afterwards is the number
    // of bytes the block took.
    CalibBlobReadAccess access(bytes.begin(), bytes.begin(), bytes.end());
    Block block;
    ReadCalibrationBlock(access, block);
    consumed = access.Tell();
    return block;
}

/// Bytes -> block -> transformator.
template <class Block>
ICalibrationTransformatorPtr ThroughBlock(const Bytes& bytes, std::int64_t& consumed)
{
    // The factory is created fresh here, since several block kinds cannot be mapped without one.
    return PXVConversionUtil::MapTQF2PXV(ReadBlock<Block>(bytes, consumed), Factory());
}

/// The QPX decorator writes its inner block, then the QPX block; reading maps both and puts them together.
ICalibrationTransformatorPtr ThroughLinearAndQpx(const Bytes& bytes, std::int64_t& consumed)
{
    // One access is shared so the QPX block is read right where the linear block ends; both
    // mappings are given no factory, which these two block kinds do not need.
    CalibBlobReadAccess access(bytes.begin(), bytes.begin(), bytes.end());
    LINEARCalibrationBlock linear;
    ReadCalibrationBlock(access, linear);
    QPXCalibrationBlock qpx;
    ReadCalibrationBlock(access, qpx);
    consumed = access.Tell();
    const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(
        PXVConversionUtil::MapTQF2PXV(qpx, nullptr));
    // The decorator gets its inner transformator only after mapping, so the result serializes as
    // linear block then QPX block again.
    decorator->SetTransformator(PXVConversionUtil::MapTQF2PXV(linear, nullptr));
    return decorator;
}

// One table row: how to build the transformator, the exact blob size it must produce, and how to
// read that blob back into a transformator.
struct RoundTrip {
    const char* name;
    std::function<ICalibrationTransformatorPtr()> make;
    std::size_t size;
    std::function<ICalibrationTransformatorPtr(const Bytes&, std::int64_t&)> read;
};

TEST(LegacyCalibrationBlocks, EveryBlockKindReadsBackIntoTheSameBytes)
{
    // Sizes traced from the rows: TOF2 compensated adds 8 bytes per temperature to its 68 fixed
    // bytes, its reference form adds 8 per temperature and per factor to 80, PSD adds six values
    // to 104, HEVA2 has three polynomials of 32 bytes plus 8 per coefficient after its 100 fixed
    // bytes and then 8 per VC0 value, and QPX is 16 linear bytes plus 40 plus two coefficients.
    const std::vector<RoundTrip> rows = {
        {"TOF", [] { return Tof(false, false); }, 40, ThroughBlock<TOFCalibrationBlock>},
        {"TOF compensated", [] { return Tof(true, false); }, 52, ThroughBlock<TOFCORRCalibrationBlock>},
        {"TOF reference", [] { return Tof(false, true); }, 44, ThroughBlock<TOFCalibrationRefBlock>},
        {"TOF compensated reference", [] { return Tof(true, true); }, 64, ThroughBlock<TOFCORRCalibrationRefBlock>},
        {"TOF2", [] { return Tof2(false, false); }, 56, ThroughBlock<TOF2CalibrationBlock>},
        {"TOF2 compensated", [] { return Tof2(true, false); }, 68 + 3 * 8, ThroughBlock<Tof2TempCorrCalibrationBlock>},
        {"TOF2 compensated, no temperatures", [] { return Tof2(true, false, {}); }, 68,
         ThroughBlock<Tof2TempCorrCalibrationBlock>},
        {"TOF2 reference", [] { return Tof2(false, true); }, 60, ThroughBlock<TOF2CalibrationRefBlock>},
        {"TOF2 compensated reference", [] { return Tof2(true, true); }, 80 + 5 * 8,
         ThroughBlock<Tof2TempCorrCalibrationRefBlock>},
        {"FTMS mode 0", [] { return Ftms(0); }, 56, ThroughBlock<FTMSCalibrationBlock>},
        {"FTMS mode 1", [] { return Ftms(1); }, 56, ThroughBlock<FTMSCalibrationBlock>},
        {"FTMS mode 4", [] { return Ftms(4); }, 56, ThroughBlock<FTMSCalibrationBlock>},
        {"FTMS mode 5", [] { return Ftms(5); }, 56, ThroughBlock<FTMSCalibrationBlock>},
        {"ion trap", IonTrap, 40, ThroughBlock<IonTrapCalibrationBlock>},
        {"linear", Linear, 16, ThroughBlock<LINEARCalibrationBlock>},
        {"PSD", [] { return Psd(); }, 104 + 6 * 8, ThroughBlock<PSDCalibrationBlock>},
        {"HEVA1", Heva1, 104 + 3 * 8, ThroughBlock<HEVA1CalibrationBlock>},
        {"HEVA2 with parents", Heva2, 100 + 32 + 2 * 8 + 32 + 2 * 8 + 32 + 3 * 8 + 2 * 8,
         ThroughBlock<HEVA2CalibrationBlock>},
        {"QPX enabled", [] { return Qpx(true); }, 16 + 40 + 2 * 8, ThroughLinearAndQpx},
        {"QPX disabled", [] { return Qpx(false); }, 16 + 40 + 2 * 8, ThroughLinearAndQpx},
    };
    for (const RoundTrip& row : rows) {
        SCOPED_TRACE(row.name);
        const ICalibrationTransformatorPtr original = row.make();
        const Bytes written = SerializeToBlob(original);
        // ASSERT stops this row at a wrong size, since the later checks would only repeat the
        // failure.
        ASSERT_EQ(written.size(), row.size);

        // -1 is a starting value no successful read can leave behind.
        std::int64_t consumed = -1;
        const ICalibrationTransformatorPtr read = row.read(written, consumed);
        ASSERT_TRUE(read);
        // The reader must consume exactly the written bytes; writing the read result again must
        // reproduce them byte for byte, including the type id.
        EXPECT_EQ(consumed, static_cast<std::int64_t>(written.size()));
        EXPECT_EQ(TypeId(read), TypeId(original));
        EXPECT_EQ(SerializeToBlob(read), written);

        // A block cut short anywhere is refused with the read error, never read past its end.
        for (std::size_t cut = 0; cut < written.size(); ++cut) {
            const Bytes prefix(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(cut));
            std::int64_t ignored = 0;
            ASSERT_EQ(messageOf([&] { row.read(prefix, ignored); }), kReadFailed) << "cut at " << cut;
        }
    }
}

// Reads a little-endian value at a byte offset; a read beyond the bytes fails the test and returns
// the zero-initialized value.
template <class T>
T Field(const Bytes& bytes, std::size_t offset)
{
    T value{};
    EXPECT_TRUE(KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), offset, value));
    return value;
}

TEST(LegacyCalibrationBlocks, PinnedLayouts)
{
    // The measurement-mode record stores the MS/MS level before the scan mode.
    const Bytes tofRef = SerializeToBlob(Tof(false, true));
    // The four bytes after the 40-byte TOF block are polarity 1, acquisition 2, MS/MS level 4 and
    // scan mode 3; reading them back must restore each field to its own getter.
    EXPECT_EQ(Bytes(tofRef.begin() + 40, tofRef.end()), (Bytes{0x01, 0x02, 0x04, 0x03}));
    const auto mode = PXVConversionUtil::MapTQF2PXV(
                          [&] {
                              std::int64_t consumed = 0;
                              return ReadBlock<TOFCalibrationRefBlock>(tofRef, consumed);
                          }(),
                          Factory())
                          ->GetMeasurementModeInfo();
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->GetPolarity(), 1);
    EXPECT_EQ(mode->GetAcquisitionMode(), 2);
    EXPECT_EQ(mode->GetScanMode(), 3);
    EXPECT_EQ(mode->GetMSMSLevel(), 4);

    // Compensated TOF2 with three temperatures: offset 68, count 3.
    const Bytes tof2 = SerializeToBlob(Tof2(true, false, {20.0, 21.0, 22.0}));
    ASSERT_EQ(tof2.size(), 92u);
    EXPECT_EQ(Field<std::uint32_t>(tof2, 60), 68u);
    EXPECT_EQ(Field<std::uint16_t>(tof2, 64), 3u);
    EXPECT_EQ(Field<std::int32_t>(tof2, 56), 3);  // the compensation mode itself, not the legacy code
    EXPECT_EQ(Field<double>(tof2, 84), 22.0);
    // With no temperatures both the offset and the count are written as zero.
    const Bytes noTemperatures = SerializeToBlob(Tof2(true, false, {}));
    EXPECT_EQ(Field<std::uint32_t>(noTemperatures, 60), 0u);
    EXPECT_EQ(Field<std::uint16_t>(noTemperatures, 64), 0u);

    // Its reference form with two temperatures and one factor: 104 bytes, offsets 80 and 96.
    const Bytes ref = SerializeToBlob(Tof2(true, true, {20.0, 21.0}, {1.25}));
    ASSERT_EQ(ref.size(), 104u);
    EXPECT_EQ(Field<std::uint32_t>(ref, 68), 80u);
    EXPECT_EQ(Field<std::uint32_t>(ref, 72), 96u);
    EXPECT_EQ(Field<std::uint16_t>(ref, 76), 2u);
    EXPECT_EQ(Field<std::uint16_t>(ref, 78), 1u);
    EXPECT_EQ(Field<double>(ref, 96), 1.25);

    // FTMS mode 4: no alpha, no quadratic flag.
    const Bytes ftms = SerializeToBlob(Ftms(4));
    EXPECT_EQ(Field<std::int32_t>(ftms, 0), 4);
    EXPECT_EQ(Field<double>(ftms, 4), 0.0);
    EXPECT_EQ(Field<std::int32_t>(ftms, 28), 0);
    EXPECT_EQ(Field<std::int32_t>(ftms, 36), 3);

    // HEVA blocks carry c0 0, c1 1, c2 0 whatever the base holds; the coefficient offset is always written.
    const Bytes heva1 = SerializeToBlob(Heva1());
    EXPECT_EQ(Field<double>(heva1, 16), 0.0);
    EXPECT_EQ(Field<double>(heva1, 24), 1.0);
    EXPECT_EQ(Field<double>(heva1, 32), 0.0);
    // For HEVA1 the offset at 98 points right behind the 104-byte fixed part.
    EXPECT_EQ(Field<std::uint32_t>(heva1, 98), 104u);
    const Bytes heva2 = SerializeToBlob(Heva2());
    EXPECT_EQ(Field<double>(heva2, 16), 0.0);
    EXPECT_EQ(Field<double>(heva2, 24), 1.0);
    EXPECT_EQ(Field<double>(heva2, 32), 0.0);
    // For HEVA2 the offset at 92 is 148, right behind the global polynomial stored at 100 (100 +
    // 32 + 2 * 8).
    EXPECT_EQ(Field<std::uint32_t>(heva2, 92), 148u);
}

TEST(LegacyCalibrationBlocks, Heva2BlockWithoutParents)
{
    // The block of a HEVA2 calibration without parent polynomials still carries its global polynomial at 100. It
    // reads back into the same bytes; the HEVA2 transformator itself refuses a polynomial without parents.
    const Bytes written = SerializeToBlob(Heva2());
    std::int64_t consumed = 0;
    HEVA2CalibrationBlock block = ReadBlock<HEVA2CalibrationBlock>(written, consumed);
    // Clearing the parents and VC0 leaves only the global polynomial, so the block shrinks to 100
    // + 32 + 16 bytes and both later offsets become zero.
    block.parentPolynomials.clear();
    block.vc0.clear();
    Bytes stored;
    CalibBlobWriteAccess access(stored);
    WriteHeva2CalibrationBlock(block, access);
    ASSERT_EQ(stored.size(), 100u + 32u + 2u * 8u);
    EXPECT_EQ(Field<std::uint32_t>(stored, 88), 100u);
    EXPECT_EQ(Field<std::uint32_t>(stored, 92), 0u);
    EXPECT_EQ(Field<std::uint32_t>(stored, 96), 0u);

    const HEVA2CalibrationBlock read = ReadBlock<HEVA2CalibrationBlock>(stored, consumed);
    EXPECT_EQ(consumed, static_cast<std::int64_t>(stored.size()));
    EXPECT_TRUE(read.parentPolynomials.empty());
    EXPECT_EQ(read.globalPolynomial, block.globalPolynomial);
    Bytes again;
    CalibBlobWriteAccess againAccess(again);
    HEVA2CalibrationBlock copy = read;
    WriteHeva2CalibrationBlock(copy, againAccess);
    EXPECT_EQ(again, stored);
    // The block itself round-trips, but mapping it to a transformator throws because there are no
    // parents.
    EXPECT_THROW(PXVConversionUtil::MapTQF2PXV(read, Factory()), std::runtime_error);
}

TEST(LegacyCalibrationBlocks, ArrayFieldsOfStoredBlocks)
{
    Tof2TempCorrCalibrationBlock block;
    // Only the temperature array is filled, giving 68 fixed bytes plus 2 * 8.
    block.arrays[0] = {20.0, 21.0};
    Bytes bytes;
    AppendCalibrationBlock(bytes, block);
    ASSERT_EQ(bytes.size(), 68u + 16u);

    auto read = [](const Bytes& stored, std::int64_t& consumed) {
        return ReadBlock<Tof2TempCorrCalibrationBlock>(stored, consumed);
    };
    // An offset without a count, or a count without an offset, is an empty array; the position stays.
    for (const auto& [offset, count] : {std::pair<std::uint32_t, std::uint16_t>{68, 0}, {0, 2}}) {
        Bytes stored = bytes;
        KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(stored), 60, offset);
        KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(stored), 64, count);
        std::int64_t consumed = 0;
        EXPECT_TRUE(read(stored, consumed).arrays[0].empty());
        EXPECT_EQ(consumed, 68);
    }
    // An offset past the end, or the largest count with two values behind: the read error, nothing sized first.
    for (const auto& [offset, count] : {std::pair<std::uint32_t, std::uint16_t>{1000, 2}, {68, 0xFFFF}, {0xFFFFFFFF, 1}}) {
        Bytes stored = bytes;
        KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(stored), 60, offset);
        KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(stored), 64, count);
        std::int64_t consumed = 0;
        EXPECT_EQ(messageOf([&] { read(stored, consumed); }), kReadFailed);
    }
    // An array is read where its offset points, not where the fixed part ends.
    Bytes gap = bytes;
    // Eight filler bytes at 68 move the array to 76; consumed becomes 76 + 16 = 92, so the
    // position ends behind the array that was read.
    gap.insert(gap.begin() + 68, 8, 0xAB);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt(std::span<std::uint8_t>(gap), 60, std::uint32_t{76});
    std::int64_t consumed = 0;
    EXPECT_EQ(read(gap, consumed).arrays[0], (std::vector<double>{20.0, 21.0}));
    EXPECT_EQ(consumed, 92);

    // More values than a 16-bit count can say are refused before anything is written.
    PSDCalibrationBlock tooLong;
    // 0x10000 values is one more than a 16-bit count can hold.
    tooLong.arrays[1].assign(0x10000, 1.0);
    Bytes untouched{1};
    EXPECT_THROW(AppendCalibrationBlock(untouched, tooLong), std::invalid_argument);
    EXPECT_EQ(untouched, Bytes{1});
}

// --- compensation modes -----------------------------------------------------------------------------------------

TEST(LegacyCalibrationBlocks, CompensationModesAndLegacyCodes)
{
    // Writing maps compensation mode 0 to code 255, 2 to 0, and both 1 and 3 to 1; the single
    // temperature lands at offset 44.
    for (const auto& [mode, code] : {std::pair{0, 255}, {1, 1}, {2, 0}, {3, 1}}) {
        TOFCORRCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, Tof(true, false, {30.0}, {}, mode));
        EXPECT_EQ(block.Get<std::int32_t>(40), code) << "mode " << mode;
        EXPECT_EQ(block.Get<double>(44), 30.0);
    }
    TOFCORRCalibrationBlock noTemperatures;
    // Without temperatures the temperature field is written as 0.
    PXVConversionUtil::MapPXV2TQF(noTemperatures, Tof(true, false, {}, {}));
    EXPECT_EQ(noTemperatures.Get<double>(44), 0.0);

    // Reading maps code 0 to mode 2, 1 to mode 1, and 255 or any other code such as 7 to mode 0,
    // so a mode 3 written as code 1 reads back as 1.
    for (const auto& [code, mode] : {std::pair{0, 2}, {1, 1}, {255, 0}, {7, 0}}) {
        TOFCORRCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, Tof(true, false, {30.0}));
        block.Put<std::int32_t>(40, code);
        const auto compensation = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
            PXVConversionUtil::MapTQF2PXV(block, Factory())->GetFunctionalConstants());
        ASSERT_TRUE(compensation);
        EXPECT_EQ(compensation->GetCompensationMode(), mode) << "code " << code;
        EXPECT_EQ(compensation->GetTemperatures(), std::vector<double>{30.0});
    }

    Tof2TempCorrCalibrationBlock tof2;
    PXVConversionUtil::MapPXV2TQF(tof2, Tof2(true, false));
    // The TOF2 block stores the mode itself at 56: 3 is accepted, 4 is refused with the message
    // below.
    tof2.fixed.Put<std::int32_t>(56, 3);
    EXPECT_TRUE(PXVConversionUtil::MapTQF2PXV(tof2, nullptr));
    tof2.fixed.Put<std::int32_t>(56, 4);
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapTQF2PXV(tof2, nullptr); }),
              "ICalibrationConstantsFunctionalTemperatureCompensation::compensationModeFromInt: No such compensation "
              "mode: 4");

    // A compensated TOF reference needs temperatures and correction factors; nothing is appended without them.
    Bytes blob{0xAA};
    EXPECT_EQ(messageOf([&] { WriteTOFCalibrationBlob(Tof(true, true, {}), blob); }),
              "Invalid reference calibrator: no temperatures");
    EXPECT_EQ(messageOf([&] { WriteTOFCalibrationBlob(Tof(true, true, {20.0}, {}), blob); }),
              "Invalid reference calibrator: no correction factors");
    EXPECT_EQ(messageOf([&] { WriteTOF2CalibrationBlob(Tof2(true, true, {}), blob); }),
              "Invalid reference calibrator: no temperatures");
    EXPECT_EQ(blob, Bytes{0xAA});
}

// --- refusals ---------------------------------------------------------------------------------------------------

TEST(LegacyCalibrationBlocks, FtmsCalibrationModes)
{
    FTMSCalibrationBlock block;
    // Mode 1 maps back to calibration mode 1; clearing the flag at 28 then yields constants
    // without the quadratic flag.
    PXVConversionUtil::MapPXV2TQF(block, std::dynamic_pointer_cast<const ICalibrationTransformatorFTMS>(Ftms(1)));
    const auto quadratic = PXVConversionUtil::MapTQF2PXV(block, Factory());
    EXPECT_EQ(quadratic->GetCalibMode(), 1);
    block.Put<std::int32_t>(28, 0);
    EXPECT_FALSE(std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(
                     PXVConversionUtil::MapTQF2PXV(block, Factory())->GetFunctionalConstants())
                     ->GetQuadraticFlag());

    // Modes 2, 3 and 6 are refused as not implemented with runtime_error; values outside 0 to 6
    // are refused with invalid_argument.
    struct Refusal {
        std::int32_t mode;
        std::string text;
        bool runtime;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {2, "MapTQF2PXV: CalibMode 2 not implemented.", true},
             {3, "MapTQF2PXV: CalibMode 3 and 6 not implemented.", true},
             {6, "MapTQF2PXV: CalibMode 3 and 6 not implemented.", true},
             {7, "Invalid FTMS Mode: 0, 1, 2, 3, 4, 5 and 6 are possible, got 7", false},
             {-1, "Invalid FTMS Mode: 0, 1, 2, 3, 4, 5 and 6 are possible, got -1", false},
         }) {
        block.Put<std::int32_t>(0, r.mode);
        EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapTQF2PXV(block, Factory()); }), r.text);
        if (r.runtime) {
            EXPECT_THROW(PXVConversionUtil::MapTQF2PXV(block, Factory()), std::runtime_error);
        } else {
            EXPECT_THROW(PXVConversionUtil::MapTQF2PXV(block, Factory()), std::invalid_argument);
        }
    }
}

TEST(LegacyCalibrationBlocks, PsdArgumentsAndModes)
{
    // The stored bounds are truncated toward zero: 10.9 becomes 10, -3.7 becomes -3 and 2000.7
    // becomes 2000; the PSD mode at 80 is written as 2.
    for (const auto& [minArg, stored] : {std::pair{10.9, 10}, {-3.7, -3}}) {
        PSDCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block,
                                      std::dynamic_pointer_cast<const ICalibrationTransformatorPSD>(Psd(minArg, 2000.7)));
        EXPECT_EQ(block.fixed.Get<std::int32_t>(72), stored);
        EXPECT_EQ(block.fixed.Get<std::int32_t>(76), 2000);
        EXPECT_EQ(block.fixed.Get<std::int32_t>(80), 2);
    }

    PSDCalibrationBlock block;
    PXVConversionUtil::MapPXV2TQF(block, std::dynamic_pointer_cast<const ICalibrationTransformatorPSD>(Psd()));
    // Mode 1 is refused outright.
    block.fixed.Put<std::int32_t>(80, 1);
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapTQF2PXV(block, Factory()); }),
              "PXVConversionUtil::MapTQF2PXV: classic psd mode (mode 1) is not supported any more.");
    EXPECT_THROW(PXVConversionUtil::MapTQF2PXV(block, Factory()), std::runtime_error);

    // Mode 0 warns and, like an unknown mode, leaves the PSD transformator without the polynomial it requires.
    const std::string noPolynomial =
        "kvra::calibration::Transformation::CalibrationTransformatorPSD: the PSD polynomial must not be empty";
    // Mode 0 logs a warning and then fails in the PSD transformator's constructor for lack of a
    // polynomial; mode 5 fails the same way without any output.
    block.fixed.Put<std::int32_t>(80, 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string mode0 = messageOf([&] { PXVConversionUtil::MapTQF2PXV(block, Factory()); });
    const std::string warned = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mode0, noPolynomial);
    EXPECT_NE(warned.find("[WARN ] kvra.calibration_core.PXVConversionUtil.MapTQF2PXV: warning: "
                          "PXVConversionUtil::MapTQF2PXV: unknown psd mode.\n"),
              std::string::npos)
        << warned;

    block.fixed.Put<std::int32_t>(80, 5);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string mode5 = messageOf([&] { PXVConversionUtil::MapTQF2PXV(block, Factory()); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mode5, noPolynomial);
}

TEST(LegacyCalibrationBlocks, TextsWithRunsOfBlanks)
{
    // Builds an expected message from pieces, each followed by its own run of blanks, since the
    // messages contain long fixed runs of spaces.
    auto joined = [](std::initializer_list<std::pair<std::string, std::size_t>> pieces) {
        std::string text;
        for (const auto& [piece, blanks] : pieces) {
            text += piece + std::string(blanks, ' ');
        }
        return text;
    };
    TOFCalibrationRefBlock ref;
    // A reference block needs measurement mode info, which Tof(false, false) lacks.
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapPXV2TQF(ref, Tof(false, false)); }),
              joined({{"kvra::calibration::PXVConversionUtil::MapPXV2TQF(", 62},
                      {"TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer ):", 62},
                      {"additional parameter interface missing", 0}}));
    TOFCORRCalibrationBlock corr;
    // A compensated block needs temperature compensated functional constants; the TOF2 variant
    // below is also an invalid_argument.
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapPXV2TQF(corr, Tof(false, false)); }),
              joined({{"kvra::calibration::PXVConversionUtil::MapPXV2TQF(", 61},
                      {"TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer )", 61},
                      {"transformer->GetFunctionalConstants() is not of type "
                       "ICalibrationConstantsFunctionalTemperatureCompensation",
                       61},
                      {"(not a temperature compensated transformator)", 0}}));
    Tof2TempCorrCalibrationBlock tof2;
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapPXV2TQF(tof2, Tof2(false, false)); }),
              joined({{"kvra::calibration::PXVConversionUtil::MapPXV2TQF(", 65},
                      {"Tof2TempCorrCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)", 65},
                      {"transformer->GetFunctionalConstants() is not of type "
                       "ICalibrationConstantsFunctionalTemperatureCompensationPtr",
                       66},
                      {"(not a temperature compensated transformator)", 0}}));
    EXPECT_THROW(PXVConversionUtil::MapPXV2TQF(tof2, Tof2(false, false)), std::invalid_argument);
}

TEST(LegacyCalibrationBlocks, FamilyChoicesOfTheReader)
{
    TOFCalibrationBlock tof;
    PXVConversionUtil::MapPXV2TQF(tof, Tof(false, false));
    // The TOF block maps to a quadratic transformator with calibration mode -1; zeroing the value
    // at offset 32 makes the reader pick the linear one, and without a factory the reader refuses.
    const auto quadratic = PXVConversionUtil::MapTQF2PXV(tof, Factory());
    EXPECT_TRUE(std::dynamic_pointer_cast<CalibrationTransformatorTOFQuadratic>(quadratic));
    EXPECT_EQ(quadratic->GetCalibMode(), -1);
    tof.Put(32, 0.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<CalibrationTransformatorTOFLinear>(PXVConversionUtil::MapTQF2PXV(tof, Factory())));
    EXPECT_EQ(messageOf([&] { PXVConversionUtil::MapTQF2PXV(tof, nullptr); }),
              "kvra::calibration::PXVConversionUtil::MapTQF2PXV: no transformator factory");

    // The linear block needs no factory.
    LINEARCalibrationBlock linear;
    linear.Put(0, 0.5);
    linear.Put(8, 0.25);
    // Coefficients 0.5 and 0.25 at offsets 0 and 8 give 0.5 + 0.25 * 4 = 1.5 for index 4.
    const auto t = PXVConversionUtil::MapTQF2PXV(linear, nullptr);
    EXPECT_DOUBLE_EQ(t->DIndexToMass(4.0), 1.5);
}

}  // namespace legacy_calibration_blocks_test
}  // namespace kvra::calibration
