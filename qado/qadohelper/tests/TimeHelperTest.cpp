/*
 * Tests the time helpers. CalcRetentionTimeInSeconds converts between tick counts and seconds for
 * a given base and clamps values that fit no tick count. ReadDateTimeWithZone reads ISO-style and
 * named-month date texts into plain fields and refuses texts that carry a zone.
 * ParseDateTimeWithZone writes a text into a CDateTime, leaves it as it was when the text does not
 * read, and lets CDateTime raise on values it refuses.
 */
#include "qadodef/QADOException.h"
#include "qadohelper/TimeHelper.h"
#include "ztl/ZtlException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace time_helper_test {

using namespace KVRA::QADO;

TEST(RetentionTime, ConvertsBetweenTicksAndSeconds)
{
    try {
        // A base of 0 is refused at construction with content error 18, so no conversion can
        // divide by it.
        CalcRetentionTimeInSeconds zero(0);
        FAIL() << "a base of 0 must raise";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 18);
        EXPECT_STREQ(e.what(), "invalid time stamp base");
    }

    const CalcRetentionTimeInSeconds hundredMicroseconds(100);  // 0.0001 s per tick
    EXPECT_DOUBLE_EQ(hundredMicroseconds.GetSecondsPerTick(), 0.0001);
    // 25000 ticks × 0.0001 s = 2.5 s, and SecondsToTicks maps 2.5 s back to exactly 25000.
    EXPECT_DOUBLE_EQ(hundredMicroseconds.TicksToSeconds(25000), 2.5);
    EXPECT_EQ(hundredMicroseconds.SecondsToTicks(2.5), 25000u);
    EXPECT_EQ(hundredMicroseconds.SecondsToTicks(0.00019), 1u);  // toward zero

    // Values no tick count can hold stay defined.
    EXPECT_EQ(hundredMicroseconds.SecondsToTicks(-1.0), 0u);
    // NaN gives 0 ticks, as negative seconds do, rather than an undefined conversion.
    EXPECT_EQ(hundredMicroseconds.SecondsToTicks(std::nan("")), 0u);
    // Seconds beyond the range of uint64 saturate at its maximum.
    EXPECT_EQ(hundredMicroseconds.SecondsToTicks(1e300), std::numeric_limits<std::uint64_t>::max());

    // The expected values show a division by one million: 2500000 gives 2.5.
    EXPECT_DOUBLE_EQ(UInt64ToDouble(2500000), 2.5);
    EXPECT_DOUBLE_EQ(UInt64ToDouble(0), 0.0);
}

TEST(DateText, ReadsBothFormsAndRefusesZonedTexts)
{
    const DateTimeFields expected{2021, 3, 4, 10, 5, 7};
    const char* sameTime[] = {
        "2021-03-04T10:05:07",
        "  2021-03-04T10:05:07 \n",
        "<2021-03-04T10:05:07>",
        "<Thu Mar 04 10:05:07 2021>",
        "Wed mar 4 10:05:07 2021",
        "2021-03-04T10:05:07.250",  // a fraction after the seconds is not read
    };
    for (const char* text : sameTime) {
        const auto fields = ReadDateTimeWithZone(text, '-', ':', 'T');
        ASSERT_TRUE(fields.has_value()) << text;
        EXPECT_EQ(fields->year, expected.year) << text;
        EXPECT_EQ(fields->month, expected.month) << text;
        EXPECT_EQ(fields->day, expected.day) << text;
        EXPECT_EQ(fields->hour, expected.hour) << text;
        EXPECT_EQ(fields->minute, expected.minute) << text;
        EXPECT_EQ(fields->second, expected.second) << text;
    }

    const char* unreadable[] = {
        "2021-03-04T10:05:07Z", "2021-03-04 10:05:07 UTC", "", "2021-03-04T10:05",
        "Thu Foo 04 10:05:07 2021", "not a date",
    };
    for (const char* text : unreadable) {
        EXPECT_FALSE(ReadDateTimeWithZone(text, '-', ':', 'T').has_value()) << text;
    }

    // Values are read as they stand; checking them is the date-time's business.
    const auto illegal = ReadDateTimeWithZone("2021-13-04T24:05:07", '-', ':', 'T');
    ASSERT_TRUE(illegal.has_value());
    EXPECT_EQ(illegal->month, 13);
    EXPECT_EQ(illegal->hour, 24);

    EXPECT_EQ(MonthFromAbbreviation("DEC"), 12);
    // On its own, the month lookup takes only upper-case abbreviations.
    EXPECT_EQ(MonthFromAbbreviation("Dec"), std::nullopt);
}

TEST(DateText, ParseIntoDateTime)
{
    using KVRA::ZTL::GENERIC::CDateTime;
    const CDateTime expected(2021, 3, 4, 10, 5, 7, 0);

    CDateTime iso;
    ParseDateTimeWithZone(iso, "2021-03-04T10:05:07", '-', ':', 'T');
    EXPECT_EQ(iso, expected);
    CDateTime named;
    ParseDateTimeWithZone(named, "<Thu Mar 04 10:05:07 2021>", '-', ':', 'T');
    EXPECT_EQ(named, expected);

    // Texts that do not read, or carry a zone, leave the output as it was.
    const CDateTime preset(1999, 12, 31, 23, 59, 59, 0);
    for (const char* text : {"2021-03-04T10:05:07Z", "2021-03-04T10:05:07 UTC", "garbage"}) {
        CDateTime out = preset;
        // Each of these texts is refused, so the preset value must come through untouched.
        ParseDateTimeWithZone(out, text, '-', ':', 'T');
        EXPECT_EQ(out, preset) << text;
    }

    CDateTime out;
    try {
        // Month 13 gets past the text reader, but CDateTime raises a supplementary exception with
        // code 49 and leaves out invalid, as the check below confirms.
        ParseDateTimeWithZone(out, "2021-13-04T10:05:07", '-', ':', 'T');
        FAIL() << "month 13 must raise";
    } catch (const KVRA::ZTL::GENERIC::CZtlSuppException& e) {
        EXPECT_EQ(e.GetSuppCode(), 49u);
    }
    EXPECT_FALSE(out.IsValid());
}

}  // namespace time_helper_test
