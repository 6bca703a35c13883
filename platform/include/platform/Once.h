#pragma once
// Work done once for an object, by the first caller, the others waiting for it: what std::call_once does, without
// the C library's pthread_once beneath it.
//
// An exception that leaves the work of std::call_once unwinds through pthread_once, a frame of the C library, whose
// unwinding the C library makes through the unwinder it loads at that moment (libgcc_s); a machine out of memory
// cannot load it, and the process aborts ("libgcc_s.so.1 must be installed for unwinding to work") instead of
// ending with its error line. Here the exception passes through frames of the program alone.

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

class Once {
public:
    /// Runs `work` unless it has run to its end: the first caller runs it, callers meanwhile wait for it. An exception
    /// leaving `work` reaches its caller, and the work counts as not done (the next call runs it again), as with
    /// std::call_once.
    template <class Work>
    void Run(Work&& work)
    {
        if (m_done.load(std::memory_order_acquire)) {
            return;
        }
        const std::lock_guard lock(m_mutex);
        if (!m_done.load(std::memory_order_relaxed)) {
            std::forward<Work>(work)();
            m_done.store(true, std::memory_order_release);
        }
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_done{false};
};

}  // namespace platform
