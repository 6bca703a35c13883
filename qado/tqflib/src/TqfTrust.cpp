#include "tqflib/TqfTrust.h"

#include "qadohelper/StringHelper.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <map>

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

std::string HeadProblem(std::span<const std::uint8_t> head, std::uint16_t type, std::uint32_t number,
                        std::uint64_t available)
{
    if (head.size() < kRecordHeadSize) {
        return "does not begin inside the file";
    }
    const std::uint32_t size = DecodeLittleEndian<std::uint32_t>(head.data());
    const std::uint16_t found = DecodeLittleEndian<std::uint16_t>(head.data() + 4);
    const std::uint16_t version = DecodeLittleEndian<std::uint16_t>(head.data() + 6);
    if (found != type || version != kRecordVersion) {
        return "has the head of another record (resource type " + std::to_string(found) + ", version " +
               std::to_string(version) + ")";
    }
    if (size < RecordHeadSizeOf(type) || size > available) {
        return "claims " + std::to_string(size) + " bytes, which the file does not hold there";
    }
    const std::size_t numberAt = SpectrumNumberOffset(type);
    if (number != 0 && numberAt != 0 && numberAt + 4 <= head.size() &&
        DecodeLittleEndian<std::uint32_t>(head.data() + numberAt) != number) {
        return "names spectrum " + std::to_string(DecodeLittleEndian<std::uint32_t>(head.data() + numberAt));
    }
    return {};
}

bool ZerosRunIntoTheNextRecord(std::span<const std::uint8_t> around)
{
    return around.size() > kZeroTail && AllZeros(around);
}

std::uint64_t LastBlockStart(std::uint64_t length, std::uint64_t recordStart)
{
    const std::uint64_t block = length == 0 ? 0 : (length - 1) / kFileBlock * kFileBlock;
    return std::max(block, recordStart);
}

bool UnwrittenAtFileEnd(bool rowFound, std::span<const std::uint8_t> lastBlock)
{
    return !rowFound && !lastBlock.empty() && AllZeros(lastBlock);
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
    // The table's segments by identifier (the first of an identifier counts).
    std::map<std::uint32_t, std::uint64_t> inTable;
    for (std::size_t i = 0; i < table.ids.size() && i < table.offsets.size(); ++i) {
        inTable.emplace(table.ids[i], table.offsets[i]);
    }
    SegmentEntries merged;
    const auto add = [&merged](std::uint64_t offset, std::uint32_t id) {
        merged.offsets.push_back(offset);
        merged.ids.push_back(id);
    };
    // Those of the table alone whose identifiers come before `id`, whose records verify.
    auto next = inTable.begin();
    std::map<std::uint32_t, bool> inSide;
    for (const std::uint32_t id : side.ids) {
        inSide[id] = true;
    }
    const auto addTableOnlyBefore = [&](std::uint64_t limit) {
        for (; next != inTable.end() && next->first < limit; ++next) {
            if (inSide.count(next->first) == 0 && next->second != 0 && verifies(next->second)) {
                add(next->second, next->first);
            }
        }
    };
    for (std::size_t i = 0; i < side.ids.size() && i < side.offsets.size(); ++i) {
        const std::uint32_t id = side.ids[i];
        addTableOnlyBefore(id);
        const auto found = inTable.find(id);
        add(PickEntry(side.offsets[i], found != inTable.end() ? found->second : 0, verifies), id);
    }
    addTableOnlyBefore(std::uint64_t{0xFFFFFFFF} + 1);
    return merged;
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

std::string TimeBaseDisagreement(std::int32_t metaInfo, std::int32_t table)
{
    if (metaInfo == table) {
        return {};
    }
    return "the time base of its meta information (" + std::to_string(metaInfo) +
           ") and that of its quick-info table (" + std::to_string(table) +
           ") do not agree; times are read with the meta information's";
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
