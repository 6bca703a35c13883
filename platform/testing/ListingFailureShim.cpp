// Preloaded (LD_PRELOAD) into the program by tests: the listing of one folder fails as an error of the storage makes
// it fail (EIO); every other call goes to the system as it is.
//   MAROVEX_TEST_UNLISTABLE        the folder (its real path, as /proc/self/fd shows a descriptor of it): reading its
//                                  entries (getdents64) fails with EIO;
//   MAROVEX_TEST_UNLISTABLE_AFTER  the number of listings of it that read it as it is before the others fail (0 when
//                                  not set): a storage that fails once the folder was listed;
//   MAROVEX_TEST_LISTABLE_BELOW    a folder (its real path): reading the entries of any folder that is neither it nor
//                                  in it fails with EIO, so that a run that lists anything else ends on it.
// Never part of the program.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `path` is the folder `folder` or lies in it.
bool AtOrBelow(const char* path, const char* folder)
{
    const std::size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Whether reading the entries of the folder open at `descriptor` fails: a descriptor of the folder that fails, once
// the listings that read it are done, or of any folder outside the one that may be listed. A listing begins where a
// descriptor stands at the start of the folder.
bool FailsListing(long descriptor)
{
    static const char* const folder = std::getenv("MAROVEX_TEST_UNLISTABLE");
    static const char* const listable = std::getenv("MAROVEX_TEST_LISTABLE_BELOW");
    static const long after = [] {
        const char* text = std::getenv("MAROVEX_TEST_UNLISTABLE_AFTER");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    static std::atomic<long> listings{0};
    if (folder == nullptr && listable == nullptr) {
        return false;
    }
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%ld", descriptor);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    if (listable != nullptr) {
        return !AtOrBelow(path, listable);
    }
    if (std::strcmp(path, folder) != 0) {
        return false;
    }
    const bool begins = ::lseek(static_cast<int>(descriptor), 0, SEEK_CUR) == 0;
    return (begins ? ++listings : listings.load()) > after;
}

}  // namespace

extern "C" long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long& argument : arguments) {
        argument = va_arg(list, long);
    }
    va_end(list);
    using System = long (*)(long, ...);
    static const System system = reinterpret_cast<System>(::dlsym(RTLD_NEXT, "syscall"));
    if (number == SYS_getdents64 && FailsListing(arguments[0])) {
        errno = EIO;
        return -1;
    }
    return system(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
