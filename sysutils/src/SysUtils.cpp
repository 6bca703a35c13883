/*
 * Implements the services declared in the header on top of the platform layer. ISO time texts are
 * built by appending zero-padded fields through appendPadded, which throws when a field does not
 * fit its width. Path lookups treat an empty platform result as unknown, and userDataHome reads
 * the environment through the mutex-guarded getenv. The UTF-8 conversions use the utf8 library,
 * and the locale conversions use a codecvt facet; both report any failure through badConversion.
 * Case-insensitive comparison upper-cases only characters that differ.
 */
#include "sysutils/SysUtils.h"

#include "platform/Platform.h"

#include <boost/throw_exception.hpp>
#include <utf8.h>

#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include <algorithm>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace kvra::sys {

namespace {

// Appends `value` zero-padded to `width` digits; a value that does not fit is a generation failure.
void appendPadded(std::string& text, long long value, int width, const char* what)
{
    // limit is 10 to the power of width, e.g. 10000 for width 4, so years 0 to 9999 fit; 12345 or
    // a negative value throws.
    long long limit = 1;
    for (int i = 0; i < width; ++i) {
        limit *= 10;
    }
    if (value < 0 || value >= limit) {
        BOOST_THROW_EXCEPTION(std::runtime_error(std::string("string generation failure: ") + what));
    }
    char digits[24];
    // Digits are filled from the right, so value 7 with width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    text.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

namespace date_time::internal {

void append_iso_date(const boost::gregorian::date& date, std::string& text)
{
    const auto ymd = date.year_month_day();
    // A year above 9999 throws rather than being written with five digits.
    appendPadded(text, ymd.year, 4, "Invalid year in date");
    text += '-';
    appendPadded(text, ymd.month, 2, "Invalid month in date");
    text += '-';
    appendPadded(text, ymd.day, 2, "Invalid day in date");
}

void append_iso_time(const boost::posix_time::time_duration& timeOfDay, std::string& text, unsigned option)
{
    appendPadded(text, timeOfDay.hours(), 2, "Invalid hours in time");
    text += ':';
    appendPadded(text, timeOfDay.minutes(), 2, "Invalid minutes in time");
    text += ':';
    appendPadded(text, timeOfDay.seconds(), 2, "Invalid seconds in time");
    // With neither bit 2 nor bit 4 set, no fraction is written; when a direct caller sets both,
    // bit 4 wins and milliseconds are written.
    if ((option & 6U) == 0) {
        return;
    }
    // Fraction in microseconds whatever the clock resolution of the build.
    const long long ticks = timeOfDay.fractional_seconds();
    const long long perSecond = boost::posix_time::time_duration::ticks_per_second();
    // Example: at 1000000000 ticks per second, 250000000 ticks divided by 1000 give 250000
    // microseconds; at 1000 ticks per second, 250 ticks times 1000 give the same.
    const long long micros = perSecond >= 1000000 ? ticks / (perSecond / 1000000) : ticks * (1000000 / perSecond);
    text += '.';
    if ((option & 4U) != 0) {
        // Milliseconds are truncated, not rounded: 999999 microseconds give "999".
        appendPadded(text, micros / 1000, 3, "Invalid fractional seconds in time");
    } else {
        appendPadded(text, micros, 6, "Invalid fractional seconds in time");
    }
}

}  // namespace date_time::internal

namespace posix {

std::string toIsoExtendedString(const boost::posix_time::ptime& time, unsigned option)
{
    // The option is checked before the special values, so an invalid option throws even for
    // not-a-date-time.
    if (option > FORMAT_T_MILLISECONDS) {
        BOOST_THROW_EXCEPTION(
            std::runtime_error("Invalid format option (value: " + std::to_string(option) + ")"));
    }
    if (time.is_not_a_date_time()) {
        return "not-a-date-time";
    }
    if (time.is_neg_infinity()) {
        return "-infinity";
    }
    if (time.is_pos_infinity()) {
        return "+infinity";
    }
    std::string text;
    // 26 is the longest result: 10 date characters, 1 separator, 8 time characters and 7 for a
    // six-digit fraction.
    text.reserve(26);
    date_time::internal::append_iso_date(time.date(), text);
    text += (option & FORMAT_T) != 0 ? 'T' : ' ';
    date_time::internal::append_iso_time(time.time_of_day(), text, option);
    return text;
}

}  // namespace posix

namespace {

std::filesystem::path requireKnown(std::filesystem::path path, const char* failure)
{
    // The platform layer reports an unknown path as an empty one.
    if (path.empty()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), failure);
    }
    return path;
}

}  // namespace

std::filesystem::path executablePath()
{
    return requireKnown(platform::ExecutablePath(), "Executable path could not be determined");
}

std::filesystem::path userHome()
{
    return requireKnown(platform::HomeDirectory(), "User home directory could not be determined");
}

std::filesystem::path userDataHome()
{
    // XDG_DATA_HOME is used only when it is set, non-empty and absolute; a relative value such as
    // "data" falls back to <home>/.local/share.
    if (auto xdg = getenv("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
        return std::filesystem::path(*xdg);
    }
    return requireKnown(platform::HomeDirectory(), "User data home directory could not be determined") / ".local" /
           "share";
}

std::optional<std::string> getenv(const std::string& name)
{
    // The function-local mutex is created once; it serialises only lookups made through this
    // function.
    static std::mutex environmentMutex;
    std::lock_guard<std::mutex> lock(environmentMutex);
    return platform::GetEnv(name);
}

std::uint32_t processId()
{
    return platform::ProcessId();
}

std::uint32_t threadId()
{
    return platform::ThreadId();
}

namespace {

/// What every conversion raises for a text it cannot convert.
[[noreturn]] void badConversion()
{
    throw std::range_error("bad conversion");
}

}  // namespace

std::string narrow(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == 4, "wide texts are UTF-32 on this platform");
    std::string result;
    result.reserve(text.size());
    try {
        for (wchar_t c : text) {
            // utf8::append throws for a value that is not a Unicode scalar value, such as a
            // surrogate or one above 0x10FFFF.
            utf8::append(static_cast<char32_t>(c), std::back_inserter(result));
        }
    } catch (const utf8::exception&) {
        badConversion();
    }
    return result;
}

std::wstring widen(const std::string& text)
{
    std::wstring result;
    result.reserve(text.size());
    try {
        auto it = text.begin();
        while (it != text.end()) {
            // utf8::next consumes one whole sequence and advances it, throwing on an invalid or
            // truncated sequence.
            result.push_back(static_cast<wchar_t>(utf8::next(it, text.end())));
        }
    } catch (const utf8::exception&) {
        badConversion();
    }
    return result;
}

namespace {

using CodeConversion = std::codecvt<wchar_t, char, std::mbstate_t>;

}  // namespace

std::string do_narrow(const std::wstring& text, const std::locale& locale)
{
    const auto& facet = std::use_facet<CodeConversion>(locale);
    // The buffer is sized for the worst case, so running out of room cannot happen and any partial
    // result is a failure; max keeps a facet reporting 0 from giving an empty buffer.
    const std::size_t perCharacter = static_cast<std::size_t>(std::max(1, facet.max_length()));
    // Guards the multiplication below against overflow.
    if (text.size() > std::string().max_size() / perCharacter) {
        badConversion();
    }
    std::string result(text.size() * perCharacter, '\0');
    std::mbstate_t state{};
    const wchar_t* fromNext = text.data();
    char* toNext = result.data();
    const auto status = facet.out(state, text.data(), text.data() + text.size(), fromNext, result.data(),
                                  result.data() + result.size(), toNext);
    // Any status other than ok, including partial and noconv, or unconsumed input, is a failure.
    if (status != CodeConversion::ok || fromNext != text.data() + text.size()) {
        badConversion();
    }
    result.resize(static_cast<std::size_t>(toNext - result.data()));
    return result;
}

std::wstring do_widen(const std::string& text, const std::locale& locale)
{
    const auto& facet = std::use_facet<CodeConversion>(locale);
    std::wstring result(text.size(), L'\0');  // every wide character takes at least one byte
    std::mbstate_t state{};
    const char* fromNext = text.data();
    wchar_t* toNext = result.data();
    const auto status = facet.in(state, text.data(), text.data() + text.size(), fromNext, result.data(),
                                 result.data() + result.size(), toNext);
    // A sequence cut at the end may be taken into the conversion state: that state must be back at its start.
    if (status != CodeConversion::ok || fromNext != text.data() + text.size() || std::mbsinit(&state) == 0) {
        badConversion();
    }
    // Drops the unused tail of the worst-case buffer.
    result.resize(static_cast<std::size_t>(toNext - result.data()));
    return result;
}

namespace {

// Unicode simple upper-casing independent of the process's global locale.
wchar_t upper(wchar_t c)
{
    // The locale is created once; when C.UTF-8 is unavailable, upper-casing falls back to the
    // process's global locale.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const auto wide = static_cast<std::wint_t>(c);
    return static_cast<wchar_t>(unicode != nullptr ? ::towupper_l(wide, unicode) : std::towupper(wide));
}

}  // namespace

int compareNoCase(const std::wstring& a, const std::wstring& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Identical characters skip the upper-casing call.
        if (a[i] == b[i]) {
            continue;
        }
        const wchar_t ua = upper(a[i]);
        const wchar_t ub = upper(b[i]);
        if (ua != ub) {
            // Upper-cased values are compared numerically: L"a" against L"B" gives 'A' (0x41)
            // before 'B' (0x42), so -1.
            return ua < ub ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // L"ab" against L"AbC" is equal over two characters, so the shorter text sorts first and the
    // result is -1.
    return a.size() < b.size() ? -1 : 1;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b)
{
    // The length check first avoids scanning texts that cannot be equal.
    return a.size() == b.size() && compareNoCase(a, b) == 0;
}

}  // namespace kvra::sys
