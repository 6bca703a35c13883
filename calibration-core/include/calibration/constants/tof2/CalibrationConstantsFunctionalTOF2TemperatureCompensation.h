#pragma once
// TOF2 functional constants with measured temperatures, correction factors and a compensation mode (strategy 13).
// Built on the TOF2 class: a TOF2 transformator computes with it as with plain TOF2 constants.

#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/constants/TemperatureCompensationFields.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalTOF2TemperatureCompensation
    : public CloneableAs<CalibrationConstantsFunctionalTOF2TemperatureCompensation,
                         CalibrationConstantsFunctionalTOF2, TemperatureCompensationFields> {
public:
    /// TOF2 defaults, no temperatures, no factors, compensation mode 2.
    CalibrationConstantsFunctionalTOF2TemperatureCompensation() = default;
    /// The five doubles go to the TOF2 value constructor; the compensation mode is stored unchecked.
    CalibrationConstantsFunctionalTOF2TemperatureCompensation(double c0, double c1, double c2, double c3, double c4,
                                                              const std::vector<double>& temperatures,
                                                              const std::vector<double>& correctionFactors,
                                                              int compensationMode);
    CalibrationConstantsFunctionalTOF2TemperatureCompensation(double c0, double c1, double c2, double c3, double c4,
                                                              const std::vector<double>& temperatures,
                                                              int compensationMode);
    /// Member-wise, then the source's computation c0..c3 are written once more through this object's setters (so
    /// the stored c1 passes through 1e12 / (1e12 / c1)) and its shift is copied.
    CalibrationConstantsFunctionalTOF2TemperatureCompensation(
        const CalibrationConstantsFunctionalTOF2TemperatureCompensation& other);
    CalibrationConstantsFunctionalTOF2TemperatureCompensation& operator=(
        const CalibrationConstantsFunctionalTOF2TemperatureCompensation&) = default;

    /// Only this class qualifies: the TOF2 comparison, the compensation mode, then temperatures and correction
    /// factors compared exactly.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyTOF2TemperatureCompensated; }
    std::string ToString() const override;

    /// TOF2 references give c0..c3 and the shift, TOF1 references c0..c2 (c3 and shift 0); anything else raises
    /// std::invalid_argument, no temperatures std::runtime_error (both leave the object unchanged); reference
    /// temperatures or factors of another length raise std::runtime_error after the mode is set.
    void AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr referenceConstants,
                          std::vector<double> referenceTemperatures,
                          std::vector<double> temperatureFactors) override;

    /// The TOF2 section, then mode, zeros, temperatures, factors (vectors), computation c0..c2 and the flag.
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads up to the factors; returns the rest of the line (computation coefficients and flag uninterpreted).
    std::string DeserializeConstantsFromString(std::string text) override;
};

}  // namespace kvra::calibration::Constants
