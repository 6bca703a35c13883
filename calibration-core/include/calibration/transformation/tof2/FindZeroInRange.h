#pragma once
// Brent's bracketing root finder (the classic zeroin arrangement), a template on the function object.

#include <cmath>
#include <stdexcept>

namespace kvra::calibration::Transformation {

/// An estimate of a zero of f in [a, b]: stops when the bracket is within 4.440892098500626e-16 |b| + tol / 2, on an
/// exact zero or after maxIterations (not an error). Neither a zero at an end nor a sign change is tested.
/// tol < 0 raises std::runtime_error "findZeroInRange(): tol < 0.", a >= b "findZeroInRange(): b <= a."
/// (plain throws).
template <class F>
double findZeroInRange(double a, double b, F f, double tol, unsigned maxIterations, unsigned* iterations = nullptr)
{
    unsigned local = 0;
    unsigned& count = iterations != nullptr ? *iterations : local;
    count = 0;
    if (tol < 0) {
        throw std::runtime_error("findZeroInRange(): tol < 0.");
    }
    if (!(a < b)) {
        throw std::runtime_error("findZeroInRange(): b <= a.");
    }
    double ya = f(a);
    double yb = f(b);
    double c = a;
    double yc = ya;
    while (count < maxIterations) {
        const double prev = b - a;
        if (std::fabs(yc) < std::fabs(yb)) {
            a = b;
            b = c;
            c = a;
            ya = yb;
            yb = yc;
            yc = ya;
        }
        const double tolAct = std::fabs(b) * 4.440892098500626e-16 + tol * 0.5;
        double step = (c - b) * 0.5;
        if (std::fabs(step) <= tolAct || yb == 0) {
            break;
        }
        if (std::fabs(prev) >= tolAct && std::fabs(ya) > std::fabs(yb)) {
            const double cb = c - b;
            double p = 0.0;
            double q = 0.0;
            if (a == c) {
                const double t1 = yb / ya;
                p = cb * t1;
                q = 1.0 - t1;
            } else {
                q = ya / yc;
                const double t1 = yb / yc;
                const double t2 = yb / ya;
                p = t2 * (cb * q * (q - t1) - (b - a) * (t1 - 1.0));
                q = (q - 1.0) * (t1 - 1.0) * (t2 - 1.0);
            }
            if (p > 0) {
                q = -q;
            } else {
                p = -p;
            }
            if (p < 0.75 * cb * q - std::fabs(tolAct * q) * 0.5 && p < std::fabs(prev * q * 0.5)) {
                step = p / q;
            }
        }
        if (std::fabs(step) < tolAct) {
            step = step > 0 ? tolAct : -tolAct;
        }
        a = b;
        ya = yb;
        b = b + step;
        yb = f(b);
        if ((yb > 0 && yc > 0) || (yb < 0 && yc < 0)) {
            c = a;
            yc = ya;
        }
        ++count;
    }
    return b;
}

}  // namespace kvra::calibration::Transformation
