/*
 * Polynomial function elements. CSpec1dPolynomElem keeps coefficients in ascending powers and
 * evaluates the polynomial and its derivative by Horner's scheme. The range-based subclasses apply
 * it inside a range taken from x and use a different rule outside that range. The QPX variant
 * blends from the polynomial's value at the edge towards the identity x with a Gaussian weight.
 * The real-power variant evaluates x^r1 * P(x^r2) for positive x and continues along the tangent
 * line beyond the range ends.
 */
#include "math/PolynomialElements.h"

#include <cmath>
#include <utility>

namespace kvra::math {

namespace {

// 2^1023, used as the plus and minus bounds of an effectively unbounded range.
constexpr double kTwoTo1023 = 8.98846567431158e307;

}  // namespace

// An empty coefficient list becomes the zero polynomial, so m_order is never negative.
CSpec1dPolynomElem::CSpec1dPolynomElem(unsigned int geomIndex, const std::vector<double>& coefficients)
    : CFuncBaseElem(geomIndex), m_coefficients(coefficients.empty() ? std::vector<double>{0.0} : coefficients),
      m_order(static_cast<int>(m_coefficients.size()) - 1)
{
}

void CSpec1dPolynomElem::AssignOwnData(const CSpec1dPolynomElem& other)
{
    m_coefficients = other.m_coefficients;
    m_order = other.m_order;
}

double CSpec1dPolynomElem::P(double x) const
{
    // Horner from the highest coefficient. Example: c = {1, 2, 3}, x = 2 gives 3, then 3*2 + 2 =
    // 8, then 8*2 + 1 = 17.
    double value = m_coefficients[static_cast<std::size_t>(m_order)];
    for (int i = m_order - 1; i >= 0; --i) {
        value = value * x + m_coefficients[static_cast<std::size_t>(i)];
    }
    return value;
}

double CSpec1dPolynomElem::PDerivative(double x) const
{
    if (m_order == 0) {
        return 0.0;
    }
    // Horner on i * c[i]. For c = {1, 2, 3}, x = 2: 6, then 6*2 + 2 = 14, which matches 2 + 6x.
    double value = m_order * m_coefficients[static_cast<std::size_t>(m_order)];
    for (int i = m_order - 1; i >= 1; --i) {
        value = value * x + i * m_coefficients[static_cast<std::size_t>(i)];
    }
    return value;
}

CFuncBaseElem& CSpec1dIntPolynomElemXAll::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

std::unique_ptr<CFuncBaseElem> CSpec1dIntPolynomElemXAll::Clone() const
{
    return std::make_unique<CSpec1dIntPolynomElemXAll>(*this);
}

// The coefficients come from y and the range from x; fewer than two x values gives the range of
// plus or minus 2^1023.
CSpec1dPolynomRangeElem::CSpec1dPolynomRangeElem(unsigned int geomIndex, const std::vector<double>& x,
                                                 const std::vector<double>& y)
    : CSpec1dPolynomElem(geomIndex, y), m_range(x.size() < 2 ? std::vector<double>{-kTwoTo1023, kTwoTo1023} : x)
{
}

void CSpec1dPolynomRangeElem::AssignOwnData(const CSpec1dPolynomRangeElem& other)
{
    CSpec1dPolynomElem::AssignOwnData(other);
    m_range = other.m_range;
}

CFuncBaseElem& CSpec1dIntPolynomElemXCopyExt::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

std::unique_ptr<CFuncBaseElem> CSpec1dIntPolynomElemXCopyExt::Clone() const
{
    return std::make_unique<CSpec1dIntPolynomElemXCopyExt>(*this);
}

CSpec1dIntPolynomElemQPXExt::CSpec1dIntPolynomElemQPXExt(unsigned int geomIndex, const std::vector<double>& x,
                                                         const std::vector<double>& y)
    : CSpec1dPolynomRangeElem(geomIndex, x, y)
{
    // A third range entry is the Gaussian factor w, which is 1.0 unless x supplied one.
    if (m_range.size() < 3) {
        m_range.push_back(1.0);
    }
}

CFuncBaseElem& CSpec1dIntPolynomElemQPXExt::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

std::unique_ptr<CFuncBaseElem> CSpec1dIntPolynomElemQPXExt::Clone() const
{
    return std::make_unique<CSpec1dIntPolynomElemQPXExt>(*this);
}

double CSpec1dIntPolynomElemQPXExt::ValueAt(double x) const
{
    if (InRange(x)) {
        return P(x);
    }
    // Outside the range, using the edge on x's side: the value equals P(edge) at the edge and
    // tends to x further out. Example: edge 1, P(1) = 3, w = 1, x = 2 gives t = 1 and 2 + 2*e^-1 ≈
    // 2.74.
    const double edge = x < m_range[0] ? m_range[0] : m_range[1];
    const double w = m_range[2];
    const double t = x - edge;
    return x + (P(edge) - edge) * std::exp(-((t * w) * t));
}

double CSpec1dIntPolynomElemQPXExt::DerivativeAt(double x) const
{
    if (InRange(x)) {
        return PDerivative(x);
    }
    const double edge = x < m_range[0] ? m_range[0] : m_range[1];
    const double w = m_range[2];
    const double t = x - edge;
    const double r = P(edge) - edge;
    // Derivative of the formula above: 1 + r * exp(-w t^2) * (-2 w t).
    return 1.0 - r * (2.0 * w * t) * std::exp(-((t * w) * t));
}

CSpec1dRealPolynomElemXDerivExt::CSpec1dRealPolynomElemXDerivExt(unsigned int geomIndex,
                                                                 const std::vector<double>& x,
                                                                 const std::vector<double>& y, double r1, double r2)
    : CSpec1dPolynomElem(geomIndex, y), m_range{1e-10, 1.0}, m_r1(r1), m_r2(r2)
{
    // Default range [1e-10, 1]; exactly two x values replace it, with negatives clamped to 0.
    if (x.size() == 2) {
        m_range = {x[0] < 0.0 ? 0.0 : x[0], x[1] < 0.0 ? 0.0 : x[1]};
        // The tangent continuation evaluates the ends, which must lie in the range.
        if (m_range[1] < m_range[0]) {
            std::swap(m_range[0], m_range[1]);
        }
    }
}

CFuncBaseElem& CSpec1dRealPolynomElemXDerivExt::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

void CSpec1dRealPolynomElemXDerivExt::AssignOwnData(const CSpec1dRealPolynomElemXDerivExt& other)
{
    CSpec1dPolynomElem::AssignOwnData(other);
    m_range = other.m_range;
    m_r1 = other.m_r1;
    m_r2 = other.m_r2;
}

std::unique_ptr<CFuncBaseElem> CSpec1dRealPolynomElemXDerivExt::Clone() const
{
    return std::make_unique<CSpec1dRealPolynomElemXDerivExt>(*this);
}

double CSpec1dRealPolynomElemXDerivExt::InnerValue(double x) const
{
    // For non-positive x or NaN, c0 is returned without calling pow.
    if (!(x > 0.0)) {
        return m_coefficients[0];
    }
    return std::pow(x, m_r1) * P(std::pow(x, m_r2));
}

// Computes x^r1 times the derivative of P(x^r2): x^(r1+r2-1) times the sum of i*r2*c[i]*u^(i-1)
// with u = x^r2, summed by Horner.
double CSpec1dRealPolynomElemXDerivExt::InnerDerivative(double x) const
{
    if (!(x > 0.0)) {
        // For non-positive x only the linear term r2 * c[1] is kept, or 0 for a constant
        // polynomial.
        return m_order >= 1 ? m_r2 * m_coefficients[1] : 0.0;
    }
    if (m_order == 0) {
        return 0.0;
    }
    const double u = std::pow(x, m_r2);
    double sum = (m_order * m_r2) * m_coefficients[static_cast<std::size_t>(m_order)];
    for (int i = m_order - 1; i >= 1; --i) {
        sum = sum * u + (i * m_r2) * m_coefficients[static_cast<std::size_t>(i)];
    }
    return std::pow(x, m_r1 + m_r2 - 1.0) * sum;
}

double CSpec1dRealPolynomElemXDerivExt::Value(const CFunctionImp& function, double x, int k) const
{
    if (InRange(x)) {
        return InnerValue(x);
    }
    if (x < m_range[0]) {
        // Below the range, the tangent line at the lower end.
        return InnerValue(m_range[0]) - (m_range[0] - x) * InnerDerivative(m_range[0]);
    }
    // Above the range, the tangent at the upper end. Example: range [1e-10, 1], c = {0, 1}, r1 =
    // 0, r2 = 1, x = 3 gives 1 + 2*1 = 3.
    return InnerValue(m_range[1]) + (x - m_range[1]) * InnerDerivative(m_range[1]);
}

double CSpec1dRealPolynomElemXDerivExt::Derivative(const CFunctionImp& function, double x, int k) const
{
    if (InRange(x)) {
        return InnerDerivative(x);
    }
    // Outside the range the slope is the constant slope of that end's tangent.
    return InnerDerivative(x < m_range[0] ? m_range[0] : m_range[1]);
}

}  // namespace kvra::math
