#pragma once
// TOF2 functional constants: c0 to c3 (c1 stored as 1e12 / k), the mass shift c4 and the calibration mode.
// IsEqual, ToString and the two section operations may be called qualified (non-virtually) by a derived class as
// the first step of its own versions: the comparison accepts any TOF2 face, dump and section append, and the
// reader returns exactly the text after the TOF2 section.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalTOF2
    : public CloneableAs<CalibrationConstantsFunctionalTOF2, ICalibrationConstantsFunctionalTOF2,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants> {
public:
    /// c0 0, c1 1e12 (the stored form of the computation coefficient 1), c2 = c3 = c4 = 0, mode -1.
    CalibrationConstantsFunctionalTOF2() = default;
    /// c1 in stored form, c4 the mass shift; mode -1.
    CalibrationConstantsFunctionalTOF2(double c0, double c1, double c2, double c3, double c4);
    CalibrationConstantsFunctionalTOF2(const CalibrationConstantsFunctionalTOF2&) = default;
    CalibrationConstantsFunctionalTOF2& operator=(const CalibrationConstantsFunctionalTOF2&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    /// Any object answering the TOF2 face with close c0..c3 and shift and the same mode.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyTOF2; }
    void AssimilateIndexOffset(double) override {}
    /// One line at 15 significant digits.
    std::string ToString() const override;

    double GetC0() const override { return m_c0; }
    void SetC0(const double& c0) override { m_c0 = c0; }
    double GetC1() const override { return m_c1; }
    void SetC1(const double& c1) override { m_c1 = c1; }
    double GetC2() const override { return m_c2; }
    void SetC2(const double& c2) override { m_c2 = c2; }
    double GetC3() const override { return m_c3; }
    void SetC3(const double& c3) override { m_c3 = c3; }

    double GetComputationC0() const override { return GetC0(); }
    void SetComputationC0(const double& c0) override { SetC0(c0); }
    /// 1e12 / c1.
    double GetComputationC1() const override;
    /// SetC1(1e12 / k).
    void SetComputationC1(const double& k) override;
    double GetComputationC2() const override { return GetC2(); }
    void SetComputationC2(const double& c2) override { SetC2(c2); }
    bool GetQuadraticFlag() const override { return false; }
    /// 1e12 / (c1 * c1) from the stored c1.
    double GetComputationSquareTerm() const override;
    double GetComputationC3() const override { return GetC3(); }
    void SetComputationC3(const double& c3) override { SetC3(c3); }
    double GetComputationShift() const override { return m_c4; }
    void SetComputationShift(const double& shift) override { m_c4 = shift; }

    /// Appends "c0 c1 c2 c3 c4 calibMode " (stored c1, 18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads the five coefficients and the mode token; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    double m_c0 = 0.0;
    double m_c1 = 1e12;
    double m_c2 = 0.0;
    double m_c3 = 0.0;
    double m_c4 = 0.0;
    int m_calibMode = -1;
};

}  // namespace kvra::calibration::Constants
