#pragma once
// The temperatures, correction factors and compensation mode that the temperature-compensated TOF1 and TOF2
// constants hold, with the plain operations of their face. Clone and AdaptToReference stay with the concrete class.

#include <vector>

#include "calibration/ICalibrationConstantsFunctionalTemperatureCompensation.h"

namespace kvra::calibration::Constants {

class TemperatureCompensationFields : public virtual ICalibrationConstantsFunctionalTemperatureCompensation {
public:
    std::vector<double> GetTemperatures() const override { return m_measTemp; }
    /// Replaces the temperatures and sets mode 2.
    void SetTemperatures(const std::vector<double>& temperatures) override
    {
        m_measTemp = temperatures;
        m_mode = TemperatureCompensationTemperaturesSet;
    }
    std::vector<double> GetCorrectionFactors() const override { return m_correctionFactors; }
    void SetCorrectionFactors(const std::vector<double>& factors) override { m_correctionFactors = factors; }
    bool IsCompensated() const override
    {
        return m_mode == TemperatureCompensationSingle || m_mode == TemperatureCompensationMultiple;
    }
    ENUM_TEMPERATURE_COMPENSATION_MODE GetCompensationMode() const override { return m_mode; }
    void SetCompensationMode(ENUM_TEMPERATURE_COMPENSATION_MODE mode) override { m_mode = mode; }

protected:
    TemperatureCompensationFields() = default;
    /// The mode is stored unchecked.
    TemperatureCompensationFields(const std::vector<double>& temperatures, const std::vector<double>& factors,
                                  int mode)
        : m_measTemp(temperatures), m_correctionFactors(factors),
          m_mode(static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(mode))
    {
    }
    TemperatureCompensationFields(const TemperatureCompensationFields&) = default;
    TemperatureCompensationFields& operator=(const TemperatureCompensationFields&) = default;

    std::vector<double> m_measTemp;
    std::vector<double> m_correctionFactors;
    ENUM_TEMPERATURE_COMPENSATION_MODE m_mode = TemperatureCompensationTemperaturesSet;
};

}  // namespace kvra::calibration::Constants
