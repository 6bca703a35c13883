#pragma once
// Conversions between the legacy calibration blocks and transformators.
// MapTQF2PXV turns a block just read from a blob into a ready transformator; MapPXV2TQF fills a zero-filled block
// from a transformator's constants (the writer of the block then sets its array offsets and counts).
// WriteTOFCalibrationBlob and WriteTOF2CalibrationBlob append the block a TOF or TOF2 transformator's constants and
// measurement mode call for. Every refusal is an exception with a stack trace; a writer appends nothing then.

#include <cstdint>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "calibration/ICalibrationTransformatorFTMS.h"
#include "calibration/ICalibrationTransformatorFactory.h"
#include "calibration/IMeasurementModeInfo.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/ICalibrationPolynomialSimple.h"
#include "calibration/transformation/psd/ICalibrationTransformatorPSD.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"

namespace kvra::calibration {

namespace PXVConversionUtil {

using namespace vlqlegacy::CALIBRATION;

// --- blocks to transformators ----------------------------------------------------------------------------------
// `factory` builds the transformator from the constants the block gives (the family and variant follow the
// constants); the temperature-compensated reference and TOF2 forms use a factory of their own, the linear and QPX
// forms none. A missing factory where one is used raises std::invalid_argument.

ICalibrationTransformatorPtr MapTQF2PXV(const TOFCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const TOFCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const TOF2CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const TOF2CalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const TOFCORRCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const TOFCORRCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// The compensation mode at 56 must be 0 to 3 (compensationModeFromInt's std::runtime_error otherwise).
ICalibrationTransformatorPtr MapTQF2PXV(const Tof2TempCorrCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const Tof2TempCorrCalibrationRefBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// Calibration modes 0, 1, 4 and 5; 2, 3 and 6 raise std::runtime_error, others std::invalid_argument.
ICalibrationTransformatorPtr MapTQF2PXV(const FTMSCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
ICalibrationTransformatorPtr MapTQF2PXV(const IonTrapCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// Built directly; the factory is not used.
ICalibrationTransformatorPtr MapTQF2PXV(const LINEARCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// PSD mode 2 (drim). Mode 1 raises std::runtime_error; mode 0 logs a warning; without a drim polynomial (mode 0 or
/// an unknown mode) the PSD transformator refuses the block with its std::invalid_argument.
ICalibrationTransformatorPtr MapTQF2PXV(const PSDCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// A HEVA1 transformator over the TOF transformator of the first 40 bytes.
ICalibrationTransformatorPtr MapTQF2PXV(const HEVA1CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// A HEVA2 transformator over the TOF transformator of the first 40 bytes; the calibration mode at 68 is not used.
ICalibrationTransformatorPtr MapTQF2PXV(const HEVA2CalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);
/// A simple calibration polynomial of the element's coefficients, parent mass and argument range.
ICalibrationPolynomialSimplePtr MapTQF2PXV(const vlqlegacy::CCalibPolynomial& constantsTQF);
/// A QPX decorator over a default linear transformator; the blob's reader gives it the real inner transformator.
ICalibrationTransformatorPtr MapTQF2PXV(const QPXCalibrationBlock& constantsTQF,
                                        ICalibrationTransformatorFactoryPtr factory);

/// The measurement mode of a reference block's 4-byte record.
IMeasurementModeInfoPtr MeasurementModeOf(const MeasurementModeRecord& record);
/// The compensation mode of a legacy correction-mode code: 0 gives 2, 1 gives 1, every other value 0.
int CompensationModeFromLegacyCode(std::int32_t code);

// --- transformators to blocks ----------------------------------------------------------------------------------

void MapPXV2TQF(TOFCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCORRCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOFCORRCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOF2CalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(TOF2CalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(Tof2TempCorrCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(Tof2TempCorrCalibrationRefBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
/// Modes 0 and 4 from the FTMS04 constants (alpha 0.0, flag 0), 1, 3, 5 and 6 from the FTMS1356 constants; mode 2
/// raises std::runtime_error, other modes and constants of the wrong kind std::invalid_argument.
void MapPXV2TQF(FTMSCalibrationBlock& constantsTQF, ICalibrationTransformatorFTMSConstPtr transformer);
void MapPXV2TQF(IonTrapCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
void MapPXV2TQF(LINEARCalibrationBlock& constantsTQF, ICalibrationTransformatorConstPtr transformer);
/// PSD mode 2 only: the drim polynomial (minArg and maxArg truncated toward zero), the inner TOF block; the
/// reserved array stays empty.
void MapPXV2TQF(PSDCalibrationBlock& constantsTQF, ICalibrationTransformatorPSDConstPtr transformer);
/// The decorator's polynomial and enabled flag.
void MapPXV2TQF(QPXCalibrationBlock& constantsTQF, ICalibrationTransformatorQPXConstPtr transformer);

/// The 4-byte measurement-mode record: polarity, acquisition mode, MS/MS level, scan mode.
template <std::size_t Size, class Layout>
void PutMeasurementMode(FixedBlock<Size, Layout>& block, std::size_t offset, const IMeasurementModeInfo& mode)
{
    PutMeasurementModeRecord(block, offset,
                             {mode.GetPolarity(), mode.GetAcquisitionMode(), mode.GetMSMSLevel(), mode.GetScanMode()});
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
