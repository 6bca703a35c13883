#pragma once
// The calibration a spectrum's m/z values are computed with, and where it comes from.

#include "calibration/ICalibrationTransformator.h"

#include <cstdint>
#include <string>
#include <utility>

namespace KVRA::MRV {

struct SpectrumCalibrator {
    SpectrumCalibrator() = default;
    /// The spectrum's own calibration (or none); implicit, as a spectrum's calibration is its own unless said else.
    SpectrumCalibrator(kvra::calibration::ICalibrationTransformatorPtr own)  // NOLINT(google-explicit-constructor)
        : transformator(std::move(own))
    {
    }

    kvra::calibration::ICalibrationTransformatorPtr transformator;
    /// The recalibration file that gave the transformator, empty when it is the spectrum's own.
    std::string recalibrationFile;
    /// The spectrum's number in the analysis (its position in the full list + 1), for the recalibration's errors.
    std::int64_t spectrumNumber = 0;
};

}  // namespace KVRA::MRV
