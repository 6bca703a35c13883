#include "tqflib/TqfTrust.h"

#include "qadohelper/StringHelper.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace KVRA::QADO::TQF::Trust {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

/// Numbers a warning names before it says how many more there are.
constexpr std::size_t kNamedInAWarning = 20;

// The head size of a record type the index names (its smallest whole record); the record head alone for others.
std::size_t RecordHeadSizeOf(std::uint16_t type)
{
    switch (type) {
    case kTypeSpectrumCondition: return 40;
    case kTypeScanSpectrum: return 44;
    case kTypeLineSpectrum: return 52;
    case kTypeExtensionData: return 28;
    case kTypeSegmentCondition: return 20;
    case kTypeAnalysisCondition: return 20;
    case kTypeInstrumentInfo: return 40;
    case kTypeMetaInfo: return 60;
    default: return kRecordHeadSize;
    }
}

// Where the head of a part of a spectrum keeps the spectrum's number; 0 for records of the analysis.
std::size_t SpectrumNumberOffset(std::uint16_t type)
{
    switch (type) {
    case kTypeSpectrumCondition: return 16;
    case kTypeScanSpectrum: return 12;
    case kTypeLineSpectrum: return 12;
    case kTypeExtensionData: return 16;
    default: return 0;
    }
}

bool AllZeros(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool SameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

namespace {

/// The resource type and version a record's head names (at least kRecordHeadSize bytes of it).
std::pair<std::uint16_t, std::uint16_t> KindOf(std::span<const std::uint8_t> head)
{
    return {DecodeLittleEndian<std::uint16_t>(head.data() + 4), DecodeLittleEndian<std::uint16_t>(head.data() + 6)};
}

/// Whether the head names a record of another kind or version than one of `type`.
bool OfAnotherKind(std::span<const std::uint8_t> head, std::uint16_t type)
{
    const auto [found, version] = KindOf(head);
    return found != type || version != kRecordVersion;
}

/// The spectrum number the head of a part of a spectrum of `type` carries where it is not `number` (unless 0).
std::optional<std::uint32_t> OtherSpectrumNamed(std::span<const std::uint8_t> head, std::uint16_t type,
                                                std::uint32_t number)
{
    const std::size_t numberAt = SpectrumNumberOffset(type);
    if (number == 0 || numberAt == 0 || numberAt + 4 > head.size()) {
        return std::nullopt;
    }
    const auto named = DecodeLittleEndian<std::uint32_t>(head.data() + numberAt);
    return named != number ? std::optional<std::uint32_t>(named) : std::nullopt;
}

}  // namespace

std::string HeadProblem(std::span<const std::uint8_t> head, std::uint16_t type, std::uint32_t number,
                        std::uint64_t available)
{
    if (head.size() < kRecordHeadSize) {
        return "does not begin inside the file";
    }
    if (OfAnotherKind(head, type)) {
        const auto [found, version] = KindOf(head);
        return "has the head of another record (resource type " + std::to_string(found) + ", version " +
               std::to_string(version) + ")";
    }
    const std::uint32_t size = DecodeLittleEndian<std::uint32_t>(head.data());
    if (size < RecordHeadSizeOf(type) || size > available) {
        return "claims " + std::to_string(size) + " bytes, which the file does not hold there";
    }
    if (const std::optional<std::uint32_t> named = OtherSpectrumNamed(head, type, number)) {
        return "names spectrum " + std::to_string(*named);
    }
    return {};
}

bool NamesAnotherRecord(std::span<const std::uint8_t> head, std::uint16_t type, std::uint32_t number)
{
    return head.size() >= kRecordHeadSize &&
           (OfAnotherKind(head, type) || OtherSpectrumNamed(head, type, number).has_value());
}

bool ZerosRunIntoTheNextRecord(std::span<const std::uint8_t> around)
{
    return around.size() > kZeroTail && AllZeros(around);
}

std::uint64_t LastBlockStart(std::uint64_t length)
{
    return length == 0 ? 0 : (length - 1) / kFileBlock * kFileBlock;
}

std::uint64_t TrailingZerosFrom(std::uint64_t length, const BytesAt& bytesAt)
{
    constexpr std::size_t kStep = 128 * kFileBlock;
    std::uint64_t start = length;
    while (start > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(start, kStep));
        const std::span<const std::uint8_t> bytes = bytesAt(start - count, count);
        if (bytes.size() != count) {
            break;
        }
        const auto nonZero = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
        start -= static_cast<std::uint64_t>(nonZero - bytes.rbegin());
        if (nonZero != bytes.rend()) {
            break;
        }
    }
    return start;
}

RecordEnd CheckRecordEnd(std::uint64_t offset, std::uint64_t size, std::uint16_t type, std::uint64_t length,
                         bool closed, std::uint64_t zerosFrom, const BytesAt& bytesAt)
{
    // Only what lies inside the file is looked at: the head check names a record that does not.
    if (offset > length || size > length - offset || size < kRecordHeadSize + kZeroTail) {
        return {};
    }
    const std::uint64_t end = offset + size;
    const bool data = type == kTypeScanSpectrum || type == kTypeLineSpectrum;
    const std::uint64_t head = RecordHeadSizeOf(type);
    // The zeros that end the file of an analysis that was not closed are judged from where they begin, whatever
    // record that is: every record they reach is decided alike. (The tables of a closed analysis follow every
    // record.)
    if (!closed && zerosFrom < end && zerosFrom <= length) {
        if (!data || size < head + kZeroTail) {
            // A record that keeps no values to doubt: where the zeros go on past its end, into the head of the
            // record after it, a block of the file was never written; where it ends the file (a condition
            // without parts), nothing a crash would zero follows it.
            return {end < length ? RecordEnd::Kind::NotWritten : RecordEnd::Kind::Written};
        }
        const std::uint64_t values = offset + head;
        RecordEnd found;
        found.kind = RecordEnd::Kind::ZerosAtFileEnd;
        found.zeros = length - std::max(zerosFrom, values);
        found.fromBlockBoundary = zerosFrom <= LastBlockStart(length);
        // Fewer than a value's four bytes that do not go back to a block boundary are the zero low bytes of a
        // value, unless the zeros run on past the record.
        found.likeACrash = found.fromBlockBoundary || length - zerosFrom >= kZeroTail || end < length;
        return found;
    }
    if (end < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kZeroTail + kRecordHeadSize, length - (end - kZeroTail)));
        return {ZerosRunIntoTheNextRecord(bytesAt(end - kZeroTail, wanted)) ? RecordEnd::Kind::NotWritten
                                                                            : RecordEnd::Kind::Written};
    }
    return {};
}

std::string FileEndDoubt(std::uint32_t number, const std::string& dataFile, const RecordEnd& end)
{
    return dataFile + ": spectrum " + std::to_string(number) + ": the last " + std::to_string(end.zeros) +
           " bytes of the file are zeros" +
           (end.fromBlockBoundary ? " from a block boundary on, as a block never written leaves them"
                                  : ", which an acquisition that did not close its analysis may have left unwritten") +
           "; its last values may be missing";
}

std::uint64_t PickEntry(std::uint64_t side, std::uint64_t inTable,
                        const std::function<bool(std::uint64_t offset)>& verifies)
{
    if (side == inTable || (side != 0 && verifies(side))) {
        return side;
    }
    if (inTable != 0 && verifies(inTable)) {
        return inTable;
    }
    return side;
}

SegmentEntries MergeSegments(const SegmentEntries& side, const SegmentEntries& table,
                             const std::function<bool(std::uint64_t offset)>& verifies)
{
    // Every identifier once, in identifier order; of several entries of one identifier in a list the last counts.
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> byIdentifier;  // side, table
    std::map<std::uint32_t, bool> inSide;
    for (std::size_t i = 0; i < side.ids.size() && i < side.offsets.size(); ++i) {
        byIdentifier[side.ids[i]].first = side.offsets[i];
        inSide[side.ids[i]] = true;
    }
    for (std::size_t i = 0; i < table.ids.size() && i < table.offsets.size(); ++i) {
        byIdentifier[table.ids[i]].second = table.offsets[i];
    }
    SegmentEntries merged;
    for (const auto& [id, offsets] : byIdentifier) {
        const auto [sideOffset, tableOffset] = offsets;
        if (inSide.count(id) != 0) {
            merged.offsets.push_back(PickEntry(sideOffset, tableOffset, verifies));
        } else if (tableOffset != 0 && verifies(tableOffset)) {
            // A segment of the table alone counts where its record verifies.
            merged.offsets.push_back(tableOffset);
        } else {
            continue;
        }
        merged.ids.push_back(id);
    }
    return merged;
}

ConditionsLeftOut CheckConditionsFromTheEnd(std::vector<NamedCondition> conditions,
                                            const std::function<ConditionFound(const NamedCondition&)>& check,
                                            const std::set<std::uint32_t>& lostSegments)
{
    std::sort(conditions.begin(), conditions.end(), [](const NamedCondition& a, const NamedCondition& b) {
        return a.offset != b.offset ? a.offset > b.offset : a.number > b.number;
    });
    ConditionsLeftOut leftOut;
    std::size_t otherRecords = 0;
    bool anyWhole = false;
    for (const NamedCondition& condition : conditions) {
        const ConditionFound found = check(condition);
        anyWhole = anyWhole || found.whole;
        if (!found.whole) {
            otherRecords += found.anotherRecord ? 1 : 0;
            leftOut.notWhole.push_back(condition.number);
        } else if (lostSegments.count(found.segment) != 0) {
            leftOut.withTheirSegment.emplace_back(condition.number, found.segment);
        } else if (lostSegments.empty()) {
            break;
        }
    }
    leftOut.allOtherRecords = !conditions.empty() && !anyWhole && otherRecords == conditions.size();
    return leftOut;
}

RowChoice ChooseRow(bool sideConfirmed, bool tableConfirmed)
{
    return !sideConfirmed && tableConfirmed ? RowChoice::Table : RowChoice::Side;
}

std::string ConditionContradiction(const QuickInfoSummary& summary, const CSpectrumConditionImpl& condition,
                                   std::int32_t timeBase)
{
    QuickInfoEntry entry;
    SummariseCondition(condition, entry);
    const QuickInfoSummary own = SummaryOfEntry(entry, timeBase);
    if (own.time != summary.time || own.segmentIndex != summary.segmentIndex || own.polarity != summary.polarity ||
        own.acquisitionMode != summary.acquisitionMode || own.scanMode != summary.scanMode ||
        !SameBits(own.spectrumValue, summary.spectrumValue) ||
        !std::equal(own.parentMasses.begin(), own.parentMasses.end(), summary.parentMasses.begin(),
                    summary.parentMasses.end(), SameBits)) {
        return "its condition";
    }
    return {};
}

namespace {

/// Whether `stored` is `value` rounded to float, give or take the float's last bit (a writer may round otherwise).
bool AgreesAsFloat(float stored, double value)
{
    const auto rounded = static_cast<float>(value);
    if (SameBits(stored, rounded)) {
        return true;
    }
    return std::abs(static_cast<double>(stored) - static_cast<double>(rounded)) <=
           std::abs(static_cast<double>(rounded)) * std::numeric_limits<float>::epsilon();
}

bool IsSet(float value)
{
    return value != -1.0f;
}

/// The summary values of a list of peaks, and which values of a stored summary they differ from.
struct PeaksAgainstSummary {
    double first = 0.0;
    double last = 0.0;
    double smallest = 0.0;
    double largest = 0.0;
    /// The sum of the intensities rounded to float, exactly, and as the writer adds them (in float, in order).
    double sum = 0.0;
    float writersSum = 0.0f;
    bool firstDiffers = false;
    bool lastDiffers = false;
    bool smallestDiffers = false;
    bool largestDiffers = false;
    /// By more than the rounding of any order of adding in float precision can explain.
    bool sumDiffers = false;

    PeaksAgainstSummary(const LineSummary& summary, std::span<const double> positions,
                        std::span<const double> intensities)
    {
        first = positions.empty() ? 0.0 : positions.front();
        last = positions.empty() ? 0.0 : positions.back();
        // The writer's values are those of the intensities rounded to float.
        double magnitude = 0.0;
        for (std::size_t i = 0; i < intensities.size(); ++i) {
            const auto rounded = static_cast<float>(intensities[i]);
            const double value = rounded;
            smallest = i == 0 ? value : std::min(smallest, value);
            largest = i == 0 ? value : std::max(largest, value);
            sum += value;
            writersSum += rounded;
            magnitude += std::abs(value);
        }
        const auto differs = [](float stored, double value) { return IsSet(stored) && !AgreesAsFloat(stored, value); };
        firstDiffers = differs(summary.firstPosition, first);
        lastDiffers = differs(summary.lastPosition, last);
        smallestDiffers = differs(summary.smallestIntensity, smallest);
        largestDiffers = differs(summary.largestIntensity, largest);
        // Each of n additions in float precision rounds by at most half the float's last bit of the sum so far,
        // which is no larger than the sum of the magnitudes; the sum itself is rounded to float once more.
        const double rounding = (static_cast<double>(intensities.size()) + 1.0) *
                                static_cast<double>(std::numeric_limits<float>::epsilon()) * magnitude;
        sumDiffers = IsSet(summary.intensitySum) &&
                     std::abs(static_cast<double>(summary.intensitySum) - sum) > rounding &&
                     !AgreesAsFloat(summary.intensitySum, sum);
    }
};

}  // namespace

std::string SummaryContradiction(const LineSummary& summary, std::span<const double> positions,
                                 std::span<const double> intensities)
{
    const PeaksAgainstSummary peaks(summary, positions, intensities);
    if (peaks.firstDiffers || peaks.lastDiffers) {
        return "the positions of its line spectrum";
    }
    if (peaks.smallestDiffers || peaks.largestDiffers) {
        return "the intensity range of its line spectrum";
    }
    if (peaks.sumDiffers) {
        return "the intensity sum of its line spectrum";
    }
    return {};
}

FileEndJudgement JudgeSummaryAtFileEnd(const LineSummary& summary, std::span<const double> positions,
                                       std::span<const double> intensities)
{
    if (!IsSet(summary.firstPosition) && !IsSet(summary.lastPosition) && !IsSet(summary.smallestIntensity) &&
        !IsSet(summary.largestIntensity) && !IsSet(summary.intensitySum)) {
        return {FileEndVerdict::Doubt, {}};  // it keeps no summary of its peaks
    }
    const PeaksAgainstSummary peaks(summary, positions, intensities);
    // Zeros over the end of the peaks (widths, then intensities, then positions; the high bytes of a value first)
    // can only lower values that are not negative: the last position, the smallest and the largest intensity,
    // the sum; the first position only where they reach every position, and with them every intensity. A summary
    // that the peaks differ from otherwise is the writer's own, which no zeros contradict.
    const bool noneNegative =
        peaks.smallest >= 0.0 && (!IsSet(summary.smallestIntensity) || summary.smallestIntensity >= 0.0f);
    const auto raised = [noneNegative](bool differs, double value, float stored) {
        return differs && noneNegative && value > static_cast<double>(stored);
    };
    const bool notByZeros =
        (peaks.firstDiffers &&
         !(peaks.first < static_cast<double>(summary.firstPosition) && peaks.largest == 0.0)) ||
        (peaks.lastDiffers && summary.lastPosition >= 0.0f && peaks.last > static_cast<double>(summary.lastPosition)) ||
        raised(peaks.smallestDiffers, peaks.smallest, summary.smallestIntensity) ||
        raised(peaks.largestDiffers, peaks.largest, summary.largestIntensity) ||
        raised(peaks.sumDiffers, peaks.sum, summary.intensitySum);
    if (notByZeros) {
        return {FileEndVerdict::Doubt, {}};
    }
    if (std::string what = SummaryContradiction(summary, positions, intensities); !what.empty()) {
        return {FileEndVerdict::Contradicted, std::move(what)};
    }
    // Only the writer's own sum, bit for bit, shows that no intensity was lost: the rounding of another order of
    // adding may hide a small one.
    if (IsSet(summary.intensitySum) && SameBits(summary.intensitySum, peaks.writersSum)) {
        return {};
    }
    return {FileEndVerdict::Doubt, {}};
}

FileEndJudgement JudgeLineAtFileEnd(const QuickInfoSummary* row, const CLineSpectrumImpl& line)
{
    if (std::string what = LineContradiction(row, line); !what.empty()) {
        return {FileEndVerdict::Contradicted, std::move(what)};
    }
    if (line.GetLineType() == kLineUnset) {
        return {};
    }
    LineSummary own;
    line.GetPositionRange(own.firstPosition, own.lastPosition);
    line.GetIntensityRange(own.smallestIntensity, own.largestIntensity);
    own.intensitySum = line.GetIntensitySum();
    std::vector<double> positions;
    std::vector<double> intensities;
    line.GetIndices(positions);
    line.GetIntensities(intensities);
    return JudgeSummaryAtFileEnd(own, positions, intensities);
}

std::string LineContradiction(const QuickInfoSummary* row, const CLineSpectrumImpl& line)
{
    if (!line.PeakCountsAgree()) {
        return "the peak count of its line spectrum";
    }
    if (line.PositionsFallBackToZero()) {
        return "a peak position of its line spectrum";
    }
    if (row == nullptr) {
        return {};
    }
    const QuickInfoSummary& summary = *row;
    QuickInfoEntry entry;
    SummariseLine(line, entry);
    if (!SameBits(summary.firstPosition, entry.firstPosition) || !SameBits(summary.lastPosition, entry.lastPosition) ||
        !SameBits(summary.largestIntensity, entry.largestIntensity) ||
        !SameBits(summary.intensitySum, entry.intensitySum) ||
        !SameBits(summary.firstIntensity, entry.firstIntensity)) {
        return "the summary of its line spectrum";
    }
    return {};
}

std::string ScanContradiction(const CScanSpectrumImpl& scan)
{
    return scan.SizeAgrees() ? std::string() : std::string("the size of its scan spectrum");
}

std::string TimeBaseDisagreement(std::int32_t metaInfo, std::int32_t table)
{
    if (metaInfo == table) {
        return {};
    }
    return "the time base of its meta information (" + std::to_string(metaInfo) +
           ") and that of its quick-info table (" + std::to_string(table) + ") do not agree; times are read with the " +
           (metaInfo > 0 ? "meta information's" : "quick-info table's, a time base of 0 or below being none");
}

TimeBaseChoice ChooseTimeBase(std::int32_t metaInfo, const std::int32_t* table)
{
    if (metaInfo > 0) {
        return {metaInfo, {}, {}};
    }
    if (table != nullptr && *table > 0) {
        return {*table, TimeBaseDisagreement(metaInfo, *table), {}};
    }
    return {metaInfo, {},
            "the time base of its meta information is " + std::to_string(metaInfo) +
                (table != nullptr ? ", that of its quick-info table " + std::to_string(*table) : std::string()) +
                ": no time can be read with a time base of 0 or below, and the analysis is not converted"};
}

bool HeadIsTheOtherAnalysis(bool indexNamesAnother, bool quickInfoAgreesWithIndex)
{
    return indexNamesAnother && quickInfoAgreesWithIndex;
}

std::string HeadOfAnotherAnalysis(const std::string& dataFile, const std::string& indexSideFile,
                                  const std::string& quickInfoSideFile)
{
    return "the head of " + dataFile + " names another analysis than " + indexSideFile + " and " + quickInfoSideFile +
           ", which agree with each other";
}

const char* LossText(Loss loss)
{
    switch (loss) {
    case Loss::RecordsNotWhole: return " in the index whose records analysis.tqf does not hold whole: not converted";
    case Loss::PeaksContradictTheirSummary:
        return " whose peaks contradict the summary the head of their line record keeps: not converted";
    case Loss::WithoutIndexEntry: return " in the quick-info table without an entry in the index: not converted";
    case Loss::WithoutQuickInfo: return " in the index without an entry in the quick-info table: not converted";
    case Loss::WithoutConditionOrQuickInfo:
        return " in the index without a condition entry and without an entry in the quick-info table: not converted";
    case Loss::NotInTheAnalysis:
        return ", which it lists but the analysis does not have (no quick-info row lists them, and analysis.tqf holds "
               "no whole record of theirs): not converted";
    case Loss::IndexOfOtherRecords:
        return " whose entries name records of analysis.tqf of another kind or spectrum, as the index of another run "
               "would: not converted";
    }
    return "";
}

std::string LostWithSegmentText(std::uint32_t segment)
{
    return " of segment " + std::to_string(segment) + ", whose record analysis.tqf does not hold whole: not converted";
}

std::vector<std::uint32_t> NotInTheAnalysis(std::vector<std::uint32_t>& notWhole,
                                            std::vector<std::uint32_t> described)
{
    std::sort(described.begin(), described.end());
    std::vector<std::uint32_t> whole;
    std::vector<std::uint32_t> notInTheAnalysis;
    for (const std::uint32_t position : notWhole) {
        (std::binary_search(described.begin(), described.end(), position) ? whole : notInTheAnalysis)
            .push_back(position);
    }
    notWhole.swap(whole);
    return notInTheAnalysis;
}

std::vector<NamedLoss> NameLosses(const LossesFound& found)
{
    std::vector<NamedLoss> lines;
    std::vector<std::uint32_t> notWhole;
    std::set_difference(found.notWhole.begin(), found.notWhole.end(), found.peaksContradicted.begin(),
                        found.peaksContradicted.end(), std::back_inserter(notWhole));
    std::vector<std::uint32_t> contradicted;
    std::set_intersection(found.peaksContradicted.begin(), found.peaksContradicted.end(), found.notWhole.begin(),
                          found.notWhole.end(), std::back_inserter(contradicted));
    if (!notWhole.empty() && found.indexNamesOtherRecords) {
        // Not one of the records the index side file names is its spectrum's: it is the file to blame.
        lines.push_back({found.indexSideFile, LossText(Loss::IndexOfOtherRecords), std::move(notWhole)});
    } else if (!notWhole.empty()) {
        lines.push_back({found.dataFile, LossText(Loss::RecordsNotWhole), std::move(notWhole)});
    }
    if (!contradicted.empty()) {
        lines.push_back({found.dataFile, LossText(Loss::PeaksContradictTheirSummary), std::move(contradicted)});
    }
    if (!found.notInTheAnalysis.empty()) {
        lines.push_back({found.indexSideFile, LossText(Loss::NotInTheAnalysis), found.notInTheAnalysis});
    }
    for (const auto& [segment, positions] : found.withTheirSegment) {
        lines.push_back({found.dataFile, LostWithSegmentText(segment), positions});
    }
    return lines;
}

std::string SpectraOrEntries(const std::vector<std::uint32_t>& numbers, const char* otherwise)
{
    if (numbers.empty()) {
        return otherwise;
    }
    return std::string(numbers.size() == 1 ? "spectrum " : "spectra ") +
           ListShortened(numbers.size(), kNamedInAWarning, [&numbers](std::size_t i) {
               return std::to_string(numbers[i]);
           });
}

}  // namespace KVRA::QADO::TQF::Trust
