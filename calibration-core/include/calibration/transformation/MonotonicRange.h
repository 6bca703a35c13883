#pragma once
// Monotonic and convertible mass ranges of calibrations.

#include <utility>

#include <vigra/polynomial.hxx>

#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration {

/// The mass range (lower, upper) around m0 on which t = p(sqrt(m + shift)) is strictly increasing: the monotonic
/// range of p around sqrt(m0 + shift), squared back to masses (a lower x end below 0 gives -shift). Raises
/// std::runtime_error "Mass->time mapping not defined for specified value of 'm0'" when m0 + shift < 0, and the
/// errors of kvra::math::monotonicPolyRange. Logs both ranges at TRACE
/// ("kvra.calibration_core.monotonicPolySqrtRange").
std::pair<double, double> monotonicPolyShiftedSqrtRange(const vigra::Polynomial<double>& p, double m0, double shift);

/// Steps an end may walk in findValidSubRange before the range is refused.
inline constexpr int MaxWalkSteps = 1000;

/// [lo, hi] narrowed from both ends until the transformator converts each end to raw and back without an error:
/// the lower end steps up, then the upper end down, by max(0.1, 1e-5 |m|) per step (an infinite end starts at the
/// largest finite double). A range that is invalid throughout ends with both ends equal. An end that still does
/// not convert after MaxWalkSteps steps raises std::runtime_error naming where its walk started (a walk from an
/// infinite end would otherwise take some 7e7 conversions).
std::pair<double, double> findValidSubRange(const ICalibrationTransformator& t, double lo, double hi);

}  // namespace kvra::calibration
