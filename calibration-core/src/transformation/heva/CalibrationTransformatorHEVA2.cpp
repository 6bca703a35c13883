#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"

#include <cmath>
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

namespace kvra::calibration::Transformation {

namespace {

/// c_0 + c_1 x + c_2 x^2 + ... on the argument range, straight lines beyond.
constexpr int PolynomialStrategy = 6;
constexpr int FunctionMode = 1;
constexpr double Largest = std::numeric_limits<double>::max();
/// sqrt(2000): the square root of a typical fragment mass, where a thread's first inversion starts.
constexpr double DefaultStart = 44.721359549995796;
/// Samples of |F(x) - x| for the tolerance of F's inverse: every 10 below this (or the range's end).
constexpr double SamplingLimit = 10000.0;
constexpr double SamplingStep = 10.0;

/// One thread's start value of the inversion for one object.
struct WarmStart {
    double w = DefaultStart;
};

using WarmStarts = math::detail::ThreadPositions<CalibrationTransformatorHEVA2, WarmStart, 1>;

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
    if (function.Init(PolynomialStrategy, {polynomial.GetMinArg(), polynomial.GetMaxArg()},
                      polynomial.GetCoefficients()) != 1) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva2 InitData(): unexpected error."));
    }
}

vigra::Polynomial<double> AsVigra(std::vector<double> coefficients)
{
    if (coefficients.empty()) {
        coefficients.push_back(0.0);
    }
    return vigra::Polynomial<double>(coefficients.begin(), static_cast<unsigned int>(coefficients.size() - 1), 1e-14);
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
    m_polynomial->PrepareForParentMass();
    InitData();
}

void CalibrationTransformatorHEVA2::setCurrentParentMass(double parentMass, double time)
{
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
    const auto measuredGlobal = m_polynomial->GetMeasuredGlobalPolynomial();
    InitFunction(m_global, *measuredGlobal);
    m_globalTolerance = 0.0;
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
    if (mode != 0 && m_logger.isEnabled(logging::Level::WARN)) {
        m_logger.log(logging::Level::WARN,
                     "Heva2 CalibMode != 0 encountered. Entering possibly inconsistent and untested code paths.");
    }
    m_calibMode = mode;
}

double CalibrationTransformatorHEVA2::MassToRaw(double mass) const
{
    return m_heva2(std::sqrt(std::fabs(m_global(mass, FunctionMode))), FunctionMode) + m_correctionTime;
}

double CalibrationTransformatorHEVA2::RawToMass(double raw) const
{
    const double y = raw - m_correctionTime;
    double& start = WarmStarts::entry(m_warmStartKey).w;
    if (start < 0.0 || start > Largest) {
        start = DefaultStart;
    }
    bool ok = false;
    double residual = 0.0;
    const double w = m_heva2.Inverse(y, start, 0.0, Largest, ok, residual);
    if (!ok) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva2 RawToMass: unable to invert polynomial."));
    }
    start = w;
    const double mass = w * w;
    if (m_calibMode == 0) {
        return mass;
    }
    // Not checked: a failed inverse answers its start, the uncorrected mass.
    return m_global.Inverse(mass, mass - m_globalTolerance, mass + m_globalTolerance, ok, residual);
}

std::pair<double, double> CalibrationTransformatorHEVA2::monotonicMassRange(double m0) const
{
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
    if (!std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(Base())) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationTransformatorHEVA2::DumpData: the transformator is not serializable"));
    }
    out << GetStringPrefix() << ' ';
    SerializePraefixAndConstants(Base(), out);
    out.precision(SectionPrecision);
    const auto& parents = m_polynomial->GetParentPolynomials();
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
    PXVConversionUtil::MapPXV2TQF(block,
                                  std::dynamic_pointer_cast<const ICalibrationTransformatorHEVA>(shared_from_this()));
    vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
    WriteHeva2CalibrationBlock(block, access);
}

}  // namespace kvra::calibration::Transformation
