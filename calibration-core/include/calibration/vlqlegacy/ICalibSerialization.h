#pragma once
// The legacy serialization face of the policy-built transformators: both slots forward to the transformator's
// ICalibrationSerializationTransformators operations of the same name.

#include <string>
#include <vector>

namespace kvra::vlqlegacy {

class ICalibSerialization {
public:
    virtual void SerializeToString(std::string& text) const = 0;
    virtual void SerializeToBlob(std::vector<unsigned char>& blob) const = 0;
    virtual ~ICalibSerialization() = default;

protected:
    ICalibSerialization() = default;
    ICalibSerialization(const ICalibSerialization&) = default;
    ICalibSerialization& operator=(const ICalibSerialization&) = default;
};

}  // namespace kvra::vlqlegacy
