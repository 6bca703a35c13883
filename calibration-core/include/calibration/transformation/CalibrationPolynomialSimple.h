#pragma once
// A coefficient list with a parent mass and an argument range (no evaluation of its own).

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/transformation/ICalibrationPolynomialSimple.h"
#include "calibration/transformation/PolynomialCommonFields.h"

namespace kvra::calibration::Transformation {

class CalibrationPolynomialSimple
    : public CloneableAs<CalibrationPolynomialSimple, ICalibrationPolynomialSimple, ICalibrationSerializationConstants,
                         PolynomialCommonFields> {
public:
    CalibrationPolynomialSimple() = default;
    CalibrationPolynomialSimple(const std::vector<double>& coefficients, double parentMass, double minArg,
                                double maxArg);
    CalibrationPolynomialSimple(const CalibrationPolynomialSimple&) = default;
    CalibrationPolynomialSimple& operator=(const CalibrationPolynomialSimple&) = default;

    /// Any simple polynomial (HEVA ones included) with close argument range and parent mass (three epsilons) and
    /// exactly equal coefficient lists.
    bool IsEqual(ICalibrationPolynomialPtr other) const override;
    std::vector<double> GetCoefficients() const override { return m_coefficients; }
    void SetCoefficients(const std::vector<double>& coefficients) override { m_coefficients = coefficients; }
    std::string ToString() const override;

    /// Appends the "V1.0CCalibPolynomial " text (SerializeCalibPolynomial). The object must be owned by a shared
    /// pointer (std::bad_weak_ptr otherwise, nothing appended).
    void SerializeConstantsToString(std::string& text) const override;

private:
    std::vector<double> m_coefficients;
};

/// "V1.0CCalibPolynomial ", the coefficient vector, then parent mass, minimum and maximum argument, each followed by
/// a blank, at 18 significant digits.
void SerializeCalibPolynomial(const ICalibrationPolynomialSimple& polynomial, std::ostream& out);

/// Reads one "V1.0CCalibPolynomial" text (SerializeCalibPolynomial) into a new simple polynomial. Another first word,
/// or a stream that failed before the argument range was read, raises std::invalid_argument; an exhausted stream
/// where the coefficient vector should be raises the vector reader's std::runtime_error.
ICalibrationPolynomialSimplePtr DeserializePolynomialSimple(std::istringstream& is);

}  // namespace kvra::calibration::Transformation
