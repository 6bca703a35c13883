// The serialization factory's binary half: blob framing, type ids, the extension part (info record and TOF
// temperature-correction blocks), reference blobs, the legacy faces, and outside bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "SampleCalibrationBlobs.h"
#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/MeasurementModeInfo.h"
#include "calibration/legacycalibration/serialization/CalibrationExtensionBlocks.h"
#include "calibration/transformation/CalibrationTransformatorFactorySerialization.h"
#include "ztl/LittleEndian.h"

namespace calibration_blob_serialization_test {

namespace {

using namespace kvra::calibration;
using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;
using namespace kvra::vlqlegacy::CALIBRATION;
using Blob = std::vector<unsigned char>;
using Serializer = CalibrationTransformatorFactorySerialization;
using namespace kvra::calibration::testing::samples;
using kvra::calibration::testing::SampleCalibrations;

// This is the message produced when the reader runs out of bytes. Truncated blobs and stray bytes
// too short to form a block are expected to give it.
const std::string kReadFailed =
    "ReadAndThrow: fileAccess.Read(pBuffer, Bytes) is false: CVLQBaseException::READ_NUMBER_OF_BYTES";
// The factory prefixes its own errors with this, so the expected texts are built as kFactory plus
// a method-specific message.
const std::string kFactory = "kvra::calibration::CalibrationTransformatorFactorySerialization::";
const std::string kDataLeft = "DeserializeExtension: Invalid serialization: data invalid. Was data written with newer "
                              "software?";
const std::string kRefDataLeft = "DeserializeRefExtension: Invalid serialization: data invalid. Was data written with "
                                 "newer software?";

// This turns a call into its what() text, or into "<no error>" when it returns, so a case table
// can compare exact messages. Only std::exception is caught, so anything else still fails the
// test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// This reads a little-endian value at a byte offset. If the value does not fit, the expectation
// reports the offset and size, and the function returns a zero-initialised value so the test goes
// on.
template <class T>
T At(const Blob& blob, std::size_t offset)
{
    T value{};
    EXPECT_TRUE(KVRA::ZTL::GENERIC::LoadLittleEndianAt(std::span<const std::uint8_t>(blob), offset, value))
        << "offset " << offset << " of " << blob.size();
    return value;
}

template <class T>
void Append(Blob& blob, T value)
{
    KVRA::ZTL::GENERIC::AppendLittleEndian(blob, value);
}

std::shared_ptr<Serializer> NewSerializer()
{
    return std::make_shared<Serializer>();
}

// The arguments follow the setter order: polarity, acquisition mode, scan mode, then MS/MS level.
IMeasurementModeInfoPtr Mode(unsigned char polarity, unsigned char acquisition, unsigned char scan,
                             unsigned char level)
{
    const auto mode = std::make_shared<MeasurementModeInfo>();
    mode->SetPolarity(polarity);
    mode->SetAcquisitionMode(acquisition);
    mode->SetScanMode(scan);
    mode->SetMSMSLevel(level);
    return mode;
}

// This returns an empty vector when the functional constants do not support temperature
// compensation. An empty vector therefore means either no compensation or no temperatures.
std::vector<double> TemperaturesOf(const ICalibrationTransformatorPtr& t)
{
    const auto compensation =
        std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(t->GetFunctionalConstants());
    return compensation ? compensation->GetTemperatures() : std::vector<double>{};
}

/// An info record with the given magic and modes.
Blob InfoRecord(std::uint16_t magic = CALIB_EXTENSION_BLOCK_INFO_MAGIC, std::uint32_t mode = 7,
                std::uint32_t decoratorMode = 0)
{
    Blob blob;
    CALIB_EXTENSION_BLOCK_INFO info;
    info.usMagicNumber = magic;
    info.calibMode = mode;
    info.decoratorCalibMode = decoratorMode;
    CalibBlobWriteAccess access(blob);
    info.Write(access);
    return blob;
}

// The compensation mode is always written as 1, which is the value a read is expected to store.
Blob TofBlock(const std::vector<double>& temperatures)
{
    Blob blob;
    TofTempCorrCalibrationExtensionBlock block;
    block.compensationMode = 1;
    block.temperatures = temperatures;
    CalibBlobWriteAccess access(blob);
    block.Write(access);
    return blob;
}

// Unlike TofBlock, this lets the caller pick the compensation mode and the correction factors.
Blob RefTofBlock(const std::vector<double>& temperatures, const std::vector<double>& factors, std::uint32_t mode)
{
    Blob blob;
    TofTempCorrCalibrationRefExtensionBlock block;
    block.compensationMode = mode;
    block.temperatures = temperatures;
    block.correctionFactors = factors;
    CalibBlobWriteAccess access(blob);
    block.Write(access);
    return blob;
}

Blob Concat(std::initializer_list<Blob> parts)
{
    Blob all;
    for (const Blob& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// --- writing ---------------------------------------------------------------------------------------------------

TEST(CalibrationBlobWriting, LinearBlobIsHeaderBlockAndInfoRecord)
{
    Blob blob;
    NewSerializer()->SerializeToBlob(Linear(1.5, 0.25, 3), blob);
    // The layout is a 4-byte header, the two coefficients at offsets 4 and 12, and then the
    // 24-byte info record from offset 20. The record holds its magic, calibration mode 3 at offset
    // 24, and 16 zero bytes up to 44.
    ASSERT_EQ(blob.size(), 44u);
    EXPECT_EQ(Blob(blob.begin(), blob.begin() + 4), (Blob{0x02, 0x10, 0x00, 0x00}));
    EXPECT_EQ(At<double>(blob, 4), 1.5);
    EXPECT_EQ(At<double>(blob, 12), 0.25);
    EXPECT_EQ(Blob(blob.begin() + 20, blob.begin() + 24), (Blob{0xAC, 0xBF, 0x00, 0x00}));
    EXPECT_EQ(At<std::uint32_t>(blob, 24), 3u);
    EXPECT_EQ(Blob(blob.begin() + 28, blob.end()), Blob(16, 0));
}

TEST(CalibrationBlobWriting, MissingTransformatorAndReferenceTransformator)
{
    const auto serializer = NewSerializer();
    Blob blob{1, 2, 3, 4, 5, 6};
    // A null transformator replaces the whole blob with four 0xFF bytes instead of appending to
    // it.
    serializer->SerializeToBlob(nullptr, blob);
    EXPECT_EQ(blob, (Blob{0xFF, 0xFF, 0xFF, 0xFF}));
    blob = {1, 2, 3};
    serializer->SerializeReferenceToBlob(nullptr, blob, 1, 2, 3, 4);
    EXPECT_EQ(blob, (Blob{0xFF, 0xFF, 0xFF, 0xFF}));

    const auto withMode = Tof();
    withMode->SetMeasurementModeInfo(Mode(0, 1, 0, 1));
    blob = {9, 9};
    // A transformator that carries measurement-mode info counts as a reference. The plain writer
    // refuses it with std::logic_error and leaves the blob empty.
    try {
        serializer->SerializeToBlob(withMode, blob);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "invalid serialization: a reference transformator is serialized as a normal one");
    }
    EXPECT_TRUE(blob.empty());
}

TEST(CalibrationBlobWriting, TofTemperatureBlockOnlyForSeveralTemperatures)
{
    const auto serializer = NewSerializer();
    Blob one;
    serializer->SerializeToBlob(CompensatedTof({21.5}, {}), one);
    EXPECT_EQ(At<std::uint16_t>(one, 0), CalibrationTypeIdTOFTemperatureCompensated);
    // A single temperature fits in the 52-byte block, so no extension block follows the 24-byte
    // info record.
    EXPECT_EQ(one.size(), 4u + 52u + 24u);

    Blob two;
    serializer->SerializeToBlob(CompensatedTof({21.5, 23.0}, {}, 3), two);
    ASSERT_EQ(two.size(), 4u + 52u + 24u + 36u);
    // The extension block starts at 4 + 52 + 24 = 80. It holds its magic, its size 36,
    // compensation mode 3, the array offset 20, the count 2, and then the two doubles from offset
    // 20 to 36.
    const std::size_t block = 80;
    EXPECT_EQ(At<std::uint16_t>(two, block), 0xCFA0);
    EXPECT_EQ(At<std::uint32_t>(two, block + 4), 36u);
    EXPECT_EQ(At<std::uint32_t>(two, block + 8), 3u);
    EXPECT_EQ(At<std::uint32_t>(two, block + 12), 20u);
    EXPECT_EQ(At<std::uint16_t>(two, block + 16), 2u);
    EXPECT_EQ(At<double>(two, block + 20), 21.5);
    EXPECT_EQ(At<double>(two, block + 28), 23.0);

    // TOF2 keeps its temperatures in its own block: no extension block whatever their number.
    Blob tof2;
    serializer->SerializeToBlob(CompensatedTof2({21.5, 23.0}, {}), tof2);
    EXPECT_EQ(tof2.size(), 4u + 68u + 16u + 24u);
}

TEST(CalibrationBlobWriting, ReferenceBlobsCarryTheModeOnACloneOnly)
{
    const auto serializer = NewSerializer();
    const auto plain = Tof();
    Blob blob;
    serializer->SerializeReferenceToBlob(plain, blob, 1, 2, 3, 4);
    // The reference blob is the 4-byte header, a 44-byte block and the 24-byte info record.
    ASSERT_EQ(blob.size(), 4u + 44u + 24u);
    EXPECT_EQ(At<std::uint16_t>(blob, 0), CalibrationTypeIdTOFReference);
    // The mode bytes come after the block in the order polarity, acquisition, MS/MS level, scan.
    // That differs from the argument order.
    EXPECT_EQ(Blob(blob.begin() + 44, blob.begin() + 48), (Blob{1, 2, 4, 3}));
    EXPECT_EQ(At<std::uint32_t>(blob, 48 + 8), 0xFFFFFFFFu);
    // The mode is set only on a clone, so the caller's transformator still has none.
    EXPECT_FALSE(plain->GetMeasurementModeInfo());

    const auto compensated = CompensatedTof({21.5, 23.0}, {0.5, 0.25, 0.125});
    serializer->SerializeReferenceToBlob(compensated, blob, 0, 1, 0, 1);
    ASSERT_EQ(blob.size(), 4u + 64u + 24u + 68u);
    EXPECT_EQ(At<std::uint16_t>(blob, 0), CalibrationTypeIdTOFTemperatureCompensatedReference);
    // The reference block starts at 4 + 64 + 24 = 92 and is 68 bytes long. Its 28-byte header
    // holds a compensated flag, the mode, the temperature offset 28, the factor offset 44, and the
    // counts 2 and 3. Two temperatures fill bytes 28 to 44, and three factors fill bytes 44 to 68.
    const std::size_t block = 92;
    EXPECT_EQ(At<std::uint16_t>(blob, block), 0xCFA1);
    EXPECT_EQ(At<std::uint32_t>(blob, block + 4), 68u);
    EXPECT_EQ(At<std::uint16_t>(blob, block + 8), 1u);  // mode 1 is compensated
    EXPECT_EQ(At<std::uint32_t>(blob, block + 12), 1u);
    EXPECT_EQ(At<std::uint32_t>(blob, block + 16), 28u);
    EXPECT_EQ(At<std::uint32_t>(blob, block + 20), 44u);
    EXPECT_EQ(At<std::uint16_t>(blob, block + 24), 2u);
    EXPECT_EQ(At<std::uint16_t>(blob, block + 26), 3u);
    EXPECT_EQ(At<double>(blob, block + 44), 0.5);
    EXPECT_EQ(At<double>(blob, block + 60), 0.125);
    EXPECT_FALSE(compensated->GetMeasurementModeInfo());

    // Families other than TOF and TOF2 keep their normal block; the info record still marks the reference form.
    serializer->SerializeReferenceToBlob(Linear(1.0, 2.0, 0), blob, 1, 2, 3, 4);
    EXPECT_EQ(At<std::uint16_t>(blob, 0), CalibrationTypeIdLinear);
    ASSERT_EQ(blob.size(), 44u);
    // The decorator mode field at 20 + 8 holds all ones, which the info record uses to mark the
    // reference form.
    EXPECT_EQ(At<std::uint32_t>(blob, 28), 0xFFFFFFFFu);
}

TEST(CalibrationBlobWriting, ExtensionBlockMappingsRefuseUncompensatedConstants)
{
    TofTempCorrCalibrationExtensionBlock normal;
    // Both mapping messages embed runs of 65 blanks, so the expected texts are built with this
    // string.
    const std::string blanks(65, ' ');
    EXPECT_EQ(ErrorOf([&] { PXVConversionUtil::MapPXV2TQF(normal, Tof()); }),
              "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + blanks +
                  "TofTempCorrCalibrationExtensionBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer "
                  "):" +
                  blanks + "not a temperature compensated transformator");
    TofTempCorrCalibrationRefExtensionBlock reference;
    EXPECT_THROW(PXVConversionUtil::MapPXV2TQF(reference, Tof()), std::invalid_argument);
    EXPECT_EQ(ErrorOf([&] { PXVConversionUtil::MapPXV2TQF(reference, Tof()); }),
              "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + blanks +
                  "TofTempCorrCalibrationRefExtensionBlock& constantsTQF, ICalibrationTransformatorConstPtr "
                  "transformer)" +
                  blanks +
                  "transformer->GetFunctionalConstants() is not of type "
                  "ICalibrationConstantsFunctionalTemperatureCompensation.");

    // With one temperature and no factors, the mapping stores compensated 0 and keeps mode 2.
    PXVConversionUtil::MapPXV2TQF(reference, CompensatedTof({20.0}, {}, 2));
    EXPECT_EQ(reference.compensated, 0u);
    EXPECT_EQ(reference.compensationMode, 2u);
    EXPECT_EQ(reference.temperatures, (std::vector<double>{20.0}));
    EXPECT_TRUE(reference.correctionFactors.empty());
}

TEST(CalibrationBlobWriting, DecoratorCalibrationMode)
{
    // A PSD transformator has a calibration mode of its own; its decorator face answers the inner transformator's.
    const auto inner = Tof();
    inner->SetCalibMode(5);
    const auto psd = Psd(inner);
    psd->SetCalibMode(6);
    const auto withMode = CompensatedTof({20.0}, {0.5});
    withMode->SetMeasurementModeInfo(Mode(0, 1, 0, 1));
    struct Case {
        const char* name;
        ICalibrationTransformatorPtr transformator;
        std::uint32_t expected;
    } cases[] = {
        {"linear", Linear(1.0, 2.0, 3), 0},
        {"compensated, no mode", CompensatedTof({20.0}, {}), 0},
        {"compensated with mode", withMode, 0xFFFFFFFFu},
        {"PSD decorator", psd, 5},
        {"QPX over TOF", Qpx(Tof()), 0},
        {"QPX over PSD", Qpx(psd), 5},
        {"HEVA1", Heva1(), 0},
    };
    for (const Case& c : cases) {
        // Only a PSD decorator, directly or beneath QPX, answers its inner transformator's mode 5.
        // A transformator with measurement-mode info answers all ones. Every other case answers 0.
        EXPECT_EQ(Serializer::GetDecoratorCalibMode(c.transformator), c.expected) << c.name;
    }

    // The value reaches a decorator only.
    Serializer::SetDecoratorCalibMode(psd, 9);
    // The decorator face now answers 9, but the PSD transformator's own mode stays 6. On a plain
    // TOF the call changes nothing.
    EXPECT_EQ(Serializer::GetDecoratorCalibMode(psd), 9u);
    EXPECT_EQ(psd->GetCalibMode(), 6);
    const auto tof = Tof();
    tof->SetCalibMode(2);
    Serializer::SetDecoratorCalibMode(tof, 9);
    EXPECT_EQ(tof->GetCalibMode(), 2);
}

// --- the extension part ----------------------------------------------------------------------------------------

/// Four stand-in bytes for the blocks in front of the extension part.
const Blob kFront{0xAA, 0xBB, 0xCC, 0xDD};

TEST(CalibrationBlobExtension, NormalFormTable)
{
    const Blob info = InfoRecord();
    const Blob block = TofBlock({20.0, 21.0});
    struct Case {
        const char* name;
        Blob extension;
        bool compensated;
        std::string error;  // empty: read
    } cases[] = {
        {"info only", InfoRecord(), true, ""},
        {"info magic 49069", InfoRecord(49069), true, kFactory + "DeserializeExtension: invalid serialization: id unknown"},
        {"info cut short", Blob(info.begin(), info.end() - 1), true, kReadFailed},
        {"info and 4 stray bytes", Concat({InfoRecord(), Blob{1, 2, 3, 4}}), true, kReadFailed},
        {"info and 20 stray bytes", Concat({InfoRecord(), Blob(20, 0x11)}), true,
         "VerifyExtensionInfoHeader(const CALIB_EXTENSION_BLOCK_INFO& header): Magic number is not "
         "TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC. Expected 53152 but m_Data.stHeader.usMagicNumber = 4369"},
        {"block and one more byte", Concat({InfoRecord(), TofBlock({20.0, 21.0}), Blob{0}}), true, kFactory + kDataLeft},
        {"block cut short", Concat({info, Blob(block.begin(), block.end() - 1)}), true, kReadFailed},
        {"block behind uncompensated constants", Concat({InfoRecord(), TofBlock({20.0, 21.0})}), false,
         kFactory + kDataLeft},
        {"two info records", Concat({InfoRecord(), InfoRecord()}), true,
         "VerifyExtensionInfoHeader(const CALIB_EXTENSION_BLOCK_INFO& header): Magic number is not "
         "TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC. Expected 53152 but m_Data.stHeader.usMagicNumber = 49068"},
    };
    for (const Case& c : cases) {
        const auto t = c.compensated ? CompensatedTof({30.0}, {}) : Tof();
        const Blob blob = Concat({kFront, c.extension});
        // Each case puts the four front bytes before the extension and reads from offset 4. A
        // successful read returns the offset just past the consumed bytes, which must be the end
        // of the blob.
        const std::string error = ErrorOf([&] {
            EXPECT_EQ(Serializer::DeserializeExtension(t, blob, 4), static_cast<std::int64_t>(blob.size()));
        });
        EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error) << c.name;
    }
}

TEST(CalibrationBlobExtension, NormalFormApplies)
{
    // Nothing behind the blocks: nothing changes.
    auto t = CompensatedTof({30.0}, {});
    t->SetCalibMode(4);
    // When the offset already equals the blob size, the read returns it and leaves the mode
    // unchanged.
    EXPECT_EQ(Serializer::DeserializeExtension(t, kFront, 4), 4);
    EXPECT_EQ(t->GetCalibMode(), 4);

    // The info record sets the calibration mode; a TOF block replaces the temperatures and the compensation mode
    // (the one written with them, 1 here).
    Blob blob = Concat({kFront, InfoRecord(CALIB_EXTENSION_BLOCK_INFO_MAGIC, 6), TofBlock({20.0, 21.0, 22.5})});
    Serializer::DeserializeExtension(t, blob, 4);
    EXPECT_EQ(t->GetCalibMode(), 6);
    EXPECT_EQ(TemperaturesOf(t), (std::vector<double>{20.0, 21.0, 22.5}));
    EXPECT_EQ(std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
                  t->GetFunctionalConstants())
                  ->GetCompensationMode(),
              1);

    // A block without temperatures (offset 0, count 0) empties them.
    blob = Concat({kFront, InfoRecord(), TofBlock({})});
    Serializer::DeserializeExtension(t, blob, 4);
    EXPECT_TRUE(TemperaturesOf(t).empty());

    // A block whose count is set but offset is 0 reads no array either.
    Blob zeroOffset = TofBlock({20.0});
    // Clearing the low byte of the array offset turns 20 into 0. The blob is then cut to the
    // 20-byte header, and the size field is set to match. The count stays 1.
    zeroOffset[12] = 0;
    zeroOffset.resize(20);
    zeroOffset[4] = 20;
    t = CompensatedTof({30.0}, {});
    blob = Concat({kFront, InfoRecord(), zeroOffset});
    Serializer::DeserializeExtension(t, blob, 4);
    EXPECT_TRUE(TemperaturesOf(t).empty());

    // The decorator mode goes to a PSD decorator's face, the calibration mode to its own.
    const auto psd = Psd(Tof());
    blob = Concat({kFront, InfoRecord(CALIB_EXTENSION_BLOCK_INFO_MAGIC, 1, 8)});
    Serializer::DeserializeExtension(psd, blob, 4);
    EXPECT_EQ(psd->GetCalibMode(), 1);
    // The info record's calibration mode 1 reaches the PSD transformator itself, and its decorator
    // mode 8 reaches the decorator face.
    EXPECT_EQ(Serializer::GetDecoratorCalibMode(psd), 8u);
}

TEST(CalibrationBlobExtension, ReferenceFormTable)
{
    // The reference block's reader reports a wrong magic with this prefix, followed by the value
    // it found.
    const std::string refMagic = "Read(FileAccessPolicy& FileAccess): Magic number is not "
                                 "TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC. Expected 53153 but "
                                 "m_Data.stHeader.usMagicNumber = ";
    struct Case {
        const char* name;
        Blob extension;
        bool compensated;
        std::string error;
    } cases[] = {
        {"info only", InfoRecord(), true, ""},
        {"info magic 49069", InfoRecord(49069), true,
         kFactory + "DeserializeRefExtension: invalid serialization: id unknown: Should be "
                    "CALIB_EXTENSION_BLOCK_INFO_MAGIC (49068) but is 49069."},
        {"info and 27 stray bytes", Concat({InfoRecord(), Blob(27, 0x22)}), true, kReadFailed},
        {"info and 28 stray bytes", Concat({InfoRecord(), Blob(28, 0x22)}), true, refMagic + "8738"},
        {"normal block in reference form", Concat({InfoRecord(), TofBlock({20.0}), Blob(8, 0)}), true,
         refMagic + "53152"},
        {"block and one more byte", Concat({InfoRecord(), RefTofBlock({20.0}, {1.0}, 1), Blob{0}}), true,
         kFactory + kRefDataLeft},
        {"block behind uncompensated constants", Concat({InfoRecord(), RefTofBlock({20.0}, {1.0}, 1)}), false,
         kFactory + kRefDataLeft},
    };
    for (const Case& c : cases) {
        const auto t = c.compensated ? CompensatedTof({30.0}, {0.5}) : Tof();
        const Blob blob = Concat({kFront, c.extension});
        // The reference form needs 28 stray bytes, a full reference block header, before a wrong
        // magic is reported. With 27 bytes the read fails.
        const std::string error = ErrorOf([&] { Serializer::DeserializeRefExtension(t, blob, 4); });
        EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error) << c.name;
    }
}

TEST(CalibrationBlobExtension, ReferenceFormApplies)
{
    const auto t = CompensatedTof({30.0}, {0.5});
    const Blob blob =
        Concat({kFront, InfoRecord(CALIB_EXTENSION_BLOCK_INFO_MAGIC, 2, 0xFFFFFFFFu), RefTofBlock({20.0, 21.0}, {1.0, 2.0, 3.0}, 3)});
    Serializer::DeserializeRefExtension(t, blob, 4);
    const auto compensation =
        std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(t->GetFunctionalConstants());
    ASSERT_TRUE(compensation);
    EXPECT_EQ(compensation->GetTemperatures(), (std::vector<double>{20.0, 21.0}));
    EXPECT_EQ(compensation->GetCorrectionFactors(), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(compensation->GetCompensationMode(), 3);
    EXPECT_EQ(t->GetCalibMode(), 2);

    // A reference blob without a transformator to apply its extension part to.
    EXPECT_EQ(ErrorOf([&] { Serializer::DeserializeRefExtension(nullptr, blob, 4); }), kFactory + kRefDataLeft);
    EXPECT_EQ(Serializer::DeserializeRefExtension(nullptr, kFront, 4), 4);
}

// --- reading ---------------------------------------------------------------------------------------------------

TEST(CalibrationBlobReading, BlobsWithoutCalibration)
{
    const auto serializer = NewSerializer();
    const Blob cases[] = {
        {},
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3},
        {0, 0, 0, 0, 1, 2},
        {5, 0, 0, 0},
        {5, 0, 1, 0, 9, 9, 9},
        {13, 0, 0, 0},
        {0, 1, 0, 0},
        {0x02, 0x01, 0, 0, 1, 2, 3, 4},
        {0x03, 0x10, 0, 0},
    };
    for (const Blob& blob : cases) {
        // These headers name no calibration the factory reads, so the result is null rather than
        // an error.
        EXPECT_FALSE(serializer->DeserializeFromBlob(blob)) << blob.size();
    }
    for (const Blob& shortHeader : {Blob{1}, Blob{1, 0, 0}}) {
        // One or three bytes cannot hold the 4-byte header, so the read itself fails.
        EXPECT_EQ(ErrorOf([&] { serializer->DeserializeFromBlob(shortHeader); }), kReadFailed);
    }
}


/// The first `size` bytes of the blob the serializer writes for a transformator.
Blob Written(const ICalibrationTransformatorPtr& t, std::size_t size = 0)
{
    Blob blob;
    NewSerializer()->SerializeToBlob(t, blob);
    if (size != 0) {
        blob.resize(size);
    }
    return blob;
}

/// A blob reads to a transformator, to nothing, or fails with std::runtime_error; anything else is a fault.
void ExpectCleanAnswer(const Serializer& serializer, const Blob& blob, const std::string& what)
{
    try {
        (void)serializer.DeserializeFromBlob(blob);
    } catch (const std::runtime_error&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

/// Crafted blobs around a TOF block: header (id, flag), the 40-byte block of Tof(), and what follows.
Blob TofBlob(std::uint16_t id, std::uint16_t flag, const Blob& tail)
{
    Blob blob;
    Append(blob, id);
    Append(blob, flag);
    const Blob tof = Written(Tof());
    // Bytes 4 to 44 of Tof()'s blob are its 40-byte block. The info record is left out, so the
    // tail decides what follows the block.
    blob.insert(blob.end(), tof.begin() + 4, tof.begin() + 44);
    blob.insert(blob.end(), tail.begin(), tail.end());
    return blob;
}

struct CraftedBlob {
    const char* name;
    Blob blob;
    std::string error;  // empty: a transformator
};

std::vector<CraftedBlob> CraftedBlobs()
{
    const Blob compensated = Written(CompensatedTof({21.5}, {}), 4 + 52);
    Blob reference;
    NewSerializer()->SerializeReferenceToBlob(CompensatedTof({21.5}, {0.5}), reference, 0, 1, 0, 1);
    reference.resize(4 + 64);
    Blob psd = Written(Psd(Tof()), 4 + 104);
    // Byte 92 lies inside the 104-byte PSD block.
    psd[4 + 88] = 0xF0;  // the SPC coefficients' offset points past the end
    return {
        {"id 1 alone", {1, 0, 0, 0}, kReadFailed},
        {"id 1, flag 2", TofBlob(1, 2, {}),
         kFactory + "DeserializeFromBlob: Invalid serialization: transformator type unknown."},
        {"id 1, flag 0, nothing more", TofBlob(1, 0, {}), ""},
        {"info magic 49069", TofBlob(1, 0, InfoRecord(49069)),
         kFactory + "DeserializeExtension: invalid serialization: id unknown"},
        {"info and 4 stray bytes", TofBlob(1, 0, Concat({InfoRecord(), Blob{1, 2, 3, 4}})), kReadFailed},
        {"TOF block behind plain constants", TofBlob(1, 0, Concat({InfoRecord(), TofBlock({20.0, 21.0})})),
         kFactory + kDataLeft},
        {"TOF block and one more byte", Concat({compensated, InfoRecord(), TofBlock({20.0, 21.0}), Blob{0}}),
         kFactory + kDataLeft},
        {"TOF block read", Concat({compensated, InfoRecord(), TofBlock({20.0, 21.0})}), ""},
        {"wrong TOF block magic", Concat({compensated, InfoRecord(), Blob(20, 0x33)}),
         "VerifyExtensionInfoHeader(const CALIB_EXTENSION_BLOCK_INFO& header): Magic number is not "
         "TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC. Expected 53152 but m_Data.stHeader.usMagicNumber = 13107"},
        {"wrong reference TOF block magic", Concat({reference, InfoRecord(), TofBlock({20.0, 21.0})}),
         "Read(FileAccessPolicy& FileAccess): Magic number is not TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC. "
         "Expected 53153 but m_Data.stHeader.usMagicNumber = 53152"},
        {"reference TOF block read", Concat({reference, InfoRecord(), RefTofBlock({20.0}, {1.0}, 3)}), ""},
        {"PSD array past the end", psd, kReadFailed},
        {"QPX flag without QPX block", TofBlob(1, 1, {}), kReadFailed},
    };
}

TEST(CalibrationBlobReading, CraftedBlobs)
{
    const auto serializer = NewSerializer();
    for (const CraftedBlob& c : CraftedBlobs()) {
        // Each crafted blob must either give exactly its listed error or give a transformator.
        // Either way it must also pass the clean-answer rule.
        ICalibrationTransformatorPtr read;
        const std::string error = ErrorOf([&] { read = serializer->DeserializeFromBlob(c.blob); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "<no error>") << c.name;
            EXPECT_TRUE(read) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
        ExpectCleanAnswer(*serializer, c.blob, c.name);
    }

    // A TOF block without extension part keeps the calibration mode the block gives (-1).
    const auto plain = serializer->DeserializeFromBlob(TofBlob(1, 0, {}));
    EXPECT_EQ(plain->GetCalibMode(), -1);
    EXPECT_TRUE(plain->IsEqual(Tof()));
    // The TOF block's temperatures replace the single one of the 52-byte block.
    const Blob twoTemperatures =
        Concat({Written(CompensatedTof({21.5}, {}), 4 + 52), InfoRecord(), TofBlock({20.0, 21.0})});
    // The TOF block's temperatures replace the single one of the 52-byte block.
    EXPECT_EQ(TemperaturesOf(serializer->DeserializeFromBlob(twoTemperatures)), (std::vector<double>{20.0, 21.0}));
}

TEST(CalibrationBlobReading, EveryFamilyReadsBackAndWritesTheSameBytes)
{
    const auto serializer = NewSerializer();
    // Every sample must read back equal, with the same calibration mode. It must then write the
    // very same bytes, in reference form with modes 1, 2, 3 and 4 for reference samples.
    for (const auto& sample : SampleCalibrations()) {
        SCOPED_TRACE(sample.name);
        const Blob blob = kvra::calibration::testing::BlobOf(*serializer, sample);
        const auto read = serializer->DeserializeFromBlob(blob);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->IsEqual(sample.transformator));
        EXPECT_EQ(read->GetCalibMode(), sample.transformator->GetCalibMode());
        Blob again;
        if (sample.reference) {
            const auto mode = read->GetMeasurementModeInfo();
            ASSERT_TRUE(mode);
            EXPECT_EQ(mode->GetPolarity(), 1);
            EXPECT_EQ(mode->GetAcquisitionMode(), 2);
            EXPECT_EQ(mode->GetScanMode(), 3);
            EXPECT_EQ(mode->GetMSMSLevel(), 4);
            serializer->SerializeReferenceToBlob(read, again, 1, 2, 3, 4);
        } else {
            EXPECT_FALSE(read->GetMeasurementModeInfo());
            serializer->SerializeToBlob(read, again);
        }
        EXPECT_EQ(again, blob);
    }
}

TEST(CalibrationBlobReading, EveryPrefixGivesACleanAnswer)
{
    const auto serializer = NewSerializer();
    std::vector<std::pair<std::string, Blob>> blobs;
    for (const auto& sample : SampleCalibrations()) {
        blobs.emplace_back(sample.name, kvra::calibration::testing::BlobOf(*serializer, sample));
    }
    for (const CraftedBlob& crafted : CraftedBlobs()) {
        blobs.emplace_back(crafted.name, crafted.blob);
    }
    for (const auto& [name, blob] : blobs) {
        // Every prefix length from 0 up to the full size is tried, including the empty blob.
        for (std::size_t size = 0; size <= blob.size(); ++size) {
            ExpectCleanAnswer(*serializer, Blob(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(size)),
                              name + " cut to " + std::to_string(size));
        }
    }
}

TEST(CalibrationBlobReading, StoredValuesTheConstantsRefuseAreBlobErrors)
{
    // An FTMS04 blob whose info record carries calibration mode 7: the constants refuse it.
    Blob blob = Written(Ftms(4));
    // The offset skips the 4-byte header and the 56-byte FTMS block, reaching the calibration mode
    // field of the info record.
    blob[4 + 56 + 4] = 7;
    EXPECT_EQ(ErrorOf([&] { NewSerializer()->DeserializeFromBlob(blob); }),
              "CalibrationConstantsFunctionalFTMS04::SetCalibMode: Invalid FTMS mode: 0 or 4 are possible");
    // The refusal comes from the constants, yet it surfaces as a std::runtime_error.
    EXPECT_THROW(NewSerializer()->DeserializeFromBlob(blob), std::runtime_error);
}

// --- faces -----------------------------------------------------------------------------------------------------

TEST(CalibrationBlobFaces, KeysOfBlobsWithoutCalibration)
{
    const auto serializer = NewSerializer();
    // Blobs with no calibration give no key, and releasing a null key or serialization is
    // accepted.
    EXPECT_EQ(serializer->CreateRefCalibKey({}), nullptr);
    EXPECT_EQ(serializer->CreateRefCalibKey({5, 0, 0, 0}), nullptr);
    serializer->ReleaseRefCalibKey(nullptr);
    EXPECT_EQ(serializer->CreateCalibSerializationFromBlob({0xFF, 0xFF, 0xFF, 0xFF}), nullptr);
    serializer->ReleaseCalibSerialization(nullptr);

    // The constructor takes the acquisition mode before the polarity, as the getters show. A scan
    // mode of 255 leaves the key undefined.
    const MeasurementModeInfo mode(2, 1, 255, 4);
    const PXVRefCalibKeyImpl key(mode);
    EXPECT_FALSE(key.IsDefined());
    EXPECT_EQ(key.GetPolarity(), 1);
    EXPECT_EQ(key.GetAcquisitionMode(), 2);
    EXPECT_EQ(key.GetScanMode(), 255);
    EXPECT_EQ(key.GetMSMSLevel(), 4);
}

TEST(CalibrationBlobFaces, TextFormThroughTheTransformatorAndTheTextReader)
{
    const auto serializer = NewSerializer();
    const auto linear = Linear(1.0, 2.0, 3);  // the linear text carries the calibration mode after the coefficients
    std::string viaFactory;
    std::string own;
    serializer->SerializeToString(linear, viaFactory);
    std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(linear)->SerializeToString(own);
    // The factory's text equals the transformator's own text, so the factory delegates to the
    // transformator.
    EXPECT_EQ(viaFactory, own);
    EXPECT_FALSE(viaFactory.empty());

    // And back through the text reader, also behind the legacy face.
    const auto read = serializer->DeserializeFromString(viaFactory);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEqual(linear));
    EXPECT_EQ(serializer->GetStringVersionNumberOfStringPrefix("V2.0CCalibrator"), 2);
    std::string tofText;
    serializer->SerializeToString(Tof(), tofText);
    kvra::vlqlegacy::ICalibSerialization* face = serializer->CreateCalibSerializationFromString(tofText);
    ASSERT_NE(face, nullptr);
    std::string again;
    face->SerializeToString(again);
    EXPECT_EQ(again, tofText);
    serializer->ReleaseCalibSerialization(face);
    std::string psdText;
    serializer->SerializeToString(Psd(Tof()), psdText);
    // The text form of PSD has no legacy face, so this gives null rather than an error.
    EXPECT_EQ(serializer->CreateCalibSerializationFromString(psdText), nullptr);
    EXPECT_EQ(ErrorOf([&] { serializer->SerializeToString(nullptr, viaFactory); }),
              "kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::SerializeToString("
              "ICalibrationTransformatorPtr transformer, std::string& str): transformer is not of type "
              "ICalibrationSerializationTransformators");
}


TEST(CalibrationBlobFaces, ReferenceKeys)
{
    const auto serializer = NewSerializer();
    Blob blob;
    serializer->SerializeReferenceToBlob(Tof2(), blob, 1, 2, 3, 4);
    kvra::vlqlegacy::IRefCalibKey* key = serializer->CreateRefCalibKey(blob);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->IsDefined());
    EXPECT_EQ(key->GetPolarity(), 1);
    EXPECT_EQ(key->GetAcquisitionMode(), 2);
    EXPECT_EQ(key->GetScanMode(), 3);
    EXPECT_EQ(key->GetMSMSLevel(), 4);
    serializer->ReleaseRefCalibKey(key);

    serializer->SerializeReferenceToBlob(Tof(), blob, 1, 2, 255, 4);
    // Scan mode 255 again gives a key that is not defined, while the other three modes read back
    // as written.
    key = serializer->CreateRefCalibKey(blob);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->IsDefined());
    EXPECT_EQ(key->GetPolarity(), 1);
    EXPECT_EQ(key->GetAcquisitionMode(), 2);
    EXPECT_EQ(key->GetScanMode(), 255);
    EXPECT_EQ(key->GetMSMSLevel(), 4);
    serializer->ReleaseRefCalibKey(key);

    // A calibration without measurement mode has no key.
    serializer->SerializeToBlob(Tof(), blob);
    // A plain blob carries no measurement mode, so no key is created for it.
    EXPECT_EQ(serializer->CreateRefCalibKey(blob), nullptr);
}

TEST(CalibrationBlobFaces, HandedOutSerializationsLiveUntilReleased)
{
    const auto serializer = NewSerializer();
    const Blob tofBlob = Written(Tof());
    // The factory owns the object it hands out until it is released. The caller gets only a raw
    // interface pointer.
    kvra::vlqlegacy::ICalibSerialization* face = serializer->CreateCalibSerializationFromBlob(tofBlob);
    ASSERT_NE(face, nullptr);
    // Nothing but the factory holds the transformator now.
    Blob appended{0xEE};
    face->SerializeToBlob(appended);
    // The face appends the 40-byte block, without the 4-byte header or the info record, after the
    // existing byte.
    EXPECT_EQ(appended, Concat({Blob{0xEE}, Blob(tofBlob.begin() + 4, tofBlob.begin() + 44)}));
    std::string text;
    face->SerializeToString(text);
    EXPECT_FALSE(text.empty());

    // Releasing an object the factory did not hand out does nothing to it.
    const auto other = Tof();
    // A pointer the factory never handed out is ignored, so the object behind it keeps working.
    serializer->ReleaseCalibSerialization(dynamic_cast<kvra::vlqlegacy::ICalibSerialization*>(other.get()));
    EXPECT_TRUE(other->IsEqual(Tof()));
    serializer->ReleaseCalibSerialization(face);
    serializer->ReleaseCalibSerialization(face);  // a second time: no longer known, ignored

    // Families without the legacy face give null.
    for (const auto& t : {Psd(Tof()), Heva1(), Qpx(Tof())}) {
        // PSD, HEVA1 and QPX have no legacy face, so each blob gives null.
        EXPECT_EQ(serializer->CreateCalibSerializationFromBlob(Written(t)), nullptr);
    }
    // Handed-out objects still held when the factory goes away are released with it (a leak would show here).
    ASSERT_NE(serializer->CreateCalibSerializationFromBlob(tofBlob), nullptr);
}

TEST(CalibrationBlobFaces, CloneSharesTheWork)
{
    const auto serializer = NewSerializer();
    // The clone is a separate factory object that reads blobs on its own.
    const auto clone = std::dynamic_pointer_cast<ICalibrationTransformatorFactorySerialization>(serializer->Clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), serializer.get());
    const auto read = clone->DeserializeFromBlob(Written(Tof2()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEqual(Tof2()));
}

}  // namespace

}  // namespace calibration_blob_serialization_test
