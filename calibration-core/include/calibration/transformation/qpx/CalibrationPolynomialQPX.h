#pragma once
// The QPX correction polynomial as a value object: coefficients, the global mass range in which they hold and the
// two carried coefficients c0 and c2. It evaluates nothing; the QPX decorator builds its correction from it.

#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/transformation/PolynomialCommonFields.h"
#include "calibration/transformation/qpx/ICalibrationPolynomialQPX.h"

namespace kvra::calibration::Transformation {

class CalibrationPolynomialQPX
    : public CloneableAs<CalibrationPolynomialQPX, ICalibrationPolynomialQPX, ICalibrationSerializationConstants,
                         ICalibrationDeserializationConstants, PolynomialCommonFields> {
public:
    /// Parent mass and argument range start at 0. Nothing is validated.
    CalibrationPolynomialQPX(const std::vector<double>& coefficients, double c0, double c2, double minMass,
                             double maxMass);
    CalibrationPolynomialQPX(const CalibrationPolynomialQPX&) = default;
    CalibrationPolynomialQPX& operator=(const CalibrationPolynomialQPX&) = default;

    // ICalibrationPolynomial
    /// Any QPX polynomial whose c0, c2, mass range, parent mass and argument range are close (three epsilons),
    /// of the same order and with exactly equal coefficients.
    bool IsEqual(ICalibrationPolynomialPtr other) const override;
    std::vector<double> GetCoefficients() const override { return m_coefficients; }
    std::string ToString() const override;

    // ICalibrationPolynomialQPX
    int GetOrder() const override { return static_cast<int>(m_coefficients.size()) - 1; }
    double GetC0() const override { return m_c0; }
    void SetC0(const double& value) override { m_c0 = value; }
    double GetC2() const override { return m_c2; }
    void SetC2(const double& value) override { m_c2 = value; }
    double GetMinMass() const override { return m_minMass; }
    void SetMinMass(const double& value) override { m_minMass = value; }
    double GetMaxMass() const override { return m_maxMass; }
    void SetMaxMass(const double& value) override { m_maxMass = value; }
    void SetCoefficients(const std::vector<double>& coefficients) override { m_coefficients = coefficients; }

    /// Appends the QPX section with the use flag 0 (the polynomial carries no use flag).
    void SerializeConstantsToString(std::string& text) const override;
    /// The section is read by the calibration text reader; this returns `text` unchanged.
    std::string DeserializeConstantsFromString(std::string text) override { return text; }

private:
    std::vector<double> m_coefficients;
    double m_c0;
    double m_c2;
    double m_minMass;
    double m_maxMass;
};

/// Appends the QPX text section of `polynomial` with `use` after " bUse ":
/// " V1.0CQPXData  Order <n-1 as u32> vCoeff <vector>  c2 .. c0 .. minMass .. maxMass .. bUse <0|1> endCQPXData ".
void AppendQPXSection(std::string& text, const ICalibrationPolynomialQPX& polynomial, bool use);

}  // namespace kvra::calibration::Transformation
