// The compiled Boost.Stacktrace backend (libbacktrace) resolves symbols and source lines from the
// debug information of the running binaries without starting other processes.
#define BOOST_STACKTRACE_DYN_LINK

#include "diagnostics/StackTrace.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include <boost/stacktrace.hpp>

namespace kvra::diag {
namespace {

// Function-local static, so the mutex is built on first use whatever the static initialisation
// order is; the capturing constructor holds it for the whole capture, which is what serialises
// captures made by different threads.
std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string moduleOf(const void* address) {
    Dl_info info{};
    if (address != nullptr && ::dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        return info.dli_fname;
    }
    return {};
}

}  // namespace

StackTrace::StackTrace() noexcept {
    try {
        std::lock_guard<std::mutex> lock(captureMutex());
        const boost::stacktrace::stacktrace trace;
        m_frames.reserve(trace.size());
        for (const boost::stacktrace::frame& frame : trace) {
            const void* address = frame.address();
            // A null address ends the walk: it and every frame after it are left out of the trace.
            if (address == nullptr) {
                break;
            }
            m_frames.push_back(formatFrame(reinterpret_cast<std::uintptr_t>(address), frame.name(),
                                           static_cast<unsigned>(frame.source_line()), frame.source_file(),
                                           moduleOf(address)));
        }
    } catch (...) {
        // The trace is a diagnostic extra; without it the caller's error still goes out.
        m_frames.clear();
    }
}

StackTrace::StackTrace(std::vector<std::string> frames) noexcept : m_frames(std::move(frames)) {}

std::string StackTrace::toString() const {
    std::string text;
    for (const std::string& frame : m_frames) {
        text += frame;
        text += '\n';
    }
    return text;
}

std::string StackTrace::formatFrame(std::uintptr_t address, const std::string& symbol, unsigned line,
                                    const std::string& file, const std::string& module) {
    // Two hex digits per byte plus the terminator. For example, on a 64-bit target the address
    // 0xabc becomes "0000000000000ABC": 16 upper-case digits, zero padded on the left.
    char hex[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(hex, sizeof hex, "%0*llX", static_cast<int>(2 * sizeof(std::uintptr_t)),
                  static_cast<unsigned long long>(address));
    std::string text = hex;
    text += ": ";
    text += symbol;
    text += " at line ";
    text += line != 0 ? std::to_string(line) : std::string("???");
    text += " in ";
    text += file.empty() ? std::string("???") : file;
    text += " in ";
    text += module.empty() ? std::string("???") : module;
    return text;
}

std::string to_string(const StackTrace& trace) {
    return trace.toString();
}

}  // namespace kvra::diag
