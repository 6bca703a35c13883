#pragma once
// Time-stamp conversions and the date texts of the data formats.

#include "ztl/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace KVRA::QADO {

/// Converts between stored time stamps (ticks) and seconds. The time-stamp base is given in
/// microseconds per tick; it is kept as seconds per tick (base / 1000000).
class CalcRetentionTimeInSeconds {
public:
    /// A base of 0 raises CQADOContentException 18 "invalid time stamp base".
    explicit CalcRetentionTimeInSeconds(std::int32_t timeStampBase);

    double GetSecondsPerTick() const noexcept { return m_secondsPerTick; }
    double TicksToSeconds(std::uint64_t ticks) const noexcept;
    /// seconds / (seconds per tick), toward zero; a negative or undefined result gives 0 and a
    /// result beyond the range of 64 bits gives the largest value.
    std::uint64_t SecondsToTicks(double seconds) const noexcept;

private:
    double m_secondsPerTick;
};

/// Microseconds as seconds.
double UInt64ToDouble(std::uint64_t microseconds) noexcept;

/// 1 to 12 for the month abbreviations "JAN" to "DEC" (upper case); nothing else.
std::optional<int> MonthFromAbbreviation(const std::string& upperCaseName);

/// Calendar fields read from a date text.
struct DateTimeFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// Reads a date text without zone: nothing when the text contains "Z" or "UTC". One enclosing
/// "<" ">" is removed, the three separators become blanks, then "year month day hour minute
/// second" is read, or else "weekday month-abbreviation day hour minute second year". Nothing
/// when neither form reads; the values themselves are not checked.
std::optional<DateTimeFields> ReadDateTimeWithZone(const std::string& text, char dateSeparator,
                                                   char timeSeparator, char dateTimeSeparator);

/// Sets `out` to the time read by ReadDateTimeWithZone (0 milliseconds); a text that does not
/// read leaves `out` untouched. Illegal values raise CZtlSuppException 49.
void ParseDateTimeWithZone(ZTL::GENERIC::CDateTime& out, const std::string& text, char dateSeparator,
                           char timeSeparator, char dateTimeSeparator);

}  // namespace KVRA::QADO
