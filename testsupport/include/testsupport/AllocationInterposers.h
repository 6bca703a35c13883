#pragma once
// The allocation functions of the C library, replaced in a library that a tool preloads into a program (LD_PRELOAD)
// to make allocations fail as a machine out of memory would (shared test support; never part of the program). Every
// way of allocating counts (malloc, calloc, realloc, the aligned forms; the C++ operator new of the standard library
// allocates through malloc): each asks the tool's FailsAllocation() first and returns nothing with ENOMEM where it
// says so, else allocates as the C library does. Include it in one source file of the tool, which defines
// testsupport::FailsAllocation (it sets errno to ENOMEM for the allocation it fails).

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace testsupport {

/// Whether this allocation fails: defined by the tool that includes this header.
bool FailsAllocation();

/// The number an environment variable holds (its leading decimal digits); 0 where it is not set. Allocates nothing, so
/// an allocation may ask it.
inline unsigned long long NumberInVariable(const char* variable)
{
    unsigned long long number = 0;
    for (const char* c = std::getenv(variable); c != nullptr && *c >= '0' && *c <= '9'; ++c) {
        number = number * 10 + static_cast<unsigned long long>(*c - '0');
    }
    return number;
}

}  // namespace testsupport

extern "C" {

void* malloc(std::size_t size)
{
    return testsupport::FailsAllocation() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return testsupport::FailsAllocation() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    return testsupport::FailsAllocation() ? nullptr : __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return testsupport::FailsAllocation() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return testsupport::FailsAllocation() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (testsupport::FailsAllocation()) {
        return ENOMEM;
    }
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

}  // extern "C"
