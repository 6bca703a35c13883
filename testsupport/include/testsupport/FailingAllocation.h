#pragma once
// One allocation of the code under test made to fail, as a machine out of memory would fail it (shared test-support
// library marovex_failing_allocation; never linked into the program). A suite linking it allocates through this
// library's operator new, which is inert (one load of a flag) until a test arms it.

#include <cstddef>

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

}  // namespace testsupport
