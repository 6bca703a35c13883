#pragma once
// Visitors that prepare records before they are written: CSetVisitor numbers the records and links each to its
// parent; CQuickInfoVisitor gathers a spectrum's quick-info entry from its records.

#include "tqflib/TqfConditions.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfVisitor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

class CSetVisitor : public CVisitor {
public:
    /// `path`: the full path of the data file (text 0 of the analysis description); `creationValue` goes into
    /// the segment conditions and the meta info.
    CSetVisitor(std::string path, std::uint32_t creationValue);

    void Visit(CExtensionDataImpl& record) override;
    void Visit(CLineSpectrumImpl& record) override;
    void Visit(CScanSpectrumImpl& record) override;
    void Visit(CSpectrumConditionImpl& record) override;
    void Visit(CSegmentConditionImpl& record) override;
    void Visit(CAnalysisMetaInfoImpl& record) override;

    /// 0 condition only, 1 with scan, 2 with line, 3 with both; set before each spectrum.
    std::uint32_t spectrumKind = 0;
    /// The segment being added, or the segment of the spectrum being added.
    std::uint32_t currentSegment = 0;
    /// Numbers of the records visited last (0-based; all bits set before the first).
    std::uint32_t lastSpectrum = 0xFFFFFFFFu;
    std::uint32_t lastScan = 0xFFFFFFFFu;
    std::uint32_t lastLine = 0xFFFFFFFFu;
    std::uint32_t lastExtension = 0xFFFFFFFFu;

private:
    std::string m_path;
    std::uint32_t m_creationValue;
};

/// The values of a spectrum's quick-info entry that its condition gives (all but the calibration bytes), and those
/// its line spectrum gives: what the writer's rows hold, and what the reader checks the rows against.
void SummariseCondition(const CSpectrumConditionImpl& record, QuickInfoEntry& entry);
void SummariseLine(const CLineSpectrumImpl& record, QuickInfoEntry& entry);

class CQuickInfoVisitor : public CVisitor {
public:
    explicit CQuickInfoVisitor(QuickInfoTableHead* tableHead) : m_tableHead(tableHead) {}

    void Visit(CExtensionDataImpl& record) override;
    void Visit(CLineSpectrumImpl& record) override;
    void Visit(CScanSpectrumImpl& record) override;
    /// Raises the condition's "invalid calibration" when it has no calibration block.
    void Visit(CSpectrumConditionImpl& record) override;
    void Visit(CAnalysisMetaInfoImpl& record) override;

    /// Back to the initial entry (Part of the writable side file) and no extensions.
    void Reset();

    QuickInfoEntry entry;
    std::vector<CBlobEntry> extensions;

private:
    QuickInfoTableHead* m_tableHead;
};

}  // namespace KVRA::QADO::TQF
