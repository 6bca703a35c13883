#pragma once
// Legacy face of a serialization factory: makes ICalibSerialization objects from stored calibrations. The caller
// holds the returned raw pointer and hands it back with ReleaseCalibSerialization.

#include <string>
#include <vector>

#include "calibration/vlqlegacy/ICalibSerialization.h"

namespace kvra::vlqlegacy {

class ICalibSerializationFactory {
public:
    /// The calibration of the text, or null when it has no ICalibSerialization face.
    virtual ICalibSerialization* CreateCalibSerializationFromString(const std::string& text) = 0;
    /// The calibration of the blob, or null when the blob holds none or it has no ICalibSerialization face.
    virtual ICalibSerialization* CreateCalibSerializationFromBlob(const std::vector<unsigned char>& blob) = 0;
    virtual void ReleaseCalibSerialization(ICalibSerialization* serialization) = 0;
    virtual ~ICalibSerializationFactory() = default;

protected:
    ICalibSerializationFactory() = default;
    ICalibSerializationFactory(const ICalibSerializationFactory&) = default;
    ICalibSerializationFactory& operator=(const ICalibSerializationFactory&) = default;
};

}  // namespace kvra::vlqlegacy
