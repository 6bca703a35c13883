#pragma once
// Polynomials of the HEVA fragment calibrations: index range, correction and HEVA times, and the derivation of the
// polynomial coefficients for the spectrum's parent mass (HEVA1: from HEVA coefficients fitted at a calibration
// parent mass).

#include <memory>
#include <vector>

#include "calibration/transformation/ICalibrationPolynomialSimple.h"

namespace kvra::calibration {

class ICalibrationPolynomialHEVA : public virtual ICalibrationPolynomialSimple {
public:
    virtual int GetMinIndex() const = 0;
    virtual void SetMinIndex(const int& index) = 0;
    virtual int GetMaxIndex() const = 0;
    virtual void SetMaxIndex(const int& index) = 0;
    /// Whether the transformator may search flight times beyond the index range.
    virtual bool GetIgnoreIndexBounds() const = 0;
    virtual void SetIgnoreIndexBounds(const bool& ignore) = 0;
    /// The flight time from which the transformator's argument is counted.
    virtual double GetCorrectionTime() const = 0;
    virtual void SetCorrectionTime(const double& time) = 0;
    virtual double GetHevaTime() const = 0;
    virtual void SetHevaTime(const double& time) = 0;
    /// Derives the polynomial coefficients for the current parent mass.
    virtual void PrepareForParentMass() = 0;

protected:
    ICalibrationPolynomialHEVA() = default;
    ICalibrationPolynomialHEVA(const ICalibrationPolynomialHEVA&) = default;
    ICalibrationPolynomialHEVA& operator=(const ICalibrationPolynomialHEVA&) = default;
};

class ICalibrationPolynomialHEVA1 : public virtual ICalibrationPolynomialHEVA {
public:
    /// Number of polynomial coefficients.
    virtual int GetCoefficientCount() const = 0;
    virtual std::vector<double> GetHevaCoefficients() const = 0;
    /// Replaces the HEVA coefficients; the polynomial coefficients are not recomputed.
    virtual void SetHevaCoefficients(const std::vector<double>& coefficients) = 0;
    virtual double GetCalibrationParentMass() const = 0;
    virtual void SetCalibrationParentMass(const double& mass) = 0;
    /// The calibration time range is the argument range of the polynomial.
    virtual double GetMinCalibTime() const = 0;
    virtual void SetMinCalibTime(const double& time) = 0;
    virtual double GetMaxCalibTime() const = 0;
    virtual void SetMaxCalibTime(const double& time) = 0;

protected:
    ICalibrationPolynomialHEVA1() = default;
    ICalibrationPolynomialHEVA1(const ICalibrationPolynomialHEVA1&) = default;
    ICalibrationPolynomialHEVA1& operator=(const ICalibrationPolynomialHEVA1&) = default;
};

class ICalibrationPolynomialHEVA2 : public virtual ICalibrationPolynomialHEVA {
public:
    using Polynomials = std::vector<ICalibrationPolynomialSimplePtr>;
    /// The parent polynomials, in ascending parent mass (the held pointers).
    virtual const Polynomials& GetParentPolynomials() const = 0;
    /// Stores the caller's pointers.
    virtual void SetParentPolynomials(const Polynomials& polynomials) = 0;
    virtual ICalibrationPolynomialSimplePtr GetGlobalPolynomial() const = 0;
    virtual void SetGlobalPolynomial(const ICalibrationPolynomialSimplePtr& polynomial) = 0;
    /// 0 linear in mass between neighbours, 3 without the VC0 term, 10 in the square root of the mass.
    virtual int GetInterpolationMode() const = 0;
    virtual void SetInterpolationMode(const int& mode) = 0;
    virtual double GetMeasuredParentMass() const = 0;
    virtual void SetMeasuredParentMass(const double& mass) = 0;
    /// Flight time as a polynomial in the square root of the fragment mass, as last prepared (held object).
    virtual ICalibrationPolynomialSimplePtr GetHeva2Polynomial() const = 0;
    /// The global polynomial rescaled to the measured parent mass, as last prepared (held object).
    virtual ICalibrationPolynomialSimplePtr GetMeasuredGlobalPolynomial() const = 0;
    virtual std::vector<double> GetVC0Coefficients() const = 0;
    virtual void SetVC0Coefficients(const std::vector<double>& coefficients) = 0;

protected:
    ICalibrationPolynomialHEVA2() = default;
    ICalibrationPolynomialHEVA2(const ICalibrationPolynomialHEVA2&) = default;
    ICalibrationPolynomialHEVA2& operator=(const ICalibrationPolynomialHEVA2&) = default;
};

using ICalibrationPolynomialHEVAPtr = std::shared_ptr<ICalibrationPolynomialHEVA>;
using ICalibrationPolynomialHEVA1Ptr = std::shared_ptr<ICalibrationPolynomialHEVA1>;
using ICalibrationPolynomialHEVA2Ptr = std::shared_ptr<ICalibrationPolynomialHEVA2>;

}  // namespace kvra::calibration
