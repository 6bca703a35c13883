#pragma once
// Instrument acquisition parameters that turn a point index into the raw value: raw = a0 + a1 * index.

#include <memory>
#include <string>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationConstantsPhysical;
using ICalibrationConstantsPhysicalPtr = std::shared_ptr<ICalibrationConstantsPhysical>;
using ICalibrationConstantsPhysicalConstPtr = std::shared_ptr<const ICalibrationConstantsPhysical>;

class ICalibrationConstantsPhysical : public virtual ICloneable {
public:
    virtual bool IsEqual(ICalibrationConstantsPhysicalPtr other) const = 0;
    virtual void AdjustRawRange(double rawStart, double rawEnd) = 0;
    virtual void AssimilateIndexOffset(double indexOffset) = 0;
    virtual std::string ToString() const = 0;
};

/// The linear view every physical constants object offers.
class ICalibrationConstantsPhysicalLinear : public virtual ICalibrationConstantsPhysical {
public:
    /// Raw value at index 0.
    virtual double GetA0() const = 0;
    /// Raw step per index.
    virtual double GetA1() const = 0;
};

using ICalibrationConstantsPhysicalLinearPtr = std::shared_ptr<ICalibrationConstantsPhysicalLinear>;

}  // namespace kvra::calibration
