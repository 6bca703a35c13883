#pragma once
// Building blocks shared by the read streams of the foundation library and of the typed binary
// reading library: the position arithmetic of in-memory streams, reads whose length comes out
// of the data, and the registry of record-tag names.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace KVRA::ZTL::GENERIC {

/// Outcome of moving a stream position.
enum class ESeekResult { Moved, UnknownOrigin, OutOfRange };

/// New position for an origin (0 begin, 1 current, 2 end: a positive offset counts back from the
/// end) over [0, size]. `result` is set only when the answer is Moved.
ESeekResult ResolveSeek(std::uint32_t origin, std::int64_t offset, std::uint32_t current, std::uint32_t size,
                        std::uint32_t& result) noexcept;

/// A read position over a byte range that is not owned.
class CHeapCursor {
public:
    CHeapCursor(const std::uint8_t* data, std::uint32_t size) noexcept
        : m_data(size != 0 ? data : nullptr), m_size(data != nullptr ? size : 0)
    {
    }

    const std::uint8_t* Data() const noexcept { return m_data; }
    std::uint32_t Size() const noexcept { return m_size; }
    std::uint32_t Position() const noexcept { return m_position; }
    std::uint32_t Left() const noexcept { return m_size - m_position; }
    bool AtEnd() const noexcept { return m_position == m_size; }
    bool Fits(std::uint64_t count) const noexcept { return count <= Left(); }

    /// Copies `count` bytes (the caller has checked Fits) and advances.
    void Copy(void* destination, std::uint32_t count) noexcept
    {
        if (count != 0) {
            std::memcpy(destination, m_data + m_position, count);
            m_position += count;
        }
    }
    /// Copies what is there of `count` bytes; returns how many.
    std::uint32_t CopySome(void* destination, std::uint32_t count) noexcept
    {
        const std::uint32_t n = std::min(count, Left());
        Copy(destination, n);
        return n;
    }
    /// Advances by `count`, or to the end when that is beyond it or `count` is 0xFFFFFFFF.
    std::uint32_t Skip(std::uint32_t count) noexcept
    {
        m_position = (count != 0xFFFFFFFFu && Fits(count)) ? m_position + count : m_size;
        return m_position;
    }
    ESeekResult Seek(std::uint32_t origin, std::int64_t offset) noexcept
    {
        std::uint32_t target = 0;
        const ESeekResult result = ResolveSeek(origin, offset, m_position, m_size, target);
        if (result == ESeekResult::Moved) {
            m_position = target;
        }
        return result;
    }

private:
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
};

/// count x elementBytes, saturating at the largest 64-bit value.
inline std::uint64_t SaturatingProduct(std::uint64_t count, std::uint64_t elementBytes) noexcept
{
    if (count != 0 && elementBytes > std::numeric_limits<std::uint64_t>::max() / count) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return count * elementBytes;
}

/// Reads `count` bytes whose number came out of the data into `target` (replaced only on
/// success). `checkReadable(count)` throws when the stream knows the bytes are not there and
/// answers whether it knows; when it does not, the buffer grows step by step with what arrives,
/// so that a damaged length never sizes a buffer beyond the data.
template <class Container, class Check, class Read>
void ReadBounded(std::uint32_t count, Container& target, Check checkReadable, Read read)
{
    constexpr std::uint32_t kStep = 1u << 20;
    Container bytes;
    if (count != 0) {
        if (checkReadable(count)) {
            bytes.resize(count);
            read(bytes.data(), count);
        } else {
            for (std::uint32_t done = 0; done < count;) {
                const std::uint32_t step = std::min(count - done, kStep);
                bytes.resize(static_cast<std::size_t>(done) + step);
                read(bytes.data() + done, step);
                done += step;
            }
        }
    }
    target.swap(bytes);
}

/// Names of record tags by value, for mismatch messages. Registering a value again replaces its
/// name. Every operation holds the registry's lock.
class CTagNameRegistry {
public:
    void Register(std::uint32_t value, std::string_view name);
    /// The registered name, or "<unknown number>".
    std::string Lookup(std::uint32_t value) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::string> m_names;
};

}  // namespace KVRA::ZTL::GENERIC
