#pragma once
// 16-byte identifiers in the Windows GUID layout.

#include <array>
#include <cstdint>
#include <string>

namespace KVRA::ZTL::GENERIC {

/// A 16-byte identifier: Data1 (unsigned 32-bit), Data2 and Data3 (unsigned 16-bit) and Data4
/// (8 bytes). The byte form holds Data1 to Data3 little-endian, as Windows stores a GUID, and
/// Data4 as it is. The text form is 36 lower-case hexadecimal characters in groups 8-4-4-4-12
/// that print Data1 to Data3 as numbers (most significant digit first) and Data4 byte by byte.
/// Ordering compares Data1, Data2, Data3 as unsigned numbers, then the Data4 bytes in turn,
/// which is the order of the text forms. The default value is the nil identifier.
class CGuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    CGuid() = default;
    CGuid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3, const std::array<std::uint8_t, 8>& data4);
    /// Parses like TryParse; malformed text throws GuidGenerationException.
    explicit CGuid(const std::string& text);

    /// The identifier of 16 stored bytes in the layout described above.
    static CGuid FromBytes(const Bytes& bytes) noexcept;
    /// A new random identifier; throws GuidGenerationException when none can be made.
    static CGuid Create();

    /// Accepts 36 characters, or 38 with "{" ... "}" or "(" ... ")" around them; hexadecimal
    /// digits may be in either letter case. `ok` tells whether the text was read; on failure
    /// the value is left unchanged.
    void TryParse(const std::string& text, bool& ok);

    bool IsNil() const noexcept;
    explicit operator bool() const noexcept { return !IsNil(); }

    std::string ToString() const;
    /// The 16 bytes (Data1 to Data3 little-endian).
    void GetGUID(Bytes& out) const noexcept { out = m_bytes; }
    const Bytes& GetBytes() const noexcept { return m_bytes; }

    std::uint32_t GetData1() const noexcept;
    std::uint16_t GetData2() const noexcept;
    std::uint16_t GetData3() const noexcept;
    std::array<std::uint8_t, 8> GetData4() const noexcept;

    friend bool operator==(const CGuid& a, const CGuid& b) noexcept { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const CGuid& a, const CGuid& b) noexcept { return !(a == b); }
    friend bool operator<(const CGuid& a, const CGuid& b) noexcept;

private:
    Bytes m_bytes{};
};

}  // namespace KVRA::ZTL::GENERIC
