#pragma once
// Time-of-flight transformators of TOF2 constants, in the shifted mass M = m + dm (k = 1e12 / c1):
// linear t = t0 + ssqrt(k M), quadratic t = (c2 M + ssqrt(k M)) + t0; raw = time delay + time base * index.

#include "calibration/transformation/CalibrationTransformatorTOF.h"

namespace kvra::calibration::Transformation {

class CalibrationTransformatorTOF2Linear
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Linear, RMShift<RMLinear<SquareRoot>>, true>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOF2Linear(ICalibrationConstantsFunctionalPtr functional,
                                       ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOF2Linear(const CalibrationTransformatorTOF2Linear&) = default;
    std::string ToString() const override;
};

class CalibrationTransformatorTOF2Quadratic
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Quadratic, RMShift<RMQuadratic<SquareRoot>>,
                                             true>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOF2Quadratic(ICalibrationConstantsFunctionalPtr functional,
                                          ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOF2Quadratic(const CalibrationTransformatorTOF2Quadratic&) = default;
    std::string ToString() const override;
};

/// t = C0 + sqrt(1e12 / C1) x + C2 x^2 + C3 x^3 with x = ssqrt(m + dm); time to mass by the fixed-cost inverse.
/// The exact inversion and the ranges read the stored TOF2 constants anew (std::invalid_argument without them) and
/// log on "kvra.calibration_core.CalibrationTransformatorTOF2Cubic".
class CalibrationTransformatorTOF2Cubic
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Cubic, RMShift<RMCubic<SquareRoot>>, true>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOF2Cubic(ICalibrationConstantsFunctionalPtr functional,
                                      ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOF2Cubic(const CalibrationTransformatorTOF2Cubic&) = default;
    /// The mass of `time` from the real roots of the full cubic: the first root x >= 0 whose mass x^2 - dm lies in
    /// [lower, upper]; without one the bound on the side of `time` against the mean of the bounds' times (upper
    /// from the mean on). C2 = C3 = 0 raises "Failed to determine roots of polynomial: order < 2.".
    double exactRawToMass(double time, double lower, double upper) const;
    /// Where the full cubic rises around m0.
    std::pair<double, double> monotonicMassRange(double m0) const override;
    /// Where the quadratic approximation and the cubic both rise around the mass.
    std::pair<double, double> getUsableMonotonicMassRange(double massInside) const;
    /// The times of a mass range where both laws rise.
    std::pair<double, double> getUsableMonotonicTimeRange(const std::pair<double, double>& massRange) const;
    /// The monotonic range inverted exactly, shrunk by 1.0 at each end and, for a non-zero acceptable error,
    /// narrowed to where the fixed-cost inverse reproduces masses within it.
    std::pair<double, double> usableMassRange(double massInside, double acceptableError) const override;
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
