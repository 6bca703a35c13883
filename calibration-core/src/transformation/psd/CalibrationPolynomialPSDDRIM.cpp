/*
 * Polynomial for the PSD DRIM case. Its coefficients are derived from the SPC and OCP lists, a
 * segment voltage and the ratio of parent mass to calibration mass. The constructor computes them
 * once into m_coefficients, and GetCoefficients recomputes them and refreshes that cache. IsEqual,
 * ToString and SerializeConstantsToString read the cache.
 */
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"

#include <cmath>
#include <stdexcept>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

namespace {

/// Coefficient lists are written at 16 significant digits.
constexpr int ListPrecision = 16;

}  // namespace

CalibrationPolynomialPSDDRIM::CalibrationPolynomialPSDDRIM(const std::vector<double>& spc,
                                                           const std::vector<double>& ocp, double uRefFull,
                                                           double uSegment, double parentMass,
                                                           double calibrationMass, double minArg, double maxArg)
    : PolynomialCommonFields(parentMass, minArg, maxArg), m_spc(spc), m_ocp(ocp),
      m_calibrationMass(calibrationMass), m_uRefFull(uRefFull), m_uSegment(uSegment)
{
    // Throws std::invalid_argument when the SPC and OCP lists differ in length.
    ComputePolynomialCoefficients(m_coefficients);
}

void CalibrationPolynomialPSDDRIM::ComputePolynomialCoefficients(std::vector<double>& destination) const
{
    const std::size_t n = m_spc.size();
    if (m_ocp.size() != n) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationPolynomialPSDDRIM::ComputePolynomialCoefficients: Number of SPC and OCP coefficients differ"));
    }
    destination.clear();
    destination.reserve(n);
    // The OCP sum is the total of ocp[i]·x^(i/2) with x = 1000·uSegment; then u = sum/1000 +
    // uSegment.
    const double x = m_uSegment * 1000.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += std::pow(x, static_cast<double>(i) * 0.5) * m_ocp[i];
    }
    const double u = sum * 0.001 + m_uSegment;
    const double ratio = GetParentMass() / m_calibrationMass;
    for (std::size_t i = 0; i < n; ++i) {
        // Coefficient i is (parentMass/calibrationMass)^(1 − i/2) · spc[i] · u. Worked: spc {1,
        // 2}, ocp {0, 0}, uSegment 0.5 and a ratio of 2 give u = 0.5, so the coefficients are
        // 2·0.5 = 1 and √2·1 ≈ 1.414. Empty lists give an empty result.
        destination.push_back(std::pow(ratio, 1.0 - static_cast<double>(i) * 0.5) * (m_spc[i] * u));
    }
}

std::vector<double> CalibrationPolynomialPSDDRIM::GetCoefficients() const
{
    std::vector<double> computed;
    ComputePolynomialCoefficients(computed);
    // Refreshes the cache so that later IsEqual, ToString and serialization calls see the current
    // lists.
    m_coefficients = computed;
    return computed;
}

bool CalibrationPolynomialPSDDRIM::IsEqual(ICalibrationPolynomialPtr other) const
{
    const auto drim = std::dynamic_pointer_cast<ICalibrationPolynomialPSDDRIM>(other);
    if (!drim) {
        return false;
    }
    // Exact double comparisons. The calibration mass is not compared here, but it enters the
    // comparison through the coefficients.
    if (!(GetParentMass() == drim->GetParentMass()) || !(GetMinArg() == drim->GetMinArg()) ||
        !(GetMaxArg() == drim->GetMaxArg()) || !(m_uRefFull == drim->GetURefFull()) ||
        !(m_uSegment == drim->GetUSegment()) || GetPSDMode() != drim->GetPSDMode()) {
        return false;
    }
    std::vector<double> theirs;
    try {
        // The other's coefficients are recomputed rather than read from its cache, so they reflect
        // its current lists.
        theirs = drim->GetCoefficients();
    } catch (const std::invalid_argument&) {
        return false;  // the other's lists no longer match: its coefficients cannot equal ours
    }
    return ExactlyEqual(m_coefficients, theirs) && ExactlyEqual(m_spc, drim->GetSPCCoefficients()) &&
           ExactlyEqual(m_ocp, drim->GetOCPCoefficients());
}

std::string CalibrationPolynomialPSDDRIM::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationPolynomialPSDDRIM[ " << '\n';
    DumpCoefficientList(out, "Polynomial coefficients", m_coefficients);
    out << '\n';
    DumpCoefficientList(out, "SPC coefficients", m_spc);
    out << " " << '\n';
    DumpCoefficientList(out, "OCP coefficients", m_ocp);
    out << " " << '\n';
    out << "\t\tCalibration mass = " << m_calibrationMass << ", parent mass = " << GetParentMass() << '\n';
    out << "\t\tURefFull = " << m_uRefFull << ", USegment = " << m_uSegment << '\n';
    out << "\t\tminArg = " << GetMinArg() << ", maxArg = " << GetMaxArg() << '\n';
    out << "\t]" << '\n';
    return out.str();
}

void CalibrationPolynomialPSDDRIM::SerializeConstantsToString(std::string& text) const
{
    // The field order here and of the four lists below is the serialized layout: scalars, computed
    // coefficients, an empty list, SPC, then OCP.
    AppendSection(text, m_uRefFull, m_uSegment, GetParentMass(), m_calibrationMass, GetMinArg(), GetMaxArg());
    auto out = SectionStream();
    SerializeVector(m_coefficients, out, ListPrecision);
    SerializeVector({}, out, ListPrecision);
    SerializeVector(m_spc, out, ListPrecision);
    SerializeVector(m_ocp, out, ListPrecision);
    text += out.str();
}

}  // namespace kvra::calibration::Transformation
