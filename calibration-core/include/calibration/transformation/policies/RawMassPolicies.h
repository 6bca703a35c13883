#pragma once
// Raw-mass policies of the Transformator template: the relation between raw value (flight time, raw mass) and m/z,
// with coefficients cached from the functional constants when they are set. Element functions are inline and
// allocate nothing; they are evaluated in exactly the order written.

#include <cmath>
#include <stdexcept>

#include "calibration/ICalibrationConstantsFunctional.h"

namespace kvra::calibration::Transformation {

/// Signed square root: sqrt(x) for x >= 0 (and NaN), -sqrt(-x) below.
inline double ssqrt(double x)
{
    return x < 0.0 ? -std::sqrt(-x) : std::sqrt(x);
}

/// Signed square: d * d for d >= 0 (and NaN), -(d * d) below; inverts ssqrt.
inline double ssq(double d)
{
    return d < 0.0 ? -(d * d) : d * d;
}

/// The law is in the square root of the mass: quadratic law t = (c2 m + ssqrt(c1 m)) + c0, whose discriminant
/// starts from c1 itself.
struct SquareRoot {
    static double Apply(double x) { return ssqrt(x); }
    static double Invert(double x) { return ssq(x); }
    static double Quadratic(double c0, double c1, double c2, double m) { return ((c2 * m) + ssqrt(c1 * m)) + c0; }
    static double DiscriminantTerm(double c1) { return c1; }
};

/// The law is in the mass itself: quadratic law ((m m) c2 + c1 m) + c0, discriminant from c1 c1.
struct NoSquareRoot {
    static double Apply(double x) { return x; }
    static double Invert(double x) { return x; }
    static double Quadratic(double c0, double c1, double c2, double m) { return ((m * m) * c2 + c1 * m) + c0; }
    static double DiscriminantTerm(double c1) { return c1 * c1; }
};

namespace detail {
[[noreturn]] void ThrowNotLinearComputation();
[[noreturn]] void ThrowNotQuadraticComputation();
[[noreturn]] void ThrowComplexSolution();
[[noreturn]] void ThrowNotShift();
[[noreturn]] void ThrowNotCubicComputation();

/// The root of c2 x|x| + b x + (c0 - v) = 0 (|v - c0| in the discriminant) that adds b and the root of the
/// discriminant with equal signs, so that nothing cancels: (c0 - v) / q with q = (sqrt(D) s + b) (-0.5). A negative
/// discriminant raises std::logic_error (plain throw).
inline double StableRoot(double c0, double c2, double s, double b, double bb, double v)
{
    const double d = c0 > v ? bb - ((v - c0) * 4.0) * c2 : bb - ((c0 - v) * 4.0) * c2;
    if (0 > d) {
        ThrowComplexSolution();
    }
    const double q = (std::sqrt(d) * s + b) * (-0.5);
    return (c0 - v) / q;
}
}  // namespace detail

/// raw = c0 + Root(c1 * mass); mass = Root^-1(raw - c0) / c1.
template <class Root>
class RMLinear {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        const auto linear = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalComputationLinear>(constants);
        if (!linear) {
            detail::ThrowNotLinearComputation();
        }
        c0 = linear->GetComputationC0();
        c1 = linear->GetComputationC1();
    }
    double MassToRaw(double mass) const { return c0 + Root::Apply(c1 * mass); }
    double RawToMass(double raw) const { return Root::Invert(raw - c0) / c1; }

private:
    double c0 = 0.0;
    double c1 = 0.0;
};

/// The policy P with its two directions swapped: RMInverse<RMLinear<NoSquareRoot>> gives mass = c1 * raw + c0.
template <class P>
class RMInverse {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        inner.UpdateFunctionalConstants(constants);
    }
    double MassToRaw(double mass) const { return inner.RawToMass(mass); }
    double RawToMass(double raw) const { return inner.MassToRaw(raw); }

private:
    P inner;
};

/// The quadratic law of Root (closed) and its inverse, the stable root with b = Root::Apply(c1) and
/// bb = Root::DiscriminantTerm(c1), which raises std::logic_error (plain throw) for a negative discriminant.
/// RMQuadratic<SquareRoot> is the TOF law in the mass; RMInverse<RMQuadratic<NoSquareRoot>> the ion-trap law,
/// quadratic in the raw mass.
template <class Root>
class RMQuadratic {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        const auto quadratic =
            std::dynamic_pointer_cast<ICalibrationConstantsFunctionalComputationQuadratic>(constants);
        if (!quadratic) {
            detail::ThrowNotQuadraticComputation();
        }
        c0 = quadratic->GetComputationC0();
        c1 = quadratic->GetComputationC1();
        c2 = quadratic->GetComputationC2();
        s = 0 > c1 ? -1.0 : 1.0;
        b = Root::Apply(c1);
        bb = Root::DiscriminantTerm(c1);
    }
    double MassToRaw(double mass) const { return Root::Quadratic(c0, c1, c2, mass); }
    double RawToMass(double raw) const { return Root::Invert(detail::StableRoot(c0, c2, s, b, bb, raw)); }

private:
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double s = 1.0;
    double b = 0.0;
    double bb = 0.0;
};

/// t = ((c3 x + c2) x + c1) x + c0 with x = ssqrt(M) and c1 = ssqrt(k); the inverse has a fixed cost: the stable
/// root of the quadratic part, then for x0 > 0 and c3 != 0 a rescaling by the cubic (floored at 20) and two Newton
/// steps sharing one derivative.
template <class Root>
class RMCubic;

template <>
class RMCubic<SquareRoot> {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        const auto cubic = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalComputationCubic>(constants);
        if (!cubic) {
            detail::ThrowNotCubicComputation();
        }
        c0 = cubic->GetComputationC0();
        k = cubic->GetComputationC1();
        c2 = cubic->GetComputationC2();
        c3 = cubic->GetComputationC3();
        s = k < 0 ? -1.0 : 1.0;
        c1 = ssqrt(k);
    }
    /// T(M).
    double MassToRaw(double mass) const
    {
        const double x = ssqrt(mass);
        return ((c3 * x + c2) * x + c1) * x + c0;
    }
    double RawToMass(double raw) const
    {
        double x = detail::StableRoot(c0, c2, s, c1, k, raw);
        if (x > 0 && c3 != 0) {
            double tc = MassToRaw(x * x);
            if (!(tc > 20.0)) {
                tc = 20.0;
            }
            const double x1 = (x * raw) / tc;
            const double d = ((x1 * 3.0) * c3 + (c2 + c2)) * x1 + c1;
            const double x2 = x1 - (MassToRaw(ssq(x1)) - raw) / d;
            x = x2 - (MassToRaw(ssq(x2)) - raw) / d;
        }
        return ssq(x);
    }

private:
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
    double s = 1.0;
    double k = 0.0;
};

/// The policy P on the shifted mass M = m + dm: raw = P(dm + m), m = P^-1(raw) - dm; dm is the shift of the
/// functional constants (checked: constants without the shift face raise std::invalid_argument).
template <class P>
class RMShift {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        const auto shift = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalComputationShift>(constants);
        if (!shift) {
            detail::ThrowNotShift();
        }
        dm = shift->GetComputationShift();
        inner.UpdateFunctionalConstants(constants);
    }
    double MassToRaw(double mass) const { return inner.MassToRaw(dm + mass); }
    double RawToMass(double raw) const { return inner.RawToMass(raw) - dm; }

private:
    double dm = 0.0;
    P inner;
};

}  // namespace kvra::calibration::Transformation
