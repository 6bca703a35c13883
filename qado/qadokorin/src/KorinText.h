#pragma once
// Number and array texts of the KORIN parameter files and definition tables, read with the classic locale.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {

/// Makes `in` read numbers as the classic locale writes them. An error while it reads (out of memory) is raised, as
/// anywhere else, instead of passing for a text that does not convert.
inline void ReadClassically(std::istream& in)
{
    in.imbue(std::locale::classic());
    in.exceptions(std::ios::badbit);
}

/// White space as a stream of the classic locale skips it before a word.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Formatted extraction of one value from the start of `in` into `value` (leading white space skipped); `value` is
/// untouched when none reads.
template <class T>
bool ReadFirstFrom(std::istringstream& in, T& value)
{
    ReadClassically(in);
    T read{};
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
}

/// Formatted extraction of one value from the start of the text (leading white space skipped, trailing
/// text ignored).
template <class T>
bool ReadFirst(const std::string& text, T& value)
{
    std::istringstream in(text);
    return ReadFirstFrom(in, value);
}

/// How a value text holds the one value that is read from it as a whole.
enum class WholeValue {
    None,     ///< no value at its start: nothing, or a text that is no number
    Read,     ///< the value, with nothing but white space (blanks, tabs, line ends) around it
    Garbled,  ///< a value at its start and more behind it: "6x0", "1.0x", "4.5" or "6e1" where a whole number is read
};

/// One value of the text read as a whole (see WholeValue); `value` is set only where it is Read. A value that
/// reads so reads as ReadFirst reads it.
template <class T>
WholeValue ReadWhole(const std::string& text, T& value)
{
    std::istringstream in(text);
    T read{};
    if (!ReadFirstFrom(in, read)) {
        return WholeValue::None;
    }
    char behind = 0;
    if (in >> behind) {
        return WholeValue::Garbled;
    }
    value = read;
    return WholeValue::Read;
}

/// An array text: a first word holding ".." (the "(0..n)" prefix), then values until one does not read.
/// The count of the prefix is not compared with the values. True when at least one value was read.
template <class T>
bool ParseArrayText(std::vector<T>& values, const std::string& text)
{
    values.clear();
    values.reserve(32);
    std::istringstream in(text);
    ReadClassically(in);
    std::string prefix;
    if (!(in >> prefix) || prefix.find("..") == std::string::npos) {
        return false;
    }
    T value{};
    while (in >> value) {
        values.push_back(value);
    }
    return !values.empty();
}

/// An array text read as a whole: the "(0..n)" prefix, then numbers to its end, each a word of its own (the count of
/// the prefix is not compared with them). None where no number follows the prefix (or there is no prefix), Garbled
/// where a word that is no number, or a number joined to more ("1.5x", "2.5.6"), stands among or behind them.
/// `values` holds what was read.
template <class T>
WholeValue ReadWholeArray(std::vector<T>& values, const std::string& text)
{
    values.clear();
    std::istringstream in(text);
    ReadClassically(in);
    std::string prefix;
    if (!(in >> prefix) || prefix.find("..") == std::string::npos) {
        return WholeValue::None;
    }
    T value{};
    while (in >> value) {
        values.push_back(value);
        const auto next = in.peek();
        if (next != std::istringstream::traits_type::eof() &&
            !IsSpace(std::istringstream::traits_type::to_char_type(next))) {
            return WholeValue::Garbled;
        }
    }
    if (values.empty()) {
        return WholeValue::None;
    }
    return in.eof() ? WholeValue::Read : WholeValue::Garbled;
}

/// A Windows reader opens these files in text mode: the CR of every CR LF pair disappears (a lone CR stays). The text
/// keeps its buffer: the bytes between the pairs are moved down in place.
inline std::string WithoutCarriageReturns(std::string text)
{
    char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t out = 0;
    std::size_t in = 0;
    while (in < size) {
        const void* cr = std::memchr(data + in, '\r', size - in);
        const std::size_t at = cr == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        const bool pair = at + 1 < size && data[at + 1] == '\n';
        const std::size_t kept = cr == nullptr || pair ? at : at + 1;
        if (out != in) {
            std::memmove(data + out, data + in, kept - in);
        }
        out += kept - in;
        in = pair ? at + 1 : kept;
    }
    text.resize(out);
    return text;
}

/// The decimal integer at the start of the text as atoi reads it, clamped to the range of int.
inline int AtoiText(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

}  // namespace KVRA::QADO::KORIN
