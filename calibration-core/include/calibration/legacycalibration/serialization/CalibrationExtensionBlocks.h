#pragma once
// The records that frame a legacy calibration blob and close it: the 4-byte content header, the info record with
// the calibration modes, and the TOF temperature-correction blocks that carry the complete temperature (and
// correction-factor) lists of a temperature-compensated TOF calibration. Little-endian, byte-packed, read and
// written field by field.

#include <cstdint>
#include <vector>

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"

namespace kvra::vlqlegacy::CALIBRATION {

/// `_CALIBRATION_CONTENT_HEADER`: u16 type id at 0, u16 QPX flag at 2 (1: a QPX block follows the main block).
struct CalibrationContentHeader {
    static constexpr std::int64_t size = 4;
    std::uint16_t typeId = 0;
    std::uint16_t qpxFlag = 0;

    void Read(CalibBlobReadAccess& access);
    void Write(CalibBlobWriteAccess& access) const;
};

/// `CALIB_EXTENSION_BLOCK_INFO`, 24 bytes: magic at 0, calibration mode (u32) at 4, decorator calibration mode (u32)
/// at 8; bytes 2, 3 and 12 to 23 are written as zero and not read.
struct CALIB_EXTENSION_BLOCK_INFO {
    static constexpr std::int64_t size = 24;
    std::uint16_t usMagicNumber = CALIB_EXTENSION_BLOCK_INFO_MAGIC;
    std::uint32_t calibMode = 0;
    std::uint32_t decoratorCalibMode = 0;

    /// Reads the record; the magic number is the caller's to check.
    void Read(CalibBlobReadAccess& access);
    void Write(CalibBlobWriteAccess& access) const;
};

/// Normal form: magic 0xCFA0 at 0, block size (u32) at 4, compensation mode (u32) at 8, temperature offset (u32) at
/// 12, temperature count (u16) at 16; 20 bytes, then the temperatures.
class TofTempCorrCalibrationExtensionBlock {
public:
    static constexpr std::int64_t fixedSize = 20;

    std::uint16_t usMagicNumber = TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC;
    std::uint32_t compensationMode = 0;
    std::vector<double> temperatures;

    /// Reads the fixed part at the access's position, checks the magic, reads the temperatures when offset and count
    /// are both non-zero, and leaves the access at the block's start plus its stored size.
    void Read(CalibBlobReadAccess& access);
    /// Writes the fixed part with size, offset and count taken from the temperatures, then the temperatures.
    void Write(CalibBlobWriteAccess& access) const;
};

/// Reference form: magic 0xCFA1 at 0, block size (u32) at 4, compensated flag (u16) at 8, compensation mode (u32)
/// at 12, temperature offset (u32) at 16, factor offset (u32) at 20, counts (u16) at 24 and 26; 28 bytes, then the
/// temperatures and the correction factors.
class TofTempCorrCalibrationRefExtensionBlock {
public:
    static constexpr std::int64_t fixedSize = 28;

    std::uint16_t usMagicNumber = TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC;
    std::uint16_t compensated = 0;
    std::uint32_t compensationMode = 0;
    std::vector<double> temperatures;
    std::vector<double> correctionFactors;

    void Read(CalibBlobReadAccess& access);
    void Write(CalibBlobWriteAccess& access) const;
};

}  // namespace kvra::vlqlegacy::CALIBRATION

namespace kvra::calibration::PXVConversionUtil {

/// Temperatures and compensation mode of temperature-compensated functional constants; other constants raise
/// std::invalid_argument.
void MapPXV2TQF(vlqlegacy::CALIBRATION::TofTempCorrCalibrationExtensionBlock& constantsTQF,
                ICalibrationTransformatorConstPtr transformer);
/// The same with the compensated flag and the correction factors.
void MapPXV2TQF(vlqlegacy::CALIBRATION::TofTempCorrCalibrationRefExtensionBlock& constantsTQF,
                ICalibrationTransformatorConstPtr transformer);

}  // namespace kvra::calibration::PXVConversionUtil
