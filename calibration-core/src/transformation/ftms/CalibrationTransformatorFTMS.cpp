#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"

#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace PXVConversionUtil {

void MapPXV2TQF(vlqlegacy::CALIBRATION::FTMSCalibrationBlock& constantsTQF,
                ICalibrationTransformatorFTMSConstPtr transformer)
{
    if (!transformer) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "PXVConversionUtil::MapPXV2TQF(FTMSCalibrationBlock& constantsTQF, ICalibrationTransformatorFTMSPtr "
            "transformer: not an FTMS transformator"));
    }
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(transformer->GetPhysicalConstants());
    if (!physical) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "PXVConversionUtil::MapPXV2TQF(FTMSCalibrationBlock& constantsTQF, ICalibrationTransformatorFTMSPtr "
            "transformer: not an FTMS transformator: physical constants are not of type "
            "ICalibrationConstantsPhysicalFTMS"));
    }
    const int mode = transformer->GetCalibMode();
    const auto functional = transformer->GetFunctionalConstants();
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    std::int32_t flag = 0;
    switch (mode) {
    case 0:
    case 4: {
        const auto ftms04 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(functional);
        if (!ftms04) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "MapPXV2TQF: functional constants of modes 0 and 4 must be of type ICalibrationConstantsFunctionalFTMS04"));
        }
        b = ftms04->GetBeta();
        c = ftms04->GetFreqHigh();
        break;
    }
    case 1:
    case 3:
    case 5:
    case 6: {
        const auto ftms1356 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(functional);
        if (!ftms1356) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "MapPXV2TQF: functional constants of modes 1, 3, 5 and 6 must be of type "
                "ICalibrationConstantsFunctionalFTMS1356"));
        }
        a = ftms1356->GetAlpha();
        b = ftms1356->GetBeta();
        c = ftms1356->GetFreqHigh();
        flag = ftms1356->GetQuadraticFlag() ? 1 : 0;
        break;
    }
    case 2:
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("MapPXV2TQF: CalibMode 2 not implemented."));
    default:
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "MapPXV2TQF: Invalid FTMS Mode: 0, 1, 2, 3, 4, 5 and 6 are possible, got " + std::to_string(mode)));
    }
    constantsTQF.Put<std::int32_t>(0, mode);
    constantsTQF.Put<double>(4, a);
    constantsTQF.Put<double>(12, b);
    constantsTQF.Put<double>(20, c);
    constantsTQF.Put<std::int32_t>(28, flag);
    constantsTQF.Put<std::int32_t>(32, physical->GetSize());
    constantsTQF.Put<std::int32_t>(36, transformer->GetFTMSMode());
    constantsTQF.Put<double>(40, physical->GetFreqLow());
    constantsTQF.Put<double>(48, physical->GetFreqWidth());
}

}  // namespace PXVConversionUtil

namespace Transformation {

namespace {

void AppendFTMSBlock(const ICalibrationTransformator& self, std::vector<unsigned char>& blob)
{
    using namespace vlqlegacy::CALIBRATION;
    FTMSCalibrationBlock block;
    PXVConversionUtil::MapPXV2TQF(
        block, std::dynamic_pointer_cast<const ICalibrationTransformatorFTMS>(self.shared_from_this()));
    CalibBlobWriteAccess access(blob);
    CalibratorUtil::WriteAndThrow(access, block.Data(), static_cast<std::int64_t>(FTMSCalibrationBlock::size));
}

}  // namespace

template <class Derived, class RawMassPolicy, class Face>
ICalibrationConstantsFunctionalFTMS& CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::FunctionalFTMS(
    const char* operation) const
{
    auto* ftms = dynamic_cast<ICalibrationConstantsFunctionalFTMS*>(this->HeldFunctional().get());
    if (ftms == nullptr) {
        detail::ThrowNotFunctionalFTMS(operation);
    }
    return *ftms;
}

template <class Derived, class RawMassPolicy, class Face>
unsigned short CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::GetSerializationTypeId() const
{
    return FunctionalFTMS("GetSerializationTypeId").GetAlternateTypeFlag() ? CalibrationTypeIdFTMSAlternate
                                                                           : CalibrationTypeIdFTMS;
}

template <class Derived, class RawMassPolicy, class Face>
void CalibrationTransformatorFTMSBase<Derived, RawMassPolicy, Face>::SerializeToBlob(
    std::vector<unsigned char>& blob) const
{
    AppendFTMSBlock(*this, blob);
}

template class CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS04, RMReciprocal<RMLinear<NoSquareRoot>>,
                                                ICalibrationTransformatorFTMS>;
template class CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS15, RMReciprocal<RMQuadraticTilt>,
                                                ICalibrationTransformatorFTMSQuadratic>;

CalibrationTransformatorFTMS04::CalibrationTransformatorFTMS04(ICalibrationConstantsFunctionalFTMS04Ptr functional,
                                                               ICalibrationConstantsPhysicalFTMSPtr physical)
    : CalibrationTransformatorFTMSBase(std::move(functional), std::move(physical))
{
}

void CalibrationTransformatorFTMS04::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    if (!std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(HeldFunctional())) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationTransformatorFTMS04::SerializeToBlob: expected functional constants to be of type "
            "ICalibrationConstantsFunctionalFTMS04. Dynamic cast failed."));
    }
    AppendFTMSBlock(*this, blob);
}

void CalibrationTransformatorFTMS04::SerializeDataToString(std::string& text) const
{
    AppendRecord(text, false);
    AppendRecord(text, false);
    text += ' ';
}

std::string CalibrationTransformatorFTMS04::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalFTMS04, ICalibrationConstantsPhysicalFTMS>(
        "CalibrationTransformatorFTMS04", "\n] \n");
}

CalibrationTransformatorFTMS15::CalibrationTransformatorFTMS15(ICalibrationConstantsFunctionalPtr functional,
                                                               ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorFTMSBase(std::move(functional), std::move(physical))
{
}

void CalibrationTransformatorFTMS15::SerializeDataToString(std::string& text) const
{
    const auto functional = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(HeldFunctional());
    if (!functional) {
        detail::ThrowNotFunctionalFTMS("CalibrationTransformatorFTMS15::SerializeDataToString");
    }
    const auto physical = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(HeldPhysical());
    if (!physical) {
        detail::ThrowNotPhysicalFTMSFace("CalibrationTransformatorFTMS15::SerializeDataToString");
    }
    auto out = SectionStream();
    out << GetStringPrefix() << ' ' << functional->GetAlpha() << ' ' << functional->GetBeta() << ' '
        << functional->GetFreqHigh() << ' ' << (functional->GetQuadraticFlag() ? 1 : 0) << ' ' << physical->GetSize()
        << ' ' << functional->GetCalibMode() << ' ' << functional->GetFTMSRawMode() << ' ' << physical->GetFreqLow()
        << ' ' << physical->GetFreqWidth() << ' ' << ' ';
    text += out.str();
}

std::string CalibrationTransformatorFTMS15::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalFTMS1356, ICalibrationConstantsPhysicalFTMS>(
        "CalibrationTransformatorFTMS15", "\n] \n");
}

}  // namespace Transformation

}  // namespace kvra::calibration
