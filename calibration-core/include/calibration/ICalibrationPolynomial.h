#pragma once
// The common face of calibration polynomials: coefficient sets handed to the decorating and the
// parent-mass-dependent transformators. Polynomials are cloneable value objects held by shared pointers.

#include <memory>
#include <string>
#include <vector>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationPolynomial;
using ICalibrationPolynomialPtr = std::shared_ptr<ICalibrationPolynomial>;

class ICalibrationPolynomial : public virtual ICloneable,
                               public std::enable_shared_from_this<ICalibrationPolynomial> {
public:
    virtual double GetParentMass() const = 0;
    virtual void SetParentMass(const double& mass) = 0;
    /// Low end of the argument range.
    virtual double GetMinArg() const = 0;
    virtual void SetMinArg(const double& value) = 0;
    /// High end of the argument range.
    virtual double GetMaxArg() const = 0;
    virtual void SetMaxArg(const double& value) = 0;
    virtual bool IsEqual(ICalibrationPolynomialPtr other) const = 0;
    /// A copy of the coefficient list, lowest power first.
    virtual std::vector<double> GetCoefficients() const = 0;
    /// Multi-line human-readable description.
    virtual std::string ToString() const = 0;

protected:
    ICalibrationPolynomial() = default;
    ICalibrationPolynomial(const ICalibrationPolynomial&) = default;
    ICalibrationPolynomial& operator=(const ICalibrationPolynomial&) = default;
};

}  // namespace kvra::calibration
