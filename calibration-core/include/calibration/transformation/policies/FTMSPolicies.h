#pragma once
// Policies of the FTMS transformators: the frequency grid with its index clamp, the adjustment of the physical
// constants' modes whenever constants are set, the reciprocal wrapper (the FTMS laws are in x = 1 / m) and the
// quadratic-tilt law f = c0 + c1 x + c2 x^2 with its flipped, continued quadratic solver.

#include <cmath>
#include <memory>

#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationConstantsPhysical.h"

namespace kvra::calibration::detail {

[[noreturn]] void ThrowNegativeSlope();
[[noreturn]] void ThrowConstantPolynomial();

/// The root of b * x + c = 0: -(c / b) for b > 0; b < 0 raises "Case b*x + c with negative slope.", b 0 or NaN
/// "Polynomial is constant." (std::runtime_error with a stack trace).
inline double solveFlippedContinuedQuadraticEquationDegenerate(double b, double c)
{
    if (b > 0.0) {
        return -(c / b);
    }
    if (b < 0.0) {
        ThrowNegativeSlope();
    }
    ThrowConstantPolynomial();
}

}  // namespace kvra::calibration::detail

namespace kvra::calibration::Transformation {

namespace detail {
[[noreturn]] void ThrowNotPhysicalFTMS();
[[noreturn]] void ThrowNotFunctionalFTMS(const char* operation);
[[noreturn]] void ThrowNotPhysicalFTMSFace(const char* operation);
}  // namespace detail

/// Clamps a grid index into [0, N - 1]: x >= N gives N - 1, then x < 0 gives 0; a NaN passes. N is the size of
/// the FTMS physical constants (0 until they are set).
class FTMSIndexChecker {
public:
    /// Physical constants without the FTMS face raise std::logic_error; N then stays.
    void UpdatePhysicalConstants(const ICalibrationConstantsPhysicalPtr& constants)
    {
        const auto ftms = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(constants);
        if (!ftms) {
            detail::ThrowNotPhysicalFTMS();
        }
        m_size = static_cast<double>(ftms->GetSize());
    }
    double Check(double index) const
    {
        if (index >= m_size) {
            index = m_size - 1.0;
        }
        if (0.0 > index) {
            index = 0.0;
        }
        return index;
    }

private:
    double m_size = 0.0;
};

/// A raw-index policy whose indices pass the checker on the way in (index to raw) and on the way out (raw to index).
template <class RawIndexPolicy, class Checker>
class IndexCheck {
public:
    void UpdatePhysicalConstants(const ICalibrationConstantsPhysicalPtr& constants)
    {
        m_rawIndex.UpdatePhysicalConstants(constants);
        m_checker.UpdatePhysicalConstants(constants);
    }
    double IndexToRaw(int index, double offset) const
    {
        return m_rawIndex.DIndexToRaw(m_checker.Check(static_cast<double>(index)), offset);
    }
    double DIndexToRaw(double index, double offset) const
    {
        return m_rawIndex.DIndexToRaw(m_checker.Check(index), offset);
    }
    double RawToDIndex(double raw, double offset) const { return m_checker.Check(m_rawIndex.RawToDIndex(raw, offset)); }

private:
    RawIndexPolicy m_rawIndex;
    Checker m_checker;
};

/// Copies the functional constants' FTMS raw mode and calibration mode into the physical constants, so the grid is
/// always derived with the functional modes. Nothing happens without physical constants; constants without the FTMS
/// faces raise std::invalid_argument naming the missing face.
struct ConstantsSettingAdjustForFTMS {
    void Apply(const ICalibrationConstantsFunctionalPtr& functional, const ICalibrationConstantsPhysicalPtr& physical)
    {
        if (!physical) {
            return;
        }
        const auto functionalFtms = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS>(functional);
        if (!functionalFtms) {
            detail::ThrowNotFunctionalFTMS("ConstantsSettingAdjustForFTMS::Apply");
        }
        const auto physicalFtms = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(physical);
        if (!physicalFtms) {
            detail::ThrowNotPhysicalFTMSFace("ConstantsSettingAdjustForFTMS::Apply");
        }
        physicalFtms->SetFTMSRawMode(functionalFtms->GetFTMSRawMode());
        physicalFtms->SetCalibMode(functionalFtms->GetCalibMode());
    }
};

/// The law of P taken in the reciprocal mass: raw = P(1 / m), m = 1 / P^-1(raw).
template <class P>
class RMReciprocal {
public:
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants)
    {
        m_inner.UpdateFunctionalConstants(constants);
    }
    double MassToRaw(double mass) const { return m_inner.MassToRaw(1.0 / mass); }
    double RawToMass(double raw) const { return 1.0 / m_inner.RawToMass(raw); }

private:
    P m_inner;
};

/// f = c0 + c1 x + c2 x^2 in the inverse mass x; the inverse is the root on the rising branch, continued
/// monotonically (x rises with f) where the parabola has no real root.
class RMQuadraticTilt {
public:
    /// c0, c1 from the linear computation view, c2 from the quadratic one; constants without the quadratic view
    /// raise std::invalid_argument and keep the cache.
    void UpdateFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants);
    /// The frequency at inverse mass x: (x * x * c2) + (c1 * x + c0).
    double MassToRaw(double x) const { return (x * x * m_c2) + (m_c1 * x + m_c0); }
    double RawToMass(double raw) const { return RawToInverseMass(raw); }
    /// The inverse mass at frequency f. Fails only for c2 == 0 with c1 <= 0 or NaN (the degenerate solver).
    double RawToInverseMass(double f) const
    {
        const double a = m_c2;
        const double b = m_c1;
        const double c = m_c0 - f;
        if (a == 0.0) {
            return calibration::detail::solveFlippedContinuedQuadraticEquationDegenerate(b, c);
        }
        const double d = (b * b) - ((a * 4.0) * c);
        if (d >= 0.0) {
            if (b >= 0.0) {
                const double q = (std::sqrt(d) + b) * -0.5;
                return c / q;
            }
            return ((b - std::sqrt(d)) * -0.5) / a;
        }
        const double s = std::sqrt(-d);
        if (b > 0.0 || b != b) {
            return -((((-b) - s) * -0.5) / a);
        }
        return (c - (b * b) / (a + a)) / ((s - b) * -0.5);
    }

private:
    double m_c0 = 0.0;
    double m_c1 = 0.0;
    double m_c2 = 0.0;
};

}  // namespace kvra::calibration::Transformation
