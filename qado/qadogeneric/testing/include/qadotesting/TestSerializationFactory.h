#pragma once
// A calibration serialization factory for tests: it turns LinearTestTransformator objects into bytes and back,
// so that stored calibration blocks can be exercised before the real calibration blocks exist.
//
// Blob: u8 kind (1 plain, 2 reference), f64 a, f64 b (little-endian), then the four measurement-mode bytes
// polarity, acquisition mode, scan mode, MS/MS level (255 = not set).

#include "calibration/ICalibrationTransformatorFactory.h"

#include <memory>
#include <vector>

namespace KVRA::QADO::TESTING {

class TestSerializationFactory : public kvra::calibration::ICalibrationTransformatorFactorySerialization {
public:
    kvra::calibration::ICloneablePtr Clone() const override;
    /// A transformator that is not a LinearTestTransformator raises std::runtime_error.
    void SerializeToBlob(kvra::calibration::ICalibrationTransformatorPtr transformator,
                         std::vector<unsigned char>& blob) const override;
    void SerializeReferenceToBlob(kvra::calibration::ICalibrationTransformatorPtr transformator,
                                  std::vector<unsigned char>& blob, unsigned char polarity,
                                  unsigned char acquisitionMode, unsigned char scanMode,
                                  unsigned char msmsLevel) const override;
    void DeserializeReferenceFromBlob(const std::vector<unsigned char>&, kvra::calibration::ICalibrationTransformatorPtr,
                                      kvra::calibration::IMeasurementModeInfoPtr) const override
    {
    }
    /// An empty pointer for a blob of another length or kind.
    kvra::calibration::ICalibrationTransformatorPtr DeserializeFromBlob(
        const std::vector<unsigned char>& blob) const override;
    void SerializeToString(kvra::calibration::ICalibrationTransformatorPtr transformator,
                           std::string& text) const override;
    kvra::calibration::ICalibrationTransformatorPtr DeserializeFromString(const std::string& text) const override;
    int GetStringVersionNumberOfStringPrefix(const std::string&) const override { return 0; }

    /// Length of every blob this factory writes.
    static constexpr std::size_t kBlobSize = 21;
};

/// Installs a TestSerializationFactory as the process-wide serialization factory.
void InstallTestSerializationFactory();

}  // namespace KVRA::QADO::TESTING
