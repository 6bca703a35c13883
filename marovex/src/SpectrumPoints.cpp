#include "SpectrumPoints.h"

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

namespace {

// The spectrum's position in the analysis' own list; a state without that table lists the analysis' spectra.
int SpectrumNumberAt(const ConversionData& data, std::size_t position)
{
    if (position < data.spectrumIndices.size()) {
        return data.spectrumIndices[position];
    }
    return static_cast<int>(position);
}

}  // namespace

void FetchSpectrumPoints(const ConversionData& data, std::size_t position,
                         const QADO::READ::IMSSpectrumParameterPtr& parameter, std::vector<double>& mz,
                         std::vector<double>& intensities)
{
    mz.clear();
    intensities.clear();
    QADO::READ::IMSSpectrum& spectrum = *data.spectra.at(position);
    std::shared_ptr<QADO::READ::IMSSpectrumData> points;
    if (data.profile) {
        points = spectrum.GetSpectrumRawData();
    } else {
        points = spectrum.GetSpectrumReducedData();
    }
    if (!points) {
        return;
    }
    points->GetIntensities(intensities);
    if (data.useRecalibratedSpectra) {
        kvra::calibration::ICalibrationTransformatorPtr calibrator;
        if (parameter) {
            calibrator = ChooseCalibrator(parameter, data.calibratorReader, SpectrumNumberAt(data, position));
        }
        GetSpectrumArrays(points, mz, calibrator);
    } else {
        points->GetMasses(mz);
    }
    if (!mz.empty() && !intensities.empty() && mz.size() != intensities.size()) {
        if (const ILogMessagePtr& logger = GetGlobalLogger()) {
            logger->Log(" Spectrum corrupted", LogError);
        }
        throw MZXMLException(5, "vecMZ.size() != vecIntensities.size()");
    }
}

}  // namespace KVRA::MRV
