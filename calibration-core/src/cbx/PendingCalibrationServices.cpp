// Stand-ins for calibration services that this build does not have yet: they raise, and the calibrator-file reader
// then keeps the spectra's own calibrations wherever a transformator would have to be rebuilt.
#include <stdexcept>

#include "calibration/TransformatorFactories.h"

namespace kvra::calibration {

ICalibrationTransformatorFactorySerializationPtr createCalibrationTransformatorFactorySerialization()
{
    throw std::logic_error("createCalibrationTransformatorFactorySerialization: not available in this build");
}

}  // namespace kvra::calibration
