#pragma once
// The polynomial of the first-generation HEVA fragment calibration: HEVA coefficients h_i fitted at the
// calibration parent mass Mc, and the polynomial coefficients c_i = h_i (M / Mc) (Mc / M)^(i/4) derived from them for
// the spectrum's parent mass M.

#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/transformation/PolynomialCommonFields.h"
#include "calibration/transformation/heva/HevaCommonFields.h"
#include "calibration/transformation/heva/ICalibrationPolynomialHEVA.h"

namespace kvra::calibration::Transformation {

class CalibrationPolynomialHEVA1
    : public CloneableAs<CalibrationPolynomialHEVA1, ICalibrationPolynomialHEVA1, ICalibrationSerializationConstants,
                         ICalibrationDeserializationConstants, PolynomialCommonFields, HevaCommonFields> {
public:
    /// Every field empty, 0 or false.
    CalibrationPolynomialHEVA1() = default;
    /// Copies every field except the polynomial coefficients, which start empty.
    CalibrationPolynomialHEVA1(const CalibrationPolynomialHEVA1& other);
    CalibrationPolynomialHEVA1& operator=(const CalibrationPolynomialHEVA1&) = delete;

    // ICalibrationPolynomial
    /// HEVA coefficients exactly, Mc, times, index range, flag, parent mass and time range (three epsilons); the
    /// polynomial coefficients take no part.
    bool IsEqual(ICalibrationPolynomialPtr other) const override;
    std::vector<double> GetCoefficients() const override { return m_coefficients; }
    std::string ToString() const override;
    // ICalibrationPolynomialSimple
    void SetCoefficients(const std::vector<double>& coefficients) override { m_coefficients = coefficients; }
    // ICalibrationPolynomialHEVA
    /// With M and Mc above 1e-12: c_i = h_i (M / Mc) (Mc / M)^(i/4); otherwise the coefficients stay.
    void PrepareForParentMass() override;
    // ICalibrationPolynomialHEVA1
    int GetCoefficientCount() const override { return static_cast<int>(m_coefficients.size()); }
    std::vector<double> GetHevaCoefficients() const override { return m_hevaCoefficients; }
    void SetHevaCoefficients(const std::vector<double>& coefficients) override { m_hevaCoefficients = coefficients; }
    double GetCalibrationParentMass() const override { return m_calibrationParentMass; }
    void SetCalibrationParentMass(const double& mass) override { m_calibrationParentMass = mass; }
    double GetMinCalibTime() const override { return GetMinArg(); }
    void SetMinCalibTime(const double& time) override { SetMinArg(time); }
    double GetMaxCalibTime() const override { return GetMaxArg(); }
    void SetMaxCalibTime(const double& time) override { SetMaxArg(time); }

    /// The HEVA values as the V3.0 HEVA text reader takes them after the base constants: 0, index range, ignore
    /// flag, calibration time range, HEVA time, correction time, Mc, M, the HEVA coefficients, an empty vector and
    /// three zeros.
    void SerializeConstantsToString(std::string& text) const override;
    /// HEVA texts are read by the calibration text reader; this returns `text` unchanged.
    std::string DeserializeConstantsFromString(std::string text) override { return text; }

private:
    std::vector<double> m_coefficients;
    std::vector<double> m_hevaCoefficients;
    double m_calibrationParentMass = 0.0;
};

}  // namespace kvra::calibration::Transformation
