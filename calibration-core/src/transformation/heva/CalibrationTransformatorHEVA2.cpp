/*
 * Implements the HEVA2 transformator. Mass maps to raw time as G(sqrt(|F(mass)|)) plus the
 * correction time, where F is the measured global polynomial and G is the HEVA2 polynomial of a
 * prepared clone. RawToMass inverts G numerically: it picks the monotonic piece of G that holds
 * the target time, starts from a tabulated value, squares the argument, and inverts F around that
 * mass when the calibration mode is nonzero. InitData rebuilds both functions, the pieces and F's
 * inversion tolerance. It runs after every change of polynomial, parent mass or interpolation
 * mode, and on copy.
 */
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <vigra/polynomial.hxx>

#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/MonotonicRange.h"
#include "calibration/transformation/SerializePraefixAndConstants.h"
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/heva/HevaCalibrationBlocks.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "math/Polynomials.h"

namespace kvra::calibration::Transformation {

namespace {

/// c_0 + c_1 x + c_2 x^2 + ... on the argument range, straight lines beyond.
constexpr int PolynomialStrategy = 6;
constexpr int FunctionMode = 1;
// Upper end of the last monotonic piece, standing for an unbounded argument.
constexpr double Largest = std::numeric_limits<double>::max();
/// sqrt(2000): the square root of a typical fragment mass, the start when G has no argument range to tabulate.
constexpr double DefaultStart = 44.721359549995796;
/// Intervals of the table of G over each monotonic piece's argument range from which inversions start.
constexpr int StartIntervals = 64;
/// Samples of |F(x) - x| for the tolerance of F's inverse: every 10 below this (or the range's end).
constexpr double SamplingLimit = 10000.0;
constexpr double SamplingStep = 10.0;

ICalibrationPolynomialHEVA2Ptr RequireHeva2(const ICalibrationPolynomialHEVAPtr& polynomial)
{
    const auto heva2 = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(polynomial);
    if (!heva2) {
        throw std::invalid_argument("CalibrationTransformatorHEVA2: the polynomial is not an HEVA2 polynomial");
    }
    return heva2;
}

ICalibrationPolynomialHEVA2Ptr PreparedClone(const ICalibrationPolynomialHEVAPtr& polynomial)
{
    auto clone = CloneCast<ICalibrationPolynomialHEVA2>(RequireHeva2(polynomial));
    clone->PrepareForParentMass();
    return clone;
}

void InitFunction(math::CFunction& function, const ICalibrationPolynomialSimple& polynomial)
{
    // Init must report status 1; any other status throws.
    if (function.Init(PolynomialStrategy, {polynomial.GetMinArg(), polynomial.GetMaxArg()},
                      polynomial.GetCoefficients()) != 1) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva2 InitData(): unexpected error."));
    }
}

vigra::Polynomial<double> AsVigra(std::vector<double> coefficients)
{
    // An empty list becomes the zero constant, so the degree size - 1 cannot wrap around.
    if (coefficients.empty()) {
        coefficients.push_back(0.0);
    }
    return vigra::Polynomial<double>(coefficients.begin(), static_cast<unsigned int>(coefficients.size() - 1), 1e-14);
}

/// The arguments strictly between `low` and `high` where the polynomial c_0 + c_1 w + ... turns: the real roots of
/// its derivative (as monotonicPolyRange counts them: imaginary part exactly 0), ascending.
std::vector<double> TurningPoints(const std::vector<double>& c, double low, double high)
{
    std::vector<double> derivative;
    // The derivative coefficients are i * c_i for i >= 1. For c = {5, -4, 1} this gives {-4, 2},
    // whose root is w = 2.
    for (std::size_t i = 1; i < c.size(); ++i) {
        derivative.push_back(static_cast<double>(i) * c[i]);
    }
    // Trailing zero or NaN coefficients are dropped so the leading coefficient is nonzero. A
    // derivative with fewer than two coefficients has no roots.
    while (!derivative.empty() && !(std::fabs(derivative.back()) > 0.0)) {
        derivative.pop_back();
    }
    std::vector<double> turns;
    if (derivative.size() < 2) {
        return turns;
    }
    std::vector<std::complex<double>> roots;
    math::polynomialRoots(static_cast<unsigned int>(derivative.size()), derivative.data(), roots);
    for (const auto& root : roots) {
        if (root.imag() == 0.0 && root.real() > low && root.real() < high) {
            turns.push_back(root.real());
        }
    }
    // A repeated root is kept only once after sorting and std::unique.
    std::sort(turns.begin(), turns.end());
    turns.erase(std::unique(turns.begin(), turns.end()), turns.end());
    return turns;
}

}  // namespace

CalibrationTransformatorHEVA2::CalibrationTransformatorHEVA2(ICalibrationPolynomialHEVA2Ptr polynomial,
                                                             ICalibrationTransformatorPtr base)
    : HevaTransformatorCommon(base, "CalibrationTransformatorHEVA2"),
      m_logger(logging::Logger::getLogger("kvra.calibration_core.Heva2Transformator")),
      m_polynomial(PreparedClone(polynomial))
{
    InitData();
}

CalibrationTransformatorHEVA2::CalibrationTransformatorHEVA2(const CalibrationTransformatorHEVA2& other)
    : ICloneable(other), ICalibrationTransformator(other), ICalibrationTransformatorHEVA(other),
      HevaTransformatorCommon(other), ICalibrationSerializationTransformators(other), m_logger(other.m_logger),
      m_polynomial(CloneCast<ICalibrationPolynomialHEVA2>(other.m_polynomial)), m_calibMode(other.m_calibMode)
{
    // The copy rebuilds its functions and pieces from its own cloned polynomial instead of copying
    // them.
    InitData();
}

CalibrationTransformatorHEVA2::~CalibrationTransformatorHEVA2() = default;

// --- polynomial and parent mass ---

void CalibrationTransformatorHEVA2::SetPolynomial(const ICalibrationPolynomialHEVAPtr& polynomial)
{
    m_polynomial = PreparedClone(polynomial);
    InitData();
}

void CalibrationTransformatorHEVA2::Prepare()
{
    // The polynomial is re-derived for the current measured mass before the functions are rebuilt
    // from it.
    m_polynomial->PrepareForParentMass();
    InitData();
}

void CalibrationTransformatorHEVA2::setCurrentParentMass(double parentMass, double time)
{
    // The same time becomes both the HEVA time and the correction time, and the same mass both the
    // parent mass and the measured mass, before preparation.
    m_polynomial->SetHevaTime(time);
    m_polynomial->SetCorrectionTime(time);
    m_polynomial->SetParentMass(parentMass);
    m_polynomial->SetMeasuredParentMass(parentMass);
    Prepare();
}

double CalibrationTransformatorHEVA2::getCurrentParentMass() const { return m_polynomial->GetMeasuredParentMass(); }

double CalibrationTransformatorHEVA2::getCurrentReferenceTime() const { return m_polynomial->GetCorrectionTime(); }

void CalibrationTransformatorHEVA2::setInterpolationMode(int mode)
{
    m_polynomial->SetInterpolationMode(mode);
    Prepare();
}

int CalibrationTransformatorHEVA2::getInterpolationMode() const { return m_polynomial->GetInterpolationMode(); }

void CalibrationTransformatorHEVA2::InitData()
{
    if (!m_polynomial || !Base()) {
        return;
    }
    // Cached so that MassToRaw and RawToMass need not query the polynomial.
    m_correctionTime = m_polynomial->GetCorrectionTime();
    if (!m_polynomial->GetIgnoreIndexBounds() && m_logger.isEnabled(logging::Level::WARN)) {
        m_logger.log(logging::Level::WARN, "InitData(): case 'IgnoreIndexBounds == false'. Should not occur in actual "
                                           "data. This case was never handled well.");
    }
    const auto heva2 = m_polynomial->GetHeva2Polynomial();
    const std::pair<double, double> range{heva2->GetMinArg(), heva2->GetMaxArg()};
    const double mid = 0.5 * (range.first + range.second);
    const auto [lo, hi] = monotonicPolyShiftedSqrtRange(AsVigra(heva2->GetCoefficients()), mid * mid, 0.0);
    if ((std::sqrt(lo) >= range.first || range.second >= std::sqrt(hi)) && m_logger.isEnabled(logging::Level::WARN)) {
        m_logger.log(logging::Level::WARN, "Polynomial has local extrema inside boundaries.");
    }
    InitFunction(m_heva2, *heva2);
    // The piece holding |mid| becomes the main piece, which PieceFor tries first.
    FindMonotonicPieces(range, heva2->GetCoefficients(), std::fabs(mid));
    const auto measuredGlobal = m_polynomial->GetMeasuredGlobalPolynomial();
    InitFunction(m_global, *measuredGlobal);
    m_globalTolerance = 0.0;
    // F's inversion window is four times the largest |F(x) - x| sampled at x = 0, 10, 20, ...
    // below min(10000, F's maximum argument). A largest deviation of 0.5 gives ±2. With an
    // identity global polynomial the window stays 0.
    if (globalPolynomialEnabled()) {
        const double limit = std::min(SamplingLimit, measuredGlobal->GetMaxArg());
        double largest = 0.0;
        for (int k = 0;; ++k) {
            const double x = SamplingStep * k;
            if (!(x < limit)) {
                break;
            }
            largest = std::max(largest, std::fabs(m_global(x, FunctionMode) - x));
        }
        m_globalTolerance = 4.0 * largest;
    }
}

bool CalibrationTransformatorHEVA2::globalPolynomialEnabled() const
{
    // Fewer than two coefficients throws. The polynomial counts as enabled unless it is exactly 0
    // + 1x, with every higher coefficient zero.
    const std::vector<double> c = m_polynomial->GetGlobalPolynomial()->GetCoefficients();
    if (c.size() < 2) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Bad global-poly coefficients."));
    }
    bool identity = c[0] == 0.0 && c[1] == 1.0;
    for (std::size_t i = 2; identity && i < c.size(); ++i) {
        identity = c[i] == 0.0;
    }
    return !identity;
}

// --- the family's own slots ---

ICalibrationConstantsFunctionalPtr CalibrationTransformatorHEVA2::GetFunctionalConstants() const
{
    if (m_logger.isEnabled(logging::Level::WARN)) {
        m_logger.log(logging::Level::WARN,
                     "GetFunctionalConstants(): the Heva2 transformator has no dedicated functional-constants object.");
    }
    // After the warning, the base transformator's object is returned.
    return Base()->GetFunctionalConstants();
}

void CalibrationTransformatorHEVA2::SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& /*constants*/)
{
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("The Heva2 transformator has no dedicated functional-constants object."));
}

void CalibrationTransformatorHEVA2::SetMeasurementModeInfo(const IMeasurementModeInfoPtr& /*info*/)
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva2 transformator does not have measurement modes."));
}

void CalibrationTransformatorHEVA2::SetCalibMode(const int& mode)
{
    // A nonzero mode is still stored after the warning, and RawToMass then applies F's inverse.
    if (mode != 0 && m_logger.isEnabled(logging::Level::WARN)) {
        m_logger.log(logging::Level::WARN,
                     "Heva2 CalibMode != 0 encountered. Entering possibly inconsistent and untested code paths.");
    }
    m_calibMode = mode;
}

double CalibrationTransformatorHEVA2::MassToRaw(double mass) const
{
    // F(mass) = 400 gives w = 20, and the result is G(20) plus the correction time. fabs keeps the
    // square root defined when F is negative.
    return m_heva2(std::sqrt(std::fabs(m_global(mass, FunctionMode))), FunctionMode) + m_correctionTime;
}

void CalibrationTransformatorHEVA2::FindMonotonicPieces(std::pair<double, double> range,
                                                       const std::vector<double>& coefficients, double middle)
{
    // G is the polynomial on the argument range and a straight line beyond it: it turns only where the polynomial
    // does inside the range. Flight times are not negative, so the pieces start at 0.
    std::vector<double> ends = {0.0};
    // Turning points are searched from max(range start, 0) to the range end and then bracketed by
    // 0 and Largest. One turn at 30 gives pieces [0, 30] and [30, Largest].
    for (const double turn : TurningPoints(coefficients, std::max(range.first, 0.0), range.second)) {
        ends.push_back(turn);
    }
    ends.push_back(Largest);
    m_pieces.clear();
    m_mainPiece = 0;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        MonotonicPiece piece;
        piece.low = ends[i];
        piece.high = ends[i + 1];
        // lowTime and highTime are G at the piece ends; for the last piece, G is evaluated at the
        // largest double.
        piece.lowTime = m_heva2(piece.low, FunctionMode);
        piece.highTime = m_heva2(piece.high, FunctionMode);
        const double from = std::max(piece.low, range.first);
        const double to = std::min(piece.high, range.second);
        // The start table holds 65 samples covering only the part of the piece inside the argument
        // range. A piece outside that range gets an empty table, and StartFor falls back to
        // DefaultStart.
        if (from < to && std::isfinite(from) && std::isfinite(to)) {
            for (int k = 0; k <= StartIntervals; ++k) {
                // The last sample is set to `to` exactly, so rounding in the formula cannot move
                // it.
                const double w = k == StartIntervals ? to : from + (to - from) * k / StartIntervals;
                piece.arguments.push_back(w);
                piece.times.push_back(m_heva2(w, FunctionMode));
            }
        }
        // Pieces are half-open, so a middle value on a shared end belongs to the upper piece.
        if (piece.low <= middle && middle < piece.high) {
            m_mainPiece = i;
        }
        m_pieces.push_back(std::move(piece));
    }
}

const CalibrationTransformatorHEVA2::MonotonicPiece& CalibrationTransformatorHEVA2::PieceFor(double y) const
{
    const auto holds = [y](const MonotonicPiece& piece) {
        return (piece.lowTime <= y && y <= piece.highTime) || (piece.highTime <= y && y <= piece.lowTime);
    };
    // The main piece wins when it holds y. Otherwise the first piece in order that holds y is
    // used, and the main piece again when none does. Both orientations are accepted because a
    // piece may be decreasing.
    const MonotonicPiece& main = m_pieces[m_mainPiece];
    if (holds(main)) {
        return main;
    }
    for (const MonotonicPiece& piece : m_pieces) {
        if (holds(piece)) {
            return piece;
        }
    }
    return main;
}

double CalibrationTransformatorHEVA2::StartFor(const MonotonicPiece& piece, double y)
{
    const auto inPiece = [&piece](double w) {
        // A NaN start falls back to the piece's low end; any other start is clamped into [low,
        // high].
        return std::isnan(w) ? piece.low : std::min(std::max(w, piece.low), piece.high);
    };
    const std::vector<double>& w = piece.arguments;
    const std::vector<double>& g = piece.times;
    if (g.empty()) {
        return inPiece(DefaultStart);
    }
    // The last interval k whose first time is not beyond y (the first interval when none is, the last one beyond
    // the table), then the straight line through its ends.
    const bool increasing = g.back() >= g.front();
    std::size_t k = 0;
    // Binary search over the interval starts 0..size-2 finds the last start that is not beyond y
    // in the table's direction. A non-empty table has 65 entries, so size - 2 cannot wrap. With
    // times {0, 10, 20} and y = 15, k ends at 1 and the fraction is 0.5.
    std::size_t last = g.size() - 2;
    while (k < last) {
        const std::size_t middle = (k + last + 1) / 2;
        if (increasing ? g[middle] <= y : g[middle] >= y) {
            k = middle;
        } else {
            last = middle - 1;
        }
    }
    // Outside the table, the fraction falls below 0 or above 1, so the line extrapolates before
    // clamping.
    const double fraction = (y - g[k]) / (g[k + 1] - g[k]);
    return inPiece(w[k] + fraction * (w[k + 1] - w[k]));
}

double CalibrationTransformatorHEVA2::RawToMass(double raw) const
{
    const double y = raw - m_correctionTime;
    bool ok = false;
    double residual = 0.0;
    const MonotonicPiece& piece = PieceFor(y);
    // The inverse searches only within the piece, starting from the table's value; failure throws.
    const double w = m_heva2.Inverse(y, StartFor(piece, y), piece.low, piece.high, ok, residual);
    if (!ok) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva2 RawToMass: unable to invert polynomial."));
    }
    // G's argument is the square root of the mass, so squaring recovers the mass: w = 20 gives
    // 400.
    const double mass = w * w;
    if (m_calibMode == 0) {
        return mass;
    }
    // Not checked: a failed inverse answers its start, the uncorrected mass.
    return m_global.Inverse(mass, mass - m_globalTolerance, mass + m_globalTolerance, ok, residual);
}

std::pair<double, double> CalibrationTransformatorHEVA2::monotonicMassRange(double m0) const
{
    // Throws while F is enabled, or when m0 is negative. Otherwise the answer is [0, infinity).
    if (globalPolynomialEnabled()) {
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("Heva2: monotonicMassRange() available only for disabled global polynomial."));
    }
    if (m0 < 0.0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("m0 argument out of expected range."));
    }
    return {0.0, std::numeric_limits<double>::infinity()};
}

std::pair<double, double> CalibrationTransformatorHEVA2::usableMassRange(double massInside,
                                                                         double /*acceptableError*/) const
{
    // acceptableError is ignored, so the usable range equals the monotonic range.
    return monotonicMassRange(massInside);
}

std::string CalibrationTransformatorHEVA2::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationTransformatorHEVA2[ " << GetStringPrefix() << '\n';
    if (Base()) {
        out << '\t' << Base()->ToString() << '\n';
    }
    if (m_polynomial) {
        out << m_polynomial->ToString();
    }
    out << "]" << '\n';
    return out.str();
}

// --- text form ---

void CalibrationTransformatorHEVA2::DumpData(std::ostringstream& out) const
{
    // Throws unless the base transformator has the serialization interface.
    if (!std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(Base())) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationTransformatorHEVA2::DumpData: the transformator is not serializable"));
    }
    out << GetStringPrefix() << ' ';
    SerializePraefixAndConstants(Base(), out);
    // The precision is set only after the base's constants are written, so it applies to the
    // polynomial fields that follow.
    out.precision(SectionPrecision);
    const auto& parents = m_polynomial->GetParentPolynomials();
    // The parent count comes first, then the parents, the global polynomial, VC0, the modes, the
    // times, the measured mass, the two derived polynomials and the index fields.
    out << parents.size() << ' ';
    for (const auto& parent : parents) {
        SerializeCalibPolynomial(*parent, out);
    }
    SerializeCalibPolynomial(*m_polynomial->GetGlobalPolynomial(), out);
    SerializeVector(m_polynomial->GetVC0Coefficients(), out);
    out << m_polynomial->GetInterpolationMode() << ' ' << m_calibMode << ' ' << m_polynomial->GetHevaTime() << ' '
        << m_polynomial->GetCorrectionTime() << ' ' << m_polynomial->GetMeasuredParentMass() << ' ';
    SerializeCalibPolynomial(*m_polynomial->GetHeva2Polynomial(), out);
    SerializeCalibPolynomial(*m_polynomial->GetMeasuredGlobalPolynomial(), out);
    out << m_polynomial->GetMinIndex() << ' ' << m_polynomial->GetMaxIndex() << ' '
        << (m_polynomial->GetIgnoreIndexBounds() ? 1 : 0) << ' ' << 1 << ' ' << 1 << ' ' << m_calibMode << ' ';
}

void CalibrationTransformatorHEVA2::SerializeDataToString(std::string& text) const
{
    auto out = SectionStream();
    DumpData(out);
    DumpData(out);
    text += out.str();
}

void CalibrationTransformatorHEVA2::SerializeToString(std::string& text) const
{
    SerializeTransformatorTemplate(shared_from_this(), text);
}

void CalibrationTransformatorHEVA2::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    vlqlegacy::CALIBRATION::HEVA2CalibrationBlock block;
    // The fields are mapped into the legacy HEVA2 block, which is then written into the blob
    // through a write accessor.
    PXVConversionUtil::MapPXV2TQF(block,
                                  std::dynamic_pointer_cast<const ICalibrationTransformatorHEVA>(shared_from_this()));
    vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
    WriteHeva2CalibrationBlock(block, access);
}

}  // namespace kvra::calibration::Transformation
