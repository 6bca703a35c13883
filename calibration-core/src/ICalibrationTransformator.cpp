/*
 * Supplies base behaviour for calibration transformators and their decorators. The two mass-range
 * queries throw a runtime_error with a stack trace. The decorator forwards calibration-mode reads
 * and writes to the transformator it wraps.
 */
#include "calibration/ICalibrationTransformator.h"

#include <stdexcept>

#include "calibration/ICalibrationTransformatorDecorator.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

// Both range queries throw here, so a caller gets a result only from a transformator that supplies
// its own.
std::pair<double, double> ICalibrationTransformator::monotonicMassRange(double /*mass*/) const
{
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("monotonicMassRange() not yet implemented for this particular transformator."));
}

std::pair<double, double> ICalibrationTransformator::usableMassRange(double /*mass*/, double /*limit*/) const
{
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("usableMassRange() not yet implemented for this particular transformator."));
}

namespace {

// Fetches the wrapped transformator and throws logic_error when there is none, so each forwarding
// call fails with a clear error instead of dereferencing null.
ICalibrationTransformatorPtr RequireInner(const ICalibrationTransformatorDecorator& decorator)
{
    ICalibrationTransformatorPtr inner = decorator.GetTransformator();
    if (!inner) {
        throw std::logic_error("kvra::calibration::ICalibrationTransformatorDecorator: no inner transformator");
    }
    return inner;
}

}  // namespace

// A decorator in the chain answers through its own override, so the walk down needs no special case.
int ICalibrationTransformatorDecorator::GetCalibMode() const
{
    return RequireInner(*this)->GetCalibMode();
}

void ICalibrationTransformatorDecorator::SetCalibMode(const int& mode)
{
    RequireInner(*this)->SetCalibMode(mode);
}

}  // namespace kvra::calibration
