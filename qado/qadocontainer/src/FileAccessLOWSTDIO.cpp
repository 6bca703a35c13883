/*
 * Implements the file of FileAccessLOWSTDIO.h on POSIX descriptors. Open maps the access mode to
 * open flags; Tell and Seek only read or store the kept position; every transfer is a positioned
 * pread or pwrite, retried on EINTR. Read hands requests of kReadAhead bytes or more straight to
 * pread and smaller ones to ReadView, which serves them from the window and calls Fill when the
 * window lacks them. Write drops the window first, so later reads fetch what it wrote.
 */
#include "qadocontainer/FileAccessLOWSTDIO.h"

#include "qadodef/QADOException.h"

#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace KVRA::QADO::CONTAINER {

namespace {

constexpr const char* kSourceFile = "FileAccessLOWSTDIO.cpp";
constexpr std::int32_t kInvalidModeCode = 98;
constexpr std::int32_t kLowLevelIoCode = 116;
/// Bytes fetched by a read that does not follow the one before (a record looked up somewhere in the file).
constexpr std::size_t kFirstFill = 4096;

// Other openers are never locked out on this platform: descriptors carry no sharing mode.
constexpr int kFlags[] = {
    O_RDONLY,                     // 0
    O_RDWR,                       // 1
    O_WRONLY,                     // 2
    O_RDWR | O_CREAT | O_TRUNC,   // 3
    O_WRONLY | O_CREAT | O_TRUNC, // 4
};

// The largest position pread and pwrite can take as an off_t: Seek raises above it, Read treats it
// as the end of the file, and Write fails.
constexpr std::uint64_t kLargestPosition = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

/// The error names the file it happened to (the path it was opened with).
[[noreturn]] void RaiseIo(std::int32_t line, const std::string& message, const std::string& path)
{
    throw CQADOFileException(kLowLevelIoCode, kSourceFile, line, path, message);
}

std::string NotOpen(const char* operation)
{
    return std::string(operation) + ": the file is not open";
}

// One pread or pwrite call, repeated when a signal interrupted it.
template <class Call>
ssize_t Retry(Call call)
{
    ssize_t result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

CFileAccessLOWSTDIO::~CFileAccessLOWSTDIO()
{
    Close();
}

CFileAccessLOWSTDIO::CFileAccessLOWSTDIO(CFileAccessLOWSTDIO&& other) noexcept
    : m_handle(std::exchange(other.m_handle, InvalidHandle)),
      m_position(std::exchange(other.m_position, 0)),
      m_window(std::move(other.m_window)),
      m_windowCapacity(std::exchange(other.m_windowCapacity, 0)),
      m_windowStart(std::exchange(other.m_windowStart, 0)),
      m_windowSize(std::exchange(other.m_windowSize, 0)),
      m_path(std::move(other.m_path))
{
}

CFileAccessLOWSTDIO& CFileAccessLOWSTDIO::operator=(CFileAccessLOWSTDIO&& other) noexcept
{
    // Skipped for self-assignment, where Close would release the descriptor being kept.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, InvalidHandle);
        m_position = std::exchange(other.m_position, 0);
        m_window = std::move(other.m_window);
        m_windowCapacity = std::exchange(other.m_windowCapacity, 0);
        m_windowStart = std::exchange(other.m_windowStart, 0);
        m_windowSize = std::exchange(other.m_windowSize, 0);
        m_path = std::move(other.m_path);
    }
    return *this;
}

bool CFileAccessLOWSTDIO::Open(const std::string& path, std::uint32_t mode)
{
    // Tested before the mode, so an open file returns true even for an invalid or truncating mode,
    // and the new path is never touched.
    if (IsOpen()) {
        return true;
    }
    if (mode > WriteCreate) {
        throw CQADOFileException(kInvalidModeCode, kSourceFile, 92, path, "invalid access mode");
    }
    if (mode == ReadShared) {
        // A test holds the run here, between the checks of an analysis by its path and the reader's open.
        platform::HoldForTest("MAROVEX_TEST_HOLD_BEFORE_READING", true);
    }
    // Opened as an input (platform/InputFolders.h), without waiting: a FIFO, device or directory put in the file's
    // place is no container file and must not stop the run.
    bool notRegular = false;
    const int handle = platform::OpenInputFile(path, kFlags[mode], notRegular, 0666);
    if (handle < 0) {
        return false;
    }
    m_handle = handle;
    m_position = 0;
    m_path = path;
    DropWindow();
    return true;
}

void CFileAccessLOWSTDIO::Attach(int handle)
{
    Close();
    m_path.clear();
    // A negative handle leaves the object closed; for a valid one the descriptor's own position is
    // taken once, and a failing lseek (-1) counts as 0.
    m_handle = handle < 0 ? InvalidHandle : handle;
    const off_t position = m_handle == InvalidHandle ? 0 : ::lseek(m_handle, 0, SEEK_CUR);
    m_position = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    DropWindow();
}

bool CFileAccessLOWSTDIO::Close()
{
    // The window and position are reset even when nothing is open; the handle is invalidated even
    // if close fails, which only shows as false.
    DropWindow();
    m_position = 0;
    if (!IsOpen()) {
        return false;
    }
    const int handle = std::exchange(m_handle, InvalidHandle);
    return ::close(handle) == 0;
}

std::uint64_t CFileAccessLOWSTDIO::Tell() const
{
    if (!IsOpen()) {
        RaiseIo(216, NotOpen("telling failed for low level IO"), m_path);
    }
    return m_position;
}

std::uint64_t CFileAccessLOWSTDIO::GetLength() const
{
    // The size the file has now (a file being written grows).
    struct stat info {};
    // On a closed object, fstat on InvalidHandle fails, and the message then says the file is not
    // open instead of quoting errno.
    if (::fstat(m_handle, &info) != 0 || info.st_size < 0) {
        RaiseIo(189, IsOpen() ? "file length failed for low level IO: " + std::string(std::strerror(errno))
                              : NotOpen("file length failed for low level IO"),
                m_path);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t CFileAccessLOWSTDIO::BytesLeft() const
{
    const std::uint64_t position = Tell();
    const std::uint64_t length = GetLength();
    return length > position ? length - position : 0;
}

void CFileAccessLOWSTDIO::Seek(std::uint64_t position)
{
    if (!IsOpen()) {
        RaiseIo(232, NotOpen("seeking failed for low level IO"), m_path);
    }
    if (position > kLargestPosition) {
        // A position taken from a damaged index or record.
        RaiseIo(232,
                "seeking failed for low level IO: the position " + std::to_string(position) +
                    " lies beyond any file",
                m_path);
    }
    // Only stored: a position past the end of the file is accepted, and reads there give 0.
    m_position = position;
}

std::int64_t CFileAccessLOWSTDIO::Read(void* destination, std::size_t count)
{
    if (!IsOpen()) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    // The window is left as it was; a failed pread returns -1 with the position unchanged.
    if (count >= kReadAhead) {
        // Large reads go straight into the caller's memory.
        if (m_position > kLargestPosition) {
            return 0;
        }
        const ssize_t got = Retry([&] {
            return ::pread(m_handle, destination, count, static_cast<off_t>(m_position));
        });
        if (got > 0) {
            m_position += static_cast<std::uint64_t>(got);
        }
        return got;
    }
    std::span<const std::uint8_t> view;
    if (!ReadView(count, view)) {
        return -1;
    }
    if (!view.empty()) {
        std::memcpy(destination, view.data(), view.size());
    }
    return static_cast<std::int64_t>(view.size());
}

std::int64_t CFileAccessLOWSTDIO::Write(const void* source, std::size_t count)
{
    if (!IsOpen() || m_position > kLargestPosition) {
        return -1;
    }
    // Dropped before writing so that no later read is served old window bytes for the range just
    // written.
    DropWindow();
    const ssize_t written = Retry([&] {
        return ::pwrite(m_handle, source, count, static_cast<off_t>(m_position));
    });
    if (written > 0) {
        m_position += static_cast<std::uint64_t>(written);
    }
    return written;
}

bool CFileAccessLOWSTDIO::ReadView(std::size_t count, std::span<const std::uint8_t>& view)
{
    view = {};
    if (!IsOpen()) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    // A position exactly at the window's end still counts as inside, with no bytes left. Example:
    // a 4096-byte window at 0 and position 4096 give offset 4096, so any count calls Fill, which
    // keeps 0 bytes and starts a new window at 4096.
    const bool inside = m_windowSize != 0 && m_position >= m_windowStart &&
                        m_position - m_windowStart <= m_windowSize;
    const std::size_t offset = inside ? static_cast<std::size_t>(m_position - m_windowStart) : 0;
    if (!inside || m_windowSize - offset < count) {
        if (!Fill(count)) {
            return false;
        }
    }
    const std::size_t start = static_cast<std::size_t>(m_position - m_windowStart);
    // Fewer than count bytes remain when the file ended during Fill; at the end of the file the
    // view is empty and the result is still true.
    const std::size_t available = m_windowSize > start ? m_windowSize - start : 0;
    view = std::span<const std::uint8_t>(m_window.get() + start, std::min(count, available));
    m_position += view.size();
    return true;
}

void CFileAccessLOWSTDIO::TrimWindow() noexcept
{
    // A window of the usual size or smaller is kept, so trimming after ordinary reads costs no
    // reallocation.
    if (m_windowCapacity > kReadAhead) {
        m_window.reset();
        m_windowCapacity = 0;
        m_windowSize = 0;
    }
}

bool CFileAccessLOWSTDIO::Fill(std::size_t count)
{
    // Bytes of the window at and after the position are kept; the rest is read anew from the file.
    const bool inside = m_windowSize != 0 && m_position >= m_windowStart &&
                        m_position - m_windowStart <= m_windowSize;
    // Following means the position lies at most kReadAhead bytes past the window's end, so a full
    // read-ahead is fetched; otherwise only kFirstFill. Example: window [0, 4096) and position
    // 4100 give want = max(count, kReadAhead) with nothing kept.
    const bool following = m_windowSize != 0 && m_position >= m_windowStart &&
                           m_position - m_windowStart <= m_windowSize + kReadAhead;
    const std::size_t keep = inside ? m_windowSize - static_cast<std::size_t>(m_position - m_windowStart) : 0;
    std::size_t want = std::max(count, following ? kReadAhead : kFirstFill);
    // Only a request above both the present capacity and the read-ahead asks the file's length.
    // Example: 2^40 bytes at position 100 of a 786432-byte file, with nothing kept, is cut to want
    // = 786332.
    if (count > std::max(m_windowCapacity, kReadAhead)) {
        // A large request (a long spectrum, or a size read from damaged bytes) is bounded by the file first.
        std::uint64_t length = 0;
        try {
            length = GetLength();
        } catch (const CQADOFileException&) {
            DropWindow();
            return false;
        }
        const std::uint64_t left = length > m_position ? length - m_position : 0;
        // want never drops below keep, so the copy of the kept tail and the fill loop stay inside
        // the buffer.
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, std::max<std::uint64_t>(left, keep)));
    }
    if (want > m_windowCapacity) {
        auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(want);
        if (keep != 0) {
            std::memcpy(larger.get(), m_window.get() + (m_windowSize - keep), keep);
        }
        m_window = std::move(larger);
        m_windowCapacity = want;
    } else if (keep != 0 && keep != m_windowSize) {
        std::memmove(m_window.get(), m_window.get() + (m_windowSize - keep), keep);
    }
    m_windowStart = m_position;
    m_windowSize = keep;
    // pread may return fewer bytes than asked, so this loops until want bytes, the end of the file
    // (0) or the largest position; a short file leaves a smaller window and still returns true.
    while (m_windowSize < want) {
        const std::uint64_t at = m_windowStart + m_windowSize;
        if (at > kLargestPosition) {
            break;
        }
        const ssize_t got = Retry([&] {
            return ::pread(m_handle, m_window.get() + m_windowSize, want - m_windowSize, static_cast<off_t>(at));
        });
        if (got < 0) {
            DropWindow();
            return false;
        }
        if (got == 0) {
            break;
        }
        m_windowSize += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace KVRA::QADO::CONTAINER
