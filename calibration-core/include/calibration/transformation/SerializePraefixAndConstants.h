#pragma once
// The constants part of a decorated transformator's data text: the inner transformator's prefix token, one blank,
// then its physical constants' text and its functional constants' text, unchanged.

#include <sstream>

#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration::Transformation {

/// An empty transformator, one without the serialization face, or constants missing or without their text face
/// raise std::invalid_argument; nothing is written then.
void SerializePraefixAndConstants(ICalibrationTransformatorPtr transformer, std::ostringstream& os);

}  // namespace kvra::calibration::Transformation
