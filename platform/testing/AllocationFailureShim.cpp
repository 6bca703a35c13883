// Preloaded (LD_PRELOAD) into the converter by scripts/allocation-sweep.py and by the tests of a run out of memory:
// counts the allocations a run makes and lets one of them fail, or every one from a point on, as a machine out of
// memory would at that point.
//   MAROVEX_FAIL_ALLOCATION=N        the N-th allocation of the process (from 1) returns nothing with ENOMEM;
//                                    every other one is made as usual
//   MAROVEX_FAIL_ALLOCATIONS_FROM=N  the N-th allocation and every one after it return nothing with ENOMEM: a shortage
//                                    that stays (what the run does after it, the C library's own work included, finds
//                                    no memory either)
//   MAROVEX_ALLOCATION_COUNT=FILE    the number of allocations the process made is written to FILE when it ends
// Every way of allocating of the C library counts (malloc, calloc, realloc, the aligned forms); the C++ operator
// new of the standard library allocates through malloc. Counting begins where the program's own start does (the C
// library's start of the program, before the program's static initialisation): what the shared libraries allocate
// while they are loaded and initialised, before the program has any say, is not counted and never fails. Without the
// variables every call goes to the C library as it is. A tool of the allocation sweeps and the tests, never part of
// the program.

#include "testsupport/AllocationInterposers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_started{false};
std::atomic<unsigned long long> g_count{0};
std::atomic<unsigned long long> g_failAt{0};
std::atomic<unsigned long long> g_failFrom{0};
std::atomic<bool> g_read{false};

/// The variables are read on the first allocation (getenv allocates nothing).
void ReadSettings()
{
    if (g_read.load(std::memory_order_acquire)) {
        return;
    }
    g_failAt.store(testsupport::NumberInVariable("MAROVEX_FAIL_ALLOCATION"), std::memory_order_relaxed);
    g_failFrom.store(testsupport::NumberInVariable("MAROVEX_FAIL_ALLOCATIONS_FROM"), std::memory_order_relaxed);
    g_read.store(true, std::memory_order_release);
}

/// Writes the count where MAROVEX_ALLOCATION_COUNT says, without allocating.
__attribute__((destructor)) void WriteCount()
{
    const char* path = std::getenv("MAROVEX_ALLOCATION_COUNT");
    if (path == nullptr) {
        return;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%llu\n", g_count.load());
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, text, static_cast<std::size_t>(length));
        ::close(fd);
    }
}

}  // namespace

/// Counts one allocation of the program; true when it is one that fails.
bool testsupport::FailsAllocation()
{
    if (!g_started.load(std::memory_order_relaxed)) {
        return false;
    }
    ReadSettings();
    const unsigned long long number = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const unsigned long long from = g_failFrom.load(std::memory_order_relaxed);
    if (number == g_failAt.load(std::memory_order_relaxed) || (from != 0 && number >= from)) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

extern "C" {

using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*);

/// The C library's start of the program: counting begins here.
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd)
{
    const auto start = reinterpret_cast<StartMain>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    g_started.store(true, std::memory_order_relaxed);
    return start(main, argc, argv, init, fini, rtldFini, stackEnd);
}

}  // extern "C"
