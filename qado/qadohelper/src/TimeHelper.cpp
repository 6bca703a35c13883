/*
 * Converts tick counts to seconds and back using a base given in microseconds per tick. It also
 * reads date-time text in a numeric form or a named-month form into fields that
 * ParseDateTimeWithZone turns into a CDateTime. Text that carries a zone marker is refused rather
 * than read.
 */
#include "qadohelper/TimeHelper.h"

#include "qadodef/QADOException.h"
#include "qadohelper/StringHelper.h"

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>

namespace KVRA::QADO {

// A base of 1000 gives 0.001 seconds per tick. Zero is refused because SecondsToTicks divides by
// this factor.
CalcRetentionTimeInSeconds::CalcRetentionTimeInSeconds(std::int32_t timeStampBase)
    : m_secondsPerTick(static_cast<double>(timeStampBase) / 1000000.0)
{
    if (timeStampBase == 0) {
        throw CQADOContentException(18, __FILE__, __LINE__, "invalid time stamp base");
    }
}

double CalcRetentionTimeInSeconds::TicksToSeconds(std::uint64_t ticks) const noexcept
{
    return static_cast<double>(ticks) * m_secondsPerTick;
}

std::uint64_t CalcRetentionTimeInSeconds::SecondsToTicks(double seconds) const noexcept
{
    const double ticks = seconds / m_secondsPerTick;
    // Written as a negation so that NaN, zero and negative quotients all map to 0.
    if (!(ticks > 0.0)) {
        return 0;
    }
    // 2^64 is exactly representable; anything at or above it does not fit.
    if (ticks >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Truncates toward zero, so 2.9 ticks becomes 2.
    return static_cast<std::uint64_t>(ticks);
}

double UInt64ToDouble(std::uint64_t microseconds) noexcept
{
    return static_cast<double>(microseconds) / 1000000.0;
}

// Expects upper-case input and returns the month as 1 to 12, or nothing for any other text.
std::optional<int> MonthFromAbbreviation(const std::string& upperCaseName)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (upperCaseName == kMonths[i]) {
            return static_cast<int>(i + 1);
        }
    }
    return std::nullopt;
}

std::optional<DateTimeFields> ReadDateTimeWithZone(const std::string& text, char dateSeparator,
                                                   char timeSeparator, char dateTimeSeparator)
{
    // Any 'Z' or "UTC" anywhere in the text makes the read fail.
    if (text.find('Z') != std::string::npos || text.find("UTC") != std::string::npos) {
        return std::nullopt;
    }
    std::string work = text;
    TrimWhitespace(work);
    StripEnclosingChars(work, '<', '>');
    // Replacing the three separators with spaces lets both stream reads split the fields by
    // whitespace alone, as in "YYYY-MM-DD hh:mm:ss" with '-', ':' and ' '.
    for (char& c : work) {
        if (c == dateSeparator || c == timeSeparator || c == dateTimeSeparator) {
            c = ' ';
        }
    }

    DateTimeFields fields;
    {
        // Scoped, so the named-month attempt below starts from a fresh stream over the same text.
        std::istringstream numeric(work);
        numeric.exceptions(std::ios::badbit);  // out of memory raises, never passes for a time of the other form
        numeric >> fields.year >> fields.month >> fields.day >> fields.hour >> fields.minute >> fields.second;
        if (!numeric.fail()) {
            return fields;
        }
    }

    std::istringstream named(work);
    named.exceptions(std::ios::badbit);  // out of memory raises, never passes for a time that does not read
    std::string weekday;
    std::string month;
    // Reads the form "Www Mmm dd hh:mm:ss yyyy"; the weekday is read but never checked.
    named >> weekday >> month >> fields.day >> fields.hour >> fields.minute >> fields.second >> fields.year;
    if (named.fail()) {
        return std::nullopt;
    }
    // Upper-cased because MonthFromAbbreviation compares with upper-case names only.
    ToUpper(month);
    const auto number = MonthFromAbbreviation(month);
    if (!number) {
        return std::nullopt;
    }
    fields.month = *number;
    return fields;
}

// When the text cannot be read, out keeps its previous value and no error is raised.
void ParseDateTimeWithZone(ZTL::GENERIC::CDateTime& out, const std::string& text, char dateSeparator,
                           char timeSeparator, char dateTimeSeparator)
{
    if (const auto fields = ReadDateTimeWithZone(text, dateSeparator, timeSeparator, dateTimeSeparator)) {
        out = ZTL::GENERIC::CDateTime(fields->year, fields->month, fields->day, fields->hour, fields->minute,
                                      fields->second, 0);
    }
}

}  // namespace KVRA::QADO
