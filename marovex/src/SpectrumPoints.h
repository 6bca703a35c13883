#pragma once
// Helpers of the text writers (JCAMP-DX, CSV): the points of one spectrum and C-style number texts that do
// not depend on the process locale.

#include "marovex/ConversionData.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::MRV {

/// The text writers hand their number texts on in blocks of about this size.
inline constexpr std::size_t kTextBlockSize = std::size_t{1} << 16;

/// The spectrum's retention time in seconds; false (and 0.0) when the spectrum does not know it.
bool FetchRetentionTime(const QADO::READ::IMSSpectrumParameterPtr& parameter, double& seconds);

/// The m/z values and intensities of the profile or line data (as `data.profile` chooses) of the spectrum at
/// `position` of `data.spectra`; both empty when the spectrum has no data of that kind. With
/// `useRecalibratedSpectra` the m/z values come from the calibrator that ChooseCalibrator picks for the spectrum's
/// number in the analysis (`spectrumIndices`). When both lists have values but not the same number of them,
/// MZXMLException 5 is thrown. A spectrum whose calibration does not convert its points is left out
/// (LeaveOutUncalibrated): both lists are empty.
void FetchSpectrumPoints(const ConversionData& data, std::size_t position,
                         const QADO::READ::IMSSpectrumParameterPtr& parameter, std::vector<double>& mz,
                         std::vector<double>& intensities);

}  // namespace KVRA::MRV
