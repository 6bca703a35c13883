#pragma once
// The reader of one TQF analysis directory: opens "analysis.tqf", builds the index of segments and spectra from
// "analysis.tqf_idx" (or, without it, from the index table inside "analysis.tqf"), waits a bounded time for an
// acquisition that is still writing, and loads records on request at the offsets of the index. A closed analysis
// whose side files are missing, incomplete or disagree with the tables inside "analysis.tqf" is read from those
// tables, with one warning.

#include "qadocompression/CompressorManager.h"
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/TqfAnalysisExtension.h"
#include "tqflib/TqfAnalysisIndex.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfQuickInfoCollection.h"
#include "tqflib/TqfScanSpectrum.h"
#include "tqflib/TqfTransformatorCache.h"
#include "tqflib/TqfTrust.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

namespace READ {

using SegmentConditionPtr = std::shared_ptr<ISegmentCondition>;
using SpectrumConditionPtr = std::shared_ptr<ISpectrumCondition>;
using LineSpectrumPtr = std::shared_ptr<ILineSpectrum>;
using ScanSpectrumPtr = std::shared_ptr<IScanSpectrum>;
using ExtensionPtr = std::shared_ptr<IExtension>;
using InstrumentInfoPtr = std::shared_ptr<IInstrumentInfo>;
using AnalysisConditionPtr = std::shared_ptr<IAnalysisCondition>;
using AnalysisMetaInfoPtr = std::shared_ptr<IAnalysisMetaInfo>;
using QuickInfoCollectionPtr = std::shared_ptr<IQuickInfoCollection>;
using AnalysisExtensionPtr = std::shared_ptr<IAnalysisExtension>;

/// The spectra left out with one segment whose record is not whole (IAnalysis::GetSpectraOfLostSegments).
struct SpectraOfLostSegment {
    std::uint32_t segment = 0;             ///< the segment's identifier
    std::vector<std::uint32_t> positions;  ///< 0-based, in order
};

/// The reader of one analysis. Positions are 0-based: spectrum index i is the spectrum numbered i + 1 in the
/// records. Part objects are loaded anew on every request; the out indices are the records' numbers - 1.
class IAnalysis {
public:
    /// (0, 2 with more than one spectrum else 1, 0, 0).
    virtual std::array<std::int32_t, 4> GetAnalysisDescriptor() = 0;
    /// The nil GUID.
    virtual KVRA::ZTL::GENERIC::CGuid GetGuid() const = 0;
    virtual bool GetAnalysisFlag(std::int32_t value) const = 0;
    /// The container GUID.
    virtual KVRA::ZTL::GENERIC::CGuid GetRunGuid() const = 0;
    virtual bool IsAcquisitionRunning() = 0;
    /// Reads the index entries appended since the last read (only with the index side file open).
    virtual void Refresh() = 0;
    /// Left as it was when the analysis has no instrument information (or was opened from the in-file index).
    virtual void GetInstrumentInfo(InstrumentInfoPtr& info) = 0;
    virtual void GetAnalysisMetaInfo(AnalysisMetaInfoPtr& metaInfo) = 0;
    virtual void GetAnalysisCondition(AnalysisConditionPtr& condition) = 0;
    virtual void GetQuickInfoCollection(QuickInfoCollectionPtr& collection) = 0;
    /// Leaves the handle empty.
    virtual void GetAnalysisExtension(AnalysisExtensionPtr& extension) = 0;
    /// Constant answers: writes 1 and returns false; false; false; false.
    virtual bool Unused11(std::uint32_t& value) = 0;
    virtual bool Unused12() = 0;
    virtual bool Unused13() = 0;
    virtual bool Unused14(std::uint32_t value) = 0;
    /// The segments are handed out in the order of their identifiers (GetSegmentIdentifiers).
    virtual void GetNumberOfSegments(std::uint32_t& count) = 0;
    virtual void GetSegment(std::uint32_t& segmentIndex, SegmentConditionPtr& condition, std::uint32_t pos) = 0;
    /// The identifiers of the segments GetSegment hands out, rising, in its order: the segment of a spectrum whose
    /// condition names identifier n stands where n does, whatever the order of the index's entries or the
    /// identifiers it lacks.
    virtual void GetSegmentIdentifiers(std::vector<std::uint32_t>& identifiers) = 0;
    virtual void GetNumberOfSpectra(std::uint32_t& count) = 0;
    virtual void HasScanSpectrum(bool& present, std::uint32_t pos) = 0;
    virtual void HasLineSpectrum(bool& present, std::uint32_t pos) = 0;
    virtual void HasSpectrumExtension(bool& present, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, LineSpectrumPtr& line,
                                  std::uint32_t& lineBlock, std::uint32_t& segmentIndex, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, ScanSpectrumPtr& scan,
                                  std::uint32_t& scanBlock, std::uint32_t& segmentIndex, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, LineSpectrumPtr& line,
                                  std::uint32_t& lineBlock, ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                  std::uint32_t& segmentIndex, std::uint32_t pos) = 0;
    /// Extension data only; a spectrum without it leaves handle and block index as they were.
    virtual void GetSpectrum(ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t pos) = 0;
    /// The spectrum condition only.
    virtual void GetSpectrum(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                             std::uint32_t& segmentIndex, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, LineSpectrumPtr& line,
                                  std::uint32_t& lineBlock, std::uint32_t& segmentIndex, ExtensionPtr& extension,
                                  std::uint32_t& extensionBlock, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, ScanSpectrumPtr& scan,
                                  std::uint32_t& scanBlock, std::uint32_t& segmentIndex, ExtensionPtr& extension,
                                  std::uint32_t& extensionBlock, std::uint32_t pos) = 0;
    virtual void GetSpectrumParts(SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, LineSpectrumPtr& line,
                                  std::uint32_t& lineBlock, ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                  std::uint32_t& segmentIndex, ExtensionPtr& extension, std::uint32_t& extensionBlock,
                                  std::uint32_t pos) = 0;
    /// Whether the index names a spectrum condition for `pos`: a spectrum number that the writer used up
    /// without writing the spectrum (it refused it) has none.
    virtual void HasSpectrumCondition(bool& present, std::uint32_t pos) = 0;
    /// The positions for which the index names a spectrum condition, in order: the spectra there are, however
    /// far apart the numbers the writer gave them.
    virtual void GetSpectrumConditionPositions(std::vector<std::uint32_t>& positions) = 0;
    /// The positions of spectra that the index names but whose spectrum condition "analysis.tqf" does not hold
    /// whole (a data file cut short, or copied while its acquisition wrote it, a record damaged, the record of
    /// their segment not whole), in order. They are not listed (HasSpectrumCondition is false). An acquisition
    /// still writing has none: its records are still to come.
    virtual void GetLeftOutSpectra(std::vector<std::uint32_t>& positions) = 0;
    /// The spectra left out with their segment, whose record "analysis.tqf" does not hold whole (their own records
    /// whole), by segment in the order of the identifiers, their positions in order; the reader names none of them.
    /// GetLeftOutSpectra does not give them.
    virtual void GetSpectraOfLostSegments(std::vector<SpectraOfLostSegment>& segments) = 0;
    /// The positions for which the index names parts (scan, line or extension records) but no spectrum condition
    /// and that GetLeftOutSpectra does not give, in order: spectra whose condition entry was lost.
    virtual void GetPositionsWithoutCondition(std::vector<std::uint32_t>& positions) = 0;
    /// The positions of listed spectra whose own records turned out not whole where they were loaded (their
    /// condition, or the line or scan record asked for before the spectrum handed out any data), in order. Such a
    /// spectrum stays listed (HasSpectrumCondition is true) but hands out no condition and no parts any more. Only
    /// without a writer: an acquisition still writing raises instead.
    virtual void GetSpectraLostWhenLoaded(std::vector<std::uint32_t>& positions) = 0;
    /// The positions of those spectra but the first `given` of them, in the order they were lost; `given` becomes
    /// how many were lost in all. A caller that keeps them takes each once.
    virtual void GetSpectraLostWhenLoadedSince(std::size_t& given, std::vector<std::uint32_t>& positions) = 0;
    /// Of those, the positions of the spectra whose line record's peaks contradicted the summary its head keeps
    /// where the zeros that end the file reached them (Trust::JudgeLineAtFileEnd), in order.
    virtual void GetSpectraWhosePeaksContradictTheirSummary(std::vector<std::uint32_t>& positions) = 0;
    /// The path of the index side file the spectra were listed from (empty: the index table inside "analysis.tqf"
    /// listed them), and whether every spectrum condition it names in a data file that no writer holds and that was
    /// not closed is another record (of another kind, or of another spectrum): it is the index of other records
    /// (of another run, say), and every spectrum GetLeftOutSpectra gives is left out for it.
    virtual void GetIndexSideFile(std::string& path, bool& namesOtherRecords) = 0;
    virtual ~IAnalysis() = default;
};

}  // namespace READ

/// Reads small pieces of a file apart from the read-ahead of the record loaders: the head of a small record, its end
/// and the bytes after it cost one read, and the records of a large analysis are checked without reading the large
/// records between them. For a file that does not change while it is used.
class CRecordProbe {
public:
    /// Forgets what was read; pieces are read from `handle`, a file of `length` bytes.
    void Reset(int handle, std::uint64_t length);
    /// The `count` bytes at `at`, fewer where the file ends; empty when they cannot be read.
    std::span<const std::uint8_t> Bytes(std::uint64_t at, std::size_t count);

    /// Bytes read at least at a time.
    static constexpr std::size_t kPiece = 512;

private:
    int m_handle = -1;
    std::uint64_t m_length = 0;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_start = 0;
};

/// The acquisition program whose quick-info tables of versions 2.0 to 2.2 are read in their compatibility form.
inline constexpr const char* kCompatibleAcquisitionSoftware = "Marovex Acquisition";
/// True for `software` equal to kCompatibleAcquisitionSoftware and a version text "2.<n>" with n below 3.
bool IsCompatibilitySoftware(const std::string& software, const std::string& version);

class CAnalysisReadImpl : public READ::IAnalysis {
public:
    /// Opens the analysis in `path` (its directory, or "analysis.tqf" itself); every failure raises and leaves no
    /// reader. `manager` supplies the scan compressor (the process-wide manager when null).
    explicit CAnalysisReadImpl(const std::string& path, CompressorManager* manager = nullptr);
    ~CAnalysisReadImpl() override = default;
    CAnalysisReadImpl(const CAnalysisReadImpl&) = delete;
    CAnalysisReadImpl& operator=(const CAnalysisReadImpl&) = delete;

    std::array<std::int32_t, 4> GetAnalysisDescriptor() override;
    KVRA::ZTL::GENERIC::CGuid GetGuid() const override { return {}; }
    bool GetAnalysisFlag(std::int32_t) const override { return false; }
    KVRA::ZTL::GENERIC::CGuid GetRunGuid() const override { return m_guid; }
    bool IsAcquisitionRunning() override;
    void Refresh() override;
    void GetInstrumentInfo(READ::InstrumentInfoPtr& info) override;
    void GetAnalysisMetaInfo(READ::AnalysisMetaInfoPtr& metaInfo) override { metaInfo = m_metaInfo; }
    void GetAnalysisCondition(READ::AnalysisConditionPtr& condition) override;
    void GetQuickInfoCollection(READ::QuickInfoCollectionPtr& collection) override;
    void GetAnalysisExtension(READ::AnalysisExtensionPtr&) override {}
    bool Unused11(std::uint32_t& value) override
    {
        value = 1;
        return false;
    }
    bool Unused12() override { return false; }
    bool Unused13() override { return false; }
    bool Unused14(std::uint32_t) override { return false; }
    void GetNumberOfSegments(std::uint32_t& count) override;
    void GetSegment(std::uint32_t& segmentIndex, READ::SegmentConditionPtr& condition, std::uint32_t pos) override;
    void GetSegmentIdentifiers(std::vector<std::uint32_t>& identifiers) override;
    void GetNumberOfSpectra(std::uint32_t& count) override;
    void HasScanSpectrum(bool& present, std::uint32_t pos) override;
    void HasLineSpectrum(bool& present, std::uint32_t pos) override;
    void HasSpectrumExtension(bool& present, std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t& segmentIndex,
                          std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t& segmentIndex,
                          std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, READ::ScanSpectrumPtr& scan,
                          std::uint32_t& scanBlock, std::uint32_t& segmentIndex, std::uint32_t pos) override;
    void GetSpectrum(READ::ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos) override;
    void GetSpectrumParts(READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t pos) override;
    void GetSpectrumParts(READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t pos) override;
    void GetSpectrum(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex, std::uint32_t& segmentIndex,
                     std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t& segmentIndex,
                          READ::ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t& segmentIndex,
                          READ::ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos) override;
    void GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                          READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, READ::ScanSpectrumPtr& scan,
                          std::uint32_t& scanBlock, std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                          std::uint32_t& extensionBlock, std::uint32_t pos) override;
    void HasSpectrumCondition(bool& present, std::uint32_t pos) override;
    void GetSpectrumConditionPositions(std::vector<std::uint32_t>& positions) override;
    void GetLeftOutSpectra(std::vector<std::uint32_t>& positions) override;
    void GetSpectraOfLostSegments(std::vector<READ::SpectraOfLostSegment>& segments) override;
    void GetPositionsWithoutCondition(std::vector<std::uint32_t>& positions) override;
    void GetSpectraLostWhenLoaded(std::vector<std::uint32_t>& positions) override;
    void GetSpectraLostWhenLoadedSince(std::size_t& given, std::vector<std::uint32_t>& positions) override;
    void GetSpectraWhosePeaksContradictTheirSummary(std::vector<std::uint32_t>& positions) override;
    void GetIndexSideFile(std::string& path, bool& namesOtherRecords) override;

    /// The compatibility flag handed to the quick-info collection made from "analysis.tqf_xtr".
    bool GetCompatibility() const noexcept { return m_compatibility; }
    /// The index side file's open code (0 when the index was read from it).
    int GetIndexOpenCode() const noexcept { return m_indexOpenCode; }

    /// Waits of an acquisition: retries and the sleep before each.
    static constexpr int kWaitRetries = 20;
    static constexpr int kWaitMilliseconds = 200;

private:
    /// What a spectrum request asks for.
    struct PartRequest {
        READ::LineSpectrumPtr* line = nullptr;
        std::uint32_t* lineBlock = nullptr;
        READ::ScanSpectrumPtr* scan = nullptr;
        std::uint32_t* scanBlock = nullptr;
        READ::ExtensionPtr* extension = nullptr;
        std::uint32_t* extensionBlock = nullptr;
    };

    void Open(CompressorManager& manager);
    void OpenIndexFile(bool beingWritten);
    void ReadOpeningRecords(CompressorManager& manager);
    void UseInFileIndex();
    std::uint64_t SignatureOffset(std::size_t at) const;
    /// The index and quick-info tables inside "analysis.tqf" (written when the analysis was closed).
    void LoadInFileIndex(CAnalysisIndex& index);
    void LoadInFileQuickInfo(QuickInfoTableHead& head, std::vector<QuickInfoEntry>& entries);
    std::shared_ptr<CQuickInfoCollectionImpl> LoadInFileQuickInfo();
    /// The index of a closed analysis: every entry from the side file, whose frames carry a checksum, unless its
    /// record does not verify and the index table inside "analysis.tqf" names one that does; an entry of the
    /// table alone is taken when its record verifies. The disagreement is said once.
    void ReadClosedIndex();
    /// Merges the index table `table` into the index read from the side file (`m_index`) entry by entry (see
    /// ReadClosedIndex); the numbers of the spectra whose entries differ, in order.
    std::vector<std::uint32_t> MergeWithTable(const CAnalysisIndex& table);
    /// Whether a record of `type` begins at `offset` of "analysis.tqf" (`length` bytes), ends inside it and, for a
    /// part of a spectrum, carries `number`: what an index entry says of its record.
    bool EntryVerifies(std::uint64_t offset, std::uint16_t type, std::uint32_t number, std::uint64_t length);
    /// The collection over "analysis.tqf_xtr"; for a closed analysis row by row: the side file's rows (their
    /// frames carry a checksum), and rows of the quick-info table inside "analysis.tqf" for spectra the index
    /// names whose rows the side file lacks. A side file that is missing, of another analysis or whose opening
    /// records do not read leaves the table's rows of the spectra the index names.
    std::shared_ptr<CQuickInfoCollectionImpl> MakeQuickInfoCollection();
    /// Whether the records of spectrum `number` (its condition, and its line spectrum when it has one) read and
    /// agree with the quick-info row `summary` of a table whose times are of the time base `timeBase`.
    bool RecordsConfirm(std::uint32_t number, const QuickInfoSummary& summary, std::int32_t timeBase);
    /// The collection over "analysis.tqf_xtr" of an analysis that was not closed, checked as far as no writer
    /// can still complete it.
    std::shared_ptr<CQuickInfoCollectionImpl> MakeUnclosedQuickInfoCollection();
    /// Says once per side file that the tables inside "analysis.tqf" stand in for the side file `fileName`.
    void WarnInFileTables(const char* fileName, const std::string& what);
    /// Logs the warning `text` about the side file `fileName` (the index or the quick-info side file), unless that
    /// side file was warned about already.
    void WarnOnceOf(const char* fileName, const std::string& text);
    std::string SideFilePath(const char* fileName) const;
    /// What the error of an index side file that names another analysis than "analysis.tqf" says: that the head
    /// of "analysis.tqf" disagrees with both side files when they agree with each other, else that the index side
    /// file belongs to another analysis.
    std::string OtherContainerText();
    /// Whether the index side file and the quick-info side file name one analysis, and the head of "analysis.tqf"
    /// another.
    bool SideFilesAgreeAgainstTheHead();
    /// An index side file of an analysis that was not closed, whose opening records do not read: its entries are
    /// read past them when they can be trusted; otherwise CQADOContentException 164 names the file.
    void ReadIndexPastItsOpeningRecords();
    /// Whether the index side file holds entries from its position on and each of them names a whole record of
    /// its type in "analysis.tqf" (the position is kept).
    bool IndexEntriesNameRecordsOfTheAnalysis();
    /// Whether a record of `type` begins at `offset` of "analysis.tqf" and ends inside it.
    bool RecordIsWhole(std::uint64_t offset, std::uint16_t type);
    /// What is wrong with the record of `type` that an index entry names at `offset` of "analysis.tqf" (`length`
    /// bytes), in words; empty when nothing is. Its head must be of that type and version and its size must lie
    /// inside the file; a part of a spectrum must carry `number` (unless 0). With `content`, a record whose last
    /// bytes are zeros that go on past its end (a block of the file that was never written) is not whole either
    /// (Trust::CheckRecordEnd).
    /// The segment number of a spectrum condition goes to `segment`.
    /// Where the head is of another kind or carries another spectrum's number, `anotherRecord` is set.
    std::string RecordProblem(std::uint64_t offset, std::uint16_t type, std::uint32_t number, std::uint64_t length,
                              bool content, std::uint32_t* segment = nullptr, bool* anotherRecord = nullptr);
    /// Reads the entries appended since the last read. Without a writer, an entry naming a record beyond the end
    /// of "analysis.tqf" is left out, and so is the part whose record reaches beyond it; with a writer, such an
    /// entry raises and is read again by the next refresh. Without a writer and with `checkRecords`, the records
    /// of the entries are checked afterwards (LeaveOutRecordsNotWhole).
    void ReadNewIndexEntries(bool checkRecords = true);
    static std::string EntryName(std::uint32_t type, std::uint32_t identifier);
    void LeaveOutEntryBeyondEnd(const IndexFileEntry& entry, std::vector<std::string>& others);
    /// Checks the segment conditions the index names and the spectrum conditions at the end of the file, from the
    /// one that begins last back to the first that is whole (no writer holds the analysis): a segment whose record
    /// is not whole is forgotten, and the spectra left out with it are kept by it (GetSpectraOfLostSegments), every
    /// condition being checked then; a spectrum whose condition is not whole is left out (GetLeftOutSpectra). The
    /// other records are checked where they are loaded.
    void LeaveOutRecordsNotWhole();
    /// Whether spectrum `number` is left out (m_leftOut) still: a later entry of the number may name a whole record.
    bool IsLeftOut(std::uint32_t number) const;
    /// The records of a spectrum are checked where they are loaded when no writer holds the analysis: one that does
    /// not read, names another spectrum, ends in a block of the file that was never written or contradicts the
    /// spectrum's quick-info row costs what needs it, never the analysis: its spectrum (LoseSpectrum), unless the
    /// spectrum handed out data of another kind before (then the part alone).
    bool LoadsLeniently() const noexcept { return !m_live; }
    /// The spectrum condition at `pos`, checked (LoadsLeniently): empty when it does not read or contradicts the
    /// quick-info row, and the spectrum is lost (LoseSpectrum).
    std::shared_ptr<CSpectrumConditionImpl> LoadCheckedCondition(std::uint32_t pos,
                                                                 READ::SpectrumConditionPtr& condition,
                                                                 std::uint32_t& spectrumIndex,
                                                                 std::uint32_t& segmentIndex);
    /// The part of `type` of the spectrum at `pos` that `load` loads (it gives the record's spectrum number),
    /// checked: it must carry the spectrum number `reference`, end where the file was written and pass `check`
    /// (given what its end says, Trust::CheckRecordEnd);
    /// a part whose record begins beyond the end of the file (m_partsNotWhole) fails too. A line or scan part that
    /// fails costs the spectrum (LoseSpectrum) unless the spectrum handed out a line or scan part before: it was
    /// converted from that, and the failing part alone is forgotten (ClearPart), as an extension part that fails
    /// is. The failing part gives an empty handle.
    template <class Load, class Check>
    auto LoadCheckedPart(std::uint32_t pos, std::uint16_t type, std::uint32_t reference, Load load, Check check);
    /// The spectrum at `pos` hands out no condition and no parts from now on (GetSpectraLostWhenLoaded).
    void LoseSpectrum(std::uint32_t pos)
    {
        if (m_lostAtLoad.insert(pos + 1).second) {
            m_lostInOrder.push_back(pos + 1);
        }
    }
    bool IsLost(std::uint32_t pos) const { return !m_lostAtLoad.empty() && m_lostAtLoad.count(pos + 1) != 0; }
    /// Whether the index names a part of `type` of the spectrum at `pos` whose record begins beyond the end of the
    /// file (LeaveOutEntryBeyondEnd).
    bool PartNotWhole(std::uint32_t pos, std::uint16_t type) const
    {
        return !m_partsNotWhole.empty() && m_partsNotWhole.count({pos + 1, type}) != 0;
    }
    /// The segment condition at `offset`; empty when it does not load and no writer holds the analysis (it raises
    /// otherwise).
    std::shared_ptr<CSegmentConditionImpl> LoadSegmentAt(std::uint64_t offset);
    /// Raises when the record at `offset` of spectrum `number`, just loaded, ends in a block of the file that was
    /// never written; what its end says of it otherwise (Trust::CheckRecordEnd).
    Trust::RecordEnd CheckWritten(std::uint64_t offset, std::uint16_t type, std::uint32_t number);
    /// Says once that the scan or line record of spectrum `number`, converted as it stands, holds zeros that end the
    /// file of an analysis that was not closed, which nothing it keeps tells from values (Trust::FileEndDoubt).
    void SayFileEndDoubt(std::uint32_t number, const Trust::RecordEnd& end);
    /// The quick-info row of spectrum `number`; false when there is none (or no table).
    bool RowOf(std::uint32_t number, QuickInfoSummary& summary) const;
    /// Raises that spectrum `number` contradicts what the analysis keeps of it (its quick-info row, its records'
    /// heads) in `what`, unless `what` is empty.
    static void RaiseIfContradicted(std::uint32_t number, const std::string& what);
    /// Raises when the condition contradicts the quick-info row of its spectrum (when the row is known).
    void CheckAgainstSummary(const CSpectrumConditionImpl& condition);
    /// Raises when the line spectrum contradicts the quick-info row of spectrum `number` or itself
    /// (Trust::LineContradiction); where the zeros that end the file reach it (`end`), its head's summary decides
    /// too (Trust::JudgeLineAtFileEnd): a contradiction raises (the spectrum named as one whose peaks contradict
    /// it), a doubt is said.
    void CheckAgainstSummary(const CLineSpectrumImpl& line, std::uint32_t number, const Trust::RecordEnd& end);
    /// Does what the judgement of a scan or line record of spectrum `number` says: raises where it is contradicted,
    /// says the doubt of the zeros that reach it (`end`) where it is doubted.
    void Abide(std::uint32_t number, const Trust::RecordEnd& end, const Trust::FileEndJudgement& judged);
    /// Where the zeros that end "analysis.tqf" (`length` bytes) begin (Trust::TrailingZerosFrom): looked for once
    /// per length, where a record's end asks (Trust::CheckRecordEnd); `length` for a closed analysis, whose tables
    /// follow every record.
    std::uint64_t ZerosFrom(std::uint64_t length);
    /// The named error of a record of the analysis (meta information, instrument information, analysis
    /// condition) that does not read: "analysis.tqf", the record and why.
    [[noreturn]] void RaiseAnalysisRecordError(const char* record, std::uint64_t offset, const std::exception& error);
    /// Loads the meta information and takes the time base times are read with (Trust::ChooseTimeBase): where the
    /// meta information's is none, the one the head of the quick-info table inside "analysis.tqf" holds; with none,
    /// CQADOContentException 133 names it.
    bool LoadMetaInfo();
    /// The time base the head of the quick-info table inside "analysis.tqf" holds; false when the signature names
    /// no table or its head is not one.
    bool TableTimeBase(std::int32_t& timeBase);
    /// Also empties `condition` when the spectrum has no condition record.
    std::shared_ptr<CSpectrumConditionImpl> LoadCondition(std::uint32_t pos, READ::SpectrumConditionPtr& condition,
                                                          std::uint32_t& spectrumIndex, std::uint32_t& segmentIndex);
    std::shared_ptr<CLineSpectrumImpl> LoadLine(std::uint32_t pos, const CSpectrumConditionImpl& condition,
                                                std::uint32_t& spectrumIndex, std::uint32_t& block);
    std::shared_ptr<CScanSpectrumImpl> LoadScan(std::uint32_t pos, const CSpectrumConditionImpl& condition,
                                                std::uint32_t& spectrumIndex, std::uint32_t& block);
    bool LoadExtension(std::uint32_t pos, READ::ExtensionPtr& extension, std::uint32_t& spectrumIndex,
                       std::uint32_t& block);
    /// Condition plus the requested parts, all checked to belong to the same spectrum.
    void LoadParts(std::uint32_t pos, READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                   std::uint32_t& segmentIndex, const PartRequest& request);
    /// Whether the index names the part of `type` (at `part` of the entry) of the spectrum at `pos`: a record the
    /// file holds, or one that begins beyond its end (PartNotWhole), which costs what a damaged record costs when it
    /// is asked for.
    void HasPart(bool& present, std::uint32_t pos, std::uint64_t SpectrumIndexEntry::*part, std::uint16_t type,
                 const char* text);
    /// The transformator the line and scan parts of a spectrum convert with: none without a calibration block.
    kvra::calibration::ICalibrationTransformatorPtr TransformatorOf(const CSpectrumConditionImpl& condition);

    std::string m_directory;
    std::string m_fullPath;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    CFileAccessLOWSTDIO m_file;
    CAcquisitionReadableFile m_indexFile{SideFileKind::Index};
    CFramedRecordReader m_indexReader;
    int m_indexOpenCode = 120;
    /// New entries are read from the index side file: its head record was read, and the index was not taken
    /// from the table inside "analysis.tqf" instead.
    bool m_followIndexFile = false;
    /// A writer held "analysis.tqf" when it was opened: what the files lack may still be written.
    bool m_live = false;
    /// No writer holds "analysis.tqf" and its signature names the tables written at closing.
    bool m_closed = false;
    /// Whether the index side file, and the quick-info side file, were warned about.
    bool m_indexFileWarned = false;
    bool m_quickInfoFileWarned = false;
    /// Numbers of spectra whose condition record "analysis.tqf" does not hold whole.
    std::set<std::uint32_t> m_leftOut;
    /// Of those, the numbers of spectra left out with their segment (their own records whole), and its identifier.
    std::map<std::uint32_t, std::uint32_t> m_leftOutWithSegment;
    /// Numbers of spectra whose own records turned out not whole where they were loaded (LoseSpectrum).
    std::set<std::uint32_t> m_lostAtLoad;
    /// The same numbers in the order the spectra were lost (GetSpectraLostWhenLoadedSince).
    std::vector<std::uint32_t> m_lostInOrder;
    /// Of those, the spectra whose peaks contradicted the summary their line record keeps (JudgeLineAtFileEnd).
    std::set<std::uint32_t> m_peaksContradicted;
    /// ZerosFrom: the length looked at and where its zeros begin.
    std::uint64_t m_zerosLength = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t m_zerosFrom = 0;
    /// Parts (spectrum number, record type) of line and scan records whose index entries name an offset beyond the
    /// end of "analysis.tqf" when no writer holds it.
    std::set<std::pair<std::uint32_t, std::uint16_t>> m_partsNotWhole;
    /// Numbers of the spectra that handed out a line or scan part (LoadCheckedPart): what they are kept by grows
    /// with the spectra loaded, never with the numbers they carry.
    std::set<std::uint32_t> m_gaveData;
    /// Every spectrum condition the index side file names is another record (GetIndexSideFile).
    bool m_indexNamesOtherRecords = false;
    /// Identifiers of the segments whose record "analysis.tqf" does not hold whole.
    std::set<std::uint32_t> m_lostSegments;
    /// Whether the doubt of a scan record ending in zeros at the end of the file was said (CheckWritten).
    bool m_fileEndDoubtSaid = false;
    /// The pieces of "analysis.tqf" that the checks of its records read (RecordProblem).
    CRecordProbe m_probe;
    /// Entries read from the index side file when no writer holds the analysis.
    std::size_t m_indexEntriesRead = 0;
    /// The length of "analysis.tqf" when no writer holds it (it does not change then).
    std::uint64_t m_dataLength = 0;
    /// Where the entries of the index side file end at the latest (IndexEntriesEndAtTheLatest).
    std::uint64_t m_indexEntriesEnd = std::numeric_limits<std::uint64_t>::max();
    std::array<std::uint8_t, 36> m_signature{};
    std::array<std::uint8_t, kHeaderRecordSize> m_header{};
    std::vector<ResourceDescriptor> m_descriptors;
    std::shared_ptr<CQuickInfoCollectionImpl> m_quickInfo;
    CAnalysisIndex m_index;
    std::shared_ptr<CAnalysisMetaInfoImpl> m_metaInfo;
    std::int32_t m_timeBase = 0;
    bool m_compatibility = false;
    std::mutex m_mutex;
    ICompressorPtr m_compressor;
    CTransformatorCache m_transformators;
    /// The arrays of the scan spectra let go, for the next ones loaded.
    std::shared_ptr<CScanBuffers> m_scanBuffers = std::make_shared<CScanBuffers>();
};

}  // namespace KVRA::QADO::TQF
