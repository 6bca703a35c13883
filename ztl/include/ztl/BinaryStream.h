#pragma once
// Byte streams of the foundation library: abstract read and write streams, their random-access
// refinements, the in-memory implementations and the replaying reader.

#include <cstdint>
#include <vector>

#include "ztl/BinaryReadSupport.h"

namespace KVRA::ZTL::GENERIC {

/// Bits of the stream flag word.
inline constexpr std::uint32_t kStreamFlagDefault = 0x1;
/// Length and count fields of the serialised forms are 64 bits wide instead of 32.
inline constexpr std::uint32_t kStreamFlag64BitLengths = 0x2;

/// Skip count meaning "everything up to the end".
inline constexpr std::uint32_t kSkipToEnd = 0xFFFFFFFFu;

/// Origins of SetReadPos / SetWritePos.
enum ESeekOrigin : std::uint32_t {
    SEEK_ORIGIN_BEGIN = 0,
    SEEK_ORIGIN_CURRENT = 1,
    SEEK_ORIGIN_END = 2,
};

/// Virtual base of every stream: carries the stream flag word.
class BinaryBase {
public:
    std::uint32_t GetFlags() const noexcept { return m_flags; }
    void SetFlags(std::uint32_t flags) noexcept { m_flags = flags; }
    bool Uses64BitLengths() const noexcept { return (m_flags & kStreamFlag64BitLengths) != 0; }

protected:
    BinaryBase() noexcept = default;
    explicit BinaryBase(std::uint32_t flags) noexcept : m_flags(flags) {}
    BinaryBase(const BinaryBase&) noexcept = default;
    BinaryBase& operator=(const BinaryBase&) noexcept = default;
    ~BinaryBase() = default;

    std::uint32_t m_flags = kStreamFlagDefault;
};

/// Remembers a stream's flag word and puts it back when leaving the scope.
class CStreamFlagsGuard {
public:
    explicit CStreamFlagsGuard(BinaryBase& stream) noexcept : m_stream(stream), m_saved(stream.GetFlags()) {}
    ~CStreamFlagsGuard() { m_stream.SetFlags(m_saved); }
    CStreamFlagsGuard(const CStreamFlagsGuard&) = delete;
    CStreamFlagsGuard& operator=(const CStreamFlagsGuard&) = delete;

private:
    BinaryBase& m_stream;
    std::uint32_t m_saved;
};

/// Abstract read stream.
class IBinaryBase : public virtual BinaryBase {
public:
    /// Reads exactly `count` bytes or throws.
    virtual void Read(void* destination, std::uint32_t count) = 0;
    /// Reads up to `count` bytes; returns how many were read (fewer at the end).
    virtual std::uint32_t ReadSome(void* destination, std::uint32_t count) = 0;
    /// Skips `count` bytes; kSkipToEnd skips everything.
    virtual void Skip(std::uint32_t count) = 0;
    virtual bool IsEof() = 0;
    /// Before sizing a buffer from a length read out of the data: throws the error a Read of
    /// `count` bytes would raise when fewer bytes are left. Returns true when the bytes are known
    /// to be there, false when the stream cannot tell (the caller then grows step by step).
    virtual bool CheckReadable(std::uint64_t count);
    virtual ~IBinaryBase() = default;

protected:
    IBinaryBase() = default;
    IBinaryBase(const IBinaryBase&) = default;
    IBinaryBase& operator=(const IBinaryBase&) = default;
};

/// Read stream with a position.
class IRanAccessBinary : public IBinaryBase {
public:
    virtual std::int64_t GetReadPos() = 0;
    virtual void SetReadPos(std::uint32_t origin, std::int64_t offset) = 0;
    virtual std::int64_t GetSize() = 0;

    /// Position given as origin and the offset split into its high and low 32-bit words;
    /// (0, 0, 0) returns to the start.
    void SetReadPos(std::uint32_t origin, std::int32_t offsetHigh, std::uint32_t offsetLow);
};

/// Reads a byte range that it does not own; the range must stay unchanged while it reads.
class IHeapBinary : public IRanAccessBinary {
public:
    IHeapBinary(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t flags = kStreamFlagDefault);
    explicit IHeapBinary(const std::vector<std::uint8_t>& buffer, std::uint32_t flags = kStreamFlagDefault);

    void Read(void* destination, std::uint32_t count) override;
    std::uint32_t ReadSome(void* destination, std::uint32_t count) override;
    void Skip(std::uint32_t count) override;
    bool IsEof() override;
    bool CheckReadable(std::uint64_t count) override;
    std::int64_t GetReadPos() override;
    void SetReadPos(std::uint32_t origin, std::int64_t offset) override;
    std::int64_t GetSize() override;
    using IRanAccessBinary::SetReadPos;

protected:
    [[noreturn]] void ThrowOutOfBounds(std::uint64_t count) const;

    CHeapCursor m_cursor;
};

/// Replayable reader over another read stream. With recording on, every byte taken from the
/// inner stream is kept, so that a reader can look at a record tag and rewind with SetHistoryPos.
class IHistoryBinary : public IBinaryBase {
public:
    IHistoryBinary(IBinaryBase& inner, bool record);
    ~IHistoryBinary() override;
    IHistoryBinary(const IHistoryBinary&) = delete;
    IHistoryBinary& operator=(const IHistoryBinary&) = delete;

    void Read(void* destination, std::uint32_t count) override;
    std::uint32_t ReadSome(void* destination, std::uint32_t count) override;
    void Skip(std::uint32_t count) override;
    bool IsEof() override;
    bool CheckReadable(std::uint64_t count) override;

    /// Moves the replay position within the kept bytes.
    void SetHistoryPos(std::uint32_t position);
    std::uint32_t GetHistoryPos() const noexcept { return m_replayPosition; }
    std::uint32_t GetKeptLength() const noexcept { return m_keptLength; }

private:
    std::uint32_t Take(std::uint8_t* destination, std::uint32_t count);
    std::uint32_t RecordFromInner(std::uint8_t* destination, std::uint32_t count);

    IBinaryBase& m_inner;
    std::vector<std::uint8_t> m_kept;
    bool m_record = false;
    std::uint32_t m_replayPosition = 0;
    std::uint32_t m_keptLength = 0;
};

/// Abstract write stream.
class OBinaryBase : public virtual BinaryBase {
public:
    virtual void Write(const void* source, std::uint32_t count) = 0;
    virtual ~OBinaryBase() = default;

protected:
    OBinaryBase() = default;
    OBinaryBase(const OBinaryBase&) = default;
    OBinaryBase& operator=(const OBinaryBase&) = default;
};

/// Write stream with a position.
class ORanAccessBinary : public OBinaryBase {
public:
    virtual std::int64_t GetWritePos() = 0;
    virtual void SetWritePos(std::uint32_t origin, std::int64_t offset) = 0;
    virtual std::int64_t GetSize() = 0;

protected:
    ORanAccessBinary() = default;
    ORanAccessBinary(const ORanAccessBinary&) = default;
    ORanAccessBinary& operator=(const ORanAccessBinary&) = default;
};

/// Writes into a growable byte buffer that it owns.
class OHeapBinary : public ORanAccessBinary {
public:
    OHeapBinary() = default;
    /// Copies the bytes and the write position; the flag word starts at its default.
    OHeapBinary(const OHeapBinary& other);
    OHeapBinary(OHeapBinary&& other) noexcept;
    /// Copies the flag word, the bytes and the write position.
    OHeapBinary& operator=(const OHeapBinary& other);
    OHeapBinary& operator=(OHeapBinary&& other) noexcept;
    ~OHeapBinary() override = default;

    void Write(const void* source, std::uint32_t count) override;
    std::int64_t GetWritePos() override;
    void SetWritePos(std::uint32_t origin, std::int64_t offset) override;
    std::int64_t GetSize() override;

    /// Resizes the buffer (new bytes are zero); a write position beyond the new size moves to it.
    void SetSize(std::uint32_t size);
    /// Releases the buffer.
    void Clear() noexcept;

    const std::vector<std::uint8_t>& GetBuffer() const noexcept { return m_buffer; }
    std::uint32_t GetLength() const noexcept { return static_cast<std::uint32_t>(m_buffer.size()); }

protected:
    std::vector<std::uint8_t> m_buffer;
    std::uint32_t m_writePosition = 0;
};

}  // namespace KVRA::ZTL::GENERIC
