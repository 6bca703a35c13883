#pragma once
// How calibrations identify themselves: strategy numbers of the text form, type ids of the legacy blob,
// magic numbers of the blob's extension records and the version-and-class words of the text form.

#include <cstdint>

namespace kvra::calibration {

/// Calibration strategy numbers reported by GetCalibrationStrategy and used by the text form.
enum CalibrationStrategy : int {
    CalibrationStrategyTOF1 = 1,
    CalibrationStrategyIonTrap = 2,
    CalibrationStrategyFTMS = 3,
    CalibrationStrategyLinear = 4,
    CalibrationStrategyPSD = 6,
    CalibrationStrategyHEVA1 = 7,
    CalibrationStrategyTOF1TemperatureCompensated = 9,
    CalibrationStrategyHEVA2 = 10,
    CalibrationStrategyTOF2 = 12,
    CalibrationStrategyTOF2TemperatureCompensated = 13,
};

/// Type ids of the legacy calibration blob (the u16 at offset 0 of its header).
enum CalibrationTypeId : std::uint16_t {
    /// TOF, plain constants, no measurement mode.
    CalibrationTypeIdTOF = 1,
    /// TOF, temperature-compensated, with measurement mode.
    CalibrationTypeIdTOFTemperatureCompensatedReference = 2,
    /// TOF, temperature-compensated, no measurement mode.
    CalibrationTypeIdTOFTemperatureCompensated = 3,
    /// TOF, plain constants, with measurement mode.
    CalibrationTypeIdTOFReference = 4,
    CalibrationTypeIdPSD = 6,
    CalibrationTypeIdHEVA1 = 7,
    CalibrationTypeIdHEVA2 = 8,
    CalibrationTypeIdTOF2 = 9,
    CalibrationTypeIdTOF2TemperatureCompensated = 10,
    CalibrationTypeIdTOF2Reference = 11,
    CalibrationTypeIdTOF2TemperatureCompensatedReference = 12,
    /// FTMS04 and FTMS15.
    CalibrationTypeIdFTMS = 0x0101,
    /// FTMS whose functional constants set the alternate-type flag; written, never read.
    CalibrationTypeIdFTMSAlternate = 0x0102,
    /// Ion trap, linear and quadratic.
    CalibrationTypeIdIonTrap = 0x1001,
    CalibrationTypeIdLinear = 0x1002,
    /// The blob of a missing transformator: FF FF FF FF.
    CalibrationTypeIdMissing = 0xFFFF,
};

/// Text-form words: version, "C" and class name.
namespace Prefix {
inline constexpr const char* TOFV1 = "V1.0CTOFCalibrationConstants";
inline constexpr const char* TOFV2 = "V2.0CTOFCalibrationConstants";
inline constexpr const char* TOF = "V3.0CTOFCalibrationConstants";
inline constexpr const char* TOF2 = "V1.0CTOF2CalibrationConstants";
inline constexpr const char* TOF2TemperatureCompensated = "V1.0CTOF2TemperatureCompensatedCalibrationConstants";
inline constexpr const char* LinearV1 = "V1.0CLinearCalibrationConstants";
inline constexpr const char* LinearV2 = "V2.0CLinearCalibrationConstants";
inline constexpr const char* Linear = "V3.0CLinearCalibrationConstants";
inline constexpr const char* CorvaneV1 = "V1.0CCorvaneCalibrationConstants";
inline constexpr const char* CorvaneV2 = "V2.0CCorvaneCalibrationConstants";
inline constexpr const char* Corvane = "V3.0CCorvaneCalibrationConstants";
inline constexpr const char* ICRV1 = "V1.0CICRCalibrationConstants";
inline constexpr const char* ICRV2 = "V2.0CICRCalibrationConstants";
inline constexpr const char* ICR = "V3.0CICRCalibrationConstants";
inline constexpr const char* HEVAV1 = "V1.0CHEVACalibrationConstants";
inline constexpr const char* HEVAV2 = "V2.0CHEVACalibrationConstants";
inline constexpr const char* HEVAV21 = "V2.1CHEVACalibrationConstants";
inline constexpr const char* HEVA = "V3.0CHEVACalibrationConstants";
inline constexpr const char* Heva2 = "V1.0CHeva2CalibrationConstants";
inline constexpr const char* PSDV1 = "V1.0CPSDCalibrationConstants";
inline constexpr const char* PSDV2 = "V2.0CPSDCalibrationConstants";
inline constexpr const char* PSD = "V3.0CPSDCalibrationConstants";
inline constexpr const char* CalibratorV1 = "V1.0CCalibrator";
inline constexpr const char* CalibratorV2 = "V2.0CCalibrator";
inline constexpr const char* Calibrator = "V3.0CCalibrator";
inline constexpr const char* QPXData = "V1.0CQPXData";
inline constexpr const char* QPXDataEnd = "endCQPXData";
inline constexpr const char* CalibPolynomial = "V1.0CCalibPolynomial";
inline constexpr const char* VectorDouble = "V1.0VectorDouble";
}  // namespace Prefix

}  // namespace kvra::calibration

namespace kvra::vlqlegacy::CALIBRATION {

/// Magic numbers opening the records of a blob's extension part.
inline constexpr std::uint16_t CALIB_EXTENSION_BLOCK_INFO_MAGIC = 0xBFAC;
inline constexpr std::uint16_t TOF_COR_CALIB_EXTENSION_BLOCK_MAGIC = 0xCFA0;
inline constexpr std::uint16_t TOF_COR_CALIB_REF_EXTENSION_BLOCK_MAGIC = 0xCFA1;

}  // namespace kvra::vlqlegacy::CALIBRATION
