#pragma once
// Transformators to legacy calibration blocks: each MapPXV2TQF overload fills a zero-filled block from a
// transformator's constants; WriteTOFCalibrationBlob appends the TOF block its constants and measurement mode call
// for. Every refusal is std::invalid_argument with a stack trace; nothing is appended then.

#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"

namespace kvra::calibration {

namespace PXVConversionUtil {

using namespace vlqlegacy::CALIBRATION;

void MapPXV2TQF(TOFCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCORRCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOF2CalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOF2CalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(Tof2TempCorrCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(Tof2TempCorrCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(LINEARCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
/// The ion-trap block has the TOF block's size; this form is the one for ion-trap transformators.
void MapPXV2TQFIonTrap(IonTrapCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);

/// The QPX form: the fixed part from the decorator's polynomial and enabled flag, the coefficients into
/// `coefficients`. More than 65535 coefficients raise std::invalid_argument (the count is 16 bits).
void MapPXV2TQF(ICalibrationTransformatorQPXConstPtr transformer, QPXCalibrationBlock& constantsTQF,
                std::vector<double>& coefficients);

/// The 4-byte measurement-mode record: polarity, acquisition mode, MS/MS level, scan mode.
template <std::size_t Size>
void PutMeasurementMode(FixedBlock<Size>& block, std::size_t offset, const IMeasurementModeInfo& mode)
{
    block.Put(offset, static_cast<std::uint8_t>(mode.GetPolarity()));
    block.Put(offset + 1, static_cast<std::uint8_t>(mode.GetAcquisitionMode()));
    block.Put(offset + 2, static_cast<std::uint8_t>(mode.GetMSMSLevel()));
    block.Put(offset + 3, static_cast<std::uint8_t>(mode.GetScanMode()));
}

/// The legacy correction-mode code of a compensation mode: 1 and 3 give 1, 2 gives 0, anything else 255.
std::int32_t LegacyCorrectionCode(int compensationMode);

}  // namespace PXVConversionUtil

/// Appends the TOF block chosen by measurement mode (M) and temperature compensation (T): neither 40 bytes, T 52,
/// M 44 (the 40-byte block, then the 4 measurement-mode bytes), both 64.
void WriteTOFCalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob);

/// Appends the TOF2 block chosen the same way: neither 56 bytes, T the 68-byte block and its temperatures, M the
/// 56-byte block and the 4 measurement-mode bytes, both the 80-byte block, temperatures and correction factors.
void WriteTOF2CalibrationBlob(ICalibrationTransformatorConstPtr transformer, std::vector<unsigned char>& blob);

/// The serialization type id of a TOF or TOF2 transformator by temperature compensation (T) and measurement mode
/// (M): TOF 1 (neither), 3 (T), 4 (M), 2 (both); TOF2 9, 10, 11, 12 in the same pattern.
unsigned short TofSerializationTypeId(const ICalibrationTransformator& transformer, bool tof2);

}  // namespace kvra::calibration
