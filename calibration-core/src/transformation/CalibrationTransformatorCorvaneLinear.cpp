/*
 * Defines a linear Corvane transformator built directly on Transformator with functional degree 1,
 * together with its blob serialization, its record-and-mode string serialization and its dump.
 */
#include "calibration/transformation/CalibrationTransformatorCorvaneLinear.h"

#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/transformation/conversion/PXVConversionUtil.h"

namespace kvra::calibration::Transformation {

CalibrationTransformatorCorvaneLinear::CalibrationTransformatorCorvaneLinear(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical)
    : Transformator(std::move(functional), std::move(physical)), TransformatorFunctionalDegree(1)
{
}

void CalibrationTransformatorCorvaneLinear::SerializeToBlob(std::vector<unsigned char>& blob) const
{
    // For the blob form, the transformator is mapped into a legacy block by MapPXV2TQFIonTrap, and
    // block.size bytes of that block are written through a write-access wrapper over blob.
    vlqlegacy::CALIBRATION::IonTrapCalibrationBlock block;
    PXVConversionUtil::MapPXV2TQFIonTrap(block, shared_from_this());
    vlqlegacy::CALIBRATION::CalibBlobWriteAccess access(blob);
    vlqlegacy::CALIBRATION::CalibratorUtil::WriteAndThrow(access, block.Data(), block.size);
}

// Each of the two records is followed by the calibration mode, with one space after the first and
// two after the second.
void CalibrationTransformatorCorvaneLinear::SerializeDataToString(std::string& text) const
{
    const std::string mode = std::to_string(GetCalibMode());
    AppendRecord(text, false);
    text += mode + ' ';
    AppendRecord(text, false);
    text += mode + "  ";
}

std::string CalibrationTransformatorCorvaneLinear::ToString() const
{
    return DumpFrame<ICalibrationConstantsFunctionalCorvane, ICalibrationConstantsPhysicalCorvane>(
        "CalibrationTransformatorCorvaneLinear", "] \n");
}

}  // namespace kvra::calibration::Transformation
