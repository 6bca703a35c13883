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

RecordEnd CheckRecordEnd(std::uint64_t offset, std::uint64_t size, std::uint16_t type, std::uint64_t length,
                         bool closed, const BytesAt& bytesAt)
{
    // Only what lies inside the file is looked at: the head check names a record that does not.
    if (offset > length || size > length - offset || size < kRecordHeadSize + kZeroTail) {
        return {};
    }
    const std::uint64_t end = offset + size;
    if (end < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(kZeroTail + kRecordHeadSize, length - (end - kZeroTail)));
        return {ZerosRunIntoTheNextRecord(bytesAt(end - kZeroTail, wanted)) ? RecordEnd::Kind::NotWritten
                                                                            : RecordEnd::Kind::Written};
    }
    // The record ends the file. The tables of a closed analysis come after every record; of one that was not closed
    // only a scan or line record ends it (a condition without parts is followed by nothing a crash would zero).
    const std::uint64_t head = RecordHeadSizeOf(type);
    if (closed || (type != kTypeScanSpectrum && type != kTypeLineSpectrum) || size < head + kZeroTail) {
        return {};
    }
    // A value of zero, four bytes (a line record's summary decides whatever its last byte: any zero there may be
    // one it contradicts), or fewer zeros from the start of the file's last block on, as a block never written
    // leaves them.
    const std::uint64_t values = offset + head;
    const std::size_t tail = type == kTypeLineSpectrum ? 1 : kZeroTail;
    const std::uint64_t blockStart = std::max(LastBlockStart(length), values);
    const std::span<const std::uint8_t> last = bytesAt(end - tail, tail);
    const bool zeroValue = last.size() == tail && AllZeros(last);
    bool zeroBlock = false;
    if (!zeroValue && end - blockStart < tail) {
        const std::span<const std::uint8_t> few = bytesAt(blockStart, static_cast<std::size_t>(end - blockStart));
        zeroBlock = few.size() == end - blockStart && AllZeros(few);
    }
    if (!zeroValue && !zeroBlock) {
        return {};
    }
    // How far the zeros go back, no further than the record's values.
    std::uint64_t start = zeroValue ? end - tail : blockStart;
    while (start > values) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(start - values, kFileBlock));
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
    RecordEnd found;
    found.kind = RecordEnd::Kind::ZerosAtFileEnd;
    found.zeros = end - start;
    // The zeros may go on before the record's values.
    const std::uint64_t block = LastBlockStart(length);
    if (start <= block) {
        found.fromBlockBoundary = true;
    } else if (start == values && start - block <= kFileBlock) {
        const std::span<const std::uint8_t> before = bytesAt(block, static_cast<std::size_t>(start - block));
        found.fromBlockBoundary = before.size() == start - block && AllZeros(before);
    }
    return found;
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

}  // namespace

std::string SummaryContradiction(const LineSummary& summary, std::span<const double> positions,
                                 std::span<const double> intensities)
{
    const auto set = [](float value) { return value != -1.0f; };
    if (set(summary.firstPosition) || set(summary.lastPosition)) {
        const double first = positions.empty() ? 0.0 : positions.front();
        const double last = positions.empty() ? 0.0 : positions.back();
        if ((set(summary.firstPosition) && !AgreesAsFloat(summary.firstPosition, first)) ||
            (set(summary.lastPosition) && !AgreesAsFloat(summary.lastPosition, last))) {
            return "the positions of its line spectrum";
        }
    }
    // The writer's values are those of the intensities rounded to float.
    double smallest = 0.0;
    double largest = 0.0;
    double sum = 0.0;
    double magnitude = 0.0;
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        const double value = static_cast<float>(intensities[i]);
        smallest = i == 0 ? value : std::min(smallest, value);
        largest = i == 0 ? value : std::max(largest, value);
        sum += value;
        magnitude += std::abs(value);
    }
    if ((set(summary.smallestIntensity) && !AgreesAsFloat(summary.smallestIntensity, smallest)) ||
        (set(summary.largestIntensity) && !AgreesAsFloat(summary.largestIntensity, largest))) {
        return "the intensity range of its line spectrum";
    }
    // Each of n additions in float precision rounds by at most half the float's last bit of the sum so far, which
    // is no larger than the sum of the magnitudes; the sum itself is rounded to float once more.
    const double rounding = (static_cast<double>(intensities.size()) + 1.0) *
                            static_cast<double>(std::numeric_limits<float>::epsilon()) * magnitude;
    if (set(summary.intensitySum) && std::abs(static_cast<double>(summary.intensitySum) - sum) > rounding &&
        !AgreesAsFloat(summary.intensitySum, sum)) {
        return "the intensity sum of its line spectrum";
    }
    return {};
}

std::string LineContradiction(const QuickInfoSummary* row, const CLineSpectrumImpl& line, bool againstHead)
{
    if (!line.PeakCountsAgree()) {
        return "the peak count of its line spectrum";
    }
    if (line.PositionsFallBackToZero()) {
        return "a peak position of its line spectrum";
    }
    if (againstHead && line.GetLineType() != kLineUnset) {
        LineSummary own;
        line.GetPositionRange(own.firstPosition, own.lastPosition);
        line.GetIntensityRange(own.smallestIntensity, own.largestIntensity);
        own.intensitySum = line.GetIntensitySum();
        std::vector<double> positions;
        std::vector<double> intensities;
        line.GetIndices(positions);
        line.GetIntensities(intensities);
        if (std::string what = SummaryContradiction(own, positions, intensities); !what.empty()) {
            return what;
        }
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

const char* LossText(Loss loss)
{
    switch (loss) {
    case Loss::RecordsNotWhole: return " in the index whose records analysis.tqf does not hold whole: not converted";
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
