/*
 * Supplies the serialization shared by the two Corvane transformators through a base templated on
 * the derived class and a raw-to-mass policy. It also defines the linear and quadratic classes'
 * constructors and dumps. The explicit instantiations pair each derived class with its policy, so
 * the base's members exist only for those two pairs.
 */
#include "calibration/transformation/CalibrationTransformatorCorvane.h"

#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"

namespace kvra::calibration::Transformation {

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorCorvaneBase<Derived, RawMassPolicy>::SerializeToBlob(
    std::vector<unsigned char>& blob) const
{
    // The transformator's settings are mapped into a legacy calibration block, which is then
    // appended to blob.
    vlqlegacy::CALIBRATION::IonTrapCalibrationBlock block;
    PXVConversionUtil::MapPXV2TQF(block, this->shared_from_this());
    vlqlegacy::CALIBRATION::AppendCalibrationBlock(blob, block);
}

template <class Derived, class RawMassPolicy>
void CalibrationTransformatorCorvaneBase<Derived, RawMassPolicy>::SerializeDataToString(std::string& text) const
{
    // Writes two records, each followed by the calibration mode: mode 1 gives a record, "1 ", a
    // record, and then "1  " with two trailing spaces.
    const std::string mode = std::to_string(this->GetCalibMode());
    this->AppendRecord(text, false);
    text += mode + ' ';
    this->AppendRecord(text, false);
    text += mode + "  ";
}

template class CalibrationTransformatorCorvaneBase<CalibrationTransformatorCorvaneLinear,
                                                   RMInverse<RMLinear<NoSquareRoot>>>;
template class CalibrationTransformatorCorvaneBase<CalibrationTransformatorCorvaneQuadratic,
                                                   RMInverse<RMQuadratic<NoSquareRoot>>>;

// Functional degree 1 marks the linear variant; the quadratic constructor below passes 2.
CalibrationTransformatorCorvaneLinear::CalibrationTransformatorCorvaneLinear(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorCorvaneBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

std::string CalibrationTransformatorCorvaneLinear::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalCorvane, ICalibrationConstantsPhysicalCorvane>(
        "CalibrationTransformatorCorvaneLinear", "] \n");
}

CalibrationTransformatorCorvaneQuadratic::CalibrationTransformatorCorvaneQuadratic(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorCorvaneBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(2)
{
}

std::string CalibrationTransformatorCorvaneQuadratic::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalCorvane, ICalibrationConstantsPhysicalCorvane>(
        "CalibrationTransformatorCorvaneQuadratic", "] \n");
}

}  // namespace kvra::calibration::Transformation
