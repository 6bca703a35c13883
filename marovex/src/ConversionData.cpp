#include "marovex/ConversionData.h"

#include "calibration/CalibratorCbxReader.h"
#include "qadohelper/FileHelper.h"

namespace KVRA::MRV {

void ConversionData::UpdateSpectrumCount()
{
    spectrumCount = static_cast<std::int32_t>(spectra.size());
}

bool ConversionData::ClaimsRecalibration() const
{
    return useRecalibratedSpectra && calibratorReader && calibratorReader->isOpen();
}

std::int32_t AnalysisIndexOf(const ConversionData& data, std::size_t position)
{
    return position < data.spectrumIndices.size() ? data.spectrumIndices[position]
                                                  : static_cast<std::int32_t>(position);
}

std::int32_t QuickInfoRowOf(const ConversionData& data, std::size_t position)
{
    return position < data.listPositions.size() ? data.listPositions[position] : AnalysisIndexOf(data, position);
}

const std::string& SourceFilePath(const ConversionData& data)
{
    return data.sourcePath.empty() ? data.fullPath : data.sourcePath;
}

std::string SourceFileName(const ConversionData& data)
{
    if (data.sourcePath.empty()) {
        return data.fileName;
    }
    const std::size_t separator = data.sourcePath.find_last_of("/\\");
    return separator == std::string::npos ? data.sourcePath : data.sourcePath.substr(separator + 1);
}

std::string AnalysisName(const ConversionData& data)
{
    if (!data.fileName.empty()) {
        return data.fileName;
    }
    std::string name = data.fullPath;
    std::string directory;
    QADO::SplitPath(data.fullPath, name, directory);
    return name;
}

}  // namespace KVRA::MRV
