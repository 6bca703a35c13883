#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#ifdef _OPENMP
#include <omp.h>
#endif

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

namespace kvra::calibration::Functors::detail {

bool MayStartThreads()
{
#ifdef _OPENMP
    return omp_in_parallel() == 0;
#else
    return true;
#endif
}

int GroupSize(std::int64_t n)
{
    std::int64_t threads = n / ElementsPerThread;
#ifdef _OPENMP
    threads = std::min<std::int64_t>(threads, omp_get_max_threads());
#else
    threads = 1;
#endif
    return static_cast<int>(std::max<std::int64_t>(threads, 1));
}

void KeepErrorOfTheMachine(std::exception_ptr& other)
{
    std::exception_ptr error = std::current_exception();
    if (IsCalibrationFailure(error)) {
        return;
    }
#pragma omp critical(kvra_calibration_parallel_for_error)
    {
        if (!other) {
            other = std::move(error);
        }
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
