#pragma once
// Small text helpers shared by the data-access modules. Case operations work byte by byte
// with the C library's toupper/tolower (ASCII letters only).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace KVRA::QADO {

/// The text without its leading run of characters from `set`.
std::string TrimLeftChars(std::string_view text, std::string_view set);
/// The text without its trailing run of characters from `set`.
std::string TrimRightChars(std::string_view text, std::string_view set);

/// Removes one leading and one trailing line feed, then blanks and tabs at both ends.
void TrimWhitespace(std::string& text);

/// For texts longer than one character: removes the last character when it is `close`, then
/// the first when it is `open`.
void StripEnclosingChars(std::string& text, char open, char close);

void ToUpper(std::string& text);
void ToLower(std::string& text);

/// Removes every case-insensitive occurrence of `what`, scanning left to right.
void RemoveNoCase(std::string& text, std::string_view what);

/// Position of the last occurrence of `part` in `text`, or -1.
std::ptrdiff_t FindLastOf(std::string_view text, std::string_view part);

/// One line's list of many alike: the texts of the first `named` of `count` items joined by ", ", followed by
/// " and N more" when items were left out (a long list is cut short; the count still tells how many there are).
/// `item` gives the text of the item at a position from 0.
std::string ListShortened(std::size_t count, std::size_t named, const std::function<std::string(std::size_t)>& item);

}  // namespace KVRA::QADO
