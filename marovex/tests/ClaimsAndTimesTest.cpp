// What the outputs state about their spectra: a recalibration step only for recalibrated spectra (asked
// for, and a recalibration file opened for them), and scan times that tell neighbouring scans apart.

#include "XmlWriterTestSupport.h"

#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace claims_and_times_test {

using namespace KVRA::MRV;
namespace fs = std::filesystem;
namespace T = KVRA::QADO::TESTING;

namespace {

struct Format {
    const char* name;
    std::function<void(ConversionData&)> write;
    const char* claim;  ///< text of the recalibration step
};

class ClaimsAndTimesTest : public TEST::XmlWriterTest {
protected:
    ClaimsAndTimesTest() : XmlWriterTest("out") {}

    TEST::InstalledVocabularies vocabularies{dir.Path()};
};

}  // namespace

TEST_F(ClaimsAndTimesTest, OnlyRecalibratedSpectraAreClaimedRecalibrated)
{
    const Format formats[] = {
        {"mzXML", [](ConversionData& d) { WriteMzXMLFile(d, false); }, "type=\"processing\""},
        {"mzData", [](ConversionData& d) { WriteMzDataFile(d, false); }, "name=\"recalibrationTime\""},
        {"mzML", WriteMzMLFile, "id=\"recalibrationSoftware\""},
        {"JCAMP-DX", WriteJcampFile, "##DATA PROCESSING= RECALIBRATION"},
    };
    struct Case {
        const char* name;
        bool asked;
        bool fileOpen;
        bool claimed;
    };
    const Case cases[] = {
        {"asked, no recalibration file", true, false, false},
        {"asked, recalibration file opened", true, true, true},
        {"not asked, recalibration file opened", false, true, false},
    };
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 2;
    config.msLevels = {1};
    for (const Format& format : formats) {
        if (std::string(format.name) == "mzML" && !vocabularies.Available()) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format.name) + ", " + c.name);
            ConversionData data = TEST::MakeConversionData(config, T::BuildTestSpectra(config), false);
            data.analysisKind = 16;
            data.useRecalibratedSpectra = c.asked;
            if (c.fileOpen) {
                // The recalibration moves every mass by 0.25.
                data.calibratorReader = T::CreateTestRecalibration(config.calibrationA + 0.25, config.calibrationB);
            }
            const std::string text = TEST::WriteDocument(file, data, format.write);
            EXPECT_EQ(text.find(format.claim) != std::string::npos, c.claimed);
            if (std::string(format.name) == "JCAMP-DX") {
                // The first line mass: 100.125 as stored, 100.375 recalibrated.
                EXPECT_NE(text.find(c.claimed ? "\r\n100.375000," : "\r\n100.125000,"), std::string::npos);
            }
        }
    }
}

namespace {

// The scan start times of a document, in order: mzML "MS:1000016", mzData "TimeInMinutes".
std::vector<std::string> TimesOf(const std::string& text, const std::string& accession)
{
    std::vector<std::string> times;
    const std::string key = "accession=\"" + accession + "\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        times.push_back(TEST::AttributeOf(text, text.rfind('<', at), "value"));
    }
    return times;
}

}  // namespace

TEST_F(ClaimsAndTimesTest, TheLastScansOfALongRunKeepTheirOwnTimes)
{
    // The end of a 2-hour run at 20 scans per second: six digits of minutes (0.001 min = 60 ms) would give
    // neighbouring scans one time.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 400;
    config.msLevels = {1};
    config.pointsPerSpectrum = 2;
    config.firstRetentionTime = 7180.0;
    config.retentionTimeStep = 0.05;
    const std::pair<const char*, std::function<void(ConversionData&)>> formats[] = {
        {"PSI:1000038", [](ConversionData& d) { WriteMzDataFile(d, false); }},
        {"MS:1000016", WriteMzMLFile},
    };
    for (const auto& [accession, write] : formats) {
        if (std::string(accession) == "MS:1000016" && !vocabularies.Available()) {
            continue;
        }
        SCOPED_TRACE(accession);
        ConversionData data = TEST::MakeConversionData(config, T::BuildTestSpectra(config), false);
        data.analysisKind = 16;
        const std::vector<std::string> times = TimesOf(TEST::WriteDocument(file, data, write), accession);
        ASSERT_EQ(times.size(), config.spectrumCount);
        EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), config.spectrumCount);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double seconds = config.firstRetentionTime + config.retentionTimeStep * static_cast<double>(i);
            EXPECT_NEAR(std::stod(times[i]) * 60.0, seconds, 1e-9) << times[i];
        }
    }
}

}  // namespace claims_and_times_test
