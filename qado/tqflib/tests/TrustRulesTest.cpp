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

/// What JudgeLineAtFileEnd (against the quick-info row that `healthy`, the record as written, gives) or
/// ScanContradiction says of `record` loaded: a record that does not load is "does not load", a doubt "doubt".
template <class Spectrum>
std::string Contradiction(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& healthy = {})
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
            const Trust::FileEndJudgement judged = Trust::JudgeLineAtFileEnd(&row, line);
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
        const Trust::RecordEnd end =
            Trust::CheckRecordEnd(kAt, c.size, c.type, c.length, c.closed, zerosFrom, BytesOf(file));
        EXPECT_EQ(c.kind, end.kind);
        EXPECT_EQ(c.zeros, end.zeros);
        EXPECT_EQ(c.fromBoundary, end.fromBlockBoundary);
        EXPECT_EQ(c.likeACrash, end.likeACrash);
    }
    // Where the zeros that end a file begin, however long they are.
    std::vector<std::uint8_t> long_(100000, 0);
    long_[7] = 1;
    EXPECT_EQ(8u, Trust::TrailingZerosFrom(long_.size(), BytesOf(long_)));
    long_.back() = 1;
    EXPECT_EQ(long_.size(), Trust::TrailingZerosFrom(long_.size(), BytesOf(long_)));
    const std::vector<std::uint8_t> zeros(9000, 0);
    EXPECT_EQ(0u, Trust::TrailingZerosFrom(zeros.size(), BytesOf(zeros)));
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

// The zeros that end the file of an analysis that was not closed reach a line record's peaks: its head's summary
// decides. Zeros explain a lower sum (of intensities none negative), a lower largest intensity, a smallest
// intensity or a last position of 0: the record is left out. A summary its peaks differ from otherwise is the
// writer's own, and one left unset keeps no evidence: converted, and the doubt said. Only the writer's own sum, bit
// for bit, shows that the zeros changed nothing; where the peaks agree only within the rounding of another order of
// adding (which may hide a small intensity zeroed), the doubt is said.
TEST(TqfTrustRules, ZerosAtTheEndOfPeaksAreJudgedByWhatTheSummaryCanShow)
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
    const std::vector<double> positions{1.5, 3.5, 7.25};
    const std::vector<double> three{10.0, 30.0, 20.0};
    const Trust::LineSummary healthy = writersSummary(positions, three);
    const auto changed = [](Trust::LineSummary summary, float Trust::LineSummary::*value, float to) {
        summary.*value = to;
        return summary;
    };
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
    Trust::LineSummary backwards = healthy;
    // Its float's last bit other than the writer's sum in order: the rounding of another order of adding.
    backwards.intensitySum = std::nextafter(healthy.intensitySum, 100.0f);
    const struct {
        const char* name;
        Trust::LineSummary summary;
        std::vector<double> positions;
        std::vector<double> intensities;
        Verdict verdict;
    } cases[]{
        {"as written", healthy, positions, three, Verdict::Whole},
        {"a last peak of intensity 0, as written", writersSummary(positions, {10.0, 30.0, 0.0}), positions,
         {10.0, 30.0, 0.0}, Verdict::Whole},
        {"the last intensity zeroed", healthy, positions, {10.0, 30.0, 0.0}, Verdict::Contradicted},
        {"the last position and intensity zeroed", healthy, {1.5, 3.5, 0.0}, {10.0, 30.0, 0.0},
         Verdict::Contradicted},
        {"a writer's own sum, larger (as zeros would leave it)", changed(healthy, &Trust::LineSummary::intensitySum,
                                                                         120.0f),
         positions, three, Verdict::Contradicted},
        {"a writer's own sum, smaller", changed(healthy, &Trust::LineSummary::intensitySum, 30.0f), positions,
         {10.0, 30.0, 0.0}, Verdict::Doubt},
        {"a writer's own largest intensity, smaller", changed(healthy, &Trust::LineSummary::largestIntensity, 25.0f),
         positions, {10.0, 30.0, 0.0}, Verdict::Doubt},
        {"a writer's own first position", changed(healthy, &Trust::LineSummary::firstPosition, 1.0f), positions,
         {10.0, 30.0, 0.0}, Verdict::Doubt},
        {"a writer's own last position, before the last peak's", changed(healthy, &Trust::LineSummary::lastPosition,
                                                                          5.0f),
         positions, {10.0, 30.0, 0.0}, Verdict::Doubt},
        {"a writer's own smallest intensity, larger than 0", changed(healthy, &Trust::LineSummary::smallestIntensity,
                                                                      5.0f),
         positions, three, Verdict::Doubt},
        {"no summary set", Trust::LineSummary{}, positions, {10.0, 30.0, 0.0}, Verdict::Doubt},
        {"a sum of another order of adding", backwards, positions, three, Verdict::Doubt},
        {"a small last intensity zeroed, hidden by the rounding bound", writersSummary(smallPositions, small),
         smallPositions, smallZeroed, Verdict::Doubt},
        {"the same peaks as written", writersSummary(smallPositions, small), smallPositions, small, Verdict::Whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Trust::FileEndJudgement judged = Trust::JudgeSummaryAtFileEnd(c.summary, c.positions, c.intensities);
        EXPECT_EQ(c.verdict, judged.verdict) << judged.what;
        EXPECT_EQ(c.verdict == Verdict::Contradicted, !judged.what.empty()) << judged.what;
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
            EXPECT_EQ("", Contradiction<CLineSpectrumImpl>(record, record));
            // The widths follow the positions (8 bytes each) and intensities (4 bytes each).
            const std::size_t widthsAt = widths ? record.size() - 4 * peaks : record.size();
            for (std::size_t from = 8; from + 4 <= record.size(); from += 4) {
                std::vector<std::uint8_t> zeroed = record;
                std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(from), zeroed.end(), 0);
                const std::string what = Contradiction<CLineSpectrumImpl>(zeroed, record);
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
