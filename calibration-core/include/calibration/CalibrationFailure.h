#pragma once
// Which errors of a conversion are the calibration's own: those that mean its constants or the values given cannot
// be computed, as opposed to those of the machine the computation runs on.

#include <exception>

namespace kvra::calibration {

/// True for an error a calibration raises because its constants or the values it was given cannot be computed (a
/// std::logic_error or std::runtime_error of its own); false for an error of the machine (out of memory, a size no
/// allocation can take, a system call that failed: std::bad_alloc, std::length_error, std::system_error) and for
/// anything else, which a caller must not take for a spectrum the calibration cannot convert.
bool IsCalibrationFailure(const std::exception_ptr& error);

}  // namespace kvra::calibration
