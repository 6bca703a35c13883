/*
 * Tests CDateTime, a UTC time built from range-checked calendar fields, and CDateTimeTZI, which
 * pairs such a time with an optional offset in minutes and converts to and from ISO 8601 text.
 * Range errors on construction or copy raise CZtlSuppException code 49, read through SuppCodeOf.
 * Malformed text instead yields an invalid value without an offset that prints "<illegal time>".
 * Output must not depend on the process time zone, which ScopedTimeZone sets through TZ for the
 * tests that touch it. Parsing is also checked to raise, rather than return a value, when an
 * allocation fails.
 */
#include "ztl/DateTime.h"
#include "ztl/ZtlException.h"
#include "ZtlTestSupport.h"
#include "testsupport/FailingAllocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <optional>
#include <string>

namespace date_time_test {

using namespace KVRA::ZTL::GENERIC;

using ztltest::SuppCodeOf;

namespace {

// Sets TZ for the lifetime of the object so that local-time rules cannot leak into results.
class ScopedTimeZone {
public:
    // tzset reloads the zone rules from the newly set TZ before any conversion runs.
    explicit ScopedTimeZone(const char* zone) : m_env("TZ", std::string(zone)) { ::tzset(); }
    ~ScopedTimeZone() { ::tzset(); }

private:
    ztltest::ScopedEnv m_env;
};

}  // namespace

TEST(DateTime, ConstructorChecksRanges)
{
    EXPECT_NO_THROW(CDateTime(2020, 2, 31, 0, 0, 0, 0));  // day not checked against the month
    const CDateTime last(2020, 12, 31, 23, 59, 59, 999);
    // Seconds and milliseconds combine here: 59 s and 999 ms give 59*1000+999 = 59999.
    EXPECT_EQ(last.GetMillisecondsOfMinute(), 59999);
    EXPECT_TRUE(last.IsValid());

    struct Case {
        int year, month, day, hour, minute, second, millisecond;
    };
    // Each case breaks exactly one range: month 13, year 0 or 70000, day 0 or 32, hour 24, minute
    // or second 60, a negative second, or 1000 ms. Every case must raise code 49.
    const Case illegal[] = {
        {2020, 13, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},     {2020, 1, 0, 0, 0, 0, 0}, {2020, 1, 32, 0, 0, 0, 0},
        {2020, 1, 1, 24, 0, 0, 0}, {2020, 1, 1, 0, 60, 0, 0}, {2020, 1, 1, 0, 0, 60, 0}, {2020, 1, 1, 0, 0, 0, 1000},
        {2020, 1, 1, 0, 0, -1, 0}, {70000, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : illegal) {
        EXPECT_EQ(SuppCodeOf([&] { CDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond); }),
                  49u)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
    // A default-constructed CDateTime is invalid.
    EXPECT_FALSE(CDateTime().IsValid());
}

TEST(DateTime, CopyChecksUncheckedFieldsButNotInvalidTime)
{
    const CDateTime raw = CDateTime::FromFields(0, 0, 0, 1, 13, 2020);  // month 13, as a reader may deliver
    EXPECT_EQ(SuppCodeOf([&] { CDateTime copy(raw); }), 49u);
    // This raw value is invalid. Unlike the out-of-range month above, copying it does not raise
    // but yields a value equal to a default CDateTime.
    const CDateTime invalid = CDateTime::FromFields(59999, 5, 5, 5, 5, 0);
    const CDateTime copy(invalid);
    EXPECT_EQ(copy, CDateTime());
}

TEST(DateTime, FormatAppendsUtcAndNormalises)
{
    // Format appends " UTC" to its strftime-style output; the 250 ms are not printed.
    EXPECT_EQ(CDateTime(2021, 3, 4, 10, 5, 7, 250).Format("%Y-%m-%d %H:%M:%S"), "2021-03-04 10:05:07 UTC");
    // Fields are normalised before formatting: 29 February 2021 rolls over to 1 March, a Monday.
    EXPECT_EQ(CDateTime(2021, 2, 29, 1, 0, 0, 0).Format("%Y-%m-%d %a"), "2021-03-01 Mon UTC");
    // A 200-character format leaves the formatted part empty, so only the suffix remains.
    EXPECT_EQ(CDateTime(2021, 3, 4, 0, 0, 0, 0).Format(std::string(200, 'x')), " UTC");
    // A 1969 date makes Format throw std::invalid_argument.
    EXPECT_THROW(CDateTime(1969, 12, 31, 0, 0, 0, 0).Format("%Y"), std::invalid_argument);
}

TEST(DateTimeTZI, IsoStringPrintsLocalTimeWithOffset)
{
    const CDateTime utc(2021, 3, 4, 10, 5, 7, 250);
    struct Case {
        std::optional<std::int16_t> offset;
        bool milliseconds;
        const char* expected;
    };
    // The printed local time is UTC plus the offset: 10:05 + 90 min = 11:35, and 10:05 - 330 min =
    // 04:35. An offset under an hour keeps its sign, -00:30. Without an offset no suffix appears,
    // and milliseconds appear only when requested.
    const Case cases[] = {
        {90, true, "2021-03-04T11:35:07.250+01:30"},
        {90, false, "2021-03-04T11:35:07+01:30"},
        {-330, false, "2021-03-04T04:35:07-05:30"},
        {-30, false, "2021-03-04T09:35:07-00:30"},
        {0, true, "2021-03-04T10:05:07.250+00:00"},
        {std::nullopt, false, "2021-03-04T10:05:07"},
        {std::nullopt, true, "2021-03-04T10:05:07.250"},
        {-660, false, "2021-03-03T23:05:07-11:00"},  // crosses the day backwards
    };
    for (const Case& c : cases) {
        const CDateTimeTZI value = c.offset ? CDateTimeTZI(utc, *c.offset) : CDateTimeTZI(utc);
        EXPECT_EQ(value.GetISOString(c.milliseconds), c.expected);
    }
    // New year reached through the offset.
    EXPECT_EQ(CDateTimeTZI(CDateTime(2020, 12, 31, 23, 30, 0, 0), 60).GetISOString(false),
              "2021-01-01T00:30:00+01:00");
    // An invalid value prints the same text with or without milliseconds.
    EXPECT_EQ(CDateTimeTZI().GetISOString(true), "<illegal time>");
    EXPECT_EQ(CDateTimeTZI().GetISOString(false), "<illegal time>");
}

TEST(DateTimeTZI, IsoStringIgnoresLocalDaylightSavingRules)
{
    // 2021-03-28 02:30 does not exist in central Europe; the text must not move by an hour.
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(CDateTimeTZI(CDateTime(2021, 3, 28, 1, 30, 0, 0), 60).GetISOString(false), "2021-03-28T02:30:00+01:00");
}

TEST(DateTimeTZI, FromIsoStringReadsOffsetsAndZ)
{
    struct Case {
        const char* text;
        CDateTime utc;
        bool offsetPresent;
        std::int16_t offset;
        const char* printed;  // with milliseconds
    };
    // Parsing subtracts the offset to get UTC, so 11:35 at +01:30 is 10:05. A comma or dot
    // fraction is a fraction of a second (,5 is 500 ms), and Z means offset 0. An hour-only offset
    // +02 is 120 minutes and crosses back a day. 31 February is accepted and prints normalised to
    // 2 March. A one-digit second is read, and digits past milliseconds are rounded.
    const Case cases[] = {
        {"2021-03-04T11:35:07,5+01:30", CDateTime(2021, 3, 4, 10, 5, 7, 500), true, 90,
         "2021-03-04T11:35:07.500+01:30"},
        {"2021-03-04T10:05:07Z", CDateTime(2021, 3, 4, 10, 5, 7, 0), true, 0, "2021-03-04T10:05:07.000+00:00"},
        {"2021-03-04T10:05:07", CDateTime(2021, 3, 4, 10, 5, 7, 0), false, 0, "2021-03-04T10:05:07.000"},
        {"2021-03-04T04:35:07.125-05:30", CDateTime(2021, 3, 4, 10, 5, 7, 125), true, -330,
         "2021-03-04T04:35:07.125-05:30"},
        {"2021-03-04T00:30:00+02", CDateTime(2021, 3, 3, 22, 30, 0, 0), true, 120, "2021-03-04T00:30:00.000+02:00"},
        {"2021-01-01T00:10:00-00:30", CDateTime(2021, 1, 1, 0, 40, 0, 0), true, -30,
         "2021-01-01T00:10:00.000-00:30"},
        {"2020-02-31T10:00:00", CDateTime(2020, 2, 31, 10, 0, 0, 0), false, 0, "2020-03-02T10:00:00.000"},
        {"2021-03-04T10:05:7.0004", CDateTime(2021, 3, 4, 10, 5, 7, 0), false, 0, "2021-03-04T10:05:07.000"},
    };
    for (const Case& c : cases) {
        const CDateTimeTZI value = CDateTimeTZI::FromISOString(c.text);
        EXPECT_EQ(value.GetUTC(), c.utc) << c.text << " -> " << value.GetISOString(true);
        EXPECT_EQ(value.HasOffset(), c.offsetPresent) << c.text;
        EXPECT_EQ(value.GetOffset(), c.offset) << c.text;
        EXPECT_EQ(value.GetISOString(true), c.printed) << c.text;
    }
    // Z gives an explicit zero offset printed as +00:00, while text without an offset prints no
    // suffix.
    EXPECT_EQ(CDateTimeTZI::FromISOString("2021-03-04T10:05:07Z").GetISOString(false), "2021-03-04T10:05:07+00:00");
    EXPECT_EQ(CDateTimeTZI::FromISOString("2021-03-04T10:05:07").GetISOString(false), "2021-03-04T10:05:07");
}

TEST(DateTimeTZI, FromIsoStringRejectsMalformedText)
{
    // Rejected: missing leading zeros or T, trailing junk, an offset without a colon or with one
    // minute digit or seconds, offset minutes above 59, out-of-range fields with or without an
    // offset, year 0, an empty or fraction-only second, a sign in place of the year's first digit,
    // and text ending before the seconds.
    const char* invalid[] = {
        "",
        "2021-3-04T10:05:07",
        "2021-03-04 10:05:07",
        "2021-03-04T10:05:07X",
        "2021-03-04T10:05:07+1",
        "2021-03-04T11:35:07+0130",
        "2021-03-04T10:05:07+01:3",
        "2021-03-04T10:05:07+01:30:00",
        "2021-03-04T10:05:07 01:00",
        "2021-03-04T10:05:07+01:75",
        "2021-13-04T10:05:07",
        "2021-13-04T10:05:07+01:00",
        "2021-03-04T25:05:07+01:00",
        "2021-03-04T10:60:07",
        "2021-03-04T10:05:60",
        "0000-03-04T10:05:07",
        "2021-03-04T10:05:",
        "2021-03-04T10:05:.5",
        "+021-03-04T10:05:07",
        "2021-03-04T10:05",
        "2021-03-04",
    };
    // Each text must yield an invalid value with no offset rather than throw.
    for (const char* text : invalid) {
        const CDateTimeTZI value = CDateTimeTZI::FromISOString(text);
        EXPECT_FALSE(value.IsValid()) << text;
        EXPECT_FALSE(value.HasOffset()) << text;
        EXPECT_EQ(value.GetISOString(true), "<illegal time>") << text;
    }
}

// A text read where the machine has no memory for it raises: a time lost to it would pass for one the text does
// not give (an mzML run without its start time stamp, a conversion that says nothing of it).
TEST(DateTimeTZI, FromIsoStringRaisesWhereAnAllocationFails)
{
    const std::string text = "2021-03-04T04:35:07,125-05:30";  // longer than a string holds in place
    bool reached = false;
    // The loop fails the nth allocation for n from 1 to 8 and stops once n exceeds the allocations
    // the parse makes. Each failure reached must raise, and at least one must be reached.
    for (std::size_t n = 1; n <= 8; ++n) {
        std::optional<CDateTimeTZI> value;
        const testsupport::FailedAllocationCall call =
            testsupport::CallWithFailingAllocation(n, [&] { value = CDateTimeTZI::FromISOString(text); });
        if (!call.reached) {
            break;
        }
        reached = true;
        EXPECT_TRUE(call.raised) << "allocation " << n << " gave " << (value ? value->GetISOString(true) : "");
    }
    EXPECT_TRUE(reached);
}

TEST(DateTimeTZI, RoundedFractionCarriesIntoNextSecond)
{
    struct Case {
        const char* text;
        const char* printed;
    };
    // Fractions round to milliseconds: .9996 carries into the next second, .9994 stays at 999, and
    // .0005 becomes 001. The carry runs through minutes, hours and days into a new year. In the
    // last case it lands on 4 March, because 31 February 2021 is normalised to 3 March.
    const Case cases[] = {
        {"2021-03-04T10:05:07.9996", "2021-03-04T10:05:08.000"},
        {"2021-03-04T10:05:07.9994", "2021-03-04T10:05:07.999"},
        {"2021-03-04T10:05:07.0005", "2021-03-04T10:05:07.001"},
        {"2021-12-31T23:59:59.99951Z", "2022-01-01T00:00:00.000+00:00"},
        {"2021-03-04T11:59:59.9999+01:00", "2021-03-04T12:00:00.000+01:00"},
        {"2021-02-31T23:59:59.9996", "2021-03-04T00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDateTimeTZI::FromISOString(c.text).GetISOString(true), c.printed) << c.text;
    }
}

TEST(DateTimeTZI, ComponentConstructorInterpretations)
{
    // kComponentsUTC takes the fields as UTC and keeps the offset alongside.
    const CDateTimeTZI asUtc(2021, 3, 4, 10, 5, 7, 250, 90, CDateTimeTZI::kComponentsUTC);
    EXPECT_EQ(asUtc.GetUTC(), CDateTime(2021, 3, 4, 10, 5, 7, 250));
    EXPECT_TRUE(asUtc.HasOffset());

    // kComponentsLocal treats the fields as local time and subtracts the offset: 2021-01-01 00:30
    // minus 90 minutes is 2020-12-31 23:00 UTC.
    const CDateTimeTZI asLocal(2021, 1, 1, 0, 30, 0, 0, 90, CDateTimeTZI::kComponentsLocal);
    EXPECT_EQ(asLocal.GetUTC(), CDateTime(2020, 12, 31, 23, 0, 0, 0));
    EXPECT_EQ(asLocal.GetISOString(false), "2021-01-01T00:30:00+01:30");

    // An unknown interpretation value yields an invalid time that still reports an offset.
    const CDateTimeTZI unknown(2021, 1, 1, 0, 30, 0, 0, 90, 3);
    EXPECT_FALSE(unknown.IsValid());
    EXPECT_TRUE(unknown.HasOffset());

    EXPECT_EQ(SuppCodeOf([] { CDateTimeTZI(2021, 13, 1, 0, 0, 0, 0, 0, CDateTimeTZI::kComponentsLocal); }), 49u);
    // Local midnight of year 1 at +60 minutes falls into year 0 in UTC, which throws
    // std::runtime_error.
    EXPECT_THROW(CDateTimeTZI(1, 1, 1, 0, 0, 0, 0, 60, CDateTimeTZI::kComponentsLocal), std::runtime_error);

    // Copying an invalid time drops its offset.
    const CDateTimeTZI copy(unknown);
    EXPECT_FALSE(copy.HasOffset());
}

TEST(DateTimeTZI, LocalOffsetFollowsTimeZone)
{
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(CDateTimeTZI::GetCurrentLocalOffset(), 0);
    }
    {
        // POSIX TZ strings give the offset west of UTC, so -5:30 means 5 h 30 min ahead, a local
        // offset of +330 minutes that NowLocal carries.
        ScopedTimeZone zone("<+0530>-5:30");
        EXPECT_EQ(CDateTimeTZI::GetCurrentLocalOffset(), 330);
        const CDateTimeTZI now = CDateTimeTZI::NowLocal();
        EXPECT_TRUE(now.IsValid());
        EXPECT_EQ(now.GetOffset(), 330);
    }
}

TEST(DateTimeTZI, FromFileTime)
{
    // The default CFileTime and both word pairs shown must all yield invalid values.
    EXPECT_FALSE(CDateTimeTZI::FromFileTime(CFileTime{}, 0).IsValid());
    EXPECT_FALSE(CDateTimeTZI::FromFileTime(CFileTime{0, 5}, 0).IsValid());
    EXPECT_FALSE(CDateTimeTZI::FromFileTime(CFileTime{5, 0x8000'0000U}, 0).IsValid());

    // 2021-03-04 10:05:07.250 UTC as POSIX time 1614852307.
    const CFileTime fileTime = CFileTime::FromUnixTime(1614852307, 250'000'000);
    const CDateTimeTZI value = CDateTimeTZI::FromFileTime(fileTime, 90);
    EXPECT_EQ(value.GetISOString(true), "2021-03-04T11:35:07.250+01:30");
    // FromUnixTime(0, 0) must map to this fixed tick count, which anchors the conversion checked
    // above.
    EXPECT_EQ(CFileTime::FromUnixTime(0, 0).Ticks(), 116444736000000000ULL);
}

}  // namespace date_time_test
