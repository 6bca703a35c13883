#pragma once
// The plain linear calibration: raw = (index + offset) a1 + a0, m/z = c1 raw + c0.

#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration::Transformation {

class CalibrationTransformatorLinear
    : public Transformator<CalibrationTransformatorLinear, RMInverse<RMLinear<NoSquareRoot>>, RILinear,
                           ConstantsSettingNoAction>,
      public TransformatorFunctionalDegree {
public:
    /// Default linear constants (c0 0, c1 1; a0 0, a1 1): IndexToMass(i) = i + offset.
    CalibrationTransformatorLinear();
    CalibrationTransformatorLinear(ICalibrationConstantsFunctionalPtr functional,
                                   ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorLinear(const CalibrationTransformatorLinear&) = default;

    /// The 16-byte linear block: c0, c1.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override { return CalibrationTypeIdLinear; }
    std::string GetStringPrefix() const override { return Prefix::Linear; }
    /// Two records "<prefix> <functional><calibration mode> " ("-1" for the default mode), then one more blank; the
    /// physical constants are not written.
    void SerializeDataToString(std::string& text) const override;
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
