/*
 * Converts between transformators and the legacy fixed-layout calibration blocks. The MapTQF2PXV
 * overloads read doubles, ints and bytes at fixed byte offsets, plus the blocks' vector arrays,
 * and build constants, polynomials and transformators, mostly through a transformator factory. The
 * MapPXV2TQF overloads check the transformator's constants kinds and write the same offsets back.
 * Reference blocks add a measurement mode record after the embedded TOF or TOF2 part, and
 * correction blocks add temperatures and a compensation code. The blob writers and
 * TofSerializationTypeId pick one of four block kinds from the same two tests.
 */
#include "calibration/transformation/conversion/PXVConversionUtil.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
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
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"
#include "ztl/NumericConversion.h"

namespace kvra::calibration {

namespace PXVConversionUtil {

namespace {

using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;

// Logger used by the FTMS and PSD readings.
constexpr const char* kLoggerName = "kvra.calibration_core.PXVConversionUtil.MapTQF2PXV";

[[noreturn]] void Refuse(const std::string& text)
{
    // Every refusal in this file is std::invalid_argument; modes that cannot be converted raise
    // std::runtime_error directly instead.
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(text));
}

// --- blocks to transformators ----------------------------------------------------------------------------------

const ICalibrationTransformatorFactory& RequireFactory(const ICalibrationTransformatorFactoryPtr& factory)
{
    // Only overloads that use the caller's factory check it; several others ignore the factory
    // argument and make their own or build the transformator directly.
    if (!factory) {
        Refuse("kvra::calibration::PXVConversionUtil::MapTQF2PXV: no transformator factory");
    }
    return *factory;
}

/// A factory of its own for one mapping.
ICalibrationTransformatorFactoryPtr NewFactory()
{
    // Used by the TOFCORR reference reading and both TOF2 temperature correction readings, which
    // ignore the factory passed in.
    ICalibrationTransformatorFactoryPtr factory = createCalibrationTransformatorFactory();
    if (!factory) {
        Refuse("failed to create factory for transformator object");
    }
    return factory;
}

/// Time delay and time base, the first two doubles of every TOF, TOF2, PSD and HEVA block.
template <class Block>
ICalibrationConstantsPhysicalPtr PhysicalTofOf(const Block& block)
{
    // Bytes 0 to 15, where the writers put the time delay at 0 and the time base at 8.
    return std::make_shared<CalibrationConstantsPhysicalTOF>(block.template Get<double>(0),
                                                             block.template Get<double>(8));
}

template <class Block>
ICalibrationConstantsFunctionalPtr FunctionalTof1Of(const Block& block)
{
    // Offsets 16, 24 and 32, where FillTof writes C0, C1 and C2.
    return std::make_shared<CalibrationConstantsFunctionalTOF1>(
        block.template Get<double>(16), block.template Get<double>(24), block.template Get<double>(32));
}

/// c0, c1, c2, c3, c4 of a TOF2 block.
template <class Block>
std::array<double, 5> Tof2CoefficientsOf(const Block& block)
{
    // FillTof2 writes C0 to C3 at 16 to 40 and the computation shift at 48, so the fifth value is
    // that shift.
    return {block.template Get<double>(16), block.template Get<double>(24), block.template Get<double>(32),
            block.template Get<double>(40), block.template Get<double>(48)};
}

ICalibrationTransformatorPtr WithMode(ICalibrationTransformatorPtr transformator, const MeasurementModeRecord& record)
{
    // Sets the mode on the transformator in place and hands back the same pointer.
    transformator->SetMeasurementModeInfo(MeasurementModeOf(record));
    return transformator;
}

// --- transformators to blocks ----------------------------------------------------------------------------------

const std::string kRefOpening = "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(62, ' ') +
                                "TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer ):" +
                                std::string(62, ' ');
// Full message for TOFCORR blocks whose functional constants are not temperature compensated; the
// blank runs indent its parts.
const std::string kCorrText = "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(61, ' ') +
                              "TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer )" +
                              std::string(61, ' ') +
                              "transformer->GetFunctionalConstants() is not of type "
                              "ICalibrationConstantsFunctionalTemperatureCompensation" +
                              std::string(61, ' ') + "(not a temperature compensated transformator)";

std::string CorrRefOpening(std::size_t blanks)
{
    // The blank count differs per message: 63 for missing mode info, 62 for missing compensation.
    return "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(blanks, ' ') +
           "TOFCORRCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer):" +
           std::string(blanks, ' ');
}

/// Time delay and time base at 0 and 8, then the functional constants under the family face Face; the given texts
/// for constants of the wrong kind.
template <class Face, std::size_t Size, class Layout>
std::shared_ptr<Face> PutTofPhysical(FixedBlock<Size, Layout>& block, const ICalibrationTransformator& transformer,
                                     const std::string& notPhysical, const std::string& notFunctional)
{
    // Both constants are checked before anything is written, so a refusal leaves the block as it
    // was.
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalTOF>(transformer.GetPhysicalConstants());
    if (!physical) {
        Refuse(notPhysical);
    }
    const auto functional = std::dynamic_pointer_cast<Face>(transformer.GetFunctionalConstants());
    if (!functional) {
        Refuse(notFunctional);
    }
    block.Put(0, physical->GetTimeDelay());
    block.Put(8, physical->GetTimeBase());
    // The functional constants are returned under Face so that the caller can write its family's
    // coefficients.
    return functional;
}

/// The TOF block's five doubles.
void FillTof(TOFCalibrationBlock& block, const ICalibrationTransformator& transformer, const std::string& notPhysical,
             const std::string& notFunctional)
{
    const auto functional =
        PutTofPhysical<ICalibrationConstantsFunctionalTOF1>(block, transformer, notPhysical, notFunctional);
    // With the two physical values this fills five doubles, bytes 0 to 39.
    block.Put(16, functional->GetC0());
    block.Put(24, functional->GetC1());
    block.Put(32, functional->GetC2());
}

const std::string kTofNotPhysical =
    "kvra::calibration::PXVConversionUtil::MapPXV2TQF: transformer-GetPhysicalConstants() is not of type "
    "ICalibrationConstantsPhysicalTOF.";
const std::string kTofNotFunctional =
    "kvra::calibration::PXVConversionUtil::MapPXV2TQF: transformer->GetFunctionalConstants() is not of type "
    "ICalibrationConstantsFunctionalTOF1Ptr.";

template <class T>
const T& Require(const std::shared_ptr<const T>& transformer)
{
    // A null transformer is refused with invalid_argument rather than dereferenced.
    if (!transformer) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no transformator");
    }
    return *transformer;
}

/// Offsets 0 to 55 of a TOF2 block.
void FillTof2(TOF2CalibrationBlock& block, const ICalibrationTransformator& transformer, const std::string& notPhysical,
              const std::string& notFunctional)
{
    const auto functional =
        PutTofPhysical<ICalibrationConstantsFunctionalTOF2>(block, transformer, notPhysical, notFunctional);
    // With the two physical values this fills seven doubles, bytes 0 to 55.
    block.Put(16, functional->GetC0());
    block.Put(24, functional->GetC1());
    block.Put(32, functional->GetC2());
    block.Put(40, functional->GetC3());
    block.Put(48, functional->GetComputationShift());
}

const std::string kTof2Operation =
    "kvra::calibration::PXVConversionUtil::MapPXV2TQF(TOF2CalibrationBlock& constantsTQF, "
    "ICalibrationTransformatorConstPtr transformer): ";
const std::string kTof2RefOperation =
    "PXVConversionUtil::MapPXV2TQF(TOF2CalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr "
    "transformer): ";
const std::string kTof2NotPhysical =
    kTof2Operation + "transformer->GetPhysicalConstants() is not of type ICalibrationConstantsPhysicalTOF";
const std::string kTof2NotFunctional =
    kTof2Operation + "transformer->GetFunctionalConstants() is not of type ICalibrationConstantsFunctionalTOF2";
const std::string kTempCorrOperation =
    "kvra::calibration::PXVConversionUtil::MapPXV2TQF(Tof2TempCorrCalibrationBlock& constantsTQF, "
    "ICalibrationTransformatorConstPtr transformer)";
const std::string kTempCorrRefOperation =
    "PXVConversionUtil::MapPXV2TQF(Tof2TempCorrCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr "
    "transformer): ";
const std::string kFtmsNotFtms =
    "PXVConversionUtil::MapPXV2TQF(FTMSCalibrationBlock& constantsTQF, ICalibrationTransformatorFTMSPtr transformer: "
    "not an FTMS transformator";

ICalibrationConstantsFunctionalTemperatureCompensationPtr CompensationOf(const ICalibrationTransformator& t)
{
    // Null when the functional constants are not temperature compensated; callers use that as the
    // test.
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(t.GetFunctionalConstants());
}

}  // namespace

// === blocks to transformators ==================================================================================

IMeasurementModeInfoPtr MeasurementModeOf(const MeasurementModeRecord& record)
{
    // Copies the record's four fields into a new mode info object.
    return std::make_shared<MeasurementModeInfo>(record.acquisitionMode, record.polarity, record.scanMode,
                                                 record.msmsLevel);
}

int CompensationModeFromLegacyCode(std::int32_t code)
{
    // Legacy code to compensation mode: 0 gives 2, 1 gives 1, any other code 0. With
    // LegacyCorrectionCode, modes 1 and 2 survive a round trip, mode 0 returns as 0 by way of code
    // 255, and mode 3 returns as 1.
    switch (code) {
    case 0: return 2;
    case 1: return 1;
    default: return 0;
    }
}

ICalibrationTransformatorPtr MapTQF2PXV(const TOFCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    // The factory decides the transformator class for these constants.
    return RequireFactory(factory).createTransformator(FunctionalTof1Of(constantsTQF), PhysicalTofOf(constantsTQF));
}

ICalibrationTransformatorPtr MapTQF2PXV(const TOFCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    // The TOF part takes the first 40 bytes (five doubles), so the mode record starts at 40.
    return WithMode(MapTQF2PXV(constantsTQF.Extract<TOFCalibrationBlock>(0), std::move(factory)),
                    GetMeasurementModeRecord(constantsTQF, 40));
}

ICalibrationTransformatorPtr MapTQF2PXV(const TOF2CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto c = Tof2CoefficientsOf(constantsTQF);
    return RequireFactory(factory).createTransformator(
        std::make_shared<CalibrationConstantsFunctionalTOF2>(c[0], c[1], c[2], c[3], c[4]), PhysicalTofOf(constantsTQF));
}

ICalibrationTransformatorPtr MapTQF2PXV(const TOF2CalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    // The TOF2 part takes 56 bytes (seven doubles), so the mode record starts at 56.
    return WithMode(MapTQF2PXV(constantsTQF.Extract<TOF2CalibrationBlock>(0), std::move(factory)),
                    GetMeasurementModeRecord(constantsTQF, 56));
}

ICalibrationTransformatorPtr MapTQF2PXV(const TOFCORRCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    // The int32 code sits at 40 and one temperature at 44, after the 40-byte TOF part.
    const int mode = CompensationModeFromLegacyCode(constantsTQF.Get<std::int32_t>(40));
    const auto functional = std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
        constantsTQF.Get<double>(16), constantsTQF.Get<double>(24), constantsTQF.Get<double>(32),
        std::vector<double>{constantsTQF.Get<double>(44)}, mode);
    return RequireFactory(factory).createTransformator(functional, PhysicalTofOf(constantsTQF));
}

// Layout: TOF part at 0, code at 40, mode record at 44, temperature at 48, correction factor at
// 56.
ICalibrationTransformatorPtr MapTQF2PXV(const TOFCORRCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr)
{
    const int mode = CompensationModeFromLegacyCode(constantsTQF.Get<std::int32_t>(40));
    const auto functional = std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
        constantsTQF.Get<double>(16), constantsTQF.Get<double>(24), constantsTQF.Get<double>(32),
        std::vector<double>{constantsTQF.Get<double>(48)}, std::vector<double>{constantsTQF.Get<double>(56)}, mode);
    // A new factory is made here; the factory argument is unnamed and not used.
    return WithMode(NewFactory()->createTransformator(functional, PhysicalTofOf(constantsTQF)),
                    GetMeasurementModeRecord(constantsTQF, 44));
}

ICalibrationTransformatorPtr MapTQF2PXV(const Tof2TempCorrCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr)
{
    // This block stores the compensation mode as a plain int read through compensationModeFromInt,
    // not as a legacy code; its writer stores the mode cast the same way.
    const int mode = ICalibrationConstantsFunctionalTemperatureCompensation::compensationModeFromInt(
        constantsTQF.fixed.Get<std::int32_t>(56));
    const auto c = Tof2CoefficientsOf(constantsTQF.fixed);
    const auto functional = std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
        c[0], c[1], c[2], c[3], c[4], constantsTQF.arrays[0], mode);
    const auto physical = PhysicalTofOf(constantsTQF.fixed);
    // The factory argument is not used; a new factory builds the transformator.
    return NewFactory()->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr MapTQF2PXV(const Tof2TempCorrCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr)
{
    // The reference form keeps a legacy code at 64, after the mode record at 56; temperatures come
    // from arrays[0] and correction factors from arrays[1].
    const int mode = CompensationModeFromLegacyCode(constantsTQF.fixed.Get<std::int32_t>(64));
    const auto c = Tof2CoefficientsOf(constantsTQF.fixed);
    const auto functional = std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
        c[0], c[1], c[2], c[3], c[4], constantsTQF.arrays[0], constantsTQF.arrays[1], mode);
    return WithMode(NewFactory()->createTransformator(functional, PhysicalTofOf(constantsTQF.fixed)),
                    GetMeasurementModeRecord(constantsTQF.fixed, 56));
}

ICalibrationTransformatorPtr MapTQF2PXV(const FTMSCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    // The int32 CalibMode at offset 0 selects the functional constants class.
    const std::int32_t mode = constantsTQF.Get<std::int32_t>(0);
    const logging::Logger logger = logging::Logger::getLogger(kLoggerName);
    if (logger.isEnabled(logging::Level::TRACE)) {
        logging::LogStream(logger, logging::Level::TRACE) << "Mapping FTMS calibration constants CalibMode " << mode;
    }
    std::shared_ptr<ICalibrationConstantsFunctionalFTMS> functional;
    switch (mode) {
    case 0:
    case 4:
        // Modes 0 and 4 read beta at 12 and the high frequency at 20; the alpha slot at 4 is not
        // read.
        functional = std::make_shared<CalibrationConstantsFunctionalFTMS04>(constantsTQF.Get<double>(12),
                                                                            constantsTQF.Get<double>(20));
        break;
    case 1:
    case 5: {
        // Modes 1 and 5 read alpha, beta and high frequency at 4, 12 and 20, and the int32 at 28
        // as the quadratic flag.
        const auto ftms1356 = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(
            constantsTQF.Get<double>(4), constantsTQF.Get<double>(12), constantsTQF.Get<double>(20), mode);
        ftms1356->SetQuadraticFlag(constantsTQF.Get<std::int32_t>(28) != 0);
        functional = ftms1356;
        break;
    }
    // Mode 2 cannot be read; modes 3 and 6 also throw here, although the writer accepts them.
    case 2: KVRA_THROW_WITH_STACKTRACE(std::runtime_error("MapTQF2PXV: CalibMode 2 not implemented."));
    case 3:
    case 6: KVRA_THROW_WITH_STACKTRACE(std::runtime_error("MapTQF2PXV: CalibMode 3 and 6 not implemented."));
    default:
        // Refuse does not return, so functional is set whenever the code below runs.
        Refuse("Invalid FTMS Mode: 0, 1, 2, 3, 4, 5 and 6 are possible, got " + std::to_string(mode));
    }
    // Size at 32, FTMS raw mode at 36, low frequency at 40 and frequency width at 48 are read for
    // every accepted mode.
    physical->SetSize(constantsTQF.Get<std::int32_t>(32));
    physical->SetFreqLow(constantsTQF.Get<double>(40));
    physical->SetFreqWidth(constantsTQF.Get<double>(48));
    // The CalibMode is set through the ICalibrationConstantsFunctional reference of the functional
    // constants.
    static_cast<ICalibrationConstantsFunctional&>(*functional).SetCalibMode(mode);
    functional->SetFTMSRawMode(constantsTQF.Get<std::int32_t>(36));
    return RequireFactory(factory).createTransformator(functional, physical);
}

ICalibrationTransformatorPtr MapTQF2PXV(const IonTrapCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto functional = std::make_shared<CalibrationConstantsFunctionalCorvane>();
    // Five doubles: C0, C1 and C2 at 0, 8 and 16, then begin raw mass at 24 and measurements per
    // raw mass at 32.
    functional->SetC0(constantsTQF.Get<double>(0));
    functional->SetC1(constantsTQF.Get<double>(8));
    functional->SetC2(constantsTQF.Get<double>(16));
    const auto physical = std::make_shared<CalibrationConstantsPhysicalCorvane>();
    physical->SetBeginRawMass(constantsTQF.Get<double>(24));
    physical->SetMeasurementsPerRawMass(constantsTQF.Get<double>(32));
    return RequireFactory(factory).createTransformator(functional, physical);
}

ICalibrationTransformatorPtr MapTQF2PXV(const LINEARCalibrationBlock& constantsTQF, ICalibrationTransformatorFactoryPtr)
{
    // The factory is not used: a CalibrationTransformatorLinear is built directly with fresh
    // default linear physical constants, since the block holds only C0 and C1.
    const auto functional = std::make_shared<CalibrationConstantsFunctionalLinear>();
    functional->SetC0(constantsTQF.Get<double>(0));
    functional->SetC1(constantsTQF.Get<double>(8));
    return std::make_shared<CalibrationTransformatorLinear>(functional,
                                                            std::make_shared<CalibrationConstantsPhysicalLinear>());
}

ICalibrationTransformatorPtr MapTQF2PXV(const PSDCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto& fixed = constantsTQF.fixed;
    // The first 40 bytes are an ordinary TOF block, mapped through the factory into the inner
    // transformator.
    ICalibrationTransformatorPtr inner = MapTQF2PXV(fixed.Extract<TOFCalibrationBlock>(0), std::move(factory));
    ICalibrationPolynomialPSDPtr polynomial;
    // The int32 mode at 80 decides: 0 logs a warning and leaves no polynomial, 1 throws, 2 builds
    // a DRIM polynomial, and any other value silently leaves none.
    switch (fixed.Get<std::int32_t>(80)) {
    case 0: {
        const logging::Logger logger = logging::Logger::getLogger(kLoggerName);
        logging::LogStream(logger, logging::Level::WARN) << "warning: PXVConversionUtil::MapTQF2PXV: unknown psd mode.";
        break;
    }
    case 1:
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "PXVConversionUtil::MapTQF2PXV: classic psd mode (mode 1) is not supported any more."));
    case 2:
        // In the writer's layout, SPC coefficients are in arrays[1] and OCP coefficients in
        // arrays[2]. URefFull is at 40, USegment at 48, parent mass at 56 and calibration mass at
        // 64. The min and max arguments are int32 values at 72 and 76, widened back to double
        // here.
        polynomial = std::make_shared<CalibrationPolynomialPSDDRIM>(
            constantsTQF.arrays[1], constantsTQF.arrays[2], fixed.Get<double>(40), fixed.Get<double>(48),
            fixed.Get<double>(56), fixed.Get<double>(64), static_cast<double>(fixed.Get<std::int32_t>(72)),
            static_cast<double>(fixed.Get<std::int32_t>(76)));
        break;
    default: break;
    }
    // Without a polynomial the PSD transformator refuses the block with its own error.
    return std::make_shared<CalibrationTransformatorPSD>(std::move(inner), std::move(polynomial));
}

ICalibrationTransformatorPtr MapTQF2PXV(const HEVA1CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto& fixed = constantsTQF.fixed;
    ICalibrationTransformatorPtr inner = MapTQF2PXV(fixed.Extract<TOFCalibrationBlock>(0), std::move(factory));
    // Layout after the 40-byte TOF part: calibration parent mass 40, min and max calibration time
    // 48 and 56, parent mass 64, HEVA time 72, correction time 80, int32 min and max index 88 and
    // 92, ignore flag byte 96; the coefficients come from arrays[0].
    const auto polynomial = std::make_shared<CalibrationPolynomialHEVA1>();
    polynomial->SetHevaCoefficients(constantsTQF.arrays[0]);
    polynomial->SetCalibrationParentMass(fixed.Get<double>(40));
    polynomial->SetMinCalibTime(fixed.Get<double>(48));
    polynomial->SetMaxCalibTime(fixed.Get<double>(56));
    polynomial->SetParentMass(fixed.Get<double>(64));
    polynomial->SetHevaTime(fixed.Get<double>(72));
    polynomial->SetMinIndex(fixed.Get<std::int32_t>(88));
    polynomial->SetMaxIndex(fixed.Get<std::int32_t>(92));
    polynomial->SetIgnoreIndexBounds(fixed.Get<std::uint8_t>(96) != 0);
    polynomial->SetCorrectionTime(fixed.Get<double>(80));
    // The HEVA1 transformator wraps the TOF inner transformator together with the polynomial.
    return std::make_shared<CalibrationTransformatorHEVA1>(polynomial, std::move(inner));
}

ICalibrationPolynomialSimplePtr MapTQF2PXV(const vlqlegacy::CCalibPolynomial& constantsTQF)
{
    // Copies the four fields of a legacy polynomial into a new simple polynomial; used for the
    // HEVA2 parent and global polynomials.
    const auto polynomial = std::make_shared<CalibrationPolynomialSimple>();
    polynomial->SetCoefficients(constantsTQF.coefficients);
    polynomial->SetParentMass(constantsTQF.parentMass);
    polynomial->SetMinArg(constantsTQF.minArg);
    polynomial->SetMaxArg(constantsTQF.maxArg);
    return polynomial;
}

ICalibrationTransformatorPtr MapTQF2PXV(const HEVA2CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory)
{
    const auto& fixed = constantsTQF.fixed;
    ICalibrationTransformatorPtr inner = MapTQF2PXV(fixed.Extract<TOFCalibrationBlock>(0), std::move(factory));
    const auto polynomial = std::make_shared<CalibrationPolynomialHEVA2>();
    // The block's one parent mass is also the polynomial's own (as setCurrentParentMass sets both).
    polynomial->SetMeasuredParentMass(fixed.Get<double>(40));
    polynomial->SetParentMass(fixed.Get<double>(40));
    // Remaining offsets: HEVA time 48, correction time 56, interpolation mode 64, int32 min and
    // max index 72 and 76, ignore flag byte 80.
    polynomial->SetCorrectionTime(fixed.Get<double>(56));
    polynomial->SetHevaTime(fixed.Get<double>(48));
    polynomial->SetIgnoreIndexBounds(fixed.Get<std::uint8_t>(80) != 0);
    polynomial->SetInterpolationMode(fixed.Get<std::int32_t>(64));
    polynomial->SetMaxIndex(fixed.Get<std::int32_t>(76));
    polynomial->SetMinIndex(fixed.Get<std::int32_t>(72));
    ICalibrationPolynomialHEVA2::Polynomials parents;
    parents.reserve(constantsTQF.parentPolynomials.size());
    // One simple polynomial per legacy parent polynomial, kept in the block's order.
    for (const auto& parent : constantsTQF.parentPolynomials) {
        parents.push_back(MapTQF2PXV(parent));
    }
    polynomial->SetParentPolynomials(parents);
    // The global polynomial is mapped the same way; the vc0 coefficients are passed on as they
    // are.
    polynomial->SetGlobalPolynomial(MapTQF2PXV(constantsTQF.globalPolynomial));
    polynomial->SetVC0Coefficients(constantsTQF.vc0);
    return std::make_shared<CalibrationTransformatorHEVA2>(polynomial, std::move(inner));
}

ICalibrationTransformatorPtr MapTQF2PXV(const QPXCalibrationBlock& constantsTQF, ICalibrationTransformatorFactoryPtr)
{
    const auto& fixed = constantsTQF.fixed;
    // In the writer's layout, the coefficients are in arrays[0], C0 is at 0, C2 at 8, min mass at
    // 16, max mass at 24 and the enabled byte at 32.
    const auto polynomial =
        std::make_shared<CalibrationPolynomialQPX>(constantsTQF.arrays[0], fixed.Get<double>(0), fixed.Get<double>(8),
                                                   fixed.Get<double>(16), fixed.Get<double>(24));
    // The decorator is built from the polynomial alone: the block carries no transformator for it
    // to wrap, and the factory is not used.
    const auto decorator = std::make_shared<CalibrationTransformatorQPX>(polynomial);
    decorator->SetEnabled(fixed.Get<std::uint8_t>(32) != 0);
    return decorator;
}

// === transformators to blocks ==================================================================================

std::int32_t LegacyCorrectionCode(int compensationMode)
{
    // Compensation mode to legacy code: 1 and 3 give 1, 2 gives 0, any other mode 255.
    switch (compensationMode) {
    case 1:
    case 3: return 1;
    case 2: return 0;
    default: return 255;
    }
}

void MapPXV2TQF(TOFCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    // Fills offsets 0 to 39 from the physical TOF constants and the TOF1 coefficients.
    FillTof(constantsTQF, Require(transformer), kTofNotPhysical, kTofNotFunctional);
}

void MapPXV2TQF(TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto mode = t.GetMeasurementModeInfo();
    // Mode info is checked first, so a transformator without it is refused before its constants
    // are looked at.
    if (!mode) {
        Refuse(kRefOpening + "additional parameter interface missing");
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kRefOpening + "transformer->GetPhysicalConstants(): not a TOF calibrator",
            kRefOpening + "transformer->GetFunctionalConstants(): not a TOF calibrator");
    // Embedding the 40-byte TOF part at 0 leaves offset 40 onward for the mode record.
    constantsTQF.Embed(0, tof);
    PutMeasurementMode(constantsTQF, 40, *mode);
}

void MapPXV2TQF(TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto compensation = CompensationOf(t);
    if (!compensation) {
        Refuse(kCorrText);
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kTofNotPhysical, kTofNotFunctional);
    constantsTQF.Embed(0, tof);
    const auto temperatures = compensation->GetTemperatures();
    // With no temperatures, offset 44 keeps what the block already held; otherwise only the first
    // temperature is stored.
    if (!temperatures.empty()) {
        constantsTQF.Put(44, temperatures.front());
    }
    constantsTQF.Put(40, LegacyCorrectionCode(compensation->GetCompensationMode()));
}

void MapPXV2TQF(TOFCORRCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto functional = t.GetFunctionalConstants();
    const auto mode = t.GetMeasurementModeInfo();
    if (!mode) {
        Refuse(CorrRefOpening(63) + "additional parameter interface missing");
    }
    // The mode record is written before the compensation check, so a refused call can leave the
    // block partly filled; MapAndAppend then appends nothing.
    PutMeasurementMode(constantsTQF, 44, *mode);
    const auto compensation = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(functional);
    if (!compensation) {
        Refuse(CorrRefOpening(62) + "not a temperature compensated transformator");
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kTofNotPhysical, kTofNotFunctional);
    constantsTQF.Embed(0, tof);
    const auto temperatures = compensation->GetTemperatures();
    // Unlike the plain TOFCORR block, the reference form refuses empty temperature or correction
    // factor lists; only the first entry of each is stored, at 48 and 56.
    if (temperatures.empty()) {
        Refuse("Invalid reference calibrator: no temperatures");
    }
    constantsTQF.Put(48, temperatures.front());
    const auto factors = compensation->GetCorrectionFactors();
    if (factors.empty()) {
        Refuse("Invalid reference calibrator: no correction factors");
    }
    constantsTQF.Put(56, factors.front());
    // The legacy code goes to 40, where the reader decodes it with CompensationModeFromLegacyCode.
    constantsTQF.Put(40, LegacyCorrectionCode(compensation->GetCompensationMode()));
}

void MapPXV2TQF(TOF2CalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    FillTof2(constantsTQF, Require(transformer), kTof2NotPhysical, kTof2NotFunctional);
}

void MapPXV2TQF(TOF2CalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto mode = t.GetMeasurementModeInfo();
    if (!mode) {
        Refuse(kTof2RefOperation + "reference measurement mode info missing");
    }
    // The mode record goes to 56, right after the 56 bytes that the embedded TOF2 part fills.
    PutMeasurementMode(constantsTQF, 56, *mode);
    TOF2CalibrationBlock tof2;
    FillTof2(tof2, t,
             kTof2RefOperation +
                 "not a TOF calibrator (dynamic cast of physConsts to ICalibrationConstantsPhysicalTOF failed).",
             kTof2RefOperation +
                 "not a TOF2 calibrator (dynamic cast of funcConsts to ICalibrationConstantsFunctionalTOF2 failed).");
    constantsTQF.Embed(0, tof2);
}

void MapPXV2TQF(Tof2TempCorrCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    TOF2CalibrationBlock tof2;
    FillTof2(tof2, t,
             kTempCorrOperation + std::string(61, ' ') +
                 "transformer->GetPhysicalConstants() is not of type ICalibrationConstantsPhysicalTOF" +
                 std::string(61, ' ') + "(not a TOF transformer)",
             kTof2NotFunctional);
    // The TOF2 part is embedded before the compensation check, so a refused call leaves it in the
    // block.
    constantsTQF.fixed.Embed(0, tof2);
    const auto compensation = CompensationOf(t);
    if (!compensation) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(65, ' ') +
               "Tof2TempCorrCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)" +
               std::string(65, ' ') +
               "transformer->GetFunctionalConstants() is not of type "
               "ICalibrationConstantsFunctionalTemperatureCompensationPtr" +
               std::string(66, ' ') + "(not a temperature compensated transformator)");
    }
    // The whole temperature list becomes the single array, empty or not.
    constantsTQF.arrays = {compensation->GetTemperatures()};
    // The mode is stored cast to int32, not as a legacy code, to match the compensationModeFromInt
    // reading.
    constantsTQF.fixed.Put(56, static_cast<std::int32_t>(compensation->GetCompensationMode()));
}

void MapPXV2TQF(Tof2TempCorrCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto mode = t.GetMeasurementModeInfo();
    if (!mode) {
        Refuse(kTempCorrRefOperation + "reference measurement mode info missing");
    }
    // Mode info is written before compensation and lists are checked, so a refusal can leave the
    // block partly filled.
    PutMeasurementMode(constantsTQF.fixed, 56, *mode);
    const auto compensation = CompensationOf(t);
    if (!compensation) {
        Refuse(kTempCorrRefOperation + "not a temperature compensated transformer");
    }
    TOF2CalibrationBlock tof2;
    FillTof2(tof2, t, kTof2NotPhysical, kTof2NotFunctional);
    constantsTQF.fixed.Embed(0, tof2);
    const auto temperatures = compensation->GetTemperatures();
    if (temperatures.empty()) {
        Refuse("Invalid reference calibrator: no temperatures");
    }
    const auto factors = compensation->GetCorrectionFactors();
    if (factors.empty()) {
        Refuse("Invalid reference calibrator: no correction factors");
    }
    // Temperatures go in arrays[0] and correction factors in arrays[1], the layout the reader
    // expects.
    constantsTQF.arrays = {temperatures, factors};
    // The legacy code goes to 64, where the reference reader decodes it.
    constantsTQF.fixed.Put(64, LegacyCorrectionCode(compensation->GetCompensationMode()));
}

void MapPXV2TQF(FTMSCalibrationBlock& constantsTQF, ICalibrationTransformatorFTMSConstPtr transformer)
{
    if (!transformer) {
        // A null pointer is refused with the same not-FTMS text as non-FTMS physical constants.
        Refuse(kFtmsNotFtms);
    }
    const int mode = transformer->GetCalibMode();
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(transformer->GetPhysicalConstants());
    if (!physical) {
        Refuse(kFtmsNotFtms);
    }
    const auto functional = transformer->GetFunctionalConstants();
    // Fields a mode does not use stay 0: modes 0 and 4 write alpha 0 and flag 0.
    double alpha = 0.0;
    double beta = 0.0;
    double freqHigh = 0.0;
    std::int32_t flag = 0;
    switch (mode) {
    case 0:
    case 4: {
        // Modes 0 and 4 need the FTMS04 face and modes 1, 3, 5 and 6 the FTMS1356 face; a mismatch
        // is refused.
        const auto ftms04 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(functional);
        if (!ftms04) {
            Refuse("MapPXV2TQF: functional constants of modes 0 and 4 must be of type "
                   "ICalibrationConstantsFunctionalFTMS04");
        }
        beta = ftms04->GetBeta();
        freqHigh = ftms04->GetFreqHigh();
        break;
    }
    case 1:
    case 3:
    case 5:
    case 6: {
        const auto ftms1356 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(functional);
        if (!ftms1356) {
            Refuse("MapPXV2TQF: functional constants of modes 1, 3, 5 and 6 must be of type "
                   "ICalibrationConstantsFunctionalFTMS1356");
        }
        alpha = ftms1356->GetAlpha();
        beta = ftms1356->GetBeta();
        freqHigh = ftms1356->GetFreqHigh();
        flag = ftms1356->GetQuadraticFlag() ? 1 : 0;
        break;
    }
    case 2: KVRA_THROW_WITH_STACKTRACE(std::runtime_error("MapPXV2TQF: CalibMode 2 not implemented."));
    default: Refuse("MapPXV2TQF: Invalid FTMS Mode: 0, 1, 2, 3, 4, 5 and 6 are possible, got " + std::to_string(mode));
    }
    // Nothing is written until the mode and the needed faces are accepted, so a refusal leaves the
    // block unchanged.
    constantsTQF.Put<std::int32_t>(0, mode);
    constantsTQF.Put<double>(4, alpha);
    constantsTQF.Put<double>(12, beta);
    constantsTQF.Put<double>(20, freqHigh);
    constantsTQF.Put<std::int32_t>(28, flag);
    constantsTQF.Put<std::int32_t>(32, physical->GetSize());
    // The FTMS raw mode comes from the transformator itself; the reader gives it back through
    // SetFTMSRawMode on the functional constants.
    constantsTQF.Put<std::int32_t>(36, transformer->GetFTMSMode());
    constantsTQF.Put<double>(40, physical->GetFreqLow());
    constantsTQF.Put<double>(48, physical->GetFreqWidth());
}

void MapPXV2TQF(IonTrapCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto functional = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalCorvane>(t.GetFunctionalConstants());
    if (!functional) {
        Refuse("PXVConversionUtil::MapPXV2TQF: transformer->GetFunctionalConstants() is not an Corvane transformator");
    }
    // The coefficients are written before the physical constants are checked, so a refusal can
    // leave them in the block.
    constantsTQF.Put(0, functional->GetC0());
    constantsTQF.Put(8, functional->GetC1());
    constantsTQF.Put(16, functional->GetC2());
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalCorvane>(t.GetPhysicalConstants());
    if (!physical) {
        Refuse("PXVConversionUtil::MapPXV2TQF: transformer->GetPhysicalConstants() is not an Corvane transformator");
    }
    constantsTQF.Put(24, physical->GetBeginRawMass());
    constantsTQF.Put(32, physical->GetMeasurementsPerRawMass());
}

void MapPXV2TQF(LINEARCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const auto functional =
        std::dynamic_pointer_cast<ICalibrationConstantsFunctionalLinear>(Require(transformer).GetFunctionalConstants());
    if (!functional) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF(LINEARCalibrationBlock& constantsTQF, "
               "ICalibrationTransformatorConstPtr transformer): transformer->GetFunctionalConstants() is not a linear "
               "transformator");
    }
    // Only C0 and C1 are stored; the reader pairs them with default physical constants.
    constantsTQF.Put(0, functional->GetC0());
    constantsTQF.Put(8, functional->GetC1());
}

void MapPXV2TQF(PSDCalibrationBlock& constantsTQF, ICalibrationTransformatorPSDConstPtr transformer)
{
    if (!transformer) {
        Refuse("PXVConversionUtil::MapPXV2TQF: no PSD transformator");
    }
    // Only mode 2 is written; mode 1 and every other mode are refused, each with its own text.
    const int mode = transformer->GetPSDMode();
    if (mode == 1) {
        Refuse("PXVConversionUtil::MapPXV2TQF: psd classic mode is not supported.");
    }
    if (mode != 2) {
        Refuse("PXVConversionUtil::MapPXV2TQF: Invalid PSD Mode: psd drim - MODE_SPCOCP (2) is valid");
    }
    const auto drim = std::dynamic_pointer_cast<ICalibrationPolynomialPSDDRIM>(transformer->GetPolynomial());
    if (!drim) {
        Refuse("PXVConversionUtil::MapPXV2TQF: the PSD polynomial is not of type ICalibrationPolynomialPSDDRIM");
    }
    auto& fixed = constantsTQF.fixed;
    // arrays[0] stays empty, and the SPC and OCP coefficients go to arrays[1] and arrays[2].
    constantsTQF.arrays = {std::vector<double>{}, drim->GetSPCCoefficients(), drim->GetOCPCoefficients()};
    fixed.Put<double>(64, drim->GetCalibrationMass());
    fixed.Put<double>(40, drim->GetURefFull());
    fixed.Put<double>(48, drim->GetUSegment());
    fixed.Put<double>(56, drim->GetParentMass());
    // Min and max arguments are stored as int32 through TruncateToInteger, so any fractional part
    // is lost.
    fixed.Put<std::int32_t>(72, KVRA::ZTL::GENERIC::TruncateToInteger<std::int32_t>(drim->GetMinArg()));
    fixed.Put<std::int32_t>(76, KVRA::ZTL::GENERIC::TruncateToInteger<std::int32_t>(drim->GetMaxArg()));
    TOFCalibrationBlock tof;
    // The inner transformator goes through the plain TOF mapping, which refuses a null or non-TOF
    // inner after the PSD fields above are already set.
    MapPXV2TQF(tof, transformer->GetTransformator());
    fixed.Embed(0, tof);
    // The DRIM mode value 2 is written last, the value the reader needs to build the polynomial
    // again.
    fixed.Put<std::int32_t>(80, 2);
}

void MapPXV2TQF(QPXCalibrationBlock& constantsTQF, ICalibrationTransformatorQPXConstPtr transformer)
{
    if (!transformer) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no qpx transformator");
    }
    const ICalibrationPolynomialQPXPtr polynomial = transformer->GetPolynomial();
    if (!polynomial) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: the qpx transformator has no polynomial");
    }
    auto& fixed = constantsTQF.fixed;
    constantsTQF.arrays = {polynomial->GetCoefficients()};
    // C0 at 0 and C2 at 8 are the order in which the reader passes them to the polynomial's
    // constructor, after the coefficients.
    fixed.Put(8, polynomial->GetC2());
    fixed.Put(0, polynomial->GetC0());
    fixed.Put(16, polynomial->GetMinMass());
    fixed.Put(24, polynomial->GetMaxMass());
    // The enabled flag is stored as one byte, 1 or 0.
    fixed.Put(32, static_cast<std::uint8_t>(transformer->IsEnabled() ? 1 : 0));
}

}  // namespace PXVConversionUtil

namespace {

bool IsTemperatureCompensated(const ICalibrationTransformator& transformer)
{
    // Compensation is decided by the functional constants alone.
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
               transformer.GetFunctionalConstants()) != nullptr;
}

/// Fills the block from zero with its mapping and appends it; nothing is appended when the mapping refuses.
template <class Block>
void MapAndAppend(const ICalibrationTransformatorConstPtr& transformer, std::vector<unsigned char>& blob)
{
    Block block;
    PXVConversionUtil::MapPXV2TQF(block, transformer);
    vlqlegacy::CALIBRATION::AppendCalibrationBlock(blob, block);
}

}  // namespace

void WriteTOFCalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    // A null transformer gives false for both tests, so the plain block is chosen and its mapping
    // refuses it.
    const bool mode = transformer && transformer->GetMeasurementModeInfo() != nullptr;
    const bool compensated = transformer && IsTemperatureCompensated(*transformer);
    // No mode info and no compensation gives the plain block, compensation alone the correction
    // block, mode alone the reference block, and both the correction reference block.
    if (!mode && !compensated) {
        MapAndAppend<TOFCalibrationBlock>(transformer, blob);
    } else if (!mode) {
        MapAndAppend<TOFCORRCalibrationBlock>(transformer, blob);
    } else if (!compensated) {
        MapAndAppend<TOFCalibrationRefBlock>(transformer, blob);
    } else {
        MapAndAppend<TOFCORRCalibrationRefBlock>(transformer, blob);
    }
}

void WriteTOF2CalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    // TOF2 counterpart of the same four-way choice, with the temperature correction blocks for
    // compensated transformators.
    const bool mode = transformer && transformer->GetMeasurementModeInfo() != nullptr;
    const bool compensated = transformer && IsTemperatureCompensated(*transformer);
    if (!mode && !compensated) {
        MapAndAppend<TOF2CalibrationBlock>(transformer, blob);
    } else if (!mode) {
        MapAndAppend<Tof2TempCorrCalibrationBlock>(transformer, blob);
    } else if (!compensated) {
        MapAndAppend<TOF2CalibrationRefBlock>(transformer, blob);
    } else {
        MapAndAppend<Tof2TempCorrCalibrationRefBlock>(transformer, blob);
    }
}

unsigned short TofSerializationTypeId(const ICalibrationTransformator& transformer, bool tof2)
{
    // Same two tests and the same four-way choice as the blob writers, so the id matches the block
    // written; the transformator is taken by reference and must exist.
    const bool compensated = IsTemperatureCompensated(transformer);
    const bool mode = transformer.GetMeasurementModeInfo() != nullptr;
    if (compensated && mode) {
        return tof2 ? CalibrationTypeIdTOF2TemperatureCompensatedReference : CalibrationTypeIdTOFTemperatureCompensatedReference;
    }
    if (compensated) {
        return tof2 ? CalibrationTypeIdTOF2TemperatureCompensated : CalibrationTypeIdTOFTemperatureCompensated;
    }
    if (mode) {
        return tof2 ? CalibrationTypeIdTOF2Reference : CalibrationTypeIdTOFReference;
    }
    return tof2 ? CalibrationTypeIdTOF2 : CalibrationTypeIdTOF;
}

}  // namespace kvra::calibration
