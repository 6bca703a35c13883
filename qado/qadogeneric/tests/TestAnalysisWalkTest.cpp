/*
 * Walks an analysis built by the testing helpers in the order a converter reads it, and checks
 * each answer against the configuration the analysis was made from. TESTING::MakeTestConfig gives
 * a configuration for a flavour (16, 256 and 1 here), CreateTestAnalysis builds the analysis, and
 * BuildTestSpectra derives the expected values for each spectrum from the same configuration. The
 * first test also goes through Open with an opener that has a scope, the second compares what each
 * flavour offers, and the third switches to profile data and makes reading points fail with a
 * chosen code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/SpectrumTypeKey.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestAnalysis.h"
#include "qadotesting/TestOpeners.h"
#include "testsupport/TempDir.h"

namespace test_analysis_walk_test {

namespace {

using namespace KVRA::QADO;
using TESTING::TestAnalysisConfig;

// The converter's order: meta information, instrument information, summary table, spectra, point data.
TEST(TestAnalysisWalkTest, OpenedAnalysisDeliversItsConfiguredValues)
{
    // Three spectra at MS levels 1, 2 and 3, so spectrum s should carry msLevels[s] - 1 parent
    // masses (checked below).
    TestAnalysisConfig config = TESTING::MakeTestConfig(16);
    config.spectrumCount = 3;
    config.msLevels = {1, 2, 3};
    config.polarity = 1;
    // The expected values come from the same config, so these checks pass only when
    // CreateTestAnalysis and BuildTestSpectra agree on it.
    const auto expected = TESTING::BuildTestSpectra(config);

    // config is captured by value, so the opener builds from the values set above.
    const TESTING::ScopedTestOpener opener(16, [config](const std::string&) { return TESTING::CreateTestAnalysis(config); });
    READ::IAcquiredDataPtr analysis;
    {
        // The folder and its file go away at the closing brace; the analysis stays usable because
        // the opener builds it from config and never reads the file.
        const testsupport::TempDir dir("qadogeneric-walk");
        analysis = READ::IAcquiredData::Open(dir.Write("ANALYSIS.TQF", "x"));
    }
    ASSERT_NE(analysis, nullptr);

    const auto meta = analysis->GetMetaInfo();
    ASSERT_NE(meta, nullptr);
    std::string text;
    EXPECT_EQ(meta->GetSampleName(text), Available::Yes);
    EXPECT_EQ(text, config.sampleName);
    EXPECT_EQ(meta->GetAcquisitionDateTime(text), Available::Yes);
    EXPECT_EQ(text, config.acquisitionDateTime);
    InstrumentIdRecord id;
    EXPECT_EQ(meta->GetInstrumentId(id), Available::Yes);
    EXPECT_EQ(id, config.instrumentId);
    READ::ParameterNameMap names;
    EXPECT_EQ(meta->GetParameterDefinitions(names), Available::Yes);
    // The parameter map links the collision-energy name to kTestCollisionEnergyId, which is used
    // further down to find the energy values.
    EXPECT_EQ(names.at("Collision_Energy_Act"), TESTING::kTestCollisionEnergyId);

    const auto instrument = analysis->GetInstrumentInfo();
    ASSERT_NE(instrument, nullptr);
    instrument->GetInstrumentText3(text);
    EXPECT_EQ(text, config.instrumentText3);

    const auto quickInfo = analysis->GetQuickInfo();
    ASSERT_NE(quickInfo, nullptr);
    EXPECT_EQ(quickInfo->GetNumberOfEntries(), 3U);
    std::vector<std::int32_t> flags;
    quickInfo->GetQuickInfoColumn3(flags);
    // Column 3 holds 3 for each of the three entries.
    EXPECT_EQ(flags, (std::vector<std::int32_t>{3, 3, 3}));
    EXPECT_EQ(quickInfo->HasQuickInfoColumn13(), Available::Yes);
    std::vector<std::vector<double>> chains;
    quickInfo->GetQuickInfoColumn13(chains);
    ASSERT_EQ(chains.size(), 3U);
    // Column 13 holds one parent-mass chain per entry; the third entry's chain is the third
    // spectrum's parent masses.
    EXPECT_EQ(chains[2], expected[2].parentMasses);
    std::int32_t recordIndex = 0;
    READ::Int32Pair a;
    READ::Int32Pair b;
    // Entry 0 (MS level 1) offers no enhanced MS/MS data, entry 1 does and sets recordIndex to 1,
    // and index 3, past the three entries, throws.
    EXPECT_EQ(quickInfo->GetEnhancedMSMSData(recordIndex, b, a, 0), Available::No);
    EXPECT_EQ(quickInfo->GetEnhancedMSMSData(recordIndex, b, a, 1), Available::Yes);
    EXPECT_EQ(recordIndex, 1);
    EXPECT_THROW(quickInfo->GetEnhancedMSMSData(recordIndex, b, a, 3), CQADOInvalidIndexException);

    READ::SpectrumList spectra;
    EXPECT_EQ(analysis->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 3U);
    READ::SegmentList segments;
    ASSERT_EQ(analysis->GetSegments(segments), Available::Yes);
    for (std::size_t s = 0; s < spectra.size(); ++s) {
        SCOPED_TRACE(s);
        const auto parameter = spectra[s]->GetSpectrumParameter();
        std::vector<double> parents;
        parameter->GetParentMasses(parents);
        // A level-1 spectrum has no parents and a level-3 spectrum has two, so size + 1 equals the
        // level.
        EXPECT_EQ(static_cast<std::int32_t>(parents.size()) + 1, config.msLevels[s]);
        double seconds = 0.0;
        EXPECT_EQ(parameter->GetRetentionTime(seconds), Available::Yes);
        EXPECT_DOUBLE_EQ(seconds, expected[s].retentionTime);
        std::int32_t polarity = 0;
        EXPECT_EQ(parameter->GetPolarity(polarity), Available::Yes);
        EXPECT_EQ(polarity, 1);
        SpectrumTypeKey key;
        EXPECT_EQ(parameter->GetSpectrumKey(key), Available::Yes);
        EXPECT_EQ(key.msmsLevel, config.msLevels[s]);
        std::int32_t segmentIndex = -1;
        ASSERT_EQ(spectra[s]->GetSegmentIndex(segmentIndex), Available::Yes);
        ParameterValuesVecReal64 bySegment;
        ParameterValuesVecReal64 bySpectrum;
        // at() throws if the segment index given by the spectrum lies outside the segment list.
        EXPECT_EQ(segments.at(static_cast<std::size_t>(segmentIndex))->GetParameterValues(bySegment, key),
                  Available::Yes);
        EXPECT_EQ(parameter->GetParameterValues(bySpectrum), Available::Yes);
        std::vector<double> energy;
        EXPECT_TRUE(bySpectrum.Find(energy, TESTING::kTestCollisionEnergyId));
        EXPECT_EQ(energy, expected[s].parameters.vecReal64.at(0).second);
        // The spectrum's values must match the values its segment gives for the spectrum's key.
        EXPECT_EQ(bySegment, bySpectrum);

        kvra::calibration::ICalibrationTransformatorPtr calibration;
        ASSERT_EQ(parameter->GetCalibration(calibration), Available::Yes);
        const auto line = spectra[s]->GetSpectrumReducedData();
        ASSERT_NE(line, nullptr);
        std::vector<double> masses;
        std::vector<double> positions;
        std::vector<double> intensities;
        line->GetMasses(masses);
        line->GetIndexPositions(positions);
        line->GetIntensities(intensities);
        EXPECT_EQ(intensities, expected[s].lineIntensities);
        ASSERT_EQ(masses.size(), positions.size());
        for (std::size_t i = 0; i < masses.size(); ++i) {
            // The calibration is linear: with A = 10, B = 0.5 and position 4, the mass is 10 + 0.5
            // × 4 = 12, and the transformator must give the same mass.
            EXPECT_DOUBLE_EQ(masses[i], config.calibrationA + config.calibrationB * positions[i]);
            EXPECT_DOUBLE_EQ(calibration->DIndexToMass(positions[i]), masses[i]);
        }
        const auto profile = spectra[s]->GetSpectrumRawData();
        ASSERT_NE(profile, nullptr);
        std::vector<std::int32_t> counts;
        profile->GetIntensities(counts);
        // Raw profile data is present too, with one count per configured point.
        EXPECT_EQ(counts.size(), config.pointsPerSpectrum);
    }
}

TEST(TestAnalysisWalkTest, FlavoursOfferWhatTheirModulesOffer)
{
    // One row of what a flavour offers: whether quick info and instrument info exist, and what the
    // segment list, a spectrum's segment index and its spectrum key report.
    struct Case {
        std::int32_t flavour;
        bool quickInfo;
        bool instrumentInfo;
        Available segments;
        Available segmentIndex;
        Available spectrumKey;
    };
    // Flavour 16 offers everything; 256 has quick info but no instrument info and answers No; 1
    // has neither, reports segments as NotSupported but the key as No.
    for (const Case& c : {Case{16, true, true, Available::Yes, Available::Yes, Available::Yes},
                          Case{256, true, false, Available::No, Available::No, Available::No},
                          Case{1, false, false, Available::NotSupported, Available::NotSupported, Available::No}}) {
        SCOPED_TRACE(c.flavour);
        const auto analysis = TESTING::CreateTestAnalysis(TESTING::MakeTestConfig(c.flavour));
        EXPECT_EQ(analysis->GetQuickInfo() != nullptr, c.quickInfo);
        EXPECT_EQ(analysis->GetInstrumentInfo() != nullptr, c.instrumentInfo);
        READ::SegmentList segments;
        EXPECT_EQ(analysis->GetSegments(segments), c.segments);
        READ::SpectrumList spectra;
        // Each flavour answers Yes for spectra, so spectra[0] exists below.
        ASSERT_EQ(analysis->GetSpectra(spectra), Available::Yes);
        std::int32_t segmentIndex = -1;
        EXPECT_EQ(spectra[0]->GetSegmentIndex(segmentIndex), c.segmentIndex);
        SpectrumTypeKey key;
        EXPECT_EQ(spectra[0]->GetSpectrumParameter()->GetSpectrumKey(key), c.spectrumKey);
    }
}

TEST(TestAnalysisWalkTest, DataKindAndFailureAreConfigurable)
{
    TestAnalysisConfig config = TESTING::MakeTestConfig(16);
    // Profile data means no reduced line data (checked below), and failPointDataWithCode makes
    // reading the points raise a content error with that code.
    config.dataKind = TESTING::TestDataKind::Profile;
    config.failPointDataWithCode = 257;
    READ::SpectrumList spectra;
    // The return value of GetSpectra is not checked; the next line only makes sure that a spectrum
    // came back.
    TESTING::CreateTestAnalysis(config)->GetSpectra(spectra);
    ASSERT_FALSE(spectra.empty());
    EXPECT_EQ(spectra[0]->GetSpectrumReducedData(), nullptr);
    const auto profile = spectra[0]->GetSpectrumRawData();
    ASSERT_NE(profile, nullptr);
    std::vector<double> masses;
    try {
        profile->GetMasses(masses);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 257);
    }
}

}  // namespace

}  // namespace test_analysis_walk_test
