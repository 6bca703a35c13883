/*
 * Tests of the mzData writer: each test builds a test analysis, turns it into ConversionData,
 * writes it through the fixture's Write and reads the document text back. ParseSpectra cuts that
 * text into one block per spectrum element and pulls each precursor's attributes and parameter
 * values out of the block. ArrayText takes the encoded payload of a binary array. The checks then
 * compare plain strings and decoded numbers with what the test spectra hold, and writing options
 * such as precision are set before Write is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "XmlWriterTestSupport.h"
#include "marovex/ControlledVocabulary.h"
#include "marovex/LogMessage.h"

namespace KVRA::MRV {
namespace mz_data_writer_test {

using TEST::AttributeOf;
namespace TESTING = QADO::TESTING;

// One precursor element as text; the defaulted equality and the stream operator below let
// EXPECT_EQ compare whole vectors of them and print the ones that differ.
struct WrittenPrecursor {
    std::string msLevel;
    std::string spectrumRef;
    std::string mz;
    std::string intensity;  ///< empty without a precursorIntensity line

    bool operator==(const WrittenPrecursor&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WrittenPrecursor& p)
{
    return out << "{" << p.msLevel << ", " << p.spectrumRef << ", " << p.mz << ", " << p.intensity << "}";
}

// One spectrum element: its id attribute, its text from the opening tag up to the closing tag, and
// the precursors found in that text.
struct WrittenSpectrum {
    int id = 0;
    std::string block;  ///< the element's text
    std::vector<WrittenPrecursor> precursors;
};

std::vector<WrittenSpectrum> ParseSpectra(const std::string& text)
{
    std::vector<WrittenSpectrum> spectra;
    // Searching again from one character past each match visits every spectrum opening tag once,
    // in document order.
    for (std::size_t at = text.find("<spectrum id=\""); at != std::string::npos;
         at = text.find("<spectrum id=\"", at + 1)) {
        WrittenSpectrum spectrum;
        spectrum.id = std::stoi(AttributeOf(text, at, "id"));
        // A spectrum with no closing tag gets a block running to the end of the text, since substr
        // clamps the length it is given.
        spectrum.block = text.substr(at, text.find("</spectrum>", at) - at);
        const std::string& block = spectrum.block;
        for (std::size_t p = block.find("<precursor "); p != std::string::npos; p = block.find("<precursor ", p + 1)) {
            WrittenPrecursor precursor;
            precursor.msLevel = AttributeOf(block, p, "msLevel");
            precursor.spectrumRef = AttributeOf(block, p, "spectrumRef");
            const std::size_t end = block.find("</precursor>", p);
            // The mass is the value of the parameter named MassToChargeRatio: rfind steps back
            // from that name to the '<' opening its element, where AttributeOf reads value.
            precursor.mz = AttributeOf(block, block.rfind('<', block.find("name=\"MassToChargeRatio\"", p)), "value");
            const std::size_t intensity = block.find("name=\"precursorIntensity\"", p);
            // The intensity name is searched for in the rest of the block, so it counts only when
            // it lies before this precursor's closing tag; otherwise the field stays empty.
            if (intensity < end) {
                precursor.intensity = AttributeOf(block, block.rfind('<', intensity), "value");
            }
            spectrum.precursors.push_back(precursor);
        }
        spectra.push_back(spectrum);
    }
    return spectra;
}

// Returns the text between the opening and closing data tags inside the named array element, the
// encoded values that the tests decode with DecodeBigEndianValues.
std::string ArrayText(const std::string& block, const std::string& arrayName)
{
    std::size_t from = block.find("<" + arrayName + ">");
    const std::size_t open = block.find("<data ", from);
    // One past the '>' that closes the data tag, so its attributes are skipped.
    from = block.find('>', open) + 1;
    return block.substr(from, block.find("</data>", from) - from);
}

class MzDataWriterTest : public TEST::XmlWriterTest {
protected:
    MzDataWriterTest() : XmlWriterTest("out.mzData") {}

    // Writes data to the fixture's file and returns the document text; rawFlag is passed to
    // WriteMzDataFile as its second argument.
    std::string Write(ConversionData& data, bool rawFlag = false)
    {
        return TEST::WriteDocument(file, data, [&](ConversionData& d) { WriteMzDataFile(d, rawFlag); });
    }
};

TEST_F(MzDataWriterTest, TermNamesAreTheVocabularysNames)
{
    // The PSI mzData vocabulary writes its names with blanks ("Mass To Charge Ratio"); the document writes
    // them as the format's examples do, run together ("MassToChargeRatio"), apart from "Collision Energy".
    const std::filesystem::path obo = "/usr/share/openms/CV/psi-mzdata.obo";
    if (!std::filesystem::exists(obo)) {
        GTEST_SKIP() << "no installed mzData vocabulary";
    }
    const ControlledVocabulary vocabulary(obo.string());
    // The vocabulary's names and the document's names may differ only in blanks, so both are
    // compared with the blanks removed.
    auto withoutBlanks = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    TESTING::TestAnalysisConfig config = TESTING::MakeTestConfig(16);
    config.spectrumCount = 3;
    config.msLevels = {1, 2};
    config.enhancedMSMS = false;
    auto spectra = TESTING::BuildTestSpectra(config);
    // Giving the second spectrum a collision energy makes the document carry that term too, so its
    // name is checked as well.
    spectra[1].parameters.real64 = {{TESTING::kTestCollisionEnergyId, 35.0}};
    ConversionData data = TEST::MakeConversionData(config, spectra, false);
    const std::string text = Write(data);
    std::set<std::string> accessions;
    for (std::size_t at = text.find("<cvParam "); at != std::string::npos; at = text.find("<cvParam ", at + 1)) {
        const std::string accession = AttributeOf(text, at, "accession");
        const std::string name = AttributeOf(text, at, "name");
        const std::string expected = vocabulary.Lookup(accession);
        // Every accession written must be in the vocabulary; an unknown one stops the test.
        ASSERT_FALSE(expected.empty()) << accession;
        EXPECT_EQ(withoutBlanks(name), withoutBlanks(expected)) << accession;
        accessions.insert(accession);
    }
    // Each of these accessions must be written somewhere in the document.
    for (const char* written : {"PSI:1000008", "PSI:1000010", "PSI:1000026", "PSI:1000035", "PSI:1000036",
                                "PSI:1000037", "PSI:1000038", "PSI:1000040", "PSI:1000045"}) {
        EXPECT_EQ(accessions.count(written), 1u) << written;
    }
    EXPECT_NE(text.find("accession=\"PSI:1000040\" name=\"MassToChargeRatio\""), std::string::npos);
}

TEST_F(MzDataWriterTest, DocumentsAreValidAndCarryThePeaks)
{
    // recalibrated spectra, profile, 64-bit
    const std::vector<std::tuple<bool, bool, bool>> cases{
        {false, false, false}, {true, false, true}, {true, true, false}, {false, true, true}};
    for (const auto& [recalibrated, profile, precision64] : cases) {
        SCOPED_TRACE(::testing::Message() << "recalibrated " << recalibrated << " profile " << profile << " 64-bit "
                                          << precision64);
        SetPrecision64(precision64);
        TESTING::TestAnalysisConfig config = TESTING::MakeTestConfig(16);
        config.spectrumCount = 4;
        config.msLevels = {1, 2};
        config.enhancedMSMS = false;
        auto spectra = TESTING::BuildTestSpectra(config);
        spectra[1].hasLine = spectra[1].hasProfile = false;  // keeps its id, gets no element
        // Written as TimeInMinutes -0.1 (that is, -6.0 divided by 60), which is checked on the
        // last element below.
        spectra[3].retentionTime = -6.0;
        ConversionData data = TEST::MakeConversionData(config, spectra, profile);
        data.useRecalibratedSpectra = recalibrated;
        if (recalibrated) {
            data.calibratorReader = TESTING::CreateTestRecalibration(config.calibrationA, config.calibrationB);
        }
        const std::string text = Write(data);

        bool skipped = false;
        // ValidateWithSchema returns an empty string when the document passes; skipped is not
        // examined.
        EXPECT_EQ(TEST::ValidateWithSchema(file, "mzData_1_05.xsd", skipped), "");
        EXPECT_EQ(TEST::CountOf(text, "<software"), 1U);
        EXPECT_EQ(TEST::CountOf(text, "name=\"recalibrationTime\""), recalibrated ? 1U : 0U);
        // The spectrum without data is not counted.
        EXPECT_NE(text.find("<spectrumList count=\"3\">"), std::string::npos);
        EXPECT_NE(text.find("<pathToFile>/data/run%201.d/</pathToFile>"), std::string::npos);
        EXPECT_NE(text.find("<sampleName>Sample &lt;1&gt;</sampleName>"), std::string::npos);
        EXPECT_NE(text.find("value=\"" + std::string(profile ? "ContinuumMassSpectrum" : "CentroidMassSpectrum")),
                  std::string::npos);

        const std::vector<WrittenSpectrum> written = ParseSpectra(text);
        ASSERT_EQ(written.size(), 3U);
        // Spectrum 2 has no data, so the three elements are those of spectra 1, 3 and 4, which
        // keep their ids; the id less one indexes the test spectra.
        const int ids[] = {1, 3, 4};
        for (std::size_t k = 0; k < written.size(); ++k) {
            const WrittenSpectrum& w = written[k];
            EXPECT_EQ(w.id, ids[k]);
            const TESTING::TestSpectrum& s = spectra[static_cast<std::size_t>(w.id - 1)];
            const auto& positions = profile ? s.profileIndexPositions : s.lineIndexPositions;
            const auto& intensities = profile ? s.profileIntensities : s.lineIntensities;
            EXPECT_EQ(TEST::DecodeBigEndianValues(ArrayText(w.block, "mzArrayBinary"), precision64),
                      TEST::AtPrecision(s.MassesOf(positions), precision64));
            EXPECT_EQ(TEST::DecodeBigEndianValues(ArrayText(w.block, "intenArrayBinary"), precision64),
                      TEST::AtPrecision(intensities, precision64));
            EXPECT_NE(w.block.find("length=\"" + std::to_string(positions.size()) + "\""), std::string::npos);
        }
        // written[2] is spectrum 4, the one given the retention time -6.0.
        EXPECT_NE(written[2].block.find("name=\"TimeInMinutes\" value=\"-0.1\""), std::string::npos);
    }
}

TEST_F(MzDataWriterTest, PrecursorsReferToTheirParentSpectra)
{
    // Line masses of every spectrum: 100.125 + k for k = 0..5; intensities 100 (s + 1) + 2 k. The base peak of
    // each spectrum is its last point, 105.125.
    const auto intensity = [](int spectrum, int point) { return FormatG17(100.0 * (spectrum + 1) + 2.0 * point); };
    struct Case {
        const char* name;
        bool enhanced;
        std::vector<std::vector<double>> chains;
        std::vector<std::int32_t> msmsIndices;
        std::vector<Int32Pair> pairsB;
        std::vector<Int32Pair> pairsA;
        std::vector<std::vector<WrittenPrecursor>> expected;  ///< per spectrum
    };
    // Each chains row lists one spectrum's parent masses. In the first case the k-th mass is
    // written with msLevel k + 1. A mass that is no spectrum's base peak, such as 999.0 on
    // spectrum 3 or 100.125 on spectrum 4, refers to spectrum 0 and has no intensity.
    const std::vector<Case> cases{
        {"base-peak match without enhanced records", false,
         {{}, {105.125}, {999.0}, {105.125, 100.125}},
         {},
         {},
         {},
         {{},
          {{"1", "2", "105.125000", intensity(1, 5)}},  // the spectrum's own base peak was entered first
          {{"1", "0", "999.000000", ""}},
          {{"1", "4", "105.125000", intensity(3, 5)}, {"2", "0", "100.125000", ""}}}},
        {"enhanced records", true,
         {{}, {105.125}, {105.125, 101.125}, {102.125, 104.125}, {300.0}},
         {5, 5, 5, 7, 7},
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
         {{-1, -1}, {1, 0}, {2, 0}, {0, 3}, {9, 9}},
         {{},
          {{"1", "1", "105.125000", intensity(0, 5)}},
          {{"2", "2", "101.125000", intensity(1, 1)}, {"1", "1", "105.125000", intensity(0, 5)}},
          {{"2", "0", "104.125000", ""}, {"1", "0", "102.125000", ""}},
          {{"1", "0", "300.000000", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TESTING::TestAnalysisConfig config = TESTING::MakeTestConfig(16);
        config.spectrumCount = static_cast<std::uint32_t>(c.chains.size());
        config.msLevels = {1};
        config.enhancedMSMS = false;
        // Calibration B of 1.0 together with positions k + 0.125 gives the masses listed above, so
        // the chain entries can name exact base peaks.
        config.calibrationB = 1.0;
        auto spectra = TESTING::BuildTestSpectra(config);
        for (std::size_t i = 0; i < spectra.size(); ++i) {
            spectra[i].parentMasses = c.chains[i];
            for (std::size_t k = 0; k < spectra[i].lineIndexPositions.size(); ++k) {
                spectra[i].lineIndexPositions[k] = static_cast<double>(k) + 0.125;
            }
        }
        ConversionData data = TEST::MakeConversionData(config, spectra, false);
        // With enhanced records the expected chains come out last mass first, with levels counting
        // down. Spectrum 3 writes 101.125 at msLevel 2, referring to spectrum 2 with that
        // spectrum's intensity at point 1 (202), then 105.125 at msLevel 1, referring to spectrum
        // 1. The records {0, 3} and {9, 9} give spectrumRef 0.
        data.useEnhancedMSMS = c.enhanced;
        if (c.enhanced) {
            data.msmsIndices = c.msmsIndices;
            data.msmsPairsB = c.pairsB;
            data.msmsPairsA = c.pairsA;
        }
        const std::string text = Write(data);
        bool skipped = false;
        EXPECT_EQ(TEST::ValidateWithSchema(file, "mzData_1_05.xsd", skipped), "");
        const std::vector<WrittenSpectrum> written = ParseSpectra(text);
        // A spectrum without precursors still gets an element, so each case expects one entry per
        // spectrum, and the first entry is empty.
        ASSERT_EQ(written.size(), c.expected.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i].precursors, c.expected[i]) << "spectrum " << i + 1;
        }
    }
}

}  // namespace mz_data_writer_test
}  // namespace KVRA::MRV
