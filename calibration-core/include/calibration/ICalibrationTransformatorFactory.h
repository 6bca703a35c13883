#pragma once
// Builders of transformators. The data-access layer only stores and hands out these objects.

#include <memory>
#include <string>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/IMeasurementModeInfo.h"

namespace kvra::calibration {

/// Builds transformators from constants objects; declared in full with the factory itself.
class ICalibrationTransformatorFactory;
using ICalibrationTransformatorFactoryPtr = std::shared_ptr<ICalibrationTransformatorFactory>;

/// Rebuilds transformators from stored calibration blobs and texts and writes them back.
class ICalibrationTransformatorFactorySerialization : public virtual ICloneable {
public:
    /// Replaces `blob` by the blob of the transformator.
    virtual void SerializeToBlob(ICalibrationTransformatorPtr transformator, std::vector<unsigned char>& blob) const = 0;
    /// Replaces `blob` by the reference blob of the transformator under the given measurement mode.
    virtual void SerializeReferenceToBlob(ICalibrationTransformatorPtr transformator, std::vector<unsigned char>& blob,
                                          unsigned char polarity, unsigned char acquisitionMode,
                                          unsigned char scanMode, unsigned char msmsLevel) const = 0;
    /// Kept for the interface's shape; implementations do nothing.
    virtual void DeserializeReferenceFromBlob(const std::vector<unsigned char>& blob,
                                              ICalibrationTransformatorPtr transformator,
                                              IMeasurementModeInfoPtr measurementMode) const = 0;
    /// The transformator stored in the blob, or an empty pointer for an unknown type id.
    virtual ICalibrationTransformatorPtr DeserializeFromBlob(const std::vector<unsigned char>& blob) const = 0;
    virtual void SerializeToString(ICalibrationTransformatorPtr transformator, std::string& text) const = 0;
    /// Never returns an empty pointer; a malformed text raises.
    virtual ICalibrationTransformatorPtr DeserializeFromString(const std::string& text) const = 0;
    virtual int GetStringVersionNumberOfStringPrefix(const std::string& prefix) const = 0;
};

using ICalibrationTransformatorFactorySerializationPtr = std::shared_ptr<ICalibrationTransformatorFactorySerialization>;

}  // namespace kvra::calibration
