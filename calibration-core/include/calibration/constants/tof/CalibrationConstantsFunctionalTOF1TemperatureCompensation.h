#pragma once
// TOF1 functional constants with measured temperatures, correction factors and a compensation mode (strategy 9).
// Every TOF1 and computation operation and the calibration mode go to the TOF1 constants it holds.

#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/constants/TemperatureCompensationFields.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalTOF1TemperatureCompensation
    : public CloneableAs<CalibrationConstantsFunctionalTOF1TemperatureCompensation,
                         TemperatureCompensationFields, ICalibrationConstantsFunctionalTOF1,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants> {
public:
    /// c0, c1 (stored form), c2 go to new TOF1 constants (mode -1); the compensation mode is stored unchecked.
    CalibrationConstantsFunctionalTOF1TemperatureCompensation(double c0, double c1, double c2,
                                                              const std::vector<double>& temperatures,
                                                              const std::vector<double>& correctionFactors,
                                                              int compensationMode);
    CalibrationConstantsFunctionalTOF1TemperatureCompensation(double c0, double c1, double c2,
                                                              const std::vector<double>& temperatures,
                                                              int compensationMode);
    CalibrationConstantsFunctionalTOF1TemperatureCompensation(
        const CalibrationConstantsFunctionalTOF1TemperatureCompensation&) = default;
    CalibrationConstantsFunctionalTOF1TemperatureCompensation& operator=(
        const CalibrationConstantsFunctionalTOF1TemperatureCompensation&) = default;

    int GetCalibMode() const override { return m_tof1.GetCalibMode(); }
    void SetCalibMode(const int& mode) override { m_tof1.SetCalibMode(mode); }
    /// Any temperature-compensated object whose TOF1 face equals the held constants, with the same compensation
    /// mode and exactly the same temperatures; the correction factors take no part.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyTOF1TemperatureCompensated; }
    void AssimilateIndexOffset(double) override {}
    std::string ToString() const override;

    double GetC0() const override { return m_tof1.GetC0(); }
    void SetC0(const double& c0) override { m_tof1.SetC0(c0); }
    double GetC1() const override { return m_tof1.GetC1(); }
    void SetC1(const double& c1) override { m_tof1.SetC1(c1); }
    double GetC2() const override { return m_tof1.GetC2(); }
    void SetC2(const double& c2) override { m_tof1.SetC2(c2); }
    double GetComputationC0() const override { return m_tof1.GetComputationC0(); }
    void SetComputationC0(const double& c0) override { m_tof1.SetComputationC0(c0); }
    double GetComputationC1() const override { return m_tof1.GetComputationC1(); }
    void SetComputationC1(const double& c1) override { m_tof1.SetComputationC1(c1); }
    double GetComputationC2() const override { return m_tof1.GetComputationC2(); }
    void SetComputationC2(const double& c2) override { m_tof1.SetComputationC2(c2); }
    bool GetQuadraticFlag() const override { return m_tof1.GetQuadraticFlag(); }
    double GetComputationSquareTerm() const override { return m_tof1.GetComputationSquareTerm(); }

    /// A reference without the TOF1 face raises std::invalid_argument; no temperatures, or reference temperatures
    /// or factors of another length than the measured ones, std::runtime_error. Each leaves the object unchanged.
    void AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr referenceConstants,
                          std::vector<double> referenceTemperatures,
                          std::vector<double> temperatureFactors) override;

    /// The TOF1 section, then mode, zeros, temperatures, factors (vectors), computation c0..c2 and the flag.
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads up to the factors; returns the rest of the line (computation coefficients and flag uninterpreted).
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    CalibrationConstantsFunctionalTOF1 m_tof1;
};

}  // namespace kvra::calibration::Constants
