#include "platform/FolderStep.h"

#include "platform/SystemCall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenBelow(int parent, const std::string& name, int flags, bool& isLink, mode_t mode)
{
    isLink = false;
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
        errno = error;
    }
    if (isLink) {
        errno = ELOOP;
    }
    return -1;
}

}  // namespace platform
