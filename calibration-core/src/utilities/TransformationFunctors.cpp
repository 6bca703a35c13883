#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"

#include <algorithm>
#include <stdexcept>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "diagnostics/ThrowWithStackTrace.h"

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
