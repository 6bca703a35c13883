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

/// The analysis reader's index in memory: segment-condition offsets in entry order, one entry per spectrum
/// (position i is spectrum number i + 1) and the single offsets of instrument information, meta information
/// and analysis condition.
class CAnalysisIndex {
public:
    /// `analysisFileLength` bounds the spectrum numbers that the index accepts: "analysis.tqf" cannot hold
    /// more spectra than its length / 40.
    explicit CAnalysisIndex(std::uint64_t analysisFileLength = 0);

    void SetAnalysisFileLength(std::uint64_t length) { m_fileLength = length; }

    /// Measures the length of "analysis.tqf" anew (the file of an acquisition grows while it is read).
    using LengthSource = std::function<std::uint64_t()>;

    /// Enters one entry of the index side file. A spectrum part with identifier 0 names no spectrum and is
    /// skipped; an identifier beyond what "analysis.tqf" can hold raises CQADOContentException 133 before the
    /// spectrum list grows. Before refusing, the length is taken anew from `measure` when one is given: an
    /// acquisition may have added the record since the length was last known. Unknown types are ignored.
    void AddIndexEntry(std::uint32_t resourceType, std::uint32_t identifier, std::uint64_t offset,
                       const LengthSource& measure = {});

    /// Rebuilds both lists from the index table inside "analysis.tqf": segments in identifier order, one
    /// spectrum per spectrum-condition entry, its line, scan and extension offsets matched by identifier.
    void BuildFromTable(const IndexTable& table);

    /// True when both indexes hold the same segments and the same spectra in the same order. Spectrum numbers
    /// without any part (numbers the writer used up without writing the spectrum) are left aside, since the
    /// index table inside "analysis.tqf" does not list them.
    bool ListsAgreeWith(const CAnalysisIndex& other) const;
    /// Takes over the segment and spectrum lists of `other`; the single offsets stay.
    void TakeListsFrom(CAnalysisIndex&& other);

    const std::vector<std::uint64_t>& Segments() const { return m_segments; }
    const std::vector<SpectrumIndexEntry>& Spectra() const { return m_spectra; }
    std::uint64_t InstrumentInfoOffset() const { return m_instrumentInfo; }
    std::uint64_t MetaInfoOffset() const { return m_metaInfo; }
    std::uint64_t AnalysisConditionOffset() const { return m_analysisCondition; }
    void SetMetaInfoOffset(std::uint64_t offset) { m_metaInfo = offset; }

private:
    std::uint64_t m_fileLength = 0;
    std::vector<std::uint64_t> m_segments;
    std::vector<SpectrumIndexEntry> m_spectra;
    std::uint64_t m_instrumentInfo = 0;
    std::uint64_t m_metaInfo = 0;
    std::uint64_t m_analysisCondition = 0;
};

/// Raises CQADOInvalidIndexException 32 with `text` as message when index >= count.
void CheckIndex(std::uint64_t index, std::uint64_t count, const char* text);

}  // namespace KVRA::QADO::TQF
