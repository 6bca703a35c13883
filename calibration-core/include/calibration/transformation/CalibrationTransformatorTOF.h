#pragma once
// Time-of-flight transformators of TOF1 constants: linear t = c0 + ssqrt(c1 m), quadratic t = c2 m + ssqrt(c1 m) + c0
// (c1 the computation coefficient 1e12 / C1), raw = time delay + time base * index.

#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration::Transformation {

/// What the two TOF1 families share: identity, legacy block, data text and dump.
template <class Derived, class RawMassPolicy>
class CalibrationTransformatorTOFBase : public Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction> {
    using Base = Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction>;

public:
    /// One of the four TOF blocks (40, 52, 44 or 64 bytes) by temperature compensation and measurement mode.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    /// 1, 3 (temperature-compensated), 4 (measurement mode), 2 (both).
    unsigned short GetSerializationTypeId() const override;
    std::string GetStringPrefix() const override { return Prefix::TOF; }
    /// Two records "<prefix> <physical><functional>", then one blank.
    void SerializeDataToString(std::string& text) const override;

    /// The mass interval around m0 on which the flight time rises, from the stored C0, C1 (and C2 for the
    /// quadratic law); the quadratic range is narrowed to where mass -> time -> mass converts. m0 < 0 raises
    /// "Mass->time mapping not defined for specified value of 'm0'", an m0 at or past the turning point of a
    /// negative C2 "Polynomial not strictly monotonously increasing at x0." (both std::runtime_error); functional
    /// constants without the TOF1 face std::invalid_argument.
    std::pair<double, double> monotonicMassRange(double m0) const override;
    /// monotonicMassRange of the first argument; the second is not used.
    std::pair<double, double> usableMassRange(double massInside, double acceptableError) const override;

protected:
    using Base::Base;
    CalibrationTransformatorTOFBase(const CalibrationTransformatorTOFBase&) = default;
};

class CalibrationTransformatorTOFLinear
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOFLinear, RMLinear<SquareRoot>>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOFLinear(ICalibrationConstantsFunctionalPtr functional,
                                      ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOFLinear(const CalibrationTransformatorTOFLinear&) = default;
    std::string ToString() const override;
};

class CalibrationTransformatorTOFQuadratic
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOFQuadratic, RMQuadratic<SquareRoot>>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOFQuadratic(ICalibrationConstantsFunctionalPtr functional,
                                         ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOFQuadratic(const CalibrationTransformatorTOFQuadratic&) = default;
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
