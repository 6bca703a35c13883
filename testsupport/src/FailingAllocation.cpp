// The operator new of a suite linking marovex_failing_allocation (testsupport/FailingAllocation.h): malloc, unless a
// FailingAllocation asks that this allocation fail.

#include "testsupport/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_failAt{0};
std::atomic<bool> g_reached{false};

void* Allocate(std::size_t size)
{
    if (g_armed.load(std::memory_order_relaxed) &&
        g_count.fetch_add(1, std::memory_order_relaxed) + 1 == g_failAt.load(std::memory_order_relaxed)) {
        g_reached.store(true, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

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

namespace testsupport {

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

}  // namespace testsupport
