#pragma once
// Raw-index policies of the Transformator template: raw = (index + offset) * a1 + a0, with a0 and a1 cached from
// the physical constants' linear view.

#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationConstantsPhysical.h"

namespace kvra::calibration::Transformation {

namespace detail {
[[noreturn]] void ThrowNotPhysicalLinear();
}  // namespace detail

class RILinear {
public:
    /// Missing constants or constants without the linear view raise std::invalid_argument; a0, a1 then stay.
    void UpdatePhysicalConstants(const ICalibrationConstantsPhysicalPtr& constants)
    {
        const auto linear = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalLinear>(constants);
        if (!linear) {
            detail::ThrowNotPhysicalLinear();
        }
        a0 = linear->GetA0();
        a1 = linear->GetA1();
    }
    double IndexToRaw(int index, double offset) const { return (static_cast<double>(index) + offset) * a1 + a0; }
    double DIndexToRaw(double index, double offset) const { return (offset + index) * a1 + a0; }
    double RawToDIndex(double raw, double offset) const { return (raw - a0) / a1 - offset; }

private:
    double a0 = 0.0;
    double a1 = 1.0;
};

/// Runs whenever a constants object is replaced, before the policies re-cache; this one does nothing.
struct ConstantsSettingNoAction {
    void Apply(const ICalibrationConstantsFunctionalPtr&, const ICalibrationConstantsPhysicalPtr&) {}
};

}  // namespace kvra::calibration::Transformation
