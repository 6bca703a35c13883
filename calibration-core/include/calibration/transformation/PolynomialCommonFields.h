#pragma once
// The parent mass and argument range that every calibration polynomial carries, with their six accessors.
// Concrete polynomials name this class among the bases of CloneableAs.

#include <ostream>
#include <vector>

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

/// Coefficient lists of polynomials compare exactly: same length and every element equal (a NaN is unequal to
/// everything).
inline bool ExactlyEqual(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

/// A coefficient list of a polynomial dump: "\t\t", the title, "[", every value followed by ",", "]".
inline void DumpCoefficientList(std::ostream& out, const char* title, const std::vector<double>& values)
{
    out << "\t\t" << title << '[';
    for (const double value : values) {
        out << value << ',';
    }
    out << ']';
}

}  // namespace kvra::calibration::Transformation
