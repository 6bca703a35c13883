// Writes a sample TQF analysis into the directory given as the first argument: a few hundred MS1 and MS2
// spectra, each calibrated by a time-of-flight transformator that is stored through the calibration framework's
// serialization factory, the one the program registers at start-up. An optional second argument sets the number
// of spectra (default 300).

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: tqf_sample_writer DIR [SPECTRA]" << std::endl;
        return 2;
    }
    try {
        const unsigned long spectra = argc > 2 ? std::stoul(argv[2]) : 300;
        KVRA::QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
        const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
        // Flight times of 10,000 ns + index; the delay moves a little from spectrum to spectrum.
        const auto spec = testsupport::SampleTqfRun(
            static_cast<std::uint32_t>(spectra), 400,
            [&factory](std::uint32_t i) { return factory->createTransformatorTof(10000.0 + i % 4, 1.0, 0.0, 1.25e6, 0.0); });
        testsupport::TqfAnalysisBuilder(true).Build(argv[1], spec);
        std::cout << "wrote " << spec.spectra.size() << " spectra to " << argv[1] << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tqf_sample_writer: " << error.what() << std::endl;
        return 1;
    }
}
