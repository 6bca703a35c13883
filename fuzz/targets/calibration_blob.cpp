// Legacy calibration blobs (stored with every spectrum of a TQF analysis and in calibrator files): reading a blob
// into a transformator, writing that transformator back and reading the key of a reference blob.

#include <memory>
#include <stdexcept>
#include <vector>

#include "calibration/TransformatorFactories.h"
#include "calibration/transformation/CalibrationTransformatorFactorySerialization.h"
#include "fuzz/FuzzTarget.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include "SampleCalibrationBlobs.h"
#endif

namespace {

using kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization;

CalibrationTransformatorFactorySerialization& Serializer()
{
    static const auto serializer = std::make_shared<CalibrationTransformatorFactorySerialization>();
    return *serializer;
}

}  // namespace

MAROVEX_FUZZ_TARGET(calibration_blob)(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> blob(data, data + size);
    CalibrationTransformatorFactorySerialization& serializer = Serializer();
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    try {
        transformator = serializer.DeserializeFromBlob(blob);
    } catch (const std::runtime_error&) {
        return 0;  // the documented answer to a damaged blob
    }
    if (transformator) {
        // What was read can be written again (a blob with a measurement mode only as a reference; a stored value
        // the writer cannot express is refused with an exception, never a crash).
        std::vector<unsigned char> again;
        try {
            if (const auto mode = transformator->GetMeasurementModeInfo()) {
                serializer.SerializeReferenceToBlob(transformator, again, mode->GetPolarity(),
                                                    mode->GetAcquisitionMode(), mode->GetScanMode(),
                                                    mode->GetMSMSLevel());
            } else {
                serializer.SerializeToBlob(transformator, again);
            }
        } catch (const std::exception&) {
        }
        // The key of the same blob: read again, so the answer is known.
        serializer.ReleaseRefCalibKey(serializer.CreateRefCalibKey(blob));
    }
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
MAROVEX_FUZZ_SEEDS(calibration_blob)()
{
    std::vector<marovex::fuzz::Seed> seeds;
    for (const auto& sample : kvra::calibration::testing::SampleCalibrations()) {
        seeds.push_back({sample.name + ".blob", kvra::calibration::testing::BlobOf(Serializer(), sample)});
    }
    return seeds;
}
#endif
