#pragma once
// TOF1 functional constants: m/z from flight time with c0, c1 and c2, where c1 is stored as 1e12 / k and the
// transformators compute with k.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalTOF1
    : public CloneableAs<CalibrationConstantsFunctionalTOF1, ICalibrationConstantsFunctionalTOF1,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants> {
public:
    /// c0 0, c1 1e12 (the stored form of the computation coefficient 1), c2 0, mode -1.
    CalibrationConstantsFunctionalTOF1() = default;
    CalibrationConstantsFunctionalTOF1(double c0, double c1, double c2);
    CalibrationConstantsFunctionalTOF1(double c0, double c1, double c2, int calibMode);
    CalibrationConstantsFunctionalTOF1(const CalibrationConstantsFunctionalTOF1&) = default;
    CalibrationConstantsFunctionalTOF1& operator=(const CalibrationConstantsFunctionalTOF1&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    /// Any object answering the TOF1 face with close coefficients and the same mode.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyTOF1; }
    void AssimilateIndexOffset(double) override {}
    std::string ToString() const override;

    double GetC0() const override { return m_c0; }
    void SetC0(const double& c0) override { m_c0 = c0; }
    double GetC1() const override { return m_c1; }
    void SetC1(const double& c1) override { m_c1 = c1; }
    double GetC2() const override { return m_c2; }
    void SetC2(const double& c2) override { m_c2 = c2; }

    double GetComputationC0() const override { return m_c0; }
    void SetComputationC0(const double& c0) override { m_c0 = c0; }
    /// 1e12 / c1.
    double GetComputationC1() const override;
    /// Stores c1 = 1e12 / k.
    void SetComputationC1(const double& k) override;
    double GetComputationC2() const override { return m_c2; }
    void SetComputationC2(const double& c2) override { m_c2 = c2; }
    bool GetQuadraticFlag() const override { return false; }
    /// 1e12 / (c1 * c1) from the stored c1.
    double GetComputationSquareTerm() const override;

    /// Appends "c0 c1 c2 calibMode " (stored c1, 18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads c0, c1, c2 and the mode token; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    double m_c0 = 0.0;
    double m_c1 = 1e12;
    double m_c2 = 0.0;
    int m_calibMode = -1;
};

}  // namespace kvra::calibration::Constants
