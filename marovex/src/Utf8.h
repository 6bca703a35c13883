#pragma once
// Reading UTF-8 text one code point at a time.

#include <cstddef>
#include <string>

namespace KVRA::MRV {

/// Decodes the UTF-8 sequence at `i` and moves `i` past it. A byte that does not start a valid sequence
/// (overlong forms and surrogates included) stands for itself: the Latin-1 character of that byte.
inline char32_t DecodeUtf8(const std::string& s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t cp = b0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    }
    if (length == 1 || i + length > s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return b0;
    }
    i += length;
    return cp;
}

}  // namespace KVRA::MRV
