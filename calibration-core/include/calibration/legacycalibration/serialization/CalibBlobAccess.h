#pragma once
// Reading and writing legacy calibration blobs (byte vectors): a read access over bytes the caller keeps alive and
// an appending write access, with the two operations that turn a refused read or write into an exception.

#include <cstdint>
#include <vector>

namespace kvra::vlqlegacy::CALIBRATION {

/// Reads from a byte sequence the caller owns. Positions are byte offsets from the blob's first byte; they are kept
/// as numbers, so a position past the end is allowed (every later read fails) and no iterator leaves the sequence.
class CalibBlobReadAccess {
public:
    using Iterator = std::vector<unsigned char>::const_iterator;
    CalibBlobReadAccess(Iterator begin, Iterator current, Iterator end)
        : m_begin(begin), m_size(end - begin), m_position(current - begin)
    {
    }
    /// Copies `count` bytes and advances; false (nothing copied, position kept) when fewer remain or the count is
    /// negative.
    bool Read(unsigned char* destination, std::int64_t count);
    /// Sets the position to `position` bytes from the blob's first byte (not checked; reads past the end fail).
    void Seek(std::int64_t position) { m_position = position; }
    std::int64_t Tell() const { return m_position; }
    /// Bytes between the position and the end; negative after a seek past the end.
    std::int64_t Remaining() const { return m_size - m_position; }

private:
    Iterator m_begin;
    std::int64_t m_size;
    std::int64_t m_position;
};

class CalibBlobWriteAccess {
public:
    explicit CalibBlobWriteAccess(std::vector<unsigned char>& target) : m_target(target) {}
    /// Appends `count` bytes; always true.
    bool Write(const unsigned char* source, std::int64_t count);

private:
    std::vector<unsigned char>& m_target;
};

namespace CalibratorUtil {

[[noreturn]] void ThrowReadFailed();
[[noreturn]] void ThrowWriteFailed();

/// Read through the access; a refused read raises std::runtime_error and leaves buffer and position.
template <class Access>
void ReadAndThrow(Access& access, unsigned char* buffer, std::int64_t count)
{
    if (!access.Read(buffer, count)) {
        ThrowReadFailed();
    }
}

/// Write through the access; a null buffer writes nothing; a refused write raises std::runtime_error.
template <class Access>
void WriteAndThrow(Access& access, const unsigned char* buffer, std::int64_t count)
{
    if (buffer == nullptr) {
        return;
    }
    if (!access.Write(buffer, count)) {
        ThrowWriteFailed();
    }
}

}  // namespace CalibratorUtil

}  // namespace kvra::vlqlegacy::CALIBRATION
