/*
 * Checks FillSpectrumTables, which fills ConversionData's per-spectrum tables (indices, list
 * positions, flags, column-11 values, MS/MS records, precursor chains) from the spectrum list and
 * optional quick info. Quick info can drop spectra that are not exported, and the spectrum list
 * shrinks with the tables. PlacedSpectrum gives spectra chosen places in the analysis, to tell a
 * spectrum's place apart from its position in the list. Without quick info, or with quick info of
 * the wrong length, every spectrum is kept with defaults and warnings are logged.
 */
#include "marovex/ConversionDriver.h"

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "qadotesting/TestAnalysis.h"

namespace KVRA::MRV {
namespace spectrum_tables_test {

using QADO::TESTING::BuildTestSpectra;
using QADO::TESTING::CreateTestAnalysis;
using QADO::TESTING::MakeTestConfig;
using QADO::TESTING::TestAnalysisConfig;
using TEST::RecordingLog;

// The quick info may come from another analysis than the spectra, which the length test relies on.
ConversionData TablesOf(const QADO::READ::IAcquiredDataPtr& spectraSource, const QADO::READ::IQuickInfoPtr& quickInfo,
                        bool useEnhancedMSMS, const std::shared_ptr<RecordingLog>& log)
{
    ConversionData data;
    data.useEnhancedMSMS = useEnhancedMSMS;
    spectraSource->GetSpectra(data.spectra);
    FillSpectrumTables(data, quickInfo, log);
    return data;
}

void ExpectParallel(const ConversionData& data)
{
    // n is read after filling, so spectra that were dropped must also be gone from data.spectra
    // for the tables to match.
    const std::size_t n = data.spectra.size();
    EXPECT_EQ(data.spectrumIndices.size(), n);
    EXPECT_EQ(data.listPositions.size(), n);
    EXPECT_EQ(data.spectrumFlags.size(), n);
    EXPECT_EQ(data.column11Values.size(), n);
    EXPECT_EQ(data.msmsIndices.size(), n);
    EXPECT_EQ(data.msmsPairsA.size(), n);
    EXPECT_EQ(data.msmsPairsB.size(), n);
    EXPECT_EQ(data.precursorMasses.size(), n);
}

TEST(SpectrumTablesTest, QuickInfoDropsSpectraThatAreNotExported)
{
    TestAnalysisConfig config = MakeTestConfig(16);
    config.spectrumCount = 5;
    auto spectra = BuildTestSpectra(config);
    // Marked by column 11, spectrum 1 is not exported; spectrum 3 has no data and is dropped too.
    spectra[1].column11Value = 2.5;  // starts no history of its own
    spectra[3].hasProfile = false;   // no data of either kind
    spectra[3].hasLine = false;
    const auto analysis = CreateTestAnalysis(config, spectra);
    const auto log = std::make_shared<RecordingLog>();

    const ConversionData data = TablesOf(analysis, analysis->GetQuickInfo(), true, log);
    ExpectParallel(data);
    // Spectra 1 and 3 are gone, so the kept indices are 0, 2 and 4.
    EXPECT_EQ(data.spectrumIndices, (std::vector<std::int32_t>{0, 2, 4}));
    EXPECT_EQ(data.listPositions, data.spectrumIndices);  // every spectrum stands at its own place
    EXPECT_EQ(data.spectrumFlags, (std::vector<std::int32_t>{3, 3, 3}));
    EXPECT_EQ(data.precursorMasses[0], spectra[0].parentMasses);
    EXPECT_EQ(data.precursorMasses[2], spectra[4].parentMasses);
    // Enhanced records exist for MS/MS spectra only; MS1 spectra get -1.
    EXPECT_EQ(data.msmsIndices[0], -1);
    EXPECT_EQ(data.msmsPairsA[0], (Int32Pair{-1, -1}));
    EXPECT_TRUE(log->lines.empty());
}

/// A spectrum of the test module that the analysis places at `position` of its full list.
class PlacedSpectrum final : public QADO::READ::IMSSpectrum {
public:
    // Forwards every call to the wrapped spectrum except the position in the analysis.
    PlacedSpectrum(QADO::READ::IMSSpectrumPtr inner, std::uint32_t position)
        : m_inner(std::move(inner)), m_position(position)
    {
    }

    QADO::Available GetSegmentIndex(std::int32_t& index) override { return m_inner->GetSegmentIndex(index); }
    QADO::READ::IMSSpectrumParameterPtr GetSpectrumParameter() override { return m_inner->GetSpectrumParameter(); }
    QADO::READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override { return m_inner->GetSpectrumRawData(); }
    QADO::READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override
    {
        return m_inner->GetSpectrumReducedData();
    }
    QADO::Available GetPositionInAnalysis(std::uint32_t& position) override
    {
        // Always reports the given place as available.
        position = m_position;
        return QADO::Available::Yes;
    }

private:
    QADO::READ::IMSSpectrumPtr m_inner;
    std::uint32_t m_position;
};

TEST(SpectrumTablesTest, SpectraKeepTheirPlaceInTheAnalysisAndTheirRowOfTheQuickInfo)
{
    // The analysis lists spectra 1, 3, 4 and 7 (the numbers between were used up without a spectrum); the third
    // starts no history and is not exported.
    TestAnalysisConfig config = MakeTestConfig(16);
    config.spectrumCount = 4;
    auto spectra = BuildTestSpectra(config);
    spectra[2].column11Value = 2.5;
    const auto analysis = CreateTestAnalysis(config, spectra);
    ConversionData data;
    analysis->GetSpectra(data.spectra);
    // Places 0, 2, 3, 6 stand for spectra 1, 3, 4 and 7; the spectrum at place 3 is dropped.
    const std::uint32_t places[] = {0, 2, 3, 6};
    for (std::size_t i = 0; i < data.spectra.size(); ++i) {
        data.spectra[i] = std::make_shared<PlacedSpectrum>(data.spectra[i], places[i]);
    }
    FillSpectrumTables(data, analysis->GetQuickInfo(), std::make_shared<RecordingLog>());
    ExpectParallel(data);
    // Indices are places in the analysis, 0, 2 and 6, while list positions are 0, 1 and 3 in the
    // list that was read.
    EXPECT_EQ(data.spectrumIndices, (std::vector<std::int32_t>{0, 2, 6}));
    EXPECT_EQ(data.listPositions, (std::vector<std::int32_t>{0, 1, 3}));
}

TEST(SpectrumTablesTest, WithoutQuickInfoEverySpectrumStaysWithNumberedDefaults)
{
    // Flavour 1 builds an analysis without quick info, as the assertion below checks.
    TestAnalysisConfig config = MakeTestConfig(1);
    config.spectrumCount = 3;
    const auto analysis = CreateTestAnalysis(config);
    ASSERT_FALSE(analysis->GetQuickInfo());
    const ConversionData data = TablesOf(analysis, nullptr, true, std::make_shared<RecordingLog>());
    ExpectParallel(data);
    EXPECT_EQ(data.spectrumIndices, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(data.spectrumFlags, (std::vector<std::int32_t>{1, 1, 1}));
    // Without quick info the MS/MS indices count from 1, one above each spectrum index.
    EXPECT_EQ(data.msmsIndices, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(data.msmsPairsB[2], (Int32Pair{3, 0}));
    EXPECT_EQ(data.column11Values, (std::vector<double>{0.0, 0.0, 0.0}));
    const auto expected = BuildTestSpectra(config);
    EXPECT_EQ(data.precursorMasses[1], expected[1].parentMasses);  // read from the spectrum itself

    // An empty entry of the list gets an empty chain; the entries behind it keep theirs.
    ConversionData withGap;
    analysis->GetSpectra(withGap.spectra);
    // An empty entry at position 1 pushes spectrum 1 to position 2.
    withGap.spectra.insert(withGap.spectra.begin() + 1, nullptr);
    FillSpectrumTables(withGap, nullptr, std::make_shared<RecordingLog>());
    ExpectParallel(withGap);
    EXPECT_TRUE(withGap.precursorMasses[1].empty());
    EXPECT_EQ(withGap.precursorMasses[2], expected[1].parentMasses);
}

TEST(SpectrumTablesTest, QuickInfoOfAnotherLengthIsFittedWithAWarning)
{
    for (const std::uint32_t quickInfoCount : {2u, 7u}) {
        TestAnalysisConfig config = MakeTestConfig(16);
        config.spectrumCount = 4;
        const auto analysis = CreateTestAnalysis(config);
        TestAnalysisConfig otherConfig = config;
        otherConfig.spectrumCount = quickInfoCount;
        auto otherSpectra = BuildTestSpectra(otherConfig);
        for (auto& s : otherSpectra) {
            // A column-11 value of -1 is present but marks nothing, so no spectrum is dropped for
            // it.
            s.column11Value = -1.0;  // present, but keeps every spectrum
        }
        const auto other = CreateTestAnalysis(otherConfig, otherSpectra);
        const auto log = std::make_shared<RecordingLog>();

        const ConversionData data = TablesOf(analysis, other->GetQuickInfo(), true, log);
        ExpectParallel(data);
        EXPECT_EQ(data.spectra.size(), 4u) << quickInfoCount;
        // Quick info of 2 or 7 rows for 4 spectra warns once for each mismatched column and once
        // for the whole.
        EXPECT_TRUE(log->Contains("WARNING: quick info column 3 holds " + std::to_string(quickInfoCount) +
                                  " entries for 4 spectra"));
        EXPECT_TRUE(log->Contains("WARNING: quick info column 11"));
        EXPECT_TRUE(log->Contains("WARNING: quick info column 13"));
        EXPECT_TRUE(log->Contains("WARNING: quick info holds "));
        // Column 13 of the wrong length is not used: the chains come from the spectra.
        const auto own = BuildTestSpectra(config);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(data.precursorMasses[i], own[i].parentMasses) << i;
        }
    }
}

}  // namespace spectrum_tables_test
}  // namespace KVRA::MRV
