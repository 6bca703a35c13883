#include "qadocontainer/FileAccessLOWSTDIO.h"

#include "qadodef/QADOException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace KVRA::QADO::CONTAINER {

namespace {

constexpr const char* kSourceFile = "FileAccessLOWSTDIO.cpp";
constexpr std::int32_t kInvalidModeCode = 98;
constexpr std::int32_t kLowLevelIoCode = 116;

// Other openers are never locked out on this platform: descriptors carry no sharing mode.
constexpr int kFlags[] = {
    O_RDONLY,                     // 0
    O_RDWR,                       // 1
    O_WRONLY,                     // 2
    O_RDWR | O_CREAT | O_TRUNC,   // 3
    O_WRONLY | O_CREAT | O_TRUNC, // 4
};

[[noreturn]] void RaiseIo(std::int32_t line, const char* message)
{
    throw CQADOFileException(kLowLevelIoCode, kSourceFile, line, "", message);
}

off_t Position(int handle, off_t offset, int whence, std::int32_t line, const char* message)
{
    const off_t result = ::lseek(handle, offset, whence);
    if (result < 0) {
        RaiseIo(line, message);
    }
    return result;
}

}  // namespace

CFileAccessLOWSTDIO::~CFileAccessLOWSTDIO()
{
    Close();
}

CFileAccessLOWSTDIO::CFileAccessLOWSTDIO(CFileAccessLOWSTDIO&& other) noexcept
    : m_handle(std::exchange(other.m_handle, InvalidHandle))
{
}

CFileAccessLOWSTDIO& CFileAccessLOWSTDIO::operator=(CFileAccessLOWSTDIO&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, InvalidHandle);
    }
    return *this;
}

bool CFileAccessLOWSTDIO::Open(const std::string& path, std::uint32_t mode)
{
    if (IsOpen()) {
        return true;
    }
    if (mode > WriteCreate) {
        throw CQADOFileException(kInvalidModeCode, kSourceFile, 92, path, "invalid access mode");
    }
    int handle = InvalidHandle;
    do {
        handle = ::open(path.c_str(), kFlags[mode] | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        return false;
    }
    // A directory opens for reading on this platform but is no container file.
    struct stat info {};
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void CFileAccessLOWSTDIO::Attach(int handle)
{
    Close();
    m_handle = handle < 0 ? InvalidHandle : handle;
}

bool CFileAccessLOWSTDIO::Close()
{
    if (!IsOpen()) {
        return false;
    }
    const int handle = std::exchange(m_handle, InvalidHandle);
    return ::close(handle) == 0;
}

std::uint64_t CFileAccessLOWSTDIO::Tell() const
{
    return static_cast<std::uint64_t>(Position(m_handle, 0, SEEK_CUR, 216, "telling failed for low level IO"));
}

std::uint64_t CFileAccessLOWSTDIO::GetLength() const
{
    // One status call instead of seeking to the end and back: the records are read a few bytes at a time and
    // every read checks the bytes left. The size is the one the file has now (a file being written grows).
    struct stat info {};
    if (::fstat(m_handle, &info) != 0 || info.st_size < 0) {
        RaiseIo(189, "file length failed for low level IO");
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
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        RaiseIo(232, "seeking failed for low level IO");
    }
    Position(m_handle, static_cast<off_t>(position), SEEK_SET, 232, "seeking failed for low level IO");
}

}  // namespace KVRA::QADO::CONTAINER
