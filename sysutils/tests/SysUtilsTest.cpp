/*
 * Unit tests for the date, environment, path, id and text helpers of the system utility library.
 * Each TEST stands alone and checks return values and exception types and messages. The
 * environment tests set variables with setenv and restore or unset them afterwards, so later tests
 * see the earlier state. The text tests compare the default conversions with the explicit-locale
 * forms and with a case-insensitive comparison of wide strings.
 */
#include "sysutils/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace sys_utils_test {

namespace pt = boost::posix_time;
namespace gd = boost::gregorian;

namespace {

// One row of the format table: a time, the option passed to the formatter and the exact text it
// must produce.
struct IsoCase {
    pt::ptime time;
    unsigned option;
    const char* expected;
};

TEST(IsoExtendedText, FormatsDateTimeAndFractionPerOption)
{
    // The option picks the separator and the fraction: odd options use 'T' and even ones a space,
    // 0 and 1 print no fraction, 2 and 3 print microseconds, and 4 and 5 print milliseconds.
    const pt::ptime sample(gd::date(2021, 3, 4), pt::hours(10) + pt::minutes(5) + pt::seconds(7) + pt::milliseconds(250));
    // One microsecond shows as .000 at millisecond precision, so the fraction is cut, not rounded.
    const pt::ptime justAfterMidnight(gd::date(2000, 1, 1), pt::microseconds(1));
    // 999999 µs prints as .999, not 1.000. Rounding up would carry into the next day.
    const pt::ptime early(gd::date(1400, 1, 9), pt::hours(23) + pt::minutes(59) + pt::seconds(59) + pt::microseconds(999999));
    const IsoCase cases[] = {
        {sample, 0, "2021-03-04 10:05:07"},
        {sample, 1, "2021-03-04T10:05:07"},
        {sample, 2, "2021-03-04 10:05:07.250000"},
        {sample, 3, "2021-03-04T10:05:07.250000"},
        {sample, 4, "2021-03-04 10:05:07.250"},
        {sample, 5, "2021-03-04T10:05:07.250"},
        {justAfterMidnight, 5, "2000-01-01T00:00:00.000"},
        {justAfterMidnight, 3, "2000-01-01T00:00:00.000001"},
        {early, 4, "1400-01-09 23:59:59.999"},
        {pt::ptime(pt::not_a_date_time), 5, "not-a-date-time"},
        {pt::ptime(pt::neg_infin), 0, "-infinity"},
        {pt::ptime(pt::pos_infin), 2, "+infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvra::sys::posix::toIsoExtendedString(c.time, c.option), c.expected) << "option " << c.option;
    }
}

TEST(IsoExtendedText, RejectsOptionsAboveFiveEvenForSpecialTimes)
{
    // Even a special time, which prints no fraction, is checked against the option limit before it
    // is formatted.
    for (unsigned option : {6U, 7U, 100U}) {
        try {
            kvra::sys::posix::toIsoExtendedString(pt::ptime(pt::not_a_date_time), option);
            FAIL() << "no exception for option " << option;
        } catch (const std::runtime_error& e) {
            // The message must contain the rejected option's decimal value exactly.
            EXPECT_EQ(std::string(e.what()), "Invalid format option (value: " + std::to_string(option) + ")");
        }
    }
}

TEST(Environment, DistinguishesUnsetFromEmpty)
{
    ::unsetenv("KVRA_SYS_TEST_UNSET");
    ::setenv("KVRA_SYS_TEST_EMPTY", "", 1);
    ::setenv("KVRA_SYS_TEST_SET", "v\xC3\xA4lue", 1);
    // An unset variable gives an empty optional, while a variable set to "" gives a value holding
    // an empty string.
    EXPECT_FALSE(kvra::sys::getenv("KVRA_SYS_TEST_UNSET").has_value());
    ASSERT_TRUE(kvra::sys::getenv("KVRA_SYS_TEST_EMPTY").has_value());
    EXPECT_EQ(*kvra::sys::getenv("KVRA_SYS_TEST_EMPTY"), "");
    // Bytes outside ASCII are returned unchanged.
    EXPECT_EQ(kvra::sys::getenv("KVRA_SYS_TEST_SET").value_or(""), "v\xC3\xA4lue");
    ::unsetenv("KVRA_SYS_TEST_EMPTY");
    ::unsetenv("KVRA_SYS_TEST_SET");
}

TEST(Paths, ExecutableAndHomeDirectories)
{
    const auto exe = kvra::sys::executablePath();
    EXPECT_TRUE(exe.is_absolute());
    // Depends on the test binary's target name.
    EXPECT_EQ(exe.filename(), "sysutils_tests");

    // The two variables are saved here and restored at the end. EXPECT is used rather than ASSERT,
    // so a failed check still reaches the restore.
    const auto savedHome = kvra::sys::getenv("HOME");
    const auto savedXdg = kvra::sys::getenv("XDG_DATA_HOME");
    ::setenv("HOME", "/tmp/kvra-home", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(kvra::sys::userHome(), "/tmp/kvra-home");
    // When XDG_DATA_HOME is unset, the data home falls back to HOME with "/.local/share" appended.
    EXPECT_EQ(kvra::sys::userDataHome(), "/tmp/kvra-home/.local/share");
    ::setenv("XDG_DATA_HOME", "/tmp/kvra-data", 1);
    EXPECT_EQ(kvra::sys::userDataHome(), "/tmp/kvra-data");
    savedHome ? ::setenv("HOME", savedHome->c_str(), 1) : ::unsetenv("HOME");
    savedXdg ? ::setenv("XDG_DATA_HOME", savedXdg->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

TEST(Ids, ThreadIdsDifferBetweenThreadsAndMainThreadIsProcess)
{
    // The test body runs on the process's main thread, where the two ids must match.
    EXPECT_EQ(kvra::sys::threadId(), kvra::sys::processId());
    std::uint32_t other = 0;
    // join() finishes before `other` is read, so the captured write is complete when it is
    // checked.
    std::thread([&] { other = kvra::sys::threadId(); }).join();
    EXPECT_NE(other, 0U);
    EXPECT_NE(other, kvra::sys::threadId());
}

TEST(TextConversion, RoundTripsAndRejectsInvalidInput)
{
    const std::string utf8 = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, a-umlaut, euro, emoji
    const std::wstring wide = kvra::sys::widen(utf8);
    // A four-byte UTF-8 sequence becomes a single wchar_t (0x1F600), so wchar_t must hold 32 bits.
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xE4), wchar_t(0x20AC), wchar_t(0x1F600)}));
    EXPECT_EQ(kvra::sys::narrow(wide), utf8);
    EXPECT_EQ(kvra::sys::widen(""), L"");

    // The byte 0xFF never occurs in UTF-8.
    EXPECT_THROW(kvra::sys::widen("ab\xFF"), std::range_error);
    EXPECT_THROW(kvra::sys::widen("\xE2\x82"), std::range_error);  // truncated sequence
    // A lone high surrogate has no UTF-8 encoding.
    EXPECT_THROW(kvra::sys::narrow(std::wstring(1, wchar_t(0xD800))), std::range_error);
}

// The explicit-locale forms follow the locale's own code conversion: a UTF-8 locale converts like the UTF-8 forms,
// the classic locale only plain ASCII; whatever a locale cannot convert, or a cut sequence, is a bad conversion.
TEST(TextConversion, ExplicitLocaleFormsUseThatLocalesConversion)
{
    const std::string utf8 = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::locale unicode;
    try {
        unicode = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
        // The std::locale constructor throws when the named locale is not installed, so the test
        // is skipped rather than failed.
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    }
    EXPECT_EQ(kvra::sys::do_widen(utf8, unicode), kvra::sys::widen(utf8));
    EXPECT_EQ(kvra::sys::do_narrow(kvra::sys::widen(utf8), unicode), utf8);
    EXPECT_EQ(kvra::sys::do_widen("", unicode), L"");
    EXPECT_THROW(kvra::sys::do_widen("ab\xFF", unicode), std::range_error);
    EXPECT_THROW(kvra::sys::do_widen("\xE2\x82", unicode), std::range_error);

    const std::locale classic = std::locale::classic();
    EXPECT_EQ(kvra::sys::do_widen("plain text", classic), L"plain text");
    EXPECT_EQ(kvra::sys::do_narrow(L"plain text", classic), "plain text");
    // The classic locale cannot narrow the euro sign.
    EXPECT_THROW(kvra::sys::do_narrow(std::wstring(1, wchar_t(0x20AC)), classic), std::range_error);
}

TEST(CaseInsensitive, OrdersAndComparesIgnoringCase)
{
    using kvra::sys::compareNoCase;
    // Only the sign of the result is checked, not its size.
    EXPECT_LT(compareNoCase(L"abc", L"ABD"), 0);
    EXPECT_GT(compareNoCase(L"ABD", L"abc"), 0);
    EXPECT_EQ(compareNoCase(L"MiXeD", L"mixed"), 0);
    EXPECT_LT(compareNoCase(L"abc", L"ABCD"), 0);  // shorter sorts first when the common part is equal
    EXPECT_GT(compareNoCase(L"abcd", L"ABC"), 0);
    EXPECT_EQ(compareNoCase(L"", L""), 0);

    EXPECT_TRUE(kvra::sys::equalsNoCase(L"Analysis.TQF", L"analysis.tqf"));
    // Case folding reaches beyond ASCII: ä against Ä and σ against Σ, while ß appears in both
    // strings as itself.
    EXPECT_TRUE(kvra::sys::equalsNoCase(kvra::sys::widen("Stra\xC3\x9F" "e \xC3\xA4\xCF\x83"),
                                        kvra::sys::widen("STRA\xC3\x9F" "E \xC3\x84\xCE\xA3")));
    // Trailing spaces count, because nothing is trimmed.
    EXPECT_FALSE(kvra::sys::equalsNoCase(L"abc", L"abc "));
    EXPECT_FALSE(kvra::sys::equalsNoCase(L"abc", L"abd"));
}

}  // namespace

}  // namespace sys_utils_test
