/*
 * Formats and dispatches log lines. A Logger holds a shared, immutable Impl with its name, minimum
 * level and sink list, and each log call builds one timestamped line that goes to every sink whose
 * own threshold admits the level. Dotted logger names and level ordinals are validated here. While
 * a registry holds a dynamic-loader handle, the module containing this code stays loaded.
 * LogStream gathers streamed text and emits it once, in its destructor.
 */
#include "logger/Logger.h"

#include "logger/InternalError.h"
#include "logger/LoggerSettings.h"
#include "sysutils/SysUtils.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>

namespace kvra::logging {

namespace impl {

// The name tables below are indexed by the result, so an ordinal outside TRACE..FATAL throws here
// before any array is read.
Level::type checkedLevel(int level)
{
    if (level < Level::TRACE || level > Level::FATAL) {
        BOOST_THROW_EXCEPTION(
            std::runtime_error("Invalid logging level (ordinal value: " + std::to_string(level) + ")"));
    }
    return static_cast<Level::type>(level);
}

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isNameChar(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Each name is five characters wide, with trailing blanks, so the logger name starts in the same
// column for every level.
const char* const kPaddedLevelNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};

}  // namespace

// A valid name is one or more dot-separated components, each starting with a letter and followed
// by letters, digits, '_' or '-'. "net.io-2" passes. "", "a.", "a..b" and "a.1b" fail because a
// component is empty or starts with a non-letter.
bool isValidLoggerName(const std::string& name)
{
    bool atComponentStart = true;
    for (char c : name) {
        if (atComponentStart) {
            if (!isLetter(c)) {
                return false;
            }
            atComponentStart = false;
        } else if (c == '.') {
            atComponentStart = true;
        } else if (!isNameChar(c)) {
            return false;
        }
    }
    return !atComponentStart;
}

std::string formatLine(const std::string& name, int level, const std::string& message)
{
    const Level::type checked = checkedLevel(level);
    // Both lengths only size the reserve() below, so an inaccurate value costs a reallocation, not
    // a wrong line.
    static constexpr std::size_t kTimeLength = 26;
    static constexpr std::size_t kFixedLength = 37;
    std::string line;
    line.reserve(kTimeLength + kFixedLength + name.size() + message.size());
    line = sys::posix::toIsoExtendedString(boost::posix_time::microsec_clock::local_time(),
                                           sys::posix::FORMAT_BLANK_MICROSECONDS);
    char tid[16];
    std::snprintf(tid, sizeof tid, "%x", static_cast<unsigned>(sys::threadId()));
    line += " [tid=0x";
    line += tid;
    line += "] [";
    line += kPaddedLevelNames[checked];
    line += "] ";
    line += name;
    line += ": ";
    line += message;
    line += '\n';
    return line;
}

// dladdr on this function gives the file of the module that contains it. RTLD_NOLOAD returns a
// handle, and takes a reference, only if that module is already loaded. When the handle differs
// from the executable's, the code lives in a shared library, and the returned reference keeps it
// loaded until release_handle. Otherwise the extra reference is dropped and nullptr is returned.
void* aquire_handle()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&aquire_handle), &info) == 0 || info.dli_fname == nullptr) {
        KVRA_LOG_INTERNAL(INTERNAL_ERROR, "Could not acquire current module handle\n");
        BOOST_THROW_EXCEPTION(std::runtime_error("Could not acquire current module handle"));
    }
    void* module = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    void* executable = ::dlopen(nullptr, RTLD_NOW);
    if (executable == nullptr) {
        if (module != nullptr) {
            ::dlclose(module);
        }
        KVRA_LOG_INTERNAL(INTERNAL_ERROR, "Could not acquire executable handle\n");
        BOOST_THROW_EXCEPTION(std::runtime_error("Could not acquire executable handle"));
    }
    ::dlclose(executable);
    if (module != nullptr && module != executable) {
        return module;  // a shared library: keep it loaded while loggers exist
    }
    if (module != nullptr && ::dlclose(module) != 0) {
        KVRA_LOG_INTERNAL(INTERNAL_ERROR, "Could not release current module handle\n");
    }
    return nullptr;
}

// Accepts nullptr, which aquire_handle returns when the code is part of the executable itself.
void release_handle(void* handle)
{
    if (handle != nullptr && ::dlclose(handle) != 0) {
        KVRA_LOG_INTERNAL(INTERNAL_ERROR, "Could not release current module handle\n");
    }
}

}  // namespace impl

bool Logger::Impl::isEnabled(int level) const
{
    return this->level <= impl::checkedLevel(level);
}

const char* Logger::Impl::toLevelName(int level)
{
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    return names[impl::checkedLevel(level)];
}

Logger Logger::getLogger(const char* name)
{
    return LoggerRegistry::instance().getLogger(name);
}

// The level is range-checked inside formatLine, which runs before the cast in the same braced
// list. No isEnabled check happens here; each sink filters by its own threshold instead.
void Logger::log(int level, const std::string& text) const
{
    if (impl_->sinks.empty()) {
        return;
    }
    impl::LogEvent event{impl::formatLine(impl_->name, level, text), static_cast<Level::type>(level)};
    for (const auto& entry : impl_->sinks) {
        if (entry.threshold <= event.level) {
            entry.sink->write(event);
        }
    }
}

// A null text is logged as an empty message.
void Logger::log(int level, const char* text) const
{
    if (isEnabled(level)) {
        log(level, std::string(text != nullptr ? text : ""));
    }
}

void Logger::log(const boost::exception& error) const
{
    if (isEnabled(Level::ERROR)) {
        log(Level::ERROR, boost::diagnostic_information(error));
    }
}

void Logger::log(const std::exception& error) const
{
    if (isEnabled(Level::ERROR)) {
        log(Level::ERROR, boost::diagnostic_information(error));
    }
}

// Anything the fallback message throws is swallowed, so this can be called from destructors.
void Logger::logUnknownException() const noexcept
{
    try {
        log(Level::ERROR, "Unknown exception during logger IO streaming");
    } catch (...) {
    }
}

// Emits the gathered text once, at end of scope. A stream that was never created gives an empty
// message, and a throw while logging becomes the fallback message instead of escaping the
// destructor.
LogStream::~LogStream()
{
    if (!enabled_) {
        return;
    }
    try {
        logger_.log(level_, stream_ ? stream_->str() : std::string());
    } catch (...) {
        logger_.logUnknownException();
    }
}

}  // namespace kvra::logging
