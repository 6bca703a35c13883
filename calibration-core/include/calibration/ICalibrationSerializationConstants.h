#pragma once
// Text faces of constants objects.

#include <memory>
#include <string>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationSerializationConstants : public virtual ICloneable {
public:
    /// Appends this object's text section to `text`.
    virtual void SerializeConstantsToString(std::string& text) const = 0;
};

class ICalibrationDeserializationConstants : public virtual ICloneable {
public:
    /// Sets this object from the section at the front of `text`; returns the text that follows it.
    virtual std::string DeserializeConstantsFromString(std::string text) = 0;
};

using ICalibrationSerializationConstantsPtr = std::shared_ptr<ICalibrationSerializationConstants>;
using ICalibrationDeserializationConstantsPtr = std::shared_ptr<ICalibrationDeserializationConstants>;

}  // namespace kvra::calibration
