/*
 * Implements the generic piecewise function. It owns geometric points, geometric elements and
 * function elements, each held by unique_ptr and cloned on copy, plus a copy of the sample values.
 * Evaluation finds a function element whose geometry covers x and asks it for the value; with
 * m_levelCount zero it sums the values of every covering element instead. Derivative and Inverse
 * rest only on evaluation: a central difference, and a Newton search that falls back to bisection
 * inside a sign-changing bracket. Subclasses fill the containers in their Init and may override
 * any of these.
 */
#include "math/CFunctionImp.h"

#include <algorithm>
#include <cmath>

namespace kvra::math {

namespace {

// Each element is copied through its virtual Clone, so the copies keep their dynamic types.
template <class T>
std::vector<std::unique_ptr<T>> cloneAll(const std::vector<std::unique_ptr<T>>& source)
{
    std::vector<std::unique_ptr<T>> copy;
    copy.reserve(source.size());
    for (const auto& item : source) {
        copy.push_back(item->Clone());
    }
    return copy;
}

// Zero counts as neither sign, so a zero residual never matches.
bool sameStrictSign(double a, double b)
{
    return (a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0);
}

}  // namespace

// Deep copy: the three owning vectors are cloned element by element, while parameters and values
// are plain copies.
CFunctionImp::CFunctionImp(const CFunctionImp& other)
    : m_levelCount(other.m_levelCount), m_parameters(other.m_parameters), m_points(cloneAll(other.m_points)),
      m_geomElems(cloneAll(other.m_geomElems)), m_vFuncElems(cloneAll(other.m_vFuncElems)),
      m_values(other.m_values)
{
}

CFunctionImp::~CFunctionImp()
{
    Clear();
}

void CFunctionImp::Clear()
{
    m_points.clear();
    m_vFuncElems.clear();
    m_geomElems.clear();
    m_values.clear();
}

void CFunctionImp::Init(const std::vector<double>& x, const std::vector<double>& y, const std::vector<int>& parameters,
                        int& status)
{
    m_parameters = parameters;
    Init(x, y, status);
}

// Searches the slice [first, first+count) cyclically, starting at the caller's cursor and moving
// it past each probe; a cursor outside the slice restarts at first. The search gives up when the
// cursor wraps to first for the second time, so at most 2*count probes are made, and on a hit the
// cursor already points past the returned element. Example: count 3, first 0, position 2 with no
// hit probes 2, 0, 1, 2, then returns kNotFound.
std::size_t CFunctionImp::FindElement(double x, std::size_t first, std::size_t count, std::size_t& position) const
{
    // Written as count > size - first so that first + count cannot overflow.
    if (count == 0 || first > m_vFuncElems.size() || count > m_vFuncElems.size() - first) {
        return kNotFound;
    }
    const std::size_t end = first + count;
    if (position < first || position >= end) {
        position = first;
    }
    int wraps = 0;
    for (;;) {
        const std::size_t probe = position;
        const bool hit = m_vFuncElems[probe]->Covers(*this, x);
        if (++position == end) {
            position = first;
            ++wraps;
        }
        if (hit) {
            return probe;
        }
        if (wraps == 2) {
            return kNotFound;
        }
    }
}

double CFunctionImp::operator()(double x, int k) const
{
    // Level count zero: elements may overlap, and every covering element contributes.
    if (m_levelCount == 0) {
        double sum = 0.0;
        for (const auto& element : m_vFuncElems) {
            if (element->Covers(*this, x)) {
                sum += element->Value(*this, x, k);
            }
        }
        return sum;
    }
    // The cursor comes from ThreadPositions for m_id and persists across calls, so a run of nearby
    // x values tends to find its element on the first probe.
    std::size_t& position = detail::ThreadPositions<CFunctionImp, std::size_t>::entry(m_id);
    const std::size_t found = FindElement(x, 0, m_vFuncElems.size(), position);
    return found == kNotFound ? 0.0 : m_vFuncElems[found]->Value(*this, x, k);
}

void CFunctionImp::operator()(const std::vector<double>& x, std::vector<double>& y) const
{
    // Only min(x.size(), y.size()) entries are written, y is not resized, and each value uses k =
    // 1.
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = (*this)(x[i], 1);
    }
}

double CFunctionImp::Derivative(double x, int k) const
{
    // Central difference with a step of 1e-6 on either side.
    return ((*this)(x + 1e-6, k) - (*this)(x - 1e-6, k)) / 2e-6;
}

double CFunctionImp::Inverse(double y, double x0, double lo, double hi, int& ok, double& residual) const
{
    const auto f = [&](double x) { return (*this)(x, 1); };
    // A relative tolerance; for y = 0 only an exact zero residual passes the Newton test.
    const double tol = std::abs(y) * 1e-10;
    if (lo >= hi) {
        // An empty or reversed bracket: only its lower end can answer, and only exactly.
        if (f(lo) == y) {
            ok = 1;
            residual = 0.0;
            return lo;
        }
        ok = 0;
        residual = f(x0) - y;
        return x0;
    }
    double flo = f(lo) - y;
    const double fhi = f(hi) - y;
    // Both ends lie strictly on the same side of y, so there is no sign change; the guess x0 is
    // returned unsolved, with its residual.
    if (flo * fhi > 0.0) {
        ok = 0;
        residual = f(x0) - y;
        return x0;
    }

    // Newton phase: up to 1000 steps from x0. It returns as soon as the residual is within tol,
    // and it leaves early when a step lands on or outside the bracket, or when the derivative is
    // near zero (a zero step, then break).
    double x = x0;
    double r = f(x) - y;
    double d = Derivative(x, 1);
    for (int iteration = 0; iteration < 1000; ++iteration) {
        if (std::abs(r) <= tol) {
            ok = 1;
            residual = r;
            return x;
        }
        bool newtonFailed = false;
        double step = 0.0;
        if (std::abs(d) <= 1e-18) {
            newtonFailed = true;
        } else {
            step = r / d;
        }
        x -= step;
        r = f(x) - y;
        d = Derivative(x, 1);
        if (x <= lo || x >= hi || newtonFailed) {
            break;
        }
    }

    // Bisection fallback over the whole original bracket, since the Newton phase never narrows lo
    // and hi. Example: lo = 0, hi = 4 tests mid = 2; a residual with the same sign as f(lo) - y
    // moves lo to 2, otherwise hi becomes 2.
    double mid = (lo + hi) * 0.5;
    double rm = f(mid) - y;
    for (int halvings = 0; std::abs(rm) > tol && halvings < 10000; ++halvings) {
        mid = (lo + hi) * 0.5;
        rm = f(mid) - y;
        if (sameStrictSign(rm, flo)) {
            lo = mid;
            flo = rm;
        } else {
            hi = mid;
        }
    }
    residual = rm;
    // Success needs the final residual strictly below tol; the loop may also have stopped after
    // 10000 halvings.
    ok = std::abs(rm) < tol ? 1 : 0;
    return mid;
}

void CFunctionImp::Inverse(const std::vector<double>& y, std::vector<double>& x, double x0, double lo, double hi,
                           std::vector<int>& ok, std::vector<double>& residual) const
{
    const std::size_t n = std::min(y.size(), x.size());
    ok.resize(n);
    residual.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Only the first min(y.size(), x.size()) values are solved, and each solve after the first
        // starts from the previous solution.
        x[i] = Inverse(y[i], i == 0 ? x0 : x[i - 1], lo, hi, ok[i], residual[i]);
    }
}

// One x per geometric point, in storage order.
void CFunctionImp::GetXValues(std::vector<double>& out) const
{
    out.clear();
    out.reserve(m_points.size());
    for (const auto& point : m_points) {
        out.push_back(point->X());
    }
}

}  // namespace kvra::math
