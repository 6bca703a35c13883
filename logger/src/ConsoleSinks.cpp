/*
 * Turns the rules of a colour layout into per-level console attribute operations, renders them as
 * ANSI escapes, and writes log lines to console streams under a shared console mutex. fromRules
 * resolves each rule's colours, styles and underline into set/keep masks, and ansiPrefix reads
 * those masks back. colourLine decides per line whether to colour at all. colouredText wraps the
 * line so that the reset comes before its line feed.
 */
#include "logger/ConsoleSinks.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace kvra::logging {

namespace {

// Foreground code of each level, indexed by level. It is used when a rule leaves the foreground at
// "default" or when a level has no rule.
constexpr std::uint16_t kDefaultForeground[6] = {2, 5, 3, 6, 4, 12};

// Exact, case-sensitive lookup of the name. An unknown name yields nothing so that the caller can
// report it.
std::optional<std::uint16_t> colorCode(const std::string& name)
{
    static const std::pair<const char*, std::uint16_t> codes[] = {
        {"black", 0},   {"blue", 1},    {"green", 2}, {"cyan", 3},
        {"red", 4},     {"magenta", 5}, {"yellow", 6}, {"white", 7},
        {"default", ConsoleColorFormatter::kDefaultColor}, {"none", ConsoleColorFormatter::kNoColor},
    };
    for (const auto& [text, code] : codes) {
        if (name == text) {
            return code;
        }
    }
    return std::nullopt;
}

std::optional<int> levelOf(const std::string& name)
{
    // The matched index 0..5 also serves as the index into the per-level arrays of fromRules.
    for (int i = Level::TRACE; i <= Level::FATAL; ++i) {
        if (name == Logger::Impl::toLevelName(i)) {
            return i;
        }
    }
    return std::nullopt;
}

[[noreturn]] void invalidAttribute(const char* attribute, const std::string& value)
{
    throw std::runtime_error(std::string("<rule> element with invalid ") + attribute + " attribute: '" + value + "'");
}

// Colour of one side (fore- or background) of a rule, "default" resolved against the level's own.
std::uint16_t ruleColor(const std::optional<std::string>& color, const std::optional<std::string>& style,
                        std::uint16_t levelDefault, const char* colorAttribute, const char* styleAttribute)
{
    // Without a colour attribute the side stays "default". "bright" on "default" sets bit 8 of the
    // level's own colour and "none" clears it. On an explicit colour, "bright" adds bit 8 and
    // "none" leaves the colour as given. Example: fg-color "red" with fg-style "bright" gives 4 |
    // 8 = 12.
    std::uint16_t code = ConsoleColorFormatter::kDefaultColor;
    if (color) {
        auto found = colorCode(*color);
        if (!found) {
            invalidAttribute(colorAttribute, *color);
        }
        code = *found;
    }
    if (style) {
        const bool bright = *style == "bright";
        if (!bright && *style != "none") {
            invalidAttribute(styleAttribute, *style);
        }
        if (code == ConsoleColorFormatter::kDefaultColor) {
            code = bright ? static_cast<std::uint16_t>(levelDefault | 8U) : static_cast<std::uint16_t>(levelDefault & ~8U);
        } else if (bright) {
            code = static_cast<std::uint16_t>(code | 8U);
        }
    }
    return code;
}

// Console colour bits are blue 1, green 2, red 4; ANSI colour numbers are red 1, green 2, blue 4.
int ansiColor(unsigned code)
{
    // Bits 1 and 4 swap places and bit 2 stays: console red 4 becomes ANSI 1, and console blue 1
    // becomes ANSI 4.
    return static_cast<int>(((code & 1U) << 2) | (code & 2U) | ((code & 4U) >> 2));
}

bool colourLine(const std::optional<ConsoleColorFormatter>& formatter, int fd, int level)
{
    // A keep of 0xFFFF means the operation changes nothing, so the line is written plain. Colour
    // also needs a terminal descriptor.
    return formatter && level >= Level::TRACE && level <= Level::FATAL && formatter->opcode(level).keep != 0xFFFF &&
           fd >= 0 && ::isatty(fd) == 1;
}

// The line with the colour switched on before it and off before its line feed.
std::string colouredText(const ConsoleColorFormatter& formatter, const impl::LogEvent& event)
{
    std::string text = formatter.ansiPrefix(event.level);
    // An empty text or a line without a trailing line feed gets the reset appended at its very end
    // instead.
    if (!event.text.empty() && event.text.back() == '\n') {
        text.append(event.text, 0, event.text.size() - 1);
        text += ConsoleColorFormatter::kAnsiReset;
        text += '\n';
    } else {
        text += event.text;
        text += ConsoleColorFormatter::kAnsiReset;
    }
    return text;
}

}  // namespace

ConsoleColorFormatter ConsoleColorFormatter::fromRules(const std::vector<Rule>& rules)
{
    std::uint16_t foreground[6];
    std::uint16_t background[6];
    bool underline[6] = {};
    bool seen[6] = {};
    for (int i = 0; i < 6; ++i) {
        foreground[i] = kDefaultColor;
        background[i] = kDefaultColor;
    }
    for (const Rule& rule : rules) {
        if (!rule.level) {
            throw std::runtime_error("<rule> element with missing attribute 'level'");
        }
        const auto level = levelOf(*rule.level);
        if (!level) {
            invalidAttribute("level", *rule.level);
        }
        // A level may appear in only one rule; a second rule is rejected and does not override the
        // first.
        if (seen[*level]) {
            throw std::runtime_error("<rule> element with duplicate level '" + *rule.level + "' found");
        }
        seen[*level] = true;
        foreground[*level] = ruleColor(rule.fgColor, rule.fgStyle, kDefaultForeground[*level], "fg-color", "fg-style");
        background[*level] = ruleColor(rule.bgColor, rule.bgStyle, kNoColor, "bg-color", "bg-style");
        if (rule.textStyle && *rule.textStyle != "none") {
            if (*rule.textStyle != "underline") {
                invalidAttribute("text-style", *rule.textStyle);
            }
            underline[*level] = true;
        }
    }

    ConsoleColorFormatter formatter;
    for (int i = 0; i < 6; ++i) {
        // Codes at or above kNoColor ("none", or "none" with bit 8 added) leave that side out of
        // the operation. Example: foreground 12 and no background give set 12 and keep 0xFFFF &
        // 0xFFF0 = 0xFFF0, so all four foreground bits are replaced.
        const std::uint16_t fg = foreground[i] == kDefaultColor ? kDefaultForeground[i] : foreground[i];
        const std::uint16_t bg = background[i] == kDefaultColor ? kNoColor : background[i];
        OpCode op;
        if (bg < kNoColor) {
            op.set = static_cast<std::uint16_t>(op.set | ((bg & 15U) << 4));
            // A bright background clears every background bit, while a plain one keeps the current
            // background intensity bit (0x80); the foreground below follows the same scheme with
            // bit 8.
            op.keep = (bg & 8U) != 0 ? 0xFF0F : 0xFF8F;
        }
        if (fg < kNoColor) {
            op.set = static_cast<std::uint16_t>(op.set | (fg & 15U));
            op.keep = static_cast<std::uint16_t>(op.keep & ((fg & 8U) != 0 ? 0xFFF0 : 0xFFF8));
        }
        if (underline[i]) {
            op.set = static_cast<std::uint16_t>(op.set | 0x8000U);
            op.keep = static_cast<std::uint16_t>(op.keep & 0x7FFFU);
        }
        formatter.opcodes_[static_cast<std::size_t>(i)] = op;
    }
    return formatter;
}

std::string ConsoleColorFormatter::ansiPrefix(int level) const
{
    if (level < Level::TRACE || level > Level::FATAL) {
        return {};
    }
    const OpCode& op = opcode(level);
    std::string codes;
    auto add = [&codes](int code) {
        if (!codes.empty()) {
            codes += ';';
        }
        codes += std::to_string(code);
    };
    // An attribute is emitted only when keep clears its bits, that is, when the operation replaces
    // them. Example: set 12 with keep 0xFFF0 gives no underline, foreground 90 + ansiColor(4) = 91
    // and no background, so the prefix is "\x1b[91m".
    if ((op.keep & 0x8000U) == 0 && (op.set & 0x8000U) != 0) {
        add(4);
    }
    if ((op.keep & 0x0007U) == 0) {
        // A line counts as bright only when the operation replaces the intensity bit with a set
        // one. A kept intensity bit gives the normal 30-37 range.
        const bool bright = (op.keep & 0x0008U) == 0 && (op.set & 0x0008U) != 0;
        add((bright ? 90 : 30) + ansiColor(op.set & 7U));
    }
    if ((op.keep & 0x0070U) == 0) {
        const bool bright = (op.keep & 0x0080U) == 0 && (op.set & 0x0080U) != 0;
        add((bright ? 100 : 40) + ansiColor((op.set >> 4) & 7U));
    }
    return codes.empty() ? std::string() : "\x1b[" + codes + "m";
}

namespace impl {

ConsoleSink::ConsoleSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter)
    : ConsoleSink(std::move(consoleMutex), std::move(formatter), std::cout, STDOUT_FILENO, std::cerr, STDERR_FILENO)
{
}

ConsoleSink::ConsoleSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter, std::ostream& out,
                         int outFd, std::ostream& err, int errFd)
    : consoleMutex_(std::move(consoleMutex)), formatter_(std::move(formatter)), out_(out), outFd_(outFd), err_(err), errFd_(errFd)
{
}

void ConsoleSink::write(const LogEvent& event)
{
    std::lock_guard<std::mutex> lock(*consoleMutex_);
    // WARN and above go to the error stream, and its descriptor is the one tested for a terminal.
    const bool toError = event.level >= Level::WARN;
    std::ostream& stream = toError ? err_ : out_;
    if (colourLine(formatter_, toError ? errFd_ : outFd_, event.level)) {
        stream << colouredText(*formatter_, event);
    } else {
        stream.write(event.text.data(), static_cast<std::streamsize>(event.text.size()));
    }
    stream.flush();
    // Resetting the error state keeps one failed write from silencing every later line.
    stream.clear();  // a failed console write is ignored
}

StdFileSink::StdFileSink(std::shared_ptr<std::mutex> consoleMutex, std::optional<ConsoleColorFormatter> formatter, std::FILE* file)
    : consoleMutex_(std::move(consoleMutex)), formatter_(std::move(formatter)), file_(file)
{
}

void StdFileSink::write(const LogEvent& event)
{
    std::lock_guard<std::mutex> lock(*consoleMutex_);
    if (colourLine(formatter_, ::fileno(file_), event.level)) {
        // Only the text up to a NUL character is written; the colour must end after that part.
        const LogEvent visible{std::string(event.text.c_str()), event.level};
        std::fprintf(file_, "%s", colouredText(*formatter_, visible).c_str());
    } else {
        std::fprintf(file_, "%s", event.text.c_str());
    }
    std::fflush(file_);
}

}  // namespace impl

}  // namespace kvra::logging
