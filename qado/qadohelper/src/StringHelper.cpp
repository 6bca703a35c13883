/*
 * Byte-wise string helpers for trimming, case conversion, case-insensitive removal, reverse search
 * and shortened lists. Each byte is cast to unsigned char before it indexes a table or is passed
 * to the ctype functions, so bytes above 127 stay in range.
 */
#include "qadohelper/StringHelper.h"

#include <array>
#include <cctype>

namespace KVRA::QADO {

namespace {

// Holds one flag per byte value, so each trimming step is a single lookup whatever the size of
// set.
std::array<bool, 256> MembershipTable(std::string_view set)
{
    std::array<bool, 256> table{};
    for (const char c : set) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

char UpperChar(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

std::string TrimLeftChars(std::string_view text, std::string_view set)
{
    const auto member = MembershipTable(set);
    std::size_t begin = 0;
    while (begin < text.size() && member[static_cast<unsigned char>(text[begin])]) {
        ++begin;
    }
    return std::string(text.substr(begin));
}

std::string TrimRightChars(std::string_view text, std::string_view set)
{
    const auto member = MembershipTable(set);
    std::size_t end = text.size();
    while (end > 0 && member[static_cast<unsigned char>(text[end - 1])]) {
        --end;
    }
    return std::string(text.substr(0, end));
}

// Only one newline is dropped at each end before spaces and tabs are trimmed, so "\n\n x" keeps a
// leading newline.
void TrimWhitespace(std::string& text)
{
    if (!text.empty() && text.front() == '\n') {
        text.erase(0, 1);
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    text = TrimRightChars(TrimLeftChars(text, " \t"), " \t");
}

// Each end is stripped on its own, so "<a" becomes "a"; text of one character or none is left
// unchanged.
void StripEnclosingChars(std::string& text, char open, char close)
{
    if (text.size() <= 1) {
        return;
    }
    if (text.back() == close) {
        text.pop_back();
    }
    if (!text.empty() && text.front() == open) {
        text.erase(0, 1);
    }
}

void ToUpper(std::string& text)
{
    for (char& c : text) {
        c = UpperChar(c);
    }
}

void ToLower(std::string& text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

// Removes non-overlapping matches from left to right, ignoring case: removing "ab" from "xAbaBy"
// gives "xy".
void RemoveNoCase(std::string& text, std::string_view what)
{
    if (what.empty() || what.size() > text.size()) {
        return;
    }
    std::string upperWhat(what);
    ToUpper(upperWhat);
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool match = i + upperWhat.size() <= text.size();
        for (std::size_t k = 0; match && k < upperWhat.size(); ++k) {
            match = UpperChar(text[i + k]) == upperWhat[k];
        }
        if (match) {
            i += upperWhat.size();
        } else {
            result.push_back(text[i++]);
        }
    }
    text = std::move(result);
}

// Returns -1 instead of npos so callers can test for a negative value.
std::ptrdiff_t FindLastOf(std::string_view text, std::string_view part)
{
    const std::size_t pos = text.rfind(part);
    return pos == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

// Lists the first `named` items separated by commas; with count 5 and named 2 it gives "a, b and 3
// more". With named 0 the text starts with a space.
std::string ListShortened(std::size_t count, std::size_t named, const std::function<std::string(std::size_t)>& item)
{
    std::string text;
    for (std::size_t i = 0; i < count && i < named; ++i) {
        text += (i == 0 ? "" : ", ") + item(i);
    }
    if (count > named) {
        text += " and " + std::to_string(count - named) + " more";
    }
    return text;
}

}  // namespace KVRA::QADO
