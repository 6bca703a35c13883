#pragma once
// Call-stack capture for the error path.

#include <cstdint>
#include <string>
#include <vector>

namespace kvra::diag {

/// The call stack of the thread that constructed it, one text per frame, innermost frame first.
///
/// Frame text: address (upper-case hexadecimal, pointer width), ": ", symbol (empty when unknown),
/// " at line " and the line ("???" when unknown), " in " and the source file ("???" when unknown),
/// " in " and the module path ("???" when unknown).
///
/// Capturing never throws: a stack that cannot be captured gives an empty trace.
class StackTrace {
public:
    /// Captures the stack of the calling thread. Captures of different threads are serialised.
    StackTrace() noexcept;
    /// A trace with the given frame texts (for traces received from elsewhere).
    explicit StackTrace(std::vector<std::string> frames) noexcept;

    const std::vector<std::string>& frames() const noexcept { return m_frames; }
    bool empty() const noexcept { return m_frames.empty(); }

    /// Every frame followed by a line break; the empty text for an empty trace.
    std::string toString() const;

    /// Text of one frame from its parts; line 0 and empty file or module become "???".
    static std::string formatFrame(std::uintptr_t address, const std::string& symbol, unsigned line,
                                   const std::string& file, const std::string& module);

private:
    std::vector<std::string> m_frames;
};

/// Same as StackTrace::toString; found by Boost's diagnostic text for an attached trace.
std::string to_string(const StackTrace& trace);

}  // namespace kvra::diag
