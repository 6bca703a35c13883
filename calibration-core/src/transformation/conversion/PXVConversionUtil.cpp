#include "calibration/transformation/conversion/PXVConversionUtil.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace PXVConversionUtil {

namespace {

const std::string kRefOpening = "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(62, ' ') +
                                "TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer ):" +
                                std::string(62, ' ');
const std::string kCorrText = "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(61, ' ') +
                              "TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer )" +
                              std::string(61, ' ') +
                              "transformer->GetFunctionalConstants() is not of type "
                              "ICalibrationConstantsFunctionalTemperatureCompensation" +
                              std::string(61, ' ') + "(not a temperature compensated transformator)";

std::string CorrRefOpening(std::size_t blanks)
{
    return "kvra::calibration::PXVConversionUtil::MapPXV2TQF(" + std::string(blanks, ' ') +
           "TOFCORRCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer):" +
           std::string(blanks, ' ');
}

[[noreturn]] void Refuse(const std::string& text)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(text));
}

/// Time delay and time base at 0 and 8, then the functional constants under the family face Face; the given texts
/// for constants of the wrong kind.
template <class Face, std::size_t Size>
std::shared_ptr<Face> PutTofPhysical(FixedBlock<Size>& block, const ICalibrationTransformator& transformer,
                                     const std::string& notPhysical, const std::string& notFunctional)
{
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
    return functional;
}

/// The TOF block's five doubles.
void FillTof(TOFCalibrationBlock& block, const ICalibrationTransformator& transformer, const std::string& notPhysical,
             const std::string& notFunctional)
{
    const auto functional =
        PutTofPhysical<ICalibrationConstantsFunctionalTOF1>(block, transformer, notPhysical, notFunctional);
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

const ICalibrationTransformator& Require(const ICalibrationTransformatorConstPtr& transformer)
{
    if (!transformer) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no transformator");
    }
    return *transformer;
}

/// Offsets 0 to 55 of a TOF2 block.
void FillTof2(FixedBlock<56>& block, const ICalibrationTransformator& transformer, const std::string& notPhysical,
              const std::string& notFunctional)
{
    const auto functional =
        PutTofPhysical<ICalibrationConstantsFunctionalTOF2>(block, transformer, notPhysical, notFunctional);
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

ICalibrationConstantsFunctionalTemperatureCompensationPtr CompensationOf(const ICalibrationTransformator& t)
{
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(t.GetFunctionalConstants());
}

}  // namespace

void MapPXV2TQF(ICalibrationTransformatorQPXConstPtr transformer, QPXCalibrationBlock& constantsTQF,
                std::vector<double>& coefficients)
{
    if (!transformer) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: no qpx transformator");
    }
    const ICalibrationPolynomialQPXPtr polynomial = transformer->GetPolynomial();
    std::vector<double> list = polynomial->GetCoefficients();
    if (list.size() > std::numeric_limits<std::uint16_t>::max()) {
        Refuse("kvra::calibration::PXVConversionUtil::MapPXV2TQF: more qpx coefficients than the block can count");
    }
    constantsTQF.Put(0, polynomial->GetC0());
    constantsTQF.Put(8, polynomial->GetC2());
    constantsTQF.Put(16, polynomial->GetMinMass());
    constantsTQF.Put(24, polynomial->GetMaxMass());
    constantsTQF.Put(32, static_cast<std::uint8_t>(transformer->IsEnabled() ? 1 : 0));
    constantsTQF.Put(33, static_cast<std::uint8_t>(0));
    constantsTQF.Put(34, static_cast<std::uint16_t>(list.size()));
    constantsTQF.Put(36, static_cast<std::uint32_t>(QPXCalibrationBlock::size));
    coefficients = std::move(list);
}

std::int32_t LegacyCorrectionCode(int compensationMode)
{
    switch (compensationMode) {
    case 1:
    case 3: return 1;
    case 2: return 0;
    default: return 255;
    }
}

void MapPXV2TQF(TOFCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    FillTof(constantsTQF, Require(transformer), kTofNotPhysical, kTofNotFunctional);
}

void MapPXV2TQF(TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto mode = t.GetMeasurementModeInfo();
    if (!mode) {
        Refuse(kRefOpening + "additional parameter interface missing");
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kRefOpening + "transformer->GetPhysicalConstants(): not a TOF calibrator",
            kRefOpening + "transformer->GetFunctionalConstants(): not a TOF calibrator");
    constantsTQF.Embed(0, tof);
    PutMeasurementMode(constantsTQF, 40, *mode);
}

void MapPXV2TQF(TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto compensation =
        std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(t.GetFunctionalConstants());
    if (!compensation) {
        Refuse(kCorrText);
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kTofNotPhysical, kTofNotFunctional);
    constantsTQF.Embed(0, tof);
    const auto temperatures = compensation->GetTemperatures();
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
    PutMeasurementMode(constantsTQF, 44, *mode);
    const auto compensation = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(functional);
    if (!compensation) {
        Refuse(CorrRefOpening(62) + "not a temperature compensated transformator");
    }
    TOFCalibrationBlock tof;
    FillTof(tof, t, kTofNotPhysical, kTofNotFunctional);
    constantsTQF.Embed(0, tof);
    const auto temperatures = compensation->GetTemperatures();
    if (temperatures.empty()) {
        Refuse("Invalid reference calibrator: no temperatures");
    }
    constantsTQF.Put(48, temperatures.front());
    const auto factors = compensation->GetCorrectionFactors();
    if (factors.empty()) {
        Refuse("Invalid reference calibrator: no correction factors");
    }
    constantsTQF.Put(56, factors.front());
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
    constantsTQF.arrays = {compensation->GetTemperatures()};
    constantsTQF.fixed.Put(56, static_cast<std::int32_t>(compensation->GetCompensationMode()));
}

void MapPXV2TQF(Tof2TempCorrCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto mode = t.GetMeasurementModeInfo();
    if (!mode) {
        Refuse(kTempCorrRefOperation + "reference measurement mode info missing");
    }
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
    constantsTQF.arrays = {temperatures, factors};
    constantsTQF.fixed.Put(64, LegacyCorrectionCode(compensation->GetCompensationMode()));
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
    constantsTQF.Put(0, functional->GetC0());
    constantsTQF.Put(8, functional->GetC1());
}

void MapPXV2TQFIonTrap(IonTrapCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer)
{
    const ICalibrationTransformator& t = Require(transformer);
    const auto functional = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalCorvane>(t.GetFunctionalConstants());
    if (!functional) {
        Refuse("PXVConversionUtil::MapPXV2TQF: transformer->GetFunctionalConstants() is not an Corvane transformator");
    }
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

}  // namespace PXVConversionUtil

namespace {

template <class Block>
void AppendBlock(std::vector<unsigned char>& blob, const Block& block, std::size_t count = Block::size)
{
    vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
    vlqlegacy::CALIBRATION::CalibratorUtil::WriteAndThrow(access, block.Data(), static_cast<std::int64_t>(count));
}

/// Writes a fixed part with its arrays behind it: for array i, its u32 offset at offsetFields[i] (0 when empty) and
/// its u16 count at countFields[i].
template <std::size_t Size, std::size_t N>
void AppendBlockWithArrays(std::vector<unsigned char>& blob, vlqlegacy::CALIBRATION::BlockWithArrays<Size>& block,
                           const std::array<std::size_t, N>& offsetFields, const std::array<std::size_t, N>& countFields)
{
    std::uint32_t next = static_cast<std::uint32_t>(Size);
    for (std::size_t i = 0; i < N; ++i) {
        const std::vector<double>& values = block.arrays[i];
        block.fixed.Put(offsetFields[i], values.empty() ? std::uint32_t{0} : next);
        block.fixed.Put(countFields[i], static_cast<std::uint16_t>(values.size()));
        next += static_cast<std::uint32_t>(8 * values.size());
    }
    AppendBlock(blob, block.fixed);
    for (const auto& values : block.arrays) {
        std::vector<unsigned char> bytes;
        for (const double value : values) {
            KVRA::ZTL::GENERIC::AppendLittleEndian(bytes, value);
        }
        vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
        vlqlegacy::CALIBRATION::CalibratorUtil::WriteAndThrow(access, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
}

bool IsTemperatureCompensated(const ICalibrationTransformator& transformer)
{
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
               transformer.GetFunctionalConstants()) != nullptr;
}

}  // namespace

void WriteTOFCalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    const bool mode = transformer && transformer->GetMeasurementModeInfo() != nullptr;
    const bool compensated = transformer && IsTemperatureCompensated(*transformer);
    if (!mode && !compensated) {
        TOFCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlock(blob, block);
    } else if (!mode) {
        TOFCORRCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlock(blob, block);
    } else if (!compensated) {
        TOFCalibrationRefBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        CalibBlobWriteAccess access(blob);
        CalibratorUtil::WriteAndThrow(access, block.Data(), 40);
        CalibratorUtil::WriteAndThrow(access, block.Data() + 40, 4);
    } else {
        TOFCORRCalibrationRefBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlock(blob, block);
    }
}

void WriteTOF2CalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    const bool mode = transformer && transformer->GetMeasurementModeInfo() != nullptr;
    const bool compensated = transformer && IsTemperatureCompensated(*transformer);
    if (!mode && !compensated) {
        TOF2CalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlock(blob, block);
    } else if (!mode) {
        Tof2TempCorrCalibrationBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlockWithArrays<68, 1>(blob, block, {60}, {64});
    } else if (!compensated) {
        TOF2CalibrationRefBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        CalibBlobWriteAccess access(blob);
        CalibratorUtil::WriteAndThrow(access, block.Data(), 56);
        CalibratorUtil::WriteAndThrow(access, block.Data() + 56, 4);
    } else {
        Tof2TempCorrCalibrationRefBlock block;
        PXVConversionUtil::MapPXV2TQF(block, transformer);
        AppendBlockWithArrays<80, 2>(blob, block, {68, 72}, {76, 78});
    }
}

unsigned short TofSerializationTypeId(const ICalibrationTransformator& transformer, bool tof2)
{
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
