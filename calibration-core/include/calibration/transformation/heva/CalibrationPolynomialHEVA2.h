#pragma once
// The second-generation HEVA calibration: time polynomials in w = sqrt(fragment mass) measured at several parent
// masses, a global mass correction, a VC0 polynomial giving the constant term for any parent mass, and an
// interpolation mode. PrepareForParentMass derives, for the measured parent mass, the HEVA2 polynomial (time as a
// polynomial in w) and the measured global polynomial that the HEVA2 transformator evaluates.

#include <string>
#include <utility>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/transformation/PolynomialCommonFields.h"
#include "calibration/transformation/heva/HevaCommonFields.h"
#include "calibration/transformation/heva/ICalibrationPolynomialHEVA.h"

namespace kvra::calibration::Transformation {

class CalibrationPolynomialHEVA2
    : public CloneableAs<CalibrationPolynomialHEVA2, ICalibrationPolynomialHEVA2, PolynomialCommonFields, HevaCommonFields> {
public:
    /// Empty lists, mode 0, and three new default simple polynomials (global, HEVA2, measured global).
    CalibrationPolynomialHEVA2();
    /// Clones every sub-polynomial; the own coefficient list starts empty.
    CalibrationPolynomialHEVA2(const CalibrationPolynomialHEVA2& other);
    CalibrationPolynomialHEVA2& operator=(const CalibrationPolynomialHEVA2&) = delete;

    // ICalibrationPolynomial
    bool IsEqual(ICalibrationPolynomialPtr other) const override;
    std::vector<double> GetCoefficients() const override { return m_coefficients; }
    std::string ToString() const override;
    // ICalibrationPolynomialSimple
    void SetCoefficients(const std::vector<double>& coefficients) override { m_coefficients = coefficients; }
    // ICalibrationPolynomialHEVA
    /// Prepares the HEVA2 and the measured global polynomial for the measured parent mass (in place).
    void PrepareForParentMass() override;
    // ICalibrationPolynomialHEVA2
    const Polynomials& GetParentPolynomials() const override { return m_parents; }
    void SetParentPolynomials(const Polynomials& polynomials) override { m_parents = polynomials; }
    ICalibrationPolynomialSimplePtr GetGlobalPolynomial() const override { return m_global; }
    void SetGlobalPolynomial(const ICalibrationPolynomialSimplePtr& polynomial) override { m_global = polynomial; }
    int GetInterpolationMode() const override { return m_interpolationMode; }
    void SetInterpolationMode(const int& mode) override { m_interpolationMode = mode; }
    double GetMeasuredParentMass() const override { return m_measuredParentMass; }
    void SetMeasuredParentMass(const double& mass) override { m_measuredParentMass = mass; }
    ICalibrationPolynomialSimplePtr GetHeva2Polynomial() const override { return m_heva2; }
    ICalibrationPolynomialSimplePtr GetMeasuredGlobalPolynomial() const override { return m_measuredGlobal; }
    std::vector<double> GetVC0Coefficients() const override { return m_vc0; }
    void SetVC0Coefficients(const std::vector<double>& coefficients) override { m_vc0 = coefficients; }

private:
    std::vector<double> m_coefficients;
    Polynomials m_parents;
    ICalibrationPolynomialSimplePtr m_global;
    int m_interpolationMode = 0;
    double m_measuredParentMass = 0.0;
    ICalibrationPolynomialSimplePtr m_heva2;
    ICalibrationPolynomialSimplePtr m_measuredGlobal;
    std::vector<double> m_vc0;
};

/// Coefficients of (1 - l) P1(w r1) + l P2(w r2) with l = (sqrt M - sqrt M1) / (sqrt M2 - sqrt M1), r = sqrt(Mj / M);
/// the shorter list counts as padded with zeros. M1 >= M2 raises std::invalid_argument.
std::vector<double> interpolateKaloPrototype(double m1, const std::vector<double>& p1, double m2,
                                             const std::vector<double>& p2, double m);
/// The common argument range of both parents scaled to M; when they do not overlap, a WARN line and the first
/// parent's scaled range. M1 >= M2 raises std::invalid_argument.
std::pair<double, double> interpolateKaloPrototypeMinMaxArg(double m1, std::pair<double, double> range1, double m2,
                                                            std::pair<double, double> range2, double m);

}  // namespace kvra::calibration::Transformation
