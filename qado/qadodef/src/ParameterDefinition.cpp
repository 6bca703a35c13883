/*
 * Turns lists of allowed parameter values, each a value with a label, into a single text and back.
 * The text form is entries joined by ';', each written as value, ':', label, for example
 * "1:Low;2:High". Integer, real and text values share one template per direction, exposed through
 * overloaded Format and Parse entry points.
 */
#include "qadodef/ParameterDefinition.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace KVRA::QADO {

namespace {

// Example: "a;;b;" gives {"a","b"}. The loop stops once no further separator is found, and empty
// text gives an empty list.
std::vector<std::string> SplitDroppingEmpty(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const std::string::size_type end = text.find(separator, start);
        const std::string::size_type stop = end == std::string::npos ? text.size() : end;
        if (stop > start) {
            parts.push_back(text.substr(start, stop - start));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

std::string ValueText(std::int32_t value)
{
    return std::to_string(value);
}

std::string ValueText(double value)
{
    char buffer[64];
    // "%g" keeps six significant digits, so 0.1234567 is written as 0.123457 and does not read
    // back exactly.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

const std::string& ValueText(const std::string& value)
{
    return value;
}

template <class E>
bool Format(const AllowedValueList<E>& values, std::string& text)
{
    // An empty list returns false and leaves text untouched.
    if (values.empty()) {
        return false;
    }
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out += ';';
        }
        out += ValueText(values[i].first);
        out += ':';
        out += values[i].second;
    }
    text = std::move(out);
    return true;
}

template <class E>
bool Parse(const std::string& text, AllowedValueList<E>& values)
{
    // Values are cleared first, so a false return leaves the entries parsed before the failing one
    // in the list.
    values.clear();
    if (text.empty()) {
        return true;
    }
    const std::vector<std::string> entries = SplitDroppingEmpty(text, ';');
    // Text made only of separators, such as ";;", is rejected.
    if (entries.empty()) {
        return false;
    }
    for (const std::string& entry : entries) {
        // Empty pieces are dropped, so "1::Low" is accepted as {"1","Low"}, while "1:" or "1:a:b"
        // fails.
        std::vector<std::string> parts = SplitDroppingEmpty(entry, ':');
        if (parts.size() != 2) {
            return false;
        }
        std::istringstream stream(parts[0]);
        stream.imbue(std::locale::classic());  // the text form is printed in the C locale
        stream.exceptions(std::ios::badbit);   // out of memory raises, never passes for a value that does not read
        E value{};
        // Standard extraction stops at the first character that does not fit, so "12x" reads as
        // 12, and a text value stops at whitespace.
        if (!(stream >> value)) {
            continue;  // a value that does not read is skipped, not an error
        }
        values.emplace_back(std::move(value), std::move(parts[1]));
    }
    return true;
}

}  // namespace

bool FormatAllowedValues(const AllowedValueList<std::int32_t>& values, std::string& text) { return Format(values, text); }
bool FormatAllowedValues(const AllowedValueList<double>& values, std::string& text) { return Format(values, text); }
bool FormatAllowedValues(const AllowedValueList<std::string>& values, std::string& text) { return Format(values, text); }

bool ParseAllowedValues(const std::string& text, AllowedValueList<std::int32_t>& values) { return Parse(text, values); }
bool ParseAllowedValues(const std::string& text, AllowedValueList<double>& values) { return Parse(text, values); }
bool ParseAllowedValues(const std::string& text, AllowedValueList<std::string>& values) { return Parse(text, values); }

}  // namespace KVRA::QADO
