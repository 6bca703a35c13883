/*
 * Keeps where the records of an analysis begin in "analysis.tqf". Segment-condition offsets sit
 * beside a parallel list of their identifiers in ascending order, and the instrument information,
 * meta information and analysis condition each have one offset. For each spectrum number, a list
 * sorted by number holds the offsets of its condition, line, scan and extension records. The index
 * is filled entry by entry from the index side file (AddIndexEntry) or all at once from the index
 * table inside the file (BuildFromTable). An offset of 0 means the record is absent, and callers
 * address a spectrum by position, its number minus 1.
 */
#include "tqflib/TqfAnalysisIndex.h"

#include "qadodef/QADOException.h"
#include "tqflib/TqfRecord.h"

#include <algorithm>
#include <string>
#include <utility>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "tqfanalysisread";

using IndexList = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

bool NumberBelow(const NamedSpectrum& spectrum, std::uint64_t number)
{
    return spectrum.number < number;
}

// The sort is stable, so entries of one identifier keep their table order. BuildFromTable relies
// on that when it keeps the later of two conditions and hands out duplicate parts in turn.
IndexList SortedByIdentifier(IndexList list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    return list;
}

}  // namespace

CAnalysisIndex::CAnalysisIndex(std::uint64_t analysisFileLength) : m_fileLength(analysisFileLength)
{
    m_segments.reserve(10);
    m_spectra.reserve(1000);
}

// The returned reference is valid only until the next insertion into m_spectra moves the elements.
SpectrumIndexEntry& CAnalysisIndex::FindOrAddSpectrum(std::uint32_t number)
{
    // Entries come in number order: the new number is almost always the last one or beyond it.
    if (m_spectra.empty() || m_spectra.back().number < number) {
        m_spectra.push_back({number, {}});
        return m_spectra.back().parts;
    }
    // A number out of order is inserted where it keeps the list sorted: with 1, 2, 5 listed,
    // number 3 goes before 5.
    const auto found = std::lower_bound(m_spectra.begin(), m_spectra.end(), number, NumberBelow);
    if (found == m_spectra.end() || found->number != number) {
        return m_spectra.insert(found, {number, {}})->parts;
    }
    return found->parts;
}

SpectrumIndexEntry CAnalysisIndex::Spectrum(std::uint32_t pos) const
{
    const std::uint64_t number = std::uint64_t{pos} + 1;
    // Without numbers used up before it, the spectrum stands at its own position.
    if (pos < m_spectra.size() && m_spectra[pos].number == number) {
        return m_spectra[pos].parts;
    }
    // Where earlier numbers are missing, the fast path fails. With numbers 2, 3, 4, pos 1 looks
    // for 2 but finds 3 at index 1, and the search lands on index 0. An unknown number gives an
    // all-zero entry.
    const auto found = std::lower_bound(m_spectra.begin(), m_spectra.end(), number, NumberBelow);
    return found != m_spectra.end() && found->number == number ? found->parts : SpectrumIndexEntry{};
}

namespace {

// Gives null for every type without a per-spectrum part, the single-record types among them;
// AddIndexEntry tells those apart itself.
std::uint64_t SpectrumIndexEntry::*PartOfType(std::uint32_t resourceType)
{
    switch (resourceType) {
    case kTypeSpectrumCondition: return &SpectrumIndexEntry::condition;
    case kTypeLineSpectrum: return &SpectrumIndexEntry::line;
    case kTypeScanSpectrum: return &SpectrumIndexEntry::scan;
    case kTypeExtensionData: return &SpectrumIndexEntry::extension;
    default: return nullptr;
    }
}

}  // namespace

// Returns Skipped for types it does not keep and for spectrum parts with identifier 0. Returns
// BeyondEnd when the record head cannot fit before the known length. Otherwise it stores the
// offset, a later entry for the same slot replacing an earlier one.
CAnalysisIndex::EntryResult CAnalysisIndex::AddIndexEntry(std::uint32_t resourceType, std::uint32_t identifier,
                                                          std::uint64_t offset, const LengthSource& measure)
{
    std::uint64_t SpectrumIndexEntry::*const part = PartOfType(resourceType);
    const bool single = resourceType == kTypeSegmentCondition || resourceType == kTypeInstrumentInfo ||
                        resourceType == kTypeMetaInfo || resourceType == kTypeAnalysisCondition;
    if ((part == nullptr && !single) || (part != nullptr && identifier == 0)) {
        return EntryResult::Skipped;
    }
    // The record must have begun in "analysis.tqf": the writer adds an entry after its record.
    const auto inside = [&] { return offset <= m_fileLength && m_fileLength - offset >= kRecordHeadSize; };
    // The test subtracts only after offset <= m_fileLength, so it cannot wrap below zero. The file
    // may have grown since its length was set, so measure is asked once for the current length
    // before the entry is refused.
    if (!inside() && measure) {
        m_fileLength = measure();
    }
    if (!inside()) {
        return EntryResult::BeyondEnd;
    }
    switch (resourceType) {
    case kTypeSegmentCondition: PlaceSegment(identifier, offset); break;
    case kTypeInstrumentInfo: m_instrumentInfo = offset; break;
    case kTypeMetaInfo: m_metaInfo = offset; break;
    case kTypeAnalysisCondition: m_analysisCondition = offset; break;
    default: FindOrAddSpectrum(identifier).*part = offset; break;
    }
    return EntryResult::Entered;
}

// A repeated identifier only replaces its offset. A new one is inserted at the same position in
// both vectors, so they stay parallel.
void CAnalysisIndex::PlaceSegment(std::uint32_t identifier, std::uint64_t offset)
{
    // Entries come in identifier order: the new identifier is almost always beyond the last one.
    const auto found = m_segmentIds.empty() || m_segmentIds.back() < identifier
                           ? m_segmentIds.end()
                           : std::lower_bound(m_segmentIds.begin(), m_segmentIds.end(), identifier);
    const auto pos = static_cast<std::size_t>(found - m_segmentIds.begin());
    if (found != m_segmentIds.end() && *found == identifier) {
        m_segments[pos] = offset;
        return;
    }
    m_segmentIds.insert(found, identifier);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(pos), offset);
}

// The offset is set to 0 rather than erased, so the positions and identifiers of the other
// segments do not move. An out-of-range position is ignored.
void CAnalysisIndex::ClearSegment(std::size_t pos)
{
    if (pos < m_segments.size()) {
        m_segments[pos] = 0;
    }
}

// The spectrum stays listed even when all its parts become 0. An unknown type or number changes
// nothing.
void CAnalysisIndex::ClearPart(std::uint32_t number, std::uint16_t type)
{
    std::uint64_t SpectrumIndexEntry::*const part = PartOfType(type);
    const auto found = std::lower_bound(m_spectra.begin(), m_spectra.end(), number, NumberBelow);
    if (part != nullptr && found != m_spectra.end() && found->number == number) {
        found->parts.*part = 0;
    }
}

// Uses list 0 for segments, 1 for spectrum conditions, 2 for scans, 3 for lines and 5 for
// extensions. Only a spectrum condition lists a spectrum, so a part whose identifier has no
// condition is dropped.
void CAnalysisIndex::BuildFromTable(const IndexTable& table)
{
    m_segments.clear();
    m_segmentIds.clear();
    m_spectra.clear();
    for (const auto& entry : SortedByIdentifier(table.lists[0])) {
        m_segments.push_back(entry.second);
        m_segmentIds.push_back(entry.first);
    }
    const IndexList conditions = SortedByIdentifier(table.lists[1]);
    const IndexList scans = SortedByIdentifier(table.lists[2]);
    const IndexList lines = SortedByIdentifier(table.lists[3]);
    const IndexList extensions = SortedByIdentifier(table.lists[5]);
    std::size_t nextLine = 0;
    std::size_t nextScan = 0;
    std::size_t nextExtension = 0;
    // An entry whose identifier names no spectrum condition is passed over, so that it holds up no list.
    auto take = [](const IndexList& list, std::size_t& next, std::uint32_t identifier) -> std::uint64_t {
        while (next < list.size() && list[next].first < identifier) {
            ++next;
        }
        if (next < list.size() && list[next].first == identifier) {
            // The entry is used up, so a condition identifier listed twice takes the next part of
            // that identifier.
            return list[next++].second;
        }
        return 0;
    };
    m_spectra.reserve(conditions.size());
    for (const auto& [identifier, offset] : conditions) {
        SpectrumIndexEntry entry;
        entry.condition = offset;
        entry.line = take(lines, nextLine, identifier);
        entry.scan = take(scans, nextScan, identifier);
        entry.extension = take(extensions, nextExtension, identifier);
        // Identifier 0 names no spectrum; a number listed twice keeps its later entry.
        if (identifier == 0) {
            continue;
        }
        if (!m_spectra.empty() && m_spectra.back().number == identifier) {
            m_spectra.back().parts = entry;
        } else {
            m_spectra.push_back({identifier, entry});
        }
    }
}

bool CAnalysisIndex::ListsAgreeWith(const CAnalysisIndex& other) const
{
    // Segment offsets must match exactly and in order; segment identifiers are not compared.
    if (m_segments != other.m_segments) {
        return false;
    }
    // Both spectrum lists walked side by side, spectra without any part left aside.
    const auto named = [](const NamedSpectrum& spectrum) { return spectrum.parts != SpectrumIndexEntry{}; };
    auto mine = std::find_if(m_spectra.begin(), m_spectra.end(), named);
    auto theirs = std::find_if(other.m_spectra.begin(), other.m_spectra.end(), named);
    while (mine != m_spectra.end() && theirs != other.m_spectra.end()) {
        // The number and all four parts must match.
        if (*mine != *theirs) {
            return false;
        }
        mine = std::find_if(mine + 1, m_spectra.end(), named);
        theirs = std::find_if(theirs + 1, other.m_spectra.end(), named);
    }
    return mine == m_spectra.end() && theirs == other.m_spectra.end();
}

void CAnalysisIndex::ReplaceLists(std::vector<std::uint64_t> segments, std::vector<std::uint32_t> segmentIds,
                                  std::vector<NamedSpectrum> spectra)
{
    m_segments = std::move(segments);
    m_segmentIds = std::move(segmentIds);
    // The identifiers are padded with 0, or cut, to the number of offsets, so the two vectors stay
    // parallel.
    m_segmentIds.resize(m_segments.size(), 0);
    m_spectra = std::move(spectra);
}

void CheckIndex(std::uint64_t index, std::uint64_t count, const char* text)
{
    // A count of 0 rejects every index.
    if (index >= count) {
        throw CQADOInvalidIndexException(32, kSource, 100, text);
    }
}

}  // namespace KVRA::QADO::TQF
