// Writes a sample KORIN file set of TOF spectra with the output layer into a directory (made when missing):
//   korin_sample_writer <directory> [spectra] [paths] [--points N] [--calibration-text]
// Spectrum 1 lies in <directory>/run/1, the further spectra below it, so the set opens from <directory>/run/1.
// With "paths" the spectra lie side by side as the writer's path builder lays them out, spectrum n in
// <directory>/0_A1/<n>Lin (its processed data in <n>Lin/wdat/1), and the set opens from <directory>.
// --points sets the points of every spectrum (default 2000, the peaks placed alike over them); with
// --calibration-text every spectrum also keeps the text of its TOF transformator ("VLQCal"), as the KORIN writer
// of the data-access layer stores the calibration of each spectrum it writes.
// A tool of the tests and the demonstration; never part of the program.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/TransformatorFactories.h"
#include "korinio/TarvelIoTOF.h"
#include "qadokorin/KorinUtil.h"

namespace {

// DELAY (ns), DW (ns per point), ML2, ML1, ML3: flight times 10,000 to 12,000 ns, m/z about 125 to 180.
constexpr double kTofConstants[5] = {10000.0, 1.0, 0.0, 1.25e6, 0.0};
constexpr int kPoints = 2000;

/// What every spectrum of the set holds.
struct Shape {
    int points = kPoints;
    std::string calibrationText;  ///< stored as "VLQCal" where not empty
};

/// A few Gaussian peaks over a small baseline; peak positions move with the spectrum number.
std::vector<std::int32_t> Profile(int spectrum, int points)
{
    // The peaks lie where they lie in a spectrum of kPoints points, scaled to `points`.
    const double scale = static_cast<double>(points) / kPoints;
    std::vector<std::int32_t> values(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
        double value = 20.0 + static_cast<double>((i * 7 + spectrum * 13) % 11);
        for (int peak = 0; peak < 4; ++peak) {
            const double centre = (250.0 + 450.0 * peak) * scale + 3.0 * spectrum;
            const double distance = (static_cast<double>(i) - centre) / 2.5;
            value += (1000.0 * (peak + 1) + 10.0 * spectrum) * std::exp(-0.5 * distance * distance);
        }
        values[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(value);
    }
    return values;
}

void WriteSpectrum(const std::filesystem::path& root, int spectrum, bool paths, const Shape& shape)
{
    KVRA::KORINIO::CTarvelIoTOF writer(0);
    writer.storeParD(1, 0, "SPType", 0);
    if (!KVRA::QADO::KORIN::CKOrinUtil::StoreTOFCalib(writer, kTofConstants, false)) {
        throw std::runtime_error("storing the TOF calibration failed");
    }
    if (!shape.calibrationText.empty()) {
        KVRA::QADO::KORIN::CKOrinUtil::StoreCalibrationText(writer, shape.calibrationText);
    }
    const std::string base = spectrum == 1 || paths ? root.string() : (root / "run").string();
    const std::string group = paths ? "0_A1" : spectrum == 1 ? "run" : "1";
    const std::string name = std::to_string(spectrum) + (paths ? "Lin" : "");
    if (writer.setLocation(base.c_str(), group.c_str(), name.c_str(), "1", true, true) != 0) {
        throw std::runtime_error("cannot create spectrum directory " + std::to_string(spectrum));
    }
    const std::vector<std::int32_t> values = Profile(spectrum, shape.points);
    std::int32_t minimum = values.front();
    std::int32_t maximum = values.front();
    for (const std::int32_t value : values) {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
    if (writer.writeDataVec(values.data(), shape.points, minimum, maximum) != 0 || writer.close(true) != 0) {
        throw std::runtime_error("writing spectrum " + std::to_string(spectrum) + " failed");
    }
}

/// The text of the TOF transformator of kTofConstants, as the calibration library serializes it.
std::string CalibrationText()
{
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        kTofConstants[0], kTofConstants[1], kTofConstants[2], kTofConstants[3], kTofConstants[4]);
    std::string text;
    kvra::calibration::createCalibrationTransformatorFactorySerialization()->SerializeToString(tof, text);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    Shape shape;
    bool usage = argc < 2;
    try {
        for (int i = 1; i < argc && !usage; ++i) {
            const std::string argument = argv[i];
            if (argument == "--points" && i + 1 < argc) {
                shape.points = std::stoi(argv[++i]);
                if (shape.points < 1 || shape.points > 1000000) {
                    throw std::invalid_argument("points must lie between 1 and 1000000");
                }
            } else if (argument == "--calibration-text") {
                shape.calibrationText = CalibrationText();
            } else if (argument.rfind("--", 0) == 0 || positional.size() == 3) {
                usage = true;
            } else {
                positional.push_back(argument);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "korin_sample_writer: " << error.what() << "\n";
        return 2;
    }
    const bool paths = positional.size() == 3 && positional[2] == "paths";
    if (usage || positional.empty() || (positional.size() == 3 && !paths)) {
        std::cerr << "usage: korin_sample_writer <directory> [spectra] [paths] [--points N] [--calibration-text]\n";
        return 2;
    }
    try {
        const int spectra = positional.size() >= 2 ? std::stoi(positional[1]) : 12;
        if (spectra < 1 || spectra > 10000) {
            throw std::invalid_argument("spectra must lie between 1 and 10000");
        }
        const std::filesystem::path root(positional[0]);
        std::filesystem::create_directories(root);
        for (int spectrum = 1; spectrum <= spectra; ++spectrum) {
            WriteSpectrum(root, spectrum, paths, shape);
        }
        std::cout << (paths ? root : root / "run" / "1").string() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "korin_sample_writer: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
