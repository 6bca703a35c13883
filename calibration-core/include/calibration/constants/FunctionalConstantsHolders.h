/*
 * Holds the coefficients as protected fields that derived constants classes read directly, for
 * example in GetBeta or GetAlpha. Each getter and setter of the computation interfaces is a plain
 * field access with no range check. Each holder inherits its interface virtually, so a concrete
 * class can combine it with other faces of the same interface.
 */
#pragma once
// Reusable coefficient holders, bases of the linear, ion-trap and FTMS functional constants. They answer the
// computation views with plain reads and writes and leave Clone to the concrete class.

#include "calibration/ICalibrationConstantsFunctional.h"

namespace kvra::calibration::Constants {

class LinearFunctionalConstants : public virtual ICalibrationConstantsFunctionalComputationLinear {
public:
    double GetComputationC0() const override { return c0; }
    void SetComputationC0(const double& value) override { c0 = value; }
    double GetComputationC1() const override { return c1; }
    void SetComputationC1(const double& value) override { c1 = value; }

protected:
    // Constructors and copy operations are protected, so a holder is built or copied only as part
    // of a derived class.
    LinearFunctionalConstants() = default;
    LinearFunctionalConstants(double c0Value, double c1Value) : c0(c0Value), c1(c1Value) {}
    LinearFunctionalConstants(const LinearFunctionalConstants&) = default;
    LinearFunctionalConstants& operator=(const LinearFunctionalConstants&) = default;

    // With c0 0 and c1 1, c0 + c1 * x returns x unchanged until the coefficients are set.
    double c0 = 0.0;
    double c1 = 1.0;
};

class QuadraticFunctionalConstants : public virtual ICalibrationConstantsFunctionalComputationQuadratic {
public:
    double GetComputationC0() const override { return c0; }
    void SetComputationC0(const double& value) override { c0 = value; }
    double GetComputationC1() const override { return c1; }
    void SetComputationC1(const double& value) override { c1 = value; }
    double GetComputationC2() const override { return c2; }
    void SetComputationC2(const double& value) override { c2 = value; }
    bool GetQuadraticFlag() const override { return quadraticFlag; }
    /// The square of GetComputationC1.
    double GetComputationSquareTerm() const override { return c1 * c1; }
    // Not an override; FTMS1356 forwards its interface setter here.
    void SetQuadraticFlag(const bool& flag) { quadraticFlag = flag; }

protected:
    QuadraticFunctionalConstants() = default;
    QuadraticFunctionalConstants(double c0Value, double c1Value, double c2Value)
        : c0(c0Value), c1(c1Value), c2(c2Value)
    {
    }
    QuadraticFunctionalConstants(const QuadraticFunctionalConstants&) = default;
    QuadraticFunctionalConstants& operator=(const QuadraticFunctionalConstants&) = default;

    double c0 = 0.0;
    double c1 = 1.0;
    double c2 = 0.0;
    // True by default; FTMS1356 documents false at construction, set only for modes 3 and 6.
    bool quadraticFlag = true;
};

}  // namespace kvra::calibration::Constants
