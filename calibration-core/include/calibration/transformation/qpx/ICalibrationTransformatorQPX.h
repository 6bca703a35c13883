#pragma once
// Face of the QPX correction decorator. The inner transformator's masses are "masses", the decorator's are
// "precise masses"; mass = F(precise mass) with F built from the QPX correction polynomial.

#include <memory>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorDecorator.h"
#include "calibration/transformation/qpx/ICalibrationPolynomialQPX.h"

namespace kvra::calibration {

class ICalibrationTransformatorQPX : public virtual ICalibrationTransformator,
                                     public virtual ICalibrationTransformatorDecorator {
public:
    /// A clone of the decorator's polynomial.
    virtual ICalibrationPolynomialQPXPtr GetPolynomial() const = 0;
    /// Stores a clone of `polynomial` and builds the correction from it.
    virtual void SetPolynomial(const ICalibrationPolynomialQPXPtr& polynomial) = 0;
    virtual bool IsEnabled() const = 0;
    /// When false the correction is the identity everywhere.
    virtual void SetEnabled(const bool& enabled) = 0;
    /// Smallest half-width (m/z) of the interval in which the inverse of F is searched.
    virtual double GetFactor() const = 0;
    virtual void SetFactor(const double& factor) = 0;
    /// F(precise mass): the inner transformator's mass.
    virtual double PreciseMassToMass(double preciseMass) const = 0;
    /// The inverse of F; std::logic_error when it cannot be found.
    virtual double MassToPreciseMass(double mass) const = 0;
    virtual void PreciseMassesToMasses(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual void MassesToPreciseMasses(const std::vector<double>& source, std::vector<double>& destination) const = 0;

protected:
    ICalibrationTransformatorQPX() = default;
    ICalibrationTransformatorQPX(const ICalibrationTransformatorQPX&) = default;
    ICalibrationTransformatorQPX& operator=(const ICalibrationTransformatorQPX&) = default;
};

using ICalibrationTransformatorQPXPtr = std::shared_ptr<ICalibrationTransformatorQPX>;
using ICalibrationTransformatorQPXConstPtr = std::shared_ptr<const ICalibrationTransformatorQPX>;

}  // namespace kvra::calibration
