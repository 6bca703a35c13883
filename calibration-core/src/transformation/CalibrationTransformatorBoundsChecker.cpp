/*
 * Wraps another transformator and clamps values to a [lower, upper] range on one axis, chosen at
 * compile time by BoundsKind: the Raw kind clamps raw values and the Index kind clamps index
 * values. Each value conversion forwards to the wrapped transformator through Inner(). Depending
 * on the method, clamping runs on the input before the inner call or on the result after it. Width
 * conversions are computed through the checker's own conversions, so the bounds shape them too.
 * Both kinds are explicitly instantiated at the end, which is what makes these out-of-line members
 * available to other files.
 */
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"

#include <cmath>
#include <stdexcept>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/transformation/WidthConversions.h"
#include "calibration/utilities/IndexTruncation.h"
#include "calibration/transformation/Transformator.h"

namespace kvra::calibration::Transformation {

namespace {

// True selects raw-axis clamping; any other kind clamps on the index axis instead.
constexpr bool ClampsRaw(BoundsKind kind) { return kind == BoundsKind::Raw; }

template <BoundsKind Kind>
constexpr const char* ClassName()
{
    // Class name written at the head of ToString's dump, one per kind.
    return Kind == BoundsKind::Raw ? "CalibrationTransformatorRawBoundsChecker"
                                   : "CalibrationTransformatorIndexBoundsChecker";
}

}  // namespace

// Bounds are stored as given; neither their order nor NaN is checked here, so Clamp and ClampIndex
// decide what such bounds do.
template <BoundsKind Kind>
CalibrationTransformatorBoundsChecker<Kind>::CalibrationTransformatorBoundsChecker(ICalibrationTransformatorPtr inner,
                                                                                   double lower, double upper)
    : m_lower(lower), m_upper(upper)
{
    this->SetTransformator(CloneCast<ICalibrationTransformator>(inner));
}

template <BoundsKind Kind>
CalibrationTransformatorBoundsChecker<Kind>::CalibrationTransformatorBoundsChecker(
    const CalibrationTransformatorBoundsChecker& other)
    : m_lower(other.m_lower), m_upper(other.m_upper)
{
    this->SetTransformator(CloneCastIfSet<ICalibrationTransformator>(other.GetTransformator()));
}

// The lower bound is applied first and the upper second, so with lower above upper every non-NaN
// value ends at upper: lower 10, upper 5 and x 3 give 10, then 5. A NaN x or a NaN bound fails
// both comparisons, so a NaN x comes back unchanged and a NaN bound clamps nothing.
template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::Clamp(double x) const
{
    if (m_lower > x) {
        x = m_lower;
    }
    if (x > m_upper) {
        x = m_upper;
    }
    return x;
}

// Integer results are clamped against the bounds truncated toward zero; a NaN bound clamps nothing.
template <BoundsKind Kind>
int CalibrationTransformatorBoundsChecker<Kind>::ClampIndex(int x) const
{
    // Example: an upper bound of 9.9 truncates to 9, so index 10 becomes 9; a lower bound of -0.5
    // truncates to 0, so index -1 becomes 0.
    if (!std::isnan(m_lower) && TruncateToInt(m_lower) > x) {
        x = TruncateToInt(m_lower);
    }
    if (!std::isnan(m_upper) && x > TruncateToInt(m_upper)) {
        x = TruncateToInt(m_upper);
    }
    return x;
}

// Applies Clamp to each element in place; an empty vector is left as it is.
template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::ClampAll(std::vector<double>& values) const
{
    for (double& value : values) {
        value = Clamp(value);
    }
}

// The integer overload goes through ClampIndex, so whole-number results are held to the truncated
// bounds rather than the double ones.
template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::ClampAll(std::vector<int>& values) const
{
    for (int& value : values) {
        value = ClampIndex(value);
    }
}

// Equal only to a checker of the same kind whose inner transformator compares equal and whose
// bounds match exactly. The cast fails for the other kind or for a non-checker, and a NaN bound
// never matches under ==.
template <BoundsKind Kind>
bool CalibrationTransformatorBoundsChecker<Kind>::IsEqual(ICalibrationTransformatorPtr other) const
{
    const auto checker = std::dynamic_pointer_cast<BoundsCheckerFace<Kind>>(other);
    if (!checker || !this->Inner().IsEqual(checker->GetTransformator())) {
        return false;
    }
    return checker->GetLowerBound() == m_lower && checker->GetUpperBound() == m_upper;
}

// --- mass and raw ---

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::MassToRaw(std::vector<double>& values) const
{
    // Mass in, raw out: the Raw kind clamps the raw results after the inner conversion, and the
    // Index kind passes them through.
    this->Inner().MassToRaw(values);
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(values);
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::MassToRaw(const std::vector<double>& source,
                                                            std::vector<double>& destination) const
{
    this->Inner().MassToRaw(source, destination);
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::MassToRaw(double mass) const
{
    const double raw = this->Inner().MassToRaw(mass);
    return ClampsRaw(Kind) ? Clamp(raw) : raw;
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::RawToMass(std::vector<double>& values) const
{
    // Raw in, mass out, so the Raw kind clamps the inputs before the conversion, overwriting the
    // caller's raw values in place.
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(values);
    }
    this->Inner().RawToMass(values);
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::RawToMass(const std::vector<double>& source,
                                                            std::vector<double>& destination) const
{
    if constexpr (ClampsRaw(Kind)) {
        // A copy is clamped so the caller's const source stays untouched.
        std::vector<double> clamped = source;
        ClampAll(clamped);
        this->Inner().RawToMass(clamped, destination);
    } else {
        this->Inner().RawToMass(source, destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::RawToMass(double raw) const
{
    return this->Inner().RawToMass(ClampsRaw(Kind) ? Clamp(raw) : raw);
}

// --- mass and index ---

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::MassToIndex(const std::vector<double>& source,
                                                              std::vector<int>& destination) const
{
    // For the Index kind, the integer results are clamped afterwards against the truncated bounds.
    this->Inner().MassToIndex(source, destination);
    if constexpr (!ClampsRaw(Kind)) {
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
int CalibrationTransformatorBoundsChecker<Kind>::MassToIndex(double mass) const
{
    // The Raw kind forwards unchanged. The Index kind takes the fractional index, clamps it
    // against the untruncated bounds and only then converts it to int, whereas the vector overload
    // clamps after conversion against truncated bounds.
    if constexpr (ClampsRaw(Kind)) {
        return this->Inner().MassToIndex(mass);
    } else {
        return ToIntegerIndex(Clamp(this->Inner().MassToDIndex(mass)));
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::MassToDIndex(std::vector<double>& values) const
{
    this->Inner().MassToDIndex(values);
    if constexpr (!ClampsRaw(Kind)) {
        ClampAll(values);
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::MassToDIndex(const std::vector<double>& source,
                                                               std::vector<double>& destination) const
{
    this->Inner().MassToDIndex(source, destination);
    if constexpr (!ClampsRaw(Kind)) {
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::MassToDIndex(double mass) const
{
    const double index = this->Inner().MassToDIndex(mass);
    return ClampsRaw(Kind) ? index : Clamp(index);
}

// --- index and raw ---

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::IndexToRaw(const std::vector<int>& source,
                                                             std::vector<double>& destination) const
{
    this->Inner().IndexToRaw(source, destination);
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::IndexToRaw(int index) const
{
    // The Raw kind clamps the raw result. The Index kind forwards the int as a fractional index
    // and does not clamp it.
    if constexpr (ClampsRaw(Kind)) {
        return Clamp(this->Inner().IndexToRaw(index));
    } else {
        return this->Inner().DIndexToRaw(static_cast<double>(index));
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::DIndexToRaw(std::vector<double>& values) const
{
    this->Inner().DIndexToRaw(values);
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(values);
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::DIndexToRaw(const std::vector<double>& source,
                                                              std::vector<double>& destination) const
{
    this->Inner().DIndexToRaw(source, destination);
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::DIndexToRaw(double index) const
{
    const double raw = this->Inner().DIndexToRaw(index);
    return ClampsRaw(Kind) ? Clamp(raw) : raw;
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::RawToIndex(const std::vector<double>& source,
                                                             std::vector<int>& destination) const
{
    // The Raw kind clamps a copy of the raw inputs before the call; the Index kind clamps the
    // integer results after it.
    if constexpr (ClampsRaw(Kind)) {
        std::vector<double> clamped = source;
        ClampAll(clamped);
        this->Inner().RawToIndex(clamped, destination);
    } else {
        this->Inner().RawToIndex(source, destination);
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
int CalibrationTransformatorBoundsChecker<Kind>::RawToIndex(double raw) const
{
    // The scalar form clamps only for the Index kind, and only the integer result; the raw input
    // is not clamped here for either kind.
    const int index = this->Inner().RawToIndex(raw);
    return ClampsRaw(Kind) ? index : ClampIndex(index);
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::RawToDIndex(std::vector<double>& values) const
{
    // values holds raw inputs before the call and indices after it, so raw bounds must be applied
    // before the call and index bounds after it.
    if constexpr (ClampsRaw(Kind)) {
        ClampAll(values);
        this->Inner().RawToDIndex(values);
    } else {
        this->Inner().RawToDIndex(values);
        ClampAll(values);
    }
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::RawToDIndex(const std::vector<double>& source,
                                                              std::vector<double>& destination) const
{
    if constexpr (ClampsRaw(Kind)) {
        std::vector<double> clamped = source;
        ClampAll(clamped);
        this->Inner().RawToDIndex(clamped, destination);
    } else {
        this->Inner().RawToDIndex(source, destination);
        ClampAll(destination);
    }
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::RawToDIndex(double raw) const
{
    // Only the Index kind clamps, and it clamps the resulting fractional index; the raw input is
    // passed through for both kinds.
    const double index = this->Inner().RawToDIndex(raw);
    return ClampsRaw(Kind) ? index : Clamp(index);
}

// --- widths, through the checker's own conversions ---

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::IndexWidthToMassWidth(double mass, double indexWidth) const
{
    // *this is passed rather than Inner(), so the width is derived from the checker's clamped
    // conversions.
    return IndexWindowToMassWidth<ICalibrationTransformator>(*this, mass, indexWidth);
}

template <BoundsKind Kind>
double CalibrationTransformatorBoundsChecker<Kind>::MassWidthToIndexWidth(double mass, double massWidth) const
{
    // The Raw kind uses the generic window helper, again through *this.
    if constexpr (ClampsRaw(Kind)) {
        return MassWindowToIndexWidth<ICalibrationTransformator>(*this, mass, massWidth);
    } else {
        // The Index kind works from the mass window [mass - w/2, mass + w/2] and the mass span
        // covered by the truncated index bounds.
        const double low = mass - massWidth * 0.5;
        const double high = mass + massWidth * 0.5;
        const double mA = this->IndexToMass(TruncateToInt(m_lower));
        const double mB = this->IndexToMass(TruncateToInt(m_upper));
        // min and max order the span because IndexToMass may map the lower index to the higher
        // mass.
        const double massMin = std::min(mA, mB);
        const double massMax = std::max(mA, mB);
        double result = 0.0;
        // Window inside the span: the width is the distance in fractional index between the
        // window's ends, e.g. mass 150 and width 10 measure from 145 to 155.
        if (massMin <= low && high <= massMax) {
            result = std::fabs(this->MassToDIndex(high) - this->MassToDIndex(low));
        } else if (massMin + massWidth > massMax) {
            result = (m_upper - m_lower - 1.0) * massWidth / std::fabs(massMax - massMin);
        } else if (massMin > low) {
            result = std::fabs(this->MassToDIndex(massMin + massWidth) - this->MassToDIndex(massMin));
        } else {
            result = std::fabs(this->MassToDIndex(massMax) - this->MassToDIndex(massMax - massWidth));
        }
        // A zero width is reported as 1.0, so a degenerate window still yields a nonzero width.
        return result == 0.0 ? 1.0 : result;
    }
}

template <BoundsKind Kind>
std::string CalibrationTransformatorBoundsChecker<Kind>::ToString() const
{
    auto out = DumpStream();
    // The dump nests the inner transformator's own dump between the header line and a bounds line
    // labelled by kind.
    out << ClassName<Kind>() << "[ " << this->GetStringPrefix() << '\n';
    out << this->Inner().ToString();
    out << (ClampsRaw(Kind) ? "raw bounds: [" : "index bounds: [") << m_lower << "," << m_upper << "]" << '\n';
    out << "] " << '\n';
    return out.str();
}

template <BoundsKind Kind>
void CalibrationTransformatorBoundsChecker<Kind>::SerializeToString(std::string& text) const
{
    // shared_from_this requires the checker to already be owned by a std::shared_ptr when this is
    // called.
    SerializeTransformatorTemplate(this->shared_from_this(), text);
}

// The members are defined in this file, so only these two kinds exist for other files to link
// against.
template class CalibrationTransformatorBoundsChecker<BoundsKind::Raw>;
template class CalibrationTransformatorBoundsChecker<BoundsKind::Index>;

}  // namespace kvra::calibration::Transformation
