#pragma once
// Ion-trap transformators: raw mass = (B + index) / M; linear law m/z = c1 t + c0, quadratic law
// m/z = ((t t) c2 + c1 t) + c0 whose inverse is the stable root (std::logic_error where no real root exists).

#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration::Transformation {

/// What the two ion-trap families share: identity, legacy block and data text.
template <class Derived, class RawMassPolicy>
class CalibrationTransformatorCorvaneBase
    : public Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction> {
    using Base = Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction>;

public:
    /// The 40-byte ion-trap block: c0, c1, c2, begin raw mass, measurements per raw mass.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override { return CalibrationTypeIdIonTrap; }
    std::string GetStringPrefix() const override { return Prefix::Corvane; }
    /// Two records "<prefix> <functional><physical><mode> ", then one more blank.
    void SerializeDataToString(std::string& text) const override;

protected:
    using Base::Base;
    CalibrationTransformatorCorvaneBase(const CalibrationTransformatorCorvaneBase&) = default;
};

class CalibrationTransformatorCorvaneLinear
    : public CalibrationTransformatorCorvaneBase<CalibrationTransformatorCorvaneLinear,
                                                 RMInverse<RMLinear<NoSquareRoot>>>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorCorvaneLinear(ICalibrationConstantsFunctionalPtr functional,
                                          ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorCorvaneLinear(const CalibrationTransformatorCorvaneLinear&) = default;
    std::string ToString() const override;
};

class CalibrationTransformatorCorvaneQuadratic
    : public CalibrationTransformatorCorvaneBase<CalibrationTransformatorCorvaneQuadratic,
                                                 RMInverse<RMQuadratic<NoSquareRoot>>>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorCorvaneQuadratic(ICalibrationConstantsFunctionalPtr functional,
                                             ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorCorvaneQuadratic(const CalibrationTransformatorCorvaneQuadratic&) = default;
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
