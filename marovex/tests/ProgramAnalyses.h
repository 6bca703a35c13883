#pragma once
// Analyses that the built program reads as a user's: their calibrations stored through the calibration framework's
// own serialization factory, the one the program registers at start-up; where the records of a TQF analysis lie, and
// the warnings the program prints about a damaged one.

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSideFile.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::MRV::TEST {

/// Writes a closed TQF analysis of six spectra (20 points each, one time-of-flight calibration) into `directory`
/// with `builder`; the test serialization factory is installed again afterwards.
inline void BuildProgramTqfAnalysisWith(const testsupport::TqfAnalysisBuilder& builder, const std::string& directory)
{
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    builder.Build(directory, testsupport::SampleTqfRun(6, 20, [&tof](std::uint32_t) { return tof; }));
    QADO::TESTING::InstallTestSerializationFactory();
}

/// The analysis of BuildProgramTqfAnalysisWith, its scans stored uncompressed.
inline void BuildProgramTqfAnalysis(const std::string& directory)
{
    BuildProgramTqfAnalysisWith(testsupport::TqfAnalysisBuilder(true), directory);
}

/// The offset that the index side file of the TQF analysis in `directory` names for the record of `type` of spectrum
/// `number`.
inline std::uint64_t RecordOffset(const std::string& directory, std::uint16_t type, std::uint32_t number)
{
    namespace T = QADO::TQF;
    const std::string bytes = testsupport::ReadTqfFileBytes(directory + "/analysis.tqf_idx");
    // The opening records, the head record, then one frame of 48 bytes per entry.
    for (std::size_t at = T::kSideFileFirstRecord + 42; at + 48 <= bytes.size(); at += 48) {
        const std::size_t entry = at + T::kFrameSize;
        if (testsupport::TqfValueAt<std::uint32_t>(bytes, entry) == type &&
            testsupport::TqfValueAt<std::uint32_t>(bytes, entry + 8) == number) {
            return testsupport::TqfValueAt<std::uint64_t>(bytes, entry + 16);
        }
    }
    ADD_FAILURE() << "no entry of type " << type << " for spectrum " << number;
    return 0;
}

/// The warning lines the program printed, sorted, without those of the repairs that a TQF analysis whose acquisition
/// stopped without closing it needs (its side files lack their file end).
inline std::vector<std::string> ConversionWarnings(const std::string& output)
{
    std::vector<std::string> warnings;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WARNING: ", 0) == 0 && line.find(" : missing file end identifier") == std::string::npos &&
            line.find("WARNING: repaired tqf file ") == std::string::npos) {
            warnings.push_back(line);
        }
    }
    std::sort(warnings.begin(), warnings.end());
    return warnings;
}

/// The analysis of BuildProgramTqfAnalysisWith, its scans compressed by the compressor plug-in of `guid` in the
/// folder `plugins` (the program reads them only where it finds that plug-in beside itself).
inline void BuildCompressedProgramTqfAnalysis(const std::string& directory, const std::filesystem::path& plugins,
                                              const std::string& guid)
{
    BuildProgramTqfAnalysisWith(testsupport::TqfAnalysisBuilder(true, plugins, guid), directory);
}

/// Writes a recalibration file ("Calibrator.cbx") at `path` whose lock-mass calibrations end before the analysis of
/// BuildProgramTqfAnalysis does: two time-of-flight calibrations for its six spectra.
inline void WriteShortLockMassRecalibration(const std::string& path)
{
    namespace B = testsupport::cbx;
    const std::vector<unsigned char> tof =
        B::Blob(kvra::calibration::createCalibrationTransformatorFactorySerialization(),
                kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(10000.0, 1.0, 0.0,
                                                                                                  1.25e6, 0.0));
    B::WriteFile(path, B::FileBytes(B::RecordBytes(B::Organizer(B::Spec(
                           {1, 2}, {},
                           B::LockMassManager({1, 1}, {B::LockMassEntry({1, 3}, &tof), B::LockMassEntry({1, 3}, &tof)}),
                           true)))));
}

/// Four points 1 to 4, little-endian 32-bit words.
inline const std::vector<std::uint8_t> kFourPoints = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};

/// The acquisition parameters of a KORIN time-of-flight spectrum of four points.
inline std::vector<std::pair<std::string, std::string>> KorinTofParameters()
{
    return {{"SPType", "0"}, {"TD", "4"},  {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"},
            {"DW", "2"},     {"ML1", "5"}, {"ML2", "6"},     {"ML3", "7"}};
}

/// Writes a KORIN time-of-flight spectrum of four points with peak-free data into `directory`.
inline void BuildProgramKorinSpectrum(const std::filesystem::path& directory)
{
    testsupport::KorinSpectrumDirectory(directory)
        .Marker("TOF")
        .Mpars(KorinTofParameters())
        .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
        .Trn(kFourPoints)
        .K1(kFourPoints);
}

}  // namespace KVRA::MRV::TEST
