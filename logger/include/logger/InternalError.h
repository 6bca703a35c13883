#pragma once
// Reports problems of the logging machinery itself, never through a logger. Severity 0 is INFO
// (standard output), 1 WARN and 2 ERROR (standard error); the line reads
// ">>>>>>>>|- ERROR in [kvra-logconf:File.cpp:42] - message" and is cut at 4095 characters.

#include <functional>
#include <string>

namespace kvra::logging::impl {

enum InternalSeverity { INTERNAL_INFO = 0, INTERNAL_WARN = 1, INTERNAL_ERROR = 2 };

/// Builds the report line without writing it.
std::string formatInternalError(int severity, const char* message, const char* file, long line);

void reportInternalError(int severity, const char* message, const char* file, long line, const char* function);

/// printf-style form, formatted into 4096 bytes before reporting.
void reportInternalErrorF(int severity, const char* file, long line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// Reports the exception being handled (call inside a catch block) at ERROR: the prefix, ":\n" and the
/// exception's diagnostic text, or the prefix and ":\n unknown exception.\n".
void reportInternalException(const char* prefix, const char* file, long line, const char* function) noexcept;

/// Writes a text unchanged to the error channel (standard error).
void writeToErrorChannel(const std::string& text) noexcept;

/// Replaces the output of reports (severity, full text) while a test observes them; an empty
/// function restores the standard streams. Returns the previous observer.
using InternalErrorObserver = std::function<void(int, const std::string&)>;
InternalErrorObserver setInternalErrorObserver(InternalErrorObserver observer);

}  // namespace kvra::logging::impl

#define KVRA_LOG_INTERNAL(severity, message) \
    ::kvra::logging::impl::reportInternalError((severity), (message), __FILE__, __LINE__, __func__)
#define KVRA_LOG_INTERNAL_F(severity, ...) \
    ::kvra::logging::impl::reportInternalErrorF((severity), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define KVRA_LOG_INTERNAL_EXCEPTION(prefix) \
    ::kvra::logging::impl::reportInternalException((prefix), __FILE__, __LINE__, __func__)
