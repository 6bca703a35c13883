/*
 * Wraps an inner transformator and corrects masses with a function F built from a QPX polynomial.
 * Toward raw or index values, a mass passes through F and then through the inner transformator. On
 * the way back, the inner result passes through the inverse of F. SetPolynomial builds F and
 * caches the polynomial's mass range. MassToPreciseMassImpl inverts F, using a cheap first guess
 * and otherwise a bracketed search sized from that range and m_factor. The batch conversions run
 * serially or in parallel and turn element failures into one logic_error. A copy gets its own
 * clone of the inner transformator and rebuilds F from the source polynomial.
 */
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>

#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/WidthConversions.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "math/CFunction.h"
#include "calibration/transformation/Transformator.h"
#include "ztl/LittleEndian.h"

namespace kvra::calibration::Transformation {

namespace {

/// The strategy of F: a polynomial fading into the identity outside its range.
constexpr int CorrectionStrategy = 9;
/// A first guess 2m - F(m) closer than this is taken without iterating.
constexpr double FirstGuessTolerance = 1e-5;

// These are the messages thrown when a parallel batch reports a failure; the copying
// precise-to-mass batch uses the second one and every other batch uses the first.
const char* const BatchFailed = "a transformation failed, most likely due to bad calibration constants";
const char* const PreciseToMassBatchFailed = "QPX transformation failed, most likely due to bad calibration constants";

// Builds F with the fixed strategy and the parameter list {lo, hi, weight}; the status value is
// passed to the constructor and not read afterwards.
std::shared_ptr<const math::CFunction> MakeCorrection(double lo, double hi, double weight,
                                                      const std::vector<double>& coefficients)
{
    int status = 0;
    return std::make_shared<const math::CFunction>(CorrectionStrategy, std::vector<double>{lo, hi, weight},
                                                   coefficients, status);
}

[[noreturn]] void RaiseBatchFailure(const char* message)
{
    // Being noreturn lets the batch helpers end without a return path after the throw.
    KVRA_THROW_WITH_STACKTRACE(std::logic_error(message));
}

/// values[k] = scalar(values[k]) for every element; see the class comment for threads and failures.
template <class Scalar>
void ConvertInPlace(std::vector<double>& values, Scalar scalar, const char* message)
{
    // When threads may not be started, the conversion is a plain loop, and an exception from
    // scalar leaves the loop and propagates unchanged.
    if (!Functors::detail::MayStartThreads()) {
        for (double& value : values) {
            value = scalar(value);
        }
        return;
    }
    double* data = values.data();
    // A true result from ParallelFor means at least one element failed, and the whole batch is
    // then reported as a single logic_error carrying message.
    if (Functors::detail::ParallelFor<Functors::detail::AfterFailure::ConvertRest>(
            static_cast<std::int64_t>(values.size()), [&](std::int64_t k) { data[k] = scalar(data[k]); })) {
        RaiseBatchFailure(message);
    }
}

/// destination[k] = scalar(source[k]); failed elements stay 0.0.
template <class Scalar>
void ConvertInto(const std::vector<double>& source, std::vector<double>& destination, Scalar scalar,
                 const char* message)
{
    // If source and destination are the same vector, the clear below would empty the input before
    // it is read, so the conversion reads from a copy instead.
    if (&source == &destination) {
        const std::vector<double> copy = source;
        ConvertInto(copy, destination, scalar, message);
        return;
    }
    // The serial path fills the destination with push_back. The parallel path resizes after this
    // clear, so every slot starts at 0.0, and that is why failed elements stay 0.0.
    destination.clear();
    if (!Functors::detail::MayStartThreads()) {
        destination.reserve(source.size());
        for (const double value : source) {
            destination.push_back(scalar(value));
        }
        return;
    }
    // Every index must exist before threads write to it concurrently; push_back cannot be used
    // there.
    destination.resize(source.size());
    const double* in = source.data();
    double* out = destination.data();
    if (Functors::detail::ParallelFor<Functors::detail::AfterFailure::ConvertRest>(
            static_cast<std::int64_t>(source.size()), [&](std::int64_t k) { out[k] = scalar(in[k]); })) {
        RaiseBatchFailure(message);
    }
}

}  // namespace

// The range stays NaN until SetPolynomial stores a polynomial with coefficients.
CalibrationTransformatorQPX::CalibrationTransformatorQPX(ICalibrationTransformatorPtr inner,
                                                         ICalibrationPolynomialQPXPtr polynomial)
    : m_rangeLow(std::numeric_limits<double>::quiet_NaN()), m_rangeHigh(std::numeric_limits<double>::quiet_NaN())
{
    SetTransformator(inner);
    SetPolynomial(polynomial);
}

// Without an explicit inner transformator, a linear one is used.
CalibrationTransformatorQPX::CalibrationTransformatorQPX(ICalibrationPolynomialQPXPtr polynomial)
    : CalibrationTransformatorQPX(std::make_shared<CalibrationTransformatorLinear>(), std::move(polynomial))
{
}

// Enabled state and m_factor are copied. The copied F is replaced by a newly built one whenever
// the source has a polynomial; otherwise the range stays NaN.
CalibrationTransformatorQPX::CalibrationTransformatorQPX(const CalibrationTransformatorQPX& other)
    : m_rangeLow(std::numeric_limits<double>::quiet_NaN()), m_rangeHigh(std::numeric_limits<double>::quiet_NaN()),
      m_function(other.m_function), m_enabled(other.m_enabled), m_factor(other.m_factor)
{
    SetTransformator(CloneCastIfSet<ICalibrationTransformator>(other.GetTransformator()));
    if (other.m_polynomial) {
        SetPolynomial(other.m_polynomial);
    }
}

CalibrationTransformatorQPX::~CalibrationTransformatorQPX() = default;

ICalibrationPolynomialQPXPtr CalibrationTransformatorQPX::GetPolynomial() const
{
    // Callers get the result of CloneCastIfSet, not the stored pointer, and a null result when no
    // polynomial is stored.
    return CloneCastIfSet<ICalibrationPolynomialQPX>(m_polynomial);
}

void CalibrationTransformatorQPX::SetPolynomial(const ICalibrationPolynomialQPXPtr& polynomial)
{
    ICalibrationPolynomialQPXPtr clone = CloneCast<ICalibrationPolynomialQPX>(polynomial);
    std::vector<double> coefficients = clone->GetCoefficients();
    if (coefficients.empty()) {
        // No correction: keeping the previous one in force would convert with a polynomial that GetPolynomial,
        // the text and the block no longer report.
        m_polynomial = std::move(clone);
        m_function.reset();
        m_rangeLow = std::numeric_limits<double>::quiet_NaN();
        m_rangeHigh = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double lo = clone->GetMinMass();
    const double hi = clone->GetMaxMass();
    // Written as a negated comparison so that a NaN in either bound also throws: with lo = NaN, lo
    // <= hi is false.
    if (!(lo <= hi)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationTransformatorQPX::SetPolynomial: the mass range of the "
            "qpx polynomial is not ordered (minMass above maxMass or not a number)"));
    }
    // G(m) = m + P(m)
    if (coefficients.size() == 1) {
        coefficients.push_back(1.0);
    } else {
        coefficients[1] += 1.0;
    }
    // The range weight comes from F itself, whether or not the decorator is enabled, so that a clone of a disabled
    // decorator converts like its source once enabled.
    const auto first = MakeCorrection(lo, hi, 1.0, coefficients);
    // The deviations of F at the range ends are measured with weight 1 and used to choose the real
    // weight.
    const double eLo = (*first)(lo, 0) - lo;
    const double eHi = (*first)(hi, 0) - hi;
    const double d = eHi > eLo ? eHi : eLo;
    // The weight is e/(4 d²) with d the larger signed deviation, capped at 1. With d = 2 it is
    // about 0.17, and with d = 0.5 it is about 2.72, which becomes 1. When d is 0 the weight is
    // infinite, and when d is NaN the weight is NaN; both fail the check below and become 1.
    double weight = std::exp(1.0) * 0.25 / (d * d);
    if (!(weight < 1.0)) {
        weight = 1.0;
    }
    auto function = MakeCorrection(lo, hi, weight, coefficients);
    // State changes only after both MakeCorrection calls have succeeded, so a throw above leaves
    // the previous polynomial, range and F in force.
    m_polynomial = std::move(clone);
    m_rangeLow = lo;
    m_rangeHigh = hi;
    m_function = std::move(function);
}

double CalibrationTransformatorQPX::PreciseMassToMass(double preciseMass) const
{
    // When the decorator is disabled or has no F, this is the identity.
    return m_enabled && m_function ? (*m_function)(preciseMass, 0) : preciseMass;
}

double CalibrationTransformatorQPX::MassToPreciseMass(double mass) const
{
    return MassToPreciseMassImpl(mass);
}

double CalibrationTransformatorQPX::MassToPreciseMassImpl(double mass) const
{
    // The local shared_ptr keeps the F used for Inverse alive for the whole call.
    const std::shared_ptr<const math::CFunction> function = m_function;
    if (!m_enabled || !function) {
        return mass;
    }
    const double guess = mass - (PreciseMassToMass(mass) - mass);
    // Example: if F(m) = m + 0.01 near m, the guess is m - 0.01, and F(guess) = m, so the guess is
    // returned without a search.
    if (std::fabs(mass - PreciseMassToMass(guess)) < FirstGuessTolerance) {
        return guess;
    }
    // The search half-width is the largest of m_factor and twice F's deviation at each range end,
    // and the negated comparisons also replace a NaN. With m_factor 0.5 and deviations 0.2 at the
    // high end and 0.3 at the low end, s = 0.6 and the bracket is [m - 0.6, m + 0.6].
    double s = m_factor;
    const double atHigh = 2.0 * (PreciseMassToMass(m_rangeHigh) - m_rangeHigh);
    if (!(s > atHigh)) {
        s = atHigh;
    }
    const double atLow = 2.0 * (PreciseMassToMass(m_rangeLow) - m_rangeLow);
    if (!(s > atLow)) {
        s = atLow;
    }
    bool ok = false;
    double residual = 0.0;
    // Inverse searches the bracket for x with F(x) = mass. A failure is thrown rather than
    // returning an unchecked value, and the residual is not used here.
    const double x = function->Inverse(mass, mass - s, mass + s, ok, residual);
    if (!ok) {
        KVRA_THROW_WITH_STACKTRACE(std::logic_error("qpx polynomial could not be inverted in a unique way"));
    }
    return x;
}

void CalibrationTransformatorQPX::PreciseMassesToMasses(const std::vector<double>& source,
                                                        std::vector<double>& destination) const
{
    ConvertInto(source, destination, [this](double x) { return PreciseMassToMass(x); }, PreciseToMassBatchFailed);
}

void CalibrationTransformatorQPX::MassesToPreciseMasses(const std::vector<double>& source,
                                                        std::vector<double>& destination) const
{
    ConvertInto(source, destination, [this](double x) { return MassToPreciseMass(x); }, BatchFailed);
}

void CalibrationTransformatorQPX::PreciseMassesToMasses(std::vector<double>& values) const
{
    ConvertInPlace(values, [this](double x) { return PreciseMassToMass(x); }, BatchFailed);
}

void CalibrationTransformatorQPX::MassesToPreciseMasses(std::vector<double>& values) const
{
    ConvertInPlace(values, [this](double x) { return MassToPreciseMass(x); }, BatchFailed);
}

bool CalibrationTransformatorQPX::IsEqual(ICalibrationTransformatorPtr other) const
{
    const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(other);
    // Equality needs a decorator whose inner transformator equals ours and which is itself QPX
    // with an equal polynomial.
    if (!decorator || !Inner().IsEqual(decorator->GetTransformator())) {
        return false;
    }
    const auto qpx = std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(other);
    return qpx && m_polynomial->IsEqual(qpx->GetPolynomial());
}

// --- conversions: masses pass through F on the way in and through its inverse on the way out ---

void CalibrationTransformatorQPX::MassToRaw(std::vector<double>& values) const
{
    // F must run before the inner transformator here, and its inverse must run after it in the
    // RawToMass direction; swapping the order corrects the wrong quantity.
    PreciseMassesToMasses(values);
    Inner().MassToRaw(values);
}

void CalibrationTransformatorQPX::MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const
{
    PreciseMassesToMasses(source, destination);
    Inner().MassToRaw(destination);
}

double CalibrationTransformatorQPX::MassToRaw(double mass) const
{
    return Inner().MassToRaw(PreciseMassToMass(mass));
}

void CalibrationTransformatorQPX::RawToMass(std::vector<double>& values) const
{
    Inner().RawToMass(values);
    MassesToPreciseMasses(values);
}

void CalibrationTransformatorQPX::RawToMass(const std::vector<double>& source, std::vector<double>& destination) const
{
    Inner().RawToMass(source, destination);
    MassesToPreciseMasses(destination);
}

double CalibrationTransformatorQPX::RawToMass(double raw) const
{
    return MassToPreciseMass(Inner().RawToMass(raw));
}

void CalibrationTransformatorQPX::MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const
{
    // A temporary holds the corrected masses because the source is const and the destination holds
    // ints.
    std::vector<double> masses;
    PreciseMassesToMasses(source, masses);
    Inner().MassToIndex(masses, destination);
}

int CalibrationTransformatorQPX::MassToIndex(double mass) const
{
    return Inner().MassToIndex(PreciseMassToMass(mass));
}

void CalibrationTransformatorQPX::MassToDIndex(std::vector<double>& values) const
{
    PreciseMassesToMasses(values);
    Inner().MassToDIndex(values);
}

void CalibrationTransformatorQPX::MassToDIndex(const std::vector<double>& source,
                                               std::vector<double>& destination) const
{
    PreciseMassesToMasses(source, destination);
    Inner().MassToDIndex(destination);
}

double CalibrationTransformatorQPX::MassToDIndex(double mass) const
{
    return Inner().MassToDIndex(PreciseMassToMass(mass));
}

void CalibrationTransformatorQPX::DIndexToMass(std::vector<double>& values) const
{
    Inner().DIndexToMass(values);
    MassesToPreciseMasses(values);
}

void CalibrationTransformatorQPX::DIndexToMass(const std::vector<double>& source,
                                               std::vector<double>& destination) const
{
    Inner().DIndexToMass(source, destination);
    MassesToPreciseMasses(destination);
}

double CalibrationTransformatorQPX::DIndexToMass(double index) const
{
    return MassToPreciseMass(Inner().DIndexToMass(index));
}

void CalibrationTransformatorQPX::IndexToMass(int first, int last, std::vector<double>& destination) const
{
    Inner().IndexToMass(first, last, destination);
    MassesToPreciseMasses(destination);
}

void CalibrationTransformatorQPX::IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const
{
    Inner().IndexToMass(source, destination);
    MassesToPreciseMasses(destination);
}

double CalibrationTransformatorQPX::IndexToMass(int index) const
{
    return MassToPreciseMass(Inner().IndexToMass(index));
}

double CalibrationTransformatorQPX::IndexWidthToMassWidth(double mass, double indexWidth) const
{
    // The width is computed through this object's own conversions, so F is included.
    return IndexWindowToMassWidth<ICalibrationTransformator>(*this, mass, indexWidth);
}

double CalibrationTransformatorQPX::MassWidthToIndexWidth(double mass, double massWidth) const
{
    return MassWindowToIndexWidth<ICalibrationTransformator>(*this, mass, massWidth);
}

std::string CalibrationTransformatorQPX::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationTransformatorQPX[ " << GetStringPrefix() << '\n';
    // The inner transformator may be unset, and it is printed only when present.
    if (const ICalibrationTransformatorPtr inner = GetTransformator()) {
        out << inner->ToString();
    }
    if (m_polynomial) {
        out << m_polynomial->ToString();
    }
    out << "] " << '\n';
    return out.str();
}

// --- serialization ---

void CalibrationTransformatorQPX::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    vlqlegacy::CALIBRATION::QPXCalibrationBlock block;
    // The QPX block is filled from this object and appended after the inner transformator's blob
    // data, so it follows that data in the blob.
    PXVConversionUtil::MapPXV2TQF(block, std::dynamic_pointer_cast<const ICalibrationTransformatorQPX>(shared_from_this()));
    InnerSerialization().SerializeToBlob(blob);
    vlqlegacy::CALIBRATION::AppendCalibrationBlock(blob, block);
}

void CalibrationTransformatorQPX::SerializeToString(std::string& text) const
{
    SerializeTransformatorTemplate(shared_from_this(), text);
}

}  // namespace kvra::calibration::Transformation
