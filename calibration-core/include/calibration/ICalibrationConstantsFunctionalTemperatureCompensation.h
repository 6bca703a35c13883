#pragma once
// Functional constants that carry the instrument temperatures they apply at, one correction factor per
// temperature (parts per million of the coefficients per unit of temperature difference) and a compensation mode,
// and that can be rewritten from a reference calibration scaled for the temperature difference.

#include <memory>
#include <vector>

#include "calibration/ICalibrationConstantsFunctional.h"

namespace kvra::calibration {

class ICalibrationConstantsFunctionalTemperatureCompensation;
using ICalibrationConstantsFunctionalTemperatureCompensationPtr =
    std::shared_ptr<ICalibrationConstantsFunctionalTemperatureCompensation>;

class ICalibrationConstantsFunctionalTemperatureCompensation : public virtual ICalibrationConstantsFunctional {
public:
    /// Any int may be stored (constructors, SetCompensationMode, readers); only compensationModeFromInt restricts
    /// values to 0..3. The fixed underlying type keeps every stored int a defined value.
    enum ENUM_TEMPERATURE_COMPENSATION_MODE : int {
        /// Not compensated (only ever given, never produced).
        TemperatureCompensationNone = 0,
        /// Adapted to a reference with one temperature.
        TemperatureCompensationSingle = 1,
        /// Temperatures set, not yet adapted.
        TemperatureCompensationTemperaturesSet = 2,
        /// Adapted to a reference with several temperatures.
        TemperatureCompensationMultiple = 3,
    };

    virtual std::vector<double> GetTemperatures() const = 0;
    /// Replaces the measured temperatures and sets mode 2.
    virtual void SetTemperatures(const std::vector<double>& temperatures) = 0;
    virtual std::vector<double> GetCorrectionFactors() const = 0;
    virtual void SetCorrectionFactors(const std::vector<double>& factors) = 0;
    /// Mode 1 or 3.
    virtual bool IsCompensated() const = 0;
    virtual ENUM_TEMPERATURE_COMPENSATION_MODE GetCompensationMode() const = 0;
    virtual void SetCompensationMode(ENUM_TEMPERATURE_COMPENSATION_MODE mode) = 0;
    /// The coefficients of `referenceConstants` scaled by F = 1 + sum((reference[i] - measured[i]) * factor[i]) / 1e6.
    virtual void AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr referenceConstants,
                                  std::vector<double> referenceTemperatures,
                                  std::vector<double> temperatureFactors) = 0;

    /// 0..3 give the mode of the same value; anything else raises std::runtime_error.
    static ENUM_TEMPERATURE_COMPENSATION_MODE compensationModeFromInt(int value);
};

}  // namespace kvra::calibration
