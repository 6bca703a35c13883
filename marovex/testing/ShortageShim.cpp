// Preloaded (LD_PRELOAD) into the program by tests: the machine runs out of memory from a chosen moment on, and stays
// out of it, as a machine whose memory is gone by then would. From then on every allocation of the process (malloc,
// calloc, realloc, the aligned forms; operator new allocates through malloc) returns nothing with ENOMEM.
//   MAROVEX_TEST_SHORTAGE_AFTER_THROW  a part of the name of an error type as the compiler spells it
//                                      ("CQADOContentException"): from the first error of such a type the program
//                                      throws
//   MAROVEX_TEST_SHORTAGE_AFTER_OPEN   a name ("b.d"): from the first time the program opens an entry of that name
//                                      (open, openat), in whatever folder
//   MAROVEX_TEST_SHORTAGE_SPARED       a number N: the first N allocations from that moment on are still made
//   MAROVEX_TEST_SHORTAGE_ONCE         set: only the one allocation after those spared fails, the others are made
// Without the variables every call goes to the C library as it is. Never part of the program.

#include "testsupport/AllocationInterposers.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {

std::atomic<bool> g_short{false};
std::atomic<long> g_spared{0};  ///< allocations still made from the moment on; below 0 once one failed
std::atomic<bool> g_once{false};

using Throw = void (*)(void*, std::type_info*, void (*)(void*));
using OpenAt = int (*)(int, const char*, int, ...);

/// The shortage begins (once; getenv allocates nothing).
void BeginShortage()
{
    if (g_short.load(std::memory_order_relaxed)) {
        return;
    }
    g_spared.store(static_cast<long>(testsupport::NumberInVariable("MAROVEX_TEST_SHORTAGE_SPARED")),
                   std::memory_order_relaxed);
    g_once.store(std::getenv("MAROVEX_TEST_SHORTAGE_ONCE") != nullptr, std::memory_order_relaxed);
    g_short.store(true, std::memory_order_relaxed);
}

/// Whether `path` names an entry called `name` (its last component).
bool Names(const char* path, const char* name)
{
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

/// The shortage begins when `path`, about to be opened, names the entry of MAROVEX_TEST_SHORTAGE_AFTER_OPEN.
void Opening(const char* path)
{
    static const char* const trigger = std::getenv("MAROVEX_TEST_SHORTAGE_AFTER_OPEN");
    if (trigger != nullptr && *trigger != '\0' && Names(path, trigger)) {
        BeginShortage();
    }
}

/// The mode argument of an open that creates a file (read from `list`, the arguments after the flags); 0 for one
/// that does not.
unsigned ModeOf(int flags, va_list list)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(list, unsigned) : 0;
}

}  // namespace

/// True once the shortage has begun (errno then says so).
bool testsupport::FailsAllocation()
{
    if (!g_short.load(std::memory_order_relaxed)) {
        return false;
    }
    const long left = g_spared.fetch_sub(1, std::memory_order_relaxed);
    if (left > 0 || (left < 0 && g_once.load(std::memory_order_relaxed))) {
        return false;
    }
    errno = ENOMEM;
    return true;
}

extern "C" {

[[noreturn]] void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*))
{
    // Found before the shortage can begin: the look-up may allocate.
    static const auto next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    static const char* const trigger = std::getenv("MAROVEX_TEST_SHORTAGE_AFTER_THROW");
    if (trigger != nullptr && *trigger != '\0' && std::strstr(type->name(), trigger) != nullptr) {
        BeginShortage();
    }
    next(thrown, type, destroy);
    std::abort();  // the C++ runtime's throw does not return
}

// An open of a path is the open of that path from the working folder.
int open(const char* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const unsigned mode = ModeOf(flags, list);
    va_end(list);
    return openat(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto next = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    va_list list;
    va_start(list, flags);
    const unsigned mode = ModeOf(flags, list);
    va_end(list);
    Opening(path);
    return next(folder, path, flags, mode);
}

}  // extern "C"
