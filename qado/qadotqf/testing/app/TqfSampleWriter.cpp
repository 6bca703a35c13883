// Writes a sample TQF analysis into the directory given as the first argument: a few hundred MS1 and MS2
// spectra, each calibrated by a time-of-flight transformator that is stored through the calibration framework's
// serialization factory, the one the program registers at start-up. An optional second argument sets the number
// of spectra (default 300). Further options shape the spectra as a writer may store them (the damaged-analysis
// sweeps write their analyses with them):
//   --points N          profile points per spectrum (default 400)
//   --peaks N           N peaks per line spectrum, at positions 1.25 + 2.5 p (default: the profile's three)
//   --no-line           no line spectra
//   --widths W|varied   peak widths of W, or of 0.5 + 0.1 (p mod 7) (default: none)
//   --last-zero intensity|width   the last peak of every spectrum of intensity 0, or of width 0.0
//   --line-type df|dd|ff          positions and other values in double/float (default), double/double, float/float
//   --storage real32|real64|int32|uint32   how profile intensities are stored (default real32)
//   --compressor FOLDER:GUID      profiles compressed by the plug-in of GUID in FOLDER
//   --summary computed|given|double|reverse|unset   the summary a line record's head keeps: computed by the
//                       writer (default), the same values given to it, a sum added in double precision or in
//                       reverse order, or none (-1.0 each)
//   --scale first=F,last=F,smallest=F,largest=F,sum=F   summary values of the writer's own: those of --summary
//                       times F
//   --unfinished        the acquisition stopped without closing the analysis (no closing tables, side files
//                       without their file end)
//   --zero-tail MIB     then MIB mebibytes of zeros written after its last record, as a crash may leave them

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <cstdlib>
#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// What the options ask of every spectrum of the sample run.
struct Shape {
    std::uint32_t points = 400;
    std::optional<std::size_t> peaks;
    bool line = true;
    std::string widths;
    std::string lastZero;
    std::int32_t lineType = KVRA::QADO::TQF::kLineDoubleFloat;
    testsupport::TqfScanStorage storage = testsupport::TqfScanStorage::Real32;
    std::string compressor;
    std::string summary = "computed";
    std::map<std::string, float> scale;
    bool unfinished = false;
    std::uint64_t zeroTail = 0;  ///< bytes
};

template <class T>
T Choice(const std::map<std::string, T>& choices, const std::string& option, const std::string& value)
{
    const auto found = choices.find(value);
    if (found == choices.end()) {
        throw std::invalid_argument(option + " does not take " + value);
    }
    return found->second;
}

Shape ParseShape(const std::vector<std::string>& arguments)
{
    Shape shape;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(option + " needs a value");
            }
            return arguments[++i];
        };
        if (option == "--points") {
            shape.points = static_cast<std::uint32_t>(std::stoul(value()));
        } else if (option == "--peaks") {
            shape.peaks = std::stoul(value());
        } else if (option == "--no-line") {
            shape.line = false;
        } else if (option == "--widths") {
            shape.widths = value();
        } else if (option == "--last-zero") {
            shape.lastZero = Choice<std::string>({{"intensity", "intensity"}, {"width", "width"}}, option, value());
        } else if (option == "--line-type") {
            shape.lineType = Choice<std::int32_t>({{"df", KVRA::QADO::TQF::kLineDoubleFloat},
                                                   {"dd", KVRA::QADO::TQF::kLineDoubleDouble},
                                                   {"ff", KVRA::QADO::TQF::kLineFloatFloat}},
                                                  option, value());
        } else if (option == "--storage") {
            shape.storage = Choice<testsupport::TqfScanStorage>({{"real32", testsupport::TqfScanStorage::Real32},
                                                                 {"real64", testsupport::TqfScanStorage::Real64},
                                                                 {"int32", testsupport::TqfScanStorage::Int32},
                                                                 {"uint32", testsupport::TqfScanStorage::UInt32}},
                                                                option, value());
        } else if (option == "--compressor") {
            shape.compressor = value();
        } else if (option == "--summary") {
            shape.summary = Choice<std::string>(
                {{"computed", "computed"}, {"given", "given"}, {"double", "double"}, {"reverse", "reverse"},
                 {"unset", "unset"}},
                option, value());
        } else if (option == "--scale") {
            std::istringstream pairs(value());
            for (std::string pair; std::getline(pairs, pair, ',');) {
                const std::size_t equals = pair.find('=');
                if (equals == std::string::npos) {
                    throw std::invalid_argument("--scale takes NAME=FACTOR pairs");
                }
                shape.scale[pair.substr(0, equals)] = std::stof(pair.substr(equals + 1));
            }
        } else if (option == "--unfinished") {
            shape.unfinished = true;
        } else if (option == "--zero-tail") {
            shape.zeroTail = std::stoull(value()) << 20;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return shape;
}

/// The summary of `spectrum`'s peaks that its line record keeps as `shape` asks, or none where the writer computes
/// it.
std::optional<std::array<float, 5>> LineSummaryOf(const testsupport::TqfSpectrumSpec& spectrum, const Shape& shape)
{
    if (shape.summary == "computed" && shape.scale.empty()) {
        return std::nullopt;
    }
    if (shape.summary == "unset") {
        return std::array<float, 5>{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    }
    std::array<float, 5> summary = testsupport::ComputedLineSummary(spectrum);
    const auto& intensities = spectrum.peakIntensities;
    if (shape.summary == "double") {
        double sum = 0.0;
        for (const double value : intensities) {
            sum += static_cast<float>(value);
        }
        summary[4] = static_cast<float>(sum);
    } else if (shape.summary == "reverse") {
        summary[4] = 0.0f;
        for (auto value = intensities.rbegin(); value != intensities.rend(); ++value) {
            summary[4] += static_cast<float>(*value);
        }
    }
    const std::map<std::string, std::size_t> at{{"first", 0}, {"last", 1}, {"smallest", 2}, {"largest", 3},
                                                {"sum", 4}};
    for (const auto& [name, factor] : shape.scale) {
        const auto value = at.find(name);
        if (value == at.end()) {
            throw std::invalid_argument("--scale does not know " + name);
        }
        summary[value->second] *= factor;
    }
    return summary;
}

void Reshape(testsupport::TqfAnalysisSpec& spec, const Shape& shape)
{
    for (std::size_t i = 0; i < spec.spectra.size(); ++i) {
        testsupport::TqfSpectrumSpec& spectrum = spec.spectra[i];
        spectrum.storage = shape.storage;
        spectrum.line = shape.line;
        spectrum.lineType = shape.lineType;
        if (shape.peaks) {
            spectrum.peakPositions.clear();
            spectrum.peakIntensities.clear();
            for (std::size_t p = 0; p < *shape.peaks; ++p) {
                spectrum.peakPositions.push_back(1.25 + 2.5 * static_cast<double>(p));
                spectrum.peakIntensities.push_back(50.0 + static_cast<double>((p * 37 + i * 11) % 900));
            }
        }
        spectrum.peakWidths.clear();
        for (std::size_t p = 0; !shape.widths.empty() && p < spectrum.peakPositions.size(); ++p) {
            spectrum.peakWidths.push_back(shape.widths == "varied" ? 0.5 + 0.1 * static_cast<double>(p % 7)
                                                                   : std::stod(shape.widths));
        }
        if (shape.lastZero == "intensity" && !spectrum.peakIntensities.empty()) {
            spectrum.peakIntensities.back() = 0.0;
        }
        if (shape.lastZero == "width" && !spectrum.peakWidths.empty()) {
            spectrum.peakWidths.back() = 0.0;
        }
        spectrum.lineSummary = LineSummaryOf(spectrum, shape);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: tqf_sample_writer DIR [SPECTRA] [OPTIONS]" << std::endl;
        return 2;
    }
    try {
        std::vector<std::string> options(argv + 2, argv + argc);
        unsigned long spectra = 300;
        if (!options.empty() && options.front().rfind("--", 0) != 0) {
            spectra = std::stoul(options.front());
            options.erase(options.begin());
        }
        const Shape shape = ParseShape(options);
        KVRA::QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
        const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
        // Flight times of 10,000 ns + index; the delay moves a little from spectrum to spectrum.
        auto spec = testsupport::SampleTqfRun(
            static_cast<std::uint32_t>(spectra), shape.points,
            [&factory](std::uint32_t i) { return factory->createTransformatorTof(10000.0 + i % 4, 1.0, 0.0, 1.25e6, 0.0); });
        Reshape(spec, shape);
        if (shape.compressor.empty()) {
            testsupport::TqfAnalysisBuilder(true).Build(argv[1], spec);
        } else {
            const std::size_t colon = shape.compressor.rfind(':');
            testsupport::TqfAnalysisBuilder(true, shape.compressor.substr(0, colon), shape.compressor.substr(colon + 1))
                .Build(argv[1], spec);
        }
        if (shape.unfinished) {
            testsupport::AbandonTqfAcquisition(argv[1]);
        }
        if (shape.zeroTail > 0) {
            std::ofstream data(std::string(argv[1]) + "/analysis.tqf", std::ios::binary | std::ios::app);
            const std::vector<char> zeros(std::size_t{1} << 20, '\0');
            for (std::uint64_t left = shape.zeroTail; left > 0 && data;) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
                data.write(zeros.data(), static_cast<std::streamsize>(count));
                left -= count;
            }
            if (!data) {
                throw std::runtime_error("cannot append zeros to " + std::string(argv[1]) + "/analysis.tqf");
            }
        }
        std::cout << "wrote " << spec.spectra.size() << " spectra to " << argv[1] << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "tqf_sample_writer: " << error.what() << std::endl;
        return 1;
    }
}
