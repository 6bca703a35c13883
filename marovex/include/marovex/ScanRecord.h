#pragma once
// What a writer gathers about one spectrum before it writes the spectrum's element or page.

#include "qadogeneric/QADOForward.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::MRV {

struct ScanRecord {
    kvra::calibration::ICalibrationTransformatorPtr calibrator;
    double retentionTime = 0.0;  ///< seconds
    std::int32_t polarity = 0;
    std::string scanModeText;
    std::int32_t pointCount = 0;  ///< points written
    double collisionEnergy = 0.0;
    std::uint16_t msLevel = 0;
    std::int32_t id = 0;        ///< scan number (mzXML) or spectrum id (mzData)
    std::int32_t position = 0;  ///< 0-based position in ConversionData::spectra
    std::vector<double> mz;           ///< all points, zero intensities included
    std::vector<double> intensities;  ///< all points, zero intensities included
    std::vector<double> parentMasses;  ///< first precursor first
};

}  // namespace KVRA::MRV
