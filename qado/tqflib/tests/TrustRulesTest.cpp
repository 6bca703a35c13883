// The trust rules of the analysis reader (tqflib/TqfTrust.h) on their own: which copy is believed, what the end of
// a record says of it, what a line or scan record contradicts, which time base times are read with. Each rule is
// asked through a table of the shapes it decides.

#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "tqflib/TqfTrust.h"

#include "TqfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace trust_rules_test {

using namespace tqftest;

namespace {

/// A data file of `length` bytes of 0x5A with a record head of `type` and `size` at `offset` (its further bytes
/// 0x5A too) and zeros from `zerosFrom` to `zerosTo`.
std::vector<std::uint8_t> DataFile(std::uint64_t length, std::uint64_t offset, std::uint32_t size, std::uint16_t type,
                                   std::uint64_t zerosFrom, std::uint64_t zerosTo)
{
    std::vector<std::uint8_t> bytes(length, 0x5A);
    CRecordWriter head;
    head.Put(size);
    head.Put(MakeTag(type));
    std::copy(head.Bytes().begin(), head.Bytes().end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(zerosFrom),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(zerosTo, length)), 0);
    return bytes;
}

Trust::BytesAt BytesOf(const std::vector<std::uint8_t>& file)
{
    return [&file](std::uint64_t at, std::size_t count) {
        if (at >= file.size()) {
            return std::span<const std::uint8_t>();
        }
        return std::span<const std::uint8_t>(file).subspan(static_cast<std::size_t>(at),
                                                           std::min<std::size_t>(count, file.size() - at));
    };
}

/// The record of a line spectrum of double/float peaks, as the writer writes it (its summary computed).
std::vector<std::uint8_t> LineRecord(std::size_t peaks, bool widths)
{
    CLineSpectrumImpl line(kLineDoubleFloat);
    std::vector<double> positions;
    std::vector<double> intensities;
    std::vector<double> peakWidths;
    for (std::size_t p = 0; p < peaks; ++p) {
        positions.push_back(1.25 + 2.5 * static_cast<double>(p));
        intensities.push_back(50.0 + static_cast<double>((p * 37) % 900));
        peakWidths.push_back(0.5 + 0.1 * static_cast<double>(p % 7));
    }
    line.SetPositions(positions);
    line.SetIntensities(intensities);
    if (widths) {
        line.SetIndexWidths(peakWidths);
    }
    line.UpdateIntensitySum();
    line.UpdateIntensityRange();
    line.UpdatePositionRange();
    line.spectrumId = 7;
    line.blockId = 7;
    CRecordWriter out;
    line.Encode(out);
    return out.Bytes();
}

/// The record of a scan spectrum of `count` Real32 values, as the writer writes it.
std::vector<std::uint8_t> ScanRecord(std::size_t count)
{
    CScanSpectrumImpl scan;
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(3.0f + static_cast<float>(i % 11));
    }
    scan.SetIntensities(values);
    CRecordWriter out;
    scan.Encode(out);
    return out.Bytes();
}

/// What JudgeLineAtFileEnd (against the quick-info row that `healthy`, the record as written, gives; the zeros
/// beginning at byte `from` of the record) or ScanContradiction says of `record` loaded: a record that does not load
/// is "does not load", a doubt "doubt".
template <class Spectrum>
std::string Contradiction(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& healthy = {},
                          std::size_t from = 0)
{
    try {
        if constexpr (std::is_same_v<Spectrum, CLineSpectrumImpl>) {
            CLineSpectrumImpl written{kvra::calibration::ICalibrationTransformatorPtr()};
            written.Load(CRecordView(healthy, 0, "line"));
            QuickInfoEntry entry;
            SummariseLine(written, entry);
            const QuickInfoSummary row = SummaryOfEntry(entry, 1);
            CLineSpectrumImpl line{kvra::calibration::ICalibrationTransformatorPtr()};
            line.Load(CRecordView(record, 0, "line"));
            const Trust::FileEndJudgement judged = Trust::JudgeLineAtFileEnd(&row, line, from);
            return judged.verdict == Trust::FileEndVerdict::Doubt ? std::string("doubt") : judged.what;
        } else {
            CScanSpectrumImpl scan;
            scan.Load(CRecordView(record, 0, "scan"));
            return Trust::ScanContradiction(scan);
        }
    } catch (const std::exception&) {
        return "does not load";
    }
}

}  // namespace

// A record's end: zeros that go on into the head of the next record are a block never written; the zeros that end
// the file of an analysis that was not closed are judged from where they begin, and a scan or line record whose
// bytes they reach is ZerosAtFileEnd whether it is the last record or one before it (a condition they run past is
// a block never written; one that ends the file is followed by nothing a crash would zero); the tables of a closed
// one follow every record; what lies outside the file is the head check's (a data length of 0 included: nothing
// wraps).
TEST(TqfTrustRules, TheEndOfARecordSaysWhatItCan)
{
    using Kind = Trust::RecordEnd::Kind;
    constexpr std::uint64_t kAt = 100;
    const struct {
        const char* name;
        std::uint64_t length;
        std::uint32_t size;
        std::uint16_t type;
        bool closed;
        std::uint64_t zerosFrom;  ///< zeros from here up to zerosTo
        std::uint64_t zerosTo;
        Kind kind;
        std::uint64_t zeros = 0;
        bool fromBoundary = false;
        bool likeACrash = false;
    } cases[]{
        {"values, then the next record", 2000, 1024, kTypeScanSpectrum, false, 0, 0, Kind::Written},
        {"zero values, then the next record", 2000, 1024, kTypeScanSpectrum, false, 1100, 1124, Kind::Written},
        {"zeros into the head of the next record", 2000, 1024, kTypeScanSpectrum, false, 1100, 1200,
         Kind::NotWritten},
        {"zeros into the head of the next record, a condition", 2000, 1024, kTypeSpectrumCondition, true, 1120,
         1200, Kind::NotWritten},
        {"a scan ending a closed analysis in zeros", 1124, 1024, kTypeScanSpectrum, true, 1000, 1124,
         Kind::Written},
        {"a scan ending an unclosed analysis in 3 zero bytes (a value's low bytes)", 1124, 1024, kTypeScanSpectrum,
         false, 1121, 1124, Kind::ZerosAtFileEnd, 3, false, false},
        {"... in 3 zero bytes from its last block on", 1027, 927, kTypeScanSpectrum, false, 1024, 1027,
         Kind::ZerosAtFileEnd, 3, true, true},
        {"a line ending an unclosed analysis in 1 zero byte", 1124, 1024, kTypeLineSpectrum, false, 1123, 1124,
         Kind::ZerosAtFileEnd, 1, false, false},
        {"a scan ending an unclosed analysis in 24 zeros", 1124, 1024, kTypeScanSpectrum, false, 1100, 1124,
         Kind::ZerosAtFileEnd, 24, false, true},
        {"a scan ending an unclosed analysis in zeros from its last block on", 1124, 1024, kTypeScanSpectrum, false,
         1024, 1124, Kind::ZerosAtFileEnd, 100, true, true},
        {"a scan ending an unclosed analysis in a zeroed last block of 512 bytes", 1636, 1536, kTypeScanSpectrum,
         false, 1124, 1636, Kind::ZerosAtFileEnd, 512, true, true},
        {"a line ending an unclosed analysis in zeros", 1124, 1024, kTypeLineSpectrum, false, 1120, 1124,
         Kind::ZerosAtFileEnd, 4, false, true},
        {"a condition ending an unclosed analysis in zeros", 1124, 1024, kTypeSpectrumCondition, false, 1000, 1124,
         Kind::Written},
        {"a scan whose values are all zeros, counted back to its head", 400, 300, kTypeScanSpectrum, false, 144,
         400, Kind::ZerosAtFileEnd, 256, false, true},
        {"... and zeros before them from the block boundary on", 400, 300, kTypeScanSpectrum, false, 0, 400,
         Kind::ZerosAtFileEnd, 256, true, true},
        // The zeros that end the file begin inside a record before the last one, however few of its bytes.
        {"a scan before the last record, its last byte on", 3000, 1948, kTypeScanSpectrum, false, 2047, 3000,
         Kind::ZerosAtFileEnd, 953, true, true},
        {"a scan before the last record, its last 3 bytes from a block boundary on", 3000, 1951, kTypeScanSpectrum,
         false, 2048, 3000, Kind::ZerosAtFileEnd, 952, true, true},
        {"a line before the last record, its last 2 bytes on", 3000, 2446, kTypeLineSpectrum, false, 2544, 3000,
         Kind::ZerosAtFileEnd, 456, true, true},
        {"a scan of a closed analysis before its last record, its last 2 bytes on", 3000, 2446, kTypeScanSpectrum,
         true, 2544, 3000, Kind::Written},
        {"a condition before the last record, its last 2 bytes on", 3000, 2446, kTypeSpectrumCondition, false, 2544,
         3000, Kind::NotWritten},
        {"a record reaching beyond the file", 1000, 1024, kTypeScanSpectrum, false, 900, 1000, Kind::Written},
        {"a record of a data length of 0", 0, 1024, kTypeScanSpectrum, false, 0, 0, Kind::Written},
        {"a record smaller than a head and four bytes", 1124, 11, kTypeScanSpectrum, false, 0, 0, Kind::Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file =
            c.length > kAt + 8 ? DataFile(c.length, kAt, c.size, c.type, c.zerosFrom, c.zerosTo)
                               : std::vector<std::uint8_t>(c.length, 0);
        const std::uint64_t zerosFrom = Trust::TrailingZerosFrom(c.length, BytesOf(file));
        int asked = 0;
        const Trust::RecordEnd end = Trust::CheckRecordEnd(
            kAt, c.size, c.type, c.length, c.closed,
            [&] {
                ++asked;
                return zerosFrom;
            },
            BytesOf(file));
        EXPECT_EQ(c.kind, end.kind);
        EXPECT_EQ(c.zeros, end.zeros);
        EXPECT_EQ(c.fromBoundary, end.fromBlockBoundary);
        EXPECT_EQ(c.likeACrash, end.likeACrash);
        if (end.kind == Kind::ZerosAtFileEnd) {
            EXPECT_EQ(zerosFrom > kAt ? zerosFrom - kAt : 0, end.from);
        }
        // Where the zeros begin is asked once at the most, and only where the record ends in a zero byte.
        EXPECT_GE(1, asked);
        if (kAt + c.size <= file.size() && file[kAt + c.size - 1] != 0) {
            EXPECT_EQ(0, asked);
        }
    }
    // Where the zeros that end a file begin, however long they are.
    std::vector<std::uint8_t> long_(100000, 0);
    long_[7] = 1;
    EXPECT_EQ(8u, Trust::TrailingZerosFrom(long_.size(), BytesOf(long_)));
    long_.back() = 1;
    EXPECT_EQ(long_.size(), Trust::TrailingZerosFrom(long_.size(), BytesOf(long_)));
    const std::vector<std::uint8_t> zeros(9000, 0);
    EXPECT_EQ(0u, Trust::TrailingZerosFrom(zeros.size(), BytesOf(zeros)));
    // A long run of zeros after the last record is read only where that record's last byte, and every byte after
    // it up to the head of a next record, are zeros; then in reads of 1 MiB.
    for (const bool lastValueZero : {false, true}) {
        SCOPED_TRACE(lastValueZero ? "a last value of 0" : "a last value other than 0");
        const std::uint64_t length = 3 << 20;
        const std::vector<std::uint8_t> file =
            DataFile(length, kAt, 1024, kTypeScanSpectrum, lastValueZero ? kAt + 1020 : kAt + 1024, length);
        std::size_t reads = 0;
        const Trust::BytesAt counted = [&](std::uint64_t at, std::size_t count) {
            ++reads;
            return BytesOf(file)(at, count);
        };
        const Trust::RecordEnd end = Trust::CheckRecordEnd(
            kAt, 1024, kTypeScanSpectrum, length, false,
            [&] { return Trust::TrailingZerosFrom(length, counted); }, counted);
        EXPECT_EQ(lastValueZero ? Trust::RecordEnd::Kind::ZerosAtFileEnd : Trust::RecordEnd::Kind::Written, end.kind);
        EXPECT_EQ(lastValueZero ? 4u : 1u, reads);
    }
    // The one line of a doubt says where the zeros begin.
    Trust::RecordEnd end;
    end.kind = Trust::RecordEnd::Kind::ZerosAtFileEnd;
    end.zeros = 100;
    end.fromBlockBoundary = true;
    EXPECT_EQ("/a/analysis.tqf: spectrum 20: the last 100 bytes of the file are zeros from a block boundary on, as a "
              "block never written leaves them; its last values may be missing",
              Trust::FileEndDoubt(20, "/a/analysis.tqf", end));
    EXPECT_EQ(0u, Trust::LastBlockStart(0));
    EXPECT_EQ(0u, Trust::LastBlockStart(512));
    EXPECT_EQ(512u, Trust::LastBlockStart(513));
}

// The summary of a line record's head against its peaks: a writer's rounding (to float, in any order of adding)
// agrees, a last peak of intensity 0 agrees, zeros where peaks were do not.
TEST(TqfTrustRules, APeakListAgreesWithItsSummaryUpToTheWritersRounding)
{
    const auto floatSum = [](const std::vector<double>& values, bool reversed) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < values.size(); ++i) {
            sum += static_cast<float>(values[reversed ? values.size() - 1 - i : i]);
        }
        return sum;
    };
    std::vector<double> many;
    for (int p = 0; p < 400; ++p) {
        many.push_back(0.1 + 1234.567 * ((p * 37) % 101));
    }
    std::vector<double> positions400;
    for (int p = 0; p < 400; ++p) {
        positions400.push_back(1.25 + 2.5 * p);
    }
    const auto summaryOf = [&](const std::vector<double>& positions, const std::vector<double>& intensities,
                               bool reversed) {
        Trust::LineSummary summary;
        summary.firstPosition = positions.empty() ? 0.0f : static_cast<float>(positions.front());
        summary.lastPosition = positions.empty() ? 0.0f : static_cast<float>(positions.back());
        summary.smallestIntensity = 0.0f;
        summary.largestIntensity = 0.0f;
        for (std::size_t i = 0; i < intensities.size(); ++i) {
            const auto value = static_cast<float>(intensities[i]);
            summary.smallestIntensity = i == 0 ? value : std::min(summary.smallestIntensity, value);
            summary.largestIntensity = i == 0 ? value : std::max(summary.largestIntensity, value);
        }
        summary.intensitySum = floatSum(intensities, reversed);
        return summary;
    };
    const std::vector<double> three{10.0, 30.0, 20.0};
    const std::vector<double> positions{1.5, 3.5, 7.25};
    const Trust::LineSummary healthy = summaryOf(positions, three, false);
    const Trust::LineSummary lastZero = summaryOf(positions, {10.0, 30.0, 0.0}, false);
    Trust::LineSummary unset;
    Trust::LineSummary doubleSum = summaryOf(positions400, many, false);
    double exact = 0.0;
    for (const double value : many) {
        exact += static_cast<float>(value);
    }
    doubleSum.intensitySum = static_cast<float>(exact);
    const struct {
        const char* name;
        Trust::LineSummary summary;
        std::vector<double> positions;
        std::vector<double> intensities;
        const char* contradicted;  ///< what the contradiction names; empty when there is none
    } cases[]{
        {"as written", healthy, positions, three, ""},
        {"a last peak of intensity 0", lastZero, positions, {10.0, 30.0, 0.0}, ""},
        {"400 peaks added in float precision", summaryOf(positions400, many, false), positions400, many, ""},
        {"400 peaks added backwards", summaryOf(positions400, many, true), positions400, many, ""},
        {"400 peaks added in double precision", doubleSum, positions400, many, ""},
        {"nothing set", unset, positions, three, ""},
        {"no peaks", summaryOf({}, {}, false), {}, {}, ""},
        {"the last intensity zeroed", healthy, positions, {10.0, 30.0, 0.0}, "the intensity range"},
        {"the largest intensity zeroed", healthy, positions, {10.0, 0.0, 20.0}, "the intensity range"},
        {"a small intensity zeroed where another is 0", summaryOf(positions, {0.0, 30.0, 2.0}, false), positions,
         {0.0, 30.0, 0.0}, "the intensity sum"},
        {"the last position zeroed", healthy, {1.5, 3.5, 0.0}, three, "the positions"},
        {"every peak zeroed", healthy, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, "the positions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string what = Trust::SummaryContradiction(c.summary, c.positions, c.intensities);
        EXPECT_EQ(std::string(c.contradicted).empty(), what.empty()) << what;
        EXPECT_EQ(0u, what.find(c.contradicted)) << what;
    }
}

// The zeros that end the file of an analysis that was not closed reach a line record's peaks: every value before
// them is as written, so only the values they cover (the last width alone, one intensity, several, positions) can
// differ from what the writer wrote. The record is left out only where giving those covered values other values,
// within the ranges its summary states, accounts for the whole difference between its peaks and its summary (sum,
// largest and smallest intensity, first and last position at once): a crash that zeroed real peaks. Where they
// cannot (zeros over widths alone, which no summary holds, or a difference no covered value can make), the summary
// is the writer's own: converted, and the doubt said; so too where it is unset, and where the peaks agree with it
// only within the rounding of another order of adding. The writer's own sum, bit for bit, shows the record whole.
TEST(TqfTrustRules, ZerosAtTheEndOfPeaksAreJudgedByTheValuesTheyCover)
{
    using Verdict = Trust::FileEndVerdict;
    const auto writersSummary = [](const std::vector<double>& positions, const std::vector<double>& intensities) {
        Trust::LineSummary summary;
        summary.firstPosition = static_cast<float>(positions.front());
        summary.lastPosition = static_cast<float>(positions.back());
        summary.smallestIntensity = static_cast<float>(*std::min_element(intensities.begin(), intensities.end()));
        summary.largestIntensity = static_cast<float>(*std::max_element(intensities.begin(), intensities.end()));
        summary.intensitySum = 0.0f;
        for (const double value : intensities) {
            summary.intensitySum += static_cast<float>(value);
        }
        return summary;
    };
    const auto changed = [](Trust::LineSummary summary, float Trust::LineSummary::*value, float to) {
        summary.*value = to;
        return summary;
    };
    // Four peaks; the file ends in zeros over the last width (widths follow the intensities), over the last
    // intensity alone (no widths), over the last two, over the last position and every intensity.
    const std::vector<double> positions{1.5, 3.5, 7.25, 9.0};
    const std::vector<double> four{10.0, 30.0, 20.0, 40.0};
    const Trust::LineSummary healthy = writersSummary(positions, four);  // 1.5, 9, 10, 40, 100
    const Trust::PeaksZeroed widths{0, 0};
    const Trust::PeaksZeroed oneIntensity{0, 1};
    const Trust::PeaksZeroed twoIntensities{0, 2};
    const Trust::PeaksZeroed lastPosition{1, 4};
    const std::vector<double> lastZero{10.0, 30.0, 20.0, 0.0};  // as written, or the last intensity zeroed
    const std::vector<double> lastTwoZero{10.0, 30.0, 0.0, 0.0};
    const std::vector<double> noneLeft{0.0, 0.0, 0.0, 0.0};
    const std::vector<double> lastPositionZero{1.5, 3.5, 7.25, 0.0};
    const Trust::LineSummary lastZeroWritten = writersSummary(positions, lastZero);  // 1.5, 9, 0, 30, 60
    // A first peak of 0, 400 of 10,000 and a last of 100: the rounding bound of any order of adding (about 190)
    // exceeds the last intensity.
    std::vector<double> small{0.0};
    std::vector<double> smallPositions{1.0};
    for (int p = 0; p < 401; ++p) {
        small.push_back(p < 400 ? 1.0e4 : 100.0);
        smallPositions.push_back(2.0 + p);
    }
    std::vector<double> smallZeroed = small;
    smallZeroed.back() = 0.0;
    Trust::LineSummary backwards = lastZeroWritten;
    // Its float's last bit other than the writer's sum in order: the rounding of another order of adding.
    backwards.intensitySum = std::nextafter(lastZeroWritten.intensitySum, 100.0f);
    Trust::LineSummary ownRange = lastZeroWritten;
    ownRange.intensitySum = 60.6f;      // 1 % above the peaks' sum
    ownRange.largestIntensity = 30.3f;  // and a largest 1 % above every peak's
    const struct {
        const char* name;
        Trust::LineSummary summary;
        std::vector<double> positions;
        std::vector<double> intensities;
        Trust::PeaksZeroed zeroed;
        Verdict verdict;
    } cases[]{
        // Summaries the writer computed.
        {"computed; zeros over the last width", healthy, positions, four, widths, Verdict::Whole},
        {"computed; a last intensity of 0 as written", lastZeroWritten, positions, lastZero, oneIntensity,
         Verdict::Whole},
        {"computed; the last intensity zeroed", healthy, positions, lastZero, oneIntensity, Verdict::Contradicted},
        {"computed; the last two intensities zeroed", healthy, positions, lastTwoZero, twoIntensities,
         Verdict::Contradicted},
        {"computed; the last position and every intensity zeroed", healthy, lastPositionZero, noneLeft, lastPosition,
         Verdict::Contradicted},
        {"computed; every position and intensity zeroed", healthy, {0.0, 0.0, 0.0, 0.0}, noneLeft, {4, 4},
         Verdict::Contradicted},
        {"computed in another order of adding; a last intensity of 0", backwards, positions, lastZero, oneIntensity,
         Verdict::Doubt},
        {"computed; a small last intensity zeroed, hidden by the rounding bound", writersSummary(smallPositions, small),
         smallPositions, smallZeroed, oneIntensity, Verdict::Doubt},
        {"computed; the same peaks as written", writersSummary(smallPositions, small), smallPositions, small,
         oneIntensity, Verdict::Whole},
        // Summaries of the writer's own that no covered value can account for.
        {"a sum 1 % above; zeros over the last width", changed(healthy, &Trust::LineSummary::intensitySum, 101.0f),
         positions, four, widths, Verdict::Doubt},
        {"a largest 1 % above; zeros over the last width",
         changed(healthy, &Trust::LineSummary::largestIntensity, 40.4f), positions, four, widths, Verdict::Doubt},
        {"a last position 1 % above; zeros over the last width",
         changed(healthy, &Trust::LineSummary::lastPosition, 9.09f), positions, four, widths, Verdict::Doubt},
        {"a sum 1 % above and a largest 1 % above every peak; one intensity covered, 0 as written", ownRange,
         positions, lastZero, oneIntensity, Verdict::Doubt},
        {"a sum of half; one intensity covered", changed(lastZeroWritten, &Trust::LineSummary::intensitySum, 30.0f),
         positions, lastZero, oneIntensity, Verdict::Doubt},
        {"a sum 1.5 times; one intensity covered, the smallest 0 as stated",
         changed(lastZeroWritten, &Trust::LineSummary::intensitySum, 90.0f), positions, lastZero, oneIntensity,
         Verdict::Doubt},
        {"a largest twice the largest peak; one intensity covered",
         changed(lastZeroWritten, &Trust::LineSummary::largestIntensity, 60.0f), positions, lastZero, oneIntensity,
         Verdict::Doubt},
        {"a sum beyond what two covered intensities in range can add",
         changed(healthy, &Trust::LineSummary::intensitySum, 150.0f), positions, lastTwoZero, twoIntensities,
         Verdict::Doubt},
        {"a smallest and a largest beyond every peak kept, no sum; one intensity covered, which cannot be both",
         changed(changed(changed(lastZeroWritten, &Trust::LineSummary::smallestIntensity, 5.0f),
                         &Trust::LineSummary::largestIntensity, 50.0f),
                 &Trust::LineSummary::intensitySum, -1.0f),
         positions, lastZero, oneIntensity, Verdict::Doubt},
        {"a largest below a peak kept; one intensity covered, the sum what it could add",
         changed(changed(changed(lastZeroWritten, &Trust::LineSummary::smallestIntensity, 10.0f),
                         &Trust::LineSummary::largestIntensity, 25.0f),
                 &Trust::LineSummary::intensitySum, 85.0f),
         positions, lastZero, oneIntensity, Verdict::Doubt},
        {"a first position of its own; the last position covered",
         changed(healthy, &Trust::LineSummary::firstPosition, 1.0f), lastPositionZero, noneLeft, lastPosition,
         Verdict::Doubt},
        {"a last position before the last peak's; zeros over the last width",
         changed(healthy, &Trust::LineSummary::lastPosition, 5.0f), positions, four, widths, Verdict::Doubt},
        // Summaries of the writer's own that covered values can account for: nothing tells them from a crash.
        {"a sum of its own inside what one covered intensity can add",
         changed(changed(lastZeroWritten, &Trust::LineSummary::smallestIntensity, 10.0f),
                 &Trust::LineSummary::intensitySum, 75.0f),
         positions, lastZero, oneIntensity, Verdict::Contradicted},
        {"a last position of its own, the last position covered",
         changed(healthy, &Trust::LineSummary::lastPosition, 12.0f), lastPositionZero, noneLeft, lastPosition,
         Verdict::Contradicted},
        // No summary.
        {"unset; zeros over the last width", Trust::LineSummary{}, positions, four, widths, Verdict::Doubt},
        {"unset; one intensity covered", Trust::LineSummary{}, positions, lastZero, oneIntensity, Verdict::Doubt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trust::FileEndJudgement judged =
            Trust::JudgeSummaryAtFileEnd(c.summary, c.positions, c.intensities, c.zeroed);
        EXPECT_EQ(c.verdict, judged.verdict) << judged.what;
        EXPECT_EQ(c.verdict == Verdict::Contradicted, !judged.what.empty()) << judged.what;
    }
    // Which values the zeros cover, by where they begin in a record of double/float peaks with widths: the
    // positions (8 bytes each), then the intensities and widths (4 bytes each) follow the heads of 92 bytes.
    CLineSpectrumImpl written(kLineDoubleFloat);
    written.SetPositions(positions);
    written.SetIntensities(four);
    written.SetIndexWidths(std::vector<double>{1.5, 1.5, 1.5, 0.0});
    CRecordWriter out;
    written.Encode(out);
    CLineSpectrumImpl line{kvra::calibration::ICalibrationTransformatorPtr()};
    line.Load(CRecordView(out.Bytes(), 0, "line"));
    const struct {
        std::uint64_t from;
        std::size_t positions;
        std::size_t intensities;
    } covers[]{{out.Bytes().size(), 0, 0}, {out.Bytes().size() - 4, 0, 0}, {92 + 32 + 16, 0, 0},
               {92 + 32 + 15, 0, 1},       {92 + 32 + 12, 0, 1},           {92 + 32 + 8, 0, 2},
               {92 + 31, 1, 4},            {92 + 8, 3, 4},                 {92, 4, 4},
               {0, 4, 4}};
    for (const auto& c : covers) {
        SCOPED_TRACE("zeros from byte " + std::to_string(c.from));
        const Trust::PeaksZeroed zeroed = Trust::ZerosOverPeaks(line, c.from);
        EXPECT_EQ(c.positions, zeroed.positions);
        EXPECT_EQ(c.intensities, zeroed.intensities);
    }
}

// A record written whole contradicts nothing; zeros from any byte of a line record's head or peaks on (where a
// crash's block may begin) contradict it or its quick-info row, its widths alone excepted (no summary holds them,
// and a width of 0.0 is a value); a scan record contradicts its size wherever zeros reach its head (its values are
// what its end says of).
TEST(TqfTrustRules, ZerosFromAnyByteOfAHeadOrOfPeaksContradictTheRecord)
{
    for (const std::size_t peaks : {1, 3, 40}) {
        for (const bool widths : {false, true}) {
            SCOPED_TRACE(std::to_string(peaks) + (widths ? " peaks with widths" : " peaks"));
            const std::vector<std::uint8_t> record = LineRecord(peaks, widths);
            EXPECT_EQ("", Contradiction<CLineSpectrumImpl>(record, record, record.size()));
            // The widths follow the positions (8 bytes each) and intensities (4 bytes each).
            const std::size_t widthsAt = widths ? record.size() - 4 * peaks : record.size();
            for (std::size_t from = 8; from + 4 <= record.size(); from += 4) {
                std::vector<std::uint8_t> zeroed = record;
                std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
                const std::string what = Contradiction<CLineSpectrumImpl>(zeroed, record, from);
                EXPECT_EQ(from >= widthsAt, what.empty()) << "zeros from byte " << from << ": " << what;
            }
        }
    }
    const std::vector<std::uint8_t> scan = ScanRecord(100);
    EXPECT_EQ("", Contradiction<CScanSpectrumImpl>(scan));
    for (std::size_t from = 8; from + 4 <= scan.size(); from += 4) {
        std::vector<std::uint8_t> zeroed = scan;
        std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
        // The head's range and the value at 40 are not read back: zeros there and after are values to doubt.
        EXPECT_EQ(from >= 28, Contradiction<CScanSpectrumImpl>(zeroed).empty()) << "zeros from byte " << from;
    }
}

// What the end of a loaded scan or line record says decides how it converts: a scan whose values the zeros ending
// the file reach as a crash leaves them, or reach at all where they are compressed, is doubted; one whose size
// contradicts its head is left out; a line record is judged by its summary where the zeros reach it and by itself
// and its quick-info row elsewhere.
TEST(TqfTrustRules, AScanOrLineRecordConvertsAsTheEndOfItsRecordSays)
{
#ifdef TEST_PLUGIN_FULL
    using Verdict = Trust::FileEndVerdict;
    using Kind = Trust::RecordEnd::Kind;
    const auto endOf = [](Kind kind, bool likeACrash) {
        Trust::RecordEnd end;
        end.kind = kind;
        end.likeACrash = likeACrash;
        end.zeros = kind == Kind::ZerosAtFileEnd ? 3 : 0;
        return end;
    };
    Plugin full(TEST_PLUGIN_FULL, TEST_GUID_FULL);
    ASSERT_TRUE(full.compressor);
    CScanSpectrumImpl written;
    written.SetIntensities(std::vector<float>{3.0f, 4.0f, 5.0f, 256.0f});
    CRecordWriter compressedRecord;
    written.Encode(compressedRecord, full.compressor.get());
    CScanSpectrumImpl compressed;
    compressed.Load(CRecordView(compressedRecord.Bytes(), 0, "scan"), full.compressor.get());
    ASSERT_TRUE(compressed.StoredCompressed());
    CScanSpectrumImpl plain;
    plain.Load(CRecordView(ScanRecord(100), 0, "scan"));
    std::vector<std::uint8_t> longer = ScanRecord(100);
    longer.resize(longer.size() + 4, 0);
    longer[0] = static_cast<std::uint8_t>(longer.size());
    longer[1] = static_cast<std::uint8_t>(longer.size() >> 8);
    CScanSpectrumImpl cut;
    cut.Load(CRecordView(longer, 0, "scan"));
    const struct {
        const char* name;
        const CScanSpectrumImpl* scan;
        Trust::RecordEnd end;
        Verdict verdict;
    } scans[]{
        {"a whole record", &plain, endOf(Kind::Written, false), Verdict::Whole},
        {"zeros at the end as a crash leaves them", &plain, endOf(Kind::ZerosAtFileEnd, true), Verdict::Doubt},
        {"the zero high bytes of a last value", &plain, endOf(Kind::ZerosAtFileEnd, false), Verdict::Whole},
        {"a zero byte at the end of a compressed stream", &compressed, endOf(Kind::ZerosAtFileEnd, false),
         Verdict::Doubt},
        {"a compressed stream the zeros do not reach", &compressed, endOf(Kind::Written, false), Verdict::Whole},
        {"a size its head does not count", &cut, endOf(Kind::ZerosAtFileEnd, true), Verdict::Contradicted},
    };
    for (const auto& c : scans) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.verdict, Trust::JudgeScanRecord(*c.scan, c.end).verdict);
    }
    // A line record of 3 peaks without widths whose last intensity is zeroed: its summary contradicts it where the
    // zeros that end the file reach it; elsewhere its quick-info row does (a copy of its summary and first
    // intensity), and nothing does where the row agrees.
    const std::vector<std::uint8_t> record = LineRecord(3, false);
    std::vector<std::uint8_t> zeroed = record;
    std::fill(zeroed.end() - 4, zeroed.end(), 0);
    CLineSpectrumImpl line{kvra::calibration::ICalibrationTransformatorPtr()};
    line.Load(CRecordView(zeroed, 0, "line"));
    QuickInfoEntry entry;
    SummariseLine(line, entry);
    const QuickInfoSummary row = SummaryOfEntry(entry, 1);
    QuickInfoSummary otherRow = row;
    otherRow.firstIntensity = 7.0f;
    Trust::RecordEnd reached = endOf(Kind::ZerosAtFileEnd, true);
    reached.from = zeroed.size() - 4;
    EXPECT_EQ(Verdict::Contradicted, Trust::JudgeLineRecord(&row, line, reached).verdict);
    EXPECT_EQ(Verdict::Whole, Trust::JudgeLineRecord(&row, line, endOf(Kind::Written, false)).verdict);
    EXPECT_EQ(Verdict::Whole, Trust::JudgeLineRecord(nullptr, line, endOf(Kind::Written, false)).verdict);
    EXPECT_EQ(Verdict::Contradicted, Trust::JudgeLineRecord(&otherRow, line, endOf(Kind::Written, false)).verdict);
#else
    GTEST_SKIP() << "no compressor plug-in of the data-access tests";
#endif
}

// A time base of 0 or below is none: the other copy where it is one (said), else no time at all (the analysis is
// refused, naming it); two that are time bases and disagree leave the meta information's.
TEST(TqfTrustRules, ATimeBaseOfZeroOrBelowIsNone)
{
    const std::int32_t hundred = 100;
    const std::int32_t zero = 0;
    const std::int32_t flipped = -2147483548;
    const struct {
        const char* name;
        std::int32_t metaInfo;
        const std::int32_t* table;
        std::int32_t chosen;
        bool warned;
        bool refused;
    } cases[]{
        {"a time base, no table", 100, nullptr, 100, false, false},
        {"a time base, the table's 0", 100, &zero, 100, false, false},
        {"bit 31 flipped, the table's 100", flipped, &hundred, 100, true, false},
        {"0, the table's 100", 0, &hundred, 100, true, false},
        {"bit 31 flipped, no table", flipped, nullptr, flipped, false, true},
        {"0, the table's 0", 0, &zero, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trust::TimeBaseChoice choice = Trust::ChooseTimeBase(c.metaInfo, c.table);
        EXPECT_EQ(c.refused, !choice.refusal.empty());
        if (!c.refused) {
            EXPECT_EQ(c.chosen, choice.timeBase);
        }
        EXPECT_EQ(c.warned, !choice.warning.empty());
    }
    EXPECT_EQ("the time base of its meta information (-2147483548) and that of its quick-info table (100) do not "
              "agree; times are read with the quick-info table's, a time base of 0 or below being none",
              Trust::ChooseTimeBase(flipped, &hundred).warning);
    EXPECT_EQ("the time base of its meta information is -2147483548: no time can be read with a time base of 0 or "
              "below, and the analysis is not converted",
              Trust::ChooseTimeBase(flipped, nullptr).refusal);
    EXPECT_EQ("the time base of its meta information (3) and that of its quick-info table (1) do not agree; times are "
              "read with the meta information's",
              Trust::TimeBaseDisagreement(3, 1));
    EXPECT_EQ("", Trust::TimeBaseDisagreement(1, 1));
}

// Segments by identifier, in identifier order, whatever the order of the entries: of two entries of one identifier
// the one whose record verifies, a segment of the table alone where its record verifies.
TEST(TqfTrustRules, SegmentsAreMergedAndHandedOutByIdentifier)
{
    // Offsets below 1000 verify.
    const auto verifies = [](std::uint64_t offset) { return offset != 0 && offset < 1000; };
    const struct {
        const char* name;
        Trust::SegmentEntries side;
        Trust::SegmentEntries table;
        Trust::SegmentEntries merged;
    } cases[]{
        {"the same", {{10, 20}, {1, 2}}, {{10, 20}, {1, 2}}, {{10, 20}, {1, 2}}},
        {"the side file listing 3, 1, 2", {{30, 10, 20}, {3, 1, 2}}, {{10, 20, 30}, {1, 2, 3}},
         {{10, 20, 30}, {1, 2, 3}}},
        {"the side file lacking segment 1", {{20, 30}, {2, 3}}, {{10, 20, 30}, {1, 2, 3}},
         {{10, 20, 30}, {1, 2, 3}}},
        {"the side file alone lacking segment 1", {{20, 30}, {2, 3}}, {}, {{20, 30}, {2, 3}}},
        {"the side file's entry not verifying", {{5000, 20}, {1, 2}}, {{10, 20}, {1, 2}}, {{10, 20}, {1, 2}}},
        {"a segment of the table alone not verifying", {{20}, {2}}, {{5000, 20}, {1, 2}}, {{20}, {2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trust::SegmentEntries merged = Trust::MergeSegments(c.side, c.table, verifies);
        EXPECT_EQ(c.merged.offsets, merged.offsets);
        EXPECT_EQ(c.merged.ids, merged.ids);
    }
}

// The spectrum conditions at the end of the data file, where a crash leaves its damage, are checked from the one
// that begins last back to the first that is whole; every one where a segment is lost. An index none of whose
// conditions is whole, each another record, does not describe the file.
TEST(TqfTrustRules, ConditionsAreCheckedFromTheEndBackToTheFirstWholeOne)
{
    using Found = Trust::ConditionFound;
    // Spectra 1 to 4, at offsets 100, 200, 300, 400 (listed out of order: the walk goes by offset).
    const std::vector<Trust::NamedCondition> conditions{{300, 3}, {100, 1}, {400, 4}, {200, 2}};
    const Found whole{true, false, 1};
    const Found cut{false, false, 0};
    const Found other{false, true, 0};
    const struct {
        const char* name;
        std::map<std::uint32_t, Found> found;  ///< by spectrum; the walk must not ask for others
        std::set<std::uint32_t> lostSegments;
        std::vector<std::uint32_t> notWhole;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> withTheirSegment;
        bool allOtherRecords;
    } cases[]{
        {"healthy: the last one is asked alone", {{4, whole}}, {}, {}, {}, false},
        {"the last two cut", {{4, cut}, {3, other}, {2, whole}}, {}, {4, 3}, {}, false},
        {"every one another record", {{4, other}, {3, other}, {2, other}, {1, other}}, {}, {4, 3, 2, 1}, {}, true},
        {"every one not whole, one cut", {{4, other}, {3, cut}, {2, other}, {1, other}}, {}, {4, 3, 2, 1}, {}, false},
        {"segment 1 lost: every one asked", {{4, cut}, {3, whole}, {2, whole}, {1, whole}}, {1}, {4}, {{3, 1}, {2, 1}, {1, 1}},
         false},
        {"another segment lost", {{4, whole}, {3, whole}, {2, whole}, {1, whole}}, {7}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trust::ConditionsLeftOut leftOut = Trust::CheckConditionsFromTheEnd(
            conditions,
            [&](const Trust::NamedCondition& condition) {
                const auto found = c.found.find(condition.number);
                EXPECT_NE(c.found.end(), found) << "spectrum " << condition.number << " asked";
                EXPECT_EQ(condition.number * 100, condition.offset);
                return found != c.found.end() ? found->second : Found{};
            },
            c.lostSegments);
        EXPECT_EQ(c.notWhole, leftOut.notWhole);
        EXPECT_EQ(c.withTheirSegment, leftOut.withTheirSegment);
        EXPECT_EQ(c.allOtherRecords, leftOut.allOtherRecords);
        // The index side file is another run's only where the analysis was not closed and nothing else is lost.
        EXPECT_EQ(c.allOtherRecords, Trust::IndexOfAnotherRun(false, leftOut, leftOut.notWhole.size()));
        EXPECT_FALSE(Trust::IndexOfAnotherRun(true, leftOut, leftOut.notWhole.size()));
        EXPECT_FALSE(Trust::IndexOfAnotherRun(false, leftOut, leftOut.notWhole.size() + 1));
    }
    EXPECT_FALSE(Trust::CheckConditionsFromTheEnd({}, [](const Trust::NamedCondition&) { return Found{}; }, {})
                     .allOtherRecords);
}

// Of two copies of an entry or a row: the checksummed side file's unless what it names does not verify and the
// table's does.
TEST(TqfTrustRules, TheCopyThatVerifiesIsBelieved)
{
    const auto verifies = [](std::uint64_t offset) { return offset == 10 || offset == 30; };
    EXPECT_EQ(10u, Trust::PickEntry(10, 30, verifies));
    EXPECT_EQ(30u, Trust::PickEntry(20, 30, verifies));
    EXPECT_EQ(20u, Trust::PickEntry(20, 40, verifies));
    EXPECT_EQ(30u, Trust::PickEntry(0, 30, verifies));
    EXPECT_EQ(0u, Trust::PickEntry(0, 40, verifies));
    EXPECT_EQ(Trust::RowChoice::Side, Trust::ChooseRow(true, true));
    EXPECT_EQ(Trust::RowChoice::Side, Trust::ChooseRow(false, false));
    EXPECT_EQ(Trust::RowChoice::Table, Trust::ChooseRow(false, true));
}

// The rows of a closed analysis's quick-info side file and of the table inside "analysis.tqf", row by row: of two
// rows of a spectrum that differ, the one its records confirm; a row of the table alone for a spectrum the index
// names. One line says what was read: the side file set aside where only rows of the table were taken, or it lacks
// its file end; otherwise which rows stand.
TEST(TqfTrustRules, QuickInfoRowsAreMergedRowByRow)
{
    // A row by its spectrum and a value that tells two rows of it apart.
    const auto rowOf = [](std::uint32_t spectrum, float value) {
        QuickInfoEntry entry;
        entry.spectrumId = spectrum;
        entry.segmentId = 1;
        entry.ticks = spectrum;
        entry.intensitySum = value;
        return entry;
    };
    using Rows = std::vector<QuickInfoEntry>;
    const Rows three{rowOf(1, 10.0f), rowOf(2, 20.0f), rowOf(3, 30.0f)};
    const Rows twoOther{rowOf(1, 10.0f), rowOf(2, 21.0f), rowOf(3, 30.0f)};
    const Rows withoutThree{rowOf(1, 10.0f), rowOf(2, 20.0f)};
    const Rows withFour{rowOf(1, 10.0f), rowOf(2, 20.0f), rowOf(3, 30.0f), rowOf(4, 40.0f)};
    const Rows noSpectrum{rowOf(1, 10.0f), rowOf(0, 20.0f), rowOf(3, 30.0f)};
    const Rows mixed{rowOf(1, 10.0f), rowOf(2, 21.0f), rowOf(4, 40.0f)};
    const std::string side = "/a/analysis.tqf_xtr";
    const std::string data = "/a/analysis.tqf";
    const struct {
        const char* name;
        Rows side;
        Rows table;
        std::vector<std::uint32_t> indexed;
        std::vector<float> confirmed;  ///< the row values the records confirm
        std::vector<float> read;       ///< the value of each spectrum's row read, by spectrum
        std::vector<std::uint32_t> differing;
        bool readFromTables;
        std::string said;
    } cases[]{
        {"the same rows", three, three, {1, 2, 3}, {}, {10.0f, 20.0f, 30.0f}, {}, false, ""},
        {"a row of the side file that its records confirm", twoOther, three, {1, 2, 3}, {21.0f},
         {10.0f, 21.0f, 30.0f}, {2}, false,
         data + ": its quick-info table does not agree with " + side + " for spectrum 2; the entries of " + side +
             " are read"},
        {"a row of the table that its records confirm", twoOther, three, {1, 2, 3}, {20.0f},
         {10.0f, 20.0f, 30.0f}, {2}, true, "does not agree with the quick-info table inside the analysis"},
        {"a row neither confirms", twoOther, three, {1, 2, 3}, {}, {10.0f, 21.0f, 30.0f}, {2}, false,
         data + ": its quick-info table does not agree with " + side + " for spectrum 2; the entries of " + side +
             " are read"},
        {"a row the side file lost, of a spectrum the index names", withoutThree, three, {1, 2, 3}, {},
         {10.0f, 20.0f, 30.0f}, {3}, true, "does not agree with the quick-info table inside the analysis"},
        {"a row of the table alone, of a spectrum the index does not name", withoutThree, three, {1, 2}, {},
         {10.0f, 20.0f}, {}, false,
         data + ": its quick-info table does not agree with " + side +
             " for rows that name no spectrum; the entries of " + side + " are read"},
        {"a row of the side file alone", withFour, three, {1, 2, 3, 4}, {}, {10.0f, 20.0f, 30.0f, 40.0f}, {4},
         false,
         data + ": its quick-info table does not agree with " + side + " for spectrum 4; the entries of " + side +
             " are read"},
        {"a row of the table that names no spectrum", three, noSpectrum, {1, 2, 3}, {}, {10.0f, 20.0f, 30.0f}, {2},
         false,
         data + ": its quick-info table does not agree with " + side + " for spectrum 2; the entries of " + side +
             " are read"},
        {"a row confirmed in the table, one the side file lacks, one the table lacks", Rows{rowOf(1, 10.0f),
                                                                                             rowOf(2, 20.0f),
                                                                                             rowOf(3, 30.0f)},
         mixed, {1, 2, 3, 4}, {21.0f}, {10.0f, 21.0f, 30.0f, 40.0f}, {2, 3, 4}, false,
         side + " and the quick-info table inside " + data +
             " do not agree for spectra 2, 3, 4; of two rows the one its spectrum's records confirm is read, and the "
             "table's for spectra " + side + " lacks"},
        {"one the side file lacks while it lists one the table lacks", Rows{rowOf(1, 10.0f), rowOf(3, 30.0f)},
         withoutThree, {1, 2, 3}, {}, {10.0f, 20.0f, 30.0f}, {2, 3}, false,
         side + " and the quick-info table inside " + data + " do not agree for spectra 2, 3; the entries of " +
             side + " are read, and those of the table for spectra it lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQuickInfoCollectionImpl collection(QuickInfoTableHead{0, 1}, c.side);
        const Trust::RowsMerged merged = Trust::MergeRows(
            collection, c.table,
            [&](std::uint32_t number) {
                return std::find(c.indexed.begin(), c.indexed.end(), number) != c.indexed.end();
            },
            [&](std::uint32_t, const QuickInfoSummary& row) {
                return std::find(c.confirmed.begin(), c.confirmed.end(), row.intensitySum) != c.confirmed.end();
            });
        EXPECT_EQ(c.differing, merged.differing);
        ASSERT_EQ(c.read.size(), collection.GetNumberOfEntries());
        for (std::uint32_t number = 1; number <= c.read.size(); ++number) {
            std::uint32_t row = 0;
            QuickInfoSummary summary;
            ASSERT_TRUE(collection.FindRow(number - 1, row) && collection.GetSummary(row, summary));
            EXPECT_EQ(c.read[number - 1], summary.intensitySum) << "spectrum " << number;
        }
        const Trust::RowsWarning warning = Trust::SayRowsMerged(merged, false, "lacks its file end", data, side);
        EXPECT_EQ(c.readFromTables, warning.readFromTables);
        EXPECT_EQ(c.said, warning.text);
        // A side file without its file end is set aside wherever it disagrees.
        const Trust::RowsWarning unfinished = Trust::SayRowsMerged(merged, true, "lacks its file end", data, side);
        EXPECT_EQ(!c.said.empty(), unfinished.readFromTables);
        EXPECT_EQ(c.said.empty() ? "" : "lacks its file end", unfinished.text);
    }
}

// One place says what a loss is called and which file it blames: spectra whose records are not whole blame
// "analysis.tqf" (or the index side file that names other records for all of them), those whose peaks contradict
// their summary are named for it, those the analysis does not have blame the index side file, those lost with their
// segment name it.
TEST(TqfTrustRules, ALossIsNamedByWhatWasFoundAndBlamesItsFile)
{
    Trust::LossesFound found;
    found.dataFile = "/a/analysis.tqf";
    found.indexSideFile = "/a/analysis.tqf_idx";
    found.notWhole = {16, 17, 18, 19};
    found.peaksContradicted = {16};
    found.notInTheAnalysis = {20, 21};
    found.withTheirSegment = {{2, {3, 4}}};
    std::vector<Trust::NamedLoss> lines = Trust::NameLosses(found);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("/a/analysis.tqf", lines[0].file);
    EXPECT_EQ(Trust::LossText(Trust::Loss::RecordsNotWhole), lines[0].why);
    EXPECT_EQ((std::vector<std::uint32_t>{17, 18, 19}), lines[0].positions);
    EXPECT_EQ("/a/analysis.tqf", lines[1].file);
    EXPECT_EQ(" whose peaks contradict the summary the head of their line record keeps: not converted", lines[1].why);
    EXPECT_EQ((std::vector<std::uint32_t>{16}), lines[1].positions);
    EXPECT_EQ("/a/analysis.tqf_idx", lines[2].file);
    EXPECT_EQ(Trust::LossText(Trust::Loss::NotInTheAnalysis), lines[2].why);
    EXPECT_EQ("/a/analysis.tqf", lines[3].file);
    EXPECT_EQ(Trust::LostWithSegmentText(2), lines[3].why);
    EXPECT_EQ((std::vector<std::uint32_t>{3, 4}), lines[3].positions);
    // An index side file of other records is the file to blame; nothing lost, nothing said.
    found.peaksContradicted.clear();
    found.notInTheAnalysis.clear();
    found.withTheirSegment.clear();
    found.indexNamesOtherRecords = true;
    lines = Trust::NameLosses(found);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("/a/analysis.tqf_idx", lines[0].file);
    EXPECT_EQ(Trust::LossText(Trust::Loss::IndexOfOtherRecords), lines[0].why);
    EXPECT_TRUE(Trust::NameLosses(Trust::LossesFound{}).empty());
    // Of the spectra whose records are not whole, those no quick-info row describes are ones the analysis does not
    // have; the rest stay not whole.
    std::vector<std::uint32_t> notWhole = {2, 5, 19, 20, 21};
    EXPECT_EQ((std::vector<std::uint32_t>{20, 21}), Trust::NotInTheAnalysis(notWhole, {19, 1, 2, 3, 4, 5}));
    EXPECT_EQ((std::vector<std::uint32_t>{2, 5, 19}), notWhole);
}

}  // namespace trust_rules_test
