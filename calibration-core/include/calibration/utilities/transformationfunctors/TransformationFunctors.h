#pragma once
// Vector and range forms of every transformator conversion. Vectors of 100 elements or more and ranges of 8 indices
// or more are shared out among the threads of a loop (ParallelFor), unless the caller is itself a thread of such a
// loop: the caller's thread and, for a long array, threads started for the loop take the elements in shares handed
// out at run time (each share the elements left divided by the threads, at least one). No exception leaves a thread
// of a loop: a failing element is flagged (the thread then skips its later elements), the flags are OR-combined, and
// one std::runtime_error "Transformation failed, most likely due to bad calibration constants." is raised after the
// loop; an error that is not the calibration's own (out of memory) is raised again after the loop as it was. The
// serial path lets the first element's exception through unchanged. Every element is computed by the same functor
// call whatever the thread count, so the results do not depend on it. A loop has one thread per 65,536 elements (at
// most ThreadCount()): most conversions take a few nanoseconds per element, and starting and joining threads costs
// more than a shorter array saves, far more on a busy machine. A thread the system does not give (std::system_error
// where it is started) leaves its share to the threads there are, the caller's at least: the results are the same;
// no memory for a thread's state raises std::bad_alloc once the loop ended.

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "calibration/CalibrationFailure.h"

namespace kvra::calibration::Functors {

inline constexpr std::size_t BatchParallelThreshold = 100;
inline constexpr std::int64_t RangeParallelThreshold = 8;
inline constexpr std::int64_t ElementsPerThread = 65536;

/// The threads a loop may run on at most (1 or more; the program sets the processors it may use). Until it is set:
/// the processors of the machine.
void SetThreadCount(unsigned threads);
unsigned ThreadCount();

namespace detail {

/// False on a thread of a loop (a conversion called from an element converts serially).
bool MayStartThreads();
/// The threads a loop over n elements runs on: one per ElementsPerThread elements, at least one, at most
/// ThreadCount().
int GroupSize(std::int64_t n);
[[noreturn]] void ThrowTransformationFailed();
/// Called in a catch block of a loop's element, on any of its threads: keeps the error being handled in `other` when
/// it is not the calibration's own (IsCalibrationFailure: out of memory, say) and `other` holds none yet, so that the
/// first such error is raised again after the loop, as it would end the work without threads.
void KeepErrorOfTheMachine(std::exception_ptr& other);
[[noreturn]] void ThrowInvalidRange(std::int32_t first, std::int32_t last);

/// The elements [0, n) of a loop of `threads` threads, handed out a share at a time to whichever thread asks: the
/// elements left divided by the threads (rounded up), at least one.
class Shares {
public:
    Shares(std::int64_t n, int threads) : m_n(n), m_threads(threads) {}
    /// The next share [first, last); false once every element was handed out.
    bool Next(std::int64_t& first, std::int64_t& last) noexcept
    {
        std::int64_t begin = m_next.load(std::memory_order_relaxed);
        for (;;) {
            if (begin >= m_n) {
                return false;
            }
            const std::int64_t end = begin + (m_n - begin + m_threads - 1) / m_threads;
            if (m_next.compare_exchange_weak(begin, end, std::memory_order_relaxed)) {
                first = begin;
                last = end;
                return true;
            }
        }
    }

private:
    std::atomic<std::int64_t> m_next{0};
    const std::int64_t m_n;
    const int m_threads;
};

/// Runs work(context) on `threads` threads at once, this one and threads - 1 started for it, and returns once each
/// ended; `work` must not throw. Each of them is a thread of a loop while it runs (MayStartThreads). A thread the
/// system does not give is not waited for: those that run do the work. No memory for a thread's state raises
/// std::bad_alloc once the threads that run ended.
void RunOnThreads(int threads, void (*work)(void*) noexcept, void* context);

/// What the threads of a loop do after an element failed: skip their later elements, or convert them all the same.
enum class AfterFailure { SkipRest, ConvertRest };

/// convert(k) for k in [0, n) on the threads of a loop; true when an element failed. An element's error that is not
/// the calibration's own (IsCalibrationFailure: out of memory, say) is kept, the first one met, and raised again
/// after the loop: it ends the conversion as it would without threads, and never leaves a thread of the loop.
template <AfterFailure After = AfterFailure::SkipRest, class Convert>
bool ParallelFor(std::int64_t n, Convert convert)
{
    std::atomic<bool> failed{false};
    std::exception_ptr other;
    const auto part = [&](std::int64_t first, std::int64_t last) noexcept {
        bool mine = false;
        for (std::int64_t k = first; k < last && !(mine && After == AfterFailure::SkipRest); ++k) {
            try {
                convert(k);
            } catch (...) {
                mine = true;
                KeepErrorOfTheMachine(other);
            }
        }
        return mine;
    };
    const int threads = GroupSize(n);
    if (threads <= 1) {
        // One thread: the same calls and the same failure report without starting a thread.
        failed = part(0, n);
    } else {
        Shares shares(n, threads);
        auto work = [&]() noexcept {
            std::int64_t first = 0;
            std::int64_t last = 0;
            bool mine = false;
            while (shares.Next(first, last)) {
                if (mine && After == AfterFailure::SkipRest) {
                    continue;
                }
                mine = part(first, last) || mine;
            }
            if (mine) {
                failed.store(true, std::memory_order_relaxed);
            }
        };
        RunOnThreads(
            threads, [](void* context) noexcept { (*static_cast<decltype(work)*>(context))(); }, &work);
    }
    if (other) {
        std::rethrow_exception(other);
    }
    return failed.load();
}

}  // namespace detail

/// Converts every element in place.
template <class Functor>
void BatchTransformation(Functor functor, std::vector<double>& values)
{
    const std::size_t n = values.size();
    if (n == 0) {
        return;
    }
    if (n >= BatchParallelThreshold && detail::MayStartThreads()) {
        double* data = values.data();
        if (detail::ParallelFor(static_cast<std::int64_t>(n), [&](std::int64_t k) { data[k] = functor(data[k]); })) {
            detail::ThrowTransformationFailed();
        }
        return;
    }
    for (double& value : values) {
        value = functor(value);
    }
}

/// destination[k] = functor(source[k]); the destination is cleared and resized to the source's size first. A
/// destination that is the source itself is converted in place.
template <class Functor, class Source, class Destination>
void BatchTransformation(Functor functor, const std::vector<Source>& source, std::vector<Destination>& destination)
{
    if constexpr (std::is_same_v<Source, double> && std::is_same_v<Destination, double>) {
        if (&source == &destination) {
            BatchTransformation(functor, destination);
            return;
        }
    }
    destination.clear();
    destination.resize(source.size());
    const std::size_t n = source.size();
    if (n == 0) {
        return;
    }
    const Source* in = source.data();
    Destination* out = destination.data();
    if (n >= BatchParallelThreshold && detail::MayStartThreads()) {
        if (detail::ParallelFor(static_cast<std::int64_t>(n), [&](std::int64_t k) { out[k] = functor(in[k]); })) {
            detail::ThrowTransformationFailed();
        }
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = functor(in[k]);
    }
}

/// destination[k] = functor(first + k) for k = 0 .. last - first; last < first raises std::invalid_argument and
/// leaves the destination untouched. The count is taken in 64 bits, so last = INT32_MAX ends without overflow.
template <class Functor>
void RangeTransformation(Functor functor, std::int32_t first, std::int32_t last, std::vector<double>& destination)
{
    if (last < first) {
        detail::ThrowInvalidRange(first, last);
    }
    const std::int64_t n = static_cast<std::int64_t>(last) - static_cast<std::int64_t>(first) + 1;
    if (n >= RangeParallelThreshold && detail::MayStartThreads()) {
        destination.resize(static_cast<std::size_t>(n));
        double* out = destination.data();
        if (detail::ParallelFor(n, [&](std::int64_t k) {
                out[k] = functor(static_cast<std::int32_t>(static_cast<std::int64_t>(first) + k));
            })) {
            detail::ThrowTransformationFailed();
        }
        return;
    }
    destination.clear();
    destination.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        destination.push_back(functor(static_cast<std::int32_t>(static_cast<std::int64_t>(first) + k)));
    }
}

}  // namespace kvra::calibration::Functors
