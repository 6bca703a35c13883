/*
 * Reads back traces attached by throwWithStackTrace, as text for Boost's diagnostics or from a
 * caught exception.
 */
#include "diagnostics/ThrowWithStackTrace.h"

#include <boost/exception/get_error_info.hpp>

namespace kvra::diag {

std::string stackTraceToText(const StackTraceInfo& info) {
    return info.value().toString();
}

const StackTrace* attachedStackTrace(const std::exception& e) noexcept {
    return boost::get_error_info<StackTraceInfo>(e);
}

}  // namespace kvra::diag
