#pragma once
// Time-of-flight transformators of TOF1 constants: linear t = c0 + ssqrt(c1 m), quadratic t = c2 m + ssqrt(c1 m) + c0
// (c1 the computation coefficient 1e12 / C1), raw = time delay + time base * index.

#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration::Transformation {

/// What the TOF1 (Tof2 false) and TOF2 (Tof2 true) families share: identity, legacy block, data text and ranges.
template <class Derived, class RawMassPolicy, bool Tof2 = false>
class CalibrationTransformatorTOFBase : public Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction> {
    using Base = Transformator<Derived, RawMassPolicy, RILinear, ConstantsSettingNoAction>;

public:
    /// One of the four TOF (40, 52, 44, 64 bytes) or TOF2 blocks by temperature compensation and measurement mode.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    /// TOF 1, 3 (temperature-compensated), 4 (measurement mode), 2 (both); TOF2 9, 10, 11, 12.
    unsigned short GetSerializationTypeId() const override;
    std::string GetStringPrefix() const override { return Tof2 ? Prefix::TOF2 : Prefix::TOF; }
    /// Two records "<prefix> <physical><functional>", then one blank.
    void SerializeDataToString(std::string& text) const override;
    /// The mass interval around m0 on which the flight time rises, from the stored C0, C1 (C2 for the quadratic
    /// laws) and the shift dm (TOF2; 0 for TOF1): (-dm, +inf) for C1 > 0 and C2 >= 0; the quadratic ranges are
    /// narrowed to where mass -> time -> mass converts. m0 + dm < 0 raises "Mass->time mapping not defined for
    /// specified value of 'm0'", an m0 at or past the turning point of a negative C2 "Polynomial not strictly
    /// monotonously increasing at x0." (std::runtime_error); constants without the family face std::invalid_argument.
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
