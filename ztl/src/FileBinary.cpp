/*
 * Reads and writes binary files over standard streams, reporting every failure as
 * std::ios_base::failure through Fail. IFileBinary opens its path once through
 * detail::OpenRegularFile and hands the descriptor to its stream, so later size queries use fstat
 * on that same descriptor. OFileBinary opens by path and measures its size by path after flushing.
 * Both use SeekDirection for positioning, and an unknown origin makes their seek do nothing.
 */
#include "ztl/FileBinary.h"

#include "ztl/PosixFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ios>
#include <limits>
#include <system_error>

#include <boost/numeric/conversion/cast.hpp>

namespace KVRA::ZTL::GENERIC {

namespace {

[[noreturn]] void Fail(const char* text)
{
    throw std::ios_base::failure(text, std::make_error_code(std::io_errc::stream));
}

constexpr const char* kInvalidState = "Invalid stream state";
constexpr const char* kInvalidPosition = "Invalid stream position";

// Maps the origin constants to stream directions; known tells whether origin was one of the three.
std::ios_base::seekdir SeekDirection(std::uint32_t origin, bool& known)
{
    known = true;
    switch (origin) {
    case SEEK_ORIGIN_BEGIN:
        return std::ios_base::beg;
    case SEEK_ORIGIN_CURRENT:
        return std::ios_base::cur;
    case SEEK_ORIGIN_END:
        return std::ios_base::end;
    default:
        known = false;
        return std::ios_base::beg;
    }
}

/// The size of an output file, by its path (the writer's own file).
std::int64_t PathSize(const std::string& path)
{
    // The size comes from the file system rather than the stream, so unflushed bytes count only
    // after the caller flushes.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        Fail(kInvalidState);
    }
    return boost::numeric_cast<std::int64_t>(size);
}

// fstat on the held descriptor measures the file that was opened, even if its path now names
// another.
std::int64_t FileSize(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        Fail(kInvalidState);
    }
    return boost::numeric_cast<std::int64_t>(info.st_size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IFileBinary

IFileBinary::IFileBinary(std::string path, std::uint32_t mode) : m_path(std::move(path))
{
    std::ios_base::openmode openMode = std::ios_base::in | std::ios_base::binary;
    // Only the two read modes are accepted; FILE_MODE_READ_AT_END starts at the end of the file.
    if (mode == FILE_MODE_READ_AT_END) {
        openMode |= std::ios_base::ate;
    } else if (mode != FILE_MODE_READ) {
        Fail(kInvalidState);
    }
    bool notRegular = false;
    const int descriptor = detail::OpenRegularFile(m_path.c_str(), O_RDONLY, notRegular);
    // A negative descriptor means the path could not be opened as a regular file.
    if (descriptor < 0) {
        Fail(kInvalidState);
    }
    // The stream reads the file the descriptor holds: no name is looked up again.
    if (!m_stream.Open(descriptor)) {
        Fail(kInvalidState);
    }
    // Kept so CheckReadable and GetSize can fstat the file being read.
    m_descriptor = descriptor;
    if ((openMode & std::ios_base::ate) != 0 && !m_stream.seekg(0, std::ios_base::end)) {
        Fail(kInvalidState);
    }
}

IFileBinary::~IFileBinary() = default;

void IFileBinary::Read(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    m_stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
    // A short read sets eofbit. The bytes read stay in destination, but unlike ReadSome their
    // count is not reported.
    if (m_stream.eof()) {
        Fail("IFileBinary hit EOF during reading.");
    }
    if (!m_stream) {
        Fail(kInvalidState);
    }
}

std::uint32_t IFileBinary::ReadSome(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    m_stream.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::uint32_t>(m_stream.gcount());
    if (m_stream.eof()) {
        // Clearing the flags keeps the stream usable after a short read at the end.
        m_stream.clear();
        return got;
    }
    if (!m_stream) {
        Fail("Bad IFileBinary stream state");
    }
    return got;
}

void IFileBinary::Skip(std::uint32_t count)
{
    if (count == 0 || IsEof()) {
        return;
    }
    // kSkipToEnd maps to the largest streamsize, which ignore treats as no limit.
    const std::streamsize n =
        count == kSkipToEnd ? std::numeric_limits<std::streamsize>::max() : static_cast<std::streamsize>(count);
    m_stream.ignore(n);
    if (m_stream.fail()) {
        Fail(kInvalidState);
    }
    // Reaching the end while skipping is no error; keep the stream usable for positioning.
    m_stream.clear();
}

bool IFileBinary::IsEof()
{
    if (m_stream.fail()) {
        Fail(kInvalidState);
    }
    if (m_stream.eof()) {
        return true;
    }
    // peek sets eofbit at the end; the flags are cleared so the stream can still seek.
    if (m_stream.peek() == std::istream::traits_type::eof()) {
        m_stream.clear();
        return true;
    }
    return false;
}

bool IFileBinary::CheckReadable(std::uint64_t count)
{
    const std::int64_t position = GetReadPos();
    const std::int64_t size = FileSize(m_descriptor);
    // A position past the end counts as no bytes left. The method either returns true or throws.
    const std::uint64_t left = size > position ? static_cast<std::uint64_t>(size - position) : 0;
    if (count > left) {
        Fail("IFileBinary hit EOF during reading.");
    }
    return true;
}

std::int64_t IFileBinary::GetReadPos()
{
    const std::streamoff position = m_stream.tellg();
    if (position < 0) {
        Fail(kInvalidPosition);
    }
    return position;
}

void IFileBinary::SetReadPos(std::uint32_t origin, std::int64_t offset)
{
    bool known = false;
    const std::ios_base::seekdir direction = SeekDirection(origin, known);
    if (!known) {
        // An unknown origin leaves the position unchanged and raises no error.
        return;
    }
    m_stream.seekg(offset, direction);
    if (!m_stream) {
        Fail(kInvalidState);
    }
}

std::int64_t IFileBinary::GetSize()
{
    const std::int64_t size = FileSize(m_descriptor);
    if (!m_stream) {
        Fail(kInvalidState);
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// OFileBinary

OFileBinary::OFileBinary(std::string path, std::uint32_t mode) : m_path(std::move(path))
{
    std::ios_base::openmode openMode = std::ios_base::out | std::ios_base::binary;
    // Append writes every block at the end and overwrite empties the file first; any other mode
    // throws.
    if (mode == FILE_MODE_APPEND) {
        openMode |= std::ios_base::app;
    } else if (mode == FILE_MODE_OVERWRITE) {
        openMode |= std::ios_base::trunc;
    } else {
        Fail(kInvalidState);
    }
    m_stream.open(m_path, openMode);
    if (!m_stream.is_open() || !m_stream) {
        Fail(kInvalidState);
    }
}

void OFileBinary::Write(const void* source, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    m_stream.write(static_cast<const char*>(source), static_cast<std::streamsize>(count));
    if (!m_stream) {
        Fail(kInvalidState);
    }
}

std::int64_t OFileBinary::GetWritePos()
{
    const std::streamoff position = m_stream.tellp();
    if (position < 0) {
        Fail(kInvalidPosition);
    }
    return position;
}

void OFileBinary::SetWritePos(std::uint32_t origin, std::int64_t offset)
{
    bool known = false;
    const std::ios_base::seekdir direction = SeekDirection(origin, known);
    if (!known) {
        return;
    }
    m_stream.seekp(offset, direction);
    if (!m_stream) {
        Fail(kInvalidState);
    }
}

std::int64_t OFileBinary::GetSize()
{
    // Buffered bytes count as part of the file.
    m_stream.flush();
    // A failed flush shows up in the stream check below, after the size has been read.
    const std::int64_t size = PathSize(m_path);
    if (!m_stream) {
        Fail(kInvalidState);
    }
    return size;
}

}  // namespace KVRA::ZTL::GENERIC
