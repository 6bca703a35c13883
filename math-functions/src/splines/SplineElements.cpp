/*
 * Builds one-dimensional spline elements from a flat value list and evaluates them through the
 * spline routines. The cubic element splits y into knot values and second derivatives, each as
 * long as x. The Akima elements split y into values and slopes, with an optional trailing floor,
 * and raise any result below that floor to it in both the scalar and the vector form. operator=
 * passes the base reference to AssignSameType, and AssignOwnData copies the members of the same
 * type.
 */
#include "math/SplineElements.h"

#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::math {

CSpec1dCubicSplineElem::CSpec1dCubicSplineElem(unsigned int geomIndex, const std::vector<double>& x,
                                               const std::vector<double>& y)
    : CFuncBaseElem(geomIndex), m_x(x)
{
    // y must hold exactly two halves of x.size(): 3 knots need 6 values, otherwise
    // std::invalid_argument is thrown with a stack trace.
    if (2 * x.size() != y.size()) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("not initialized correctly, 2*xValues.size() != yValues.size()"));
    }
    // The first half holds the knot values and the second half the second derivatives that
    // EvaluateCubicSpline reads.
    const auto middle = y.begin() + static_cast<std::ptrdiff_t>(x.size());
    m_ya.assign(y.begin(), middle);
    m_y2.assign(middle, y.end());
}

CFuncBaseElem& CSpec1dCubicSplineElem::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

void CSpec1dCubicSplineElem::AssignOwnData(const CSpec1dCubicSplineElem& other)
{
    m_x = other.m_x;
    m_ya = other.m_ya;
    m_y2 = other.m_y2;
}

std::unique_ptr<CFuncBaseElem> CSpec1dCubicSplineElem::Clone() const
{
    return std::make_unique<CSpec1dCubicSplineElem>(*this);
}

void CSpec1dCubicSplineElem::Value(const CFunctionImp& function, const std::vector<double>& x,
                                   std::vector<double>& y, int k) const
{
    // The function and k arguments are unused; the result depends only on the stored arrays.
    EvaluateCubicSpline(m_x, m_ya, m_y2, x, y);
}

double CSpec1dCubicSplineElem::Value(const CFunctionImp& function, double x, int k) const
{
    return EvaluateCubicSpline(m_x, m_ya, m_y2, x);
}

CSpec1dAkimaBaseElem::CSpec1dAkimaBaseElem(unsigned int geomIndex, const std::vector<double>& x,
                                           const std::vector<double>& y)
    : CFuncBaseElem(geomIndex), m_floor(2.2250738585072014e-308), m_x(x)
{
    const std::size_t n = x.size();
    // Accepts 2n or 2n+1 values: for n = 3, sizes 6 and 7 pass, while 5 throws with both sizes in
    // the message.
    if (y.size() != 2 * n && y.size() != 2 * n + 1) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("2*xValues.size() " + std::to_string(n) +
                                                         " != yValues.size() " + std::to_string(y.size())));
    }
    const auto middle = y.begin() + static_cast<std::ptrdiff_t>(n);
    m_values.assign(y.begin(), middle);
    m_t.assign(middle, middle + static_cast<std::ptrdiff_t>(n));
    // The optional extra value replaces the default floor, so with 7 values for 3 knots the
    // seventh becomes the floor.
    if (y.size() == 2 * n + 1) {
        m_floor = y.back();
    }
}

CFuncBaseElem& CSpec1dAkimaBaseElem::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

void CSpec1dAkimaBaseElem::AssignOwnData(const CSpec1dAkimaBaseElem& other)
{
    m_floor = other.m_floor;
    m_x = other.m_x;
    m_values = other.m_values;
    m_t = other.m_t;
}

void CSpec1dAkimaBaseElem::Value(const CFunctionImp& function, const std::vector<double>& x,
                                 std::vector<double>& y, int k) const
{
    // The Akima routine fills derivatives, which are discarded; Mode() selects the clamp that the
    // subclass applies.
    std::vector<double> derivatives;
    m_akima.CalcInterpolation(x, y, derivatives, m_x, m_values, m_t, Mode());
    // Every result below m_floor is raised to it, matching the scalar form.
    for (double& value : y) {
        if (value < m_floor) {
            value = m_floor;
        }
    }
}

double CSpec1dAkimaBaseElem::Value(const CFunctionImp& function, double x, int k) const
{
    double value = 0.0;
    double derivative = 0.0;
    m_akima.CalcInterpolation(x, value, derivative, m_x, m_values, m_t, Mode());
    return value < m_floor ? m_floor : value;
}

std::unique_ptr<CFuncBaseElem> CSpec1dAkimaElem::Clone() const
{
    return std::make_unique<CSpec1dAkimaElem>(*this);
}

std::unique_ptr<CFuncBaseElem> CSpec1dAkimaPosConstrainedElem::Clone() const
{
    return std::make_unique<CSpec1dAkimaPosConstrainedElem>(*this);
}

}  // namespace kvra::math
