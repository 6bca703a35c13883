/*
 * Evaluates cubic spline pieces with stored second derivatives, and Hermite cubics with given
 * slopes, on sorted knot arrays in scalar and vector forms. Interval lookup bisects. The vector
 * forms first try the previous interval and its neighbours, and followInterval accepts only an
 * interval that bisection would also pick, so the vector results equal the scalar ones for any
 * input order. The Hermite routines check sizes first and treat zero to two knots specially. From
 * three knots on, they hold end values flat outside the knots and apply an optional clamp chosen
 * by the sign of mode.
 */
#include "math/Splines.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::math {

namespace {

/// The interval [k, k + 1] (of n >= 2 knots) that bisection assigns to v: the last with x[k] <= v, kept within
/// the first and the last interval.
std::size_t bisectInterval(const std::vector<double>& x, std::size_t n, double v)
{
    // Bisection narrows [klo, khi] until the two are adjacent. For x = {0, 1, 2, 3} and v = 2.5: k
    // = 1 gives klo = 1, then k = 2 gives klo = 2, so interval 2 is returned.
    std::size_t klo = 0;
    std::size_t khi = n - 1;
    while (khi - klo > 1) {
        const std::size_t k = (khi + klo) / 2;
        if (x[k] > v) {
            khi = k;
        } else {
            klo = k;
        }
    }
    return klo;
}

/// Whether bisection would give interval k for v.
bool bisectionGives(const std::vector<double>& x, std::size_t n, std::size_t k, double v)
{
    // Interval 0 also takes anything below x[1], and interval n-2 anything from x[n-2] up; inner
    // intervals need x[k] <= v < x[k+1], exactly as bisection decides.
    return (k == 0 || !(x[k] > v)) && (k + 2 == n || x[k + 1] > v);
}

/// The bisection interval of v, trying the previous interval and its neighbours first.
std::size_t followInterval(const std::vector<double>& x, std::size_t n, std::size_t previous, double v)
{
    if (bisectionGives(x, n, previous, v)) {
        return previous;
    }
    // The next interval is tried only if it exists, that is, if previous + 1 <= n - 2.
    if (previous + 2 < n && bisectionGives(x, n, previous + 1, v)) {
        return previous + 1;
    }
    if (previous >= 1 && bisectionGives(x, n, previous - 1, v)) {
        return previous - 1;
    }
    // A jump of more than one interval falls back to a full bisection.
    return bisectInterval(x, n, v);
}

double splinePiece(const std::vector<double>& x, const std::vector<double>& ya, const std::vector<double>& y2,
                   std::size_t klo, double v)
{
    const std::size_t khi = klo + 1;
    // a and b weight the two ends and sum to one, and the curvature term vanishes at both knots;
    // at v = x[klo], a = 1 and b = 0 give ya[klo]. Outside the knots one weight turns negative, so
    // the end piece extrapolates.
    const double h = x[khi] - x[klo];
    const double a = (x[khi] - v) / h;
    const double b = (v - x[klo]) / h;
    return a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
}

void checkSizes(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& t)
{
    // y must match x exactly; t is checked only from two knots on, and it may be longer than x.
    if (y.size() != x.size()) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("CalcInterpolation failed because y.size() " +
                                                         std::to_string(y.size()) + "!= x.size() " +
                                                         std::to_string(x.size())));
    }
    if (x.size() >= 2 && t.size() < x.size()) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("CalcInterpolation failed because t.size() " +
                                                         std::to_string(t.size()) + "!= x.size() " +
                                                         std::to_string(x.size())));
    }
}

/// The Hermite cubic of interval i at xv, with the clamp of the mode.
void hermite(std::size_t i, double xv, double& yv, double& dyv, const std::vector<double>& x,
             const std::vector<double>& y, const std::vector<double>& t, int mode)
{
    // These are the coefficients of the cubic with end values y[i], y[i+1] and end slopes t[i],
    // t[i+1] over width h. For example, h = 1, y from 0 to 1 and both slopes 1 give s = 1 and c2 =
    // c3 = 0, a straight line.
    const double h = x[i + 1] - x[i];
    const double d = xv - x[i];
    const double s = (y[i + 1] - y[i]) / h;
    const double c2 = (3.0 * s - 2.0 * t[i] - t[i + 1]) / h;
    const double c3 = (t[i] + t[i + 1] - 2.0 * s) / (h * h);
    yv = y[i] + t[i] * d + c2 * (d * d) + c3 * (d * d * d);
    dyv = t[i] + 2.0 * c2 * d + 3.0 * c3 * (d * d);
    // A positive mode raises a result below the smaller end value to that value, and a negative
    // mode lowers a result above the larger one. Either clamp zeroes the slope, and mode 0 leaves
    // the cubic as it is.
    if (mode > 0) {
        const double bound = std::min(y[i], y[i + 1]);
        if (yv < bound) {
            yv = bound;
            dyv = 0.0;
        }
    } else if (mode < 0) {
        const double bound = std::max(y[i], y[i + 1]);
        if (yv > bound) {
            yv = bound;
            dyv = 0.0;
        }
    }
}

}  // namespace

double EvaluateCubicSpline(const std::vector<double>& x, const std::vector<double>& ya, const std::vector<double>& y2,
                           double v)
{
    // Only the common length of the three arrays is used: zero knots give 0, and one knot gives
    // the constant ya[0].
    const std::size_t n = std::min({x.size(), ya.size(), y2.size()});
    if (n == 0) {
        return 0.0;
    }
    if (n == 1) {
        return ya[0];
    }
    return splinePiece(x, ya, y2, bisectInterval(x, n, v), v);
}

void EvaluateCubicSpline(const std::vector<double>& x, const std::vector<double>& ya, const std::vector<double>& y2,
                         const std::vector<double>& v, std::vector<double>& out)
{
    const std::size_t n = std::min({x.size(), ya.size(), y2.size()});
    out.resize(v.size());
    if (n < 2) {
        // Below two knots, every output gets the same constant.
        std::fill(out.begin(), out.end(), n == 0 ? 0.0 : ya[0]);
        return;
    }
    std::size_t k = 0;
    for (std::size_t j = 0; j < v.size(); ++j) {
        // The first point bisects; each later point starts from the last interval, which is cheap
        // for sorted input.
        k = j == 0 ? bisectInterval(x, n, v[j]) : followInterval(x, n, k, v[j]);
        out[j] = splinePiece(x, ya, y2, k, v[j]);
    }
}

void CAkima::CalcInterpolation(double xv, double& yv, double& dyv, const std::vector<double>& x,
                               const std::vector<double>& y, const std::vector<double>& t, int mode) const
{
    checkSizes(x, y, t);
    const std::size_t n = x.size();
    if (n == 0) {
        yv = 0.0;
        dyv = 0.0;
        return;
    }
    if (n == 1) {
        yv = y[0];
        dyv = 0.0;
        return;
    }
    if (n == 2) {
        // With two knots the result is a line through the first point with slope t[0], used on
        // both sides without holding end values, though the clamp still applies. For x = {0, 1}, y
        // = {1, 5}, t = {2, 9} and xv = -2, this gives 1 + (-2) * 2 = -3.
        yv = y[0] + (xv - x[0]) * t[0];
        dyv = t[0];
        if (mode > 0 && yv < std::min(y[0], y[1])) {
            yv = std::min(y[0], y[1]);
            dyv = 0.0;
        } else if (mode < 0 && yv > std::max(y[0], y[1])) {
            yv = std::max(y[0], y[1]);
            dyv = 0.0;
        }
        return;
    }
    // From three knots on, points outside the knots get the end value with zero slope.
    if (xv < x[0]) {
        yv = y[0];
        dyv = 0.0;
        return;
    }
    if (xv > x[n - 1]) {
        yv = y[n - 1];
        dyv = 0.0;
        return;
    }
    std::size_t i = 0;
    // Linear scan for the first interval whose right knot exceeds xv, capped at n-2, so xv ==
    // x[n-1] uses the last interval.
    while (i < n - 2 && !(xv < x[i + 1])) {
        ++i;
    }
    hermite(i, xv, yv, dyv, x, y, t, mode);
}

void CAkima::CalcInterpolation(const std::vector<double>& xs, std::vector<double>& ys, std::vector<double>& dys,
                               const std::vector<double>& x, const std::vector<double>& y,
                               const std::vector<double>& t, int mode) const
{
    checkSizes(x, y, t);
    const std::size_t n = x.size();
    ys.resize(xs.size());
    dys.resize(xs.size());
    // Below three knots, each point goes through the scalar form, which holds the special cases.
    if (n < 3) {
        for (std::size_t j = 0; j < xs.size(); ++j) {
            CalcInterpolation(xs[j], ys[j], dys[j], x, y, t, mode);
        }
        return;
    }
    std::size_t k = 0;
    bool bracketed = false;
    for (std::size_t j = 0; j < xs.size(); ++j) {
        const double xv = xs[j];
        // Outside points skip the search and leave k unchanged, so the next inside point still
        // starts from the last bracketed interval.
        if (xv < x[0] || xv > x[n - 1]) {
            ys[j] = xv < x[0] ? y[0] : y[n - 1];
            dys[j] = 0.0;
            continue;
        }
        // The first inside point bisects; after that the previous interval is tried first.
        k = bracketed ? followInterval(x, n, k, xv) : bisectInterval(x, n, xv);
        bracketed = true;
        hermite(k, xv, ys[j], dys[j], x, y, t, mode);
    }
}

}  // namespace kvra::math
