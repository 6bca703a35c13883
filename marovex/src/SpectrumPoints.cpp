/*
 * Reads a spectrum's retention time and its m/z and intensity lists for the text writers.
 * FetchSpectrumPoints takes the profile or line data, chooses a calibrator only when recalibrated
 * spectra are asked for, and turns a calibration fault into a left-out spectrum whose two lists
 * are empty.
 */
#include "SpectrumPoints.h"

#include "ScanExport.h"

#include "marovex/LogMessage.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"


namespace KVRA::MRV {

bool FetchRetentionTime(const QADO::READ::IMSSpectrumParameterPtr& parameter, double& seconds)
{
    seconds = 0.0;
    if (parameter && parameter->GetRetentionTime(seconds) == QADO::Available::Yes) {
        return true;
    }
    // GetRetentionTime may have written to `seconds` before reporting the value as unavailable, so
    // it is set to 0.0 again.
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
    SpectrumCalibrator calibrator;
    if (data.useRecalibratedSpectra) {
        calibrator = ChooseCalibrator(parameter, data.calibratorReader, AnalysisIndexOf(data, position));
    }
    if (const UncalibratedValues fault =
            ReadSpectrumPoints(points, data.useRecalibratedSpectra, calibrator, mz, intensities)) {
        LeaveOutUncalibrated(data, position, *fault);
        mz.clear();
        intensities.clear();
        return;
    }
    // One empty list beside a filled one is let through here; only two filled lists of unequal
    // length count as corrupt.
    if (!mz.empty() && !intensities.empty() && mz.size() != intensities.size()) {
        ThrowCorruptedSpectrum();
    }
}

}  // namespace KVRA::MRV
