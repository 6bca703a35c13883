/*
 * Tests the process-wide QADOLog facility. Lines are kept only at or above the handler level, and
 * a prefix is chosen from the level. Each line starts with a local time stamp that carries its UTC
 * offset. LogException raises at error level even when the line itself is suppressed.
 * RethrowCurrentException and QADOGuard log escaping exceptions by their kind, and an empty
 * handler falls back to one that discards lines. A fixture captures the (text, level) pairs of
 * every line written during a test.
 */
#include "qadodef/QADOLog.h"
#include "testsupport/QADOLogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qado_log_test {

using namespace KVRA::QADO;
using ::testing::MatchesRegex;

namespace {

// Matches the 19-character local date-time followed by a ±hh:mm offset, 25 characters before the
// prefix.
constexpr const char* kTimePattern = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}";

// The facility is process-wide: every test installs its own recorder and restores the original.
class QADOLogTest : public ::testing::Test {
protected:
    // Each captured entry is the full line text and the level it was logged at.
    std::vector<std::pair<std::string, int>> Lines() const { return m_capture.Lines().Lines(); }
    void ClearLines() { m_capture.Lines().Clear(); }

private:
    testsupport::QADOLogCapture m_capture{QADOLog::Instance().GetLevel()};
};

}  // namespace

TEST_F(QADOLogTest, ThresholdAndPrefixes)
{
    // With the threshold at error level, a warning produces no line.
    CQADOLogHandler::SetLevel(kQADOLogError);
    QADOLog::Log("hidden", kQADOLogWarning);
    EXPECT_TRUE(Lines().empty());

    CQADOLogHandler::SetLevel(kQADOLogMessage);
    const struct {
        std::int32_t level;
        const char* prefix;
    } cases[] = {
        {1, " QADO message: "}, {16, " QADO warning: "}, {256, " QADO error: "}, {3, ""}, {4096, ""}};
    for (const auto& c : cases) {
        ClearLines();
        QADOLog::Log("disk almost full", c.level);
        ASSERT_EQ(Lines().size(), 1u) << c.level;
        EXPECT_EQ(Lines()[0].second, c.level);
        EXPECT_THAT(Lines()[0].first, MatchesRegex(std::string(kTimePattern) + c.prefix + "disk almost full"))
            << c.level;
    }

    ClearLines();
    // A threshold of 17 drops the warning at 16 and keeps level 17, so the comparison is "level at
    // or above the threshold".
    CQADOLogHandler::SetLevel(17);
    QADOLog::Log("below", kQADOLogWarning);
    QADOLog::Log("at", 17);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_THAT(Lines()[0].first, ::testing::EndsWith("at"));
}

TEST_F(QADOLogTest, TimeTextIsLocalTimeWithOffset)
{
    // TZ is saved and restored afterwards because the zone setting is process-wide.
    const char* oldTz = std::getenv("TZ");
    const std::optional<std::string> saved = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
    CQADOLogHandler::SetLevel(kQADOLogMessage);

    const std::pair<const char*, const char*> zones[] = {
        {"XST+05:30", "-05:30"}, {"YST-01:00", "+01:00"}, {"UTC0", "+00:00"}, {"ZST+00:30", "-00:30"}};
    for (const auto& [tz, suffix] : zones) {
        setenv("TZ", tz, 1);
        tzset();
        ClearLines();
        QADOLog::Log("x", kQADOLogMessage);
        ASSERT_EQ(Lines().size(), 1u);
        // Offset 19 skips "YYYY-MM-DDThh:mm:ss", and the next 6 characters are the offset.
        EXPECT_EQ(Lines()[0].first.substr(19, 6), suffix) << tz;
    }
    if (saved) {
        setenv("TZ", saved->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(QADOLogTest, LogExceptionRaisesOnlyAtErrorLevel)
{
    const CQADOFileException error(115, "src.cpp", 7, "peaks.xml", "error flushing xml peak list");

    CQADOLogHandler::SetLevel(kQADOLogMessage);
    // At warning level the exception's what() text is logged with the warning prefix, and nothing
    // is thrown.
    EXPECT_NO_THROW(QADOLog::LogException(error, kQADOLogWarning));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_THAT(Lines()[0].first, ::testing::EndsWith(" QADO warning: error flushing xml peak list (file: peaks.xml)"));

    // The threshold suppresses the line but not the raise, and the type survives.
    ClearLines();
    // A threshold above every level suppresses the line, yet error level still raises the
    // exception with its derived type.
    CQADOLogHandler::SetLevel(100000);
    try {
        const CQADOBaseException& asBase = error;
        QADOLog::LogException(asBase, kQADOLogError);
        FAIL() << "level 256 must raise";
    } catch (const CQADOFileException& raised) {
        EXPECT_EQ(raised.GetFileName(), "peaks.xml");
        EXPECT_EQ(raised.GetCode(), 115);
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(QADOLogTest, RethrowStepSortsWhatEscapes)
{
    CQADOLogHandler::SetLevel(kQADOLogMessage);

    // Data-access exception: logged at error level, raised again with its most-derived type.
    EXPECT_THROW(
        {
            try {
                // A data-access exception is logged at error level with its message and then
                // rethrown as its most-derived type.
                throw CQADOInvalidIndexException(32, "f.cpp", 1, "index out of range");
            } catch (...) {
                RethrowCurrentException();
            }
        },
        CQADOInvalidIndexException);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].second, kQADOLogError);
    EXPECT_THAT(Lines()[0].first, ::testing::EndsWith(" QADO error: index out of range"));

    // Standard exception: logged, and the very same object travels on.
    ClearLines();
    const void* thrownAt = nullptr;
    try {
        try {
            throw std::out_of_range("vector index");
        } catch (const std::exception& e) {
            // The address is kept to prove that the rethrown std::out_of_range is the original
            // object rather than a copy.
            thrownAt = &e;
            RethrowCurrentException();
        }
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(static_cast<const void*>(&e), thrownAt);
    }
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_THAT(Lines()[0].first, ::testing::EndsWith(" QADO error: vector index"));

    // Anything else passes unlogged.
    ClearLines();
    try {
        try {
            // A thrown value that is not an exception object passes through with no line written.
            throw 42;
        } catch (...) {
            RethrowCurrentException();
        }
    } catch (int value) {
        EXPECT_EQ(value, 42);
    }
    EXPECT_TRUE(Lines().empty());

    // Calling the rethrow step with no exception being handled throws std::logic_error.
    EXPECT_THROW(RethrowCurrentException(), std::logic_error);
}

TEST_F(QADOLogTest, GuardPassesResultsAndRethrowsThroughTheStep)
{
    CQADOLogHandler::SetLevel(kQADOLogMessage);
    // On success the guard returns the callable's result and writes nothing.
    EXPECT_EQ(QADOGuard([] { return 2; }), 2);
    EXPECT_TRUE(Lines().empty());

    // An exception from the callable goes through the rethrow step: it is logged once at error
    // level and rethrown with its type.
    EXPECT_THROW(QADOGuard([]() -> int { throw CQADOContentException(18, "f", 1, "invalid time stamp base"); }),
                 CQADOContentException);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_THAT(Lines()[0].first, ::testing::EndsWith(" QADO error: invalid time stamp base"));
}

TEST_F(QADOLogTest, EmptyHandlerFallsBackToDiscarding)
{
    // Setting an empty handler installs a discarding one, so GetHandler is never null and logging
    // does not throw.
    CQADOLogHandler::SetHandler(nullptr);
    CQADOLogHandler::SetLevel(kQADOLogMessage);
    ASSERT_NE(QADOLog::Instance().GetHandler(), nullptr);
    EXPECT_NO_THROW(QADOLog::Log("nobody listens", kQADOLogWarning));
}

}  // namespace qado_log_test
