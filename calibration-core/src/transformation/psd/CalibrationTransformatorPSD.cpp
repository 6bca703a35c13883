/*
 * Wraps an inner transformator with a PSD polynomial. The inner maps raw values and indices to an
 * apparent mass, and the polynomial in √(apparent mass) maps that to mass. SetPolynomial fixes the
 * apparent-mass range, widening it around the parent mass when the polynomial is not monotonic,
 * and stores the end slopes; outside the range the mapping continues linearly with those slopes.
 * Mass to apparent mass has no closed form and goes through Invert, a Newton search guarded by
 * bisection. SetTransformator must run before SetPolynomial, which reads the inner transformator.
 */
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/SerializePraefixAndConstants.h"
#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/WidthConversions.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "ztl/NumericConversion.h"

namespace kvra::calibration {

namespace Transformation {

namespace {

constexpr const char* kClassName = "CalibrationTransformatorPSD";

// Throws std::invalid_argument naming the class when set is false.
void RequireSet(bool set, const char* what)
{
    if (!set) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(std::string("kvra::calibration::Transformation::") +
                                                         kClassName + ": " + what));
    }
}

bool HasStrictSignOf(double value, double reference)
{
    // Zero has no sign here, so with either argument equal to 0 the result is false.
    return (value > 0.0 && reference > 0.0) || (value < 0.0 && reference < 0.0);
}

// A named functor selects the scalar ApparentMassToMass overload for BatchTransformation, where
// the overloaded member name cannot be passed directly.
struct ApparentMassToMassTransformFunctor {
    const CalibrationTransformatorPSD* t;
    double operator()(double apparentMass) const { return t->ApparentMassToMass(apparentMass); }
};

}  // namespace

namespace detail {

int PSDDecoratorCalibMode::GetCalibMode() const
{
    const auto inner = GetTransformator();
    RequireSet(static_cast<bool>(inner), "no inner transformator");
    // An inner decorator is asked through its decorator face, and any other inner through the
    // plain transformator face; SetCalibMode below dispatches the same way.
    if (const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(inner)) {
        return decorator->GetCalibMode();
    }
    return inner->GetCalibMode();
}

void PSDDecoratorCalibMode::SetCalibMode(const int& mode)
{
    const auto inner = GetTransformator();
    RequireSet(static_cast<bool>(inner), "no inner transformator");
    if (const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(inner)) {
        decorator->SetCalibMode(mode);
        return;
    }
    inner->SetCalibMode(mode);
}

}  // namespace detail

CalibrationTransformatorPSD::CalibrationTransformatorPSD(ICalibrationTransformatorPtr inner,
                                                         ICalibrationPolynomialPSDPtr polynomial)
{
    // Order matters here: SetPolynomial converts the polynomial's index bounds through the inner
    // transformator.
    SetTransformator(inner);
    SetPolynomial(polynomial);
}

CalibrationTransformatorPSD::CalibrationTransformatorPSD(const CalibrationTransformatorPSD& other)
    : ICloneable(other),
      ICalibrationTransformator(other),
      ICalibrationTransformatorDecorator(other),
      ICalibrationTransformatorPSD(other),
      ICalibrationSerializationTransformators(other),
      detail::PSDOwnCalibMode(other),
      detail::PSDDecoratorCalibMode(other),
      CloneableAs(other),
      m_minIndex(other.m_minIndex),
      m_maxIndex(other.m_maxIndex),
      m_minAppMass(other.m_minAppMass),
      m_maxAppMass(other.m_maxAppMass),
      m_minAppMassValue(other.m_minAppMassValue),
      m_maxAppMassValue(other.m_maxAppMassValue),
      m_dLowDeriv(other.m_dLowDeriv),
      m_dHighDeriv(other.m_dHighDeriv),
      m_coefficients(other.m_coefficients),
      m_polynomial(CloneCast<ICalibrationPolynomialPSD>(other.m_polynomial)),
      m_inner(CloneCast<ICalibrationTransformator>(other.m_inner))
{
}

void CalibrationTransformatorPSD::SetTransformator(const ICalibrationTransformatorPtr& inner)
{
    // Throws on null, in which case the previous inner is kept.
    RequireSet(static_cast<bool>(inner), "the inner transformator must not be empty");
    m_inner = inner;
}

void CalibrationTransformatorPSD::SetPolynomial(const ICalibrationPolynomialPSDPtr& polynomial)
{
    RequireSet(static_cast<bool>(polynomial), "the PSD polynomial must not be empty");
    m_polynomial = polynomial;
    // The polynomial's argument range is an index range. Converted through the inner transformator
    // and widened by 0.001 on each side, it becomes the apparent-mass range.
    m_minIndex = polynomial->GetMinArg();
    m_maxIndex = polynomial->GetMaxArg();
    m_coefficients = polynomial->GetCoefficients();
    m_minAppMass = m_inner->DIndexToMass(m_minIndex) - 0.001;
    m_maxAppMass = m_inner->DIndexToMass(m_maxIndex) + 0.001;
    // With URefFull at or below 1e-12, the range stays as converted and the end slopes are not
    // recomputed.
    if (polynomial->GetURefFull() > 1e-12) {
        const double pm = polynomial->GetParentMass();
        const bool monotonic = IsMonotonic(m_minAppMass, m_maxAppMass, pm);
        const double d = Derivative(pm);
        // Only a non-monotonic polynomial that still rises at the parent mass gets a new range,
        // built around the parent mass.
        if (!monotonic && d > 0.0) {
            // Worked: a parent mass of 1000 starts the window at [800, 1000]. lo then steps down
            // by 50 to at most 600, and hi steps up by 50 to at most 1200, each stopping at the
            // first step that breaks monotony.
            double lo = 0.8 * pm;
            double hi = pm;
            if (IsMonotonic(lo, hi, pm)) {
                for (int step = 0; step < 4; ++step) {
                    const double lower = lo - 0.05 * pm;
                    if (!IsMonotonic(lower, pm, pm)) {
                        break;
                    }
                    lo = lower;
                }
            }
            // hi is widened only when the window from lo to the parent mass passes the test.
            if (IsMonotonic(lo, pm, pm)) {
                for (int step = 0; step < 4; ++step) {
                    const double higher = hi + 0.05 * pm;
                    if (!IsMonotonic(lo, higher, pm)) {
                        break;
                    }
                    hi = higher;
                }
            }
            m_minAppMass = lo;
            m_maxAppMass = hi;
        }
        // The slopes are taken 1e-6 inside the ends, so Evaluate uses the polynomial itself rather
        // than the extrapolation.
        m_dLowDeriv = Derivative(m_minAppMass + 1e-6);
        m_dHighDeriv = Derivative(m_maxAppMass - 1e-6);
    }
    // Invert brackets its search with these absolute values.
    m_minAppMassValue = std::fabs(m_minAppMass);
    m_maxAppMassValue = std::fabs(m_maxAppMass);
}

double CalibrationTransformatorPSD::Polynomial(double apparentMass) const
{
    // Negative apparent masses and an empty coefficient list give 0, because the square root is
    // not taken below 0.
    if (apparentMass < 0.0 || m_coefficients.empty()) {
        return 0.0;
    }
    const double s = std::sqrt(apparentMass);
    // Horner's scheme in s = √x: coefficients {1, 2, 3} at x = 4 give s = 2, then 3·2 + 2 = 8,
    // then 8·2 + 1 = 17, which equals 1 + 2·2 + 3·4.
    double value = m_coefficients.back();
    for (std::size_t k = m_coefficients.size() - 1; k-- > 0;) {
        value = value * s + m_coefficients[k];
    }
    return value;
}

double CalibrationTransformatorPSD::ApparentMassToMass(double apparentMass) const
{
    // Outside the range the mapping is the tangent line at the nearer end, using the slope stored
    // by SetPolynomial.
    if (apparentMass < m_minAppMass) {
        return Polynomial(m_minAppMass) + (apparentMass - m_minAppMass) * m_dLowDeriv;
    }
    if (apparentMass > m_maxAppMass) {
        return Polynomial(m_maxAppMass) + (apparentMass - m_maxAppMass) * m_dHighDeriv;
    }
    return Polynomial(apparentMass);
}

bool CalibrationTransformatorPSD::Evaluate(double x, double& value, double& derivative) const
{
    if (x < m_minAppMass) {
        value = ApparentMassToMass(x);
        derivative = m_dLowDeriv;
        return true;
    }
    if (x > m_maxAppMass) {
        value = ApparentMassToMass(x);
        derivative = m_dHighDeriv;
        return true;
    }
    // Inside the range, an x at or below 1e-32 (or NaN) returns false with both outputs 0, because
    // the k = 1 term divides by √x.
    if (!(x > 1e-32) || m_coefficients.empty()) {
        value = 0.0;
        derivative = 0.0;
        return false;
    }
    const double s = std::sqrt(x);
    value = Polynomial(x);
    derivative = 0.0;
    for (std::size_t k = 1; k < m_coefficients.size(); ++k) {
        // The derivative of c_k·x^(k/2) is (k/2)·c_k·x^(k/2 − 1), which equals (k/2)·c_k·s^(k −
        // 2); the constant term contributes nothing.
        derivative += (static_cast<double>(k) / 2.0) * m_coefficients[k] * std::pow(s, static_cast<double>(k) - 2.0);
    }
    return true;
}

double CalibrationTransformatorPSD::Derivative(double x) const
{
    double value = 0.0;
    double derivative = 0.0;
    // The success flag is ignored, so a failed evaluation yields a derivative of 0.
    Evaluate(x, value, derivative);
    return derivative;
}

bool CalibrationTransformatorPSD::IsMonotonic(double lo, double hi, double parentMass) const
{
    // The endpoints are checked first: a mapping that does not rise from lo to hi fails at once.
    if (ApparentMassToMass(hi) <= ApparentMassToMass(lo)) {
        return false;
    }
    // Signed whole numbers with lo clamped at 0: a negative lo or a hi below 1 ends the test here instead of
    // wrapping into billions of steps.
    const auto i0 = KVRA::ZTL::GENERIC::TruncateToInteger<std::int64_t>((lo < 0.0 ? 0.0 : lo) + 1.0);
    const auto i1 = KVRA::ZTL::GENERIC::TruncateToInteger<std::int64_t>(hi);
    if (i1 <= i0 || i1 - i0 <= 1) {  // i0 >= i1 - 1, without overflow at the ends of the range
        return true;
    }
    // Apparent masses come from stored calibrations: a range no instrument has would take the test forever.
    constexpr std::int64_t mostWholeNumbersTested = 1000000;
    if (i1 - i0 > mostWholeNumbersTested) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationTransformatorPSD: the apparent-mass range to test for monotony is wider than " +
            std::to_string(mostWholeNumbersTested)));
    }
    // Worked: lo 99.5 and hi 105.2 give i0 = 100 and i1 = 105, so the loop compares the pairs
    // (100, 101), (101, 102) and (102, 103).
    for (std::int64_t k = i0; k < i1 - 2; ++k) {
        if (ApparentMassToMass(static_cast<double>(k)) > ApparentMassToMass(static_cast<double>(k + 1))) {
            return false;
        }
    }
    // The slope must also be non-negative at the parent mass and at both ends.
    return !(Derivative(parentMass) < 0.0 || Derivative(lo) < 0.0 || Derivative(hi) < 0.0);
}

double CalibrationTransformatorPSD::Invert(double mass, double start, int startMode) const
{
    double lo = m_minAppMassValue;
    double hi = m_maxAppMassValue;
    // A start outside the bracket falls back to the midpoint.
    if (start < lo || start > hi) {
        start = (lo + hi) / 2.0;
    }
    double fLo = 0.0;
    double fHi = 0.0;
    double ignored = 0.0;
    Evaluate(lo, fLo, ignored);
    Evaluate(hi, fHi, ignored);
    // The tolerance is relative: a mass of 1000 must be matched within 1e-7.
    const double tolerance = mass * 1e-10;

    // Mode 1 first tries plain Newton from start. It moves on to the guarded search below when the
    // slope is nearly 0, when a step leaves the bracket, or after more than 100 steps.
    if (startMode == 1) {
        double x = start;
        for (int count = 1;; ++count) {
            double f = 0.0;
            double fp = 0.0;
            Evaluate(x, f, fp);
            if (std::fabs(f - mass) <= tolerance) {
                return x;
            }
            if (!(std::fabs(fp) > 1e-18)) {
                break;
            }
            x = x - (f - mass) / fp;
            if (x <= lo || x >= hi || count > 100) {
                break;
            }
        }
    }

    double a = fHi - mass;
    double b = fLo - mass;
    // Both ends on the same side of mass means mass is not bracketed, so the end whose mapped
    // value is nearer to mass is returned.
    if (a * b > 0.0) {
        return std::fabs(a) > std::fabs(b) ? lo : hi;
    }
    // Mode 1 restarts from the midpoint. Mode 0 first halves the bracket once, keeping the half
    // whose ends differ in sign, and starts from its midpoint. Other modes keep start.
    if (startMode == 1) {
        start = (lo + hi) / 2.0;
    } else if (startMode == 0) {
        const double mid = (lo + hi) / 2.0;
        const double fm = ApparentMassToMass(mid) - mass;
        if (HasStrictSignOf(fm, b)) {
            lo = mid;
            b = fm;
        } else {
            hi = mid;
            a = fm;
        }
        start = (lo + hi) / 2.0;
    }

    double x = start;
    double f = 0.0;
    double fp = 0.0;
    Evaluate(x, f, fp);
    if (std::fabs(f - mass) <= tolerance) {
        return x;
    }
    for (int step = 0; step < 100; ++step) {
        Evaluate(x, f, fp);
        if (std::fabs(fp) > 1e-18) {
            // A nearly flat slope skips the Newton step, and a step that leaves the bracket is
            // replaced by bisection, so x stays strictly inside lo and hi.
            x = x - (f - mass) / fp;
        }
        if (!(lo < x && x < hi)) {
            x = (lo + hi) / 2.0;
        }
        double e = 0.0;
        Evaluate(x, e, fp);
        e = e - mass;
        // The new residual replaces the end with the same sign, keeping the sign change between lo
        // and hi; a residual of exactly 0 replaces hi.
        if (a * b <= 0.0) {
            if (HasStrictSignOf(e, b)) {
                lo = x;
                b = e;
            } else {
                hi = x;
                a = e;
            }
        } else {
            x = std::fabs(b) > std::fabs(a) ? hi : lo;
            break;
        }
        // The search stops at tolerance or after 100 steps, returning the last x either way.
        if (std::fabs(e) <= tolerance) {
            break;
        }
    }
    return x;
}

double CalibrationTransformatorPSD::MassToApparentMass(double mass) const
{
    // Starts from the middle of the range, in mode 0.
    return Invert(mass, (m_minAppMass + m_maxAppMass) / 2.0, 0);
}

void CalibrationTransformatorPSD::ApparentMassToMass(const std::vector<double>& source,
                                                     std::vector<double>& destination) const
{
    Functors::BatchTransformation(ApparentMassToMassTransformFunctor{this}, source, destination);
}

void CalibrationTransformatorPSD::MassToApparentMass(const std::vector<double>& source,
                                                     std::vector<double>& destination) const
{
    std::vector<double> result;
    result.reserve(source.size());
    for (std::size_t k = 0; k < source.size(); ++k) {
        // Each mass after the first starts Newton from the previous result, which converges
        // quickly for sorted, closely spaced masses.
        result.push_back(k == 0 ? MassToApparentMass(source[k]) : Invert(source[k], result.back(), 1));
    }
    // Building into result and then swapping lets source and destination be the same vector, which
    // the in-place MassToRaw and MassToDIndex rely on.
    destination.swap(result);
}

int CalibrationTransformatorPSD::GetCalibrationStrategy() const
{
    return CalibrationStrategyPSD;
}

void CalibrationTransformatorPSD::SetMeasurementModeInfo(const IMeasurementModeInfoPtr& /*info*/)
{
    // Always throws, whatever info is passed.
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
        "CalibrationTransformatorPSD::SetMeasurementModeInfo: PSD transformator does not have measurement modes."));
}

bool CalibrationTransformatorPSD::IsEqual(ICalibrationTransformatorPtr other) const
{
    const auto decorator = std::dynamic_pointer_cast<ICalibrationTransformatorDecorator>(other);
    if (!decorator) {
        return false;
    }
    const auto otherInner = decorator->GetTransformator();
    // The inner transformators are compared first, and a peer without an inner is unequal.
    if (!otherInner || !m_inner->IsEqual(otherInner)) {
        return false;
    }
    const auto psd = std::dynamic_pointer_cast<ICalibrationTransformatorPSD>(other);
    if (!psd) {
        return false;
    }
    // The peer must also expose the PSD face, and then the polynomials decide.
    return m_polynomial->IsEqual(psd->GetPolynomial());
}

void CalibrationTransformatorPSD::MassToRaw(std::vector<double>& values) const
{
    // Mass becomes apparent mass before the inner conversion; the reverse directions below run the
    // inner step first.
    MassToApparentMass(values, values);
    m_inner->MassToRaw(values);
}

void CalibrationTransformatorPSD::MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const
{
    std::vector<double> apparent;
    MassToApparentMass(source, apparent);
    m_inner->MassToRaw(apparent, destination);
}

void CalibrationTransformatorPSD::RawToMass(std::vector<double>& values) const
{
    m_inner->RawToMass(values);
    Functors::BatchTransformation(ApparentMassToMassTransformFunctor{this}, values);
}

void CalibrationTransformatorPSD::RawToMass(const std::vector<double>& source, std::vector<double>& destination) const
{
    std::vector<double> apparent;
    m_inner->RawToMass(source, apparent);
    ApparentMassToMass(apparent, destination);
}

void CalibrationTransformatorPSD::MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const
{
    std::vector<double> apparent;
    MassToApparentMass(source, apparent);
    m_inner->MassToIndex(apparent, destination);
}

void CalibrationTransformatorPSD::MassToDIndex(std::vector<double>& values) const
{
    MassToApparentMass(values, values);
    m_inner->MassToDIndex(values);
}

void CalibrationTransformatorPSD::MassToDIndex(const std::vector<double>& source,
                                               std::vector<double>& destination) const
{
    std::vector<double> apparent;
    MassToApparentMass(source, apparent);
    m_inner->MassToDIndex(apparent, destination);
}

void CalibrationTransformatorPSD::DIndexToMass(std::vector<double>& values) const
{
    m_inner->DIndexToMass(values);
    Functors::BatchTransformation(ApparentMassToMassTransformFunctor{this}, values);
}

void CalibrationTransformatorPSD::DIndexToMass(const std::vector<double>& source,
                                               std::vector<double>& destination) const
{
    std::vector<double> apparent;
    m_inner->DIndexToMass(source, apparent);
    ApparentMassToMass(apparent, destination);
}

void CalibrationTransformatorPSD::IndexToMass(int first, int last, std::vector<double>& destination) const
{
    std::vector<double> apparent;
    m_inner->IndexToMass(first, last, apparent);
    ApparentMassToMass(apparent, destination);
}

void CalibrationTransformatorPSD::IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const
{
    std::vector<double> apparent;
    m_inner->IndexToMass(source, apparent);
    ApparentMassToMass(apparent, destination);
}

double CalibrationTransformatorPSD::IndexWidthToMassWidth(double mass, double indexWidth) const
{
    // The width conversions run on this transformator, so they include the PSD mapping.
    return IndexWindowToMassWidth(*this, mass, indexWidth);
}

double CalibrationTransformatorPSD::MassWidthToIndexWidth(double mass, double massWidth) const
{
    return MassWindowToIndexWidth(*this, mass, massWidth);
}

std::string CalibrationTransformatorPSD::ToString() const
{
    auto out = DumpStream();
    out << kClassName << "[ " << Prefix::PSD << '\n';
    out << '\t' << m_inner->ToString() << '\n';
    out << '\t' << m_polynomial->ToString() << '\n';
    out << "\tPolynomial coefficients[";
    for (const double c : m_coefficients) {
        out << c << ",";
    }
    out << "\t] " << '\n';
    // Qualified because two bases supply GetCalibMode; this prints the transformator's own mode,
    // not the inner one.
    out << "\t calibMode = " << detail::PSDOwnCalibMode::GetCalibMode() << '\n';
    out << "\t minIndex = " << m_minIndex << ", maxIndex = " << m_maxIndex << '\n';
    out << "\t minAppMass = " << m_minAppMass << ", maxAppMass = " << m_maxAppMass << '\n';
    out << "\t minAppMassValue = " << m_minAppMassValue << ", maxAppMassValue = " << m_maxAppMassValue << '\n';
    out << "\t dLowDeriv = " << m_dLowDeriv << ", dHighDeriv = " << m_dHighDeriv << '\n';
    out << "] " << '\n';
    return out.str();
}

void CalibrationTransformatorPSD::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    vlqlegacy::CALIBRATION::PSDCalibrationBlock block;
    // shared_from_this requires this object to be owned by a std::shared_ptr.
    PXVConversionUtil::MapPXV2TQF(block, std::dynamic_pointer_cast<const ICalibrationTransformatorPSD>(shared_from_this()));
    vlqlegacy::CALIBRATION::AppendCalibrationBlock(blob, block);
}

unsigned short CalibrationTransformatorPSD::GetSerializationTypeId() const
{
    return CalibrationTypeIdPSD;
}

void CalibrationTransformatorPSD::SerializeToString(std::string& text) const
{
    SerializeTransformatorTemplate(shared_from_this(), text);
}

std::string CalibrationTransformatorPSD::GetStringPrefix() const
{
    return Prefix::PSD;
}

void CalibrationTransformatorPSD::SerializeDataToString(std::string& text) const
{
    std::ostringstream out;
    ReadyCalibrationStream(out);
    out << Prefix::PSD << ' ';
    SerializePraefixAndConstants(m_inner, out);
    const bool drim = static_cast<bool>(std::dynamic_pointer_cast<ICalibrationPolynomialPSDDRIM>(m_polynomial));
    // Marker 2 flags a DRIM polynomial whose constants follow; 0 means nothing follows for the
    // polynomial.
    out << (drim ? 2 : 0) << ' ';
    if (drim) {
        const auto serialization = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(m_polynomial);
        if (!serialization) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "CalibrationTransformatorPSD::SerializeDataToString: drimPolynomial is not of type "
                "ICalibrationSerializationConstantsPtr"));
        }
        std::string polynomialText;
        serialization->SerializeConstantsToString(polynomialText);
        out << polynomialText;
    }
    // The own calibration mode always ends the record, for DRIM and non-DRIM polynomials alike.
    out << detail::PSDOwnCalibMode::GetCalibMode() << ' ';
    text += out.str();
}

}  // namespace Transformation

}  // namespace kvra::calibration
