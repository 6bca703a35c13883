#pragma once

#include "tqflib/TqfQuickInfo.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace KVRA::QADO::TQF {

/// Where the parts of one spectrum lie in "analysis.tqf"; 0 means the part is not present.
struct SpectrumIndexEntry {
    std::uint64_t condition = 0;
    std::uint64_t line = 0;
    std::uint64_t scan = 0;
    std::uint64_t extension = 0;

    bool operator==(const SpectrumIndexEntry&) const = default;
};

/// Smallest record a spectrum needs in "analysis.tqf" (its spectrum condition).
inline constexpr std::uint64_t kSmallestSpectrumRecord = 40;

/// A spectrum number (from 1) and where its parts lie.
struct NamedSpectrum {
    std::uint32_t number = 0;
    SpectrumIndexEntry parts;

    bool operator==(const NamedSpectrum&) const = default;
};

/// The analysis reader's index in memory: segment-condition offsets by identifier (in their order), the spectra by number
/// (position i is spectrum number i + 1) and the single offsets of instrument information, meta information
/// and analysis condition.
///
/// Only the numbers that entries name are held: the writer uses up the number of every spectrum it refuses
/// (one without calibration, say) without writing anything for it, so the numbers need not follow one another
/// and a position between them has no parts. What the index holds grows with the entries read, never with the
/// numbers they name.
class CAnalysisIndex {
public:
    /// `analysisFileLength` is the length of "analysis.tqf" as last measured: the offsets of spectrum parts are
    /// checked against it.
    explicit CAnalysisIndex(std::uint64_t analysisFileLength = 0);

    void SetAnalysisFileLength(std::uint64_t length) { m_fileLength = length; }

    /// Measures the length of "analysis.tqf" anew (the file of an acquisition grows while it is read).
    using LengthSource = std::function<std::uint64_t()>;

    /// What became of an entry.
    enum class EntryResult {
        Entered,
        /// An unknown type, or a spectrum part with identifier 0 (it names no spectrum).
        Skipped,
        /// The record it names would begin beyond the end of "analysis.tqf": nothing was entered.
        BeyondEnd,
    };

    /// Enters one entry of the index side file. Before an entry is refused as BeyondEnd, the length is taken
    /// anew from `measure` when one is given: an acquisition may have added the record since the length was last
    /// known.
    EntryResult AddIndexEntry(std::uint32_t resourceType, std::uint32_t identifier, std::uint64_t offset,
                              const LengthSource& measure = {});
    /// Keeps the place of a segment whose record is not in "analysis.tqf" (offset 0), so that its spectra find
    /// it lost.
    void AddSegmentWithoutRecord(std::uint32_t identifier) { PlaceSegment(identifier, 0); }
    /// Forgets the record of the segment at `pos` (its place stays, at offset 0).
    void ClearSegment(std::size_t pos);

    /// Forgets the part of `type` of the spectrum numbered `number`.
    void ClearPart(std::uint32_t number, std::uint16_t type);

    /// Rebuilds both lists from the index table inside "analysis.tqf": segments in identifier order, one
    /// spectrum per spectrum-condition entry at its number, its line, scan and extension offsets matched by
    /// identifier (an entry whose identifier matches no spectrum condition costs only itself).
    void BuildFromTable(const IndexTable& table);

    /// True when both indexes hold the same segments and the same spectra at the same numbers. Numbers without
    /// any part are left aside.
    bool ListsAgreeWith(const CAnalysisIndex& other) const;
    /// Replaces the segment and spectrum lists (spectra in number order, segments in identifier order with their
    /// identifiers); the single offsets stay.
    void ReplaceLists(std::vector<std::uint64_t> segments, std::vector<std::uint32_t> segmentIds,
                      std::vector<NamedSpectrum> spectra);

    /// The segments in the order of their identifiers, each identifier once (of two entries of one identifier the
    /// later counts, as for spectra): the segment of a spectrum is found by its identifier, whatever the order of
    /// the entries or the identifiers missing.
    const std::vector<std::uint64_t>& Segments() const { return m_segments; }
    /// The identifiers the entries gave the segments (their numbers), rising, in the order of Segments().
    const std::vector<std::uint32_t>& SegmentIds() const { return m_segmentIds; }
    /// Positions of the spectrum list: the largest spectrum number named (0 without spectra).
    std::uint32_t SpectrumCount() const { return m_spectra.empty() ? 0 : m_spectra.back().number; }
    /// The parts of the spectrum at `pos` (number pos + 1); all 0 for a number that no entry names.
    SpectrumIndexEntry Spectrum(std::uint32_t pos) const;
    /// The numbers that entries name, in number order, with their parts.
    const std::vector<NamedSpectrum>& NamedSpectra() const { return m_spectra; }
    std::uint64_t InstrumentInfoOffset() const { return m_instrumentInfo; }
    std::uint64_t MetaInfoOffset() const { return m_metaInfo; }
    std::uint64_t AnalysisConditionOffset() const { return m_analysisCondition; }
    void SetMetaInfoOffset(std::uint64_t offset) { m_metaInfo = offset; }

private:
    /// Enters the segment of `identifier` at `offset` at its place by identifier (replacing one of the same).
    void PlaceSegment(std::uint32_t identifier, std::uint64_t offset);
    /// The parts of the spectrum numbered `number`, entered (without parts) when no entry named it yet.
    SpectrumIndexEntry& FindOrAddSpectrum(std::uint32_t number);

    std::uint64_t m_fileLength = 0;
    std::vector<std::uint64_t> m_segments;
    std::vector<std::uint32_t> m_segmentIds;
    std::vector<NamedSpectrum> m_spectra;
    std::uint64_t m_instrumentInfo = 0;
    std::uint64_t m_metaInfo = 0;
    std::uint64_t m_analysisCondition = 0;
};

/// Raises CQADOInvalidIndexException 32 with `text` as message when index >= count.
void CheckIndex(std::uint64_t index, std::uint64_t count, const char* text);

}  // namespace KVRA::QADO::TQF
