/*
 * Converts between calendar fields and millisecond counts, parses and prints ISO 8601 text, and
 * reads the clock. CDateTime keeps six packed fields, with seconds and milliseconds merged into
 * one count within the minute. Its checking constructor and copy path reject illegal fields, while
 * FromFields stores them unchecked. CDateTimeTZI pairs a UTC CDateTime with an optional offset in
 * minutes. Local components are shifted to UTC through EpochMilliseconds and FieldsFromEpoch on
 * the way in, and GetISOString shifts them back the same way; file times in 100 ns ticks reuse
 * this arithmetic after moving between the two epochs.
 */
#include "ztl/DateTime.h"

#include "ztl/ZtlException.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string_view>

namespace KVRA::ZTL::GENERIC {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeEpochDays = 134'774;
// A file-time tick is 100 ns, so 10,000 ticks make one millisecond.
constexpr std::int64_t kTicksPerMillisecond = 10'000;

// Days since 1970-01-01 of a proleptic Gregorian date; month and day may lie outside their
// ranges and are carried like the C library's normalisation does.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Fold the month into 1..12 first.
    const std::int64_t m0 = month - 1;
    // Example: month 13 gives m0 12 and carry 1, so month 1 of the next year. Month 0 gives m0 -1
    // and (-12)/12 = -1, so month 12 of the year before; truncating division would give a carry of
    // 0 there.
    const std::int64_t yearCarry = (m0 >= 0 ? m0 : m0 - 11) / 12;  // rounds toward minus infinity
    year += yearCarry;
    const std::int64_t m = m0 - yearCarry * 12 + 1;
    // Years are counted from March so that the leap day falls at the end of each year; January and
    // February belong to the year before.
    const std::int64_t y = m <= 2 ? year - 1 : year;
    // era is the 400-year cycle of 146,097 days, found with floor division for negative years; yoe
    // is the year within it, 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the year counted from March: month lengths from March on follow a
    // 153-days-per-5-months pattern, so March gives 0 and the following January (m + 9 = 10) gives
    // 306.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For the epoch day, era 4 and doe 135,080 give 584,388 + 135,080 − 719,468 = 0. Day overflow
    // needs no folding: day 32 simply adds 31 days to day 1.
    return era * 146097 + doe - 719468 + (day - 1);
}

// Result of CivilFromDays: month lies in 1..12 and day in 1..31.
struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// Inverse of DaysFromCivil, using the same March-based 400-year cycles. For z = 0 the steps give
// doe 135,080, yoe 369, doy 306 and mp 10, which yields day 1, month 1 and year 369 + 1,600 + 1.
CivilDate CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Removes the leap days inside the cycle before dividing by 365, so the last day of a leap
    // year is not counted into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February (mp 10 and 11) still belong to the March-based year before, hence the
    // +1.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Milliseconds since 1970-01-01 UTC of (possibly unnormalised) calendar fields.
std::int64_t EpochMilliseconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                               std::int64_t minute, std::int64_t millisecondsOfMinute)
{
    // Fields may overflow or be negative, as when a minute offset is subtracted; the day count
    // absorbs any carry. Example: hour 10 with minute -90 gives 36,000,000 − 5,400,000 ms, which
    // is 08:30 of the same day.
    return DaysFromCivil(year, month, day) * kMillisecondsPerDay + hour * 3'600'000 + minute * 60'000 +
           millisecondsOfMinute;
}

// Calendar fields of a millisecond count; false when the year is outside 1..65535.
bool FieldsFromEpoch(std::int64_t epochMs, CDateTime& out)
{
    // Division truncates toward zero, so a negative count is moved to a non-negative remainder.
    // Example: -1 ms gives days -1 and rest 86,399,999, which is 23:59:59.999 of the day before
    // the epoch.
    std::int64_t days = epochMs / kMillisecondsPerDay;
    std::int64_t rest = epochMs % kMillisecondsPerDay;
    if (rest < 0) {
        rest += kMillisecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    // The upper bound is what the 16-bit year field can hold; year 0 and earlier are refused as in
    // LegalFields.
    if (date.year < 1 || date.year > 65535) {
        return false;
    }
    const auto hour = static_cast<std::uint8_t>(rest / 3'600'000);
    const auto minute = static_cast<std::uint8_t>((rest / 60'000) % 60);
    // Seconds and milliseconds stay merged, the form FromFields stores.
    const auto msOfMinute = static_cast<std::uint16_t>(rest % 60'000);
    out = CDateTime::FromFields(msOfMinute, minute, hour, static_cast<std::uint8_t>(date.day),
                                static_cast<std::uint8_t>(date.month), static_cast<std::uint16_t>(date.year));
    return true;
}

// Range check only: the day is bounded by 31 rather than by the length of its month. Because
// milliseconds within the minute must be below 60,000, the second is bounded to 0..59.
bool LegalFields(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                 std::int64_t millisecondsOfMinute)
{
    return millisecondsOfMinute >= 0 && millisecondsOfMinute < 60000 && minute >= 0 && minute < 60 && hour >= 0 &&
           hour < 24 && day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1 && year <= 65535;
}

// Shared by the checking constructor, AssertLegal and NowUTC.
[[noreturn]] void ThrowIllegalValues(const CSourceLocation& location)
{
    throw CZtlSuppException(49, location, "");
}

// Reads exactly `width` decimal digits at `pos`.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t width, int& value)
{
    // Fails without moving pos when the text is too short or holds a non-digit, so pos stays at
    // the start of the field.
    if (pos + width > text.size()) {
        return false;
    }
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    pos += width;
    value = v;
    return true;
}

bool ReadChar(std::string_view text, std::size_t& pos, char expected)
{
    if (pos >= text.size() || text[pos] != expected) {
        return false;
    }
    ++pos;
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Seconds with optional fraction as milliseconds, rounded half up on the exact decimal value
// (so 7.9996 gives 8000). Only the seconds' integer part is range-checked here.
bool ReadSeconds(std::string_view text, std::size_t& pos, std::int64_t& milliseconds)
{
    std::int64_t whole = 0;
    std::size_t digits = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        whole = whole * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
        // Fails as soon as the integer part reaches 60, even before all its digits are read.
        // Leading zeros are allowed, so "007" reads as 7.
        if (whole >= 60) {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    std::int64_t fraction = 0;  // first three fraction digits
    bool roundUp = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t fractionDigits = 0;
        while (pos < text.size() && IsDigit(text[pos])) {
            // Only the first three fraction digits count, and the fourth alone decides rounding:
            // 7.9994999 gives 7999 and 7.9995 gives 8000. Later digits are consumed and ignored.
            if (fractionDigits < 3) {
                fraction = fraction * 10 + (text[pos] - '0');
            } else if (fractionDigits == 3) {
                roundUp = text[pos] >= '5';
            }
            ++pos;
            ++fractionDigits;
        }
        // Pads short fractions: ".5" becomes 500 ms.
        for (std::size_t i = fractionDigits; i < 3; ++i) {
            fraction *= 10;
        }
    }
    // Can reach 60,000 when 59.9995 or more rounds up; callers handle that carry.
    milliseconds = whole * 1000 + fraction + (roundUp ? 1 : 0);
    return true;
}

}  // namespace

// Adds the 134,774 epoch days, in seconds, to the Unix seconds, scales the sum to 100 ns ticks and
// adds the sub-second part. A result of zero or less gives a default CFileTime.
CFileTime CFileTime::FromUnixTime(std::int64_t seconds, std::int64_t nanoseconds) noexcept
{
    const std::int64_t ticks = (seconds + kFileTimeEpochDays * 86'400) * 10'000'000 + nanoseconds / 100;
    return ticks > 0 ? FromTicks(static_cast<std::uint64_t>(ticks)) : CFileTime{};
}

// ---------------------------------------------------------------------------------------------
// CDateTime

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    // The sum alone would accept second 1 with millisecond -500 as 500, or second 0 with
    // millisecond 1500, so both parts are also checked on their own.
    const std::int64_t msOfMinute = static_cast<std::int64_t>(second) * 1000 + millisecond;
    if (second < 0 || millisecond < 0 || millisecond > 999 ||
        !LegalFields(year, month, day, hour, minute, msOfMinute)) {
        ThrowIllegalValues(ZTL_SOURCE_LOCATION);
    }
    // The day is not checked against its month, so day 31 of month 2 is stored as given.
    m_millisecondsOfMinute = static_cast<std::uint16_t>(msOfMinute);
    m_minute = static_cast<std::uint8_t>(minute);
    m_hour = static_cast<std::uint8_t>(hour);
    m_day = static_cast<std::uint8_t>(day);
    m_month = static_cast<std::uint8_t>(month);
    m_year = static_cast<std::uint16_t>(year);
}

// Copies through operator=, so copying a valid CDateTime whose fields are illegal throws.
CDateTime::CDateTime(const CDateTime& other)
{
    *this = other;
}

CDateTime& CDateTime::operator=(const CDateTime& other)
{
    // An invalid source gives all-zero fields instead of an exception.
    if (!other.IsValid()) {
        m_millisecondsOfMinute = 0;
        m_minute = m_hour = m_day = m_month = 0;
        m_year = 0;
        return *this;
    }
    other.AssertLegal();
    m_millisecondsOfMinute = other.m_millisecondsOfMinute;
    m_minute = other.m_minute;
    m_hour = other.m_hour;
    m_day = other.m_day;
    m_month = other.m_month;
    m_year = other.m_year;
    return *this;
}

// Stores the fields unchecked and cannot throw. Used for values from FieldsFromEpoch and for
// parsed fields that must be kept as they are.
CDateTime CDateTime::FromFields(std::uint16_t millisecondsOfMinute, std::uint8_t minute, std::uint8_t hour,
                                std::uint8_t day, std::uint8_t month, std::uint16_t year) noexcept
{
    return CDateTime(RawFields{}, millisecondsOfMinute, minute, hour, day, month, year);
}

CDateTime::CDateTime(RawFields, std::uint16_t millisecondsOfMinute, std::uint8_t minute, std::uint8_t hour,
                     std::uint8_t day, std::uint8_t month, std::uint16_t year) noexcept
    : m_millisecondsOfMinute(millisecondsOfMinute),
      m_minute(minute),
      m_hour(hour),
      m_day(day),
      m_month(month),
      m_year(year)
{
}

// Throws when any field lies outside the ranges of LegalFields.
void CDateTime::AssertLegal() const
{
    if (!LegalFields(m_year, m_month, m_day, m_hour, m_minute, m_millisecondsOfMinute)) {
        ThrowIllegalValues(ZTL_SOURCE_LOCATION);
    }
}

CDateTime CDateTime::NowUTC()
{
    const auto now = std::chrono::system_clock::now();
    // Milliseconds since the Unix epoch. FieldsFromEpoch fails only when the year leaves 1..65535.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    CDateTime t;
    if (!FieldsFromEpoch(ms, t)) {
        ThrowIllegalValues(ZTL_SOURCE_LOCATION);
    }
    t.AssertLegal();
    return t;
}

std::string CDateTime::Format(const std::string& pattern) const
{
    const int second = GetSecond();
    // Years before 1970 and out-of-range fields are refused before conversion; milliseconds never
    // reach the output.
    if (m_year < 1970 || m_month < 1 || m_month > 12 || m_day < 1 || m_day > 31 || m_hour > 23 || m_minute > 59 ||
        second > 59) {
        throw std::invalid_argument("CDateTime::Format: time fields out of range");
    }
    // Normalise (for example 31 February) and derive the weekday and day of the year.
    const std::int64_t epochSeconds =
        EpochMilliseconds(m_year, m_month, m_day, m_hour, m_minute, static_cast<std::int64_t>(second) * 1000) / 1000;
    // Example: day 31 of month 2 in a non-leap year comes back from the round trip through epoch
    // seconds as day 3 of month 3.
    const auto value = static_cast<std::time_t>(epochSeconds);
    std::tm fields{};
    if (::gmtime_r(&value, &fields) == nullptr) {
        throw std::out_of_range("CDateTime::Format: time not representable");
    }
    std::array<char, 128> buffer{};
    // strftime returns 0 when the text would not fit in 127 characters plus the terminator,
    // leaving only the suffix.
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &fields);
    return std::string(buffer.data(), length) + " UTC";
}

// ---------------------------------------------------------------------------------------------
// CDateTimeTZI

CDateTimeTZI::CDateTimeTZI(const CDateTime& utc) : m_utc(utc)
{
}

// Copying utc runs the CDateTime copy checks.
CDateTimeTZI::CDateTimeTZI(const CDateTime& utc, std::int16_t offsetMinutes)
    : m_utc(utc), m_offsetPresent(true), m_offsetMinutes(offsetMinutes)
{
}

CDateTimeTZI::CDateTimeTZI(const CDateTimeTZI& other)
{
    *this = other;
}

// Only validity is tested here; the m_utc assignment then applies the legality check of CDateTime.
CDateTimeTZI& CDateTimeTZI::operator=(const CDateTimeTZI& other)
{
    if (!other.IsValid()) {
        m_utc = CDateTime();
        m_offsetPresent = false;
        m_offsetMinutes = 0;
        return *this;
    }
    m_utc = other.m_utc;
    m_offsetPresent = other.m_offsetPresent;
    m_offsetMinutes = other.m_offsetMinutes;
    return *this;
}

// kComponentsUTC stores the fields as UTC; kComponentsLocal treats them as local time at
// offsetMinutes and converts them. Any other value leaves m_utc default-constructed while the
// offset is still recorded.
CDateTimeTZI::CDateTimeTZI(int year, int month, int day, int hour, int minute, int second, int millisecond,
                           std::int16_t offsetMinutes, int interpretation)
    : m_offsetPresent(true), m_offsetMinutes(offsetMinutes)
{
    if (interpretation == kComponentsUTC) {
        m_utc = CDateTime(year, month, day, hour, minute, second, millisecond);
    } else if (interpretation == kComponentsLocal) {
        // The local components must be a legal time themselves before they are shifted.
        const CDateTime local(year, month, day, hour, minute, second, millisecond);
        // Subtracting the offset from the minute converts local time to UTC: 10:30 at +120 gives
        // minute -90, which is 08:30 UTC, and EpochMilliseconds carries across days. The merged
        // count from local has already passed its checks.
        const std::int64_t epochMs = EpochMilliseconds(year, month, day, hour,
                                                       static_cast<std::int64_t>(minute) - offsetMinutes,
                                                       local.GetMillisecondsOfMinute());
        CDateTime utc;
        if (!FieldsFromEpoch(epochMs, utc)) {
            // Reached when the shifted year falls outside 1..65535.
            throw std::runtime_error("Invalid date");
        }
        m_utc = utc;
    }
}

CDateTimeTZI CDateTimeTZI::FromFields(const CDateTime& utc, bool offsetPresent, std::int16_t offsetMinutes) noexcept
{
    return CDateTimeTZI(RawFields{}, utc, offsetPresent, offsetMinutes);
}

// Building m_utc through FromFields keeps illegal fields, where the CDateTime copy would throw.
CDateTimeTZI::CDateTimeTZI(RawFields, const CDateTime& utc, bool offsetPresent, std::int16_t offsetMinutes) noexcept
    : m_utc(CDateTime::FromFields(utc.GetMillisecondsOfMinute(), utc.GetMinute(), utc.GetHour(), utc.GetDay(),
                                  utc.GetMonth(), utc.GetYear())),
      m_offsetPresent(offsetPresent),
      m_offsetMinutes(offsetMinutes)
{
}

std::string CDateTimeTZI::GetISOString(bool withMilliseconds) const
{
    static const std::string kIllegal = "<illegal time>";
    if (!m_utc.IsValid()) {
        return kIllegal;
    }
    // Without an offset, the UTC fields are printed with no zone suffix.
    const int offset = m_offsetPresent ? m_offsetMinutes : 0;
    const int seconds = m_utc.GetSecond();
    CDateTime local;
    // Adds the offset minutes back to get local wall-clock fields. Milliseconds are left out of
    // the shift and taken from m_utc below, since a whole-minute shift cannot change them.
    if (!FieldsFromEpoch(EpochMilliseconds(m_utc.GetYear(), m_utc.GetMonth(), m_utc.GetDay(), m_utc.GetHour(),
                                           static_cast<std::int64_t>(m_utc.GetMinute()) + offset,
                                           static_cast<std::int64_t>(seconds) * 1000),
                         local)) {
        return kIllegal;
    }
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.GetYear(),
                               local.GetMonth(), local.GetDay(), local.GetHour(), local.GetMinute(), local.GetSecond());
    std::string text(buffer, static_cast<std::size_t>(length));
    if (withMilliseconds) {
        length = std::snprintf(buffer, sizeof buffer, ".%03d", m_utc.GetMillisecond());
        text.append(buffer, static_cast<std::size_t>(length));
    }
    // Example: offset -330 prints "-05:30". A parsed "Z" has offset 0 and comes back as "+00:00".
    if (m_offsetPresent) {
        const int absolute = offset < 0 ? -offset : offset;
        length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', absolute / 60,
                               absolute % 60);
        text.append(buffer, static_cast<std::size_t>(length));
    }
    return text;
}

// Parses YYYY-MM-DDTHH:MM:SS with an optional fraction, after a comma or a dot, and an optional
// zone of "Z", "+HH" or "+HH:MM". Any parse or range failure, and any exception except bad_alloc,
// gives a default-constructed result instead of throwing.
CDateTimeTZI CDateTimeTZI::FromISOString(const std::string& original)
{
    try {
        if (original.empty()) {
            return {};
        }
        std::string text = original;
        for (char& c : text) {
            if (c == ',') {
                c = '.';
            }
        }
        std::size_t pos = 0;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        std::int64_t milliseconds = 0;
        if (!ReadDigits(text, pos, 4, year) || !ReadChar(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
            !ReadChar(text, pos, '-') || !ReadDigits(text, pos, 2, day) || !ReadChar(text, pos, 'T') ||
            !ReadDigits(text, pos, 2, hour) || !ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, minute) ||
            !ReadChar(text, pos, ':') || !ReadSeconds(text, pos, milliseconds)) {
            return {};
        }
        // The components themselves must be legal; rounding may still carry the seconds to 60.
        if (!LegalFields(year, month, day, hour, minute, milliseconds < 60000 ? milliseconds : 59999)) {
            // The 59,999 clamp in the test above lets a seconds value carried to 60,000 through,
            // so that the carry is normalised further down.
            return {};
        }

        const std::string_view zone = std::string_view(text).substr(pos);
        bool offsetPresent = false;
        int offset = 0;
        if (zone == "Z") {
            offsetPresent = true;
        } else if (zone.size() >= 2) {
            // A sign of 0 marks a zone that starts with neither '+' nor '-'.
            const int sign = zone[0] == '+' ? 1 : zone[0] == '-' ? -1 : 0;
            std::size_t zpos = 1;
            int hours = 0, minutes = 0;
            if (sign == 0 || !ReadDigits(zone, zpos, 2, hours)) {
                return {};
            }
            // After the hours, either the zone ends or exactly ":MM" must follow: "+05" gives 300
            // minutes, "+05:30" gives 330, and "+0530" is rejected.
            if (zpos < zone.size() &&
                (!ReadChar(zone, zpos, ':') || !ReadDigits(zone, zpos, 2, minutes) || zpos != zone.size())) {
                return {};
            }
            if (minutes >= 60) {
                return {};
            }
            offsetPresent = true;
            offset = sign * (hours * 60 + minutes);
        } else if (!zone.empty()) {
            // A single character other than "Z" is rejected.
            return {};
        }

        CDateTime utc;
        const bool local = offsetPresent && offset != 0;
        // A zero offset or "Z" keeps the parsed fields unless the seconds rounded up to 60. That
        // case, like a nonzero offset, goes through the epoch so the carry spreads: 23:59:59.9996
        // becomes 00:00:00.000 of the next day.
        if (!local && milliseconds < 60000) {
            // UTC components are kept as they are (the day is not checked against the month).
            utc = CDateTime::FromFields(static_cast<std::uint16_t>(milliseconds), static_cast<std::uint8_t>(minute),
                                        static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(day),
                                        static_cast<std::uint8_t>(month), static_cast<std::uint16_t>(year));
        } else if (!FieldsFromEpoch(EpochMilliseconds(year, month, day, hour, minute - offset, milliseconds), utc)) {
            return {};
        }
        // Day 31 of a short month passes, because LegalFields bounds the day only by 31. A throw
        // here would be caught below and turned into an empty result.
        utc.AssertLegal();
        CDateTimeTZI result;
        result.m_utc = utc;
        result.m_offsetPresent = offsetPresent;
        result.m_offsetMinutes = static_cast<std::int16_t>(offset);
        return result;
    } catch (const std::bad_alloc&) {
        throw;  // the machine's: the conversion ends with its line
    } catch (...) {
        return {};
    }
}

std::int16_t CDateTimeTZI::GetCurrentLocalOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) {
        throw CZtlSuppException(50, ZTL_SOURCE_LOCATION, "");
    }
    // tm_gmtoff is in seconds east of UTC; dividing by 60 drops any seconds part of the offset.
    const long minutes = local.tm_gmtoff / 60;
    if (minutes < -32768 || minutes > 32767) {
        throw CZtlSuppException(50, ZTL_SOURCE_LOCATION, "");
    }
    return static_cast<std::int16_t>(minutes);
}

CDateTimeTZI CDateTimeTZI::NowLocal()
{
    // The offset and the time are read by separate calls.
    const std::int16_t offset = GetCurrentLocalOffset();
    return CDateTimeTZI(CDateTime::NowUTC(), offset);
}

CDateTimeTZI CDateTimeTZI::FromFileTime(const CFileTime& fileTime, std::int16_t offsetMinutes) noexcept
{
    // Tick counts with a zero word, or with the top bit of the high word set, are refused.
    if (fileTime.low == 0 || fileTime.high == 0 || (fileTime.high & 0x8000'0000U) != 0) {
        return {};
    }
    // Ticks become milliseconds, then the 134,774 days between the epochs are subtracted; years
    // above 30827 are refused as well.
    const auto ms = static_cast<std::int64_t>(fileTime.Ticks() / kTicksPerMillisecond);
    CDateTime utc;
    if (!FieldsFromEpoch(ms - kFileTimeEpochDays * kMillisecondsPerDay, utc) || utc.GetYear() > 30827) {
        return {};
    }
    // The offset is attached unchecked through FromFields.
    return FromFields(utc, true, offsetMinutes);
}

}  // namespace KVRA::ZTL::GENERIC
