// Bounded string helpers of the KORIN output layer.

#include "korinio/sstring.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KVRA::KORINIO {

namespace {

// Returns the length of text but never reads more than size bytes, so a buffer with no terminator
// in its first size bytes yields exactly size; BoundedAppend and BoundedInsert use that result to
// detect an unterminated destination.
std::size_t BoundedLength(const char* text, int size)
{
    return ::strnlen(text, static_cast<std::size_t>(size));
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    // Meaningful only after IsHex: OR-ing with 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C'
    // (0x43) becomes 'c' (0x63), giving 12.
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Rewrites the format into what the C library reads the same way on every platform: upper-case s, c, d, u
// and o become lower case, "l" before s or c is dropped (no wide strings), a negative literal precision
// becomes ".0". Stops at the first unsupported conversion and reports its position.
bool NormalizeFormat(const char* format, std::string& out, std::size_t& badPosition)
{
    out.clear();
    for (std::size_t i = 0; format[i] != '\0';) {
        if (format[i] != '%') {
            out.push_back(format[i++]);
            continue;
        }
        // start keeps the position of the '%', so a failure reports where the whole specification
        // began, not where parsing stopped.
        const std::size_t start = i++;
        if (format[i] == '%') {
            out += "%%";
            ++i;
            continue;
        }
        std::string spec = "%";
        // The '\0' guard is needed because strchr also matches the terminator of its set string,
        // which would otherwise be copied as a flag.
        while (format[i] != '\0' && std::strchr("-+ #", format[i]) != nullptr) {
            spec.push_back(format[i++]);
        }
        // The width is either '*', taken from the argument list, or a run of digits, never both.
        if (format[i] == '*') {
            spec.push_back(format[i++]);
        } else {
            while (IsDigit(format[i])) {
                spec.push_back(format[i++]);
            }
        }
        if (format[i] == '.') {
            ++i;
            if (format[i] == '*') {
                spec += ".*";
                ++i;
            } else if (format[i] == '-') {
                ++i;
                while (IsDigit(format[i])) {
                    ++i;
                }
                spec += ".0";
            } else {
                spec.push_back('.');
                while (IsDigit(format[i])) {
                    spec.push_back(format[i++]);
                }
            }
        }
        // Only one 'l' or 'h' is taken; in "%lld" the second 'l' becomes the conversion, is not in
        // the accepted set and fails the call.
        char length = '\0';
        if (format[i] == 'l' || format[i] == 'h') {
            length = format[i++];
        }
        const char conversion = format[i];
        const bool letter = (conversion >= 'a' && conversion <= 'z') || (conversion >= 'A' && conversion <= 'Z');
        // OR-ing with 0x20 lowers only letters, which is why the letter check runs before lower is
        // trusted.
        const char lower = static_cast<char>(conversion | 0x20);
        if (!letter || std::strchr("scduoxfge", lower) == nullptr) {
            badPosition = start;
            return false;
        }
        // The length is kept for numeric conversions, so "%ld" stays "%ld", while "%lS" becomes
        // "%s".
        if (length != '\0' && lower != 's' && lower != 'c') {
            spec.push_back(length);
        }
        // X, F, G and E keep their case (upper-case digits and exponents); the others are lower case.
        spec.push_back(std::strchr("XFGE", conversion) != nullptr ? conversion : lower);
        out += spec;
        ++i;
    }
    return true;
}

// Returns the count written, -1 when the output was cut (vsnprintf still leaves a terminated
// prefix), or -2 on an encoding error with the buffer emptied; e.g. size 4 and "hello" gives
// written 5 >= 4, so -1 with "hel" in the buffer.
int FormatInto(char* buffer, int size, const char* format, std::va_list args)
{
    const int written = std::vsnprintf(buffer, static_cast<std::size_t>(size), format, args);
    if (written < 0) {
        buffer[0] = '\0';
        return -2;
    }
    return written >= size ? -1 : written;
}

// Keeps the 32-bit pattern and reads it as signed, so 0xFFFFFFFF becomes -1 and 0x80000000 becomes
// -2147483648.
std::int32_t AsSigned32(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

}  // namespace

// Returns the copied length, or -1 when size < 1 (destination untouched) or source does not fit,
// in which case size - 1 bytes are copied and terminated; "abcdef" with size 4 leaves "abc" and
// returns -1.
int BoundedCopy(char* destination, const char* source, int size)
{
    if (size < 1) {
        return -1;
    }
    const std::size_t length = std::strlen(source);
    if (length >= static_cast<std::size_t>(size)) {
        std::memcpy(destination, source, static_cast<std::size_t>(size) - 1);
        destination[size - 1] = '\0';
        return -1;
    }
    std::memcpy(destination, source, length + 1);
    return static_cast<int>(length);
}

// Appends at the existing terminator; an unterminated destination is cut at size - 1 and fails.
// For "ab", size 5, source "cd": current 2, BoundedCopy gets 3 bytes, returns 2, so the result is
// 4.
int BoundedAppend(char* destination, const char* source, int size)
{
    if (size < 1) {
        return -1;
    }
    const std::size_t current = BoundedLength(destination, size);
    if (current >= static_cast<std::size_t>(size)) {
        destination[size - 1] = '\0';
        return -1;
    }
    const int result = BoundedCopy(destination + current, source, size - static_cast<int>(current));
    return result < 0 ? -1 : static_cast<int>(current) + result;
}

// Copies min(count, strlen(source), size - 1) bytes, a negative count counting as 0; returns n
// only if the full request or the whole source fit, else -1. "abcdef", count 4, size 3 leaves "ab"
// and returns -1.
int BoundedCopyN(char* destination, const char* source, int count, int size)
{
    if (size < 1) {
        return -1;
    }
    const std::size_t length = std::strlen(source);
    std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    n = std::min({n, length, static_cast<std::size_t>(size) - 1});
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return n == static_cast<std::size_t>(count < 0 ? 0 : count) || n == length ? static_cast<int>(n) : -1;
}

// Builds the joined text in a std::string and copies it back through BoundedCopy, so an overlong
// result is truncated and returns -1. A position past the current length is clamped to the end,
// but it must still be at most size - 1. "abc", "X" at 1, size 8 gives "aXbc" and 4.
int BoundedInsert(char* destination, const char* text, int position, int size)
{
    if (size < 1 || position < 0 || position > size - 1) {
        return -1;
    }
    const std::size_t current = BoundedLength(destination, size);
    // current can exceed size - 1 only when the destination has no terminator within size bytes.
    if (current > static_cast<std::size_t>(size) - 1) {
        return -1;
    }
    const std::size_t at = std::min(static_cast<std::size_t>(position), current);
    std::string joined(destination, at);
    joined += text;
    joined.append(destination + at, current - at);
    return BoundedCopy(destination, joined.c_str(), size);
}

// Returns the length written, -1 on truncation, or -2 for size < 1 (buffer untouched), an
// unsupported conversion or an encoding error.
int BoundedPrint(char* buffer, int size, const char* format, ...)
{
    if (size < 1) {
        return -2;
    }
    std::string normalized;
    std::size_t bad = 0;
    const bool supported = NormalizeFormat(format, normalized, bad);
    std::va_list args;
    va_start(args, format);
    int result = 0;
    if (supported) {
        result = FormatInto(buffer, size, normalized.c_str(), args);
    } else {
        // The text in front of the unsupported conversion is written, then the call fails.
        std::string prefix;
        std::size_t unused = 0;
        // The prefix ends before the rejected '%', and every conversion in it already passed, so
        // this pass succeeds and consumes arguments only for those; "n=%d %q" prints "n=%d " with
        // its argument.
        NormalizeFormat(std::string(format, bad).c_str(), prefix, unused);
        FormatInto(buffer, size, prefix.c_str(), args);
        result = -2;
    }
    va_end(args);
    return result;
}

// Skips white space, takes an optional '-' (not '+'), then reads hex, octal, a lone zero or a
// decimal. *end points past the text read, or at text with a result of 0 when nothing matched;
// "-0x10" gives -16 and "-" alone gives 0 with *end at text.
double ReadNumber(const char* text, const char** end)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* digits = p + 2;
        if (!IsHex(*digits)) {
            *end = text;
            return 0.0;
        }
        std::uint32_t value = 0;
        int count = 0;
        bool overlong = false;
        for (; IsHex(*digits); ++digits) {
            // More than 8 hex digits are still consumed but give -1.0 times the sign; up to 8, the
            // bits are read as signed 32-bit, so "0xFFFFFFFF" gives -1.
            if (++count > 8) {
                overlong = true;
                continue;
            }
            value = value << 4 | static_cast<std::uint32_t>(HexValue(*digits));
        }
        *end = digits;
        return sign * (overlong ? -1.0 : AsSigned32(value));
    }
    if (p[0] == '0' && IsOctal(p[1])) {
        const char* digits = p + 1;
        // 32 bits are 10 octal digits plus 2 bits, so 11 digits fit only when the first is at most
        // '3'; "037777777777" is 0xFFFFFFFF and gives -1.
        const int limit = *digits <= '3' ? 11 : 10;
        std::uint32_t value = 0;
        int count = 0;
        bool overlong = false;
        for (; IsOctal(*digits); ++digits) {
            if (++count > limit) {
                overlong = true;
                continue;
            }
            value = value << 3 | static_cast<std::uint32_t>(*digits - '0');
        }
        *end = digits;
        return sign * (overlong ? -1.0 : AsSigned32(value));
    }
    // A zero followed by neither an octal digit nor '.', as in "09", reads only the "0" and stops
    // at the '9'; "0.5" falls through to the decimal path.
    if (p[0] == '0' && p[1] != '.') {
        *end = p + 1;
        return 0.0;
    }
    // Decimal: digits, an optional fraction, an optional exponent that needs digits.
    const char* q = p;
    while (IsDigit(*q)) {
        ++q;
    }
    const bool integerDigits = q != p;
    if (*q == '.') {
        const char* fraction = q + 1;
        while (IsDigit(*fraction)) {
            ++fraction;
        }
        if (!integerDigits && fraction == q + 1) {
            *end = text;
            return 0.0;
        }
        q = fraction;
    } else if (!integerDigits) {
        *end = text;
        return 0.0;
    }
    // The exponent is consumed only if digits follow, so "1e" and "1e+" read as 1 with *end left
    // at the 'e'.
    if (*q == 'e' || *q == 'E') {
        const char* exponent = q + 1;
        if (*exponent == '+' || *exponent == '-') {
            ++exponent;
        }
        if (IsDigit(*exponent)) {
            while (IsDigit(*exponent)) {
                ++exponent;
            }
            q = exponent;
        }
    }
    double value = 0.0;
    // from_chars parses exactly [p, q), the span validated above, so the sign handled earlier is
    // not seen again.
    std::from_chars(p, q, value);
    *end = q;
    return sign * value;
}

// The name and line arguments are ignored; blocks come from plain malloc, so they pair with FreeV
// or free.
void* MallocV(std::size_t size, const char*, int)
{
    return std::malloc(size);
}

void FreeV(void* block, const char*, int)
{
    std::free(block);
}

}  // namespace KVRA::KORINIO
