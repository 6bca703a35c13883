/*
 * Finds the mass range where the cubic TOF2 transformator is monotonic and round-trips mass to
 * time and back within an acceptable error. The model is time = c0 + Q1·x + c2·x² + c3·x³ with x =
 * sqrt(mass + dm). usableMassRange drives the steps: getUsableMonotonicMassRange intersects the
 * monotonic ranges of the cubic and of its quadratic part, getUsableMonotonicTimeRange maps those
 * masses to times under both and intersects again, and exactRawToMass turns the time bounds back
 * into masses by root finding. A zero search then pulls in any end where the round-trip error is
 * too large. Constants are read afresh from the functional constants on every call.
 */
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <vigra/polynomial.hxx>

#include "calibration/transformation/MonotonicRange.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "calibration/transformation/tof2/FindZeroInRange.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"

namespace kvra::calibration::Transformation {

namespace {

const char* const kLoggerName = "kvra.calibration_core.CalibrationTransformatorTOF2Cubic";

/// C0, C1, C2, C3 and dm of the TOF2 face.
struct Tof2Coefficients {
    double c0, c1, c2, c3, dm;
    // Linear coefficient of the model in x; for example c1 = 1e6 gives sqrt(1e6) = 1000. A c1 of
    // zero gives infinity and a negative c1 gives NaN.
    double Q1() const { return std::sqrt(1e12 / c1); }
};

Tof2Coefficients Coefficients(const ICalibrationTransformator& t)
{
    // A null result means the functional constants belong to another family, which is rejected
    // with invalid_argument.
    const auto tof2 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF2>(t.GetFunctionalConstants());
    if (!tof2) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationTransformatorTOF2Cubic: functional constants are not of "
            "type ICalibrationConstantsFunctionalTOF2"));
    }
    // dm is the constants' computation shift, the offset added to mass before the square root.
    return {tof2->GetC0(), tof2->GetC1(), tof2->GetC2(), tof2->GetC3(), tof2->GetComputationShift()};
}

vigra::Polynomial<double> Polynomial(std::vector<double> coefficients)
{
    // Coefficients run in ascending order of power, so the degree is the size less one; callers
    // here pass three or four, giving degree 2 or 3.
    return vigra::Polynomial<double>(coefficients.begin(), static_cast<unsigned int>(coefficients.size() - 1));
}

std::string RangeToString(const std::pair<double, double>& range)
{
    auto text = DumpStream();
    text << "[ " << range.first << " / " << range.second << " ]";
    return text.str();
}

void Trace(const std::string& text)
{
    const logging::Logger logger = logging::Logger::getLogger(kLoggerName);
    if (logger.isEnabled(logging::Level::TRACE)) {
        logger.log(logging::Level::TRACE, text);
    }
}

bool TraceEnabled()
{
    return logging::Logger::getLogger(kLoggerName).isEnabled(logging::Level::TRACE);
}

/// |RawToMass(MassToRaw(m)) - m| - acceptable error, through the transformator's interface.
struct RoundTripError {
    const ICalibrationTransformator& t;
    double acceptableError;
    // Positive where the round trip misses by more than acceptableError and non-positive where it
    // fits, so the boundary of the usable range is a zero of this function.
    double operator()(double mass) const { return std::fabs(t.RawToMass(t.MassToRaw(mass)) - mass) - acceptableError; }
};

// Intersection of the two ranges: the larger lower end and the smaller upper end, e.g. [10, 500]
// and [20, 400] give [20, 400]. The result can be empty, with second below first, and callers
// check for that.
std::pair<double, double> Overlap(const std::pair<double, double>& exact, const std::pair<double, double>& approx)
{
    return {exact.first > approx.first ? exact.first : approx.first,
            approx.second > exact.second ? exact.second : approx.second};
}

}  // namespace

double CalibrationTransformatorTOF2Cubic::exactRawToMass(double time, double lower, double upper) const
{
    const Tof2Coefficients k = Coefficients(*this);
    std::vector<double> coefficients = {k.c0 - time, k.Q1(), k.c2, k.c3};
    // Dropping trailing zero coefficients keeps the polynomial's degree honest, e.g. c3 = 0 leaves
    // a quadratic for the solver.
    while (coefficients.size() > 1 && coefficients.back() == 0.0) {
        coefficients.pop_back();
    }
    // Fewer than three coefficients means both c2 and c3 are zero, so a linear or constant
    // polynomial is refused here rather than solved.
    if (coefficients.size() < 3) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Failed to determine roots of polynomial: order < 2."));
    }
    // All complex roots, polished on the original polynomial and ordered by ascending real part. vigra's Laguerre
    // solver stands in for its eigenvalue method, whose matrix classes do not build as C++20; the roots are the same.
    std::vector<std::complex<double>> roots;
    if (!vigra::polynomialRoots(Polynomial(coefficients), roots, true)) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Failed to determine roots of polynomial. Vigra returned error."));
    }
    std::vector<double> real;
    for (const auto& root : roots) {
        // Only roots with an imaginary part of exactly zero are treated as real.
        if (root.imag() == 0.0) {
            real.push_back(root.real());
        }
    }
    for (const double x : real) {
        const double mass = x * x - k.dm;
        // Roots are in ascending real order, so the smallest non-negative x whose mass x² − dm
        // falls inside [lower, upper] wins.
        if (x >= 0 && lower <= mass && mass <= upper) {
            return mass;
        }
    }
    // No root maps into the range, e.g. through round-off at an end, so the bound whose time lies
    // nearer is returned: with tl = 10 and tu = 20, mid is 15 and a time of 16 picks upper. A NaN
    // time also picks upper, since the comparison is negated.
    const double tl = MassToRaw(lower);
    const double tu = MassToRaw(upper);
    const double mid = (tu + tl) * 0.5;
    const bool chooseUpper = !(time < mid);
    if (TraceEnabled()) {
        auto text = CalibrationOutputStream(16);
        text << "Round-off handling; roots = ";
        for (const double x : real) {
            text << x << ' ';
        }
        Trace(text.str());
        auto times = CalibrationOutputStream(20);
        times << "- time = " << time << ", " << tl << ", " << tu;
        Trace(times.str());
        Trace(std::string("- choosing ") + (chooseUpper ? "upper" : "lower") + " boundary.");
    }
    return chooseUpper ? upper : lower;
}

std::pair<double, double> CalibrationTransformatorTOF2Cubic::monotonicMassRange(double m0) const
{
    const Tof2Coefficients k = Coefficients(*this);
    return monotonicPolyShiftedSqrtRange(Polynomial({k.c0, k.Q1(), k.c2, k.c3}), m0, k.dm);
}

std::pair<double, double> CalibrationTransformatorTOF2Cubic::getUsableMonotonicMassRange(double massInside) const
{
    const Tof2Coefficients k = Coefficients(*this);
    if (TraceEnabled()) {
        auto text = DumpStream();
        text << "getUsableMonotonicMassRange(" << massInside << ")";
        Trace(text.str());
    }
    // The approximation uses only c0, Q1 and c2, the quadratic part of the model.
    const auto approx = monotonicPolyShiftedSqrtRange(Polynomial({k.c0, k.Q1(), k.c2}), massInside, k.dm);
    Trace("monotonic range approx = " + RangeToString(approx));
    // Called through the interface so that the virtual dispatch reaches any override of
    // monotonicMassRange in a more derived class.
    const auto exact = static_cast<const ICalibrationTransformator&>(*this).monotonicMassRange(massInside);
    auto range = Overlap(exact, approx);
    Trace("       monotonic range = " + RangeToString(range));
    // An empty intersection collapses to the single point range.first, which usableMassRange takes
    // to mean there is no usable range.
    if (range.second < range.first) {
        range.second = range.first;
    }
    return range;
}

std::pair<double, double> CalibrationTransformatorTOF2Cubic::getUsableMonotonicTimeRange(
    const std::pair<double, double>& massRange) const
{
    const Tof2Coefficients k = Coefficients(*this);
    if (TraceEnabled()) {
        auto text = DumpStream();
        text << "getUsableMonotonicTimeRange(" << massRange.first << ", " << massRange.second << ")";
        Trace(text.str());
    }
    const auto quadratic = [&](double m) {
        const double x = std::sqrt(m + k.dm);
        return (k.c2 * x + k.Q1()) * x + k.c0;
    };
    // Times at both mass ends under the quadratic part alone, evaluated by Horner's rule in x =
    // sqrt(m + dm).
    const std::pair<double, double> approx = {quadratic(massRange.first), quadratic(massRange.second)};
    Trace("     time range approx = " + RangeToString(approx));
    const std::pair<double, double> exact = {MassToRaw(massRange.first), MassToRaw(massRange.second)};
    Trace("      time range exact = " + RangeToString(exact));
    // Only times valid under both the exact and the quadratic model are kept.
    const auto result = Overlap(exact, approx);
    Trace("     usable time range = " + RangeToString(result));
    return result;
}

std::pair<double, double> CalibrationTransformatorTOF2Cubic::usableMassRange(double massInside,
                                                                              double acceptableError) const
{
    if (TraceEnabled()) {
        const Tof2Coefficients k = Coefficients(*this);
        auto constants = CalibrationOutputStream(20);
        constants << k.c0 << ' ' << k.c1 << ' ' << k.c2 << ' ' << k.c3 << ' ' << k.dm;
        auto text = DumpStream();
        text << "usableMassRange() for " << constants.str() << ", mass_inside = " << massInside
             << ", acceptable_error = " << acceptableError;
        Trace(text.str());
    }
    const auto masses = getUsableMonotonicMassRange(massInside);
    // A collapsed mass range is returned as it is, with no time mapping or round-trip check.
    if (masses.first == masses.second) {
        return masses;
    }
    const auto times = getUsableMonotonicTimeRange(masses);
    // An empty or NaN time range means the quadratic approximation disagrees with the exact one,
    // and {0, 0} is returned with a warning.
    if (!(times.first < times.second)) {
        const logging::Logger logger = logging::Logger::getLogger(kLoggerName);
        if (logger.isEnabled(logging::Level::WARN)) {
            logger.log(logging::Level::WARN, "Usable time ranges don't overlap. Bad quadratic approximation.");
        }
        return {0.0, 0.0};
    }
    const double lo = exactRawToMass(times.first, masses.first, masses.second);
    // An infinite upper time leaves the mass range unbounded above, so the largest double stands
    // in rather than solving for a root.
    const double hi = std::isinf(times.second) ? std::numeric_limits<double>::max()
                                               : exactRawToMass(times.second, masses.first, masses.second);
    Trace(RangeToString({lo, hi}));
    // Each end is pulled in by one mass unit; if they would cross, both meet at the midpoint, e.g.
    // lo = 100 and hi = 101.5 both become 100.75.
    double loShrunk = lo + 1.0;
    double hiShrunk = hi - 1.0;
    if (loShrunk >= hiShrunk) {
        loShrunk = hiShrunk = (lo + hi) * 0.5;
    }
    // The round-trip check runs only on a non-degenerate range and a non-zero acceptableError.
    if (loShrunk != hiShrunk && acceptableError != 0.0) {
        const RoundTripError f{*this, acceptableError};
        // Each bracket below relies on f being non-positive at massInside, so a failure there
        // cannot be repaired by shrinking.
        if (f(massInside) > 0) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
                "usableMassRange(): round-trip error at specified mass inside range already too large"));
        }
        if (f(loShrunk) > 0) {
            Trace("need to restrict left-hand end of allowed range");
            // f is positive at loShrunk and non-positive at massInside, so a sign change lies
            // between them and the zero becomes the new left end.
            loShrunk = findZeroInRange(loShrunk, massInside, f, 0.0, 1000);
        }
        if (f(hiShrunk) > 0) {
            Trace("need to restrict right-hand end of allowed range");
            // Same bracket on the right: non-positive at massInside, positive at hiShrunk.
            hiShrunk = findZeroInRange(massInside, hiShrunk, f, 0.0, 1000);
        }
        Trace("Restricted round-trip error => " + RangeToString({loShrunk, hiShrunk}));
    }
    return {loShrunk, hiShrunk};
}

}  // namespace kvra::calibration::Transformation
