/*
 * Opens one entry below a folder descriptor without following a link, reporting through isLink and
 * ELOOP when a link stopped it, and lists a folder's entry names by reading getdents64 records
 * from a readable descriptor. Both work from descriptors only, so each step stays relative to the
 * folder the caller already holds.
 */
#include "platform/FolderStep.h"

#include "platform/SystemCall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

int OpenBelow(int parent, const std::string& name, int flags, bool& isLink, mode_t mode)
{
    isLink = false;
    // A single component only: anything else could reach outside parent or take more than one
    // step.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const int opened =
        RetryInterrupted([&] { return ::openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
    struct stat info {};
    if (opened >= 0) {
        if ((flags & O_PATH) == 0 || ::fstat(opened, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return opened;
        }
        ::close(opened);  // O_PATH | O_NOFOLLOW opened the link itself
        isLink = true;
    } else {
        // The entry is looked at, not followed: a link where the open found one, or any other failure.
        const int error = errno;
        isLink = ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        // The open's own error is kept unless a link is found, which then reads ELOOP.
        errno = error;
    }
    if (isLink) {
        errno = ELOOP;
    }
    return -1;
}

bool ReadFolderNames(int readable, std::vector<std::string>& names, bool rewind)
{
    names.clear();
    if (rewind && ::lseek(readable, 0, SEEK_SET) < 0) {
        return false;
    }
    alignas(8) char buffer[32768];
    for (;;) {
        const long got =
            RetryInterrupted([&] { return static_cast<int>(::syscall(SYS_getdents64, readable, buffer, sizeof buffer)); });
        if (got < 0) {
            // A failed read leaves no partial listing.
            names.clear();
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
            std::uint16_t length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const std::string_view name(buffer + at + 19);
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
            // A zero record length would never advance; jumping by got ends this batch and the
            // next read continues.
            at += length > 0 ? length : got;
        }
    }
}

}  // namespace platform
