/*
 * Holds the HEVA1 calibration polynomial: HEVA coefficients fitted at a calibration parent mass,
 * which are rescaled into working coefficients for the current parent mass. The class also
 * provides an equality test, a text dump and a whitespace-separated constants form.
 * PrepareForParentMass reads the parent mass from the shared common fields, so it must run after
 * that mass is set and before m_coefficients is used. The copy constructor copies both coefficient
 * sets and the calibration mass.
 */
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"

#include <cmath>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "calibration/utilities/SerializeVector.h"

namespace kvra::calibration::Transformation {

namespace {

/// Masses at or below this are not usable for the rescaling.
constexpr double MassThreshold = 1e-12;

}  // namespace

CalibrationPolynomialHEVA1::CalibrationPolynomialHEVA1(const CalibrationPolynomialHEVA1& other)
    : ICloneable(other), ICalibrationPolynomial(other), PolynomialCommonFields(other), HevaCommonFields(other),
      m_hevaCoefficients(other.m_hevaCoefficients), m_calibrationParentMass(other.m_calibrationParentMass)
{
}

void CalibrationPolynomialHEVA1::PrepareForParentMass()
{
    const double m = GetParentMass();
    const double mc = m_calibrationParentMass;
    // The negated comparisons also reject NaN masses. When the check fails, m_coefficients keeps
    // whatever it held before.
    if (!(m > MassThreshold) || !(mc > MassThreshold)) {
        return;
    }
    // Coefficient k becomes h_k * s * r^k, with s = m / mc and r = (mc / m)^(1/4). For m = 2 mc, s
    // = 2 and r ≈ 0.841, so h_0 doubles and h_1 is scaled by about 1.68.
    const double r = std::sqrt(std::sqrt(std::fabs(mc / m)));
    const double s = std::fabs(m / mc);
    m_coefficients.resize(m_hevaCoefficients.size());
    double f = s;
    for (std::size_t i = 0; i < m_hevaCoefficients.size(); ++i) {
        m_coefficients[i] = m_hevaCoefficients[i] * f;
        f = f * r;
    }
}

bool CalibrationPolynomialHEVA1::IsEqual(ICalibrationPolynomialPtr other) const
{
    // Only another HEVA1 polynomial can match. The coefficients must be exactly equal, while times
    // and masses only need to pass AreClose.
    const auto heva = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA1>(other);
    return heva && ExactlyEqual(m_hevaCoefficients, heva->GetHevaCoefficients()) &&
           AreClose(m_calibrationParentMass, heva->GetCalibrationParentMass()) &&
           AreClose(GetCorrectionTime(), heva->GetCorrectionTime()) && AreClose(GetHevaTime(), heva->GetHevaTime()) &&
           GetMinIndex() == heva->GetMinIndex() && GetMaxIndex() == heva->GetMaxIndex() &&
           AreClose(GetMinCalibTime(), heva->GetMinCalibTime()) &&
           AreClose(GetMaxCalibTime(), heva->GetMaxCalibTime()) &&
           GetIgnoreIndexBounds() == heva->GetIgnoreIndexBounds() && AreClose(GetParentMass(), heva->GetParentMass()) &&
           AreClose(GetMinArg(), heva->GetMinArg()) && AreClose(GetMaxArg(), heva->GetMaxArg());
}

std::string CalibrationPolynomialHEVA1::ToString() const
{
    auto out = DumpStream();
    out << "CalibrationPolynomialHEVA1[ " << '\n';
    DumpCoefficientList(out, "Polynomial coefficients", m_coefficients);
    out << '\n';
    DumpCoefficientList(out, "HEVA coefficients", m_hevaCoefficients);
    out << " " << '\n';
    out << "\t\tCalibration parent mass = " << m_calibrationParentMass << ", calib time range = ["
        << GetMinCalibTime() << "," << GetMaxCalibTime() << "]" << '\n';
    DumpIndexRange(out);
    out << "\t\tparent mass = " << GetParentMass() << ", correction time  = " << GetCorrectionTime()
        << ", heva time = " << GetHevaTime() << '\n';
    out << "\t]" << '\n';
    return out.str();
}

void CalibrationPolynomialHEVA1::SerializeConstantsToString(std::string& text) const
{
    auto out = SectionStream();
    // The leading zero, the empty vector after the HEVA coefficients and the three trailing zeros
    // are fixed fields of this layout. Field order must not change.
    out << 0 << ' ' << GetMinIndex() << ' ' << GetMaxIndex() << ' ' << (GetIgnoreIndexBounds() ? 1 : 0) << ' '
        << GetMinCalibTime() << ' ' << GetMaxCalibTime() << ' ' << GetHevaTime() << ' ' << GetCorrectionTime() << ' '
        << m_calibrationParentMass << ' ' << GetParentMass() << ' ';
    SerializeVector(m_hevaCoefficients, out);
    SerializeVector({}, out);
    out << 0 << ' ' << 0 << ' ' << 0 << ' ';
    text += out.str();
}

}  // namespace kvra::calibration::Transformation
