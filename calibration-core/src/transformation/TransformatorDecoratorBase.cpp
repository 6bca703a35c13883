/*
 * Gives decorators checked access to the wrapped transformator. Inner raises std::logic_error when
 * none is set. InnerSerialization goes through Inner first and raises std::invalid_argument when
 * the wrapped object lacks the serialization face.
 */
#include "calibration/transformation/TransformatorDecoratorBase.h"

#include <stdexcept>

#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

ICalibrationTransformator& TransformatorDecoratorBase::Inner() const
{
    if (!m_inner) {
        KVRA_THROW_WITH_STACKTRACE(std::logic_error(
            "kvra::calibration::Transformation::TransformatorDecoratorBase: no inner transformator set"));
    }
    return *m_inner;
}

ICalibrationSerializationTransformators& TransformatorDecoratorBase::InnerSerialization() const
{
    auto* face = dynamic_cast<ICalibrationSerializationTransformators*>(&Inner());
    if (face == nullptr) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::TransformatorDecoratorBase: the inner transformator has no "
            "serialization face"));
    }
    return *face;
}

}  // namespace kvra::calibration::Transformation
