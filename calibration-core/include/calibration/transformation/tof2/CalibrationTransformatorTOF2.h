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
/// The exact inversion and the usable ranges are not built: both range operations raise the interface's
/// "not yet implemented" errors.
class CalibrationTransformatorTOF2Cubic
    : public CalibrationTransformatorTOFBase<CalibrationTransformatorTOF2Cubic, RMShift<RMCubic<SquareRoot>>, true>,
      public TransformatorFunctionalDegree {
public:
    CalibrationTransformatorTOF2Cubic(ICalibrationConstantsFunctionalPtr functional,
                                      ICalibrationConstantsPhysicalPtr physical);
    CalibrationTransformatorTOF2Cubic(const CalibrationTransformatorTOF2Cubic&) = default;
    std::pair<double, double> monotonicMassRange(double m0) const override
    {
        return ICalibrationTransformator::monotonicMassRange(m0);
    }
    std::pair<double, double> usableMassRange(double massInside, double acceptableError) const override
    {
        return ICalibrationTransformator::usableMassRange(massInside, acceptableError);
    }
    std::string ToString() const override;
};

}  // namespace kvra::calibration::Transformation
