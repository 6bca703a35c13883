/*
 * Binds the linear calibration family to the transformator base. The constructors hand a
 * functional and a physical constants object to Transformator with functional degree 1.
 * SerializeToBlob maps the object into a legacy LINEAR block and appends it. SerializeDataToString
 * writes text records from the held functional constants, and ToString dumps both constants under
 * the linear faces.
 */
#include "calibration/transformation/CalibrationTransformatorLinear.h"

#include <string>

#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"

namespace kvra::calibration::Transformation {

// With no arguments, fresh default linear constants of both kinds are made and passed on to the
// two-argument constructor.
CalibrationTransformatorLinear::CalibrationTransformatorLinear()
    : CalibrationTransformatorLinear(std::make_shared<Constants::CalibrationConstantsFunctionalLinear>(),
                                     std::make_shared<Constants::CalibrationConstantsPhysicalLinear>())
{
}

CalibrationTransformatorLinear::CalibrationTransformatorLinear(ICalibrationConstantsFunctionalPtr functional,
                                                               ICalibrationConstantsPhysicalPtr physical)
    : Transformator(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

void CalibrationTransformatorLinear::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    vlqlegacy::CALIBRATION::LINEARCalibrationBlock block;
    // shared_from_this needs this object to be owned by a std::shared_ptr, otherwise it throws
    // std::bad_weak_ptr; the mapping refuses functional constants that are not linear.
    PXVConversionUtil::MapPXV2TQF(block, shared_from_this());
    vlqlegacy::CALIBRATION::AppendCalibrationBlock(blob, block);
}

void CalibrationTransformatorLinear::SerializeDataToString(std::string& text) const
{
    // Only the text face is needed here; functional constants without it end in invalid_argument
    // before anything is appended to text.
    const auto functional = std::dynamic_pointer_cast<ICalibrationSerializationConstants>(HeldFunctional());
    if (!functional) {
        detail::ThrowNoTextSections();
    }
    // The calibration mode follows the coefficients (the default mode -1 is written as "-1").
    const std::string mode = std::to_string(HeldFunctional()->GetCalibMode());
    // The same record is written twice: prefix, a space, the constants text, then the mode and a
    // space; a single extra space closes both records.
    for (int record = 0; record < 2; ++record) {
        text += GetStringPrefix();
        text += ' ';
        functional->SerializeConstantsToString(text);
        text += mode + ' ';
    }
    text += ' ';
}

std::string CalibrationTransformatorLinear::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalLinear, ICalibrationConstantsPhysicalLinear>(
        "CalibrationTransformatorLinear", "\n\t]\n");
}

}  // namespace kvra::calibration::Transformation
