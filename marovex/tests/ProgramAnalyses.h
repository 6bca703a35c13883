#pragma once
// Analyses that the built program reads as a user's: their calibrations stored through the calibration framework's
// own serialization factory, the one the program registers at start-up.

#include "calibration/TransformatorFactories.h"
#include "qadocompression/CompressorManager.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "tqflib/TqfAnalysisWriter.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

/// Writes the spectra of BuildProgramTqfAnalysis into `directory` as a closed TQF analysis whose scans the
/// compressor plug-in of `guid` in the folder `plugins` compressed (the program reads them only where it finds that
/// plug-in beside itself); the test serialization factory is installed again afterwards.
inline void BuildCompressedProgramTqfAnalysis(const std::string& directory, const std::filesystem::path& plugins,
                                              const std::string& guid)
{
    QADO::CompressorManager manager(plugins, [](const std::string&) { return std::string(); });
    manager.EnableCompression(ZTL::GENERIC::CGuid(guid), true);
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    const testsupport::TqfAnalysisSpec run = testsupport::SampleTqfRun(6, 20, [&tof](std::uint32_t) { return tof; });
    {
        QADO::TQF::CAnalysisWriteImpl writer(0, directory, "analysis", 0, &manager);
        writer.WriteAnalysisMetaInfo(std::make_shared<QADO::TQF::CAnalysisMetaInfoImpl>(run.timeBase));
        std::uint32_t segment = 0;
        writer.AddSegment(segment, std::make_shared<QADO::TQF::CSegmentConditionImpl>());
        for (const auto& spectrum : run.spectra) {
            testsupport::TqfAnalysisBuilder::AddSpectrum(writer, spectrum);
        }
    }
    QADO::TESTING::InstallTestSerializationFactory();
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
