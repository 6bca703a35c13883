/*
 * Declares the interface through which an analysis is written and the class that implements it
 * over a data file plus an index side file and a quick-info side file. A caller writes the
 * instrument info, meta info and analysis condition, adds segments, then adds spectra to a
 * segment, each overload taking some mix of scan, line and extension parts. Numbers come back
 * through the non-const reference parameters. The private SpectrumParts and SpectrumNumbers
 * bundles let one routine, AddSpectrumParts, take any such mix. Visitors bound to the data file
 * and to the quick-info table head share the writer's state until Close, or the destructor,
 * finishes the file.
 */
#pragma once
// The writer of a new TQF analysis: "analysis.tqf" (records appended in the order they are handed over, the
// quick-info and index tables at close) with its side files "analysis.tqf_idx" and "analysis.tqf_xtr", which a
// reader can follow while the acquisition runs.

#include "qadocompression/CompressorManager.h"
#include "tqflib/AcquisitionWritableFile.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfSummaryVisitors.h"
#include "tqflib/TqfWriteVisitor.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

namespace WRITE {

using InstrumentInfoPtr = std::shared_ptr<IInstrumentInfo>;
using AnalysisMetaInfoPtr = std::shared_ptr<IAnalysisMetaInfo>;
using AnalysisConditionPtr = std::shared_ptr<IAnalysisCondition>;
using SegmentConditionPtr = std::shared_ptr<ISegmentCondition>;
using SpectrumConditionPtr = std::shared_ptr<ISpectrumCondition>;
using ScanSpectrumPtr = std::shared_ptr<IScanSpectrum>;
using LineSpectrumPtr = std::shared_ptr<ILineSpectrum>;
using ExtensionPtr = std::shared_ptr<IExtension>;

// Abstract writing interface; every method is pure virtual, so a caller needs a concrete
// implementation such as CAnalysisWriteImpl.
class IAnalysis {
public:
    virtual KVRA::ZTL::GENERIC::CGuid GetGuid() const = 0;
    virtual bool GetAnalysisFlag(std::int32_t value) const = 0;
    virtual KVRA::ZTL::GENERIC::CGuid GetRunGuid() const = 0;
    virtual void WriteInstrumentInfo(const InstrumentInfoPtr& info) = 0;
    virtual void WriteAnalysisMetaInfo(const AnalysisMetaInfoPtr& metaInfo) = 0;
    virtual void WriteAnalysisCondition(const AnalysisConditionPtr& condition) = 0;
    // The segment is taken by non-const reference so the implementation can hand a number back
    // through it.
    virtual void AddSegment(std::uint32_t& segment, const SegmentConditionPtr& condition) = 0;
    // Each AddSpectrum overload takes one uint32_t reference for each part it carries, in the
    // order spectrum, scan, line, extension, then the segment by value, the condition, and the
    // parts in the same order.
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t segment, const SpectrumConditionPtr& condition) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t segment,
                             const SpectrumConditionPtr& condition, const LineSpectrumPtr& lineSpectrum) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t segment,
                             const SpectrumConditionPtr& condition, const ScanSpectrumPtr& scanSpectrum) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line, std::uint32_t segment,
                             const SpectrumConditionPtr& condition, const ScanSpectrumPtr& scanSpectrum,
                             const LineSpectrumPtr& lineSpectrum) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& extension, std::uint32_t segment,
                             const SpectrumConditionPtr& condition, const ExtensionPtr& extensionData) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t& extension,
                             std::uint32_t segment, const SpectrumConditionPtr& condition,
                             const LineSpectrumPtr& lineSpectrum, const ExtensionPtr& extensionData) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& extension,
                             std::uint32_t segment, const SpectrumConditionPtr& condition,
                             const ScanSpectrumPtr& scanSpectrum, const ExtensionPtr& extensionData) = 0;
    virtual void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line,
                             std::uint32_t& extension, std::uint32_t segment, const SpectrumConditionPtr& condition,
                             const ScanSpectrumPtr& scanSpectrum, const LineSpectrumPtr& lineSpectrum,
                             const ExtensionPtr& extensionData) = 0;
    virtual void Unused15() = 0;
    // The virtual destructor lets an implementation be deleted through an IAnalysis pointer.
    virtual ~IAnalysis() = default;
};

}  // namespace WRITE

// Holds the open data file, the side files and the tables that are built up in memory until Close
// writes them.
class CAnalysisWriteImpl : public WRITE::IAnalysis {
public:
    /// Creates `directory`/`stem`.tqf and the two side files. `manager` chooses the scan compressor (the
    /// process-wide manager when null). Failures of the checks (119, 125, 128), 98 for a data file that will not
    /// open, and the side files' errors pass to the caller.
    CAnalysisWriteImpl(std::uint32_t creationValue, const std::string& directory, const std::string& stem,
                       std::int32_t ignored, CompressorManager* manager = nullptr);
    /// Closes the analysis (failures dropped); the side files then get their file-end records.
    ~CAnalysisWriteImpl() override;

    // Returns a default-constructed guid, unlike GetRunGuid, which returns the stored m_guid.
    KVRA::ZTL::GENERIC::CGuid GetGuid() const override { return {}; }
    // Gives false for every value.
    bool GetAnalysisFlag(std::int32_t) const override { return false; }
    KVRA::ZTL::GENERIC::CGuid GetRunGuid() const override { return m_guid; }
    void WriteInstrumentInfo(const WRITE::InstrumentInfoPtr& info) override;
    void WriteAnalysisMetaInfo(const WRITE::AnalysisMetaInfoPtr& metaInfo) override;
    void WriteAnalysisCondition(const WRITE::AnalysisConditionPtr& condition) override;
    void AddSegment(std::uint32_t& segment, const WRITE::SegmentConditionPtr& condition) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t segment, const WRITE::SpectrumConditionPtr& condition) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::LineSpectrumPtr& lineSpectrum) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::ScanSpectrumPtr& scanSpectrum) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::ScanSpectrumPtr& scanSpectrum,
                     const WRITE::LineSpectrumPtr& lineSpectrum) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& extension, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::ExtensionPtr& extensionData) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t& extension, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::LineSpectrumPtr& lineSpectrum,
                     const WRITE::ExtensionPtr& extensionData) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& extension, std::uint32_t segment,
                     const WRITE::SpectrumConditionPtr& condition, const WRITE::ScanSpectrumPtr& scanSpectrum,
                     const WRITE::ExtensionPtr& extensionData) override;
    void AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line, std::uint32_t& extension,
                     std::uint32_t segment, const WRITE::SpectrumConditionPtr& condition,
                     const WRITE::ScanSpectrumPtr& scanSpectrum, const WRITE::LineSpectrumPtr& lineSpectrum,
                     const WRITE::ExtensionPtr& extensionData) override;
    // Satisfies the interface with an empty body.
    void Unused15() override {}

    /// Writes the tables and the final signature and closes the data file (once).
    void Close();
    // Reports the flag only; it does not check the state of the file.
    bool IsClosed() const noexcept { return m_closed; }

private:
    // Groups the condition and the optional parts of one spectrum, all as shared pointers, so a
    // single path can take any combination of them.
    struct SpectrumParts {
        WRITE::SpectrumConditionPtr condition;
        WRITE::ScanSpectrumPtr scan;
        WRITE::LineSpectrumPtr line;
        WRITE::ExtensionPtr extension;
    };
    // Pointers to the caller's out-parameters; each defaults to null, and they are only valid
    // during the AddSpectrum call that fills them, because they point at that call's reference
    // arguments.
    struct SpectrumNumbers {
        std::uint32_t* spectrum = nullptr;
        std::uint32_t* scan = nullptr;
        std::uint32_t* line = nullptr;
        std::uint32_t* extension = nullptr;
    };

    void SetupCompression(CompressorManager& manager);
    void WriteOpeningRecords();
    void CreateIndexFiles();
    // Template over the record's interface type; the uint64_t result has the same width as the
    // stored positions and as AddIndexEntry's position argument.
    template <class Record>
    std::uint64_t WriteRecord(const std::shared_ptr<Record>& record, const char* interfaceName);
    // An index entry ties a 16-bit type and a 32-bit identifier to a 64-bit position in the data
    // file.
    void AddIndexEntry(std::uint16_t type, std::uint32_t identifier, std::uint64_t position);
    void CheckDiskSpace(const SpectrumParts& parts);
    void RefuseWhenClosed() const;
    void AddSpectrumParts(const SpectrumNumbers& numbers, std::uint32_t segment, const SpectrumParts& parts);
    // Const, so the 36 bytes are built from the writer's current members without changing them.
    std::array<std::uint8_t, 36> Signature() const;

    // Kept as given to the constructor.
    std::string m_directory;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    CFileAccessLOWSTDIO m_data;
    // Each side file's kind is fixed by its in-class initializer, so the constructor need not pass
    // it.
    CAcquisitionWritableFile m_indexFile{SideFileKind::Index};
    CAcquisitionWritableFile m_quickInfoFile{SideFileKind::QuickInfo};
    // These three flags record whether the matching opening record has been written.
    bool m_instrumentWritten = false;
    bool m_metaInfoWritten = false;
    bool m_conditionWritten = false;
    // Positions in the data file, all zero until set.
    std::uint64_t m_metaInfoPosition = 0;
    std::uint64_t m_quickInfoPosition = 0;
    std::uint64_t m_indexPosition = 0;
    // Value-initialised, so the header bytes start at zero and stay so until set.
    std::array<std::uint8_t, kHeaderRecordSize> m_header{};
    std::vector<ResourceDescriptor> m_descriptors;
    QuickInfoTableHead m_quickInfoHead;
    std::vector<QuickInfoEntry> m_quickInfoEntries;
    IndexTable m_indexTable;
    // Holds the address of m_data, and m_quickInfoVisitor holds the address of m_quickInfoHead.
    // Both targets are declared earlier, so they are built before these visitors and destroyed
    // after them; moving the targets below the visitors would break that order.
    CWriteVisitor<CFileAccessLOWSTDIO> m_writeVisitor{&m_data};
    CQuickInfoVisitor m_quickInfoVisitor{&m_quickInfoHead};
    CSetVisitor m_setVisitor;
    // Count of segments, starting at zero.
    std::uint32_t m_segments = 0;
    CSizeVisitor m_sizeVisitor;
    // Set by Close, so that its work is done once.
    bool m_closed = false;
    // Counters keyed by int, starting empty.
    std::map<int, std::uint32_t> m_indexCounters;
    // Scratch buffer owned by the writer.
    CrcBufferAccess m_scratch;
};

}  // namespace KVRA::QADO::TQF
