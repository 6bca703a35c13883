#pragma once
// Read streams of the typed binary reading library.

#include <cstdint>

#include "ztl/BinaryReadSupport.h"

namespace kvra::binaryio {

/// Bits of the stream flag word: 0x2 selects 64-bit length fields.
inline constexpr std::uint32_t kStreamFlagDefault = 0x1;
inline constexpr std::uint32_t kStreamFlag64BitLengths = 0x2;

/// Skip count meaning "everything up to the end".
inline constexpr std::uint32_t kSkipToEnd = 0xFFFFFFFFu;

struct origin {
    enum type : std::uint32_t { begin = 0, current = 1, end = 2 };
};

/// Virtual base of every stream: carries the stream flag word.
class BinaryBase {
public:
    std::uint32_t getFlags() const noexcept { return m_flags; }
    void setFlags(std::uint32_t flags) noexcept { m_flags = flags; }
    bool uses64BitLengths() const noexcept { return (m_flags & kStreamFlag64BitLengths) != 0; }

protected:
    BinaryBase() noexcept = default;
    explicit BinaryBase(std::uint32_t flags) noexcept : m_flags(flags) {}
    BinaryBase(const BinaryBase&) noexcept = default;
    BinaryBase& operator=(const BinaryBase&) noexcept = default;
    ~BinaryBase() = default;

    std::uint32_t m_flags = kStreamFlagDefault;
};

/// Abstract read stream.
class IBinaryBase : public virtual BinaryBase {
public:
    /// Reads exactly `count` bytes or throws.
    virtual void doRead(void* destination, std::uint32_t count) = 0;
    /// Reads up to `count` bytes; returns how many were read.
    virtual std::uint32_t doReadSome(void* destination, std::uint32_t count) = 0;
    /// Skips `count` bytes (kSkipToEnd: everything); returns the new position.
    virtual std::int64_t doSkip(std::uint32_t count) = 0;
    virtual bool doIsEof() = 0;
    /// Before sizing a buffer from a length read out of the data: throws the error a read of
    /// `count` bytes would raise when fewer bytes are left. Returns true when the bytes are known
    /// to be there, false when the stream cannot tell (the caller then grows step by step).
    virtual bool doCheckReadable(std::uint64_t count);
    virtual ~IBinaryBase() = default;

protected:
    IBinaryBase() = default;
    IBinaryBase(const IBinaryBase&) = default;
    IBinaryBase& operator=(const IBinaryBase&) = default;
};

/// Read stream with a position.
class IRanAccessBinary : public IBinaryBase {
public:
    virtual std::int64_t doGetReadPos() = 0;
    virtual void doSetReadPos(origin::type from, std::int64_t offset) = 0;
    virtual std::int64_t doGetSize() = 0;
};

/// Reads a byte range that it does not own; the caller keeps the bytes alive.
class IHeapBinary : public IRanAccessBinary {
public:
    IHeapBinary(const void* data, std::uint32_t size, std::uint32_t flags = kStreamFlagDefault);

    void doRead(void* destination, std::uint32_t count) override;
    std::uint32_t doReadSome(void* destination, std::uint32_t count) override;
    std::int64_t doSkip(std::uint32_t count) override;
    bool doIsEof() override;
    bool doCheckReadable(std::uint64_t count) override;
    std::int64_t doGetReadPos() override;
    void doSetReadPos(origin::type from, std::int64_t offset) override;
    std::int64_t doGetSize() override;

private:
    [[noreturn]] void throwOutOfBounds(std::uint64_t count) const;

    KVRA::ZTL::GENERIC::CHeapCursor m_cursor;
};

}  // namespace kvra::binaryio
