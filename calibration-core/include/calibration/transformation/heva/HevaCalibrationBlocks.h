#pragma once
// Legacy blocks of the HEVA fragment calibrations and their filling from a transformator (little-endian, written
// field by field into all-zero records).

#include <cstdint>
#include <vector>

#include "calibration/legacycalibration/serialization/CalibBlobAccess.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/ICalibrationPolynomialSimple.h"
#include "calibration/transformation/heva/ICalibrationTransformatorHEVA.h"
#include "calibration/vlqlegacy/CCalibPolynomial.h"

namespace kvra::calibration {

using ICalibrationTransformatorHEVAConstPtr = std::shared_ptr<const ICalibrationTransformatorHEVA>;

namespace PXVConversionUtil {

/// Fills the HEVA1 block from the transformator's HEVA1 polynomial and its physical TOF constants (arrays[0] = the
/// HEVA coefficients); offset and count are left to the writer. A transformator without an HEVA1 polynomial or
/// TOF physical constants raises std::invalid_argument.
void MapPXV2TQF(vlqlegacy::CALIBRATION::HEVA1CalibrationBlock& constantsTQF,
                ICalibrationTransformatorHEVAConstPtr transformer);

/// Fills the HEVA2 block from the transformator's HEVA2 polynomial, its calibration mode and its physical TOF
/// constants; counts and offsets are left to the writer. A transformator without an HEVA2 polynomial or TOF
/// physical constants raises std::invalid_argument.
void MapPXV2TQF(vlqlegacy::CALIBRATION::HEVA2CalibrationBlock& constantsTQF,
                ICalibrationTransformatorHEVAConstPtr transformer);

/// One polynomial element: coefficients, parent mass and argument range of `polynomial`.
void MapPXV2TQF(vlqlegacy::CCalibPolynomial& constantsTQF, ICalibrationPolynomialSimplePtr polynomial);

/// Bytes 0 to 39 of a HEVA block: time delay and time base of TOF physical constants, then 0.0, 1.0, 0.0. Other
/// constants raise std::invalid_argument "Physical constants not of type ICalibrationConstantsPhysicalTOF.".
void MapTOFPhysicalConstants2TQF(const ICalibrationConstantsPhysicalPtr& physical,
                                 vlqlegacy::CALIBRATION::TOFCalibrationBlock& constantsTQF);

}  // namespace PXVConversionUtil

/// Appends the HEVA1 block of `transformer`: the 104 bytes, then the coefficients. More than 65535 coefficients
/// raise std::invalid_argument; nothing is appended after any error.
void WriteHeva1CalibrationBlob(ICalibrationTransformatorHEVAConstPtr transformer, std::vector<unsigned char>& blob);

/// Sets the counts and offsets of the main block and writes it, the global polynomial, the parent polynomials and
/// the VC0 coefficients through `access`. A list or coefficient count beyond 16 bits, or a block beyond 32-bit
/// offsets, raises std::invalid_argument before anything is written.
void WriteHeva2CalibrationBlock(vlqlegacy::CALIBRATION::HEVA2CalibrationBlock& block,
                                vlqlegacy::CALIBRATION::CalibBlobWriteAccess& access);

}  // namespace kvra::calibration
