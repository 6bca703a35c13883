#pragma once
// Face of the PSD transformator: a decorator whose inner transformator reports apparent masses, mapped to masses by
// a PSD polynomial in the square root of the apparent mass.

#include <memory>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorDecorator.h"
#include "calibration/transformation/psd/ICalibrationPolynomialPSD.h"

namespace kvra::calibration {

class ICalibrationTransformatorPSD : public virtual ICalibrationTransformator,
                                     public virtual ICalibrationTransformatorDecorator {
public:
    virtual ICalibrationPolynomialPSDPtr GetPolynomial() const = 0;
    /// Sets the polynomial and recomputes the apparent-mass range and the slopes beyond it.
    virtual void SetPolynomial(const ICalibrationPolynomialPSDPtr& polynomial) = 0;
    virtual int GetPSDMode() const = 0;
    virtual double ApparentMassToMass(double apparentMass) const = 0;
    virtual double MassToApparentMass(double mass) const = 0;
    virtual void ApparentMassToMass(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual void MassToApparentMass(const std::vector<double>& source, std::vector<double>& destination) const = 0;

protected:
    ICalibrationTransformatorPSD() = default;
    ICalibrationTransformatorPSD(const ICalibrationTransformatorPSD&) = default;
    ICalibrationTransformatorPSD& operator=(const ICalibrationTransformatorPSD&) = default;
};

using ICalibrationTransformatorPSDPtr = std::shared_ptr<ICalibrationTransformatorPSD>;
using ICalibrationTransformatorPSDConstPtr = std::shared_ptr<const ICalibrationTransformatorPSD>;

}  // namespace kvra::calibration
