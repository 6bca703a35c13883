// A TQF analysis written by the container library's writer (MS1 and MS2 spectra, each with its own calibration
// stored through the test serialization factory), converted end to end by the program body in every export mode:
// every spectrum arrives, the XML files pass their schemas, profile m/z are the transformators' IndexToMass of the
// point indices and line m/z their DIndexToMass of the peak positions, and the retention times are kept.

#include "marovex/OutputNaming.h"
#include "marovex/WriterCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "qadohelper/FormatDetection.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestOpeners.h"
#include "qadotqf/TqfModule.h"
#include "testsupport/TqfAnalysisBuilder.h"

namespace KVRA::MRV {
namespace {

using QADO::TESTING::LinearTestTransformator;
using TEST::Points;

constexpr int kSpectra = 6;

testsupport::TqfAnalysisSpec SampleSpec()
{
    testsupport::TqfAnalysisSpec spec;
    spec.spectra.clear();
    for (int i = 0; i < kSpectra; ++i) {
        testsupport::TqfSpectrumSpec spectrum;
        spectrum.ticks = static_cast<std::uint64_t>(i + 1) * 1500000;
        spectrum.calibrationA = 100.0 + 10.0 * i;
        spectrum.calibrationB = 0.25 + 0.125 * i;
        spectrum.intensities = {1.0F + i, 5.0F, 2.5F, 8.0F + i, 3.0F};
        spectrum.peakPositions = {1.25 + 0.5 * i, 3.75};
        spectrum.peakIntensities = {5.0 + i, 8.0};
        if (i % 2 == 1) {
            spectrum.parentMasses = {static_cast<float>(400.5 + i)};
        }
        spec.spectra.push_back(spectrum);
    }
    return spec;
}

class TqfConversionTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        ResetWriterState();
        ResetWrittenOutputs();
        std::ofstream(dir.Path() / "machine.ini") << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:"
                                                  << "/usr/share/openms/CV/psi-ms.obo\nUO=sz:/usr/share/openms/CV\n";
        // Through the test module's forwarder (the suites of this program share the registry).
        ASSERT_TRUE(QADO::TESTING::SetTestOpener(QADO::kFormatTQF, &QADO::TQF::OpenReadAcqData));
        analysis = dir.MakeDir("sample");
        testsupport::TqfAnalysisBuilder().Build(analysis, spec);
    }
    void TearDown() override
    {
        QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    /// The sample's points at float precision, the masses from each spectrum's own calibration.
    std::vector<Points> Expected(bool profile) const
    {
        std::vector<Points> spectra;
        for (const auto& spectrum : spec.spectra) {
            const auto transformator = LinearTestTransformator::Create(spectrum.calibrationA, spectrum.calibrationB);
            Points points;
            if (profile) {
                for (std::size_t p = 0; p < spectrum.intensities.size(); ++p) {
                    points.masses.push_back(transformator->IndexToMass(static_cast<int>(p)));
                    points.intensities.push_back(spectrum.intensities[p]);
                }
            } else {
                for (std::size_t p = 0; p < spectrum.peakPositions.size(); ++p) {
                    points.masses.push_back(transformator->DIndexToMass(spectrum.peakPositions[p]));
                    points.intensities.push_back(spectrum.peakIntensities[p]);
                }
            }
            points.masses = TEST::AtPrecision(points.masses, false);
            points.intensities = TEST::AtPrecision(points.intensities, false);
            spectra.push_back(points);
        }
        return spectra;
    }

    void Convert(const std::filesystem::path& output, const std::string& mode, bool profile)
    {
        std::vector<std::string> arguments = {"-a", analysis, "-mode", mode, "-log", "error"};
        if (!output.empty()) {
            arguments.insert(arguments.end(), {"-o", output.string()});
        }
        if (profile) {
            arguments.insert(arguments.end(), {"-raw", "1"});
        }
        std::string printed;
        ASSERT_EQ(TEST::RunProgram(arguments, printed), 0) << printed;
    }

    static void ExpectValid(const std::filesystem::path& file, const std::string& schema)
    {
        bool skipped = false;
        EXPECT_EQ(TEST::ValidateWithSchema(file, schema, skipped), "") << file;
    }

    testsupport::TqfAnalysisSpec spec = SampleSpec();
    std::string analysis;
};

TEST_F(TqfConversionTest, EveryXmlFormatHoldsEverySpectrumAtItsOwnCalibration)
{
    struct Case {
        const char* mode;
        const char* extension;
        const char* schema;
        std::vector<Points> (*points)(const std::string&);
    };
    const Case cases[] = {
        {"0", ".mzXML", "mzXML_2_1.xsd", &TEST::MzXmlPoints},
        {"1", ".mzData", "mzData_1_05.xsd", &TEST::MzDataPoints},
        {"2", ".mzML", "mzML_1_10.xsd", &TEST::MzMLPoints},
    };
    for (const bool profile : {false, true}) {
        for (const Case& c : cases) {
            const std::filesystem::path output =
                dir.Path() / (std::string(profile ? "profiles" : "lines") + c.extension);
            SCOPED_TRACE(output.filename().string());
            ResetWrittenOutputs();
            Convert(output, c.mode, profile);
            ExpectValid(output, c.schema);
            const std::vector<Points> found = c.points(TEST::ReadText(output));
            const std::vector<Points> expected = Expected(profile);
            ASSERT_EQ(expected.size(), found.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(expected[i].masses, found[i].masses) << "spectrum " << i;
                EXPECT_EQ(expected[i].intensities, found[i].intensities) << "spectrum " << i;
            }
        }
    }
}

TEST_F(TqfConversionTest, RetentionTimesAndPrecursorsReachTheDocument)
{
    const std::filesystem::path output = dir.Path() / "times.mzXML";
    Convert(output, "0", false);
    const std::string text = TEST::ReadText(output);
    EXPECT_NE(text.find("scanCount=\"6\""), std::string::npos);
    for (int i = 0; i < kSpectra; ++i) {
        char time[40];
        std::snprintf(time, sizeof time, "retentionTime=\"PT%.8fS\"", 1.5 * (i + 1));
        EXPECT_NE(text.find(time), std::string::npos) << time;
    }
    EXPECT_EQ(TEST::CountOf(text, "msLevel=\"2\""), 3u);
    EXPECT_EQ(TEST::CountOf(text, "<precursorMz"), 3u);
}

TEST_F(TqfConversionTest, ModeHundredWritesTheThreeFormatsAndTheTextModesEverySpectrum)
{
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile" : "line");
        const std::filesystem::path out = dir.Path() / (profile ? "all-profiles" : "all-lines");
        std::filesystem::create_directories(out);
        ResetWrittenOutputs();
        Convert({}, "100", profile);
        // Mode 100 writes beside the analysis: the default name inside its directory.
        const std::filesystem::path all = std::filesystem::path(analysis) / "Analysis";
        ExpectValid(all.string() + ".mzXML", "mzXML_2_1.xsd");
        ExpectValid(all.string() + ".mzData", "mzData_1_05.xsd");
        ExpectValid(all.string() + ".mzML", "mzML_1_10.xsd");
        EXPECT_EQ(TEST::MzXmlPoints(TEST::ReadText(all.string() + ".mzXML")).size(), std::size_t{kSpectra});
        EXPECT_EQ(TEST::MzDataPoints(TEST::ReadText(all.string() + ".mzData")).size(), std::size_t{kSpectra});
        EXPECT_EQ(TEST::MzMLPoints(TEST::ReadText(all.string() + ".mzML")).size(), std::size_t{kSpectra});

        ResetWrittenOutputs();
        Convert(out / "sample.dx", "3", profile);
        EXPECT_EQ(TEST::CountOf(TEST::ReadText(out / "sample.dx"), "##PAGE="), std::size_t{kSpectra});

        const std::filesystem::path csv = out / "csv";
        std::filesystem::create_directories(csv);
        ResetWrittenOutputs();
        Convert(csv / "sample.csv", "4", profile);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(csv)) {
            files += entry.path().extension() == ".csv" ? 1 : 0;
        }
        EXPECT_EQ(files, std::size_t{kSpectra});
    }
}

}  // namespace
}  // namespace KVRA::MRV
