/*
 * Implements the binary streams. IHeapBinary reads a borrowed byte range through a cursor.
 * IHistoryBinary wraps another input stream and can keep the bytes it pulls, so that they can be
 * replayed from an earlier position. OHeapBinary writes into an owned vector at a movable write
 * position. Failed reads throw kReadOutOfBounds and seeks outside the data throw
 * kPositionOutOfBounds.
 */
#include "ztl/BinaryStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "ztl/ZtlException.h"

namespace KVRA::ZTL::GENERIC {

namespace {

constexpr std::uint32_t kReadOutOfBounds = 21;
constexpr std::uint32_t kPositionOutOfBounds = 24;
constexpr std::uint32_t kHistoryChunk = 64 * 1024;
constexpr std::uint32_t kSkipChunk = 1024;

// Applies a seek result: code 24 when the target leaves the range.
void CheckSeek(ESeekResult result)
{
    if (result == ESeekResult::OutOfRange) {
        throw CZtlSuppException(kPositionOutOfBounds, ZTL_SOURCE_LOCATION, "");
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IBinaryBase

bool IBinaryBase::CheckReadable(std::uint64_t /*count*/)
{
    // The base answer is "cannot tell": false, and never throws.
    return false;
}

// ---------------------------------------------------------------------------------------------
// IRanAccessBinary

void IRanAccessBinary::SetReadPos(std::uint32_t origin, std::int32_t offsetHigh, std::uint32_t offsetLow)
{
    // The high word is taken as a bit pattern: high -1 with low 0xFFFFFFF6 gives -10.
    const auto offset =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(offsetHigh)) << 32) |
                                  offsetLow);
    SetReadPos(origin, offset);
}

// ---------------------------------------------------------------------------------------------
// IHeapBinary

IHeapBinary::IHeapBinary(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t flags)
    : BinaryBase(flags),
      m_cursor(begin, (begin != nullptr && end != nullptr && end > begin)
                          ? boost::numeric_cast<std::uint32_t>(end - begin)
                          : 0)
{
}

// The vector's storage is borrowed, not copied; it must outlive the stream and not reallocate.
IHeapBinary::IHeapBinary(const std::vector<std::uint8_t>& buffer, std::uint32_t flags)
    : IHeapBinary(buffer.data(), buffer.data() + buffer.size(), flags)
{
}

void IHeapBinary::ThrowOutOfBounds(std::uint64_t count) const
{
    // The numbers are printed as the 32-bit signed values the message format takes.
    char argument[128];
    // Values are cut to 32 bits and printed signed, so a count of 2^32+5 prints as 5.
    std::snprintf(argument, sizeof argument, "Trying to read %d bytes from buffer of size %d at offset %d",
                  static_cast<int>(static_cast<std::uint32_t>(count)), static_cast<int>(m_cursor.Size()),
                  static_cast<int>(m_cursor.Position()));
    throw CZtlSuppException(kReadOutOfBounds, ZTL_SOURCE_LOCATION, argument);
}

void IHeapBinary::Read(void* destination, std::uint32_t count)
{
    // Copy is reached only after Fits accepts the whole count.
    if (!m_cursor.Fits(count)) {
        ThrowOutOfBounds(count);
    }
    m_cursor.Copy(destination, count);
}

std::uint32_t IHeapBinary::ReadSome(void* destination, std::uint32_t count)
{
    return m_cursor.CopySome(destination, count);
}

void IHeapBinary::Skip(std::uint32_t count)
{
    m_cursor.Skip(count);
}

bool IHeapBinary::IsEof()
{
    return m_cursor.AtEnd();
}

bool IHeapBinary::CheckReadable(std::uint64_t count)
{
    // Throws instead of returning false, so a heap stream never answers "cannot tell".
    if (!m_cursor.Fits(count)) {
        ThrowOutOfBounds(count);
    }
    return true;
}

std::int64_t IHeapBinary::GetReadPos()
{
    return m_cursor.Position();
}

void IHeapBinary::SetReadPos(std::uint32_t origin, std::int64_t offset)
{
    CheckSeek(m_cursor.Seek(origin, offset));
}

std::int64_t IHeapBinary::GetSize()
{
    return m_cursor.Size();
}

// ---------------------------------------------------------------------------------------------
// IHistoryBinary

IHistoryBinary::IHistoryBinary(IBinaryBase& inner, bool record)
    : BinaryBase(inner.GetFlags()), m_inner(inner), m_record(record)
{
}

IHistoryBinary::~IHistoryBinary()
{
    m_inner.SetFlags(GetFlags());
}

void IHistoryBinary::SetHistoryPos(std::uint32_t position)
{
    // A position equal to the kept length means nothing is left to replay; later reads go to the
    // inner stream.
    if (position > m_keptLength) {
        throw CZtlSuppException(kPositionOutOfBounds, ZTL_SOURCE_LOCATION, "");
    }
    m_replayPosition = position;
}

// Reads from the inner stream, keeping the bytes; grows the kept buffer only by what arrives.
std::uint32_t IHistoryBinary::RecordFromInner(std::uint8_t* destination, std::uint32_t count)
{
    std::uint32_t total = 0;
    while (total < count) {
        // Chunks of 64 KiB let the kept buffer run at most that far ahead of the bytes that
        // actually arrive; the following resize trims it to what came.
        const std::uint32_t want = std::min(count - total, kHistoryChunk);
        // The kept length must stay within 32 bits.
        if (static_cast<std::uint64_t>(m_keptLength) + want > std::numeric_limits<std::uint32_t>::max()) {
            throw boost::numeric::positive_overflow();
        }
        m_kept.resize(static_cast<std::size_t>(m_keptLength) + want);
        const std::uint32_t got = m_inner.ReadSome(m_kept.data() + m_keptLength, want);
        m_kept.resize(static_cast<std::size_t>(m_keptLength) + got);
        // Skip passes nullptr to keep bytes without delivering them.
        if (destination != nullptr && got != 0) {
            std::memcpy(destination + total, m_kept.data() + m_keptLength, got);
        }
        m_keptLength += got;
        // New bytes count as consumed, so the replay position follows the kept end.
        m_replayPosition = m_keptLength;
        total += got;
        // A short chunk means the inner stream ran out.
        if (got < want) {
            break;
        }
    }
    return total;
}

std::uint32_t IHistoryBinary::Take(std::uint8_t* destination, std::uint32_t count)
{
    // Kept bytes not yet replayed come first: kept 10, replay at 6 and count 8 take 4 kept bytes
    // and 4 from the inner stream.
    const std::uint32_t fromKept = std::min(count, m_keptLength - m_replayPosition);
    if (fromKept != 0) {
        std::memcpy(destination, m_kept.data() + m_replayPosition, fromKept);
        m_replayPosition += fromKept;
    }
    const std::uint32_t rest = count - fromKept;
    if (rest == 0) {
        return count;
    }
    const std::uint32_t got =
        m_record ? RecordFromInner(destination + fromKept, rest) : m_inner.ReadSome(destination + fromKept, rest);
    return fromKept + got;
}

void IHistoryBinary::Read(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    const std::uint32_t replayBefore = m_replayPosition;
    if (Take(static_cast<std::uint8_t*>(destination), count) < count) {
        // What came from the inner stream stays kept (when recording) and can be replayed.
        m_replayPosition = std::min(replayBefore, m_keptLength);
        throw CZtlSuppException(kReadOutOfBounds, ZTL_SOURCE_LOCATION, "");
    }
}

std::uint32_t IHistoryBinary::ReadSome(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    return Take(static_cast<std::uint8_t*>(destination), count);
}

void IHistoryBinary::Skip(std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    // Recording drains the inner stream 1024 bytes at a time until a chunk comes back short.
    if (count == kSkipToEnd) {
        m_replayPosition = m_keptLength;
        if (m_record) {
            while (RecordFromInner(nullptr, kSkipChunk) == kSkipChunk) {
            }
        } else {
            m_inner.Skip(kSkipToEnd);
        }
        return;
    }
    const std::uint32_t fromKept = std::min(count, m_keptLength - m_replayPosition);
    m_replayPosition += fromKept;
    const std::uint32_t rest = count - fromKept;
    if (rest == 0) {
        return;
    }
    if (m_record) {
        RecordFromInner(nullptr, rest);
    } else {
        m_inner.Skip(rest);
    }
}

bool IHistoryBinary::IsEof()
{
    // End is reached only when no kept bytes remain and the inner stream is at its end.
    return m_replayPosition == m_keptLength && m_inner.IsEof();
}

bool IHistoryBinary::CheckReadable(std::uint64_t count)
{
    // When kept bytes alone cover the count, the inner stream is not asked.
    const std::uint32_t kept = m_keptLength - m_replayPosition;
    if (count <= kept) {
        return true;
    }
    bool known = false;
    try {
        // The inner stream is asked only for the rest; its exception becomes kReadOutOfBounds, and
        // its false answer is passed on.
        known = m_inner.CheckReadable(count - kept);
    } catch (const std::exception&) {
        throw CZtlSuppException(kReadOutOfBounds, ZTL_SOURCE_LOCATION, "");
    }
    return known;
}

// ---------------------------------------------------------------------------------------------
// OHeapBinary

OHeapBinary::OHeapBinary(const OHeapBinary& other)
    : BinaryBase(), ORanAccessBinary(), m_buffer(other.m_buffer), m_writePosition(other.m_writePosition)
{
}

// The new stream starts with BinaryBase's default flags, whereas the assignments take the source's
// flags; the source is left empty at position 0.
OHeapBinary::OHeapBinary(OHeapBinary&& other) noexcept
    : BinaryBase(), ORanAccessBinary(), m_buffer(std::move(other.m_buffer)), m_writePosition(other.m_writePosition)
{
    other.m_buffer.clear();
    other.m_writePosition = 0;
}

OHeapBinary& OHeapBinary::operator=(const OHeapBinary& other)
{
    if (this != &other) {
        m_buffer = other.m_buffer;
        m_writePosition = other.m_writePosition;
        SetFlags(other.GetFlags());
    }
    return *this;
}

OHeapBinary& OHeapBinary::operator=(OHeapBinary&& other) noexcept
{
    if (this != &other) {
        m_buffer = std::move(other.m_buffer);
        m_writePosition = other.m_writePosition;
        SetFlags(other.GetFlags());
        other.m_buffer.clear();
        other.m_writePosition = 0;
    }
    return *this;
}

void OHeapBinary::Write(const void* source, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    // The end is computed in 64 bits so that passing 2^32-1 can be detected.
    const auto end = static_cast<std::uint64_t>(m_writePosition) + count;
    if (end > std::numeric_limits<std::uint32_t>::max()) {
        throw boost::numeric::positive_overflow();
    }
    if (end > m_buffer.size()) {
        if (end > m_buffer.capacity()) {
            // Capacity grows by half or to the end: capacity 1000 with end 1200 reserves 1500.
            m_buffer.reserve(std::max<std::size_t>(m_buffer.capacity() + m_buffer.capacity() / 2, end));
        }
        // A write inside the buffer overwrites; the buffer only grows past its size.
        m_buffer.resize(end);
    }
    std::memcpy(m_buffer.data() + m_writePosition, source, count);
    m_writePosition = static_cast<std::uint32_t>(end);
}

std::int64_t OHeapBinary::GetWritePos()
{
    return m_writePosition;
}

void OHeapBinary::SetWritePos(std::uint32_t origin, std::int64_t offset)
{
    std::uint32_t position = 0;
    const ESeekResult result = ResolveSeek(origin, offset, m_writePosition, GetLength(), position);
    CheckSeek(result);
    // An unknown origin passes CheckSeek and leaves the position unchanged.
    if (result == ESeekResult::Moved) {
        m_writePosition = position;
    }
}

std::int64_t OHeapBinary::GetSize()
{
    return static_cast<std::int64_t>(m_buffer.size());
}

void OHeapBinary::SetSize(std::uint32_t size)
{
    m_buffer.resize(size);
    // Shrinking pulls the write position back to the new end; growing adds zero bytes and keeps
    // the position.
    m_writePosition = std::min(m_writePosition, size);
}

void OHeapBinary::Clear() noexcept
{
    // Swapping with an empty vector releases the storage, which clear would keep.
    std::vector<std::uint8_t>().swap(m_buffer);
    m_writePosition = 0;
}

}  // namespace KVRA::ZTL::GENERIC
