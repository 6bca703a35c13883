// Spectra of ZEK analyses: line and scan blocks through the three faces, the calibration made by the
// registered factory, the lazy implementation holder, and damaged blocks.

#include <gtest/gtest.h>

#include <limits>

#include "ZekTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadozek/ZekReadAnalysis.h"
#include "qadozek/ZekReadSpectrum.h"

namespace zek_spectrum_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::ZEK;
using namespace testsupport::dorvel;

// Fixture whose tests compare spectrum masses and calibrations with transformators built by the
// same recording factory. They also inspect the calls the factory recorded.
class ZekSpectrumTest : public zektest::ZekTest {
protected:
    void SetUp() override { factory = TESTING::InstallRecordingTransformatorFactory(); }

    /// One spectrum (number 0) with the given blocks; summaries of `version`.
    static ZekAnalysis OneSpectrum(std::optional<Bytes> line, std::optional<Bytes> scan,
                                   std::uint32_t version = kSummaryVersion1, std::vector<float> secondList = {})
    {
        // Builds one summary with time word 1000 and with b = 100 and c = 300. The line test reads
        // these back as peak widths. The optional blocks are attached to spectrum 0.
        ZekAnalysis analysis;
        analysis.summaryVersion = version;
        SummaryRecord summary;
        summary.timeWord = 1000;
        summary.b = 100.0f;
        summary.c = 300.0f;
        summary.secondList = std::move(secondList);
        analysis.summaries = {summary};
        if (line) {
            analysis.lineBlocks.emplace_back(0, *line);
        }
        if (scan) {
            analysis.scanBlocks.emplace_back(0, *scan);
        }
        return analysis;
    }

    READ::IMSSpectrumPtr FirstSpectrum(const ZekAnalysis& analysis)
    {
        // Each call writes into the same directory, so the table is cleared to read the new file.
        Dorvel::CDorvel::ClearTable();
        analysis.WriteTo(Directory());
        const READ::IAcquiredDataPtr opened = CZekReadAnalysis::Create(Directory());
        READ::SpectrumList spectra;
        EXPECT_EQ(opened->GetSpectra(spectra), Available::Yes);
        // GetSpectra is expected to give one spectrum per summary.
        EXPECT_EQ(spectra.size(), analysis.summaries.size());
        return spectra.empty() ? nullptr : spectra.front();
    }

    // Expected masses for count points, from a factory trap with the given first index and
    // constant. Positions count from 0, so index 10 of a block is p = 0 here.
    std::vector<double> TrapMasses(double first, double constant, int count) const
    {
        const auto trap = factory->createTransformatorTrap(first, constant);
        std::vector<double> masses;
        for (int p = 0; p < count; ++p) {
            masses.push_back(trap->IndexToMass(p));
        }
        return masses;
    }

    std::shared_ptr<TESTING::RecordingTransformatorFactory> factory;
};

// In a zero-run block a negative word jumps to a point, and the points it skips are 0. The block's
// last point bounds the profile.
TEST_F(ZekSpectrumTest, ZeroRunScanBlock)
{
    // 7 at 10, a jump to 13, 9 at 13; point 14 stays 0.
    auto spectrum = FirstSpectrum(OneSpectrum(std::nullopt, ScanBlock(0x80030001u, 3, 10, 14, {7, -13, 9})));
    const auto profile = spectrum->GetSpectrumRawData();
    ASSERT_TRUE(profile);
    std::vector<double> intensities, masses, positions;
    profile->GetIntensities(intensities);
    profile->GetMasses(masses);
    profile->GetIndexPositions(positions);
    // Reading 7, then the jump to 13, then 9 gives points 10 to 14 as 7, 0, 0, 9, 0.
    EXPECT_EQ(intensities, (std::vector<double>{7, 0, 0, 9, 0}));
    EXPECT_EQ(masses, TrapMasses(10, 3, 5));
    EXPECT_EQ(positions, (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_EQ(profile->GetDataType(), DATA_TYPE_INT32);
    double low = -1, high = -1;
    profile->GetIntensityRange(low, high);
    EXPECT_EQ(low, 0.0);
    // The range includes the zeros the run filled in, so it is 0 to 9, not 7 to 9.
    EXPECT_EQ(high, 9.0);
    std::vector<std::uint32_t> unsignedValues;
    profile->GetIntensities(unsignedValues);
    EXPECT_EQ(unsignedValues, (std::vector<std::uint32_t>{7, 0, 0, 9, 0}));
    std::vector<std::int32_t> signedValues{1};
    // The signed-int request empties the vector, the 1 put in first included, while the unsigned
    // request gets the values.
    profile->GetIntensities(signedValues);
    EXPECT_TRUE(signedValues.empty());
    // No line block: no line face and no calibration.
    EXPECT_FALSE(spectrum->GetSpectrumReducedData());
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    EXPECT_EQ(spectrum->GetSpectrumParameter()->GetCalibration(calibration), Available::No);
}

// With flag word 0, every word is an intensity: -5 stays a value, not a jump, and positions run
// from the first index 100 to the last 102.
TEST_F(ZekSpectrumTest, PlainScanBlockCountsFromTheFirstIndex)
{
    auto spectrum = FirstSpectrum(OneSpectrum(std::nullopt, ScanBlock(0, 2, 100, 102, {4, -5, 6}, 8)));
    const auto profile = spectrum->GetSpectrumRawData();
    ASSERT_TRUE(profile);
    std::vector<double> positions, intensities, masses;
    profile->GetIndexPositions(positions);
    profile->GetIntensities(intensities);
    profile->GetMasses(masses);
    EXPECT_EQ(positions, (std::vector<double>{100, 101, 102}));
    EXPECT_EQ(intensities, (std::vector<double>{4, -5, 6}));
    EXPECT_EQ(masses, TrapMasses(100, 2, 3));
    const auto calls = factory->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().operation, "Trap");
    // The last factory call builds the trap from the block's first index and constant.
    EXPECT_EQ(calls.back().numbers, (std::vector<double>{100, 2}));
}

TEST_F(ZekSpectrumTest, LineBlockWithCalibrationParametersAndParentMasses)
{
    // A line block with constant 4.0 and (raw position, intensity) pairs. Its tagged area holds
    // parameter values for ids 5, 6 and 9 and three parent masses with a zero in the middle.
    const Bytes line = LineBlock(4.0f, {{10.5f, 100.0f}, {20.0f, 7.75f}},
                                 {ParameterValuesRecord({{5, FloatBits(2.5f)}, {6, 42}, {9, 1}}),
                                  ParentMassRecord(0xBFA00000u, {500.0f, 0.0f, 300.0f})});
    ZekAnalysis analysis = OneSpectrum(line, std::nullopt, kSummaryVersion2);
    analysis.variableTable->groupNames = {"g"};
    VarTabEntry real;
    real.id = 5;
    real.name = "real";
    VarTabEntry integer = real;
    integer.id = 6;
    // Id 5 keeps the default value type and is read as real. Id 6 has value type 2 and is read as
    // integer.
    integer.valueType = 2;
    integer.name = "int";
    analysis.variableTable->entries = {real, integer};
    auto spectrum = FirstSpectrum(analysis);
    const auto lines = spectrum->GetSpectrumReducedData();
    ASSERT_TRUE(lines);
    EXPECT_FALSE(spectrum->GetSpectrumRawData());

    // The expected calibration is a trap from first 0 and the line block's constant 4.
    const auto trap = factory->createTransformatorTrap(0.0, 4.0);
    std::vector<double> masses, intensities;
    lines->GetMasses(masses);
    lines->GetIntensities(intensities);
    EXPECT_EQ(masses, (std::vector<double>{trap->RawToMass(10.5), trap->RawToMass(20.0)}));
    EXPECT_EQ(intensities, (std::vector<double>{100.0, 7.75}));
    std::vector<std::int32_t> truncated;
    lines->GetIntensities(truncated);
    // Integer intensities are truncated, so 7.75 becomes 7.
    EXPECT_EQ(truncated, (std::vector<std::int32_t>{100, 7}));
    std::vector<double> positions{1.0};
    lines->GetIndexPositions(positions);
    // Line data has no index positions, and the vector filled in advance comes back empty.
    EXPECT_TRUE(positions.empty());
    std::int32_t peakType = 0;
    EXPECT_EQ(lines->GetPeakType(peakType), Available::No);
    // An unavailable peak type still writes 255 to the output.
    EXPECT_EQ(peakType, 255);

    const auto parameters = spectrum->GetSpectrumParameter();
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    ASSERT_EQ(parameters->GetCalibration(calibration), Available::Yes);
    EXPECT_TRUE(calibration->IsEqual(trap));
    double first = 0, second = 0;
    lines->GetPeakWidths(first, second);
    // The widths are the summary's b and c (100 and 300) turned into index distances by the
    // calibration.
    EXPECT_EQ(first, trap->MassToDIndex(100.0));
    EXPECT_EQ(second, trap->MassToDIndex(300.0));

    ParameterValuesReal64 reals;
    ParameterValuesInt32 ints;
    EXPECT_EQ(parameters->GetParameterValues(reals), Available::Yes);
    EXPECT_EQ(parameters->GetParameterValues(ints), Available::Yes);
    ASSERT_EQ(reals.size(), 1u);
    EXPECT_EQ(reals[0], (std::pair<std::int32_t, double>{5, 2.5}));
    ASSERT_EQ(ints.size(), 1u);   // id 9 is not in the variable table
    EXPECT_EQ(ints[0], (std::pair<std::int32_t, std::int32_t>{6, 42}));

    // Version 2 summaries carry no parent masses: tag 10 ends at the first 0.
    std::vector<double> parents;
    EXPECT_EQ(parameters->GetParentMasses(parents), Available::Yes);
    EXPECT_EQ(parents, std::vector<double>{500.0});
    double seconds = 0;
    EXPECT_EQ(parameters->GetRetentionTime(seconds), Available::Yes);
    // Time word 1000 * 6.4e-5 = 0.064 seconds.
    EXPECT_DOUBLE_EQ(seconds, 0.064);
}

TEST_F(ZekSpectrumTest, CountedParentMassesAndSummaryParentMasses)
{
    // With this record tag all three masses come back, the zero included, unlike the uncounted
    // form above.
    const Bytes line = LineBlock(1.0f, {}, {ParentMassRecord(0xBFA10000u, {400.0f, 0.0f, 200.0f})});
    std::vector<double> parents;
    EXPECT_EQ(FirstSpectrum(OneSpectrum(line, std::nullopt))->GetSpectrumParameter()->GetParentMasses(parents),
              Available::Yes);
    EXPECT_EQ(parents, (std::vector<double>{400.0, 0.0, 200.0}));

    // From version 3 the summary's first list is the answer.
    ZekAnalysis analysis = OneSpectrum(line, std::nullopt, kSummaryVersion3);
    analysis.summaries[0].firstList = {123.5f};
    EXPECT_EQ(FirstSpectrum(analysis)->GetSpectrumParameter()->GetParentMasses(parents), Available::Yes);
    EXPECT_EQ(parents, std::vector<double>{123.5});
}

TEST_F(ZekSpectrumTest, PolarityAndScanModeFromTheSecondList)
{
    struct Case {
        std::vector<float> list;
        std::int32_t polarity;
        std::int32_t scanMode;
    };
    const Case cases[] = {
        {{0, 0, 1.0f, 2.6f}, 1, 3},
        {{0, 0, 0.0f, 0.4f}, 0, 0},
        {{0, 0, 2.0f, 4.0f}, 255, 255},
        {{0, 0}, 255, 255},
    };
    for (const Case& c : cases) {
        const auto parameters =
            FirstSpectrum(OneSpectrum(std::nullopt, std::nullopt, kSummaryVersion3, c.list))->GetSpectrumParameter();
        std::int32_t polarity = -1, scanMode = -1;
        // 255 is reported as not available, yet it is still written to the output.
        EXPECT_EQ(parameters->GetPolarity(polarity), AvailableIf(c.polarity != 255));
        EXPECT_EQ(parameters->GetScanMode(scanMode), AvailableIf(c.scanMode != 255));
        EXPECT_EQ(polarity, c.polarity);
        EXPECT_EQ(scanMode, c.scanMode);
    }
}

// Faces share one implementation object, which reads the scan block once while any face holds it.
// Releasing every face frees it, and the next face builds a new one.
TEST_F(ZekSpectrumTest, ImplementationLivesWhileAFaceIsHeld)
{
    auto spectrum = std::dynamic_pointer_cast<CZekReadSpectrum>(
        FirstSpectrum(OneSpectrum(std::nullopt, ScanBlock(0, 1, 0, 1, {1, 2}))));
    ASSERT_TRUE(spectrum);
    auto first = spectrum->GetSpectrumRawData();
    auto second = spectrum->GetSpectrumRawData();
    // The implementation is held only through a weak pointer, so the test itself does not keep it
    // alive.
    std::weak_ptr<CZekReadSpectrumImpl> held = spectrum->GetImplLocked();
    EXPECT_EQ(held.lock()->GetScanReads(), 1u);   // read once while held
    first.reset();
    second.reset();
    EXPECT_TRUE(held.expired());
    auto face = spectrum->GetSpectrumRawData();
    ASSERT_TRUE(face);
    // The count is per object, so the new object starts over at 1.
    EXPECT_EQ(spectrum->GetImplLocked()->GetScanReads(), 1u);   // a new object read it again

    // A face keeps the store and the table alive after the analysis and the spectrum are gone.
    spectrum.reset();
    std::vector<double> intensities;
    face->GetIntensities(intensities);
    // The face still reads its values after the spectrum is gone.
    EXPECT_EQ(intensities, (std::vector<double>{1, 2}));
}

TEST_F(ZekSpectrumTest, DamagedBlocksFailCleanly)
{
    // Returns a copy of block with value written little-endian at offset.
    const auto withWord = [](Bytes block, std::size_t offset, std::uint32_t value) {
        for (int k = 0; k < 4; ++k) {
            block[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
        return block;
    };
    const Bytes line = LineBlock(1.0f, {{1.0f, 2.0f}}, {});
    const Bytes scan = ScanBlock(0, 1, 0, 1, {1, 2});
    const Bytes zeroRun = ScanBlock(0x80030001u, 1, 10, 14, {1});
    struct Case {
        const char* name;
        bool isLine;
        Bytes block;
    };
    const std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    // Each damaged block must fail with code 6 on the first face request. The only exception is a
    // trailing partial word, which throws nothing (QadoCodeOf gives -1).
    const Case cases[] = {
        {"line fixed fields past the payload", true, Bytes(40, 0)},
        {"line size word beyond the payload", true, withWord(line, 0, static_cast<std::uint32_t>(line.size() + 1))},
        {"line tagged area past the end", true, withWord(line, 32, 0xFFFFFFF0u)},
        {"line pairs past the end", true, withWord(line, 56, 0x40000000u)},
        {"scan fixed fields past the payload", false, Bytes(60, 0)},
        {"scan size word beyond the payload", false, withWord(scan, 0, static_cast<std::uint32_t>(scan.size() + 4))},
        {"scan variable area past the end", false, withWord(scan, 48, 0xFFFFFF00u)},
        {"scan last before first - 1", false, ScanBlock(0, 1, 10, 8, {})},
        {"scan plain data past the end", false, ScanBlock(0, 1, 0, 2, {1, 2})},
        {"scan huge point range", false, ScanBlock(0x80030001u, 1, 0, 0x7FFFFFFF, {})},
        {"zero run jump beyond last + 1", false, ScanBlock(0x80030001u, 1, 10, 14, {-16})},
        {"zero run jump before the first", false, ScanBlock(0x80030001u, 1, 10, 14, {-5, 1})},
        {"zero run point beyond the last", false, ScanBlock(0x80030001u, 1, 10, 11, {1, 2, 3})},
        {"zero run smallest word", false, ScanBlock(0x80030001u, 1, 10, 11, {minimum})},
        {"zero run of a truncated word", false, [&] {
             // One byte is added after the zero-run data and the size word is set to the new
             // length. The block stays consistent but ends in a partial word.
             Bytes b = zeroRun;
             b.push_back(0);
             return withWord(b, 0, static_cast<std::uint32_t>(b.size()));
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening and listing spectra still succeed, because a block is only read when a face is
        // asked for.
        auto spectrum = FirstSpectrum(c.isLine ? OneSpectrum(c.block, std::nullopt) : OneSpectrum(std::nullopt, c.block));
        ASSERT_TRUE(spectrum);
        const std::int32_t code = QadoCodeOf([&] {
            if (c.isLine) {
                spectrum->GetSpectrumReducedData();
            } else {
                spectrum->GetSpectrumRawData();
            }
        });
        // A truncated trailing word is simply not a word.
        EXPECT_EQ(code, std::string(c.name) == "zero run of a truncated word" ? -1 : 6);
    }
}

TEST_F(ZekSpectrumTest, EmptyQuickInfoTableIsRefused)
{
    try {
        // An implementation built with a null quick-info table is refused with content error 136.
        CZekReadSpectrumImpl(nullptr, 0, nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const CQADOContentException& error) {
        EXPECT_EQ(error.GetCode(), 136);
    }
}

}  // namespace

}  // namespace zek_spectrum_test
