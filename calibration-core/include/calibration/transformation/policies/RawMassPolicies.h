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

/// The law is in the square root of the mass.
struct SquareRoot {
    static double Apply(double x) { return ssqrt(x); }
    static double Invert(double x) { return ssq(x); }
};

/// The law is in the mass itself.
struct NoSquareRoot {
    static double Apply(double x) { return x; }
    static double Invert(double x) { return x; }
};

namespace detail {
[[noreturn]] void ThrowNotLinearComputation();
[[noreturn]] void ThrowNotQuadraticComputation();
[[noreturn]] void ThrowComplexSolution();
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

template <class Root>
class RMQuadratic;

/// t = c2 * m + ssqrt(c1 * m) + c0; the inverse solves the quadratic in x = ssqrt(m) without cancellation and
/// raises std::logic_error (plain throw) for a negative discriminant.
template <>
class RMQuadratic<SquareRoot> {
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
        b = 0 > c1 ? -std::sqrt(-c1) : std::sqrt(c1);
        bb = c1;
    }
    double MassToRaw(double mass) const
    {
        const double r = ssqrt(c1 * mass);
        return ((c2 * mass) + r) + c0;
    }
    double RawToMass(double raw) const
    {
        const double d = c0 > raw ? bb - ((raw - c0) * 4.0) * c2 : bb - ((c0 - raw) * 4.0) * c2;
        if (0 > d) {
            detail::ThrowComplexSolution();
        }
        const double q = (std::sqrt(d) * s + b) * (-0.5);
        return ssq((c0 - raw) / q);
    }

private:
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double s = 1.0;
    double b = 0.0;
    double bb = 0.0;
};

}  // namespace kvra::calibration::Transformation
