#pragma once
// Sample TQF analyses for tests (shared test-support library; for suites that link tqflib and qado_testmodule):
// a short description of spectra becomes an analysis directory written by the container library's own writer,
// closed, or held open as a live acquisition.

#include "qadocompression/CompressorManager.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "tqflib/TqfAnalysisWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct TqfSpectrumSpec {
    bool scan = true;
    bool line = true;
    bool calibrated = true;       ///< without, the writer refuses the spectrum ("invalid calibration")
    double calibrationA = 100.0;  ///< mass = a + b * index
    double calibrationB = 0.5;
    /// When set, stored in place of the linear calibration (serialized by the installed factory).
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    std::uint32_t segment = 0;
    std::uint64_t ticks = 0;
    std::vector<float> parentMasses;  ///< MS level = count + 1
    std::uint8_t polarity = 0;
    std::uint8_t acquisitionMode = 0;
    std::uint8_t scanMode = 0;
    std::vector<float> intensities{1.0f, 5.0f, 2.0f, 8.0f};  ///< scan intensities
    std::vector<double> peakPositions{1.0, 3.0};             ///< line positions (fractional indices)
    std::vector<double> peakIntensities{5.0, 8.0};
};

struct TqfAnalysisSpec {
    std::string analysisName = "sample analysis";
    std::string operatorName = "operator";  ///< description text 2
    std::string instrumentType = "Zuno TOF";  ///< description text 1
    std::uint32_t timeBase = 1;
    std::uint32_t segments = 1;
    std::vector<TqfSpectrumSpec> spectra{TqfSpectrumSpec()};
};

/// Writes analyses with the container library's writer.
class TqfAnalysisBuilder {
public:
    /// A manager over an empty plug-in directory: scans are written uncompressed.
    TqfAnalysisBuilder()
        : m_manager(std::make_unique<KVRA::QADO::CompressorManager>(std::filesystem::path("/nonexistent"),
                                                                     [](const std::string&) { return std::string(); }))
    {
        KVRA::QADO::TESTING::InstallTestSerializationFactory();
    }

    /// The writer after the described meta info, segments and spectra were added; the analysis is still being
    /// written (a live acquisition) until the writer is released.
    std::unique_ptr<KVRA::QADO::TQF::CAnalysisWriteImpl> Start(const std::string& directory,
                                                               const TqfAnalysisSpec& spec) const
    {
        using namespace KVRA::QADO::TQF;
        auto writer = std::make_unique<CAnalysisWriteImpl>(0, directory, "analysis", 0, m_manager.get());
        auto meta = std::make_shared<CAnalysisMetaInfoImpl>(spec.timeBase);
        meta->SetAnalysisName(spec.analysisName);
        meta->SetText(1, spec.instrumentType);
        meta->SetText(2, spec.operatorName);
        writer->WriteAnalysisMetaInfo(meta);
        for (std::uint32_t i = 0; i < spec.segments; ++i) {
            std::uint32_t number = 0;
            writer->AddSegment(number, std::make_shared<CSegmentConditionImpl>());
        }
        for (const auto& spectrum : spec.spectra) {
            AddSpectrum(*writer, spectrum);
        }
        return writer;
    }

    /// The analysis written and closed.
    void Build(const std::string& directory, const TqfAnalysisSpec& spec) const { Start(directory, spec).reset(); }

    static void AddSpectrum(KVRA::QADO::TQF::CAnalysisWriteImpl& writer, const TqfSpectrumSpec& spec)
    {
        using namespace KVRA::QADO::TQF;
        auto condition = std::make_shared<CSpectrumConditionImpl>(1);
        if (spec.transformator) {
            condition->SetCalibration(spec.transformator);
        } else if (spec.calibrated) {
            condition->SetCalibration(KVRA::QADO::TESTING::LinearTestTransformator::Create(spec.calibrationA,
                                                                                            spec.calibrationB));
        }
        if (!spec.parentMasses.empty()) {
            condition->SetParentMasses(spec.parentMasses);
        }
        condition->SetTimeTicks(spec.ticks);
        condition->SetPolarity(spec.polarity);
        condition->SetAcquisitionMode(spec.acquisitionMode);
        condition->SetScanMode(spec.scanMode);
        std::shared_ptr<CScanSpectrumImpl> scan;
        if (spec.scan) {
            scan = std::make_shared<CScanSpectrumImpl>();
            scan->SetIntensities(spec.intensities);
        }
        std::shared_ptr<CLineSpectrumImpl> line;
        if (spec.line) {
            line = std::make_shared<CLineSpectrumImpl>(kLineDoubleFloat);
            line->SetPositions(spec.peakPositions);
            line->SetIntensities(spec.peakIntensities);
        }
        std::uint32_t spectrum = 0;
        std::uint32_t scanNumber = 0;
        std::uint32_t lineNumber = 0;
        if (scan && line) {
            writer.AddSpectrum(spectrum, scanNumber, lineNumber, spec.segment, condition, scan, line);
        } else if (scan) {
            writer.AddSpectrum(spectrum, scanNumber, spec.segment, condition, scan);
        } else if (line) {
            writer.AddSpectrum(spectrum, lineNumber, spec.segment, condition, line);
        } else {
            writer.AddSpectrum(spectrum, spec.segment, condition);
        }
    }

private:
    std::unique_ptr<KVRA::QADO::CompressorManager> m_manager;
};

}  // namespace testsupport
