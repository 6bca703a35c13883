#pragma once
// The calibration text form: one line of header, QPX section and the family's data section.

#include <ostream>
#include <string>

#include "calibration/ICalibrationTransformator.h"

namespace kvra::calibration::Transformation {

/// Replaces `s` by the whole text of `transformer` (header, QPX section, data section). `s` is left untouched when
/// the transformator left after the QPX step has no serialization face (std::invalid_argument).
void SerializeTransformatorTemplate(ICalibrationTransformatorConstPtr transformer, std::string& s);

/// "V3.0CCalibrator <strategy> 1 <offset> <bounds flag> <lower> <upper> "; offset and bounds are rounded by adding
/// 0.5 and truncating toward zero, clamped to the int range, NaN -> 0.
void SerializeCalibratorHeader(ICalibrationTransformatorConstPtr transformer, std::ostream& os);

/// Appends the QPX section (the empty literal without a QPX decorator in the chain) and returns the transformator
/// whose data section follows: the QPX decorator's inner transformator, or `transformer` itself.
ICalibrationTransformatorConstPtr SerializeQPXData(ICalibrationTransformatorConstPtr transformer, std::ostream& os);

}  // namespace kvra::calibration::Transformation
