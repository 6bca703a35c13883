/*
 * Adds one write operation to the polynomial interface, which swaps in a whole coefficient list at
 * once; the protected special members leave creating and copying to the implementing classes.
 */
#pragma once
// A calibration polynomial whose coefficient list can be replaced.

#include <memory>
#include <vector>

#include "calibration/ICalibrationPolynomial.h"

namespace kvra::calibration {

class ICalibrationPolynomialSimple : public virtual ICalibrationPolynomial {
public:
    virtual void SetCoefficients(const std::vector<double>& coefficients) = 0;

protected:
    ICalibrationPolynomialSimple() = default;
    ICalibrationPolynomialSimple(const ICalibrationPolynomialSimple&) = default;
    ICalibrationPolynomialSimple& operator=(const ICalibrationPolynomialSimple&) = default;
};

using ICalibrationPolynomialSimplePtr = std::shared_ptr<ICalibrationPolynomialSimple>;

}  // namespace kvra::calibration
