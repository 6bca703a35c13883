/*
 * Formats problems of the logging code into one report line and writes it either to an observer or
 * to standard output or standard error. Every entry point ends in emit, which reads the observer
 * under the same mutex that setInternalErrorObserver uses to swap it.
 */
#include "logger/InternalError.h"

#include <boost/exception/diagnostic_information.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

namespace kvra::logging::impl {

namespace {

constexpr std::size_t kReportBufferSize = 4096;

std::mutex& observerMutex()
{
    static std::mutex mutex;
    return mutex;
}

InternalErrorObserver& observer()
{
    static InternalErrorObserver current;
    return current;
}

const char* severityName(int severity)
{
    switch (severity) {
    case INTERNAL_INFO:
        return "INFO";
    case INTERNAL_WARN:
        return "WARN";
    case INTERNAL_ERROR:
        return "ERROR";
    default:
        return "???";
    }
}

void emit(int severity, const std::string& text) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(observerMutex());
        // An observer replaces stream output entirely; if the observer throws, the report is
        // dropped and nothing reaches the streams.
        if (observer()) {
            observer()(severity, text);
            return;
        }
    } catch (...) {
        return;
    }
    // Any severity above INFO, including values outside the enum, goes to standard error.
    std::FILE* target = severity > INTERNAL_INFO ? stderr : stdout;
    std::fputs(text.c_str(), target);
    std::fflush(target);
}

}  // namespace

std::string formatInternalError(int severity, const char* message, const char* file, long line)
{
    const char* fileName = file != nullptr ? file : "";
    // Only the part after the last '/' or '\\' is kept, so "src/a/File.cpp" is shown as
    // "File.cpp".
    for (const char* p = fileName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            fileName = p + 1;
        }
    }
    char buffer[kReportBufferSize];
    // snprintf cuts the line to fit the buffer: at most 4095 characters plus the terminating NUL.
    std::snprintf(buffer, sizeof buffer, ">>>>>>>>|- %s in [kvra-logconf:%s:%ld] - %s", severityName(severity), fileName,
                  line, message != nullptr ? message : "");
    return buffer;
}

void reportInternalError(int severity, const char* message, const char* file, long line, const char*)
{
    emit(severity, formatInternalError(severity, message, file, line));
}

void reportInternalErrorF(int severity, const char* file, long line, const char* function, const char* format, ...)
{
    char buffer[kReportBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    reportInternalError(severity, buffer, file, line, function);
}

void reportInternalException(const char* prefix, const char* file, long line, const char* function) noexcept
{
    // The outer try keeps the function noexcept; a failure while building the message, such as a
    // failed allocation, drops the report.
    try {
        std::string message = prefix != nullptr ? prefix : "";
        const std::exception_ptr current = std::current_exception();
        try {
            if (!current) {
                // Throwing a non-exception value sends this case to the catch-all branch below.
                throw 0;  // not inside a handler: nothing to describe
            }
            std::rethrow_exception(current);
        } catch (const boost::exception& e) {
            message += ":\n" + boost::diagnostic_information(e) + "\n";
        } catch (const std::exception& e) {
            message += ":\n" + boost::diagnostic_information(e) + "\n";
        } catch (...) {
            message += ":\n unknown exception.\n";
        }
        reportInternalError(INTERNAL_ERROR, message.c_str(), file, line, function);
    } catch (...) {
    }
}

void writeToErrorChannel(const std::string& text) noexcept
{
    emit(INTERNAL_ERROR, text);
}

InternalErrorObserver setInternalErrorObserver(InternalErrorObserver replacement)
{
    std::lock_guard<std::mutex> lock(observerMutex());
    // The old observer is moved out before the new one is stored, both under the mutex, so emit
    // never sees a half-replaced observer.
    InternalErrorObserver previous = std::move(observer());
    observer() = std::move(replacement);
    return previous;
}

}  // namespace kvra::logging::impl
