#pragma once
// The TOF linear coefficient is stored as 1e12 / k and computed with as k; the conversion is its own inverse.

namespace kvra::calibration {

/// 1e12 / value, in either direction.
inline double ConvertTofC1(double value)
{
    return 1e12 / value;
}

}  // namespace kvra::calibration
