/*
 * Implements the HEVA1 transformator, which converts between raw flight times and masses through a
 * function built from a prepared clone of an HEVA1 polynomial. It sits on a base transformator
 * that maps indices to raw times. Setting a polynomial clones it, rescales it to its parent mass,
 * and rebuilds the function and the search bounds in InitData. MassToRaw inverts the function
 * inside those bounds and widens them when index bounds are ignored. Because const MassToRaw calls
 * may change the bounds, they are guarded by m_boundsLock. The parent-mass and interpolation-mode
 * accessors throw.
 */
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/transformation/SerializePraefixAndConstants.h"
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/heva/HevaCalibrationBlocks.h"
#include "calibration/transformation/Transformator.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

namespace {

/// F: c_0 + c_1 sqrt(x) + c_2 x + ... on the calibration time range, straight lines beyond.
constexpr int MassFunctionStrategy = 6;
constexpr int MassFunctionMode = 1;

[[noreturn]] void NotImplemented()
{
    throw std::runtime_error("Not implemented yet.");
}

// The caller's polynomial is left untouched: only the clone is prepared. A non-HEVA1 input throws
// before anything is assigned.
ICalibrationPolynomialHEVA1Ptr PreparedClone(const ICalibrationPolynomialHEVAPtr& polynomial)
{
    const auto heva1 = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA1>(polynomial);
    if (!heva1) {
        throw std::invalid_argument("CalibrationTransformatorHEVA1: the polynomial is not an HEVA1 polynomial");
    }
    auto clone = CloneCast<ICalibrationPolynomialHEVA1>(heva1);
    clone->PrepareForParentMass();
    return clone;
}

}  // namespace

CalibrationTransformatorHEVA1::CalibrationTransformatorHEVA1(ICalibrationPolynomialHEVA1Ptr polynomial,
                                                             ICalibrationTransformatorPtr base)
    : HevaTransformatorCommon(base, "CalibrationTransformatorHEVA1"), m_polynomial(PreparedClone(polynomial))
{
    InitData();
}

CalibrationTransformatorHEVA1::CalibrationTransformatorHEVA1(const CalibrationTransformatorHEVA1& other)
    : ICloneable(other), ICalibrationTransformator(other), ICalibrationTransformatorHEVA(other),
      HevaTransformatorCommon(other), ICalibrationSerializationTransformators(other),
      m_polynomial(CloneCast<ICalibrationPolynomialHEVA1>(other.m_polynomial)), m_function(other.m_function),
      m_calibMode(other.m_calibMode), m_referenceTime(other.m_referenceTime)
{
    // The bounds are read through GetSearchBounds, under the other object's lock, rather than in
    // the initializer list.
    const auto bounds = other.GetSearchBounds();
    m_lowerBound = bounds.first;
    m_upperBound = bounds.second;
}

CalibrationTransformatorHEVA1::~CalibrationTransformatorHEVA1() = default;

void CalibrationTransformatorHEVA1::SetPolynomial(const ICalibrationPolynomialHEVAPtr& polynomial)
{
    m_polynomial = PreparedClone(polynomial);
    InitData();
}

void CalibrationTransformatorHEVA1::InitData()
{
    // Without a polynomial or a base transformator, the function and the bounds are left
    // unchanged.
    if (!m_polynomial || !Base()) {
        return;
    }
    // Init must report status 1; any other status throws.
    const int status =
        m_function.Init(MassFunctionStrategy, {m_polynomial->GetMinCalibTime(), m_polynomial->GetMaxCalibTime()},
                        m_polynomial->GetCoefficients(), {0, 1, 1, 2});
    if (status != 1) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva1 InitData(): unexpected error."));
    }
    const double tc = m_polynomial->GetCorrectionTime();
    m_referenceTime = tc;
    const std::lock_guard<std::mutex> lock(m_boundsLock);
    // The bounds are in corrected time: the raw times of the min and max index, minus the
    // correction time, widened by one on each side. Raw times 10 and 500 with tc = 2 give [7,
    // 499].
    m_lowerBound = (Base()->IndexToRaw(m_polynomial->GetMinIndex()) - tc) - 1.0;
    m_upperBound = (Base()->IndexToRaw(m_polynomial->GetMaxIndex()) - tc) + 1.0;
}

std::pair<double, double> CalibrationTransformatorHEVA1::GetSearchBounds() const
{
    const std::lock_guard<std::mutex> lock(m_boundsLock);
    return {m_lowerBound, m_upperBound};
}

void CalibrationTransformatorHEVA1::setCurrentParentMass(double, double) { NotImplemented(); }
double CalibrationTransformatorHEVA1::getCurrentParentMass() const { NotImplemented(); }
double CalibrationTransformatorHEVA1::getCurrentReferenceTime() const { NotImplemented(); }
void CalibrationTransformatorHEVA1::setInterpolationMode(int) { NotImplemented(); }
int CalibrationTransformatorHEVA1::getInterpolationMode() const { NotImplemented(); }

void CalibrationTransformatorHEVA1::SetMeasurementModeInfo(const IMeasurementModeInfoPtr& /*info*/)
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
        "CalibrationTransformatorHEVA::SetMeasurementModeInfo: HEVA transformator does not have measurement modes."));
}

// --- flight time and mass ---

double CalibrationTransformatorHEVA1::RawToMass(double raw) const
{
    // The function works on corrected time, so the correction time is subtracted here and added
    // back in MassToRaw.
    return m_function(raw - m_polynomial->GetCorrectionTime(), MassFunctionMode);
}

double CalibrationTransformatorHEVA1::MassToRaw(double mass) const
{
    auto [lower, upper] = GetSearchBounds();
    if (m_polynomial->GetIgnoreIndexBounds()) {
        bool widened = false;
        double x = upper;
        double f = m_function(x, MassFunctionMode);
        // The upper bound doubles x, or adds 1000 while x is at or below 1. It stops once the
        // function reaches the mass, stops rising, or x passes 1e20. Only steps where the function
        // still increased move the bound.
        while (mass > f && x < 1e20) {
            x = x > 1.0 ? 2.0 * x : x + 1000.0;
            const double g = m_function(x, MassFunctionMode);
            if (!(g > f)) {
                break;
            }
            f = g;
            upper = x;
            widened = true;
        }
        x = lower;
        f = m_function(x, MassFunctionMode);
        // The lower bound halves x toward zero, dropping to 0 once x is at or below 1. It
        // continues while the function stays above the mass and is still decreasing.
        while (f > mass && x > 0.0) {
            x = x > 1.0 ? 0.5 * x : 0.0;
            const double g = m_function(x, MassFunctionMode);
            if (!(g < f)) {
                break;
            }
            f = g;
            lower = x;
            widened = true;
        }
        if (widened) {
            // Publish outward only: another call may have widened further meanwhile.
            const std::lock_guard<std::mutex> lock(m_boundsLock);
            if (lower < m_lowerBound) {
                m_lowerBound = lower;
            }
            if (upper > m_upperBound) {
                m_upperBound = upper;
            }
        }
    }
    bool ok = false;
    double residual = 0.0;
    const double x = m_function.Inverse(mass, lower, upper, ok, residual);
    // A failed inversion returns 0.0 instead of throwing.
    return ok ? x + m_polynomial->GetCorrectionTime() : 0.0;
}

std::string CalibrationTransformatorHEVA1::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationTransformatorHEVA1[ " << GetStringPrefix() << '\n';
    if (Base()) {
        out << '\t' << Base()->ToString();
    }
    if (m_polynomial) {
        out << '\t' << m_polynomial->ToString();
    }
    out << "] " << '\n';
    return out.str();
}

// --- serialization ---

void CalibrationTransformatorHEVA1::SerializeDataToString(std::string& text) const
{
    std::ostringstream os = SectionStream();
    // The prefix, then the base's constants, then the polynomial's constants are appended in that
    // order. A polynomial without the constants interface adds nothing.
    os << GetStringPrefix() << ' ';
    SerializePraefixAndConstants(Base(), os);
    std::string polynomialText;
    if (const auto serialization = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(m_polynomial)) {
        serialization->SerializeConstantsToString(polynomialText);
    }
    text += os.str();
    text += polynomialText;
}

void CalibrationTransformatorHEVA1::SerializeToString(std::string& text) const
{
    SerializeTransformatorTemplate(shared_from_this(), text);
}

void CalibrationTransformatorHEVA1::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    WriteHeva1CalibrationBlob(std::dynamic_pointer_cast<const ICalibrationTransformatorHEVA>(shared_from_this()), blob);
}

}  // namespace kvra::calibration::Transformation
