#pragma once
// Descriptor-level file helpers: a closing descriptor holder, opening an input that is a regular file
// without waiting on a FIFO or device, a chunked read to the end, a whole-file read with a bound, and whole reads
// and writes at an offset.

#include "platform/InputFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <new>
#include <string>

namespace KVRA::ZTL::GENERIC::detail {

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            m_fd = other.Release();
        }
        return *this;
    }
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

/// A binary input stream over an open descriptor, which it takes over: the file is read as it was opened, never
/// looked up again by a name (neither its own nor one below /proc, which a system may not mount).
class DescriptorInput : public std::istream {
public:
    DescriptorInput() : std::istream(nullptr) { setstate(std::ios_base::badbit); }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    /// Takes over `descriptor` (closed here also when it cannot be read as a stream); false when it cannot. No
    /// memory for the stream raises std::bad_alloc: the machine's shortage, not the file's, and the descriptor is
    /// closed then too.
    bool Open(int descriptor)
    {
        using Buffer = __gnu_cxx::stdio_filebuf<char>;
        std::unique_ptr<Buffer> buffer;
        try {
            buffer = std::make_unique<Buffer>();  // no file yet: the room for the stream is made first
        } catch (const std::bad_alloc&) {
            ::close(descriptor);
            Close();
            throw;
        }
        errno = 0;
        try {
            *buffer = Buffer(descriptor, std::ios_base::in | std::ios_base::binary);
        } catch (const std::bad_alloc&) {
            Close();  // no room for the stream's read buffer: the stream that took the descriptor has closed it
            throw;
        }
        if (!buffer->is_open()) {
            const int error = errno;  // as the stream's opening of the descriptor (fdopen) left it
            ::close(descriptor);
            Close();
            if (error == ENOMEM) {
                throw std::bad_alloc();
            }
            return false;
        }
        m_buffer = std::move(buffer);
        rdbuf(m_buffer.get());
        clear();
        return true;
    }
    bool IsOpen() const { return m_buffer != nullptr; }

private:
    /// Leaves no file open and the stream failed.
    void Close()
    {
        rdbuf(nullptr);
        m_buffer.reset();
        setstate(std::ios_base::badbit);
    }

    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
};

/// Opens the input `path` with `access` (O_RDONLY or O_RDWR) and keeps it only when it is a regular file. The open
/// itself never waits: a FIFO without writer or a device opens at once and is then refused. Inside an analysis
/// folder held for the readers the path is resolved from the folder (platform/InputFolders.h). Returns the
/// descriptor (in blocking mode), or -1: when the path did not open errno tells why; when it opened but is no
/// regular file `notRegular` is set (errno EINVAL).
inline int OpenRegularFile(const char* path, int access, bool& notRegular)
{
    return platform::OpenInputFile(path, access, notRegular);
}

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

/// How a bounded whole-file read ended.
enum class BoundedReadEnd {
    Read,          ///< every byte is in `bytes`
    NotOpened,     ///< the path did not open (`error` tells why: ENOENT for a missing file, ...)
    NotRegular,    ///< the path opened but is no regular file (a folder, FIFO, device: `mode` tells); nothing was read
    TooLarge,      ///< the file is larger than the bound; nothing was read
    GrewTooLarge,  ///< the file grew beyond the bound while it was read (or, not being a regular file, sent more)
    ReadFailed,    ///< a read failed (`error` tells why); `bytes` holds what came before
};

/// What a bounded whole-file read found.
struct BoundedFile {
    BoundedReadEnd end = BoundedReadEnd::NotOpened;
    std::string bytes;
    std::int64_t length = -1;  ///< the length of the opened file before it was read, -1 when unknown
    mode_t mode = 0;           ///< the type and permission bits of the opened file
    uid_t owner = static_cast<uid_t>(-1);  ///< the owner of the opened file, as its descriptor shows it
    int error = 0;             ///< the errno of NotOpened and ReadFailed
};

/// Reads the open `fd` from its current position to its end, at most `limit` bytes: a regular file longer than
/// that is refused before anything is read. Never raises; the caller says what went wrong in its own words.
BoundedFile ReadToEndBounded(int fd, std::size_t limit);

/// Opens `path` as OpenRegularFile does (a FIFO or device is refused at once, never waited on) and reads it whole
/// as ReadToEndBounded does.
BoundedFile ReadFileBounded(const std::string& path, std::size_t limit);

/// Runs `step(done)` (one pread or pwrite of the bytes from `done` on) until `size` bytes are through, repeating
/// interrupted calls: the number moved, fewer than `size` only when a call moved nothing, or -1 when a call fails
/// (errno tells why).
template <class Step>
ssize_t RepeatUntilMoved(std::size_t size, Step step)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0) {
            return -1;
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return static_cast<ssize_t>(done);
}

/// Reads `size` bytes at `offset`: the number read, fewer only where the file ends, or -1 when a read fails.
inline ssize_t ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    return RepeatUntilMoved(size, [&](std::size_t done) {
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

/// Writes `size` bytes at `offset`: the number written, fewer only when a write moved nothing, or -1 when a write
/// fails.
inline ssize_t WriteAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return RepeatUntilMoved(size, [&](std::size_t done) {
        return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

}  // namespace KVRA::ZTL::GENERIC::detail
