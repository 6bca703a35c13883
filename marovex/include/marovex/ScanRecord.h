#pragma once
// The per-spectrum record the mzXML, mzData and JCAMP-DX writers fill while they write one spectrum.

#include "marovex/SpectrumCalibrator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::MRV {

struct ScanRecord {
    SpectrumCalibrator calibrator;
    double retentionTime = 0.0;     ///< seconds
    std::int32_t polarity = 255;    ///< 0 positive, 1 negative, 255 unknown
    std::string scanModeText;
    std::int32_t pointCount = 0;    ///< points written (zero intensities may be left out)
    double collisionEnergy = 0.0;
    std::uint16_t msLevel = 1;
    std::int32_t id = 0;            ///< scan number (mzXML) or spectrum id (mzData)
    std::int32_t position = 0;      ///< 0-based position in ConversionData::spectra
    std::vector<double> mz;          ///< every point, zero intensities included
    std::vector<double> intensities; ///< every point, zero intensities included
    std::vector<double> parentMasses; ///< first precursor first

    /// A new record for the next spectrum that keeps the room of its vectors, so a writer that reuses one
    /// record allocates no large buffer per spectrum.
    void Renew()
    {
        std::vector<double> keptMz = std::move(mz);
        std::vector<double> keptIntensities = std::move(intensities);
        std::vector<double> keptParents = std::move(parentMasses);
        *this = ScanRecord();
        mz = std::move(keptMz);
        intensities = std::move(keptIntensities);
        parentMasses = std::move(keptParents);
        mz.clear();
        intensities.clear();
        parentMasses.clear();
    }
};

}  // namespace KVRA::MRV
