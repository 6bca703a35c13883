#include "SpectrumPoints.h"

#include "ScanExport.h"

#include "marovex/LogMessage.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"

#include <array>
#include <charconv>

namespace KVRA::MRV {

std::string FormatFixed(double value, int decimals)
{
    // Large enough for the longest fixed text of a double (309 integer digits) with its decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals);
    return std::string(buffer.data(), result.ptr);
}

bool FetchRetentionTime(const QADO::READ::IMSSpectrumParameterPtr& parameter, double& seconds)
{
    seconds = 0.0;
    if (parameter && parameter->GetRetentionTime(seconds) == QADO::Available::Yes) {
        return true;
    }
    seconds = 0.0;
    return false;
}

void FetchSpectrumPoints(const ConversionData& data, std::size_t position,
                         const QADO::READ::IMSSpectrumParameterPtr& parameter, std::vector<double>& mz,
                         std::vector<double>& intensities)
{
    mz.clear();
    intensities.clear();
    const std::shared_ptr<QADO::READ::IMSSpectrumData> points = ExportedData(SpectrumAt(data, position), data.profile);
    if (!points) {
        return;
    }
    kvra::calibration::ICalibrationTransformatorPtr calibrator;
    if (data.useRecalibratedSpectra) {
        calibrator = ChooseCalibrator(parameter, data.calibratorReader, AnalysisIndexOf(data, position));
    }
    ReadSpectrumPoints(points, data.useRecalibratedSpectra, calibrator, mz, intensities);
    if (!mz.empty() && !intensities.empty() && mz.size() != intensities.size()) {
        ThrowCorruptedSpectrum();
    }
}

}  // namespace KVRA::MRV
