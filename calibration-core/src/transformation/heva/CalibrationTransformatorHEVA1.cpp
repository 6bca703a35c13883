#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/SerializePraefixAndConstants.h"
#include "calibration/transformation/SerializeTransformatorTemplate.h"
#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/WidthConversions.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "ztl/LittleEndian.h"

namespace kvra::calibration::Transformation {

namespace {

/// F: c_0 + c_1 sqrt(x) + c_2 x + ... on the calibration time range, straight lines beyond.
constexpr int MassFunctionStrategy = 6;
constexpr int MassFunctionMode = 1;
constexpr std::uint32_t Heva1BlockSize = 104;

[[noreturn]] void NotImplemented()
{
    throw std::runtime_error("Not implemented yet.");
}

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
{
    if (!base) {
        throw std::invalid_argument("CalibrationTransformatorHEVA1: no base transformator");
    }
    auto prepared = PreparedClone(polynomial);
    m_base = CloneCast<ICalibrationTransformator>(base);
    m_polynomial = std::move(prepared);
    InitData();
}

CalibrationTransformatorHEVA1::CalibrationTransformatorHEVA1(const CalibrationTransformatorHEVA1& other)
    : ICloneable(other), ICalibrationTransformator(other), ICalibrationTransformatorHEVA(other),
      ICalibrationSerializationTransformators(other),
      m_base(CloneCast<ICalibrationTransformator>(other.m_base)),
      m_polynomial(CloneCast<ICalibrationPolynomialHEVA1>(other.m_polynomial)), m_function(other.m_function),
      m_calibMode(other.m_calibMode), m_referenceTime(other.m_referenceTime)
{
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
    if (!m_polynomial || !m_base) {
        return;
    }
    const int status =
        m_function.Init(MassFunctionStrategy, {m_polynomial->GetMinCalibTime(), m_polynomial->GetMaxCalibTime()},
                        m_polynomial->GetCoefficients(), {0, 1, 1, 2});
    if (status != 1) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Heva1 InitData(): unexpected error."));
    }
    const double tc = m_polynomial->GetCorrectionTime();
    m_referenceTime = tc;
    const std::lock_guard<std::mutex> lock(m_boundsLock);
    m_lowerBound = (m_base->IndexToRaw(m_polynomial->GetMinIndex()) - tc) - 1.0;
    m_upperBound = (m_base->IndexToRaw(m_polynomial->GetMaxIndex()) - tc) + 1.0;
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

bool CalibrationTransformatorHEVA1::IsEqual(ICalibrationTransformatorPtr other) const
{
    const auto heva = std::dynamic_pointer_cast<ICalibrationTransformatorHEVA>(other);
    if (!heva) {
        return false;
    }
    const auto mine = m_base->GetPhysicalConstants();
    const auto theirs = heva->GetPhysicalConstants();
    if (!mine || !theirs || !mine->IsEqual(theirs)) {
        return false;
    }
    return m_polynomial->IsEqual(heva->GetPolynomial());
}

// --- flight time and mass ---

double CalibrationTransformatorHEVA1::RawToMass(double raw) const
{
    return m_function(raw - m_polynomial->GetCorrectionTime(), MassFunctionMode);
}

double CalibrationTransformatorHEVA1::MassToRaw(double mass) const
{
    auto [lower, upper] = GetSearchBounds();
    if (m_polynomial->GetIgnoreIndexBounds()) {
        bool widened = false;
        double x = upper;
        double f = m_function(x, MassFunctionMode);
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
    return ok ? x + m_polynomial->GetCorrectionTime() : 0.0;
}

void CalibrationTransformatorHEVA1::MassToRaw(std::vector<double>& values) const
{
    Functors::BatchTransformation([this](double m) { return MassToRaw(m); }, values);
}

void CalibrationTransformatorHEVA1::MassToRaw(const std::vector<double>& source,
                                              std::vector<double>& destination) const
{
    if (&source == &destination) {
        MassToRaw(destination);
        return;
    }
    Functors::BatchTransformation([this](double m) { return MassToRaw(m); }, source, destination);
}

void CalibrationTransformatorHEVA1::RawToMass(std::vector<double>& values) const
{
    Functors::BatchTransformation([this](double t) { return RawToMass(t); }, values);
}

void CalibrationTransformatorHEVA1::RawToMass(const std::vector<double>& source,
                                              std::vector<double>& destination) const
{
    if (&source == &destination) {
        RawToMass(destination);
        return;
    }
    Functors::BatchTransformation([this](double t) { return RawToMass(t); }, source, destination);
}

// --- compositions with the base's index conversions ---

void CalibrationTransformatorHEVA1::MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const
{
    std::vector<double> raw;
    MassToRaw(source, raw);
    RawToIndex(raw, destination);
}

int CalibrationTransformatorHEVA1::MassToIndex(double mass) const
{
    return static_cast<int>(MassToDIndex(mass) + 0.5);
}

void CalibrationTransformatorHEVA1::MassToDIndex(std::vector<double>& values) const
{
    MassToRaw(values);
    RawToDIndex(values);
}

void CalibrationTransformatorHEVA1::MassToDIndex(const std::vector<double>& source,
                                                 std::vector<double>& destination) const
{
    std::vector<double> raw;
    MassToRaw(source, raw);
    RawToDIndex(raw, destination);
}

double CalibrationTransformatorHEVA1::MassToDIndex(double mass) const
{
    return m_base->RawToDIndex(MassToRaw(mass));
}

void CalibrationTransformatorHEVA1::DIndexToMass(std::vector<double>& values) const
{
    DIndexToRaw(values);
    RawToMass(values);
}

void CalibrationTransformatorHEVA1::DIndexToMass(const std::vector<double>& source,
                                                 std::vector<double>& destination) const
{
    std::vector<double> raw;
    DIndexToRaw(source, raw);
    RawToMass(raw, destination);
}

double CalibrationTransformatorHEVA1::DIndexToMass(double index) const
{
    return RawToMass(m_base->DIndexToRaw(index));
}

void CalibrationTransformatorHEVA1::IndexToMass(int first, int last, std::vector<double>& destination) const
{
    Functors::RangeTransformation([this](std::int32_t i) { return IndexToMass(i); }, first, last, destination);
}

void CalibrationTransformatorHEVA1::IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const
{
    std::vector<double> raw;
    IndexToRaw(source, raw);
    RawToMass(raw, destination);
}

double CalibrationTransformatorHEVA1::IndexToMass(int index) const
{
    return DIndexToMass(static_cast<int>(static_cast<double>(index) + 0.5));
}

double CalibrationTransformatorHEVA1::IndexWidthToMassWidth(double mass, double indexWidth) const
{
    return IndexWindowToMassWidth<ICalibrationTransformator>(*this, mass, indexWidth);
}

double CalibrationTransformatorHEVA1::MassWidthToIndexWidth(double mass, double massWidth) const
{
    return MassWindowToIndexWidth<ICalibrationTransformator>(*this, mass, massWidth);
}

std::string CalibrationTransformatorHEVA1::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationTransformatorHEVA1[ " << GetStringPrefix() << '\n';
    if (m_base) {
        out << '\t' << m_base->ToString();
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
    os << GetStringPrefix() << ' ';
    SerializePraefixAndConstants(m_base, os);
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
    using KVRA::ZTL::GENERIC::AppendLittleEndian;
    using namespace vlqlegacy::CALIBRATION;
    const auto tof = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalTOF>(m_base->GetPhysicalConstants());
    if (!tof) {
        throw std::invalid_argument("Physical constants not of type ICalibrationConstantsPhysicalTOF.");
    }
    const std::vector<double> heva = m_polynomial->GetHevaCoefficients();
    if (heva.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument("CalibrationTransformatorHEVA1: more HEVA coefficients than the block can count");
    }
    std::vector<unsigned char> block;
    block.reserve(Heva1BlockSize);
    for (const double value :
         {tof->GetTimeDelay(), tof->GetTimeBase(), 0.0, 1.0, 0.0, m_polynomial->GetCalibrationParentMass(),
          m_polynomial->GetMinCalibTime(), m_polynomial->GetMaxCalibTime(), m_polynomial->GetParentMass(),
          m_polynomial->GetHevaTime(), m_polynomial->GetCorrectionTime()}) {
        AppendLittleEndian(block, value);
    }
    AppendLittleEndian(block, static_cast<std::int32_t>(m_polynomial->GetMinIndex()));
    AppendLittleEndian(block, static_cast<std::int32_t>(m_polynomial->GetMaxIndex()));
    block.push_back(m_polynomial->GetIgnoreIndexBounds() ? 1 : 0);
    block.push_back(0);
    AppendLittleEndian(block, Heva1BlockSize);
    AppendLittleEndian(block, static_cast<std::uint16_t>(heva.size()));
    std::vector<unsigned char> coefficients;
    for (const double h : heva) {
        AppendLittleEndian(coefficients, h);
    }
    CalibBlobWriteAccess access(blob);
    CalibratorUtil::WriteAndThrow(access, block.data(), static_cast<std::int64_t>(block.size()));
    if (!coefficients.empty()) {
        CalibratorUtil::WriteAndThrow(access, coefficients.data(), static_cast<std::int64_t>(coefficients.size()));
    }
}

}  // namespace kvra::calibration::Transformation
