#pragma once
// Time-of-flight helpers: the conversion of the linear coefficient between its stored form (1e12 / k) and the
// computation form k, and reading or setting the main constants of a TOF1 or TOF2 transformator.

#include <memory>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration {

class ICalibrationTOFUtilities : public virtual ICloneable {
public:
    /// 1e12 / value.
    virtual double ComputationToStoredC1(double value) const = 0;
    /// 1e12 / value.
    virtual double StoredToComputationC1(double value) const = 0;
    /// The stored c0..c3 and the mass shift of a TOF2 transformator's functional constants.
    virtual void GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0, double& c1, double& c2,
                                       double& c3, double& dm) const = 0;
    /// The stored c0..c2 of a TOF1 transformator's functional constants.
    virtual void GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0, double& c1,
                                       double& c2) const = 0;
    /// Sets c0..c3 and the shift on the TOF2 functional constants and stores them back in the transformator.
    virtual void SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1, double c2,
                                       double c3, double dm) const = 0;
    /// Sets c0..c2 on the TOF1 functional constants and stores them back in the transformator.
    virtual void SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1,
                                       double c2) const = 0;
};

using ICalibrationTOFUtilitiesPtr = std::shared_ptr<ICalibrationTOFUtilities>;

namespace Utilities {

/// Stateless; a wrong family raises std::invalid_argument and leaves the out-parameters unchanged.
class CalibrationTOFUtilities : public CloneableAs<CalibrationTOFUtilities, ICalibrationTOFUtilities> {
public:
    double ComputationToStoredC1(double value) const override;
    double StoredToComputationC1(double value) const override;
    void GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0, double& c1, double& c2,
                               double& c3, double& dm) const override;
    void GetMainCalibConstants(ICalibrationTransformatorPtr transformer, double& c0, double& c1,
                               double& c2) const override;
    void SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1, double c2, double c3,
                               double dm) const override;
    void SetMainCalibConstants(ICalibrationTransformatorPtr transformer, double c0, double c1,
                               double c2) const override;
};

}  // namespace Utilities

/// A new TOF utilities object.
ICalibrationTOFUtilitiesPtr CreateCalibrationTOFUtilities();

}  // namespace kvra::calibration
