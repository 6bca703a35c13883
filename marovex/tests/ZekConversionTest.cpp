// A ZEK analysis made by the test builder, converted end to end by the program body into every XML
// format, line and profile spectra, with the test module's transformator factory installed: the files
// pass their schemas and hold the sample's intensities at the m/z values of the factory's transformators.

#include "calibration/TransformatorFactories.h"
#include "marovex/CommandLine.h"
#include "marovex/ConversionDriver.h"
#include "marovex/ConvertLoops.h"
#include "marovex/OutputNaming.h"
#include "marovex/Writers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ConvertedDocuments.h"
#include "XmlWriterTestSupport.h"
#include "marovex/WriterCommon.h"
#include "plaxtesting/ZekAnalysisBuilder.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestOpeners.h"
#include "qadohelper/FormatDetection.h"
#include "qadozek/ZekReadAnalysis.h"

namespace KVRA::MRV {
namespace zek_conversion_test {

using namespace testsupport::dorvel;
using TEST::Points;
using TEST::ReadText;

// Expected values pass through TEST::AtPrecision with false before the exact EXPECT_EQ comparisons
// in ExpectPoints, so they must match the numbers parsed back from the written documents value for
// value.
std::vector<double> AsFloats(const std::vector<double>& values)
{
    return TEST::AtPrecision(values, false);
}

// Each test gets a machine store file, a ZEK opener, the recording transformator factory and a
// sample analysis written under sample.d; the tests hand `store` or `analysisDirectory` to the
// program with -a.
class ZekConversionTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        // Writer state and written outputs are cleared both before and after each test, so nothing
        // from another test carries over.
        ResetWriterState();
        ResetWrittenOutputs();
        // The program test points MAROVEX_REGISTRY_MACHINE at this file.
        std::ofstream(dir.Path() / "machine.ini") << TEST::kMachineStore;
        // Through the test module's forwarder, which other suites may have installed for this format already.
        ASSERT_TRUE(QADO::TESTING::SetTestOpener(QADO::kFormatZEK, &QADO::ZEK::CZekReadAnalysis::Create));
        // Expected builds its transformators from this same factory, so expected masses and
        // written masses come from one source.
        factory = QADO::TESTING::InstallRecordingTransformatorFactory();
        analysisDirectory = dir.MakeDir("sample.d");
        // `store` is the path WriteTo returns. The conversion tests pass it, while
        // MetaInformationReachesTheDocument passes the directory itself.
        store = SampleZekAnalysis().WriteTo(analysisDirectory);
    }
    void TearDown() override
    {
        QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    /// The sample's spectra as the factory's transformators convert them.
    std::vector<Points> Expected(bool profile) const
    {
        std::vector<Points> spectra;
        // The sample holds three spectra; scanCount="3" and the size checks in the program test
        // rely on the same count.
        for (std::size_t i = 0; i < 3; ++i) {
            Points points;
            if (profile) {
                // Profile masses come from point indices 0, 1, 2, … through a trap made with 100.0
                // and 2.0. The program test builds its real trap with the same arguments. Zero
                // intensities stay here and are dropped only in ExpectPoints.
                const auto trap = factory->createTransformatorTrap(100.0, 2.0);
                points.intensities = SampleProfileIntensities(i);
                for (int p = 0; p < static_cast<int>(points.intensities.size()); ++p) {
                    points.masses.push_back(trap->IndexToMass(p));
                }
            } else {
                // Line spectra use a trap made with 0.0 and 4.0. RawToMass maps each stored
                // position, and the intensities stay as stored.
                const auto trap = factory->createTransformatorTrap(0.0, 4.0);
                for (const LinePair& pair : SampleLinePairs(i)) {
                    points.masses.push_back(trap->RawToMass(pair.position));
                    points.intensities.push_back(pair.intensity);
                }
            }
            spectra.push_back(points);
        }
        return spectra;
    }

    /// `zerosDropped`: the mzXML and mzData writers leave profile points of intensity 0 out.
    void ExpectPoints(const std::vector<Points>& found, bool profile, bool zerosDropped, const std::string& format) const
    {
        std::vector<Points> expected = Expected(profile);
        // For example, intensities {0, 5, 0, 7} with masses {m0, m1, m2, m3} keep only {m1, m3}
        // and {5, 7}.
        if (zerosDropped) {
            for (Points& points : expected) {
                Points kept;
                for (std::size_t k = 0; k < points.masses.size(); ++k) {
                    if (points.intensities[k] != 0.0) {
                        kept.masses.push_back(points.masses[k]);
                        kept.intensities.push_back(points.intensities[k]);
                    }
                }
                points = kept;
            }
        }
        // ASSERT_EQ leaves the method on a size mismatch, before found[i] could be read out of
        // range.
        ASSERT_EQ(found.size(), expected.size()) << format;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(found[i].masses, AsFloats(expected[i].masses)) << format << " spectrum " << i;
            EXPECT_EQ(found[i].intensities, AsFloats(expected[i].intensities)) << format << " spectrum " << i;
        }
    }

    static void ExpectValid(const std::filesystem::path& file, const std::string& schema)
    {
        bool skipped = false;
        // Only the returned text is checked, and it must be empty. The skipped flag the call sets
        // is not looked at.
        EXPECT_EQ(TEST::ValidateWithSchema(file, schema, skipped), "") << file;
    }

    std::shared_ptr<QADO::TESTING::RecordingTransformatorFactory> factory;
    std::string analysisDirectory;
    std::string store;
};

TEST_F(ZekConversionTest, LineAndProfileSpectraInEveryXmlFormat)
{
    struct Case {
        const char* mode;
        bool profile;
        const char* name;
        const char* schema;
    };
    // Mode "0" is read back as mzXML, "1" as mzData and "2" as mzML (see the parser choice below).
    // Each format runs once for line spectra and once for profile spectra.
    const Case cases[] = {
        {"0", false, "lines.mzXML", "mzXML_2_1.xsd"},  {"0", true, "profiles.mzXML", "mzXML_2_1.xsd"},
        {"1", false, "lines.mzData", "mzData_1_05.xsd"}, {"1", true, "profiles.mzData", "mzData_1_05.xsd"},
        {"2", false, "lines.mzML", "mzML_1_10.xsd"},   {"2", true, "profiles.mzML", "mzML_1_10.xsd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each run starts without the outputs of the previous case.
        ResetWrittenOutputs();
        const std::filesystem::path output = dir.Path() / c.name;
        std::vector<std::string> arguments = {"-a", store, "-o", output.string(), "-mode", c.mode, "-log", "error"};
        if (c.profile) {
            // "-raw 1" gives profile spectra, which ExpectPoints then compares with
            // Expected(true).
            arguments.insert(arguments.end(), {"-raw", "1"});
        }
        std::string printed;
        ASSERT_EQ(TEST::RunProgram(arguments, printed), 0) << printed;
        ExpectValid(output, c.schema);
        const std::string text = ReadText(output);
        const std::string mode = c.mode;
        const auto points = mode == "0" ? TEST::MzXmlPoints(text) : mode == "1" ? TEST::MzDataPoints(text) : TEST::MzMLPoints(text);
        // Zeros are expected to be dropped only for profiles written as mzXML or mzData. mzML
        // profiles keep every point.
        ExpectPoints(points, c.profile, c.profile && mode != "2", c.name);
    }
}

// The checked strings come from the sample built by SampleZekAnalysis. They include three scans,
// its acquisition software entry and a retention time of 2 seconds in ISO-8601 duration form.
TEST_F(ZekConversionTest, MetaInformationReachesTheDocument)
{
    const std::filesystem::path output = dir.Path() / "meta.mzXML";
    std::string printed;
    ASSERT_EQ(TEST::RunProgram({"-a", analysisDirectory, "-o", output.string(), "-mode", "0", "-log", "error"}, printed), 0)
        << printed;
    const std::string text = ReadText(output);
    EXPECT_NE(text.find("scanCount=\"3\""), std::string::npos);
    EXPECT_NE(text.find("<software type=\"acquisition\" name=\"acquisition\" version=\"1.0\"/>"), std::string::npos);
    EXPECT_NE(text.find("last=\"operator\""), std::string::npos);
    EXPECT_NE(text.find("retentionTime=\"PT2.00000000S\""), std::string::npos);
}

#ifdef MAROVEX_EXE
// The program installs the calibration framework's factory at start-up: line spectra keep their stored positions
// (ion-trap linear with c0 0, c1 1) and profile spectra get the masses of the real ion-trap transformator.
TEST_F(ZekConversionTest, ProgramConvertsLineAndProfileSpectraWithItsOwnFactory)
{
    // The variables are assignments placed before the command, each path in single quotes.
    // user.ini is only named here and is not written by SetUp.
    const std::string environment = "MAROVEX_REGISTRY_USER='" + (dir.Path() / "user.ini").string() +
                                    "' MAROVEX_REGISTRY_MACHINE='" + (dir.Path() / "machine.ini").string() + "'";
    const std::filesystem::path lines = dir.Path() / "program.mzXML";
    const TEST::ProgramRun run =
        TEST::RunExecutable(environment, "-a '" + store + "' -mode 0 -o '" + lines.string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ExpectValid(lines, "mzXML_2_1.xsd");
    const auto points = TEST::MzXmlPoints(ReadText(lines));
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<double> positions;
        for (const LinePair& pair : SampleLinePairs(i)) {
            positions.push_back(pair.position);
        }
        // Compared with the stored positions exactly, without AsFloats.
        EXPECT_EQ(points[i].masses, positions);
    }
    const TEST::ProgramRun profiles = TEST::RunExecutable(
        environment, "-a '" + store + "' -raw 1 -mode 0 -o '" + (dir.Path() / "profiles.mzXML").string() + "'");
    ASSERT_EQ(profiles.exitCode, 0) << profiles.output;
    ExpectValid(dir.Path() / "profiles.mzXML", "mzXML_2_1.xsd");
    const auto profilePoints = TEST::MzXmlPoints(ReadText(dir.Path() / "profiles.mzXML"));
    ASSERT_EQ(profilePoints.size(), 3u);
    // This trap uses the same 100.0 and 2.0 as Expected(true), but comes from the calibration
    // framework rather than the recording factory.
    const auto trap = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTrap(100.0, 2.0);
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<double> masses;
        const auto intensities = SampleProfileIntensities(i);
        for (int p = 0; p < static_cast<int>(intensities.size()); ++p) {
            // mzXML leaves zero-intensity profile points out, so their masses are skipped here
            // too.
            if (intensities[static_cast<std::size_t>(p)] != 0.0) {
                masses.push_back(trap->IndexToMass(p));
            }
        }
        ASSERT_EQ(profilePoints[i].masses.size(), masses.size());
        for (std::size_t k = 0; k < masses.size(); ++k) {
            // The tolerance is relative: for a mass of 500 it allows 0.05.
            EXPECT_NEAR(profilePoints[i].masses[k], masses[k], 1e-4 * std::abs(masses[k]));
        }
    }
}
#endif

}  // namespace zek_conversion_test
}  // namespace KVRA::MRV
