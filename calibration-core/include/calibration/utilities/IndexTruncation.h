#pragma once
// Truncation of a double toward zero into int, defined for every double.

#include <limits>

namespace kvra::calibration {

/// x truncated toward zero; values beyond the int range saturate at its limits, NaN gives INT_MIN.
inline int TruncateToInt(double x)
{
    if (!(x > -2147483649.0)) {  // NaN too
        return std::numeric_limits<int>::min();
    }
    if (x >= 2147483648.0) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(x);
}

}  // namespace kvra::calibration
