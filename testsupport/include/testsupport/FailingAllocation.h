#pragma once
// One allocation of the code under test made to fail, as a machine out of memory would fail it, and the allocations
// of a call counted (shared test-support library marovex_failing_allocation; never linked into the program). A suite
// linking it allocates through this library's operator new, which is inert (two loads of a flag) until a test arms
// it.

#include <cstddef>
#include <new>
#include <utility>

namespace testsupport {

/// While the object lives, the `n`-th allocation through operator new (from 1, counted on every thread, every form)
/// raises std::bad_alloc (the forms that raise nothing answer nothing), and every other one is made as usual.
/// Reached() tells whether that allocation was asked for: a run that made fewer allocations did not meet it. One
/// object at a time.
class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t n);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    /// Whether the `n`-th allocation was asked for (and failed) so far.
    bool Reached() const;
};

/// While the object lives, counts the bytes the allocations through operator new ask for (on every thread, every
/// form): how much a call copies, told apart from how fast the machine is. One object at a time.
class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    std::size_t Bytes() const;
};

/// The bytes `work` allocates through operator new (CountedAllocations).
template <class Work>
std::size_t BytesAllocatedBy(Work&& work)
{
    const CountedAllocations counted;
    std::forward<Work>(work)();
    return counted.Bytes();
}

/// What became of a call made with its `n`-th allocation failing (FailingAllocation).
struct FailedAllocationCall {
    bool reached = false;  ///< the `n`-th allocation was asked for
    bool raised = false;   ///< std::bad_alloc left the call
};

/// Calls `work` with its `n`-th allocation failing; what else it raises passes on.
template <class Work>
FailedAllocationCall CallWithFailingAllocation(std::size_t n, Work&& work)
{
    FailedAllocationCall call;
    const FailingAllocation failing(n);
    try {
        std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        call.raised = true;
    }
    call.reached = failing.Reached();
    return call;
}

}  // namespace testsupport
