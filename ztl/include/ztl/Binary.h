#pragma once
// CBinary, the foundation library's byte-buffer value type, and CBinaryReader over it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ztl/BinaryStream.h"
#include "ztl/ZlibBuffer.h"

namespace KVRA::ZTL::GENERIC {

/// Growable byte buffer that is itself a write stream.
class CBinary : public OHeapBinary {
public:
    CBinary() = default;
    /// Copies the bytes and the write position; the flag word starts at its default.
    CBinary(const CBinary& other) : BinaryBase(), OHeapBinary(other) {}
    CBinary(CBinary&& other) noexcept : BinaryBase(), OHeapBinary(std::move(other)) {}
    /// The bytes of the text; the write position is at the end.
    explicit CBinary(const std::string& bytes);
    /// The given bytes; the write position is at the end.
    explicit CBinary(std::vector<std::uint8_t> bytes);
    CBinary& operator=(const CBinary& other) = default;
    CBinary& operator=(CBinary&& other) noexcept = default;
    ~CBinary() override = default;

    /// Pointer to the first byte; code 20 when the buffer is empty.
    std::uint8_t* GetData();
    const std::uint8_t* GetData() const;

    /// Grows the capacity to max(n, 2 x capacity + 8192) when it is below n.
    void Reserve(std::uint32_t n);

    /// Copy of the bytes; a length of 2^31 or more overflows.
    std::vector<std::uint8_t> GetAsByteArray() const;

    /// All bytes as one zlib stream into `out` (level 0 to 9, -1 zlib's default); false leaves a copy of this buffer in `out`.
    bool Compress(CBinary& out, std::int32_t level) const;
    /// Inflates the zlib stream of this buffer into `out`, at most `limit` bytes; false leaves a copy of this buffer in `out`.
    bool Uncompress(CBinary& out, std::size_t limit = kZlibUncompressLimit) const;

    bool operator==(const CBinary& other) const noexcept { return m_buffer == other.m_buffer; }
    bool operator!=(const CBinary& other) const noexcept { return !(*this == other); }
};

/// Reads the bytes of a CBinary, which must outlive the reader and stay unchanged.
class CBinaryReader : public IHeapBinary {
public:
    explicit CBinaryReader(const CBinary& binary, std::uint32_t flags = kStreamFlagDefault);

    /// Code 2 when the destination is null or the buffer empty, before the count is looked at.
    void Read(void* destination, std::uint32_t count) override;
    /// 0 when the destination is null or the buffer empty.
    std::uint32_t ReadSome(void* destination, std::uint32_t count) override;
    bool CheckReadable(std::uint64_t count) override;
};

}  // namespace KVRA::ZTL::GENERIC
