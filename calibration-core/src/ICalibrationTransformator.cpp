#include "calibration/ICalibrationTransformator.h"

#include <stdexcept>

#include "calibration/ICalibrationTransformatorDecorator.h"

namespace kvra::calibration {

std::pair<double, double> ICalibrationTransformator::monotonicMassRange(double /*mass*/) const
{
    throw std::runtime_error("monotonicMassRange() not yet implemented for this particular transformator.");
}

std::pair<double, double> ICalibrationTransformator::usableMassRange(double /*mass*/, double /*limit*/) const
{
    throw std::runtime_error("usableMassRange() not yet implemented for this particular transformator.");
}

namespace {

ICalibrationTransformatorPtr RequireInner(const ICalibrationTransformatorDecorator& decorator)
{
    ICalibrationTransformatorPtr inner = decorator.GetTransformator();
    if (!inner) {
        throw std::logic_error("kvra::calibration::ICalibrationTransformatorDecorator: no inner transformator");
    }
    return inner;
}

}  // namespace

int ICalibrationTransformatorDecorator::GetCalibMode() const
{
    const ICalibrationTransformatorPtr inner = RequireInner(*this);
    if (const auto* decorator = dynamic_cast<const ICalibrationTransformatorDecorator*>(inner.get())) {
        return decorator->GetCalibMode();
    }
    return inner->GetCalibMode();
}

void ICalibrationTransformatorDecorator::SetCalibMode(const int& mode)
{
    const ICalibrationTransformatorPtr inner = RequireInner(*this);
    if (auto* decorator = dynamic_cast<ICalibrationTransformatorDecorator*>(inner.get())) {
        decorator->SetCalibMode(mode);
        return;
    }
    inner->SetCalibMode(mode);
}

}  // namespace kvra::calibration
