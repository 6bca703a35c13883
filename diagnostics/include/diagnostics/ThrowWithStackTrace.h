#pragma once
// Throwing standard exceptions with the throw site and the call stack attached.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include "diagnostics/StackTrace.h"

namespace kvra::diag {

/// Tag under which a StackTrace is attached to an exception as Boost error information.
struct StackTraceTag;
using StackTraceInfo = boost::error_info<StackTraceTag, StackTrace>;

/// The text of attached trace information: the trace's toString.
std::string stackTraceToText(const StackTraceInfo& info);

/// The stack trace attached to a caught exception, or null when none is attached.
const StackTrace* attachedStackTrace(const std::exception& e) noexcept;

/// Throws a copy of `exception` that keeps its type and `what` text and additionally carries the
/// function, file, line and trace as Boost error information (boost::throw_function,
/// boost::throw_file, boost::throw_line, StackTraceInfo). `function` and `file` are not copied and
/// must outlive the exception: pass __PRETTY_FUNCTION__ / __FILE__ or other literals.
///
/// Attaching the information never replaces the exception: when it cannot be attached (memory
/// exhausted) the plain copy of `exception` is thrown.
template <class E>
[[noreturn]] void throwWithStackTrace(const E& exception, const char* function, const char* file, int line,
                                      StackTrace trace) {
    static_assert(std::is_base_of_v<std::exception, E>, "throwWithStackTrace takes a standard exception");
    using Decorated = typename boost::exception_detail::enable_error_info_return_type<E>::type;
    std::optional<Decorated> decorated;
    try {
        decorated.emplace(boost::enable_error_info(exception));
        *decorated << boost::throw_function(function != nullptr ? function : "")
                   << boost::throw_file(file != nullptr ? file : "") << boost::throw_line(line)
                   << StackTraceInfo(std::move(trace));
    } catch (...) {
        decorated.reset();
    }
    if (decorated) {
        boost::throw_exception(*decorated);
    }
    throw exception;
}

}  // namespace kvra::diag

/// Captures the stack and throws `exception` with the current function, file and line attached.
#define KVRA_THROW_WITH_STACKTRACE(exception)                                                    \
    ::kvra::diag::throwWithStackTrace((exception), __PRETTY_FUNCTION__, __FILE__, __LINE__, \
                                      ::kvra::diag::StackTrace())
