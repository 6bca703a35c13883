// The operator new of a suite linking marovex_failing_allocation (testsupport/FailingAllocation.h): malloc, unless a
// FailingAllocation asks that this allocation fail; counted while a CountedAllocations lives.

#include "testsupport/FailingAllocation.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Failures are considered only while this is set, that is, while a FailingAllocation lives;
// allocations before arming do not advance the count.
std::atomic<bool> g_armed{false};
// Numbers allocations from 1 since arming; the one whose number equals g_failAt fails. For
// example, with FailingAllocation(3) the first two succeed, the third returns nothing, and the
// fourth and later succeed again because the count has passed 3.
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_failAt{0};
// Lets a test tell a run that reached the chosen allocation from one that ended before it.
std::atomic<bool> g_reached{false};
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_countedBytes{0};

/// True when this allocation is the one asked to fail.
bool Fails()
{
    // fetch_add gives each allocation its own number even across threads, so exactly one
    // allocation matches. A target of 0 never matches, because count + 1 is at least 1.
    if (g_armed.load(std::memory_order_relaxed) &&
        g_count.fetch_add(1, std::memory_order_relaxed) + 1 == g_failAt.load(std::memory_order_relaxed)) {
        g_reached.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

/// The memory, or nothing where this allocation fails or malloc has none.
void* Memory(std::size_t size, std::size_t alignment = 0) noexcept
{
    if (Fails()) {
        return nullptr;
    }
    // Bytes are counted as requested, before the zero-size adjustment below. An allocation made to
    // fail adds nothing.
    if (g_counting.load(std::memory_order_relaxed)) {
        g_countedBytes.fetch_add(size, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would read as a failure; asking for 1 byte keeps a
    // zero-size new non-null.
    size = size == 0 ? 1 : size;
    // An alignment of 0 comes from the unaligned forms and takes plain malloc.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    // aligned_alloc takes a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    // The throwing forms turn null into bad_alloc; the nothrow forms return Memory's result
    // directly.
    if (void* memory = Memory(size, alignment)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

// Every form allocates through malloc (or aligned_alloc) and frees through free: a sanitizer that watches the pairs
// sees them match.
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Memory(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Memory(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Memory(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Memory(size, static_cast<std::size_t>(alignment));
}

// Memory from aligned_alloc is released with free too, so every form of delete uses free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace testsupport {

// The count and the reached flag are reset and the target is set before arming. No allocation can
// be judged against an older target.
FailingAllocation::FailingAllocation(std::size_t n)
{
    g_reached.store(false);
    g_count.store(0);
    g_failAt.store(n);
    g_armed.store(true);
}

FailingAllocation::~FailingAllocation()
{
    g_armed.store(false);
}

bool FailingAllocation::Reached() const
{
    return g_reached.load();
}

// The total is cleared before counting starts, so Bytes covers only this object's lifetime.
CountedAllocations::CountedAllocations()
{
    g_countedBytes.store(0);
    g_counting.store(true);
}

CountedAllocations::~CountedAllocations()
{
    g_counting.store(false);
}

std::size_t CountedAllocations::Bytes() const
{
    return g_countedBytes.load();
}

}  // namespace testsupport
