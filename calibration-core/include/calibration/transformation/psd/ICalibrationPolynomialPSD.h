#pragma once
// PSD fragment polynomials: the PSD transformator evaluates c_0 + c_1 x^(1/2) + c_2 x + ... for an apparent mass
// x; the DRIM form derives these coefficients from the stored SPC and OCP lists for the current parent mass.

#include <memory>
#include <vector>

#include "calibration/ICalibrationPolynomial.h"

namespace kvra::calibration {

class ICalibrationPolynomialPSD : public virtual ICalibrationPolynomial {
public:
    /// Full reference voltage.
    virtual double GetURefFull() const = 0;
    virtual void SetURefFull(const double& value) = 0;
    /// Segment voltage.
    virtual double GetUSegment() const = 0;
    virtual void SetUSegment(const double& value) = 0;
    /// The PSD technique of the polynomial (2: DRIM).
    virtual int GetPSDMode() const = 0;

protected:
    ICalibrationPolynomialPSD() = default;
    ICalibrationPolynomialPSD(const ICalibrationPolynomialPSD&) = default;
    ICalibrationPolynomialPSD& operator=(const ICalibrationPolynomialPSD&) = default;
};

class ICalibrationPolynomialPSDDRIM : public virtual ICalibrationPolynomialPSD {
public:
    virtual std::vector<double> GetSPCCoefficients() const = 0;
    virtual void SetSPCCoefficients(const std::vector<double>& coefficients) = 0;
    virtual std::vector<double> GetOCPCoefficients() const = 0;
    virtual void SetOCPCoefficients(const std::vector<double>& coefficients) = 0;
    virtual double GetCalibrationMass() const = 0;
    virtual void SetCalibrationMass(const double& mass) = 0;

protected:
    ICalibrationPolynomialPSDDRIM() = default;
    ICalibrationPolynomialPSDDRIM(const ICalibrationPolynomialPSDDRIM&) = default;
    ICalibrationPolynomialPSDDRIM& operator=(const ICalibrationPolynomialPSDDRIM&) = default;
};

using ICalibrationPolynomialPSDPtr = std::shared_ptr<ICalibrationPolynomialPSD>;
using ICalibrationPolynomialPSDDRIMPtr = std::shared_ptr<ICalibrationPolynomialPSDDRIM>;

}  // namespace kvra::calibration
