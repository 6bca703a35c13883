#pragma once
// The calibration text writer is not part of this build yet: SerializeToString raises std::logic_error.

namespace kvra::calibration::Transformation::detail {

[[noreturn]] void ThrowTextFormUnavailable();

}  // namespace kvra::calibration::Transformation::detail
