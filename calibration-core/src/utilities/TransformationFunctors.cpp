#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "calibration/CalibrationFailure.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

bool IsCalibrationFailure(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::length_error&) {
        return false;  // a size no allocation takes: the machine's, whatever computed it
    } catch (const std::system_error&) {
        return false;  // a system call that failed (a thread not started, a stream's error)
    } catch (const std::logic_error&) {
        return true;
    } catch (const std::runtime_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kvra::calibration

namespace kvra::calibration::Functors {

namespace {

/// 0 until the program sets it.
std::atomic<unsigned> g_threadCount{0};
/// True on a thread of a loop while it runs its work.
thread_local bool t_inLoop = false;

}  // namespace

void SetThreadCount(unsigned threads)
{
    g_threadCount.store(std::max(threads, 1U));
}

unsigned ThreadCount()
{
    const unsigned set = g_threadCount.load();
    return set != 0 ? set : std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace kvra::calibration::Functors

namespace kvra::calibration::Functors::detail {

bool MayStartThreads()
{
    return !t_inLoop;
}

int GroupSize(std::int64_t n)
{
    const std::int64_t threads = std::min<std::int64_t>(n / ElementsPerThread, ThreadCount());
    return static_cast<int>(std::max<std::int64_t>(threads, 1));
}

void RunOnThreads(int threads, void (*work)(void*) noexcept, void* context)
{
    std::vector<std::thread> started;
    started.reserve(static_cast<std::size_t>(threads - 1));
    std::exception_ptr notStarted;
    const auto run = [work, context]() noexcept {
        const bool outer = t_inLoop;
        t_inLoop = true;
        work(context);
        t_inLoop = outer;
    };
    for (int t = 1; t < threads; ++t) {
        try {
            started.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // the system gives no further thread: those there are, this one at least, do the work
        } catch (...) {
            notStarted = std::current_exception();  // no memory for the thread's state: the machine's shortage
            break;
        }
    }
    run();
    for (std::thread& thread : started) {
        thread.join();
    }
    if (notStarted) {
        std::rethrow_exception(notStarted);
    }
}

void KeepErrorOfTheMachine(std::exception_ptr& other)
{
    static std::mutex keeping;
    std::exception_ptr error = std::current_exception();
    if (IsCalibrationFailure(error)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(keeping);
    if (!other) {
        other = std::move(error);
    }
}

void ThrowTransformationFailed()
{
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Transformation failed, most likely due to bad calibration constants."));
}

void ThrowInvalidRange(std::int32_t first, std::int32_t last)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "Kvra::PXV::Functors::RangeTransformation(TTransformationFunctor transFunctor, boost::int32_t first, "
        "boost::int32_t last, TDest & dest): invalid transformation: range invalid: last < first with last = " +
        std::to_string(last) + " and first = " + std::to_string(first)));
}

}  // namespace kvra::calibration::Functors::detail
