/*
 * Raises std::logic_error with a stack trace, saying the calibration text form is not available;
 * the header declares it [[noreturn]].
 */
#include "transformation/TextFormPending.h"

#include <stdexcept>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation::detail {

void ThrowTextFormUnavailable()
{
    KVRA_THROW_WITH_STACKTRACE(
        std::logic_error("kvra::calibration::Transformation::SerializeTransformatorTemplate: the calibration text "
                         "form is not available"));
}

}  // namespace kvra::calibration::Transformation::detail
