#pragma once
// Defined conversions of floating values to integers, for values read from stored data.

#include <cmath>
#include <concepts>
#include <limits>

namespace KVRA::ZTL::GENERIC {

/// A stored floating value as an integer: toward zero, saturating at the integer type's limits, NaN -> 0
/// (-2.7 -> -2; -1.5 as an unsigned type -> 0; 1e30 as int -> INT_MAX).
template <std::integral Int, std::floating_point Float>
Int TruncateToInteger(Float value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    const Float truncated = std::trunc(value);
    if (truncated <= static_cast<Float>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    // The largest value of a 32- or 64-bit type is not exact in floating point; compare against 2^digits.
    const Float limit = std::ldexp(Float{1}, std::numeric_limits<Int>::digits);
    if (truncated >= limit) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(truncated);
}

}  // namespace KVRA::ZTL::GENERIC
