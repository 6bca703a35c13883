#pragma once
// Calendar time to the millisecond (UTC) and the same with an optional offset from UTC.
//
// Normalising (offsets that move a time across a day, month or year, carries of rounded
// seconds) uses plain proleptic Gregorian calendar arithmetic, never the machine's local-time
// rules, so no daylight-saving change can shift a stored time.

#include <cstdint>
#include <string>

namespace KVRA::ZTL::GENERIC {

/// A file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC, split in two 32-bit halves.
struct CFileTime {
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    std::uint64_t Ticks() const noexcept { return (static_cast<std::uint64_t>(high) << 32) | low; }
    static CFileTime FromTicks(std::uint64_t ticks) noexcept
    {
        return CFileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    }
    /// File time of a POSIX time (seconds and nanoseconds since 1970-01-01 UTC); times before
    /// 1601 give the zero file time.
    static CFileTime FromUnixTime(std::int64_t seconds, std::int64_t nanoseconds) noexcept;
};

/// UTC time with millisecond resolution. The value with every field 0 is the invalid time; a
/// time is valid exactly when its year is not 0. The day is not checked against the month.
class CDateTime {
public:
    /// The invalid time.
    CDateTime() = default;
    /// Checked with AssertLegal (code 49 when a field is out of range).
    CDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    /// An invalid source gives the invalid time; a valid one is copied and checked.
    CDateTime(const CDateTime& other);
    CDateTime& operator=(const CDateTime& other);

    /// Builds a time from its stored fields without any check (for record readers).
    static CDateTime FromFields(std::uint16_t millisecondsOfMinute, std::uint8_t minute, std::uint8_t hour,
                                std::uint8_t day, std::uint8_t month, std::uint16_t year) noexcept;

    /// Throws CZtlSuppException code 49 unless every field is in its range and the year is not 0.
    void AssertLegal() const;
    bool IsValid() const noexcept { return m_year != 0; }

    /// Current UTC time of the system clock.
    static CDateTime NowUTC();

    /// The fields formatted with a strftime pattern, followed by " UTC". Throws
    /// std::invalid_argument for fields outside year >= 1970 and the usual ranges; an output
    /// longer than 127 characters gives the empty text (still followed by " UTC").
    std::string Format(const std::string& pattern) const;

    std::uint16_t GetMillisecondsOfMinute() const noexcept { return m_millisecondsOfMinute; }
    std::uint8_t GetMinute() const noexcept { return m_minute; }
    std::uint8_t GetHour() const noexcept { return m_hour; }
    std::uint8_t GetDay() const noexcept { return m_day; }
    std::uint8_t GetMonth() const noexcept { return m_month; }
    std::uint16_t GetYear() const noexcept { return m_year; }
    int GetSecond() const noexcept { return m_millisecondsOfMinute / 1000; }
    int GetMillisecond() const noexcept { return m_millisecondsOfMinute % 1000; }

    friend bool operator==(const CDateTime& a, const CDateTime& b) noexcept
    {
        return a.m_millisecondsOfMinute == b.m_millisecondsOfMinute && a.m_minute == b.m_minute &&
               a.m_hour == b.m_hour && a.m_day == b.m_day && a.m_month == b.m_month && a.m_year == b.m_year;
    }

private:
    struct RawFields {};
    CDateTime(RawFields, std::uint16_t millisecondsOfMinute, std::uint8_t minute, std::uint8_t hour, std::uint8_t day,
              std::uint8_t month, std::uint16_t year) noexcept;

    std::uint16_t m_millisecondsOfMinute = 0;
    std::uint8_t m_minute = 0;
    std::uint8_t m_hour = 0;
    std::uint8_t m_day = 0;
    std::uint8_t m_month = 0;
    std::uint16_t m_year = 0;
};

/// A UTC time with an optional offset from UTC in minutes (local time = UTC + offset).
class CDateTimeTZI {
public:
    /// How the components given to the component constructor are to be read.
    enum Interpretation : int { kComponentsUTC = 1, kComponentsLocal = 2 };

    /// The invalid time without offset.
    CDateTimeTZI() = default;
    /// Without offset.
    CDateTimeTZI(const CDateTime& utc);  // NOLINT(google-explicit-constructor): a UTC time is a zoned time
    /// With the offset present.
    CDateTimeTZI(const CDateTime& utc, std::int16_t offsetMinutes);
    /// An invalid source gives the invalid time without offset.
    CDateTimeTZI(const CDateTimeTZI& other);
    CDateTimeTZI& operator=(const CDateTimeTZI& other);
    /// Components as UTC (kComponentsUTC) or as local time at `offsetMinutes` (kComponentsLocal);
    /// both set the offset present. Any other interpretation leaves the time invalid with the
    /// offset present. Out-of-range components throw code 49; a local time whose UTC value
    /// falls outside the years 1 to 9999 throws std::runtime_error("Invalid date").
    CDateTimeTZI(int year, int month, int day, int hour, int minute, int second, int millisecond,
                 std::int16_t offsetMinutes, int interpretation);

    /// Builds a value from its stored fields without any check (for record readers).
    static CDateTimeTZI FromFields(const CDateTime& utc, bool offsetPresent, std::int16_t offsetMinutes) noexcept;

    /// ISO 8601 text of the local time ("%Y-%m-%dT%H:%M:%S", ".mmm" when asked, then "+hh:mm"
    /// or "-hh:mm" when an offset is present); "<illegal time>" for an invalid time.
    std::string GetISOString(bool withMilliseconds) const;
    /// Reads the text GetISOString writes (a decimal comma is accepted, "Z" means UTC with
    /// offset 0). Malformed text gives the invalid value; std::bad_alloc, where the machine has no memory for the
    /// text, is raised (a time lost to it would pass for one the text does not give).
    static CDateTimeTZI FromISOString(const std::string& text);

    /// The machine's current offset from UTC in minutes; code 50 when the zone cannot be read.
    static std::int16_t GetCurrentLocalOffset();
    /// Current UTC time with the current local offset present.
    static CDateTimeTZI NowLocal();
    /// A file time with the given offset present; a file time of which either half is 0, or one
    /// beyond the year 30827, gives the invalid value.
    static CDateTimeTZI FromFileTime(const CFileTime& fileTime, std::int16_t offsetMinutes) noexcept;

    const CDateTime& GetUTC() const noexcept { return m_utc; }
    bool HasOffset() const noexcept { return m_offsetPresent; }
    std::int16_t GetOffset() const noexcept { return m_offsetMinutes; }
    bool IsValid() const noexcept { return m_utc.IsValid(); }

    friend bool operator==(const CDateTimeTZI& a, const CDateTimeTZI& b) noexcept
    {
        return a.m_utc == b.m_utc && a.m_offsetPresent == b.m_offsetPresent && a.m_offsetMinutes == b.m_offsetMinutes;
    }

private:
    struct RawFields {};
    CDateTimeTZI(RawFields, const CDateTime& utc, bool offsetPresent, std::int16_t offsetMinutes) noexcept;

    CDateTime m_utc;
    bool m_offsetPresent = false;
    std::int16_t m_offsetMinutes = 0;
};

}  // namespace KVRA::ZTL::GENERIC
