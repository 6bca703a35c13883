/*
 * Holds the two failure paths for cloning: a runtime_error when a clone is not an ICloneable, and
 * invalid_argument when the object to clone is empty.
 */
#include "calibration/ICloneable.h"

namespace kvra::calibration::detail {

void ThrowCloneCastFailure()
{
    throw std::runtime_error(
        "Error while cloning an object. It is not of type ICloneable. This means there's an error in an object's "
        "Clone() implementation.");
}

void ThrowCloneOfEmptyObject()
{
    throw std::invalid_argument("kvra::calibration::CloneCast: the object to clone is empty");
}

}  // namespace kvra::calibration::detail
