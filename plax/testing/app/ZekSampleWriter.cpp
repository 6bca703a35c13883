// Writes the sample ZEK analysis of the test builder into a directory (made when missing):
//   zek_sample_writer <directory> [spectra points]
// With a spectrum and a point count it writes the larger analysis of the measurements (docs/performance.md).
// A tool of the tests, the demonstration and the benchmarks; never part of the program.

#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "plaxtesting/ZekAnalysisBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: zek_sample_writer <directory> [spectra points]\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        if (argc == 4) {
            const unsigned long spectra = std::stoul(argv[2]);
            const unsigned long points = std::stoul(argv[3]);
            if (spectra < 1 || spectra > 1000000 || points < 1 || points > 1000000) {
                throw std::invalid_argument("spectra and points must lie between 1 and 1000000");
            }
            std::cout << testsupport::dorvel::LargeZekAnalysis(static_cast<std::uint32_t>(spectra),
                                                               static_cast<std::uint32_t>(points))
                             .WriteTo(argv[1])
                      << "\n";
            return 0;
        }
        std::cout << testsupport::dorvel::SampleZekAnalysis().WriteTo(argv[1]) << "\n";
    } catch (const std::exception& error) {
        std::cerr << "zek_sample_writer: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
