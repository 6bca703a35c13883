#pragma once
// Descriptor-level file helpers: a closing descriptor holder and a chunked read to the end.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace KVRA::ZTL::GENERIC::detail {

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Get() const noexcept { return m_fd; }
    int Release() noexcept
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

/// Reads `fd` to its end in chunks of `buffer`, handing each chunk to `consume(data, size)`.
/// False on a read error or as soon as `consume` answers false.
template <class Consume>
bool ReadToEnd(int fd, std::uint8_t* buffer, std::size_t bufferSize, Consume&& consume)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, bufferSize);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!consume(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

}  // namespace KVRA::ZTL::GENERIC::detail
