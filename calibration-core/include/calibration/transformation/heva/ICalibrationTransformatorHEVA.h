#pragma once
// Face shared by the HEVA fragment transformators: the polynomial in use and the parent-mass settings.

#include <memory>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/transformation/heva/ICalibrationPolynomialHEVA.h"

namespace kvra::calibration {

class ICalibrationTransformatorHEVA : public virtual ICalibrationTransformator {
public:
    /// The held polynomial itself (shared, not cloned).
    virtual ICalibrationPolynomialHEVAPtr GetPolynomial() const = 0;
    /// Stores a prepared clone of `polynomial` and rebuilds the mass function.
    virtual void SetPolynomial(const ICalibrationPolynomialHEVAPtr& polynomial) = 0;
    virtual void setCurrentParentMass(double parentMass, double referenceTime) = 0;
    virtual double getCurrentParentMass() const = 0;
    virtual double getCurrentReferenceTime() const = 0;
    virtual void setInterpolationMode(int mode) = 0;
    virtual int getInterpolationMode() const = 0;

protected:
    ICalibrationTransformatorHEVA() = default;
    ICalibrationTransformatorHEVA(const ICalibrationTransformatorHEVA&) = default;
    ICalibrationTransformatorHEVA& operator=(const ICalibrationTransformatorHEVA&) = default;
};

using ICalibrationTransformatorHEVAPtr = std::shared_ptr<ICalibrationTransformatorHEVA>;

}  // namespace kvra::calibration
