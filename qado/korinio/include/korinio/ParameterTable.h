#pragma once
// The compiled-in parameter table of the KORIN output layer: every parameter a KORIN file set knows, with
// its kind, size, default value and the parameter files (domains) it belongs to, laid out as one
// little-endian block of 77,056 bytes.
//
// Layout. Every record starts with a 24-byte header: name (8 bytes, NUL-terminated), size (u32, bytes of
// the value), flags (u32), enumeration-names reference (u32, always 0) and one unused word.
//   1. Sorted part: rows of 32 bytes (header + 8-byte value slot). Row 0 "A000" holds the row count (383,
//      row 0 and the closing row included) and the byte length up to the end of the end entry (77052).
//      Rows 1..381 are the parameters in strcmp order, row 382 is "Zzzz". An out-of-line parameter (texts
//      and arrays) holds the text "ZZ00" in its value slot.
//   2. Value area: one entry (header + size bytes) per out-of-line parameter, in name order.
//   3. End entry "ENDE" (size 4, flags 0, 4 value bytes), then 4 zero bytes.
// Flags: bits 0-7 domains, bits 16-19 the kind, bit 20 out-of-line.

#include <array>
#include <cstddef>
#include <cstdint>

namespace KVRA::KORINIO {

inline constexpr std::size_t kParameterTableSize = 77056;
inline constexpr std::size_t kRecordHeaderSize = 24;
inline constexpr std::size_t kSortedRowSize = 32;
inline constexpr std::size_t kParameterNameSize = 8;

/// Domain bits: the parameter files a parameter is saved into.
enum ParameterDomain : std::uint32_t {
    kSetup = 0x01,
    kMpar = 0x02,
    kZpar = 0x04,
    kPlot = 0x08,
    kDispl = 0x10,
    kCurd = 0x20,
    kOutd = 0x40,
    kMisc = 0x80,
    kDomainMask = 0xFF,
};

/// Value kinds (flag bits 16-19).
enum class ParameterKind : std::uint32_t {
    Int = 1,     ///< signed 32-bit
    Float = 3,   ///< 32-bit float
    Double = 4,  ///< 64-bit double
    Enum = 5,    ///< signed 32-bit ordinal
    YesNo = 6,   ///< 32-bit, 0 or 1
    Text = 8,    ///< NUL-terminated characters within the size
};

inline constexpr std::uint32_t kKindShift = 16;
inline constexpr std::uint32_t kKindMask = 0xFu << kKindShift;
inline constexpr std::uint32_t kOutOfLine = 1u << 20;

using ParameterTable = std::array<std::uint8_t, kParameterTableSize>;

/// The table as compiled in (built at compile time from the declarative parameter list).
const ParameterTable& CompiledParameterTable();

/// A view of one record of a table (header at `data`).
class ParRecord {
public:
    ParRecord() = default;
    explicit ParRecord(std::uint8_t* data) : m_data(data) {}

    explicit operator bool() const { return m_data != nullptr; }
    std::uint8_t* Data() const { return m_data; }
    /// The name (at most 7 characters).
    const char* Name() const { return reinterpret_cast<const char*>(m_data); }
    std::uint32_t Size() const;
    std::uint32_t Flags() const;
    ParameterKind Kind() const { return static_cast<ParameterKind>((Flags() & kKindMask) >> kKindShift); }
    bool IsOutOfLine() const { return (Flags() & kOutOfLine) != 0; }
    std::uint8_t* Value() const { return m_data + kRecordHeaderSize; }
    /// Bytes of one element: 4 for int, float, enumeration and yes/no, 8 for double, 1 for text.
    std::uint32_t ElementSize() const;
    /// Elements of the value (1 for scalars, the characters of a text).
    std::uint32_t ElementCount() const { return Size() / ElementSize(); }

private:
    std::uint8_t* m_data = nullptr;
};

}  // namespace KVRA::KORINIO
