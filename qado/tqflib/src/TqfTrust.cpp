#include "tqflib/TqfTrust.h"

#include "qadohelper/StringHelper.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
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

/// Where the bytes end that are not all zeros: the position after the last byte of `bytes` that is not zero, 0
/// where every one is. Long runs of zeros are compared a page at a time.
std::size_t EndOfNonZeros(std::span<const std::uint8_t> bytes)
{
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    std::size_t end = bytes.size();
    while (end > 0) {
        const std::size_t begin = end > kZeros.size() ? end - kZeros.size() : 0;
        if (std::memcmp(bytes.data() + begin, kZeros.data(), end - begin) != 0) {
            const auto last = bytes.subspan(begin, end - begin);
            return begin + static_cast<std::size_t>(
                               std::find_if(last.rbegin(), last.rend(), [](std::uint8_t b) { return b != 0; }).base() -
                               last.begin());
        }
        end = begin;
    }
    return 0;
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
    constexpr std::size_t kStep = 2048 * kFileBlock;
    std::uint64_t start = length;
    while (start > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(start, kStep));
        const std::span<const std::uint8_t> bytes = bytesAt(start - count, count);
        if (bytes.size() != count) {
            break;
        }
        const std::size_t nonZeros = EndOfNonZeros(bytes);
        start -= count - nonZeros;
        if (nonZeros != 0) {
            break;
        }
    }
    return start;
}

RecordEnd CheckRecordEnd(std::uint64_t offset, std::uint64_t size, std::uint16_t type, std::uint64_t length,
                         bool closed, const ZerosFromAsked& zerosFrom, const BytesAt& bytesAt)
{
    // Only what lies inside the file is looked at: the head check names a record that does not.
    if (offset > length || size > length - offset || size < kRecordHeadSize + kZeroTail) {
        return {};
    }
    const std::uint64_t end = offset + size;
    const bool data = type == kTypeScanSpectrum || type == kTypeLineSpectrum;
    const std::uint64_t head = RecordHeadSizeOf(type);
    // Its last bytes and those of the head of a record after it.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kZeroTail + kRecordHeadSize, length - (end - kZeroTail)));
    const std::span<const std::uint8_t> around = bytesAt(end - kZeroTail, wanted);
    // The zeros that end the file of an analysis that was not closed are judged from where they begin, whatever
    // record that is: every record they reach is decided alike. (The tables of a closed analysis follow every
    // record.) Where its last byte, or one after it, is not zero, they begin after it: where they begin is not
    // looked for (a long run of zeros after the last record is not read for it).
    const bool mayReach = around.size() != wanted ||
                          (around[kZeroTail - 1] == 0 && AllZeros(around.subspan(kZeroTail)));
    const bool runsIntoTheNextRecord = end < length && ZerosRunIntoTheNextRecord(around);
    const std::uint64_t zerosBegin = !closed && mayReach ? zerosFrom() : length;
    if (!closed && zerosBegin < end) {
        if (!data || size < head + kZeroTail) {
            // A record that keeps no values to doubt: where the zeros go on past its end, into the head of the
            // record after it, a block of the file was never written; where it ends the file (a condition
            // without parts), nothing a crash would zero follows it.
            return {end < length ? RecordEnd::Kind::NotWritten : RecordEnd::Kind::Written};
        }
        const std::uint64_t values = offset + head;
        RecordEnd found;
        found.kind = RecordEnd::Kind::ZerosAtFileEnd;
        found.zeros = length - std::max(zerosBegin, values);
        found.from = zerosBegin > offset ? zerosBegin - offset : 0;
        found.fromBlockBoundary = zerosBegin <= LastBlockStart(length);
        // Fewer than a value's four bytes that do not go back to a block boundary are the zero low bytes of a
        // value, unless the zeros run on past the record.
        found.likeACrash = found.fromBlockBoundary || length - zerosBegin >= kZeroTail || end < length;
        return found;
    }
    return {runsIntoTheNextRecord ? RecordEnd::Kind::NotWritten : RecordEnd::Kind::Written};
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

bool IndexOfAnotherRun(bool closed, const ConditionsLeftOut& leftOut, std::size_t spectraLeftOut)
{
    return !closed && leftOut.allOtherRecords && spectraLeftOut == leftOut.notWhole.size();
}

RowChoice ChooseRow(bool sideConfirmed, bool tableConfirmed)
{
    return !sideConfirmed && tableConfirmed ? RowChoice::Table : RowChoice::Side;
}

RowsMerged MergeRows(CQuickInfoCollectionImpl& side, const std::vector<QuickInfoEntry>& table,
                     const std::function<bool(std::uint32_t number)>& indexed,
                     const std::function<bool(std::uint32_t number, const QuickInfoSummary& row)>& confirms)
{
    RowsMerged merged;
    std::set<std::uint32_t> differing;
    std::vector<std::uint32_t> sideSpectra;
    side.GetSpectrumIndices(sideSpectra);
    // The side file's row `row` against the table's row of its spectrum: of two that differ, the one the spectrum's
    // records confirm.
    const auto compare = [&](std::uint32_t row, const QuickInfoEntry& entry) {
        QuickInfoSummary summary;
        if (side.GetSummary(row, summary) && summary == side.SummaryOf(entry)) {
            return;
        }
        differing.insert(entry.spectrumId);
        if (side.GetSummary(row, summary) &&
            ChooseRow(confirms(entry.spectrumId, summary), confirms(entry.spectrumId, side.SummaryOf(entry))) ==
                RowChoice::Table) {
            side.ReplaceRow(row, entry);
            merged.confirmedInTable = true;
        } else {
            merged.sideRowsDiffer = true;
        }
    };
    const bool sameSpectra = sideSpectra.size() == table.size() &&
                             std::equal(sideSpectra.begin(), sideSpectra.end(), table.begin(),
                                        [](std::uint32_t index, const QuickInfoEntry& entry) {
                                            return index + 1 == entry.spectrumId;
                                        });
    if (sameSpectra) {
        // Both list the same spectra in the same order (a healthy analysis): their rows are compared in turn.
        for (std::uint32_t row = 0; row < table.size(); ++row) {
            compare(row, table[row]);
        }
    } else {
        std::vector<std::uint32_t> inTable;
        for (const QuickInfoEntry& entry : table) {
            if (entry.spectrumId == 0) {
                merged.sideRowsDiffer = true;
                continue;
            }
            inTable.push_back(entry.spectrumId - 1);
            std::uint32_t row = 0;
            if (side.FindRow(entry.spectrumId - 1, row)) {
                compare(row, entry);
            } else if (indexed(entry.spectrumId)) {
                side.InsertRow(entry);
                differing.insert(entry.spectrumId);
                merged.fromTable = true;
            } else {
                merged.sideRowsDiffer = true;
            }
        }
        std::sort(inTable.begin(), inTable.end());
        for (const std::uint32_t index : sideSpectra) {
            if (!std::binary_search(inTable.begin(), inTable.end(), index)) {
                differing.insert(index + 1);
                merged.sideRowsDiffer = true;
            }
        }
    }
    merged.differing.assign(differing.begin(), differing.end());
    return merged;
}

RowsWarning SayRowsMerged(const RowsMerged& merged, bool sideLacksFileEnd, const std::string& sideProblem,
                          const std::string& dataFile, const std::string& sideFile)
{
    if (merged.differing.empty() && !merged.sideRowsDiffer) {
        return {};
    }
    const bool fromTable = merged.fromTable;
    const bool confirmedInTable = merged.confirmedInTable;
    if (sideLacksFileEnd || ((fromTable || confirmedInTable) && !merged.sideRowsDiffer)) {
        return {true, sideLacksFileEnd ? sideProblem
                                       : std::string("does not agree with the quick-info table inside the analysis")};
    }
    const std::string spectra = SpectraOrEntries(merged.differing, "rows that name no spectrum");
    if (!fromTable && !confirmedInTable) {
        return {false, dataFile + ": its quick-info table does not agree with " + sideFile + " for " + spectra +
                           "; the entries of " + sideFile + " are read"};
    }
    const std::string disagree =
        sideFile + " and the quick-info table inside " + dataFile + " do not agree for " + spectra;
    if (!confirmedInTable) {
        return {false, disagree + "; the entries of " + sideFile +
                           " are read, and those of the table for spectra it lacks"};
    }
    return {false, disagree + "; of two rows the one its spectrum's records confirm is read" +
                       (fromTable ? ", and the table's for spectra " + sideFile + " lacks" : "")};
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

/// What adding `count` values of the magnitudes `magnitude` in float precision, in any order, may round away.
double SumRounding(std::size_t count, double magnitude)
{
    // Each of n additions in float precision rounds by at most half the float's last bit of the sum so far, which
    // is no larger than the sum of the magnitudes; the sum itself is rounded to float once more.
    return (static_cast<double>(count) + 1.0) * static_cast<double>(std::numeric_limits<float>::epsilon()) *
           magnitude;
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
        sumDiffers = IsSet(summary.intensitySum) &&
                     std::abs(static_cast<double>(summary.intensitySum) - sum) >
                         SumRounding(intensities.size(), magnitude) &&
                     !AgreesAsFloat(summary.intensitySum, sum);
    }
};

/// `count` times `value`, 0 for no times (whatever the value).
double Times(std::size_t count, double value)
{
    return count == 0 ? 0.0 : static_cast<double>(count) * value;
}

/// Whether giving the intensities and positions the zeros cover (`zeroed`) other values, within the ranges
/// `summary` states, can make the peaks agree with every value it holds at once: the sum (within a writer's
/// rounding), the smallest and largest intensity, the first and last position. The values before the zeros are as
/// the writer wrote them.
bool ZerosCanExplain(const LineSummary& summary, std::span<const double> positions,
                     std::span<const double> intensities, const PeaksZeroed& zeroed)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::size_t covered = std::min(zeroed.intensities, intensities.size());
    const std::size_t kept = intensities.size() - covered;
    double keptSum = 0.0;
    double keptMagnitude = 0.0;
    double keptSmallest = kInfinity;
    double keptLargest = -kInfinity;
    for (std::size_t i = 0; i < kept; ++i) {
        const double value = static_cast<float>(intensities[i]);
        keptSum += value;
        keptMagnitude += std::abs(value);
        keptSmallest = std::min(keptSmallest, value);
        keptLargest = std::max(keptLargest, value);
    }
    // What a covered intensity may be: a value inside the range the summary states.
    const double low = IsSet(summary.smallestIntensity) ? summary.smallestIntensity : -kInfinity;
    const double high = IsSet(summary.largestIntensity) ? summary.largestIntensity : kInfinity;
    if (covered > 0 && !(low <= high)) {
        return false;
    }
    // A stated extreme that no value kept reaches is a covered value's; one a kept value passes is no covered one's.
    bool needLargest = false;
    bool needSmallest = false;
    if (IsSet(summary.largestIntensity) && !(kept > 0 && AgreesAsFloat(summary.largestIntensity, keptLargest))) {
        if (kept > 0 && !(keptLargest <= high)) {
            return false;
        }
        needLargest = true;
    }
    if (IsSet(summary.smallestIntensity) && !(kept > 0 && AgreesAsFloat(summary.smallestIntensity, keptSmallest))) {
        if (kept > 0 && !(keptSmallest >= low)) {
            return false;
        }
        needSmallest = true;
    }
    // One covered value can be both extremes only where they are one value.
    const bool oneExtreme =
        needLargest && needSmallest && SameBits(summary.largestIntensity, summary.smallestIntensity);
    const std::size_t pinned = (needLargest ? 1 : 0) + (needSmallest && !oneExtreme ? 1 : 0);
    if (pinned > covered) {
        return false;
    }
    if (IsSet(summary.intensitySum)) {
        // The least and the most the intensities can add up to: the extremes they need, the other covered values
        // at the bottom or the top of the range.
        const std::size_t free = covered - pinned;
        const double fixed = (needLargest ? high : 0.0) + (needSmallest && !oneExtreme ? low : 0.0);
        const double fixedMagnitude =
            (needLargest ? std::abs(high) : 0.0) + (needSmallest && !oneExtreme ? std::abs(low) : 0.0);
        const double least = keptSum + fixed + Times(free, low);
        const double most = keptSum + fixed + Times(free, high);
        const double leastRounding =
            SumRounding(intensities.size(), keptMagnitude + fixedMagnitude + Times(free, std::abs(low)));
        const double mostRounding =
            SumRounding(intensities.size(), keptMagnitude + fixedMagnitude + Times(free, std::abs(high)));
        const float sum = summary.intensitySum;
        const auto stated = static_cast<double>(sum);
        if (!((stated >= least - leastRounding || AgreesAsFloat(sum, least)) &&
              (stated <= most + mostRounding || AgreesAsFloat(sum, most)))) {
            return false;
        }
    }
    // The first position is covered only with every other, the last with any.
    const std::size_t coveredPositions = std::min(zeroed.positions, positions.size());
    if (coveredPositions > 0 && IsSet(summary.firstPosition) && IsSet(summary.lastPosition) &&
        !(summary.firstPosition <= summary.lastPosition)) {
        return false;
    }
    const bool firstCovered = coveredPositions > 0 && coveredPositions == positions.size();
    if (IsSet(summary.firstPosition) && !firstCovered &&
        !AgreesAsFloat(summary.firstPosition, positions.empty() ? 0.0 : positions.front())) {
        return false;
    }
    return !IsSet(summary.lastPosition) || coveredPositions > 0 ||
           AgreesAsFloat(summary.lastPosition, positions.empty() ? 0.0 : positions.back());
}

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

PeaksZeroed ZerosOverPeaks(const CLineSpectrumImpl& line, std::uint64_t from)
{
    const auto covered = [from](const CLineSpectrumImpl::ArrayPlace& place) -> std::size_t {
        if (place.count == 0 || from <= place.at) {
            return place.count;
        }
        const std::uint64_t before = (from - place.at) / place.width;
        return before >= place.count ? 0 : place.count - static_cast<std::size_t>(before);
    };
    return {covered(line.PlaceOfArray(0)), covered(line.PlaceOfArray(1))};
}

FileEndJudgement JudgeSummaryAtFileEnd(const LineSummary& summary, std::span<const double> positions,
                                       std::span<const double> intensities, const PeaksZeroed& zeroed)
{
    if (!IsSet(summary.firstPosition) && !IsSet(summary.lastPosition) && !IsSet(summary.smallestIntensity) &&
        !IsSet(summary.largestIntensity) && !IsSet(summary.intensitySum)) {
        return {FileEndVerdict::Doubt, {}};  // it keeps no summary of its peaks
    }
    const PeaksAgainstSummary peaks(summary, positions, intensities);
    if (!peaks.firstDiffers && !peaks.lastDiffers && !peaks.smallestDiffers && !peaks.largestDiffers &&
        !peaks.sumDiffers) {
        // Only the writer's own sum, bit for bit, shows that no intensity was lost: the rounding of another order of
        // adding may hide a small one.
        if (IsSet(summary.intensitySum) && SameBits(summary.intensitySum, peaks.writersSum)) {
            return {};
        }
        return {FileEndVerdict::Doubt, {}};
    }
    // The peaks differ from the summary. Where no values the zeros cover can account for the whole difference, the
    // summary is the writer's own.
    if (!ZerosCanExplain(summary, positions, intensities, zeroed)) {
        return {FileEndVerdict::Doubt, {}};
    }
    return {FileEndVerdict::Contradicted, SummaryContradiction(summary, positions, intensities)};
}

FileEndJudgement JudgeLineAtFileEnd(const QuickInfoSummary* row, const CLineSpectrumImpl& line, std::uint64_t from)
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
    return JudgeSummaryAtFileEnd(own, positions, intensities, ZerosOverPeaks(line, from));
}

FileEndJudgement JudgeLineRecord(const QuickInfoSummary* row, const CLineSpectrumImpl& line, const RecordEnd& end)
{
    if (end.kind == RecordEnd::Kind::ZerosAtFileEnd) {
        return JudgeLineAtFileEnd(row, line, end.from);
    }
    if (std::string what = LineContradiction(row, line); !what.empty()) {
        return {FileEndVerdict::Contradicted, std::move(what)};
    }
    return {};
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

FileEndJudgement JudgeScanRecord(const CScanSpectrumImpl& scan, const RecordEnd& end)
{
    if (std::string what = ScanContradiction(scan); !what.empty()) {
        return {FileEndVerdict::Contradicted, std::move(what)};
    }
    // Nothing the analysis keeps tells its values from bytes never written. Inside a compressed stream any zero
    // byte may be one never written.
    if (end.kind == RecordEnd::Kind::ZerosAtFileEnd && (end.likeACrash || scan.StoredCompressed())) {
        return {FileEndVerdict::Doubt, {}};
    }
    return {};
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
