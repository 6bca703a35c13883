#pragma once
// Portable system services: ISO time texts, executable and user directories, a guarded
// environment lookup, process and thread ids, UTF-8/wide text conversion and
// case-insensitive comparison of wide texts.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <locale>
#include <string>

namespace kvra::sys {

namespace posix {

/// Bits of the format option: 1 "T" between date and time (else a blank), 2 six fractional
/// digits (microseconds), 4 three fractional digits (milliseconds). Values above 5 are invalid.
enum FormatOption : unsigned {
    FORMAT_BLANK = 0,
    FORMAT_T = 1,
    FORMAT_BLANK_MICROSECONDS = 2,
    FORMAT_T_MICROSECONDS = 3,
    FORMAT_BLANK_MILLISECONDS = 4,
    FORMAT_T_MILLISECONDS = 5,
};

/// ISO extended text of a time point, e.g. "2021-03-04T10:05:07.250" for option 5. Special time
/// points give "not-a-date-time", "-infinity" or "+infinity". Throws std::runtime_error for an
/// invalid option or a field that cannot be written.
std::string toIsoExtendedString(const boost::posix_time::ptime& time, unsigned option);

}  // namespace posix

namespace date_time::internal {

/// Appends YYYY-MM-DD.
void append_iso_date(const boost::gregorian::date& date, std::string& text);

/// Appends HH:MM:SS with the fraction selected by bits 2 and 4 of the option.
void append_iso_time(const boost::posix_time::time_duration& timeOfDay, std::string& text, unsigned option);

}  // namespace date_time::internal

/// Full path of the running executable; throws std::system_error when it cannot be determined.
std::filesystem::path executablePath();

/// Home directory of the current user; throws std::system_error when unknown.
std::filesystem::path userHome();

/// Per-user application data directory: $XDG_DATA_HOME, else <home>/.local/share; throws
/// std::system_error when unknown.
std::filesystem::path userDataHome();

/// Environment lookup serialised by one process-wide mutex; nothing when the variable is unset.
std::optional<std::string> getenv(const std::string& name);

std::uint32_t processId();

/// Kernel id of the calling thread.
std::uint32_t threadId();

/// UTF-8 text of a wide (UTF-32) text; throws std::range_error("bad conversion") on an invalid
/// code point.
std::string narrow(const std::wstring& text);

/// Wide (UTF-32) text of a UTF-8 text; throws std::range_error("bad conversion") on invalid UTF-8.
std::wstring widen(const std::string& text);

/// The same conversions through the code conversion facet of a given locale (the forms above keep UTF-8
/// whatever the global locale is); a text the facet cannot convert throws std::range_error("bad conversion").
std::string do_narrow(const std::wstring& text, const std::locale& locale);
std::wstring do_widen(const std::string& text, const std::locale& locale);

/// Case-insensitive order of two wide texts: negative, 0 or positive. Characters are compared
/// after simple upper-casing; when the common part is equal the shorter text sorts first.
int compareNoCase(const std::wstring& a, const std::wstring& b);

/// Case-insensitive equality; texts of different lengths are never equal.
bool equalsNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace kvra::sys
