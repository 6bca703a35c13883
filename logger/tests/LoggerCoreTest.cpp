/*
 * Tests the core logging path. A Logger handle wraps a shared const Logger::Impl holding a name, a
 * level and sink entries, each entry with its own threshold. log() formats one line through
 * impl::formatLine and passes that text to every entry whose threshold admits the level. The tests
 * pin the line layout (local timestamp with microseconds, hex thread id, level padded to five
 * characters, name, text), level validation, LogStream's lazy building and exception logging. They
 * also cover LoggerRegistry's name rules and per-name sharing, the process-wide registry, and the
 * format of internal reports made by the KVRA_LOG_INTERNAL macros.
 */
#include "testsupport/LoggerCapture.h"
#include "testsupport/TempDir.h"

#include "logger/LoggerSettings.h"
#include "sysutils/SysUtils.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace logger_core_test {

using namespace kvra::logging;
using testsupport::CapturingSink;
using testsupport::ReportCapture;

namespace {

// Formats the calling thread's id in hex without a prefix, matching the digits after "0x" in a log
// line. The result is only valid for lines written by the same thread.
std::string hexThreadId()
{
    std::ostringstream text;
    text << std::hex << kvra::sys::threadId();
    return text.str();
}

// Full shape of a log line of the calling thread.
std::string linePattern(const std::string& paddedLevel, const std::string& name, const std::string& message)
{
    // Dots are escaped so the name matches literally inside the regex; the other characters of the
    // tested names need no escaping.
    std::string escapedName;
    for (char c : name) {
        escapedName += c == '.' ? std::string("\\.") : std::string(1, c);
    }
    // paddedLevel is inserted unescaped, so callers pass the five-character form such as "INFO ".
    // The timestamp part requires exactly six fractional digits, and the pattern must match the
    // whole line, including its final newline.
    return "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} \\[tid=0x" + hexThreadId() + "\\] \\[" +
           paddedLevel + "\\] " + escapedName + ": " + message + "\n";
}

// Builds a handle straight from an Impl, bypassing the registry and any document, so each test
// picks the logger level and sink thresholds itself.
Logger makeLogger(const std::string& name, Level::type level, std::vector<SinkEntry> sinks)
{
    return Logger(std::make_shared<const Logger::Impl>(Logger::Impl{name, level, std::move(sinks)}));
}

// Smallest valid document: one ConsoleSink referenced by root at INFO.
const char* const kConsoleConfiguration =
    "<kvra-logconf><sink name=\"console\" class=\"kvra.logging.ConsoleSink\"/>"
    "<root level=\"INFO\"><sink ref=\"console\"/></root></kvra-logconf>";

// Logs once at each of the six levels. Because the level indexes both events and padded, the test
// relies on TRACE being 0 and the levels running consecutively up to FATAL. Each event must also
// carry the level it was logged at.
TEST(LogLine, HasTimeThreadPaddedLevelNameAndText)
{
    auto sink = std::make_shared<CapturingSink>();
    const Logger logger = makeLogger("kvra.calibration_core.Heva2Transformator", Level::TRACE, {{sink, Level::TRACE}});
    const char* const padded[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};
    for (int level = Level::TRACE; level <= Level::FATAL; ++level) {
        logger.log(level, std::string("some text"));
    }
    const auto events = sink->events();
    ASSERT_EQ(events.size(), 6U);
    for (int level = Level::TRACE; level <= Level::FATAL; ++level) {
        const auto& event = events[static_cast<std::size_t>(level)];
        EXPECT_THAT(event.text, ::testing::MatchesRegex(linePattern(padded[level],
                                                                    "kvra.calibration_core.Heva2Transformator", "some text")));
        EXPECT_EQ(event.level, level);
    }
}

// The first 26 characters form the timestamp ("YYYY-MM-DD HH:MM:SS.ffffff" is 10+1+8+1+6 = 26).
// Once parsed by Boost, it must lie between two local-time readings taken around the call.
TEST(LogLine, TimeStampIsCurrentLocalTime)
{
    const auto before = boost::posix_time::microsec_clock::local_time();
    const std::string line = impl::formatLine("a", Level::INFO, "x");
    const auto after = boost::posix_time::microsec_clock::local_time();
    const auto stamp = boost::posix_time::time_from_string(line.substr(0, 26));
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

// warnSink (WARN) takes the WARN and FATAL lines, errorSink (ERROR) only the FATAL one, and the
// INFO line reaches neither.
TEST(Dispatch, SinksFilterByThresholdInConfigurationOrder)
{
    auto warnSink = std::make_shared<CapturingSink>();
    auto errorSink = std::make_shared<CapturingSink>();
    const Logger logger = makeLogger("a.b", Level::TRACE, {{warnSink, Level::WARN}, {errorSink, Level::ERROR}});
    logger.log(Level::INFO, std::string("info"));
    logger.log(Level::WARN, std::string("warn"));
    logger.log(Level::FATAL, std::string("fatal"));
    ASSERT_EQ(warnSink->events().size(), 2U);
    ASSERT_EQ(errorSink->events().size(), 1U);
    EXPECT_EQ(warnSink->events()[1].text, errorSink->events()[0].text);  // one line for every sink
    EXPECT_THAT(errorSink->events()[0].text, ::testing::EndsWith("a.b: fatal\n"));

    // The handle's own level is not consulted by the string form, only by the C-string form.
    auto sink = std::make_shared<CapturingSink>();
    const Logger quiet = makeLogger("q", Level::ERROR, {{sink, Level::TRACE}});
    quiet.log(Level::INFO, std::string("direct"));
    quiet.log(Level::INFO, "tested");
    ASSERT_EQ(sink->events().size(), 1U);
    EXPECT_THAT(sink->events()[0].text, ::testing::EndsWith("q: direct\n"));
}

// Values outside TRACE..FATAL (here 6, -1 and 100) make isEnabled throw with the ordinal in the
// message, and both log overloads throw for 7.
TEST(Levels, InvalidLevelsThrowWithTheirValue)
{
    const Logger logger = makeLogger("a", Level::INFO, {{std::make_shared<CapturingSink>(), Level::TRACE}});
    for (int level : {6, -1, 100}) {
        try {
            logger.isEnabled(level);
            FAIL() << level;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid logging level (ordinal value: " + std::to_string(level) + ")");
        }
    }
    EXPECT_THROW(logger.log(7, "x"), std::runtime_error);
    EXPECT_THROW(logger.log(7, std::string("x")), std::runtime_error);
    EXPECT_STREQ(Logger::Impl::toLevelName(Level::WARN), "WARN");
    // The handle's own level, INFO, decides isEnabled: INFO passes and DEBUG does not.
    EXPECT_TRUE(logger.isEnabled(Level::INFO));
    EXPECT_FALSE(logger.isEnabled(Level::DEBUG));
}

// A disabled LogStream (DEBUG under an INFO logger) accepts insertions but never starts building
// text and emits nothing. An enabled one starts on its first insertion and emits a single event
// when destroyed at the closing brace.
TEST(LogStreamTest, LogsOnceWhenEnabledAndBuildsNothingWhenDisabled)
{
    auto sink = std::make_shared<CapturingSink>();
    const Logger logger = makeLogger("s", Level::INFO, {{sink, Level::TRACE}});
    {
        LogStream stream(logger, Level::DEBUG);
        stream << "never " << 42;
        EXPECT_FALSE(stream.enabled());
        EXPECT_FALSE(stream.started());
    }
    EXPECT_TRUE(sink->events().empty());
    {
        LogStream stream(logger, Level::WARN);
        stream << "value " << 42 << ' ' << 1.5;
        EXPECT_TRUE(stream.started());
    }
    ASSERT_EQ(sink->events().size(), 1U);
    EXPECT_THAT(sink->events()[0].text, ::testing::EndsWith("[WARN ] s: value 42 1.5\n"));
}

TEST(ExceptionLogging, WritesDiagnosticTextAtError)
{
    auto sink = std::make_shared<CapturingSink>();
    const Logger logger = makeLogger("e", Level::TRACE, {{sink, Level::TRACE}});
    // A std::exception is logged at ERROR with its what() text; logUnknownException writes a fixed
    // message.
    logger.log(std::runtime_error("disk on fire"));
    logger.logUnknownException();
    ASSERT_EQ(sink->events().size(), 2U);
    EXPECT_EQ(sink->events()[0].level, Level::ERROR);
    EXPECT_THAT(sink->events()[0].text, ::testing::HasSubstr("disk on fire"));
    EXPECT_THAT(sink->events()[1].text, ::testing::EndsWith("e: Unknown exception during logger IO streaming\n"));
}

// The accepted names show dot-separated segments that begin with a letter and may hold letters,
// digits, "-" and "_". The rejected ones show that empty segments, a digit at the start of any
// segment, spaces and "$" all fail. A rejected name throws with the name quoted, a null pointer
// gives "<NULL>", and neither case makes an internal report.
TEST(Registry, AcceptsAndRejectsNames)
{
    ReportCapture reports;
    LoggerRegistry registry{std::string(kConsoleConfiguration)};
    for (const char* name : {"a", "a.b-c_1", "A9.b", "kvra.io.cbxReader"}) {
        EXPECT_NO_THROW(registry.getLogger(name)) << name;
    }
    for (const char* name : {"", "1a", "a..b", "a.", ".a", "a b", "a.1b", "a$"}) {
        try {
            registry.getLogger(name);
            ADD_FAILURE() << "accepted '" << name << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid logger name: \"") + name + "\"");
        }
    }
    try {
        registry.getLogger(nullptr);
        ADD_FAILURE() << "accepted a null name";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid logger name: <NULL>");
    }
    EXPECT_TRUE(reports.reports().empty());
}

// Eight threads request the same name at once. All must get the address of one Impl, and a
// different name must get another, so racing first calls still create each logger once.
TEST(Registry, SameNameGivesSameLoggerFromEveryThread)
{
    LoggerRegistry registry{std::string(kConsoleConfiguration)};
    std::vector<const Logger::Impl*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = &registry.getLogger("kvra.test.shared").impl(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* impl : seen) {
        EXPECT_EQ(impl, seen[0]);
    }
    EXPECT_NE(&registry.getLogger("kvra.test.other").impl(), seen[0]);
}

// With the console document, INFO goes to stdout, WARN to stderr, and DEBUG is dropped by the INFO
// root level. Each capture must hold exactly one full line.
TEST(Registry, ConsoleSinkSendsInfoToStdoutAndWarnToStderr)
{
    LoggerRegistry registry{std::string(kConsoleConfiguration)};
    const Logger logger = registry.getLogger("kvra.marovex.Converter");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logger.log(Level::INFO, "converted 3 spectra");
    logger.log(Level::WARN, "precursor missing");
    logger.log(Level::DEBUG, "hidden");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, ::testing::MatchesRegex(linePattern("INFO ", "kvra.marovex.Converter", "converted 3 spectra")));
    EXPECT_THAT(err, ::testing::MatchesRegex(linePattern("WARN ", "kvra.marovex.Converter", "precursor missing")));
}

// The handle is kept past the registry's scope and still writes to the file afterwards. The shared
// Impl and its sinks therefore outlive the registry through the handle.
TEST(Registry, HandlesOutliveTheirRegistry)
{
    testsupport::TempDir dir;
    const auto file = dir.Path() / "out.log";
    std::optional<Logger> kept;
    {
        LoggerRegistry registry{"<kvra-logconf><sink name=\"f\" class=\"kvra.logging.RollingFileSink\"><file-path>" +
                                file.string() + "</file-path></sink><root level=\"INFO\"><sink ref=\"f\"/></root></kvra-logconf>"};
        kept = registry.getLogger("late.writer");
    }
    kept->log(Level::INFO, "after the registry");
    EXPECT_THAT(testsupport::ReadFile(file), ::testing::EndsWith("late.writer: after the registry\n"));
}

// Logger::getLogger goes through LoggerRegistry::instance(), which must return one object on every
// call. With no file to read, the built-in console document applies, giving INFO and a single
// sink.
TEST(ProcessRegistry, IsSharedAndUsesTheBuiltInConsoleConfiguration)
{
    // No configuration file lies beside the test executable.
    const Logger first = Logger::getLogger("kvra.logger_tests.Process");
    const Logger second = Logger::getLogger("kvra.logger_tests.Process");
    EXPECT_EQ(&first.impl(), &second.impl());
    EXPECT_EQ(&LoggerRegistry::instance(), &LoggerRegistry::instance());
    EXPECT_EQ(first.level(), Level::INFO);
    EXPECT_EQ(first.impl().sinks.size(), 1U);
}

// Input to formatInternalError together with the exact text it must return.
struct ReportCase {
    int severity;
    const char* message;
    const char* file;
    long line;
    const char* expected;
};

TEST(InternalReports, FormatSeverityFileAndLine)
{
    const ReportCase cases[] = {
        {0, "hello\n", "/src/logger/Logger.cpp", 12, ">>>>>>>>|- INFO in [kvra-logconf:Logger.cpp:12] - hello\n"},
        {1, "w", "C:\\src\\Sink.cpp", 7, ">>>>>>>>|- WARN in [kvra-logconf:Sink.cpp:7] - w"},
        {2, "e", "plain.cpp", 1, ">>>>>>>>|- ERROR in [kvra-logconf:plain.cpp:1] - e"},
        {7, "odd", "x.cpp", 3, ">>>>>>>>|- ??? in [kvra-logconf:x.cpp:3] - odd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(impl::formatInternalError(c.severity, c.message, c.file, c.line), c.expected);
    }
    // A 10000-character message is truncated so that the whole report is 4095 characters long.
    EXPECT_EQ(impl::formatInternalError(2, std::string(10000, 'x').c_str(), "f.cpp", 1).size(), 4095U);
}

// INFO reports go to stdout, WARN and ERROR to stderr. The _F form takes printf-style arguments.
// Inside a catch block, KVRA_LOG_INTERNAL_EXCEPTION writes the context followed by ":\n" and the
// current exception's text, or " unknown exception." for a non-standard throw such as an int. The
// file part comes from the call site, so it names this test file.
TEST(InternalReports, GoToStderrExceptInfoAndDescribeExceptions)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    KVRA_LOG_INTERNAL(impl::INTERNAL_INFO, "informative\n");
    KVRA_LOG_INTERNAL_F(impl::INTERNAL_WARN, "There are %lu remaining events\n", 3UL);
    try {
        throw std::runtime_error("bad file");
    } catch (...) {
        KVRA_LOG_INTERNAL_EXCEPTION("while reading");
    }
    try {
        throw 5;
    } catch (...) {
        KVRA_LOG_INTERNAL_EXCEPTION("odd throw");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, ::testing::MatchesRegex(">>>>>>>>\\|- INFO in \\[kvra-logconf:LoggerCoreTest.cpp:[0-9]+\\] - informative\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("- WARN in [kvra-logconf:LoggerCoreTest.cpp:"));
    EXPECT_THAT(err, ::testing::HasSubstr("There are 3 remaining events\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("- ERROR in [kvra-logconf:LoggerCoreTest.cpp:"));
    EXPECT_THAT(err, ::testing::HasSubstr("while reading:\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("bad file"));
    EXPECT_THAT(err, ::testing::HasSubstr("odd throw:\n unknown exception.\n"));
}

}  // namespace

}  // namespace logger_core_test
