/*
 * Holds a simple calibration polynomial (coefficients, parent mass and argument range) with a
 * tolerant comparison, a text dump and a text form. SerializeCalibPolynomial writes a prefix word,
 * the coefficient vector, then the parent mass and the minimum and maximum argument, each followed
 * by a space. DeserializePolynomialSimple reads back exactly that order and builds a new
 * polynomial.
 */
#include "calibration/transformation/CalibrationPolynomialSimple.h"

#include <stdexcept>

#include "calibration/CalibrationIdentity.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

CalibrationPolynomialSimple::CalibrationPolynomialSimple(const std::vector<double>& coefficients, double parentMass,
                                                         double minArg, double maxArg)
    : PolynomialCommonFields(parentMass, minArg, maxArg), m_coefficients(coefficients)
{
}

bool CalibrationPolynomialSimple::IsEqual(ICalibrationPolynomialPtr other) const
{
    const auto simple = std::dynamic_pointer_cast<ICalibrationPolynomialSimple>(other);
    // The mass and the range are compared with a tolerance, the coefficients exactly.
    return simple && AreClose(GetMinArg(), simple->GetMinArg()) && AreClose(GetMaxArg(), simple->GetMaxArg()) &&
           AreClose(GetParentMass(), simple->GetParentMass()) &&
           ExactlyEqual(m_coefficients, simple->GetCoefficients());
}

std::string CalibrationPolynomialSimple::ToString() const
{
    auto out = DumpStream();
    out << "\t\t\tCalibrationPolynomialSimple[ " << '\n';
    out << "\t\t\t\tcoefficients = (";
    // Each coefficient is followed by a comma, the last one included.
    for (const double c : m_coefficients) {
        out << c << ',';
    }
    out << ") " << '\n';
    out << "\t\t\t\tparent mass = " << GetParentMass() << '\n';
    out << "\t\t\t\tArg range = [" << GetMinArg() << "," << GetMaxArg() << "]" << '\n';
    out << "\t\t\t]" << '\n';
    return out.str();
}

void CalibrationPolynomialSimple::SerializeConstantsToString(std::string& text) const
{
    // shared_from_this requires the object to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    const auto self = std::dynamic_pointer_cast<const ICalibrationPolynomialSimple>(shared_from_this());
    auto out = SectionStream();
    SerializeCalibPolynomial(*self, out);
    text += out.str();
}

void SerializeCalibPolynomial(const ICalibrationPolynomialSimple& polynomial, std::ostream& out)
{
    auto section = SectionStream();
    section << Prefix::CalibPolynomial << ' ';
    SerializeVector(polynomial.GetCoefficients(), section);
    section << polynomial.GetParentMass() << ' ' << polynomial.GetMinArg() << ' ' << polynomial.GetMaxArg() << ' ';
    out << section.str();
}

ICalibrationPolynomialSimplePtr DeserializePolynomialSimple(std::istringstream& is)
{
    // Every malformed input ends in the same invalid_argument.
    const auto failure = []() {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "DeserializePolynomialSimple: Invalid polynomial string:  was data written with a newer software?"));
    };
    ReadyCalibrationStream(is);
    std::string word;
    is >> word;
    // The first word must be the polynomial prefix; anything else, including an empty stream, is
    // refused.
    if (word != Prefix::CalibPolynomial) {
        failure();
    }
    std::vector<double> coefficients;
    DeserializeVector(coefficients, is);
    double parentMass = 0.0;
    double minArg = 0.0;
    double maxArg = 0.0;
    is >> parentMass >> minArg >> maxArg;
    // Checked once after all three numbers, since a missing or non-numeric value leaves the stream
    // failed.
    if (!is) {
        failure();
    }
    return std::make_shared<CalibrationPolynomialSimple>(coefficients, parentMass, minArg, maxArg);
}

}  // namespace kvra::calibration::Transformation
