// Preloaded (LD_PRELOAD) into the program by tests: the program runs as on a machine of four processors (whatever
// the processors and the CPU quota of the test's own machine) where the system gives no thread, as under a process
// limit that is reached; every other call goes to the system as it is.
//   MAROVEX_TEST_THREADS_GIVEN  the number of threads the system starts (each later start fails with EAGAIN); every
//                               thread is started when it is not set.
//   MAROVEX_TEST_THREADS_EXIT   when set, a thread that is not given ends the process with exit(1) after a line on
//                               standard error, as a thread runtime does that cannot start its threads.
// Never part of the program.

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kProcessors = 4;

// The file naming the process's control groups, where the CPU quota is found: the shim hides it, so no quota applies.
bool IsControlGroups(const char* path)
{
    return path != nullptr && std::strcmp(path, "/proc/self/cgroup") == 0;
}

using Fopen = FILE* (*)(const char*, const char*);

FILE* OpenUnlessControlGroups(const char* name, const char* path, const char* mode)
{
    if (IsControlGroups(path)) {
        errno = ENOENT;
        return nullptr;
    }
    const Fopen system = reinterpret_cast<Fopen>(::dlsym(RTLD_NEXT, name));
    return system(path, mode);
}

}  // namespace

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set)
{
    if (size < sizeof(cpu_set_t)) {
        errno = EINVAL;
        return -1;
    }
    (void)pid;
    CPU_ZERO(set);
    for (int cpu = 0; cpu < kProcessors; ++cpu) {
        CPU_SET(cpu, set);
    }
    return 0;
}

extern "C" FILE* fopen(const char* path, const char* mode)
{
    return OpenUnlessControlGroups("fopen", path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    return OpenUnlessControlGroups("fopen64", path, mode);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    static const long given = [] {
        const char* text = std::getenv("MAROVEX_TEST_THREADS_GIVEN");
        return text != nullptr ? std::strtol(text, nullptr, 10) : -1L;
    }();
    static std::atomic<long> started{0};
    if (given >= 0 && started.fetch_add(1) >= given) {
        if (std::getenv("MAROVEX_TEST_THREADS_EXIT") != nullptr) {
            const char line[] = "thread runtime: Thread creation failed: Resource temporarily unavailable\n";
            (void)!::write(STDERR_FILENO, line, sizeof line - 1);
            std::exit(1);
        }
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create system = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return system(thread, attributes, start, argument);
}
