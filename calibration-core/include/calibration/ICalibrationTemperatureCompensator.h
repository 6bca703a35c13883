#pragma once
// Adapts a reference calibrator, fitted at known instrument temperatures, to the temperatures measured for a
// spectrum.

#include <memory>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICloneable.h"
#include "calibration/IMeasurementModeInfo.h"

namespace kvra::calibration {

class ICalibrationTemperatureCompensator;
using ICalibrationTemperatureCompensatorPtr = std::shared_ptr<ICalibrationTemperatureCompensator>;

class ICalibrationTemperatureCompensator : public virtual ICloneable {
public:
    /// The held reference (not cloned).
    virtual ICalibrationTransformatorPtr GetReferenceTransformator() const = 0;
    /// Stores the pointer itself (no clone).
    virtual void SetReferenceTransformator(const ICalibrationTransformatorPtr& reference) = 0;
    virtual std::vector<double> GetReferenceTemperatures() const = 0;
    virtual void SetReferenceTemperatures(const std::vector<double>& temperatures) = 0;
    virtual std::vector<double> GetTemperatureFactors() const = 0;
    virtual void SetTemperatureFactors(const std::vector<double>& factors) = 0;
    virtual IMeasurementModeInfoPtr GetReferenceMeasurementModeInfo() const = 0;
    virtual void SetReferenceMeasurementModeInfo(const IMeasurementModeInfoPtr& info) = 0;
    /// A new transformator: the reference adapted to the calibrator's measured temperatures, with the calibrator's
    /// physical constants. Empty when either is missing.
    virtual ICalibrationTransformatorPtr CompensateCalibrator(ICalibrationTransformatorPtr calibrator) const = 0;
    /// Keeps a clone of `reference` with the temperatures and factors of its constants.
    virtual void SetReferenceCalibrator(ICalibrationTransformatorPtr reference) = 0;

protected:
    ICalibrationTemperatureCompensator() = default;
    ICalibrationTemperatureCompensator(const ICalibrationTemperatureCompensator&) = default;
    ICalibrationTemperatureCompensator& operator=(const ICalibrationTemperatureCompensator&) = default;
};

/// A new compensator without a reference.
ICalibrationTemperatureCompensatorPtr createCalibrationTemperatureCompensator();

}  // namespace kvra::calibration
