/*
 * Throw helpers for Transformator, each raising std::invalid_argument with a stack trace. The
 * first two append the given operation name to the Transformator qualifier. The third is for
 * functional constants without the text face, as in the linear SerializeDataToString.
 */
#include "calibration/transformation/Transformator.h"

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation::detail {

void ThrowNoFunctionalConstants(const char* operation)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(std::string("kvra::calibration::Transformation::Transformator::") +
                                                     operation + ": no functional constants"));
}

void ThrowNoPhysicalConstants(const char* operation)
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(std::string("kvra::calibration::Transformation::Transformator::") +
                                                     operation + ": no physical constants"));
}

void ThrowNoTextSections()
{
    KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
        "kvra::calibration::Transformation::Transformator::SerializeDataToString: the constants do not offer "
        "ICalibrationSerializationConstants"));
}

}  // namespace kvra::calibration::Transformation::detail
