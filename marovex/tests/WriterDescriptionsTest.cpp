/*
 * Tests the helpers that fill the description texts of an export from an analysis: the intensity
 * at a precursor, the scan mode name, the instrument model, source, analyzer and detector, and the
 * operator's first and last name. Each test builds an in-memory analysis from a test configuration
 * and calls one helper on its metadata, spectrum parameters or point data. Every output string
 * starts with a placeholder such as "stale" or "x", so each expectation shows whether the helper
 * wrote, cleared or kept that field. Null inputs are checked alongside real ones.
 */
#include "marovex/WriterDescriptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "qadotesting/TestAnalysis.h"

namespace KVRA::MRV {
namespace writer_descriptions_test {

using TEST::FixedPointData;

// The intensity comes from the point whose m/z is nearest the precursor and is printed in shortest
// round-trip form, so 0.1 reads "0.10000000000000001". "-1.0" is written when no point can be
// used: null data, no points, or, as in the 190.0 case, a nearest point at index 1 that has no
// intensity at that index.
TEST(GetPrecursorValuesTest, NearestPointLowerOnATie)
{
    struct Case {
        double precursor;
        std::vector<double> mz;
        std::vector<double> intensities;
        const char* expected;
    };
    const std::vector<Case> cases{
        {150.0, {100.0, 200.0}, {1234.5, 0.1}, "1234.5"},               // tie goes to the lower m/z
        {160.0, {100.0, 200.0}, {1234.5, 0.1}, "0.10000000000000001"},  // nearer to 200
        {250.0, {100.0, 200.0}, {1234.5, 0.1}, "0.10000000000000001"},  // beyond the last point
        {50.0, {100.0, 200.0}, {1234.5, 0.1}, "1234.5"},                // before the first point
        {100.0, {100.0, 200.0}, {1234.5, 0.1}, "1234.5"},               // exact hit
        {150.0, {}, {}, "-1.0"},
        {150.0, {100.0}, {}, "-1.0"},
        {190.0, {100.0, 200.0}, {7.0}, "-1.0"},  // nearest point has no intensity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precursor);
        // The "stale" start value shows that the function overwrites `out` in every case,
        // including the ones that give "-1.0".
        std::string out = "stale";
        GetPrecursorValues(out, c.precursor, std::make_shared<FixedPointData>(c.mz, c.intensities));
        EXPECT_EQ(out, c.expected);
    }
    std::string out = "stale";
    GetPrecursorValues(out, 100.0, nullptr);
    EXPECT_EQ(out, "-1.0");
}

TEST(GetScanModeTextTest, NamesOfTheScanModes)
{
    // An unlisted mode such as 9 gives "Unknown" and 255 gives an empty text. The expected names
    // are pinned exactly as the function spells them.
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {0, "MSScan"}, {1, "HiResMSScan"}, {2, "MSMSScan"}, {3, "HiResMSMSScan"}, {4, "CIDMSMSScan"},
        {254, "Indepedent"}, {9, "Unknown"}, {255, ""}};
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(mode);
        QADO::TESTING::TestAnalysisConfig config = QADO::TESTING::MakeTestConfig(16);
        config.scanMode = mode;
        config.spectrumCount = 1;
        QADO::READ::SpectrumList spectra;
        QADO::TESTING::CreateTestAnalysis(config)->GetSpectra(spectra);
        std::string out = "stale";
        GetScanModeText(out, spectra.at(0)->GetSpectrumParameter());
        EXPECT_EQ(out, expected);
    }
}

struct Description {
    // Each field starts as "x", so a test can tell a field that was cleared to empty from one that
    // was left untouched.
    std::string model = "x", ionSource = "x", analyzer = "x", detector = "x", idText = "x", typeText = "x";
};

Description Describe(const QADO::READ::IAcquiredDataMetaInfoPtr& meta, const QADO::READ::IInstrumentInfoPtr& info)
{
    Description d;
    FillInstrumentDescription(d.model, d.ionSource, d.analyzer, d.detector, d.idText, d.typeText, meta, info);
    return d;
}

// `flavour` goes to MakeTestConfig. The tests below use 256 to get an analysis whose id text falls
// back to the printed number.
Description DescribeAnalysis(std::uint16_t code, std::int32_t ionSourceType, std::int32_t flavour = 16)
{
    QADO::TESTING::TestAnalysisConfig config = QADO::TESTING::MakeTestConfig(flavour);
    config.instrumentId.instrumentTypeCode = code;
    config.ionSourceType = ionSourceType;
    const auto analysis = QADO::TESTING::CreateTestAnalysis(config);
    return Describe(analysis->GetMetaInfo(), analysis->GetInstrumentInfo());
}

TEST(FillInstrumentDescriptionTest, InstrumentCodeSelectsModelAnalyzerAndDetector)
{
    struct Case {
        std::uint16_t code;
        std::int32_t ionSourceType;
        const char* analyzer;
        const char* ionSource;
        const char* detector;
        bool hasModel;
    };
    // The instrument code picks the analyzer, the detector and whether there is a model.
    // `ionSourceType` picks the source, except that codes 256 and 265 always give MALDI. Type 8
    // lies outside 1..7 and gives an empty source.
    const std::vector<Case> cases{
        {3, 1, "", "ESI", "MS:1000253", false},
        {1, 2, "TOF", "APCI", "MS:1000253", true},
        {7, 6, "Quadrupole TOF", "AP MALDI", "MS:1000253", true},
        {256, 1, "TOF", "MALDI", "MS:1000026", true},  // the laser family is always MALDI
        {265, 9, "TOF", "MALDI", "MS:1000026", true},
        {528, 8, "FT-ICR", "", "MS:1000624", true},  // ion source type outside 1..7
        {770, 5, "Quadrupole Ion Trap", "APPI", "MS:1000253", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Description d = DescribeAnalysis(c.code, c.ionSourceType);
        EXPECT_EQ(d.analyzer, c.analyzer);
        EXPECT_EQ(d.ionSource, c.ionSource);
        EXPECT_EQ(d.detector, c.detector);
        EXPECT_EQ(!d.model.empty(), c.hasModel);
        EXPECT_EQ(d.typeText, "Test Instrument Type");
        EXPECT_EQ(d.idText, "SN-0042");  // the instrument information replaces the number
    }
    // Codes 768 and 769 give the same model name, while 770 gives a different one.
    EXPECT_EQ(DescribeAnalysis(768, 1).model, DescribeAnalysis(769, 1).model);
    EXPECT_NE(DescribeAnalysis(768, 1).model, DescribeAnalysis(770, 1).model);
}

TEST(FillInstrumentDescriptionTest, ModelNamesAreDistinctApartFromTheSharedTrap)
{
    std::set<std::string> names;
    // Code 769 is the one entry that may repeat a model name, because it shares its name with 768.
    // Every other name must be new to the set.
    for (const InstrumentModelEntry& entry : InstrumentModelTable()) {
        if (entry.code != 769) {
            EXPECT_TRUE(names.insert(entry.model).second) << entry.model;
        }
    }
}

TEST(FillInstrumentDescriptionTest, MissingSourcesLeaveTheDefaults)
{
    // Without instrument information the number is printed with six decimals.
    const Description noInfo = DescribeAnalysis(1, 1, 256);
    // 1234.5 is printed with six decimals when no instrument information replaces it.
    EXPECT_EQ(noInfo.idText, "1234.500000");
    EXPECT_FALSE(noInfo.model.empty());

    // Instrument code 0: no id, but the instrument information still gives its text.
    const Description noId = DescribeAnalysis(0, 1);
    EXPECT_TRUE(noId.model.empty() && noId.ionSource.empty() && noId.analyzer.empty() && noId.typeText.empty());
    EXPECT_EQ(noId.detector, "MS:1000253");
    EXPECT_EQ(noId.idText, "SN-0042");

    // With both sources null, every text is cleared except the detector, which keeps the accession
    // MS:1000253.
    const Description nothing = Describe(nullptr, nullptr);
    EXPECT_TRUE(nothing.model.empty() && nothing.ionSource.empty() && nothing.analyzer.empty() &&
                nothing.idText.empty() && nothing.typeText.empty());
    EXPECT_EQ(nothing.detector, "MS:1000253");
}

TEST(FillOperatorNameTest, SplitAtTheFirstBlank)
{
    // The name is split at its first blank after the surrounding blanks are trimmed. A single word
    // becomes the last name and leaves the first name empty.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"Ann Marie Smith", "Ann", "Marie Smith"},
        {"Smith", "", "Smith"},
        {"Smith ", "", "Smith"},
        {" Smith", "", "Smith"},
        {"", "", ""},  // no operator name
    };
    for (const auto& [name, first, last] : cases) {
        SCOPED_TRACE(name);
        QADO::TESTING::TestAnalysisConfig config = QADO::TESTING::MakeTestConfig(16);
        config.operatorName = name;
        std::string firstName = "x", lastName = "x";
        FillOperatorName(firstName, lastName, QADO::TESTING::CreateTestAnalysis(config)->GetMetaInfo());
        EXPECT_EQ(firstName, first);
        EXPECT_EQ(lastName, last);
    }
    std::string firstName = "x", lastName = "x";
    // A null metadata pointer clears both names.
    FillOperatorName(firstName, lastName, nullptr);
    EXPECT_TRUE(firstName.empty() && lastName.empty());
}

}  // namespace writer_descriptions_test
}  // namespace KVRA::MRV
