/*
 * Tests the console colouring rules and the console sinks. ConsoleColorFormatter::fromRules turns
 * rule records (level, fg-color, fg-style, bg-color, bg-style, text-style) into a per-level
 * operation of set and keep values and into an ANSI escape prefix. It throws runtime_error with an
 * exact message for bad rules. ConsoleSink applies that formatter only when a stream's descriptor
 * is a terminal; in these tests INFO goes to its first stream and WARN or FATAL to its second. The
 * standard stream sinks are compared with it on text containing a NUL, and the last test builds
 * the layout from a configuration document.
 */
#include "testsupport/LoggerCapture.h"
#include "testsupport/TempDir.h"

#include "logger/ConsoleSinks.h"
#include "logger/LoggerSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace console_sinks_test {

using namespace kvra::logging;
using Rule = ConsoleColorFormatter::Rule;
using ::testing::HasSubstr;

namespace {

impl::LogEvent event(Level::type level, std::string text)
{
    return {std::move(text), level};
}

// One expectation: the rules passed to fromRules, the level looked up, and the exact set and keep
// values its opcode must hold.
struct OpCase {
    const char* description;
    std::vector<Rule> rules;
    int level;
    std::uint16_t set;
    std::uint16_t keep;
};

// The first two cases pass no rules to pin the built-in defaults. The rest show that a rule
// changes only its own level: the TRACE case still gets 2 and 0xFFF8 while WARN is overridden.
// They also show how "none", "default", bright styles, backgrounds and underline each change the
// pair.
TEST(ColorLayout, BuildsAttributeOperationsPerLevel)
{
    const OpCase cases[] = {
        {"defaults: INFO cyan keeping intensity", {}, Level::INFO, 3, 0xFFF8},
        {"defaults: FATAL bright red", {}, Level::FATAL, 12, 0xFFF0},
        {"bright red WARN", {{"WARN", "red", "bright", {}, {}, {}}}, Level::WARN, 12, 0xFFF0},
        {"other levels keep defaults", {{"WARN", "red", "bright", {}, {}, {}}}, Level::TRACE, 2, 0xFFF8},
        {"none everywhere leaves the line alone", {{"INFO", "none", {}, "none", {}, {}}}, Level::INFO, 0, 0xFFFF},
        {"default with style none drops intensity", {{"FATAL", "default", "none", {}, {}, {}}}, Level::FATAL, 4, 0xFFF8},
        {"default with style bright", {{"DEBUG", {}, "bright", {}, {}, {}}}, Level::DEBUG, 13, 0xFFF0},
        {"background keeps its intensity", {{"ERROR", "white", {}, "blue", {}, {}}}, Level::ERROR, 0x17, 0xFF88},
        {"bright background", {{"ERROR", "none", {}, "blue", "bright", {}}}, Level::ERROR, 0x90, 0xFF0F},
        {"underline", {{"INFO", "none", {}, {}, {}, "underline"}}, Level::INFO, 0x8000, 0x7FFF},
    };
    // The description is streamed into each failure so that a mismatch names its case.
    for (const auto& c : cases) {
        const auto formatter = ConsoleColorFormatter::fromRules(c.rules);
        EXPECT_EQ(formatter.opcode(c.level).set, c.set) << c.description;
        EXPECT_EQ(formatter.opcode(c.level).keep, c.keep) << c.description;
    }
}

// Each case must make fromRules throw runtime_error with exactly the paired message; reaching
// ADD_FAILURE means the rule was accepted. Values are case-sensitive ("error" and "Red" are
// rejected). An empty bg-style string is invalid, whereas an omitted field ({}) is accepted in
// other cases. A repeated level is rejected even when the first rule sets nothing.
TEST(ColorLayout, RejectsInvalidRules)
{
    const std::pair<std::vector<Rule>, const char*> cases[] = {
        {{{{}, "red", {}, {}, {}, {}}}, "<rule> element with missing attribute 'level'"},
        {{{"error", {}, {}, {}, {}, {}}}, "<rule> element with invalid level attribute: 'error'"},
        {{{"ERROR", {}, {}, {}, {}, {}}, {"ERROR", "red", {}, {}, {}, {}}}, "<rule> element with duplicate level 'ERROR' found"},
        {{{"INFO", "pink", {}, {}, {}, {}}}, "<rule> element with invalid fg-color attribute: 'pink'"},
        {{{"INFO", {}, "bold", {}, {}, {}}}, "<rule> element with invalid fg-style attribute: 'bold'"},
        {{{"INFO", {}, {}, "Red", {}, {}}}, "<rule> element with invalid bg-color attribute: 'Red'"},
        {{{"INFO", {}, {}, {}, "", {}}}, "<rule> element with invalid bg-style attribute: ''"},
        {{{"INFO", {}, {}, {}, {}, "blink"}}, "<rule> element with invalid text-style attribute: 'blink'"},
    };
    for (const auto& [rules, message] : cases) {
        try {
            ConsoleColorFormatter::fromRules(rules);
            ADD_FAILURE() << message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// WARN bright red gives a single code. ERROR combines underline, yellow foreground and bright blue
// background into one sequence, in that order. INFO with fg "none" yields no prefix at all. DEBUG
// and TRACE, having no rules, keep their default colours.
TEST(ColorLayout, TranslatesToAnsiEscapes)
{
    const auto formatter = ConsoleColorFormatter::fromRules(
        {{"WARN", "red", "bright", {}, {}, {}}, {"ERROR", "yellow", {}, "blue", "bright", "underline"}, {"INFO", "none", {}, {}, {}, {}}});
    EXPECT_EQ(formatter.ansiPrefix(Level::WARN), "\x1b[91m");
    EXPECT_EQ(formatter.ansiPrefix(Level::ERROR), "\x1b[4;33;104m");
    EXPECT_EQ(formatter.ansiPrefix(Level::INFO), "");
    EXPECT_EQ(formatter.ansiPrefix(Level::DEBUG), "\x1b[35m");  // magenta default
    EXPECT_EQ(formatter.ansiPrefix(Level::TRACE), "\x1b[32m");  // green default
}

// A pseudo-terminal pair supplies a descriptor that really is a terminal, so the sink's terminal
// check passes whatever the test's own stdout is. The text itself is still expected in the string
// streams passed beside each descriptor.
TEST(ConsoleSinkTest, ColoursOnlyWhenTheStreamIsATerminal)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    auto mutex = std::make_shared<std::mutex>();
    const auto formatter = ConsoleColorFormatter::fromRules({{"WARN", "red", "bright", {}, {}, {}}});
    std::ostringstream out;
    std::ostringstream err;
    impl::ConsoleSink onTerminal(mutex, formatter, out, terminal, err, terminal);
    onTerminal.write(event(Level::INFO, "info\n"));
    onTerminal.write(event(Level::WARN, "warn\n"));
    // Colour wraps the text without its trailing newline, so the reset code comes before the
    // newline and the next line starts uncoloured.
    EXPECT_EQ(out.str(), "\x1b[36minfo\x1b[0m\n");
    EXPECT_EQ(err.str(), "\x1b[91mwarn\x1b[0m\n");

    std::ostringstream plainOut;
    std::ostringstream plainErr;
    // Descriptor -1 is not a terminal, so the same formatter yields plain text; FATAL still lands
    // on the second stream.
    impl::ConsoleSink redirected(mutex, formatter, plainOut, -1, plainErr, -1);
    redirected.write(event(Level::INFO, "info\n"));
    redirected.write(event(Level::FATAL, "fatal\n"));
    EXPECT_EQ(plainOut.str(), "info\n");
    EXPECT_EQ(plainErr.str(), "fatal\n");

    ::close(terminal);
    ::close(master);
}

// gtest captures the real stdout and stderr, where sinks built with a std::nullopt formatter
// write. StdOutSink stops at the NUL and writes "before", while ConsoleSink writes all 13 bytes,
// so stdout holds "before" followed by the whole string. The exact comparisons also prove
// DebugOutputSink adds nothing to either stream.
TEST(ConsoleSinkTest, StdStreamSinksWriteUpToNulAndConsoleSinkWritesAll)
{
    auto mutex = std::make_shared<std::mutex>();
    const std::string withNul("before\0after\n", 13);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    impl::StdOutSink(mutex, std::nullopt).write(event(Level::ERROR, withNul));
    impl::StdErrSink(mutex, std::nullopt).write(event(Level::TRACE, "to stderr\n"));
    impl::ConsoleSink(mutex, std::nullopt).write(event(Level::DEBUG, withNul));
    impl::DebugOutputSink().write(event(Level::FATAL, "nowhere\n"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "before" + withNul);
    EXPECT_EQ(err, "to stderr\n");
}

// A MultiColorLayout inside a ConsoleSink element becomes that sink's formatter. The stray <note/>
// child of the layout must not cause a fallback. WARN's set value of 12 matches the "bright red
// WARN" case of the opcode table.
TEST(ConsoleSinkTest, LayoutFromConfiguration)
{
    testsupport::ReportCapture reports;
    LoggerRegistry registry{std::string(
        "<kvra-logconf><sink name=\"c\" class=\"kvra.logging.ConsoleSink\"><layout class=\"kvra.logging.MultiColorLayout\">"
        "<rule level=\"WARN\" fg-color=\"red\" fg-style=\"bright\"/><note/></layout></sink>"
        "<root level=\"INFO\"><sink ref=\"c\"/></root></kvra-logconf>")};
    ASSERT_FALSE(registry.fellBackToDefault());
    // Reaches the built sink through the logger's first sink entry; dynamic_cast confirms the
    // configured class produced a ConsoleSink.
    auto* sink = dynamic_cast<impl::ConsoleSink*>(registry.getLogger("a").impl().sinks.at(0).sink.get());
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(sink->formatter().has_value());
    EXPECT_EQ(sink->formatter()->opcode(Level::WARN).set, 12);

    // Each broken layout is placed inside a StdErrSink element. The layout error must make the
    // registry fall back, and its exact message must appear in the internal reports.
    const std::pair<const char*, const char*> broken[] = {
        {"<layout/>", "<layout> element with missing attribute 'class'"},
        {"<layout class=\"Plain\"/>", "<layout> element with unknown class attribute: 'Plain'"},
        {"<layout class=\"kvra.logging.MultiColorLayout\"><rule level=\"ERROR\"/><rule level=\"ERROR\"/></layout>",
         "<rule> element with duplicate level 'ERROR' found"},
    };
    for (const auto& [layout, message] : broken) {
        LoggerRegistry fallback{std::string("<kvra-logconf><sink name=\"c\" class=\"kvra.logging.StdErrSink\">") + layout +
                                "</sink><root level=\"INFO\"><sink ref=\"c\"/></root></kvra-logconf>"};
        EXPECT_TRUE(fallback.fellBackToDefault()) << message;
        EXPECT_THAT(reports.all(), HasSubstr(message));
    }
}

}  // namespace

}  // namespace console_sinks_test
