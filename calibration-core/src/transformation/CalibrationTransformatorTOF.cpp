#include "calibration/transformation/CalibrationTransformatorTOF.h"

#include <stdexcept>

#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    WriteTOFCalibrationBlob(this->shared_from_this(), blob);
}

template <class Derived, class RawMassPolicy>
unsigned short CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::GetSerializationTypeId() const
{
    return TofSerializationTypeId(*this, false);
}

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorTOFBase<Derived, RawMassPolicy>::SerializeDataToString(std::string& text) const
{
    this->AppendRecord(text, true);
    this->AppendRecord(text, true);
    text += ' ';
}

template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFLinear, RMLinear<SquareRoot>>;
template class CalibrationTransformatorTOFBase<CalibrationTransformatorTOFQuadratic, RMQuadratic<SquareRoot>>;

CalibrationTransformatorTOFLinear::CalibrationTransformatorTOFLinear(ICalibrationConstantsFunctionalPtr functional,
                                                                     ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

std::string CalibrationTransformatorTOFLinear::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalTOF1, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOFLinear", "\n\t]\n");
}

CalibrationTransformatorTOFQuadratic::CalibrationTransformatorTOFQuadratic(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(2)
{
}

std::string CalibrationTransformatorTOFQuadratic::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalTOF1, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOFQuadratic", "\n\t]\n");
}

}  // namespace kvra::calibration::Transformation
