/*
 * Holds a QPX calibration polynomial: its coefficients, the c0 and c2 constants and a global mass
 * range. It compares itself with another QPX polynomial, dumps a readable description and writes
 * its constants as a delimited text section. IsEqual checks the scalar values within a tolerance
 * but the coefficients exactly. AppendQPXSection writes the section for any
 * ICalibrationPolynomialQPX along with a caller-chosen use flag, and the polynomial's own
 * serializer calls it with that flag off.
 */
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"

#include <cstdint>

#include "calibration/CalibrationIdentity.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "calibration/utilities/SerializeVector.h"

namespace kvra::calibration::Transformation {

CalibrationPolynomialQPX::CalibrationPolynomialQPX(const std::vector<double>& coefficients, double c0, double c2,
                                                   double minMass, double maxMass)
    : m_coefficients(coefficients), m_c0(c0), m_c2(c2), m_minMass(minMass), m_maxMass(maxMass)
{
}

bool CalibrationPolynomialQPX::IsEqual(ICalibrationPolynomialPtr other) const
{
    // A polynomial of any other kind, or a null pointer, fails this cast, so it never compares
    // equal.
    const auto qpx = std::dynamic_pointer_cast<ICalibrationPolynomialQPX>(other);
    if (!qpx) {
        return false;
    }
    // The scalars, including the derived parent mass and argument range, only need to be close in
    // the AreClose sense.
    if (!AreClose(GetC0(), qpx->GetC0()) || !AreClose(GetC2(), qpx->GetC2()) ||
        !AreClose(GetMinMass(), qpx->GetMinMass()) || !AreClose(GetMaxMass(), qpx->GetMaxMass()) ||
        !AreClose(GetParentMass(), qpx->GetParentMass()) || !AreClose(GetMinArg(), qpx->GetMinArg()) ||
        !AreClose(GetMaxArg(), qpx->GetMaxArg())) {
        return false;
    }
    if (GetOrder() != qpx->GetOrder()) {
        return false;
    }
    // The coefficients must match exactly, so a difference from rounding in one coefficient makes
    // the polynomials unequal even when every scalar passes.
    return ExactlyEqual(m_coefficients, qpx->GetCoefficients());
}

std::string CalibrationPolynomialQPX::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationPolynomialQPX[ " << '\n';
    out << "\t\tc0 = " << m_c0 << ", c2 = " << m_c2 << ", global mass range = [" << m_minMass << "," << m_maxMass
        << "]" << '\n';
    out << "\t\tparent mass = " << GetParentMass() << ", arg range = [" << GetMinArg() << "," << GetMaxArg() << "]"
        << '\n';
    out << "\t\torder = " << GetOrder() << ", coefficients = (";
    for (std::size_t i = 0; i < m_coefficients.size(); ++i) {
        // A comma goes before every coefficient except the first, so an empty vector prints as
        // "()".
        out << (i == 0 ? "" : ",") << m_coefficients[i];
    }
    out << ")" << '\n';
    out << "\t] " << '\n';
    return out.str();
}

void CalibrationPolynomialQPX::SerializeConstantsToString(std::string& text) const
{
    // The polynomial's own section always carries bUse 0.
    AppendQPXSection(text, *this, false);
}

void AppendQPXSection(std::string& text, const ICalibrationPolynomialQPX& polynomial, bool use)
{
    auto out = SectionStream();
    out << ' ' << Prefix::QPXData << ' ';
    // The cast makes the order print as an unsigned number whatever integer type GetOrder returns.
    out << " Order " << static_cast<std::uint32_t>(polynomial.GetOrder());
    out << " vCoeff ";
    SerializeVector(polynomial.GetCoefficients(), out);
    out << " c2 " << polynomial.GetC2() << " c0 " << polynomial.GetC0() << " minMass " << polynomial.GetMinMass()
        << " maxMass " << polynomial.GetMaxMass();
    out << " bUse " << (use ? 1 : 0);
    out << ' ' << Prefix::QPXDataEnd << ' ';
    // The section is appended, so text already in the string is kept.
    text += out.str();
}

}  // namespace kvra::calibration::Transformation
