#pragma once
// Piecewise cubic interpolation of tabulated data: the cubic spline from knot values and second derivatives, and
// the cubic Hermite interpolation from knot values and slopes (as an Akima interpolant uses it).

#include <vector>

namespace kvra::math {

/// The cubic spline with knots x (ascending), values ya and second derivatives y2 at v; outside the knots the
/// first or last piece continues. Uses the first min(sizes) knots; 0.0 without knots.
double EvaluateCubicSpline(const std::vector<double>& x, const std::vector<double>& ya, const std::vector<double>& y2,
                           double v);
/// The scalar form for every v (out takes the size of v), keeping the bracket of the previous input.
void EvaluateCubicSpline(const std::vector<double>& x, const std::vector<double>& ya, const std::vector<double>& y2,
                         const std::vector<double>& v, std::vector<double>& out);

/// Cubic Hermite interpolation over knots x (ascending) with values y and slopes t.
class CAkima {
public:
    /// Value yv and derivative dyv at xv. Constant continuation outside the knots (three or more knots), linear
    /// with slope t[0] for two. mode > 0 keeps a value at or above the smaller knot value of its interval,
    /// mode < 0 at or below the larger one (the derivative becomes 0 where a bound applies).
    /// Raises std::invalid_argument when y and x differ in size, or when t holds fewer slopes than there are knots.
    void CalcInterpolation(double xv, double& yv, double& dyv, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& t, int mode) const;
    /// The scalar form for every xs (ys and dys take its size), keeping the bracket of the previous input.
    void CalcInterpolation(const std::vector<double>& xs, std::vector<double>& ys, std::vector<double>& dys,
                           const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& t,
                           int mode) const;
};

}  // namespace kvra::math
