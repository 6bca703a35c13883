/*
 * Reads a descriptor or a path into memory up to a byte limit, and reports in BoundedFile how the
 * read ended along with the file's mode, owner and any errno.
 */
#include "ztl/PosixFile.h"

namespace KVRA::ZTL::GENERIC::detail {

BoundedFile ReadToEndBounded(int fd, std::size_t limit)
{
    BoundedFile file;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.end = BoundedReadEnd::ReadFailed;
        file.error = errno;
        return file;
    }
    file.length = static_cast<std::int64_t>(info.st_size);
    file.mode = info.st_mode;
    file.owner = info.st_uid;
    // Only a regular file's size is trusted for refusing early; other kinds of file are read and
    // checked chunk by chunk.
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) {
            file.end = BoundedReadEnd::TooLarge;
            return file;
        }
        file.bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t chunk[64 * 1024];
    bool grew = false;
    const bool read = ReadToEnd(fd, chunk, sizeof chunk, [&](const std::uint8_t* data, std::size_t size) {
        // Written as a subtraction so it cannot overflow; bytes never exceeds limit, so limit
        // minus its size cannot wrap.
        if (size > limit - file.bytes.size()) {
            grew = true;
            return false;
        }
        file.bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    // grew is tested before read, so a stop asked for by the callback is reported as GrewTooLarge
    // rather than as a read error.
    if (grew) {
        file.end = BoundedReadEnd::GrewTooLarge;
    } else if (!read) {
        file.end = BoundedReadEnd::ReadFailed;
        file.error = errno;
    } else {
        file.end = BoundedReadEnd::Read;
    }
    return file;
}

BoundedFile ReadFileBounded(const std::string& path, std::size_t limit)
{
    struct stat opened {};
    const FileDescriptor fd(platform::OpenInputFile(path, O_RDONLY, opened));
    if (fd.Get() < 0) {
        BoundedFile file;
        // A nonzero mode from the failed open means the path exists but was refused, rather than
        // missing.
        file.end = opened.st_mode != 0 ? BoundedReadEnd::NotRegular : BoundedReadEnd::NotOpened;
        file.mode = opened.st_mode;
        file.owner = opened.st_uid;
        file.error = errno;
        return file;
    }
    return ReadToEndBounded(fd.Get(), limit);
}

}  // namespace KVRA::ZTL::GENERIC::detail
