#pragma once
// Face through which a transformator writes itself in the legacy binary and the text form.

#include <memory>
#include <string>
#include <vector>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationSerializationTransformators : public virtual ICloneable {
public:
    /// Appends the legacy binary calibration block(s) to `blob`.
    virtual void SerializeToBlob(std::vector<unsigned char>& blob) const = 0;
    /// 16-bit legacy block type id of the family.
    virtual unsigned short GetSerializationTypeId() const = 0;
    /// Replaces `text` by the complete text form.
    virtual void SerializeToString(std::string& text) const = 0;
    /// Version-and-class token that opens the constants section of the text form.
    virtual std::string GetStringPrefix() const = 0;
    /// Replaces `text` by the data section that follows the prefix.
    virtual void SerializeDataToString(std::string& text) const = 0;
};

using ICalibrationSerializationTransformatorsPtr = std::shared_ptr<ICalibrationSerializationTransformators>;

}  // namespace kvra::calibration
