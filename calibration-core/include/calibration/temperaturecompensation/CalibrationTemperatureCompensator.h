#pragma once
// The temperature compensator: holds one reference calibrator with the reference temperatures and correction factors
// of its constants. Clone shares the reference transformator and measurement mode (neither is changed through the
// compensator); only SetReferenceCalibrator clones.

#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationTemperatureCompensator.h"

namespace kvra::calibration::TemperatureCompensation {

class CalibrationTemperatureCompensator
    : public CloneableAs<CalibrationTemperatureCompensator, ICalibrationTemperatureCompensator> {
public:
    CalibrationTemperatureCompensator() = default;
    CalibrationTemperatureCompensator(const CalibrationTemperatureCompensator&) = default;
    CalibrationTemperatureCompensator& operator=(const CalibrationTemperatureCompensator&) = default;

    ICalibrationTransformatorPtr GetReferenceTransformator() const override { return m_reference; }
    void SetReferenceTransformator(const ICalibrationTransformatorPtr& reference) override { m_reference = reference; }
    std::vector<double> GetReferenceTemperatures() const override { return m_temperatures; }
    void SetReferenceTemperatures(const std::vector<double>& temperatures) override { m_temperatures = temperatures; }
    std::vector<double> GetTemperatureFactors() const override { return m_factors; }
    void SetTemperatureFactors(const std::vector<double>& factors) override { m_factors = factors; }
    IMeasurementModeInfoPtr GetReferenceMeasurementModeInfo() const override { return m_measurementMode; }
    void SetReferenceMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override { m_measurementMode = info; }

    /// A calibrator without temperature-compensated constants, or a reference whose constants are not
    /// temperature-compensated, gives an unchanged copy of the reference. Errors of the adaptation propagate.
    ICalibrationTransformatorPtr CompensateCalibrator(ICalibrationTransformatorPtr calibrator) const override;
    /// An empty reference changes nothing. Constants without temperatures leave temperatures and factors as they
    /// were.
    void SetReferenceCalibrator(ICalibrationTransformatorPtr reference) override;

private:
    ICalibrationTransformatorPtr m_reference;
    std::vector<double> m_temperatures;
    std::vector<double> m_factors;
    IMeasurementModeInfoPtr m_measurementMode;
};

}  // namespace kvra::calibration::TemperatureCompensation
