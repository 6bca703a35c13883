#pragma once
// The parent mass and argument range that every calibration polynomial carries, with their six accessors.
// Concrete polynomials name this class among the bases of CloneableAs.

#include "calibration/ICalibrationPolynomial.h"

namespace kvra::calibration::Transformation {

class PolynomialCommonFields : public virtual ICalibrationPolynomial {
public:
    double GetParentMass() const override { return m_parentMass; }
    void SetParentMass(const double& mass) override { m_parentMass = mass; }
    double GetMinArg() const override { return m_minArg; }
    void SetMinArg(const double& value) override { m_minArg = value; }
    double GetMaxArg() const override { return m_maxArg; }
    void SetMaxArg(const double& value) override { m_maxArg = value; }

protected:
    PolynomialCommonFields() = default;
    PolynomialCommonFields(double parentMass, double minArg, double maxArg)
        : m_parentMass(parentMass), m_minArg(minArg), m_maxArg(maxArg)
    {
    }
    PolynomialCommonFields(const PolynomialCommonFields&) = default;
    PolynomialCommonFields& operator=(const PolynomialCommonFields&) = default;

private:
    double m_parentMass = 0.0;
    double m_minArg = 0.0;
    double m_maxArg = 0.0;
};

}  // namespace kvra::calibration::Transformation
