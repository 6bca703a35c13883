/*
 * Turns one sample table into a function with a single element that spans the range from the first
 * x to the last. InitSpec1dElem rebuilds the containers with two end points, one CSpec1dElem
 * geometry and one function element whose class m_elementType selects, and keeps y as the values.
 * Every evaluation, derivative, inverse and x-list call then goes straight to that element through
 * Element, which throws until Init has succeeded.
 */
#include "math/CSpec1dElementFunction.h"

#include <stdexcept>

#include "diagnostics/ThrowWithStackTrace.h"
#include "math/PolynomialElements.h"
#include "math/SplineElements.h"

namespace kvra::math {

namespace {

/// The exponents (r1, r2) of the real-power polynomial from the parameters {p0, p1, p2, p3}.
std::pair<double, double> exponents(const std::vector<int>& p)
{
    // With fewer than four parameters, r1 = 0 and r2 = 1, i.e. x^0 * P(x^1), a plain polynomial in
    // x.
    if (p.size() < 4) {
        return {0.0, 1.0};
    }
    // Each exponent is a ratio p[even]/p[odd] and falls back to its default on its own when its
    // denominator is not positive. Example: {1, 2, 3, 4} gives r1 = 0.5 and r2 = 0.75.
    const double r1 = p[1] > 0 ? static_cast<double>(p[0]) / static_cast<double>(p[1]) : 0.0;
    const double r2 = p[3] > 0 ? static_cast<double>(p[2]) / static_cast<double>(p[3]) : 1.0;
    return {r1, r2};
}

}  // namespace

std::unique_ptr<CFunctionImp> CSpec1dElementFunction::Clone() const
{
    return std::unique_ptr<CFunctionImp>(new CSpec1dElementFunction(*this));
}

// The status argument is left untouched; errors surface as exceptions from InitSpec1dElem.
void CSpec1dElementFunction::Init(const std::vector<double>& x, const std::vector<double>& y, int& status)
{
    InitSpec1dElem(x, y);
}

void CSpec1dElementFunction::InitSpec1dElem(const std::vector<double>& x, const std::vector<double>& y)
{
    // Checked before Clear, so an empty x leaves the previous contents in place.
    if (x.empty()) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("not initialized correctly, MakeEmptyContainer"));
    }
    Clear();
    // A level count of 1 makes the base-class operator() search for one covering element rather
    // than summing; this class overrides that operator() anyway.
    m_levelCount = 1;
    // The two geometric points are the first and last x, which CSpec1dElem::Contains reads as
    // points 0 and 1.
    m_points.push_back(std::make_unique<CGeomPoint1d>(x.front()));
    m_points.push_back(std::make_unique<CGeomPoint1d>(x.back()));
    m_geomElems.push_back(std::make_unique<CSpec1dElem>());
    // Always 0, since Clear emptied m_geomElems just before.
    const auto index = static_cast<unsigned int>(m_geomElems.size() - 1);
    std::unique_ptr<CFuncBaseElem> element;
    switch (m_elementType) {
    case 5:
        element = std::make_unique<CSpec1dConstElem>(index, x, y);
        break;
    case 6:
        element = std::make_unique<CSpec1dCubicSplineElem>(index, x, y);
        break;
    case 7:
        element = std::make_unique<CSpec1dIntPolynomElemXAll>(index, y);
        break;
    case 8:
        element = std::make_unique<CSpec1dIntPolynomElemXCopyExt>(index, x, y);
        break;
    case 9: {
        // The exponents come from m_parameters, which the four-argument base Init stores before
        // calling Init.
        const auto [r1, r2] = exponents(m_parameters);
        element = std::make_unique<CSpec1dRealPolynomElemXDerivExt>(index, x, y, r1, r2);
        break;
    }
    case 10:
        element = std::make_unique<CSpec1dIntPolynomElemQPXExt>(index, x, y);
        break;
    case 11:
        element = std::make_unique<CSpec1dAkimaElem>(index, x, y);
        break;
    case 12:
        element = std::make_unique<CSpec1dAkimaPosConstrainedElem>(index, x, y);
        break;
    // Any other element type, unknown ones included, becomes linear interpolation.
    default:
        element = std::make_unique<CSpec1dLinearElem>(index, x, y);
        break;
    }
    m_vFuncElems.push_back(std::move(element));
    m_values = y;
}

const CFuncBaseElem& CSpec1dElementFunction::Element() const
{
    // Throws until InitSpec1dElem has added the element.
    if (m_vFuncElems.empty()) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("not initialized correctly, m_vFuncElems empty"));
    }
    return *m_vFuncElems.front();
}

double CSpec1dElementFunction::operator()(double x, int k) const
{
    return Element().Value(*this, x, k);
}

void CSpec1dElementFunction::operator()(const std::vector<double>& x, std::vector<double>& y) const
{
    Element().Value(*this, x, y, 1);
}

double CSpec1dElementFunction::Derivative(double x, int k) const
{
    return Element().Derivative(*this, x, k);
}

double CSpec1dElementFunction::Inverse(double y, double x0, double lo, double hi, int& ok, double& residual) const
{
    // Inversion is done by the element itself with k = 1, not by the base-class Newton and
    // bisection search.
    return Element().Inverse(*this, y, x0, lo, hi, ok, residual, 1);
}

void CSpec1dElementFunction::Inverse(const std::vector<double>& y, std::vector<double>& x, double x0, double lo,
                                     double hi, std::vector<int>& ok, std::vector<double>& residual) const
{
    Element().Inverse(*this, y, x, x0, lo, hi, ok, residual, 1);
}

void CSpec1dElementFunction::GetXValues(std::vector<double>& out) const
{
    Element().GetXValues(*this, out);
}

}  // namespace kvra::math
