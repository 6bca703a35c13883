/*
 * Implements the HEVA2 calibration polynomial. It keeps parent polynomials fitted at different
 * parent masses, a global polynomial and VC0 coefficients, and derives from them, for a measured
 * parent mass, the HEVA2 polynomial and the measured global polynomial. PrepareForParentMass
 * rescales the nearest parent to the measured mass and may blend in a neighbouring parent or use
 * the Kalo prototype interpolation. It then overwrites the constant term from the VC0 series. The
 * derived polynomials are created in the constructor and cloned on copy. The free interpolation
 * helpers require the two parent masses in ascending order.
 */
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"

namespace kvra::calibration::Transformation {

namespace {

/// Masses at or below this are not usable for the rescaling.
constexpr double MassThreshold = 1e-12;

bool Positive(double mass) { return mass > MassThreshold; }

ICalibrationPolynomialSimplePtr NewSimple() { return std::make_shared<CalibrationPolynomialSimple>(); }

/// `target` becomes `source` scaled to the parent mass m: s = sqrt(m / source.m), r = sqrt(source.m / m), range
/// times s, coefficients c_k s r^k (target(w) = s source(w / s)).
void ScaleTo(const ICalibrationPolynomialSimple& source, double m, ICalibrationPolynomialSimple& target)
{
    // Callers check that both masses are positive first; a zero source mass would divide by zero
    // here. For source mass 100 and m = 400, s = 2 and r = 0.5, so the range doubles and c_0, c_1,
    // c_2 become 2c_0, c_1 and 0.5c_2.
    const double s = std::sqrt(m / source.GetParentMass());
    const double r = std::sqrt(source.GetParentMass() / m);
    target.SetMinArg(s * source.GetMinArg());
    target.SetMaxArg(s * source.GetMaxArg());
    target.SetParentMass(m);
    std::vector<double> coefficients = source.GetCoefficients();
    double f = s;
    for (double& c : coefficients) {
        c = c * f;
        f = f * r;
    }
    target.SetCoefficients(coefficients);
}

void ReplaceConstantTerm(ICalibrationPolynomialSimple& polynomial, double v)
{
    std::vector<double> coefficients = polynomial.GetCoefficients();
    // An empty list gains a zero term so that index 0 exists before it is overwritten.
    if (coefficients.empty()) {
        coefficients.push_back(0.0);
    }
    coefficients[0] = v;
    polynomial.SetCoefficients(coefficients);
}

[[noreturn]] void ThrowUnorderedParents()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("Parent mass M2 must be greater than M1."));
}

const logging::Logger& PolynomialLogger()
{
    // The function-local static builds the logger once, on the first call.
    static const logging::Logger logger =
        logging::Logger::getLogger("kvra.calibration_core.CalibrationPolynomialHEVA2");
    return logger;
}

void DumpSubPolynomial(std::ostream& out, const char* title, const ICalibrationPolynomialSimplePtr& polynomial)
{
    out << "\t\t" << title << "[ " << '\n';
    // A null sub-polynomial prints only the empty brackets.
    if (polynomial) {
        out << polynomial->ToString();
    }
    out << "\t\t] " << '\n';
}

}  // namespace

CalibrationPolynomialHEVA2::CalibrationPolynomialHEVA2()
    : m_global(NewSimple()), m_heva2(NewSimple()), m_measuredGlobal(NewSimple())
{
}

CalibrationPolynomialHEVA2::CalibrationPolynomialHEVA2(const CalibrationPolynomialHEVA2& other)
    : ICloneable(other), ICalibrationPolynomial(other), PolynomialCommonFields(other), HevaCommonFields(other),
      m_global(CloneCast<ICalibrationPolynomialSimple>(other.m_global)),
      m_interpolationMode(other.m_interpolationMode), m_measuredParentMass(other.m_measuredParentMass),
      m_heva2(CloneCast<ICalibrationPolynomialSimple>(other.m_heva2)),
      m_measuredGlobal(CloneCast<ICalibrationPolynomialSimple>(other.m_measuredGlobal)), m_vc0(other.m_vc0)
{
    // Each parent is cloned through CloneCast, like the sub-polynomials above, instead of copying
    // the shared pointers.
    m_parents.reserve(other.m_parents.size());
    for (const auto& parent : other.m_parents) {
        m_parents.push_back(CloneCast<ICalibrationPolynomialSimple>(parent));
    }
}

bool CalibrationPolynomialHEVA2::IsEqual(ICalibrationPolynomialPtr other) const
{
    const auto heva = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(other);
    if (!heva) {
        return false;
    }
    // Scalars are compared with AreClose, the sub-polynomials with their own IsEqual and the VC0
    // coefficients exactly. The derived m_coefficients take no part in the comparison.
    if (!AreClose(GetParentMass(), heva->GetParentMass()) || !AreClose(GetMinArg(), heva->GetMinArg()) ||
        !AreClose(GetMaxArg(), heva->GetMaxArg()) || m_interpolationMode != heva->GetInterpolationMode() ||
        !m_global->IsEqual(heva->GetGlobalPolynomial()) || !AreClose(GetHevaTime(), heva->GetHevaTime()) ||
        !AreClose(GetCorrectionTime(), heva->GetCorrectionTime()) ||
        !AreClose(m_measuredParentMass, heva->GetMeasuredParentMass()) ||
        !m_heva2->IsEqual(heva->GetHeva2Polynomial()) ||
        !m_measuredGlobal->IsEqual(heva->GetMeasuredGlobalPolynomial()) || GetMinIndex() != heva->GetMinIndex() ||
        GetMaxIndex() != heva->GetMaxIndex() || GetIgnoreIndexBounds() != heva->GetIgnoreIndexBounds() ||
        !ExactlyEqual(m_vc0, heva->GetVC0Coefficients())) {
        return false;
    }
    const Polynomials& theirs = heva->GetParentPolynomials();
    // Parent lists must have the same length and match pairwise in order, so the same parents in
    // another order compare unequal.
    if (theirs.size() != m_parents.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_parents.size(); ++i) {
        if (!m_parents[i]->IsEqual(theirs[i])) {
            return false;
        }
    }
    return true;
}

std::string CalibrationPolynomialHEVA2::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationPolynomialHEVA2[ " << '\n';
    DumpCoefficientList(out, "Polynomial coefficients", m_coefficients);
    out << " " << '\n';
    DumpCoefficientList(out, "VC0 coefficients", m_vc0);
    out << '\n';
    out << "\t\tInterpolation mode = " << m_interpolationMode << '\n';
    DumpSubPolynomial(out, "Global polynomial", m_global);
    out << "\t\tParent polynomials[ " << '\n';
    for (const auto& parent : m_parents) {
        out << parent->ToString();
    }
    out << "\t\t] " << '\n';
    DumpSubPolynomial(out, "HEVA2 polynomial", m_heva2);
    DumpSubPolynomial(out, "Measured global polynomial", m_measuredGlobal);
    out << "\t\tMeasured parent mass = " << m_measuredParentMass << ", Arg range = [" << GetMinArg() << ","
        << GetMaxArg() << "]" << '\n';
    DumpIndexRange(out);
    out << "\t\tparent mass = " << GetParentMass() << ", correction time  = " << GetCorrectionTime()
        << ", heva time = " << GetHevaTime() << '\n';
    out << "\t] " << '\n';
    return out.str();
}

void CalibrationPolynomialHEVA2::PrepareForParentMass()
{
    const logging::Logger& logger = PolynomialLogger();
    // The measured parent mass, not GetParentMass, drives every rescaling below.
    const double m = m_measuredParentMass;
    if (logger.isEnabled(logging::Level::TRACE)) {
        auto text = DumpStream();
        text << "Preparing for parent mass = " << m;
        logger.log(logging::Level::TRACE, text.str());
    }
    // With no parents nothing is derived, and m_heva2 and m_measuredGlobal keep their previous
    // contents.
    if (m_parents.empty()) {
        return;
    }
    // nearest parent (the first of equally near ones; NaN distances never win)
    std::size_t i = 0;
    double best = std::numeric_limits<double>::max();
    // For parents at 100, 200 and 400 and m = 260, the distances are 160, 60 and 140, so i = 1.
    for (std::size_t k = 0; k < m_parents.size(); ++k) {
        const double distance = std::fabs(m_parents[k]->GetParentMass() - m);
        if (distance < best) {
            best = distance;
            i = k;
        }
    }
    const double mi = m_parents[i]->GetParentMass();
    // If either mass is not positive, the rescale is skipped and m_heva2 keeps its previous
    // coefficients and range.
    if (Positive(mi) && Positive(m)) {
        ScaleTo(*m_parents[i], m, *m_heva2);
    }
    // global polynomial: MG(x) = q GP(x / q)
    const double mg = m_global->GetParentMass();
    if (Positive(mg) && Positive(m)) {
        // For mg = 100 and m = 200, q = 2: the range doubles and c_k becomes c_k 2^(1-k). So c_0
        // doubles, c_1 stays the same and c_2 halves. A non-positive mass skips this step.
        const double q = m / mg;
        const double qInverse = mg / m;
        m_measuredGlobal->SetMinArg(q * m_global->GetMinArg());
        m_measuredGlobal->SetMaxArg(q * m_global->GetMaxArg());
        m_measuredGlobal->SetParentMass(m);
        std::vector<double> coefficients = m_global->GetCoefficients();
        double f = q;
        for (double& c : coefficients) {
            c = c * f;
            f = f * qInverse;
        }
        m_measuredGlobal->SetCoefficients(coefficients);
    }
    // VC0 constant term
    double v = 0.0;
    double power = 1.0;
    // v evaluates the VC0 series in sqrt(m): vc_0 + vc_1 sqrt(m) + vc_2 m + .... For m = 400 and
    // VC0 {1, 0.5}, v = 1 + 0.5 * 20 = 11.
    const double root = std::sqrt(m);
    for (const double c : m_vc0) {
        v += c * power;
        power *= root;
    }
    // Mode 3 keeps the parent's constant term. An empty VC0 list never replaces it.
    if (!m_vc0.empty() && m_interpolationMode != 3) {
        ReplaceConstantTerm(*m_heva2, v);
    }
    // second parent
    const std::size_t n = m_parents.size();
    if (n >= 2) {
        std::size_t i2 = 0;
        bool between = false;
        // i2 is the next index when m is above the nearest parent's mass, and the previous index
        // otherwise. At either end of the list it takes the only neighbour and between is false.
        // between means m lies between the two masses only if the parents are in ascending mass
        // order.
        if (m > mi) {
            between = i < n - 1;
            i2 = between ? i + 1 : i - 1;
        } else {
            between = i > 0;
            i2 = between ? i - 1 : i + 1;
        }
        // Mode 0 blends linearly in mass with lambda = (m - mi) / (mi2 - mi). For mi = 200, mi2 =
        // 400 and m = 260, lambda = 0.3, so each coefficient is 0.7 of the nearest parent's
        // rescaled value plus 0.3 of the second parent's.
        if (m_interpolationMode == 0 && between) {
            // If the rescale of the second parent is skipped, t keeps its default state.
            const auto t = NewSimple();
            const double mi2 = m_parents[i2]->GetParentMass();
            if (Positive(mi2) && Positive(m)) {
                ScaleTo(*m_parents[i2], m, *t);
            }
            const double lambda = (m - mi) / (mi2 - mi);
            std::vector<double> h = m_heva2->GetCoefficients();
            const std::vector<double> tc = t->GetCoefficients();
            // Blending happens only when both coefficient lists have the same length; otherwise
            // m_heva2 stays the rescaled nearest parent.
            if (h.size() == tc.size()) {
                for (std::size_t k = 0; k < h.size(); ++k) {
                    h[k] = (1.0 - lambda) * h[k] + lambda * tc[k];
                }
                m_heva2->SetCoefficients(h);
            }
            // The blend also mixes the constant term, so the VC0 value is written back afterwards.
            if (!m_vc0.empty()) {
                ReplaceConstantTerm(*m_heva2, v);
            }
        } else if (m_interpolationMode == 10 && std::fabs(m - mi) > CloseRelativeTolerance * mi) {
            const auto& p1 = m_parents[std::min(i, i2)];
            const auto& p2 = m_parents[std::max(i, i2)];
            m_heva2->SetCoefficients(interpolateKaloPrototype(p1->GetParentMass(), p1->GetCoefficients(),
                                                              p2->GetParentMass(), p2->GetCoefficients(), m));
            const auto range = interpolateKaloPrototypeMinMaxArg(
                p1->GetParentMass(), {p1->GetMinArg(), p1->GetMaxArg()}, p2->GetParentMass(),
                {p2->GetMinArg(), p2->GetMaxArg()}, m);
            m_heva2->SetMinArg(range.first);
            m_heva2->SetMaxArg(range.second);
        }
    }
    if (logger.isEnabled(logging::Level::TRACE)) {
        logger.log(logging::Level::TRACE, "Polynomial after interpolation: " + m_heva2->ToString());
    }
}

std::vector<double> interpolateKaloPrototype(double m1, const std::vector<double>& p1, double m2,
                                             const std::vector<double>& p2, double m)
{
    if (m1 >= m2) {
        ThrowUnorderedParents();
    }
    // lambda is linear in sqrt(mass): m1 = 100, m2 = 400 and m = 225 give lambda = (15 - 10) / (20
    // - 10) = 0.5. Each parent's c_k is scaled by (m_j / m)^(k/2), and missing higher coefficients
    // of the shorter list count as zero.
    const double lambda = (std::sqrt(m) - std::sqrt(m1)) / (std::sqrt(m2) - std::sqrt(m1));
    const double r1 = std::sqrt(m1 / m);
    const double r2 = std::sqrt(m2 / m);
    const std::size_t n = std::max(p1.size(), p2.size());
    std::vector<double> out(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = k < p1.size() ? p1[k] : 0.0;
        const double b = k < p2.size() ? p2[k] : 0.0;
        const double e = static_cast<double>(k);
        const double f1 = k == 2 ? r1 * r1 : std::pow(r1, e);
        const double f2 = k == 2 ? r2 * r2 : std::pow(r2, e);
        out[k] = (1.0 - lambda) * f1 * a + lambda * f2 * b;
    }
    return out;
}

std::pair<double, double> interpolateKaloPrototypeMinMaxArg(double m1, std::pair<double, double> range1, double m2,
                                                            std::pair<double, double> range2, double m)
{
    if (m1 >= m2) {
        ThrowUnorderedParents();
    }
    // Each range is scaled by sqrt(m / m_j) and the two are intersected. For m1 = 100, m2 = 400
    // and m = 225, the factors are 1.5 and 0.75, so ranges [1, 10] and [2, 20] both become [1.5,
    // 15].
    const double k1 = std::sqrt(m / m1);
    const double k2 = std::sqrt(m / m2);
    const double lo = std::max(k1 * range1.first, k2 * range2.first);
    const double hi = std::min(k1 * range1.second, k2 * range2.second);
    if (lo < hi) {
        return {lo, hi};
    }
    // With no overlap, a warning is logged and the first parent's scaled range is used alone.
    const logging::Logger logger = logging::Logger::getLogger("kvra.calibration_core.Heva2Transformator");
    if (logger.isEnabled(logging::Level::WARN)) {
        auto text = DumpStream();  // "%e" in the classic locale
        text << std::scientific
             << "Strange calibration. Can't determine a common w range during interpolation. Using that of the first "
                "polynomial at M="
             << m1;
        logger.log(logging::Level::WARN, text.str());
    }
    return {k1 * range1.first, k1 * range1.second};
}

}  // namespace kvra::calibration::Transformation
