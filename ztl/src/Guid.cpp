/*
 * Holds a 16-byte identifier whose first three fields are stored little-endian while its text form
 * writes them big-endian, so SwapFirstFields converts between the two layouts wherever text is
 * read or written. TryParse and the string constructor read the 36-character form, which may be
 * wrapped in braces or parentheses, through ParseTextOrder. ToString and operator< swap back to
 * text order, and Create takes random bytes from libuuid, which arrive in text order. The Data
 * accessors read the stored little-endian bytes directly.
 */
#include "ztl/Guid.h"

#include "ztl/ZtlException.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace KVRA::ZTL::GENERIC {

namespace {

// Maps one hex digit of either case to 0 to 15; any other character gives -1, which ParseTextOrder
// treats as a failure.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the 36-character text form into the 16 bytes in text order (Data1 to Data3 big-endian).
bool ParseTextOrder(const std::string& text, std::size_t start, std::array<std::uint8_t, 16>& out)
{
    std::size_t pos = start;
    for (std::size_t i = 0; i < 16; ++i) {
        // A dash must come before bytes 4, 6, 8 and 10, which puts the dashes at offsets 8, 13, 18
        // and 23 from start; the caller must guarantee that start + 36 characters exist.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos] != '-') {
                return false;
            }
            ++pos;
        }
        const int high = HexValue(text[pos]);
        const int low = HexValue(text[pos + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
        pos += 2;
    }
    return true;
}

// Swaps between text order and the stored layout: Data1 to Data3 change their byte order.
CGuid::Bytes SwapFirstFields(const CGuid::Bytes& in)
{
    // Applying it twice gives back the input. Example: the text-order bytes 00 11 22 33 44 55 66
    // 77 become 33 22 11 00 55 44 77 66, and bytes 8 to 15 are copied unchanged.
    CGuid::Bytes out = in;
    out[0] = in[3];
    out[1] = in[2];
    out[2] = in[1];
    out[3] = in[0];
    out[4] = in[5];
    out[5] = in[4];
    out[6] = in[7];
    out[7] = in[6];
    return out;
}

}  // namespace

// Stores data1, data2 and data3 least significant byte first, so GetData1 to GetData3 return
// exactly the values given here.
CGuid::CGuid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, const std::array<std::uint8_t, 8>& data4)
{
    for (int i = 0; i < 4; ++i) {
        m_bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data1 >> (8 * i));
    }
    m_bytes[4] = static_cast<std::uint8_t>(data2);
    m_bytes[5] = static_cast<std::uint8_t>(data2 >> 8);
    m_bytes[6] = static_cast<std::uint8_t>(data3);
    m_bytes[7] = static_cast<std::uint8_t>(data3 >> 8);
    for (std::size_t i = 0; i < 8; ++i) {
        m_bytes[8 + i] = data4[i];
    }
}

CGuid::CGuid(const std::string& text)
{
    bool ok = false;
    TryParse(text, ok);
    if (!ok) {
        throw GuidGenerationException();
    }
}

CGuid CGuid::FromBytes(const Bytes& bytes) noexcept
{
    CGuid guid;
    guid.m_bytes = bytes;
    return guid;
}

CGuid CGuid::Create()
{
    uuid_t generated;
    ::uuid_generate_random(generated);
    Bytes textOrder{};
    for (std::size_t i = 0; i < textOrder.size(); ++i) {
        textOrder[i] = generated[i];
    }
    // libuuid returns the bytes in text order, so they are swapped into the stored layout; a nil
    // result is treated as a generation failure.
    CGuid guid = FromBytes(SwapFirstFields(textOrder));
    if (guid.IsNil()) {
        throw GuidGenerationException();
    }
    return guid;
}

void CGuid::TryParse(const std::string& text, bool& ok)
{
    ok = false;
    std::size_t start = 0;
    // A length of 38 means a wrapping pair, {...} or (...), and parsing starts after it; otherwise
    // only 36 is accepted. On any rejection ok stays false and m_bytes is left untouched.
    if (text.size() == 38) {
        const char open = text.front();
        const char close = text.back();
        if (!((open == '{' && close == '}') || (open == '(' && close == ')'))) {
            return;
        }
        start = 1;
    } else if (text.size() != 36) {
        return;
    }
    Bytes textOrder{};
    if (!ParseTextOrder(text, start, textOrder)) {
        return;
    }
    m_bytes = SwapFirstFields(textOrder);
    ok = true;
}

bool CGuid::IsNil() const noexcept
{
    for (std::uint8_t b : m_bytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

std::string CGuid::ToString() const
{
    const Bytes t = SwapFirstFields(m_bytes);
    char buffer[40];
    const int length = std::snprintf(buffer, sizeof buffer,
                                     "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", t[0], t[1],
                                     t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14],
                                     t[15]);
    // The format yields 36 characters for any byte values, so any other count means snprintf
    // failed.
    if (length != 36) {
        throw GuidGenerationException();
    }
    return std::string(buffer, 36);
}

std::uint32_t CGuid::GetData1() const noexcept
{
    // Example: the stored bytes 33 22 11 00 give 0x00112233, which matches the first group of the
    // text form.
    return static_cast<std::uint32_t>(m_bytes[0]) | (static_cast<std::uint32_t>(m_bytes[1]) << 8) |
           (static_cast<std::uint32_t>(m_bytes[2]) << 16) | (static_cast<std::uint32_t>(m_bytes[3]) << 24);
}

std::uint16_t CGuid::GetData2() const noexcept
{
    return static_cast<std::uint16_t>(m_bytes[4] | (m_bytes[5] << 8));
}

std::uint16_t CGuid::GetData3() const noexcept
{
    return static_cast<std::uint16_t>(m_bytes[6] | (m_bytes[7] << 8));
}

std::array<std::uint8_t, 8> CGuid::GetData4() const noexcept
{
    std::array<std::uint8_t, 8> data4{};
    for (std::size_t i = 0; i < 8; ++i) {
        data4[i] = m_bytes[8 + i];
    }
    return data4;
}

bool operator<(const CGuid& a, const CGuid& b) noexcept
{
    // Comparing the bytes in text order compares Data1 to Data3 as numbers, then Data4.
    return SwapFirstFields(a.m_bytes) < SwapFirstFields(b.m_bytes);
}

}  // namespace KVRA::ZTL::GENERIC
