#pragma once
// Number and array texts of the KORIN parameter files and definition tables, read with the classic locale.

#include <climits>
#include <cstdlib>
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

/// Formatted extraction of one value from the start of the text (leading white space skipped, trailing
/// text ignored).
template <class T>
bool ReadFirst(const std::string& text, T& value)
{
    std::istringstream in(text);
    ReadClassically(in);
    T read{};
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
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

/// A Windows reader opens these files in text mode: the CR of every CR LF pair disappears.
inline std::string WithoutCarriageReturns(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

/// The decimal integer at the start of the text as atoi reads it, clamped to the range of int.
inline int AtoiText(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

}  // namespace KVRA::QADO::KORIN
