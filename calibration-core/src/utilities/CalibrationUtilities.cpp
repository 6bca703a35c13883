/*
 * Computes how well a transformator's masses match reference masses and edits the decorator chain
 * that may wrap it. Decorators such as bounds checkers and the QPX decorator each hold an inner
 * transformator. FindInChain walks inward and returns the first layer of the requested kind,
 * RemoveFromChain unlinks that layer by rewiring its parent, and SetBounds either updates a found
 * checker in place or wraps the transformator in a new one. The deviation functions share
 * SumOfSquares, which converts all raw values at once, and differ in residual kind and divisor;
 * each returns −1 when the conversion throws.
 */
#include "calibration/utilities/CalibrationUtilities.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/math/special_functions/gamma.hpp>

#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/utilities/IndexTruncation.h"

namespace kvra::calibration {

namespace {

/// The outermost decorator of kind Face in T's chain (T included); empty when there is none.
template <class Face, class Pointer>
auto FindInChain(const Pointer& t) -> std::shared_ptr<std::conditional_t<
    std::is_const_v<typename Pointer::element_type>, const Face, Face>>
{
    using Result = std::conditional_t<std::is_const_v<typename Pointer::element_type>, const Face, Face>;
    // T itself counts as a match before any inner layer is looked at.
    if (auto found = std::dynamic_pointer_cast<Result>(t)) {
        return found;
    }
    auto decorator = std::dynamic_pointer_cast<const ICalibrationTransformatorDecorator>(t);
    while (decorator) {
        const ICalibrationTransformatorPtr inner = decorator->GetTransformator();
        // inner is a non-const pointer, so the plain face is cast here.
        if (auto found = std::dynamic_pointer_cast<Face>(inner)) {
            return found;
        }
        decorator = std::dynamic_pointer_cast<const ICalibrationTransformatorDecorator>(inner);
    }
    return nullptr;
}

/// Unlinks the outermost decorator of kind Face from T's chain; see ICalibrationUtilities.
template <class Face>
ICalibrationTransformatorPtr RemoveFromChain(const ICalibrationTransformatorPtr& t)
{
    // When T itself is the layer to remove, its inner transformator is returned as the new
    // outermost, so callers must use the return value.
    if (std::dynamic_pointer_cast<Face>(t)) {
        return std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(t)->GetTransformator();
    }
    auto parent = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(t);
    while (parent) {
        const ICalibrationTransformatorPtr inner = parent->GetTransformator();
        if (std::dynamic_pointer_cast<Face>(inner)) {
            // The chain is changed in place: the parent skips the removed layer and points at that
            // layer's inner transformator, and the same outer T is returned.
            parent->SetTransformator(std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(inner)->GetTransformator());
            return t;
        }
        parent = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(inner);
    }
    // No layer of kind Face was found, so T is returned unchanged.
    return t;
}

/// Sets the bounds of the chain's checker of kind Face, or wraps a clone of T in a new Checker.
template <class Checker, class Face>
ICalibrationTransformatorPtr SetBounds(const std::shared_ptr<Face>& found, const ICalibrationTransformatorPtr& t,
                                       double lower, double upper)
{
    // A found checker is edited in place and returned itself, which equals T only when the checker
    // is T's outermost layer.
    if (found) {
        found->SetLowerBound(lower);
        found->SetUpperBound(upper);
        return std::dynamic_pointer_cast<ICalibrationTransformator>(found);
    }
    // With no checker in the chain, the new one becomes the outermost layer around T.
    return std::make_shared<Checker>(t, lower, upper);
}

// Plain keeps reference − mass; PositiveReference zeroes the residual wherever the reference is
// not positive; PositiveReferencePpm also divides by the reference and scales by 1e6.
enum class Residual { Plain, PositiveReference, PositiveReferencePpm };

/// Sum of the squared residuals of the first n pairs, or no value when the conversion fails.
bool SumOfSquares(const ICalibrationTransformator& t, const std::vector<double>& raw,
                  const std::vector<double>& reference, Residual kind, std::size_t& n, double& sum)
{
    std::vector<double> masses;
    try {
        t.RawToMass(raw, masses);
    } catch (const std::exception&) {
        return false;
    }
    // Extra entries in any of the three vectors are ignored.
    n = std::min({raw.size(), reference.size(), masses.size()});
    sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double residual = reference[i] - masses[i];
        if (kind != Residual::Plain) {
            // The negated comparison also zeroes the residual when the reference is NaN.
            if (!(reference[i] > 0.0)) {
                residual = 0.0;
            } else if (kind == Residual::PositiveReferencePpm) {
                // For example, reference 500 and mass 500.001 give −0.001 / 500 · 1e6 = −2 ppm.
                residual = residual / reference[i] * 1000000.0;
            }
        }
        sum += residual * residual;
    }
    return true;
}

double PlainDeviation(const ICalibrationTransformator& t, const std::vector<double>& raw,
                      const std::vector<double>& reference, Residual kind)
{
    std::size_t n = 0;
    double sum = 0.0;
    if (!SumOfSquares(t, raw, reference, kind, n, sum)) {
        return -1.0;
    }
    // With fewer than two pairs the n − 1 divisor would be zero, so 0.0 is returned instead.
    if (n < 2) {
        return 0.0;
    }
    // Sample deviation with n − 1: residuals 1, −1 and 0 give sqrt(2 / 2) = 1.
    return std::sqrt(sum / static_cast<double>(n - 1));
}

/// s / c4(n): the sample deviation for p parameters divided by its bias factor sqrt(2/(n-1)) G(n/2) / G((n-1)/2).
double CorrectedDeviation(const ICalibrationTransformator& t, const std::vector<double>& raw,
                          const std::vector<double>& reference, unsigned int parameterCount, Residual kind)
{
    std::size_t n = 0;
    double sum = 0.0;
    if (!SumOfSquares(t, raw, reference, kind, n, sum)) {
        return -1.0;
    }
    // With no more pairs than parameters there are no degrees of freedom left, so −1 marks the
    // result invalid.
    if (n <= parameterCount) {
        return -1.0;
    }
    const double count = static_cast<double>(n);
    // Unlike PlainDeviation, the divisor is n minus the parameter count.
    const double s = std::sqrt(sum / (count - static_cast<double>(parameterCount)));
    try {
        // With a = (n − 1) / 2, the factor sqrt(a)·Γ(a)/Γ(n/2) equals 1/c4(n). For n = 3, p = 1
        // and a sum of 2: s = 1, a = 1, Γ(1) = 1, Γ(1.5) ≈ 0.886, giving about 1.128.
        const double a = (count - 1.0) * 0.5;
        const double g1 = boost::math::tgamma(a);
        const double g2 = boost::math::tgamma(count * 0.5);
        if (g2 == 0.0) {
            return -1.0;
        }
        return std::sqrt(a) * g1 / g2 * s;
    } catch (...) {
        return -1.0;  // a pole (n = 1) or a value beyond the range of double
    }
}

}  // namespace

namespace Utilities {

ICalibrationTransformatorPtr CalibrationUtilities::GetInnermostTransformator(ICalibrationTransformatorPtr t) const
{
    ICalibrationTransformatorPtr current = t;
    // Every decorator layer is stripped; an undecorated T is returned as it is, and a null T stays
    // null.
    while (const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(current)) {
        current = decorator->GetTransformator();
    }
    return current;
}

void CalibrationUtilities::CalculateMassErrorsPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                                  const std::vector<double>& reference,
                                                  std::vector<double>& errors) const
{
    // Pairs beyond the shorter vector are ignored.
    const std::size_t n = std::min(raw.size(), reference.size());
    errors.clear();
    errors.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        errors.push_back(CalculateMassErrorPpm(t, raw[i], reference[i]));
    }
}

double CalibrationUtilities::CalculateMassErrorPpm(ICalibrationTransformatorPtr t, double raw, double reference) const
{
    const double mass = t->RawToMass(raw);
    // The sign is mass − reference, e.g. mass 100.0001 against reference 100 gives +1 ppm; a
    // non-positive reference yields 0.
    return reference > 0.0 ? (mass - reference) / reference * 1000000.0 : 0.0;
}

double CalibrationUtilities::CalculateCorrectedStandardDeviation(ICalibrationTransformatorPtr t,
                                                                 const std::vector<double>& raw,
                                                                 const std::vector<double>& reference,
                                                                 unsigned int parameterCount) const
{
    // Unlike CalculateStandardDeviation, residuals at non-positive references are zeroed here.
    return CorrectedDeviation(*t, raw, reference, parameterCount, Residual::PositiveReference);
}

double CalibrationUtilities::CalculateStandardDeviation(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                                        const std::vector<double>& reference) const
{
    return PlainDeviation(*t, raw, reference, Residual::Plain);
}

double CalibrationUtilities::CalculateCorrectedStandardDeviationPpm(ICalibrationTransformatorPtr t,
                                                                    const std::vector<double>& raw,
                                                                    const std::vector<double>& reference,
                                                                    unsigned int parameterCount) const
{
    return CorrectedDeviation(*t, raw, reference, parameterCount, Residual::PositiveReferencePpm);
}

double CalibrationUtilities::CalculateStandardDeviationPpm(ICalibrationTransformatorPtr t,
                                                           const std::vector<double>& raw,
                                                           const std::vector<double>& reference) const
{
    // Residuals at non-positive references are zeroed before the ppm scaling, and the divisor is n
    // − 1.
    return PlainDeviation(*t, raw, reference, Residual::PositiveReferencePpm);
}

ICalibrationTransformatorPtr CalibrationUtilities::SetRawBounds(ICalibrationTransformatorPtr t, double lower,
                                                                double upper) const
{
    // The checker type is given explicitly, while the face type is deduced from what
    // FindRawBoundsChecker returns.
    return SetBounds<Transformation::CalibrationTransformatorRawBoundsChecker>(FindRawBoundsChecker(t), t, lower,
                                                                               upper);
}

ICalibrationTransformatorPtr CalibrationUtilities::RemoveRawBoundsChecker(ICalibrationTransformatorPtr t) const
{
    return RemoveFromChain<ICalibrationTransformatorRawBoundsChecker>(t);
}

bool CalibrationUtilities::GetRawBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const
{
    const auto checker = FindRawBoundsChecker(t);
    if (!checker) {
        return false;
    }
    lower = checker->GetLowerBound();
    upper = checker->GetUpperBound();
    return true;
}

bool CalibrationUtilities::HasRawBoundsChecker(ICalibrationTransformatorPtr t) const
{
    return FindRawBoundsChecker(t) != nullptr;
}

ICalibrationTransformatorRawBoundsCheckerPtr CalibrationUtilities::FindRawBoundsChecker(
    ICalibrationTransformatorPtr t) const
{
    return FindInChain<ICalibrationTransformatorRawBoundsChecker>(t);
}

ICalibrationTransformatorPtr CalibrationUtilities::SetIndexBounds(ICalibrationTransformatorPtr t, int lower,
                                                                  int upper) const
{
    // The int bounds are widened to double, the form the checker stores.
    return SetBounds<Transformation::CalibrationTransformatorIndexBoundsChecker>(
        FindIndexBoundsChecker(t), t, static_cast<double>(lower), static_cast<double>(upper));
}

ICalibrationTransformatorPtr CalibrationUtilities::SetIndexBounds(ICalibrationTransformatorPtr t, double lower,
                                                                  double upper) const
{
    return SetBounds<Transformation::CalibrationTransformatorIndexBoundsChecker>(FindIndexBoundsChecker(t), t,
                                                                                 lower, upper);
}

bool CalibrationUtilities::GetIndexBounds(ICalibrationTransformatorPtr t, int& lower, int& upper) const
{
    const auto checker = FindIndexBoundsChecker(t);
    if (!checker) {
        return false;
    }
    // Bounds are stored as double, so this overload reads them back through TruncateToInt; use the
    // double overload to get the stored values unchanged.
    lower = TruncateToInt(checker->GetLowerBound());
    upper = TruncateToInt(checker->GetUpperBound());
    return true;
}

bool CalibrationUtilities::GetIndexBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const
{
    const auto checker = FindIndexBoundsChecker(t);
    if (!checker) {
        return false;
    }
    lower = checker->GetLowerBound();
    upper = checker->GetUpperBound();
    return true;
}

ICalibrationTransformatorPtr CalibrationUtilities::RemoveIndexBoundsChecker(ICalibrationTransformatorPtr t) const
{
    return RemoveFromChain<ICalibrationTransformatorIndexBoundsChecker>(t);
}

bool CalibrationUtilities::HasIndexBoundsChecker(ICalibrationTransformatorPtr t) const
{
    return FindIndexBoundsChecker(t) != nullptr;
}

ICalibrationTransformatorIndexBoundsCheckerPtr CalibrationUtilities::FindIndexBoundsChecker(
    ICalibrationTransformatorPtr t) const
{
    return FindInChain<ICalibrationTransformatorIndexBoundsChecker>(t);
}

bool CalibrationUtilities::HasQPXDecorator(ICalibrationTransformatorPtr t) const
{
    return FindQPXDecorator(t) != nullptr;
}

// With a const pointer FindInChain's result type is const Face, so this overload hands back a
// const decorator and the one below a mutable one.
ICalibrationTransformatorQPXConstPtr CalibrationUtilities::FindQPXDecorator(ICalibrationTransformatorConstPtr t) const
{
    return FindInChain<ICalibrationTransformatorQPX>(t);
}

ICalibrationTransformatorQPXPtr CalibrationUtilities::FindQPXDecorator(ICalibrationTransformatorPtr t) const
{
    return FindInChain<ICalibrationTransformatorQPX>(t);
}

ICalibrationTransformatorPtr CalibrationUtilities::RemoveQPXDecorator(ICalibrationTransformatorPtr t) const
{
    return RemoveFromChain<ICalibrationTransformatorQPX>(t);
}

}  // namespace Utilities

ICalibrationUtilitiesPtr CreateCalibrationUtilities()
{
    // Each call creates a new instance.
    return std::make_shared<Utilities::CalibrationUtilities>();
}

}  // namespace kvra::calibration
