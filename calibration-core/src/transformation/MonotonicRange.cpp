/*
 * Finds mass ranges in which a TOF-style calibration stays monotonic and convertible.
 * monotonicPolyShiftedSqrtRange maps a mass to x = sqrt(mass + shift), asks
 * math::monotonicPolyRange for the polynomial's monotonic x interval around that point and maps
 * its ends back to masses. findValidSubRange then walks each end toward the other, in steps that
 * grow with the mass, until a mass-to-raw-to-mass round trip succeeds.
 */
#include "calibration/transformation/MonotonicRange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"
#include "math/Polynomials.h"

namespace kvra::calibration {

namespace {

std::string rangeText(const char* label, double lower, double upper)
{
    std::ostringstream text = DumpStream();
    text << label << " [" << lower << "," << upper << "]";
    return text.str();
}

/// Whether the mass survives the way to raw and back.
bool convertible(const ICalibrationTransformator& t, double mass)
{
    try {
        t.RawToMass(t.MassToRaw(mass));
        return true;
    } catch (const std::bad_alloc&) {
        throw;  // the machine's shortage, not a mass the calibration cannot convert
    } catch (...) {
        return false;
    }
}

double finite(double value)
{
    // Maps plus or minus infinity to plus or minus the largest double so that stepping from it
    // works; NaN and finite values pass through unchanged.
    constexpr double kLargest = std::numeric_limits<double>::max();
    if (std::isinf(value)) {
        return value < 0.0 ? -kLargest : kLargest;
    }
    return value;
}

double stepFor(double mass)
{
    // At least 0.1, otherwise 1e-5 of the mass: 1000 gives 0.1, 50000 gives 0.5.
    return std::max(0.1, 1e-5 * std::abs(mass));
}

/// Moves `end` toward `other` step by step until the transformator converts it (or it reaches `other`). A walk
/// from an infinite end would take some 7e7 conversions: after MaxWalkSteps the range is refused.
double walkToConvertible(const ICalibrationTransformator& t, double end, double other)
{
    if (convertible(t, end)) {
        return end;
    }
    const double start = finite(end);
    const bool upward = start < other;
    end = start;
    // The walk stops at other even when other does not convert; the min/max clamp keeps end from
    // stepping past it.
    for (int steps = 0; end != other && !convertible(t, end); ++steps) {
        if (steps == MaxWalkSteps) {
            std::ostringstream text = DumpStream();
            text << "findValidSubRange: the transformator converts no mass within " << MaxWalkSteps
                 << " steps from " << start << " toward " << other << "; the range cannot be narrowed.";
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error(text.str()));
        }
        end = upward ? std::min(other, end + stepFor(end)) : std::max(other, end - stepFor(end));
    }
    return end;
}

}  // namespace

std::pair<double, double> monotonicPolyShiftedSqrtRange(const vigra::Polynomial<double>& p, double m0, double shift)
{
    const logging::Logger logger = logging::Logger::getLogger("kvra.calibration_core.monotonicPolySqrtRange");
    // A negative shifted mass has no real square root, so no time point exists for it.
    if (m0 + shift < 0.0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Mass->time mapping not defined for specified value of 'm0'"));
    }
    const auto [xl, xu] = math::monotonicPolyRange(p, std::sqrt(m0 + shift));
    // The text is only formatted when TRACE is enabled.
    if (logger.isEnabled(logging::Level::TRACE)) {
        logger.log(logging::Level::TRACE, rangeText("Calculated monotonic x range is:", xl, xu));
    }
    // A negative lower x is clamped to 0, so the lower mass is at least -shift; with shift 0, an x
    // range [-2, 30] gives masses [0, 900].
    const double ml = std::pow(std::max(xl, 0.0), 2.0) - shift;
    const double mu = std::pow(xu, 2.0) - shift;
    if (logger.isEnabled(logging::Level::TRACE)) {
        logger.log(logging::Level::TRACE, rangeText("Calculated monotonic mass range is:", ml, mu));
    }
    return {ml, mu};
}

std::pair<double, double> findValidSubRange(const ICalibrationTransformator& t, double lo, double hi)
{
    // Equal ends are returned without any conversion check.
    if (lo == hi) {
        return {lo, hi};
    }
    // The low end moves first; the high end then walks toward the already moved low end.
    lo = walkToConvertible(t, lo, hi);
    hi = walkToConvertible(t, hi, lo);
    return {lo, hi};
}

}  // namespace kvra::calibration
