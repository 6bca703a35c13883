#pragma once
// In-memory record payload with a read/write position and the CRC-32 of its content, and the CRC-32
// engine of the container format (CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first,
// initial register 0xFFFFFFFF, no reflection, no final XOR).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace KVRA::QADO::CONTAINER {

class CFileAccessLOWSTDIO;

namespace detail {

// Entry i: the register after shifting byte i, placed in the top eight bits, through eight steps.
constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t reg = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
        table[i] = reg;
    }
    return table;
}

}  // namespace detail

class CrcTable {
public:
    /// CRC of the bytes; no bytes give 0xFFFFFFFF.
    std::uint32_t Compute(const void* data, std::size_t count) const;
    std::uint32_t Entry(std::uint8_t index) const { return kTable[index]; }

private:
    static constexpr std::array<std::uint32_t, 256> kTable = detail::MakeCrcTable();
};

class CrcBufferAccess {
public:
    /// Largest content a buffer may hold.
    static constexpr std::uint64_t MaxSize = 0x7FFFFFFF;

    /// Empties the content and sets the position to 0; the capacity stays.
    void Reset();
    /// Makes room for `count` bytes; more than MaxSize raises std::length_error.
    void Reserve(std::uint64_t count);

    /// Copies `count` bytes to the position, overwriting what is there and growing the content when the
    /// bytes reach past its end, and advances the position. False for no bytes, a null source, or a
    /// position beyond the end of the content (nothing is written). Growing beyond MaxSize raises
    /// std::length_error.
    bool Write(const void* source, std::uint64_t count);
    /// Replaces the content by a copy of `bytes` (no zero-filling first) and sets the position to 0; more than
    /// MaxSize bytes raise std::length_error.
    void Assign(std::span<const std::uint8_t> bytes);
    /// Copies `count` bytes from the position and advances it; false (nothing copied, position kept)
    /// for no bytes or when fewer than `count` bytes remain.
    bool Read(void* destination, std::uint64_t count);

    std::uint64_t GetPosition() const { return m_position; }
    void SetPosition(std::uint64_t position) { m_position = position; }
    std::uint64_t GetSize() const { return m_data.size(); }
    const std::vector<std::uint8_t>& GetData() const { return m_data; }

    /// CRC of the whole content, independent of the position; 0 for an empty buffer.
    std::uint32_t GetCrc() const;

    /// Writes the whole content at the file's position; an incomplete write raises
    /// CQADOContentException 101 "writing incomplete".
    void WriteToFile(CFileAccessLOWSTDIO& file) const;
    /// Replaces the content by `count` bytes read at the file's position and sets the position to 0.
    /// False (content empty) when the file is not open, fewer than `count` bytes are left in it, or the
    /// read fails; nothing larger than the rest of the file is allocated.
    bool ReadFromFile(CFileAccessLOWSTDIO& file, std::uint64_t count);

private:
    std::vector<std::uint8_t> m_data;
    std::uint64_t m_position = 0;
    CrcTable m_table;
};

}  // namespace KVRA::QADO::CONTAINER
