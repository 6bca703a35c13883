#pragma once

#include <cstdint>
#include <string>

namespace KVRA::QADO::DETAIL {

/// Format id of an analysis path as the format detection of the data-access layer gives it.
std::int32_t DetectFormatForOpen(const std::string& path);

}  // namespace KVRA::QADO::DETAIL
