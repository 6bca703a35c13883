/*
 * Defines the base behaviour of function elements and the table-based elements. CFuncBaseElem
 * derives generic services from the virtual Value: vector evaluation, a central-difference
 * derivative, and root finding with the Boost Newton-Raphson solver. It also answers coverage and
 * x lists from its geometric element in the owning CFunctionImp. CSpec1dTableElem stores knots and
 * values and finds the interval holding a point with a cursor kept between calls. It leaves the
 * formula inside an interval to subclasses such as CSpec1dLinearElem, and its scalar Value returns
 * the end values outside the knots.
 */
#include "math/FunctionElements.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include <boost/math/tools/roots.hpp>

#include "diagnostics/ThrowWithStackTrace.h"
#include "math/CFunctionImp.h"

namespace kvra::math {

// Copies only the geometry index and the value indices.
CFuncBaseElem& CFuncBaseElem::operator=(const CFuncBaseElem& other)
{
    if (&other != this) {
        m_geomIndex = other.m_geomIndex;
        m_valueIndices = other.m_valueIndices;
    }
    return *this;
}

void CFuncBaseElem::Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
                          int k) const
{
    // y is resized to match x, and every entry uses the same k.
    y.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = Value(function, x[i], k);
    }
}

double CFuncBaseElem::Derivative(const CFunctionImp& function, double x, int k) const
{
    return (Value(function, x + 1e-6, k) - Value(function, x - 1e-6, k)) / 2e-6;
}

double CFuncBaseElem::Inverse(const CFunctionImp& function, double y, double x0, double lo, double hi, int& ok,
                              double& residual, int k) const
{
    // F is the residual whose root is sought; fail returns x0 with ok = 0 and the residual there.
    const auto F = [&](double x) { return Value(function, x, k) - y; };
    const auto fail = [&] {
        ok = 0;
        residual = F(x0);
        return x0;
    };
    if (lo >= hi) {
        // An empty or reversed bracket: only its lower end can answer, and only exactly.
        if (F(lo) == 0.0) {
            ok = 1;
            residual = 0.0;
            return lo;
        }
        return fail();
    }
    // No strict sign change between the ends, so there is nothing to bracket.
    if (F(lo) * F(hi) > 0.0) {
        return fail();
    }
    // iterations goes in as the step limit and comes back as the number of steps used; reaching
    // the limit counts as failure below.
    constexpr std::uintmax_t kIterationLimit = 2600;
    std::uintmax_t iterations = kIterationLimit;
    double result = x0;
    try {
        // 53 digits asks for full double precision; the slope comes from the virtual Derivative,
        // so subclasses that override it supply their own slopes here.
        result = boost::math::tools::newton_raphson_iterate(
            [&](double x) { return std::make_pair(F(x), Derivative(function, x, k)); }, x0, lo, hi, 53, iterations);
    } catch (...) {
        // The solver reports a lost bracket or a bad range by throwing; both mean no answer here.
        return fail();
    }
    residual = F(result);
    // A residual above 1e-6 or an exhausted iteration budget marks failure, but the result is
    // still returned.
    ok = (std::abs(residual) > 1e-6 || iterations >= kIterationLimit) ? 0 : 1;
    return result;
}

void CFuncBaseElem::Inverse(const CFunctionImp& function, const std::vector<double>& y, std::vector<double>& x,
                            double x0, double lo, double hi, std::vector<int>& ok, std::vector<double>& residual,
                            int k) const
{
    x.resize(y.size());
    ok.resize(y.size());
    residual.resize(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        // Each solve after the first starts from the previous solution; all three output vectors
        // are resized to y.size().
        x[i] = Inverse(function, y[i], i == 0 ? x0 : x[i - 1], lo, hi, ok[i], residual[i], k);
    }
}

void CFuncBaseElem::GetXValues(const CFunctionImp& function, std::vector<double>& out) const
{
    // The x of each point that this element's geometry refers to, in the geometry's own order.
    const CGeomBaseElem& geometry = function.GetGeomElem(m_geomIndex);
    out.clear();
    for (unsigned int i = 0; i < geometry.GetPointCount(); ++i) {
        out.push_back(function.GetPoint(geometry.GetPointIndex(i)).X());
    }
}

bool CFuncBaseElem::Covers(const CFunctionImp& function, double x) const
{
    return function.GetGeomElem(m_geomIndex).Contains(function, x);
}

// Table elements.

CSpec1dTableElem::CSpec1dTableElem(unsigned int geomIndex, const std::vector<double>& x,
                                   const std::vector<double>& y)
    : CFuncBaseElem(geomIndex), m_x(x), m_y(y)
{
    // Needs at least two knots and a value for each; extra values are accepted.
    if (m_x.size() < 2 || m_y.size() < m_x.size()) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("not initialized correctly, a table needs two knots and a value per knot"));
    }
}

CFuncBaseElem& CSpec1dTableElem::operator=(const CFuncBaseElem& other)
{
    return AssignSameType(*this, other);
}

void CSpec1dTableElem::AssignOwnData(const CSpec1dTableElem& other)
{
    m_x = other.m_x;
    m_y = other.m_y;
}

// Finds the half-open interval [m_x[i], m_x[i+1]) that holds v, scanning forward from a cursor
// kept in ThreadPositions for m_id. If the scan reaches the last interval without a hit, it
// reports v at or after the last knot or at or before the first. Otherwise v lies below the
// cursor, so the scan restarts at 0, and a second failed pass, e.g. for NaN, gives NotFound.
// Example: knots {0, 1, 2}, cursor 1, v = 0.5: interval 1 misses, the cursor resets, and interval
// 0 matches.
CSpec1dTableElem::Place CSpec1dTableElem::Locate(double v, std::size_t& interval) const
{
    const std::size_t last = m_x.size() - 1;
    std::size_t& i = detail::ThreadPositions<CSpec1dTableElem, std::size_t>::entry(m_id);
    for (int passes = 0;;) {
        if (i < last && m_x[i] <= v && v < m_x[i + 1]) {
            interval = i;
            return Place::Interval;
        }
        if (i + 1 < last) {
            ++i;
            continue;
        }
        // Tested only once the scan reaches the last interval, so v equal to the last knot lands
        // here rather than in an interval.
        if (v >= m_x[last]) {
            return Place::AtOrAfterLast;
        }
        if (v <= m_x[0]) {
            return Place::AtOrBeforeFirst;
        }
        i = 0;
        if (++passes == 2) {
            return Place::NotFound;
        }
    }
}

double CSpec1dTableElem::Value(const CFunctionImp& function, double v, int k) const
{
    std::size_t i = 0;
    // The cursor stays on the interval found, so a nearby next call hits on its first check.
    switch (Locate(v, i)) {
    case Place::Interval:
        return ValueInInterval(i, v);
    case Place::AtOrAfterLast:
        // Outside the knots the end values are held: the last value at or after the last knot, the
        // first value at or before the first.
        return m_y[m_x.size() - 1];
    case Place::AtOrBeforeFirst:
        return m_y[0];
    case Place::NotFound:
        break;
    }
    // NotFound, e.g. for a NaN v, yields 0.
    return 0.0;
}

void CSpec1dTableElem::Value(const CFunctionImp& function, const std::vector<double>& x, std::vector<double>& y,
                             int k) const
{
    const std::size_t last = m_x.size() - 1;
    y.resize(x.size());
    std::size_t i = 0;
    // The local cursor i carries over from point to point, so ascending x scan the table once in
    // total; a point outside the knots resets it to 0.
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double v = x[j];
        for (bool restarted = false;;) {
            if (i < last && m_x[i] <= v && v < m_x[i + 1]) {
                y[j] = ValueInInterval(i, v);
                break;
            }
            if (i + 1 < last) {
                ++i;
                continue;
            }
            if (v >= m_x[last] || v <= m_x[0]) {
                y[j] = v >= m_x[last] ? ValueAfterLast() : m_y[0];
                i = 0;
                break;
            }
            i = 0;
            if (restarted) {  // not placeable (NaN)
                y[j] = 0.0;
                break;
            }
            restarted = true;  // below the previous interval: search again from the first knot
        }
    }
}

double CSpec1dTableElem::Derivative(const CFunctionImp& function, double v, int k) const
{
    std::size_t i = 0;
    // Gives the slope inside an interval, and 0 outside the knots or for a v that cannot be
    // placed.
    return Locate(v, i) == Place::Interval ? SlopeInInterval(i) : 0.0;
}

void CSpec1dTableElem::GetXValues(const CFunctionImp& function, std::vector<double>& out) const
{
    out = m_x;
}

std::unique_ptr<CFuncBaseElem> CSpec1dConstElem::Clone() const
{
    return std::make_unique<CSpec1dConstElem>(*this);
}

std::unique_ptr<CFuncBaseElem> CSpec1dLinearElem::Clone() const
{
    return std::make_unique<CSpec1dLinearElem>(*this);
}

double CSpec1dLinearElem::ValueInInterval(std::size_t i, double v) const
{
    // Example: knots {0, 2}, values {1, 5}, v = 0.5 gives t = 0.25 and 5*0.25 + 0.75*1 = 2.
    const double t = (v - m_x[i]) / (m_x[i + 1] - m_x[i]);
    return m_y[i + 1] * t + (1.0 - t) * m_y[i];
}

double CSpec1dLinearElem::SlopeInInterval(std::size_t i) const
{
    // Constant over the interval: (5 - 1) / 2 = 2 for the same knots.
    return (m_y[i + 1] - m_y[i]) / (m_x[i + 1] - m_x[i]);
}

}  // namespace kvra::math
