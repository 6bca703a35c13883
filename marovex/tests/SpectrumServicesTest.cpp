/*
 * Checks the services that turn a spectrum's stored points into m/z and intensity arrays, pack
 * them as Base64, rebuild the MS(n) precursor history, choose which kind of spectrum to export and
 * pick a calibrator. Calibration tests pass lambdas that throw chosen exceptions or set chosen m/z
 * values, to fix which failures cost a spectrum as UncalibratedSpectrum and which end the
 * conversion. Most other tests run on the WriterStateTest fixture. Its recording log collects the
 * hints and errors these services write, and shared state such as the value precision or the MS(n)
 * history chains is set through helpers before the call under test.
 */
#include "marovex/SpectrumServices.h"

#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ConverterTestSupport.h"
#include "calibration/CalibratorCbxReader.h"
#include "calibration/utilities/transformationfunctors/TransformationFunctors.h"
#include "marovex/WriterCommon.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestAnalysis.h"

namespace KVRA::MRV {
namespace spectrum_services_test {

using TEST::FixedPointData;
using TEST::RecordingLog;

// Runs the whole text through a Crypto++ pipeline in one go, so the byte tables below can be
// compared directly; the source owns the decoder and the decoder owns the sink.
std::vector<std::uint8_t> DecodeBase64(const std::string& text)
{
    std::string bytes;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return {bytes.begin(), bytes.end()};
}

using ConverterStateTest = TEST::WriterStateTest;

// ------------------------------------------------------------------------------------------------ calibration errors

// Only the calibration's own failure costs a spectrum (UncalibratedSpectrum); out of memory inside a conversion, in
// the calibration library's batch loop on any number of elements or anywhere else, ends the conversion as it is.
TEST(ConvertThroughCalibratorTest, OnlyTheCalibrationsOwnFailureCostsTheSpectrum)
{
    // A calibrator with no recalibration file, so failures are reported as the calibration's own.
    const SpectrumCalibrator own;
    // Builds a conversion that fills n values 0 to n-1 and runs the calibration library's batch
    // loop over them, throwing the given exception when it reaches failAt; capturing by value
    // gives each closure its own copy of the exception.
    const auto batch = [](std::size_t n, double failAt, auto error) {
        return [=] {
            std::vector<double> values(n);
            for (std::size_t i = 0; i < n; ++i) {
                values[i] = static_cast<double>(i);
            }
            kvra::calibration::Functors::BatchTransformation(
                [&](double x) {
                    if (x == failAt) {
                        throw error;
                    }
                    return x;
                },
                values);
        };
    };
    // Sizes from a handful to several hundred thousand elements, so the batch loop is tested on
    // small and large inputs; value 7 exists in all of them, so the throw is always reached.
    for (const std::size_t n : {std::size_t{10}, std::size_t{1000}, std::size_t{300000}}) {
        SCOPED_TRACE(n);
        // Out of memory is not the calibration's failure: it passes through unchanged.
        EXPECT_THROW(ConvertThroughCalibrator(own, "the points to m/z", batch(n, 7.0, std::bad_alloc())),
                     std::bad_alloc);
        // A length error also passes through unchanged rather than costing only this spectrum.
        EXPECT_THROW(ConvertThroughCalibrator(own, "the points to m/z", batch(n, 7.0, std::length_error("size"))),
                     std::length_error);
        // A logic error from inside the calculation counts as the calibration failing, so only the
        // spectrum is lost.
        EXPECT_THROW(ConvertThroughCalibrator(own, "the points to m/z", batch(n, 7.0, std::logic_error("complex"))),
                     UncalibratedSpectrum);
    }
    // An I/O error outside the batch loop still ends the conversion as thrown.
    EXPECT_THROW(ConvertThroughCalibrator(own, "the points to m/z",
                                          [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }),
                 std::system_error);
    // A domain error, such as no root being found, is a calibration failure and becomes
    // UncalibratedSpectrum.
    EXPECT_THROW(ConvertThroughCalibrator(own, "the points to m/z", [] { throw std::domain_error("no root"); }),
                 UncalibratedSpectrum);
}

// A value that is no real m/z (no number, infinite, or below 0 where no point is above it) costs the spectrum as a
// failure of the calibration does, naming the first and which file's calibration gave it; 0 and -0 are m/z values.
TEST(ConvertThroughCalibratorTest, ValuesThatAreNoMzCostTheSpectrum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Each case gives the masses the conversion produces and the cause expected in the message.
    const struct {
        std::vector<double> masses;
        const char* cause;  ///< empty: they are m/z values
    } cases[] = {
        {{}, ""},
        {{0.0, -0.0, 1e-300, 5e307}, ""},
        {{50.0, nan, infinity}, "the m/z of point 2 of 3 is not a number"},
        {{-nan}, "the m/z is not a number"},
        {{50.0, 51.0, infinity}, "the m/z of point 3 of 3 is infinite"},
        {{-infinity, 50.0}, "the m/z of point 1 of 2 is infinite"},
        {{-6.25, 50.0, 51.0}, ""},  // a point before the origin of a calibration that gives m/z values
        {{0.0, -6.25, -12.5}, "the m/z of point 2 of 3 is -6.25, below 0, and none is above 0"},
        {{-1e-300}, "the m/z is -1e-300, below 0"},
    };
    for (const auto& c : cases) {
        // Each case runs without and with a recalibration file, because the message's wording and
        // the reported file depend on it.
        for (const char* file : {"", "/data/Calibrator.cbx"}) {
            SpectrumCalibrator calibrator;
            calibrator.recalibrationFile = file;
            std::vector<double> mz;
            try {
                // The lambda plays the conversion by writing the case's masses into mz;
                // ConvertToMz then checks them.
                ConvertToMz(calibrator, "the points to m/z", [&] { mz = c.masses; }, mz);
                // Reaching here means nothing was thrown, so the case must expect no cause.
                EXPECT_STREQ(c.cause, "") << ::testing::PrintToString(c.masses);
            } catch (const UncalibratedSpectrum& failure) {
                // For {50, NaN, infinity} with no file this is " whose calibration does not
                // convert the points to m/z (the m/z of point 2 of 3 is not a number): not
                // converted"; only the first bad point is named.
                EXPECT_EQ(failure.Why(), std::string(*file == '\0' ? " whose calibration" : " whose recalibration in this file") +
                                             " does not convert the points to m/z (" + c.cause + "): not converted");
                // The failure carries the file it came from, empty when the spectrum's own
                // calibration was used.
                EXPECT_EQ(failure.RecalibrationFile(), file);
            }
        }
    }
    // The calibration's own failure is said as ConvertThroughCalibrator says it.
    std::vector<double> mz;
    // ConvertToMz turns a logic error into UncalibratedSpectrum, just as ConvertThroughCalibrator
    // does.
    EXPECT_THROW(ConvertToMz(SpectrumCalibrator(), "the points to m/z", [] { throw std::logic_error("complex"); }, mz),
                 UncalibratedSpectrum);
    // Out of memory passes through ConvertToMz unchanged as well.
    EXPECT_THROW(ConvertToMz(SpectrumCalibrator(), "the points to m/z", [] { throw std::bad_alloc(); }, mz),
                 std::bad_alloc);
}

// ------------------------------------------------------------------------------------------------ peak encoding

using EncodePeaksTest = ConverterStateTest;

TEST_F(EncodePeaksTest, BigEndianValuesByPrecisionAndZeroIntensityRule)
{
    // precision64 selects 8-byte over 4-byte values; keepZeros keeps points of zero intensity;
    // count, pairs and mz are the expected packed count, interleaved m/z-intensity bytes and
    // m/z-only bytes.
    struct Case {
        bool precision64;
        bool keepZeros;
        int count;
        std::vector<std::uint8_t> pairs;
        std::vector<std::uint8_t> mz;
    };
    // The first case drops the zero-intensity point at 100, so one pair is packed; the other two
    // keep both points, once per precision.
    const std::vector<Case> cases{
        {false, false, 1, {0x43, 0x48, 0, 0, 0x40, 0xA0, 0, 0}, {0x43, 0x48, 0, 0}},
        {false, true, 2, {0x42, 0xC8, 0, 0, 0, 0, 0, 0, 0x43, 0x48, 0, 0, 0x40, 0xA0, 0, 0}, {0x42, 0xC8, 0, 0, 0x43, 0x48, 0, 0}},
        {true, true, 2,
         {0x40, 0x59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0x40, 0x69, 0, 0, 0, 0, 0, 0, 0x40, 0x14, 0, 0, 0, 0, 0, 0},
         {0x40, 0x59, 0, 0, 0, 0, 0, 0, 0x40, 0x69, 0, 0, 0, 0, 0, 0}},
    };
    // Two points, the first with intensity 0, so the zero rule decides the packed count.
    const auto data = std::make_shared<FixedPointData>(std::vector<double>{100.0, 200.0}, std::vector<double>{0.0, 5.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "64-bit " << c.precision64 << " keep zeros " << c.keepZeros);
        // Precision is fixture state read by the encoder, so it is set before each call.
        SetPrecision64(c.precision64);
        std::string pairs, mzText, intensityText;
        std::vector<double> mz, intensities;
        int count = -1;
        // A false result means no UncalibratedValues fault was given back.
        EXPECT_FALSE(
            EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, c.keepZeros, false, {}));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(DecodeBase64(pairs), c.pairs);
        EXPECT_EQ(DecodeBase64(mzText), c.mz);
        // The Base64 text is written without line breaks.
        EXPECT_EQ(pairs.find('\n'), std::string::npos);
        // The vectors keep every point, the zero intensity included.
        EXPECT_EQ(mz, (std::vector<double>{100.0, 200.0}));
        EXPECT_EQ(intensities, (std::vector<double>{0.0, 5.0}));
    }
    // Returns to 4-byte values for the exact-text check below.
    SetPrecision64(false);
    std::string pairs, mzText, intensityText;
    std::vector<double> mz, intensities;
    int count = 0;
    EXPECT_FALSE(EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, false, false, {}));
    // Comparing the text itself, not its decoded bytes, also pins the Base64 alphabet and padding.
    EXPECT_EQ(pairs, "Q0gAAECgAAA=");
}

// A spectrum whose only point has intensity 0, packed without zeros, gives a count of 0.
TEST_F(EncodePeaksTest, OnlyZeroIntensitiesGiveEmptyTexts)
{
    const auto data = std::make_shared<FixedPointData>(std::vector<double>{100.0}, std::vector<double>{0.0});
    std::string pairs = "old", mzText = "old", intensityText = "old";
    std::vector<double> mz, intensities;
    int count = -1;
    EXPECT_FALSE(EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, false, false, {}));
    EXPECT_EQ(count, 0);
    // The texts start as "old", so this shows they are cleared and not left as they were or
    // appended to.
    EXPECT_TRUE(pairs.empty() && mzText.empty() && intensityText.empty());
}

// Two masses and one intensity must be refused before anything is packed.
TEST_F(EncodePeaksTest, DifferentArrayLengthsRaiseIdFive)
{
    const auto data = std::make_shared<FixedPointData>(std::vector<double>{100.0, 200.0}, std::vector<double>{1.0});
    std::string pairs, mzText, intensityText;
    std::vector<double> mz, intensities;
    int count = 0;
    try {
        static_cast<void>(
            EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, true, false, {}));
        // Reached only if the encoder returned instead of throwing.
        FAIL() << "no exception";
    } catch (const MZXMLException& error) {
        // The exception carries id 5 and names the size check that failed.
        EXPECT_EQ(error.GetId(), 5);
        EXPECT_STREQ(error.what(), "vecMZ.size() != vecIntensities.size()");
    }
    // The error line the exception becomes is the one line of the fault.
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(EncodePeaksTest, RecalibratedMassesComeFromIndexPositions)
{
    // This calibrator maps a position p to 10 + 2p, so positions 5 and 6 give 20 and 22.
    const auto calibrator = QADO::TESTING::LinearTestTransformator::Create(10.0, 2.0);
    std::vector<double> mz;

    // Positions present: the calibrator converts them.
    GetSpectrumArrays(std::make_shared<FixedPointData>(std::vector<double>{1.0, 2.0}, std::vector<double>{3.0, 4.0},
                                                       std::vector<double>{5.0, 6.0}),
                      mz, calibrator);
    // Positions 5 and 6 convert to 10 + 2*5 and 10 + 2*6.
    EXPECT_EQ(mz, (std::vector<double>{20.0, 22.0}));

    // No positions: the stored masses.
    GetSpectrumArrays(std::make_shared<FixedPointData>(std::vector<double>{1.0, 2.0}, std::vector<double>{3.0, 4.0}),
                      mz, calibrator);
    // Without positions the calibrator is not used and the stored masses are returned.
    EXPECT_EQ(mz, (std::vector<double>{1.0, 2.0}));

    // No intensities: nothing.
    GetSpectrumArrays(std::make_shared<FixedPointData>(std::vector<double>{1.0}, std::vector<double>{},
                                                       std::vector<double>{5.0}),
                      mz, calibrator);
    // With no intensities, mz stays empty even though a mass is stored.
    EXPECT_TRUE(mz.empty());

    // No calibrator: the stored masses, even with positions.
    GetSpectrumArrays(std::make_shared<FixedPointData>(std::vector<double>{1.0}, std::vector<double>{3.0},
                                                       std::vector<double>{5.0}),
                      mz, {});
    // With an empty calibrator, the stored mass 1 is kept although position 5 is present.
    EXPECT_EQ(mz, (std::vector<double>{1.0}));

    // The encoder uses the recalibrated masses only when asked.
    const auto data = std::make_shared<FixedPointData>(std::vector<double>{1.0}, std::vector<double>{3.0},
                                                       std::vector<double>{5.0});
    std::string pairs, mzText, intensityText;
    std::vector<double> intensities;
    int count = 0;
    // The tenth argument asks for recalibration: position 5 gives 20.
    EXPECT_FALSE(
        EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, false, true, calibrator));
    EXPECT_EQ(mz, (std::vector<double>{20.0}));
    EXPECT_FALSE(
        EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, false, false, calibrator));
    EXPECT_EQ(mz, (std::vector<double>{1.0}));
}

// A spectrum whose calibration gives no m/z is left out at the cost of its own values: the readers every writer
// reads through give the fault back, they raise nothing, and the encoder packs nothing of the spectrum.
TEST_F(EncodePeaksTest, ACalibrationWithoutMzIsGivenBackNotRaised)
{
    // This calibrator gives -10 - 2p, so positions 5 and 6 give -20 and -22: all below 0, none
    // above.
    const auto calibrator = QADO::TESTING::LinearTestTransformator::Create(-10.0, -2.0);
    const auto data = std::make_shared<FixedPointData>(std::vector<double>{1.0, 2.0}, std::vector<double>{3.0, 4.0},
                                                       std::vector<double>{5.0, 6.0});
    const std::string why = " whose calibration does not convert the points to m/z (the m/z of point 1 of 2 is -20, "
                            "below 0, and none is above 0): not converted";
    std::vector<double> mz, intensities;
    UncalibratedValues fault;
    // The reader returns the fault instead of throwing, so writers can skip the spectrum and go
    // on.
    ASSERT_NO_THROW(fault = ReadSpectrumPoints(data, true, calibrator, mz, intensities));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Why(), why);

    std::string pairs = "old", mzText = "old", intensityText = "old";
    int count = -1;
    // Cleared so the check below sees the encoder's own result and not the reader's.
    fault.reset();
    ASSERT_NO_THROW(fault = EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, true, true,
                                              calibrator));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Why(), why);
    // The texts started as "old"; the encoder empties them and packs no point of the failed
    // spectrum.
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(pairs.empty() && mzText.empty() && intensityText.empty());
}

// Point data that counts the reads of its intensities.
class CountingPointData : public FixedPointData {
public:
    using FixedPointData::FixedPointData;
    using FixedPointData::GetIntensities;
    // Counts each read of the intensities, then reads them as the base class does; the using
    // declaration keeps the base's other overloads visible next to this override.
    void GetIntensities(std::vector<double>& intensities) override
    {
        ++reads;
        FixedPointData::GetIntensities(intensities);
    }
    int reads = 0;
};

// Every writer reads a spectrum's points through ReadSpectrumPoints (the mzXML and mzData encoder, the mzML
// arrays, the text writers): a recalibrated spectrum reads its intensities once, and spectra of changing lengths
// in a row each get their own positions converted.
TEST_F(EncodePeaksTest, RecalibratedSpectraReadTheirIntensitiesOnce)
{
    // Maps position p to 10 + 2p, e.g. positions 1, 2 and 3.5 give 12, 14 and 17.
    const auto calibrator = QADO::TESTING::LinearTestTransformator::Create(10.0, 2.0);
    struct Case {
        std::vector<double> masses;  ///< stored
        std::vector<double> intensities;
        std::vector<double> positions;
        std::vector<double> mz;  ///< expected
    };
    // The lengths change from case to case, and the last case's positions fall, so 4, 3, 2, 1 give
    // 18, 16, 14, 12; this shows that positions are not reused from an earlier spectrum.
    const Case cases[] = {
        {{901.0, 902.0, 903.0}, {3.0, 4.0, 5.0}, {1.0, 2.0, 3.5}, {12.0, 14.0, 17.0}},
        {{901.0}, {6.0}, {0.5}, {11.0}},
        {{901.0}, {}, {1.0}, {}},                           // no intensities: no m/z values
        {{901.0, 902.0}, {7.0, 8.0}, {}, {901.0, 902.0}},  // no positions: the stored masses
        {{901.0, 902.0, 903.0, 904.0}, {1.0, 2.0, 3.0, 4.0}, {4.0, 3.0, 2.0, 1.0}, {18.0, 16.0, 14.0, 12.0}},
    };
    // Both paths read through ReadSpectrumPoints, so each must read the intensities exactly once.
    for (const bool throughEncoder : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (throughEncoder ? "encoder " : "points ") << c.intensities.size());
            const auto data = std::make_shared<CountingPointData>(c.masses, c.intensities, c.positions);
            // mz starts with a stray 99 to show the result replaces the vector rather than adding
            // to it.
            std::vector<double> mz{99.0};
            std::vector<double> intensities;
            if (throughEncoder) {
                std::string pairs, mzText, intensityText;
                int count = 0;
                EXPECT_FALSE(EncodePeaksBase64(pairs, mzText, intensityText, mz, intensities, count, data, true,
                                               true, calibrator));
            } else {
                EXPECT_FALSE(ReadSpectrumPoints(data, true, calibrator, mz, intensities));
            }
            EXPECT_EQ(data->reads, 1);
            EXPECT_EQ(intensities, c.intensities);
            EXPECT_EQ(mz, c.mz);
        }
    }
}

// ------------------------------------------------------------------------------------------------ MS(n) history

using MSnHistoryTest = ConverterStateTest;

// Gives spectrum i a precursor chain of lengths[i] masses of 500 and the given column-11 values,
// and copies the chains into the shared MS(n) history that RebuildMSnHistory reads.
ConversionData WithChains(const std::vector<std::size_t>& lengths, std::vector<double> column11)
{
    ConversionData data;
    for (const std::size_t length : lengths) {
        data.precursorMasses.emplace_back(length, 500.0);
    }
    data.column11Values = std::move(column11);
    GetMSnHistory().chains = data.precursorMasses;
    return data;
}

using Links = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST_F(MSnHistoryTest, GrowingChainsFormRangesAndAShorterChainCutsTheHistory)
{
    // Lengths 0, 1, 1, 2, 1 from spectrum 0: spectrum 0 is [0,1), the two length-1 spectra are
    // [1,3), length 2 is [3,4), and the shorter chain at 4 ends the history there with an error.
    const ConversionData data = WithChains({0, 1, 1, 2, 1}, {0.0, 0.0, 0.0, 0.0, 0.0});
    // The result is the spectrum where the next history starts.
    EXPECT_EQ(RebuildMSnHistory(0, data), 4U);
    EXPECT_EQ(GetMSnHistory().links, (Links{{0, 1}, {1, 3}, {3, 4}}));
    EXPECT_TRUE(log->Contains("ERROR: MS(n) history corrupt. Conversion continued..."));

    // The next call empties the links first.
    log->lines.clear();
    // Starting at 4, the lone chain forms [4,5) and the list ends with nothing corrupt.
    EXPECT_EQ(RebuildMSnHistory(4, data), 5U);
    EXPECT_EQ(GetMSnHistory().links, (Links{{4, 5}}));
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(MSnHistoryTest, EmptyChainEndsTheHistoryUnlessColumnElevenMarksIt)
{
    // Spectrum 2 has an empty chain but a positive column-11 value: it does not start a new history.
    const ConversionData data = WithChains({0, 1, 0, 2, 0, 1}, {0.0, 0.0, 0.5, 0.0, 0.0, 0.0});
    EXPECT_EQ(RebuildMSnHistory(0, data), 2U);
    EXPECT_EQ(GetMSnHistory().links, (Links{{0, 1}, {1, 2}}));
    EXPECT_TRUE(log->Contains("corrupt"));

    // Here spectrum 1's empty chain, marked by column 11, joins spectrum 0 in [0,2); spectrum 3's
    // unmarked empty chain then starts a new history cleanly at 3.
    const ConversionData marked = WithChains({0, 0, 1, 0}, {0.0, 0.5, 0.0, 0.0});
    EXPECT_EQ(RebuildMSnHistory(0, marked), 3U);
    EXPECT_EQ(GetMSnHistory().links, (Links{{0, 2}, {2, 3}}));
}

TEST_F(MSnHistoryTest, ShortColumnElevenIsNeverReadPastItsEnd)
{
    // With no column-11 values the empty chain at 3 is read as unmarked, so the history ends
    // cleanly at 3.
    const ConversionData data = WithChains({0, 1, 1, 0}, {});
    EXPECT_EQ(RebuildMSnHistory(0, data), 3U);
    EXPECT_EQ(GetMSnHistory().links, (Links{{0, 1}, {1, 3}}));
}

// ------------------------------------------------------------------------------------------------ selection

using SelectSpectraTest = ConverterStateTest;

// The parameter id under which the test spectra store their compensation coefficients.
constexpr std::int32_t kCompensationId = 31;

// Every test spectrum has the same profile and line points; only the two flags and the optional
// coefficients differ.
QADO::TESTING::TestSpectrum MakeSpectrum(bool profile, bool line, std::vector<double> coefficients = {})
{
    QADO::TESTING::TestSpectrum spectrum;
    spectrum.hasProfile = profile;
    spectrum.profileIndexPositions = {1.0, 2.0};
    spectrum.profileIntensities = {3.0, 4.0};
    spectrum.hasLine = line;
    spectrum.lineIndexPositions = {1.5};
    spectrum.lineIntensities = {7.0};
    if (!coefficients.empty()) {
        // Coefficients are stored as a 64-bit real parameter under kCompensationId.
        spectrum.parameters.vecReal64.emplace_back(kCompensationId, std::move(coefficients));
    }
    return spectrum;
}

struct Selection {
    QADO::READ::SpectrumList spectra;
    QADO::READ::SegmentList segments;
    QADO::READ::IAcquiredDataMetaInfoPtr meta;
    QADO::READ::IAcquiredDataPtr analysis;
};

// Builds a test analysis and reads its spectra, segments and meta information; naming the
// compensation parameter lets the meta information link kCompensationId to it.
Selection Open(std::vector<QADO::TESTING::TestSpectrum> spectra, bool compensationDefined, std::int32_t flavour = 16)
{
    QADO::TESTING::TestAnalysisConfig config = QADO::TESTING::MakeTestConfig(flavour);
    if (compensationDefined) {
        config.parameterNames.emplace_back("Processing_IntensityCompensationCoefficients", kCompensationId);
    }
    Selection selection;
    selection.analysis = QADO::TESTING::CreateTestAnalysis(config, std::move(spectra));
    selection.analysis->GetSpectra(selection.spectra);
    selection.analysis->GetSegments(selection.segments);
    selection.meta = selection.analysis->GetMetaInfo();
    return selection;
}

TEST_F(SelectSpectraTest, LineExportFollowsTheFirstSpectrumsLineFlag)
{
    const Selection s = Open({MakeSpectrum(true, false), MakeSpectrum(true, true)}, false);
    // The first spectrum has profile data but no line data, and this call succeeds without a hint.
    EXPECT_TRUE(SelectSpectra(s.spectra, s.segments, s.meta, false, false, true));
    EXPECT_TRUE(log->lines.empty());
    // With the fifth argument set, the missing line flag of the first spectrum refuses the
    // selection.
    EXPECT_FALSE(SelectSpectra(s.spectra, s.segments, s.meta, false, true, false));
    ASSERT_EQ(log->lines.size(), 1U);
    EXPECT_EQ(log->lines[0].first, " No line spectra found. Try to export profile spectra instead, use \"-raw 1\".");
    // Log lines are a text and a number; this hint is logged with 0.
    EXPECT_EQ(log->lines[0].second, 0);
}

TEST_F(SelectSpectraTest, ProfileExportCases)
{
    struct Case {
        const char* name;
        std::vector<QADO::TESTING::TestSpectrum> spectra;
        bool compensationDefined;
        bool linePresent;
        bool expected;
        const char* message;  // expected hint, or nullptr for none
    };
    // Each case gives the spectra, whether the compensation parameter is named, whether line data
    // is present, the expected result and the expected hint.
    const std::vector<Case> cases{
        {"one spectrum needs no test", {MakeSpectrum(false, true)}, true, true, true, nullptr},
        {"only the first has profile data, line present",
         {MakeSpectrum(true, true), MakeSpectrum(false, true)}, false, true, false,
         " No further profile spectra found. Try to export line spectra instead, use \"-raw 0\"."},
        {"only the first has profile data, no line data",
         {MakeSpectrum(true, false), MakeSpectrum(false, false)}, false, false, false, nullptr},
        {"no compensation parameter defined",
         {MakeSpectrum(true, true), MakeSpectrum(true, true, {1.0})}, false, true, true, nullptr},
        {"compensation coefficients all zero",
         {MakeSpectrum(true, true), MakeSpectrum(true, true, {0.0, 0.0})}, true, true, true, nullptr},
        {"positive compensation coefficient, line present",
         {MakeSpectrum(true, true), MakeSpectrum(true, true, {0.0, 0.25})}, true, true, false,
         " No profile data without IFAC (SCC) coefficients found. Try to export line spectra instead, use \"-raw 0\". "},
        {"positive compensation coefficient, no line data",
         {MakeSpectrum(true, false), MakeSpectrum(true, false, {2.0})}, true, false, false,
         " No profile data without IFAC (SCC) coefficients found."},
        {"later spectrum with profile data is the one tested",
         {MakeSpectrum(true, true), MakeSpectrum(false, true), MakeSpectrum(true, true, {3.0})}, true, true, false,
         " No profile data without IFAC (SCC) coefficients found. Try to export line spectra instead, use \"-raw 0\". "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        // Flavour 16 builds the analysis with segments and 256 without, and both must give the
        // same result.
        for (const std::int32_t flavour : {16, 256}) {  // with and without segments
            SCOPED_TRACE(flavour);
            log->lines.clear();
            const Selection s = Open(c.spectra, c.compensationDefined, flavour);
            EXPECT_EQ(SelectSpectra(s.spectra, s.segments, s.meta, true, true, c.linePresent), c.expected);
            if (c.message) {
                ASSERT_EQ(log->lines.size(), 1U);
                EXPECT_EQ(log->lines[0], std::make_pair(std::string(c.message), 0));
            } else {
                EXPECT_TRUE(log->lines.empty());
            }
        }
    }
}

TEST_F(SelectSpectraTest, NoMetaInformationMeansNothingToCompensate)
{
    const Selection s = Open({MakeSpectrum(true, true), MakeSpectrum(true, true, {5.0})}, true);
    // With no meta information the coefficient 5 cannot be looked up, so nothing counts as
    // compensated.
    EXPECT_TRUE(SelectSpectra(s.spectra, s.segments, nullptr, true, true, true));
}

TEST(HasPositiveParameterValueTest, OnlyTheFirstEntryOfTheIdCounts)
{
    // Id 1's first entry has no positive value, and its later entry {9} is ignored; id 2's first
    // entry has 0.5; id 3 does not occur.
    const std::vector<std::pair<std::int32_t, std::vector<double>>> values{
        {1, {0.0, -2.0}}, {2, {0.0, 0.5}}, {1, {9.0}}};
    EXPECT_FALSE(HasPositiveParameterValue(values, 1));
    EXPECT_TRUE(HasPositiveParameterValue(values, 2));
    EXPECT_FALSE(HasPositiveParameterValue(values, 3));
}

// ------------------------------------------------------------------------------------------------ calibrator

TEST(ChooseCalibratorTest, OwnCalibrationWithoutAnOpenRecalibrationFile)
{
    QADO::TESTING::TestSpectrum spectrum = MakeSpectrum(true, true);
    // The spectrum's own calibration gives A + B * index, so index 2 gives 4 + 3*2 = 10.
    spectrum.calibrationA = 4.0;
    spectrum.calibrationB = 3.0;
    spectrum.polarity = 1;
    const Selection s = Open({spectrum}, false);
    const auto parameter = s.spectra.at(0)->GetSpectrumParameter();
    EXPECT_EQ(GetPolarityFlag(parameter), 1);

    for (const CalibratorCbxReaderPtr& reader :
         {CalibratorCbxReaderPtr(), std::make_shared<kvra::io::CalibratorCbxReader>()}) {
        const SpectrumCalibrator calibrator = ChooseCalibrator(parameter, reader, 0);
        ASSERT_TRUE(calibrator.transformator);
        EXPECT_DOUBLE_EQ(calibrator.transformator->DIndexToMass(2.0), 10.0);
        // The empty file name marks the spectrum's own calibration.
        EXPECT_EQ(calibrator.recalibrationFile, "");
    }
}

}  // namespace spectrum_services_test
}  // namespace KVRA::MRV
