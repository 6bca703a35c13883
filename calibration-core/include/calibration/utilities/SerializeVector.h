#pragma once
// The number vector of calibration texts: "V1.0VectorDouble", a blank, the count and a blank, then every element
// followed by a blank, at 18 significant digits. A single number without the version word is read as a vector
// of one element (the older scalar form).

#include <ostream>
#include <sstream>
#include <vector>

#include "calibration/utilities/CalibrationStreams.h"

namespace kvra::calibration {

/// Appends the vector form of `v` to `os`, the elements at `precision` significant digits (18 unless given), and
/// leaves the stream's precision at that value.
void SerializeVector(const std::vector<double>& v, std::ostream& os, int precision = SectionPrecision);

/// Replaces `v` by the vector read at the current position of `is` (the stream is readied with
/// ReadyCalibrationStream: an error inside a read, out of memory, is raised). An exhausted stream raises
/// std::runtime_error "vector deserialization"; a negative count, or one that the rest of the text cannot hold (more
/// numbers than words can follow, LeftCanHold), raises std::runtime_error "vector deserialization: a count of ..."
/// before anything is reserved. Elements that fail to read are 0.
void DeserializeVector(std::vector<double>& v, std::istringstream& is);

}  // namespace kvra::calibration
