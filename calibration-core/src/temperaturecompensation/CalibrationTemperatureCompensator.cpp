/*
 * Builds a compensated calibrator from a stored reference. SetReferenceCalibrator keeps a clone of
 * the reference together with its temperatures, correction factors and measurement mode info.
 * CompensateCalibrator later clones that reference, gives it a measured calibrator's physical
 * constants and temperatures, and adapts its functional constants to the reference. Without a
 * reference, CompensateCalibrator returns null.
 */
#include "calibration/temperaturecompensation/CalibrationTemperatureCompensator.h"

#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"

namespace kvra::calibration {

ICalibrationTemperatureCompensatorPtr createCalibrationTemperatureCompensator()
{
    return std::make_shared<TemperatureCompensation::CalibrationTemperatureCompensator>();
}

}  // namespace kvra::calibration

namespace kvra::calibration::TemperatureCompensation {

namespace {

// Returns null when the transformator's functional constants are not temperature compensated.
ICalibrationConstantsFunctionalTemperatureCompensationPtr CompensatedConstantsOf(
    const ICalibrationTransformator& transformator)
{
    return std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(
        transformator.GetFunctionalConstants());
}

}  // namespace

void CalibrationTemperatureCompensator::SetReferenceCalibrator(ICalibrationTransformatorPtr reference)
{
    // A null reference is ignored, and the previous reference stays.
    if (!reference) {
        return;
    }
    const auto constants = CompensatedConstantsOf(*reference);
    // A clone is stored, while the measurement mode info is read from the original.
    auto copy = CloneCast<ICalibrationTransformator>(reference);
    auto measurementMode = reference->GetMeasurementModeInfo();
    SetReferenceTransformator(copy);
    // Without compensated constants, the previously stored temperatures and factors stay.
    if (constants) {
        SetReferenceTemperatures(constants->GetTemperatures());
        SetTemperatureFactors(constants->GetCorrectionFactors());
    }
    SetReferenceMeasurementModeInfo(measurementMode);
}

ICalibrationTransformatorPtr CalibrationTemperatureCompensator::CompensateCalibrator(
    ICalibrationTransformatorPtr calibrator) const
{
    const ICalibrationTransformatorPtr reference = m_reference;
    // Returns null for a null calibrator or when no reference is stored.
    if (!calibrator || !reference) {
        return nullptr;
    }
    const auto measured = CompensatedConstantsOf(*calibrator);
    const auto referenceConstants = CompensatedConstantsOf(*reference);
    if (!measured || !referenceConstants) {
        // Nothing to adapt from or to: the reference as it is.
        return CloneCast<ICalibrationTransformator>(reference);
    }
    // The result starts as a clone of the reference and takes the calibrator's physical constants.
    auto result = CloneCast<ICalibrationTransformator>(reference);
    result->SetPhysicalConstants(calibrator->GetPhysicalConstants());
    auto constants = CompensatedConstantsOf(*result);
    // The measured temperatures must be set before AdaptToReference, which counts them. It throws
    // when there are none, or when the stored reference temperatures and factors do not have one
    // value per temperature, and the exception propagates out of this method.
    constants->SetTemperatures(measured->GetTemperatures());
    constants->AdaptToReference(referenceConstants, m_temperatures, m_factors);
    result->SetFunctionalConstants(constants);
    // The result carries no measurement mode info.
    result->SetMeasurementModeInfo(nullptr);
    return result;
}

}  // namespace kvra::calibration::TemperatureCompensation
