#pragma once
// The closeness test of floating-point calibration constants.

#include <algorithm>
#include <cmath>

namespace kvra::calibration {

/// Three double machine epsilons.
inline constexpr double CloseRelativeTolerance = 6.661338147750939e-16;

/// a and b are close when max(|a|, |b|) * 6.661338147750939e-16 >= |b - a|. Two zeros are close; a NaN is never
/// close to anything and two equal infinities are not close (their difference is NaN).
inline bool AreClose(double a, double b)
{
    return std::max(std::fabs(a), std::fabs(b)) * CloseRelativeTolerance >= std::fabs(b - a);
}

}  // namespace kvra::calibration
