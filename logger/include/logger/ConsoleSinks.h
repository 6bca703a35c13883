#pragma once
// Console, standard-stream, debugger-output sinks and the per-level colour layout.

#include "logger/Logger.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace kvra::logging {

/// Colour of one line per level, kept as console attribute operations: the new attribute word is
/// set | (current & keep). Bits: foreground 0-3 (blue 1, green 2, red 4, intensity 8),
/// background 4-7, underline 0x8000. A keep mask of 0xFFFF leaves the level uncoloured.
class ConsoleColorFormatter {
public:
    struct OpCode {
        std::uint16_t set = 0;
        std::uint16_t keep = 0xFFFF;
    };

    /// Colour codes of the layout: "black" 0 ... "white" 7, "default" 0x40, "none" 0x80.
    static constexpr std::uint16_t kDefaultColor = 0x40;
    static constexpr std::uint16_t kNoColor = 0x80;

    /// One `rule` of a layout, as its attribute texts (absent attributes are empty optionals).
    struct Rule {
        std::optional<std::string> level;
        std::optional<std::string> fgColor;
        std::optional<std::string> fgStyle;
        std::optional<std::string> bgColor;
        std::optional<std::string> bgStyle;
        std::optional<std::string> textStyle;
    };

    /// Builds the six operations from the rules in order; throws std::runtime_error for an invalid rule.
    static ConsoleColorFormatter fromRules(const std::vector<Rule>& rules);

    const OpCode& opcode(int level) const { return opcodes_.at(static_cast<std::size_t>(level)); }

    /// ANSI escape that starts a line of `level` on a terminal; empty when the level stays uncoloured.
    std::string ansiPrefix(int level) const;
    static constexpr const char* kAnsiReset = "\x1b[0m";

private:
    std::array<OpCode, 6> opcodes_{};
};

namespace impl {

/// TRACE to INFO to standard output, WARN and above to standard error. All console sinks of one
/// registry share its console mutex, so their lines never interleave.
class ConsoleSink : public ISink {
public:
    ConsoleSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter);
    /// Writes to the given streams instead; colour is used only when the descriptor is a terminal.
    ConsoleSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter, std::ostream& out, int outFd,
                std::ostream& err, int errFd);
    void write(const LogEvent& event) override;
    const std::optional<ConsoleColorFormatter>& formatter() const { return formatter_; }

private:
    std::shared_ptr<std::mutex> consoleMutex_;
    std::optional<ConsoleColorFormatter> formatter_;
    std::ostream& out_;
    int outFd_;
    std::ostream& err_;
    int errFd_;
};

/// Every line to one C stream (standard output or standard error), up to the first NUL character.
class StdFileSink : public ISink {
public:
    StdFileSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter, std::FILE* file);
    void write(const LogEvent& event) override;
    const std::optional<ConsoleColorFormatter>& formatter() const { return formatter_; }

private:
    std::shared_ptr<std::mutex> consoleMutex_;
    std::optional<ConsoleColorFormatter> formatter_;
    std::FILE* file_;
};

class StdOutSink : public StdFileSink {
public:
    StdOutSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter)
        : StdFileSink(std::move(consoleMutex), std::move(formatter), stdout) {}
};

class StdErrSink : public StdFileSink {
public:
    StdErrSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter)
        : StdFileSink(std::move(consoleMutex), std::move(formatter), stderr) {}
};

/// There is no debugger output channel on this platform: lines given to this sink are dropped.
class DebugOutputSink : public ISink {
public:
    void write(const LogEvent&) override {}
};

}  // namespace impl

}  // namespace kvra::logging
