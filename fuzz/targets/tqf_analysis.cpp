// TQF analyses: one input is split into "analysis.tqf" and its side files "analysis.tqf_idx" and "analysis.tqf_xtr"
// (each a u32 length and its bytes, cut short at the end of the input). The directory is opened by the TQF module's
// read opener and read as a conversion reads it (fuzz/include/fuzz/ReadEverything.h); stored calibration blobs go
// through the program's own serialization factory. Waits of the container library return at once.

#include <filesystem>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "fuzz/ReadEverything.h"
#include "fuzz/TqfWaits.h"
#include "qadotqf/TqfModule.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include <cstdint>
#include <vector>

#include "testsupport/TempDir.h"
#include "tqftesting/TqfAnalysisBuilder.h"
#endif

namespace {

constexpr const char* kFiles[] = {"analysis.tqf", "analysis.tqf_idx", "analysis.tqf_xtr"};

}  // namespace

MAROVEX_FUZZ_TARGET(tqf_analysis)(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path directory = marovex::fuzz::ScratchDirectory() / "tqf-analysis";
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);  // with what a repair of the previous input wrote
    marovex::fuzz::InputReader input(data, size);
    for (const char* file : kFiles) {
        const std::uint32_t length = input.U32();
        marovex::fuzz::WriteScratchFile(std::string("tqf-analysis/") + file, input.Take(length));
    }
    const marovex::fuzz::NoTqfWaits noWaits;
    const marovex::fuzz::ScopedSerializationFactory serialization;
    const marovex::fuzz::ScopedCompatibilityFactory compatibility;
    marovex::fuzz::Answer([&] {
        if (const auto analysis = KVRA::QADO::TQF::OpenReadAcqData(directory.string())) {
            marovex::fuzz::ReadAcquiredData(*analysis);
        }
    });
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
namespace {

/// The files of an analysis directory, in the target's order.
marovex::fuzz::Bytes FilesOf(const std::filesystem::path& directory)
{
    marovex::fuzz::Bytes input;
    for (const char* file : kFiles) {
        std::error_code missing;
        const std::string bytes = std::filesystem::exists(directory / file, missing)
                                      ? testsupport::TempDir::Read(directory / file)
                                      : std::string();
        const auto length = static_cast<std::uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) {
            input.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    return input;
}

}  // namespace

MAROVEX_FUZZ_SEEDS(tqf_analysis)()
{
    const testsupport::TempDir dir;
    const testsupport::TqfAnalysisBuilder builder;
    const marovex::fuzz::ScopedSerializationFactory serialization;
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        250.0, 0.5, 1.25, 350000.0, 0.0);

    // Profile and line spectra with a time-of-flight calibration, one of them MS/MS, in two segments.
    testsupport::TqfAnalysisSpec spec;
    spec.segments = 2;
    spec.spectra.assign(3, testsupport::TqfSpectrumSpec());
    for (std::size_t i = 0; i < spec.spectra.size(); ++i) {
        auto& spectrum = spec.spectra[i];
        spectrum.transformator = tof;
        spectrum.ticks = 1000 * (i + 1);
        spectrum.segment = static_cast<std::uint32_t>(i / 2);
    }
    spec.spectra[1].parentMasses = {512.25f};
    spec.spectra[2].line = false;
    builder.Build((dir.Path() / "closed").string(), spec);

    // The same analysis while it is still being acquired (no file ends written yet).
    testsupport::TqfAnalysisSpec live = spec;
    live.spectra.resize(2);
    const auto writer = builder.Start((dir.Path() / "live").string(), live);
    marovex::fuzz::Bytes running = FilesOf(dir.Path() / "live");
    return {{"profile-and-line-tof", FilesOf(dir.Path() / "closed")}, {"acquisition-running", running}};
}
#endif
