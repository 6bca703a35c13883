// Preloaded (LD_PRELOAD) into the converter by marovex_e2e_bench for the rows that set the storing of outputs on a
// disk against other ways of storing them, chosen by MAROVEX_BENCH_STORAGE:
//   none      every request to store data on the disk returns at once, having done nothing: the floor, the
//             conversion with storing costing nothing;
//   per-file  every regular file opened for writing is stored with one fsync as it is closed, and the program's
//             own requests return at once: the files of a set stored one after another, as each is finished.
// Without the variable (or with another value) every call goes to the system as it is.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

enum class Storage { System, None, PerFile };

Storage Chosen()
{
    static const Storage chosen = [] {
        const char* value = std::getenv("MAROVEX_BENCH_STORAGE");
        if (value == nullptr) {
            return Storage::System;
        }
        if (std::strcmp(value, "none") == 0) {
            return Storage::None;
        }
        return std::strcmp(value, "per-file") == 0 ? Storage::PerFile : Storage::System;
    }();
    return chosen;
}

long SystemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    return ::syscall(number, a, b, c, d);
}

}  // namespace

extern "C" {

int fsync(int descriptor)
{
    return Chosen() == Storage::None ? 0 : static_cast<int>(SystemCall(SYS_fsync, descriptor));
}

int fdatasync(int descriptor)
{
    return Chosen() == Storage::System ? static_cast<int>(SystemCall(SYS_fdatasync, descriptor)) : 0;
}

int syncfs(int descriptor)
{
    return Chosen() == Storage::System ? static_cast<int>(SystemCall(SYS_syncfs, descriptor)) : 0;
}

int sync_file_range(int descriptor, off64_t offset, off64_t length, unsigned int flags)
{
    return Chosen() == Storage::System
               ? static_cast<int>(SystemCall(SYS_sync_file_range, descriptor, offset, length, flags))
               : 0;
}

void sync()
{
    if (Chosen() == Storage::System) {
        SystemCall(SYS_sync);
    }
}

int close(int descriptor)
{
    if (Chosen() == Storage::PerFile) {
        struct stat status {};
        const long access = SystemCall(SYS_fcntl, descriptor, F_GETFL) & O_ACCMODE;
        if (SystemCall(SYS_fstat, descriptor, reinterpret_cast<long>(&status)) == 0 && S_ISREG(status.st_mode) &&
            access != O_RDONLY) {
            SystemCall(SYS_fsync, descriptor);
        }
    }
    return static_cast<int>(SystemCall(SYS_close, descriptor));
}

}  // extern "C"
