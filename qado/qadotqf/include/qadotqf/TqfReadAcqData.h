#pragma once
// A TQF analysis as the data-access layer reads it: the analysis adapter over one container reader, and the
// spectrum adapter that builds each part of a spectrum on first request.

#include "qadogeneric/ReadInterfaces.h"
#include "qadotqf/TqfReadQuickInfo.h"
#include "qadotqf/TqfReadSpectrumParts.h"
#include "tqflib/TqfAnalysisReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

using AnalysisReadPtr = std::shared_ptr<READ::IAnalysis>;

class CTqfReadSpectrumBlock;

/// One spectrum of a TQF analysis: its position in the reader and what the quick-info table said about it. The
/// spectra of one listing live together in a CTqfReadSpectrumBlock, which holds the reader for all of them; a
/// spectrum handed out keeps its block (and so the reader) alive. A spectrum takes about 90 bytes.
class CTqfReadSpectrum : public QADO::READ::IMSSpectrum {
public:
    /// No segment in the quick-info table.
    static constexpr std::uint32_t kNoSegment = 0xFFFFFFFFu;

    /// Made by its block only.
    CTqfReadSpectrum(CTqfReadSpectrumBlock& block, std::uint32_t position, RetentionTimeRecord retentionTime,
                     std::uint32_t segmentIndex);

    Available GetSegmentIndex(std::int32_t& segmentIndex) override;
    /// The parts are built on first request and shared while somebody holds them; once every holder let go,
    /// the next request builds them anew (reading their records again).
    QADO::READ::IMSSpectrumParameterPtr GetSpectrumParameter() override;
    /// Empty when the spectrum has no scan record.
    QADO::READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override;
    /// Empty when the spectrum has no line record.
    QADO::READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override;
    /// Its position in the reader: its spectrum number - 1, however many numbers before it have no spectrum.
    Available GetPositionInAnalysis(std::uint32_t& position) override
    {
        position = m_position;
        return Available::Yes;
    }

private:
    /// The part of `last` while somebody holds it, else the one `create` builds (then remembered). Two threads
    /// asking for the same part get the same object, built once. When the last holder lets go of a part, the
    /// reference to it is dropped too, so a part no longer held takes no memory.
    template <class T, class Create>
    std::shared_ptr<T> LazyPart(std::weak_ptr<T>& last, Create create);

    /// The raw or line data part: empty when `has` says the spectrum has no such record; `get` loads the record.
    template <class Adapter, class Record, class T, class Has, class Get>
    std::shared_ptr<T> DataPart(std::weak_ptr<T>& last, Has has, Get get);

    CTqfReadSpectrumBlock* m_block;
    READ::IAnalysis* m_reader;
    std::uint32_t m_position;
    std::uint32_t m_segmentIndex;
    RetentionTimeRecord m_retentionTime;
    std::weak_ptr<QADO::READ::IMSSpectrumParameter> m_parameter;
    std::weak_ptr<QADO::READ::IMSSpectrumRawData> m_rawData;
    std::weak_ptr<QADO::READ::IMSSpectrumReducedData> m_lineData;
};

/// The spectra of one listing in one allocation, and the reader they read through.
class CTqfReadSpectrumBlock : public std::enable_shared_from_this<CTqfReadSpectrumBlock> {
public:
    /// Room for `capacity` spectra; an empty reader raises CQADOContentException 133.
    CTqfReadSpectrumBlock(AnalysisReadPtr reader, std::size_t capacity);
    ~CTqfReadSpectrumBlock();
    CTqfReadSpectrumBlock(const CTqfReadSpectrumBlock&) = delete;
    CTqfReadSpectrumBlock& operator=(const CTqfReadSpectrumBlock&) = delete;

    /// Makes the next spectrum (at most `capacity` of them).
    CTqfReadSpectrum& Add(std::uint32_t position, RetentionTimeRecord retentionTime, std::uint32_t segmentIndex);
    READ::IAnalysis* Reader() const noexcept { return m_reader.get(); }

private:
    AnalysisReadPtr m_reader;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    std::unique_ptr<std::byte[]> m_storage;
};

/// The analysis adapter. Its two caches (meta information, quick-info collection) are filled without locking:
/// one thread at a time uses an object.
class CTqfReadAcqData : public QADO::READ::IAcquiredData {
public:
    /// Has the object factory of `kind` create the reader of `path`; an empty reader raises
    /// CQADOFactoryException 51.
    static QADO::READ::IAcquiredDataPtr Create(const std::string& path, std::int32_t kind);

    CTqfReadAcqData(AnalysisReadPtr reader, std::string path);

    CGuid GetGuid() override;
    Available GetAnalysisFlag(std::int32_t flag) override;
    Available GetRunGuid(CGuid& runGuid) override;
    bool IsAcquisitionRunning() override;
    /// Refreshes the reader's index and reads the quick-info entries added since; No without a table.
    Available UpdateQuickInfo() override;
    QADO::READ::IAcquiredDataMetaInfoPtr GetMetaInfo() override;
    QADO::READ::IInstrumentInfoPtr GetInstrumentInfo() override;
    QADO::READ::IAcquiredDataParameterPtr GetAcquiredDataParameter() override;
    QADO::READ::IQuickInfoPtr GetQuickInfo() override;
    QADO::READ::IAnalysisExtensionPtr GetAnalysisExtension() override;
    Available GetSegments(QADO::READ::SegmentList& segments) override;
    Available GetSegmentsEx(QADO::READ::SegmentList& segments) override;
    Available GetSpectra(QADO::READ::SpectrumList& spectra) override;
    Available GetSpectraEx(QADO::READ::SpectrumList& spectra) override;
    /// Completes the list up to the reader's spectrum count; always Yes.
    Available AppendSpectra(QADO::READ::SpectrumList& spectra) override;
    Available GetSpectrumByRetentionTime(QADO::READ::RetentionTimeIndex& index) override;
    /// The TQF reader has no spectrum GUIDs: an empty map and No.
    Available GetSpectrumByGuid(QADO::READ::SpectrumGuidMap& spectra) override;
    AnalysisDescriptor GetAnalysisDescriptor() override;
    /// Every spectrum the last listing left out, and every spectrum whose records turned out not whole where they
    /// were loaded since the analysis was opened. Logs nothing.
    Available GetLeftOutSpectra(std::vector<std::uint32_t>& positions) override;
    /// Those of GetLeftOutSpectra since `mark`: the whole list where the analysis was listed since, else the
    /// spectra lost where they were loaded since. Logs nothing.
    Available GetLeftOutSpectraSince(QADO::READ::LeftOutSpectraMark& mark, std::vector<std::uint32_t>& positions,
                                     bool& whole) override;
    /// The spectra whose records "analysis.tqf" does not hold whole, those the last listing left out for that and
    /// those lost where they were loaded, in one reason; the listing names the spectra it leaves out for other
    /// reasons itself. Logs nothing.
    Available GetLeftOutSpectraByReason(std::vector<QADO::READ::LeftOutSpectra>& reasons) override;

    /// Appends segments from the current size of `segments` up to `count`; No with `segments` emptied when the
    /// reader delivers no condition for one of them; No with `segments` unchanged when nothing is missing.
    Available AppendSegments(QADO::READ::SegmentList& segments, std::uint32_t count);
    /// Appends the spectra among the first `count` positions of the reader, from the current size of `spectra` on.
    /// A spectrum is listed when the index names its condition and the quick-info table has its entry (matched by
    /// spectrum number); numbers the writer used up without writing the spectrum have neither. A spectrum that has
    /// one but not the other is left out, and said once in a warning, when a later spectrum has both or nobody
    /// writes the analysis any more; until then an acquisition may still add what it lacks. -1 when nothing was
    /// missing (or count is 0); else 1 for a single spectrum, 256 with retention times, 16 without.
    std::int32_t AppendSpectra(QADO::READ::SpectrumList& spectra, std::uint32_t count);
    /// Seconds of every quick-info entry; empty without a table or without retention times.
    std::vector<double> GetRetentionTimes();

    static constexpr std::int32_t kNothingToAppend = -1;
    static constexpr std::int32_t kSingleSpectrum = 1;
    static constexpr std::int32_t kWithoutRetentionTimes = 16;
    static constexpr std::int32_t kWithRetentionTimes = 256;

private:
    /// The cached collection, asked for until the reader has one.
    READ::QuickInfoCollectionPtr LoadQuickInfoCollection();
    std::uint32_t NumberOfSpectra();
    /// A spectrum of the list: its position in the reader and its row of the quick-info table.
    struct ListedSpectrum {
        std::uint32_t position;
        std::uint32_t row;
    };
    /// The numbers (counted from 0) of the spectra left out of the list, by why; each kind is named in a warning of
    /// its own.
    struct LostSpectra {
        std::vector<std::uint32_t> withoutIndexEntry;  ///< quick-info entries without index entry
        std::vector<std::uint32_t> withoutQuickInfo;   ///< index entries without quick-info entry
        /// Index entries whose condition record "analysis.tqf" does not hold whole.
        std::vector<std::uint32_t> recordsNotWhole;
        /// Of those, the spectra no quick-info row lists either: the index side file alone names them (one of a
        /// longer run, say), and the analysis does not have them.
        std::vector<std::uint32_t> notInTheAnalysis;
        /// Index entries of spectra left out with their segment, whose record is not whole, by segment.
        std::vector<READ::SpectraOfLostSegment> withTheirSegment;
        /// Index entries of parts (scan, line records) of spectra that have neither a condition entry nor a
        /// quick-info entry.
        std::vector<std::uint32_t> withoutConditionOrQuickInfo;
    };
    /// How many lost spectra of each kind were warned of already.
    struct LostSpectraWarned {
        std::size_t withoutIndexEntry = 0;
        std::size_t withoutQuickInfo = 0;
        std::size_t withoutConditionOrQuickInfo = 0;
    };
    /// The spectra below `count` that the index and the quick-info table both describe, in order. Left out are the
    /// numbers described by one of them only, by kind, except at the end while an acquisition writes, and those
    /// whose records the reader left out.
    std::vector<ListedSpectrum> ListedSpectra(std::uint32_t count, const READ::IQuickInfoCollection& collection,
                                              LostSpectra& lost);
    /// Warns once of the spectrum numbers lost since the last warning, one line per kind, except those whose records
    /// are not whole (named by the caller, GetLeftOutSpectraByReason); they all, those warned of before included,
    /// become the spectra left out (GetLeftOutSpectra).
    void WarnOfLostSpectra(const LostSpectra& lost);
    /// Warns of `numbers` from the `warned`-th on (none when there are no more), with `why` after them, and counts
    /// them as warned of; all of `numbers` are left out.
    void WarnOfLost(const std::vector<std::uint32_t>& numbers, std::size_t& warned, const char* why);
    /// The spectra whose records are not whole (the last listing's and those lost where loaded), ascending; every
    /// spectrum left out into `leftOut`, ascending.
    std::vector<std::uint32_t> RecordsNotWhole(std::vector<std::uint32_t>& leftOut);
    /// One warning naming `numbers` (counted from 0), with `why` after them; none when there are none.
    void NameLost(const std::vector<std::uint32_t>& numbers, const char* why) const;

    std::string m_path;
    AnalysisReadPtr m_reader;
    READ::AnalysisMetaInfoPtr m_metaInfo;
    READ::QuickInfoCollectionPtr m_quickInfo;
    /// The quick-info rows of the list, shared with the summary tables handed out.
    std::shared_ptr<QuickInfoRowSelection> m_rows = std::make_shared<QuickInfoRowSelection>();
    LostSpectraWarned m_lostWarned;
    /// The spectra of every kind the last listing lost (WarnOfLost), ascending.
    std::vector<std::uint32_t> m_leftOut;
    /// The spectra the last listing lost as ones whose condition record is not whole, ascending.
    std::vector<std::uint32_t> m_recordsNotWhole;
    /// The spectra the last listing lost as ones the index side file alone names, ascending.
    std::vector<std::uint32_t> m_notInTheAnalysis;
    /// The spectra of the last listing left out with their segment, named by the caller (GetLeftOutSpectraByReason).
    std::vector<READ::SpectraOfLostSegment> m_ofLostSegments;
    /// Counts the listings, from 1 (GetLeftOutSpectraSince).
    std::uint64_t m_listing = 1;
    /// Guards what the listings and the questions for the spectra left out share.
    std::mutex m_leftOutMutex;
};

}  // namespace KVRA::QADO::TQF
