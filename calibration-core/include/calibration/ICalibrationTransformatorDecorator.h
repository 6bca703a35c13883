#pragma once
// Face of transformators that wrap another transformator.

#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration {

class ICalibrationTransformatorDecorator : public virtual ICloneable {
public:
    /// The inner transformator itself, not a clone.
    virtual ICalibrationTransformatorPtr GetTransformator() const = 0;
    /// Replaces the inner transformator (shared, not cloned).
    virtual void SetTransformator(const ICalibrationTransformatorPtr& inner) = 0;
    /// Calibration mode of the innermost transformator, walking down a chain of decorators.
    virtual int GetCalibMode() const;
    /// Sets the calibration mode on the innermost transformator.
    virtual void SetCalibMode(const int& mode);
};

using ICalibrationTransformatorDecoratorPtr = std::shared_ptr<ICalibrationTransformatorDecorator>;

}  // namespace kvra::calibration
