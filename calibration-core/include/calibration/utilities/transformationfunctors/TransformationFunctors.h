#pragma once
// Vector and range forms of every transformator conversion. Vectors of 100 elements or more and ranges of 8 indices
// or more run on the OpenMP thread group (iterations handed out at run time, one at a time), unless the caller is
// already inside a parallel region. No exception leaves a parallel loop: a failing element is flagged (the thread
// then skips its later elements), the flags are OR-combined, and one std::runtime_error "Transformation failed, most
// likely due to bad calibration constants." is raised after the loop; an error that is not the calibration's own
// (out of memory) is raised again after the loop as it was. The serial path lets the first element's
// exception through unchanged. Every element is computed by the same functor call whatever the thread count, so the
// results do not depend on it. The group a loop starts has one thread per 65,536 elements (at most the OpenMP thread
// count): most conversions take a few nanoseconds per element, and waking and joining threads costs more than a
// shorter array saves, far more on a busy machine.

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

namespace detail {

/// True when the caller is not inside an OpenMP parallel region (always true without OpenMP).
bool MayStartThreads();
/// The threads a loop over n elements runs on: one per ElementsPerThread elements, at least one, at most the
/// OpenMP thread count.
int GroupSize(std::int64_t n);
[[noreturn]] void ThrowTransformationFailed();
/// Called in a catch block of a loop's element, on any of its threads: keeps the error being handled in `other` when
/// it is not the calibration's own (IsCalibrationFailure: out of memory, say) and `other` holds none yet, so that the
/// first such error is raised again after the loop, as it would end the work without threads.
void KeepErrorOfTheMachine(std::exception_ptr& other);
[[noreturn]] void ThrowInvalidRange(std::int32_t first, std::int32_t last);

/// destination[k] = convert(k) for k in [0, n) on the thread group; true when an element failed. An element's error
/// that is not the calibration's own (IsCalibrationFailure: out of memory, say) is kept, the first one met, and
/// raised again after the loop: it ends the conversion as it would without threads, and never leaves the parallel
/// region itself.
template <class Convert>
bool ParallelFor(std::int64_t n, Convert convert)
{
    bool failed = false;
    std::exception_ptr other;
    [[maybe_unused]] const int threads = GroupSize(n);
    if (threads <= 1) {
        // One thread: the same calls and the same failure report without starting a thread group.
        for (std::int64_t k = 0; k < n && !failed; ++k) {
            try {
                convert(k);
            } catch (...) {
                failed = true;
                KeepErrorOfTheMachine(other);
            }
        }
        if (other) {
            std::rethrow_exception(other);
        }
        return failed;
    }
#pragma omp parallel num_threads(threads) reduction(|| : failed)
    {
        bool mine = false;
#pragma omp for schedule(guided, 1)
        for (std::int64_t k = 0; k < n; ++k) {
            if (mine) {
                continue;
            }
            try {
                convert(k);
            } catch (...) {
                mine = true;
                KeepErrorOfTheMachine(other);
            }
        }
        failed = failed || mine;
    }
    if (other) {
        std::rethrow_exception(other);
    }
    return failed;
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
