#pragma once
// Ion-trap transformator with a linear law: raw mass = (B + index) / M, m/z = c1 * raw + c0.

#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration::Transformation {

class CalibrationTransformatorCorvaneLinear
    : public Transformator<CalibrationTransformatorCorvaneLinear, RMInverse<RMLinear<NoSquareRoot>>, RILinear,
                           ConstantsSettingNoAction>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorCorvaneLinear(ICalibrationConstantsFunctionalPtr functional,
                                          ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorCorvaneLinear(const CalibrationTransformatorCorvaneLinear&) = default;

    /// The 40-byte ion-trap block: c0, c1, c2, begin raw mass, measurements per raw mass.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override { return CalibrationTypeIdIonTrap; }
    std::string GetStringPrefix() const override { return Prefix::Corvane; }
    /// Two records "<prefix> <functional> <physical> <mode> ", then one more blank.
    void SerializeDataToString(std::string& text) const override;
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
