// Batch and range hosts: thresholds, failure reporting, serial on a thread of another loop, thread independence,
// threads per array length.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "calibration/CalibrationFailure.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "TestCalibrationObjects.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {
namespace transformation_functors_test {

/// Doubles its argument; fails at one value.
struct Doubling {
    double failAt;
    double operator()(double x) const
    {
        if (x == failAt) {
            throw std::logic_error("element failed");
        }
        return 2.0 * x;
    }
};

using Threads = testing::LoopThreads;

std::vector<double> Ramp(std::size_t n)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
    return v;
}

TEST(TransformationFunctorsTest, ShortVectorsLetTheElementErrorThrough)
{
    const Threads four(4);
    std::vector<double> values = Ramp(99);
    EXPECT_THROW(Functors::BatchTransformation(Doubling{50.0}, values), std::logic_error);
    EXPECT_EQ(values[49], 98.0);
    EXPECT_EQ(values[51], 51.0);

    std::vector<double> hundred = Ramp(100);
    try {
        Functors::BatchTransformation(Doubling{50.0}, hundred);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Transformation failed, most likely due to bad calibration constants.");
        EXPECT_NE(kvra::diag::attachedStackTrace(e), nullptr);
    }
    EXPECT_EQ(hundred[50], 50.0);

    std::vector<double> destination = {1.0, 2.0, 3.0};
    EXPECT_THROW(Functors::BatchTransformation(Doubling{7.0}, Ramp(1000), destination), std::runtime_error);
    EXPECT_EQ(destination.size(), 1000u);
    EXPECT_EQ(destination[7], 0.0);
}

/// Doubles its argument; at one value its allocation fails, as a conversion out of memory does.
struct OutOfMemoryAt {
    double failAt;
    double operator()(double x) const
    {
        if (x == failAt) {
            throw std::bad_alloc();
        }
        return 2.0 * x;
    }
};

TEST(TransformationFunctorsTest, AnErrorOfTheMachineIsRaisedAgainAfterTheLoopOnEveryThreadCount)
{
    // Out of memory (or a size no allocation takes) is no calibration failure: on one thread and on four, in batches
    // and ranges, the error itself is raised after the loop, where a calibration's own error becomes the one
    // "Transformation failed" error.
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        const Threads group(threads);
        for (const std::size_t n : {std::size_t{1000}, static_cast<std::size_t>(9 * Functors::ElementsPerThread)}) {
            std::vector<double> values = Ramp(n);
            EXPECT_THROW(Functors::BatchTransformation(OutOfMemoryAt{static_cast<double>(n / 2)}, values),
                         std::bad_alloc);
            std::vector<double> destination;
            EXPECT_THROW(Functors::BatchTransformation(
                             [](double x) -> double {
                                 if (x == 700.0) {
                                     throw std::length_error("vector::reserve");
                                 }
                                 return x;
                             },
                             Ramp(n), destination),
                         std::length_error);
            EXPECT_THROW(Functors::BatchTransformation(Doubling{static_cast<double>(n / 2)}, Ramp(n), destination),
                         std::runtime_error);
        }
        std::vector<double> out;
        EXPECT_THROW(Functors::RangeTransformation(
                         [](std::int32_t i) -> double {
                             if (i == 5) {
                                 throw std::bad_alloc();
                             }
                             return i;
                         },
                         0, 99, out),
                     std::bad_alloc);
    }
    EXPECT_FALSE(IsCalibrationFailure(std::make_exception_ptr(std::bad_alloc())));
    EXPECT_FALSE(IsCalibrationFailure(std::make_exception_ptr(std::length_error("x"))));
    EXPECT_FALSE(IsCalibrationFailure(std::make_exception_ptr(std::system_error(std::error_code()))));
    EXPECT_FALSE(IsCalibrationFailure(std::make_exception_ptr(42)));
    EXPECT_TRUE(IsCalibrationFailure(std::make_exception_ptr(std::domain_error("x"))));
    EXPECT_TRUE(IsCalibrationFailure(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST(TransformationFunctorsTest, TwoLoopThreadsMeetingAnErrorOfTheMachineTogetherRaiseItAfterTheLoop)
{
    // Both threads of a loop run out of memory at the same moment: each waits at its first element until the other
    // is there too (a minute at most), then both throw. One of their errors is kept, whole, and raised after the loop.
    // Keeping it is what the threads share here: the thread sanitizer's run of this test watches it.
    const Threads two(2);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> waiting;
    std::atomic<int> thrown{0};
    std::vector<double> values = Ramp(static_cast<std::size_t>(2 * Functors::ElementsPerThread));
    try {
        Functors::BatchTransformation(
            [&](double) -> double {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    waiting.insert(std::this_thread::get_id());
                    arrived.notify_all();
                    arrived.wait_for(lock, std::chrono::minutes(1), [&] { return waiting.size() >= 2; });
                }
                thrown.fetch_add(1, std::memory_order_relaxed);
                throw std::bad_alloc();
            },
            values);
        ADD_FAILURE() << "no error after the loop";
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the machine's error: " << e.what();
    }
    EXPECT_EQ(waiting.size(), 2u);
    EXPECT_EQ(thrown.load(), 2);
}

TEST(TransformationFunctorsTest, OnAThreadOfAnotherLoopEverythingIsSerial)
{
    const Threads four(4);
    std::mutex mutex;
    int caught = 0;
    std::vector<double> outer(4 * Functors::ElementsPerThread, 0.0);
    for (std::size_t k = 0; k < outer.size(); k += Functors::ElementsPerThread) {
        outer[k] = 1.0;
    }
    Functors::BatchTransformation(
        [&](double x) {
            if (x == 1.0) {
                std::vector<double> values = Ramp(1000);
                try {
                    Functors::BatchTransformation(Doubling{500.0}, values);
                } catch (const std::logic_error&) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    caught += 1;
                }
            }
            return x;
        },
        outer);
    EXPECT_EQ(caught, 4);
}

TEST(TransformationFunctorsTest, ThreadsGrowWithTheArray)
{
    // A short array is converted by one thread (starting threads costs more than it saves); one thread per
    // ElementsPerThread elements after that, up to the thread count. Each thread waits at its first element until
    // `expected` threads are there (a minute at most), so that none takes every share before the others start.
    const Threads four(4);
    const auto threadsOf = [](std::int64_t n, std::size_t expected) {
        std::mutex mutex;
        std::condition_variable arrived;
        std::set<std::thread::id> seen;
        std::vector<double> sizes;
        Functors::BatchTransformation(
            [&](double x) {
                std::unique_lock<std::mutex> lock(mutex);
                if (seen.insert(std::this_thread::get_id()).second) {
                    arrived.notify_all();
                    arrived.wait_for(lock, std::chrono::minutes(1), [&] { return seen.size() >= expected; });
                }
                return x;
            },
            Ramp(static_cast<std::size_t>(n)), sizes);
        return seen.size();
    };
    EXPECT_EQ(threadsOf(1000, 1), 1u);
    EXPECT_EQ(threadsOf(2 * Functors::ElementsPerThread, 2), 2u);
    EXPECT_EQ(threadsOf(9 * Functors::ElementsPerThread, 4), 4u);
    EXPECT_EQ(Functors::detail::GroupSize(2 * Functors::ElementsPerThread - 1), 1);
}

TEST(TransformationFunctorsTest, EmptyAndResizedDestinations)
{
    std::vector<double> empty;
    Functors::BatchTransformation(Doubling{-1.0}, empty);
    EXPECT_TRUE(empty.empty());
    std::vector<double> destination = {1.0, 2.0};
    Functors::BatchTransformation(Doubling{-1.0}, std::vector<double>{}, destination);
    EXPECT_TRUE(destination.empty());
    destination.assign(10, 5.0);
    Functors::BatchTransformation(Doubling{-1.0}, Ramp(3), destination);
    EXPECT_EQ(destination, (std::vector<double>{0.0, 2.0, 4.0}));
}

TEST(TransformationFunctorsTest, Ranges)
{
    const Threads four(4);
    const auto identity = [](std::int32_t i) { return static_cast<double>(i); };
    std::vector<double> out = {9.0};
    Functors::RangeTransformation(identity, 5, 5, out);
    EXPECT_EQ(out, std::vector<double>{5.0});
    for (const std::int32_t last : {11, 12}) {  // 7 and 8 indices
        Functors::RangeTransformation(identity, 5, last, out);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(last - 4));
        EXPECT_EQ(out.back(), static_cast<double>(last));
    }
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    Functors::RangeTransformation(identity, top - 9, top, out);
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.back(), static_cast<double>(top));

    out = {1.0, 2.0};
    try {
        Functors::RangeTransformation(identity, 5, 4, out);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Kvra::PXV::Functors::RangeTransformation(TTransformationFunctor transFunctor, "
                               "boost::int32_t first, boost::int32_t last, TDest & dest): invalid transformation: "
                               "range invalid: last < first with last = 4 and first = 5");
    }
    EXPECT_EQ(out, (std::vector<double>{1.0, 2.0}));

    const auto failing = [](std::int32_t i) -> double {
        if (i == 3) throw std::logic_error("x");
        return i;
    };
    EXPECT_THROW(Functors::RangeTransformation(failing, 0, 6, out), std::logic_error);
    EXPECT_THROW(Functors::RangeTransformation(failing, 0, 7, out), std::runtime_error);
}

}  // namespace transformation_functors_test
}  // namespace kvra::calibration
