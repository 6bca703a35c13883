#pragma once
// The width conversions that transformators and decorators share, computed through the transformator's own
// conversions (so a decorator's correction or clamping applies).

#include <cmath>

namespace kvra::calibration::Transformation {

/// |DIndexToMass(hi) - DIndexToMass(lo)| over the index window of `indexWidth` centred on MassToDIndex(mass); a
/// window reaching below index 0 is moved up to start there.
template <class T>
double IndexWindowToMassWidth(const T& t, double mass, double indexWidth)
{
    const double d = t.MassToDIndex(mass);
    const double h = indexWidth * 0.5;
    double lo = d - h;
    double hi = h + d;
    if (lo < 0.0) {
        hi = hi - lo;
        lo = 0.0;
    }
    return std::fabs(t.DIndexToMass(hi) - t.DIndexToMass(lo));
}

/// |MassToDIndex(hi) - MassToDIndex(lo)| over the mass window of `massWidth` centred on `mass`; a window reaching
/// below the mass of index 0 is moved up to start there.
template <class T>
double MassWindowToIndexWidth(const T& t, double mass, double massWidth)
{
    const double h = massWidth * 0.5;
    double lo = mass - h;
    double hi = h + mass;
    const double m0 = t.IndexToMass(0);
    if (m0 >= lo) {
        lo = m0;
        hi = m0 + massWidth;
    }
    return std::fabs(t.MassToDIndex(hi) - t.MassToDIndex(lo));
}

}  // namespace kvra::calibration::Transformation
