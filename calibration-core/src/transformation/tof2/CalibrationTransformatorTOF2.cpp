/*
 * Defines three TOF2 transformators, linear, quadratic and cubic, that differ only in the
 * functional degree (1, 2 or 3) each passes to TransformatorFunctionalDegree. Every constructor
 * moves both constant pointers into CalibrationTransformatorTOFBase, and every ToString builds its
 * dump with DumpFrame under its own class name.
 */
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"

namespace kvra::calibration::Transformation {

// Degree 1 is the only thing that sets this constructor apart from the quadratic and cubic ones
// below.
CalibrationTransformatorTOF2Linear::CalibrationTransformatorTOF2Linear(ICalibrationConstantsFunctionalPtr functional,
                                                                       ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

std::string CalibrationTransformatorTOF2Linear::ToString() const
{
    // DumpFrame gets the TOF2 functional face and the plain TOF physical face, the same pair in
    // all three classes; only the class name differs.
    return DumpFrame<ICalibrationConstantsFunctionalTOF2, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOF2Linear", "\n\t]\n");
}

CalibrationTransformatorTOF2Quadratic::CalibrationTransformatorTOF2Quadratic(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(2)
{
}

std::string CalibrationTransformatorTOF2Quadratic::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalTOF2, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOF2Quadratic", "\n\t]\n");
}

CalibrationTransformatorTOF2Cubic::CalibrationTransformatorTOF2Cubic(ICalibrationConstantsFunctionalPtr functional,
                                                                     ICalibrationConstantsPhysicalPtr physical)
    : CalibrationTransformatorTOFBase(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(3)
{
}

std::string CalibrationTransformatorTOF2Cubic::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalTOF2, ICalibrationConstantsPhysicalTOF>(
        "CalibrationTransformatorTOF2Cubic", "\n\t]\n");
}

}  // namespace kvra::calibration::Transformation
