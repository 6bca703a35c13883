#pragma once
// Analyses that the built program reads as a user's: their calibrations stored through the calibration framework's
// own serialization factory, the one the program registers at start-up.

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <cstdint>
#include <string>

namespace KVRA::MRV::TEST {

/// Writes a closed TQF analysis of six spectra (20 points each, one time-of-flight calibration) into `directory`;
/// the test serialization factory is installed again afterwards.
inline void BuildProgramTqfAnalysis(const std::string& directory)
{
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    testsupport::TqfAnalysisBuilder(true).Build(directory, testsupport::SampleTqfRun(6, 20, [&tof](std::uint32_t) {
                                                    return tof;
                                                }));
    QADO::TESTING::InstallTestSerializationFactory();
}

}  // namespace KVRA::MRV::TEST
