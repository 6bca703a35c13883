#pragma once
// The QPX correction polynomial: P(m) = c_0 + c_1 m + ... + c_n m^n on the global mass range [minMass, maxMass],
// with two further coefficients c0 and c2 that travel with it.

#include <memory>
#include <vector>

#include "calibration/ICalibrationPolynomial.h"

namespace kvra::calibration {

class ICalibrationPolynomialQPX : public virtual ICalibrationPolynomial {
public:
    /// Number of coefficients minus one (-1 for none).
    virtual int GetOrder() const = 0;
    virtual double GetC0() const = 0;
    virtual void SetC0(const double& value) = 0;
    virtual double GetC2() const = 0;
    virtual void SetC2(const double& value) = 0;
    virtual double GetMinMass() const = 0;
    virtual void SetMinMass(const double& value) = 0;
    virtual double GetMaxMass() const = 0;
    virtual void SetMaxMass(const double& value) = 0;
    virtual void SetCoefficients(const std::vector<double>& coefficients) = 0;

protected:
    ICalibrationPolynomialQPX() = default;
    ICalibrationPolynomialQPX(const ICalibrationPolynomialQPX&) = default;
    ICalibrationPolynomialQPX& operator=(const ICalibrationPolynomialQPX&) = default;
};

using ICalibrationPolynomialQPXPtr = std::shared_ptr<ICalibrationPolynomialQPX>;

}  // namespace kvra::calibration
