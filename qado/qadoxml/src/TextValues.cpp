/*
 * Converts element and attribute texts to and from numbers with the classic C formatting,
 * independent of the global locale. Every parser reports malformed text the same way, by throwing
 * std::bad_cast, so callers can catch any bad value with one handler.
 */
#include "TextValues.h"

#include "qadohelper/StringHelper.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <typeinfo>

namespace KVRA::QADO::XMLTEXT {

std::string Trimmed(std::string text)
{
    TrimWhitespace(text);
    return text;
}

namespace {

// The whole text as one number in the C locale; a single leading '+' is allowed.
template <class T>
T ParseWhole(std::string_view text)
{
    // std::from_chars rejects a leading '+', so it is stripped here. After that, "+-5" would read
    // as -5, so that case is refused explicitly.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            throw std::bad_cast();
        }
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks and stops at the first unusable character, so the end check
    // rejects trailing text: "12a" reads 12 but throws. A value out of range, such as "2147483648"
    // for 32 bits, sets an error code and throws too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        throw std::bad_cast();
    }
    return value;
}

}  // namespace

std::int32_t ParseInt32(std::string_view text)
{
    return ParseWhole<std::int32_t>(text);
}

bool ParseFlag(std::string_view text)
{
    // The last character decides the value. Everything before it must be zeros, optionally after
    // '+', or after '-' only for 0: "-00" gives false, while "-01" keeps its '-' in the head and
    // throws.
    if (text.empty() || (text.back() != '0' && text.back() != '1')) {
        throw std::bad_cast();
    }
    const bool value = text.back() == '1';
    std::string_view head = text.substr(0, text.size() - 1);
    if (!head.empty() && (head.front() == '+' || (head.front() == '-' && !value))) {
        head.remove_prefix(1);
    }
    if (head.find_first_not_of('0') != std::string_view::npos) {
        throw std::bad_cast();
    }
    return value;
}

double ParseDouble(std::string_view text)
{
    return ParseWhole<double>(text);
}

std::string FormatShowPoint(double value, int precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.exceptions(std::ios::badbit);  // out of memory raises, never leaves the number cut short or empty
    // showpoint in general notation also keeps trailing zeros: 1.5 with precision 8 gives
    // "1.5000000".
    out.setf(std::ios::showpoint);
    out.precision(precision);
    out << value;
    return out.str();
}

std::string FormatTruncated(double value)
{
    std::int32_t truncated = 0;
    // NaN is tested first because every comparison with NaN is false, and casting it is undefined.
    // The clamps also catch infinities. For example, 2147483646.7 truncates to 2147483646, and 3e9
    // gives 2147483647.
    if (std::isnan(value)) {
        truncated = 0;
    } else if (value >= 2147483647.0) {
        truncated = std::numeric_limits<std::int32_t>::max();
    } else if (value <= -2147483648.0) {
        truncated = std::numeric_limits<std::int32_t>::min();
    } else {
        truncated = static_cast<std::int32_t>(value);
    }
    return std::to_string(truncated);
}

}  // namespace KVRA::QADO::XMLTEXT
