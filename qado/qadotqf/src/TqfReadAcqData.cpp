/*
 * Reads a TQF analysis for the data-access layer. CTqfReadAcqData wraps one analysis reader and
 * hands out its meta info, conditions, segments, quick-info table and spectra. Spectra appended by
 * one listing live side by side in one CTqfReadSpectrumBlock, and each spectrum handle shares that
 * block's ownership. A spectrum builds its parameter, profile and line parts on first request and
 * caches them weakly under a lock picked by its address. A listing matches index positions against
 * quick-info rows and sorts the spectra it cannot list into loss categories. It then warns of
 * newly lost numbers and rewrites the selection of table rows and the left-out sets that
 * GetQuickInfo and the GetLeftOutSpectra calls read later.
 */
#include "qadotqf/TqfReadAcqData.h"

#include "TqfReadUtil.h"
#include "qadodef/QADOLog.h"
#include "qadotqf/TqfReadAdapters.h"
#include "qadotqf/TqfReadQuickInfo.h"
#include "qadohelper/StringHelper.h"
#include "tqflib/TqfObjectFactory.h"
#include "tqflib/TqfTrust.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>

namespace KVRA::QADO::TQF {

namespace {
// Raised by RequireHandle when the block is given an empty reader.
constexpr std::int32_t kEmptyReader = 133;
// Thrown by Create when the factory hands back no analysis reader.
constexpr std::int32_t kNoReader = 51;
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Spectrum

namespace {

// The locks of the parts being built: a part's lock is picked by its spectrum's address, so two requests for the
// same part of a spectrum take turns while parts of other spectra are mostly built side by side.
std::mutex& PartLock(const void* spectrum)
{
    // Two spectra can land on the same lock; they then only take turns and do not conflict.
    static std::array<std::mutex, 64> locks;
    // Dividing by the pointer size spreads neighbouring addresses over the locks. With 8-byte
    // pointers, 0x1000 gives 512 % 64 = lock 0 and 0x1008 gives 513 % 64 = lock 1.
    return locks[(reinterpret_cast<std::uintptr_t>(spectrum) / sizeof(void*)) % locks.size()];
}

}  // namespace

// The reader is taken from the block, which keeps it alive for as long as this spectrum exists.
CTqfReadSpectrum::CTqfReadSpectrum(CTqfReadSpectrumBlock& block, std::uint32_t position,
                                   RetentionTimeRecord retentionTime, std::uint32_t segmentIndex)
    : m_block(&block), m_reader(block.Reader()), m_position(position), m_segmentIndex(segmentIndex),
      m_retentionTime(retentionTime)
{
}

namespace {

/// What a part handed out owns: the part made, and the block of its spectrum (so the spectrum and the reader),
/// until its last holder lets go of it. Made before the part's lock is taken: the shared ownership of the part is
/// allocated then, and its failure finds no lock held. It takes the lock only when a part it owns is let go, to drop
/// the spectrum's reference to it (unless a newer part took its place), and lets the part and the block go after it
/// left the lock.
template <class T>
class PartOwner {
public:
    // `last` refers to the spectrum's own cache member. It stays valid because `block` keeps the
    // spectrum's storage alive.
    PartOwner(std::weak_ptr<T>& last, const void* spectrum, std::shared_ptr<CTqfReadSpectrumBlock> block) noexcept
        : m_last(last), m_spectrum(spectrum), m_block(std::move(block))
    {
    }
    // An owner that made no part (the cached part was still alive) ends without taking the lock.
    // If the cache was already refilled by a newer part, it is not expired and is left alone.
    ~PartOwner()
    {
        if (m_made) {
            std::lock_guard<std::mutex> lock(PartLock(m_spectrum));
            if (m_last.expired()) {
                m_last.reset();
            }
        }
    }
    PartOwner(const PartOwner&) = delete;
    PartOwner& operator=(const PartOwner&) = delete;

    void Own(std::shared_ptr<T> made) noexcept { m_made = std::move(made); }

private:
    std::weak_ptr<T>& m_last;
    const void* m_spectrum;
    std::shared_ptr<CTqfReadSpectrumBlock> m_block;  // let go after the part
    // Members are destroyed in reverse order, so the part goes before the block that holds its
    // reader.
    std::shared_ptr<T> m_made;
};

}  // namespace

template <class T, class Create>
std::shared_ptr<T> CTqfReadSpectrum::LazyPart(std::weak_ptr<T>& last, Create create)
{
    // Declared before the lock: where no part is made, it is let go after the lock is left.
    auto owner = std::make_shared<PartOwner<T>>(last, this, m_block->shared_from_this());
    std::lock_guard<std::mutex> lock(PartLock(this));
    // A cached part that some holder still keeps alive is shared; the new owner is dropped unused.
    if (std::shared_ptr<T> part = last.lock()) {
        return part;
    }
    // The part is created while the lock is held, so two requests for the same part never build it
    // twice.
    std::shared_ptr<T> made = create();
    // A failed creation is not cached, so the next request tries again.
    if (!made) {
        last.reset();
        return made;
    }
    T* const raw = made.get();
    owner->Own(std::move(made));
    // Aliasing pointer: it points at the part but counts on the owner. The last holder's release
    // therefore runs ~PartOwner, which clears the cache.
    std::shared_ptr<T> part(std::move(owner), raw);
    // The weak cache expires exactly when the last handed-out pointer goes.
    last = part;
    return part;
}

// The storage is uninitialized bytes for `capacity` spectra; Add constructs them in place one by
// one.
CTqfReadSpectrumBlock::CTqfReadSpectrumBlock(AnalysisReadPtr reader, std::size_t capacity)
    : m_reader(DETAIL::RequireHandle(std::move(reader), kEmptyReader, __FILE__, __LINE__,
                                     "CTqfReadSpectrum::CTqfReadSpectrum")),
      m_capacity(capacity),
      m_storage(std::make_unique_for_overwrite<std::byte[]>(capacity * sizeof(CTqfReadSpectrum)))
{
}

CTqfReadSpectrumBlock::~CTqfReadSpectrumBlock()
{
    // The spectra were placement-constructed into byte storage, so the pointer is laundered before
    // use.
    auto* spectra = std::launder(reinterpret_cast<CTqfReadSpectrum*>(m_storage.get()));
    // Only the m_size constructed spectra are destroyed, newest first.
    for (std::size_t i = m_size; i > 0; --i) {
        spectra[i - 1].~CTqfReadSpectrum();
    }
}

CTqfReadSpectrum& CTqfReadSpectrumBlock::Add(std::uint32_t position, RetentionTimeRecord retentionTime,
                                             std::uint32_t segmentIndex)
{
    // The storage never grows or moves, so the references Add returns stay valid for the block's
    // whole lifetime.
    if (m_size >= m_capacity) {
        throw std::length_error("CTqfReadSpectrumBlock::Add: block full");
    }
    auto* spectrum = ::new (m_storage.get() + m_size * sizeof(CTqfReadSpectrum))
        CTqfReadSpectrum(*this, position, retentionTime, segmentIndex);
    ++m_size;
    return *spectrum;
}

Available CTqfReadSpectrum::GetSegmentIndex(std::int32_t& segmentIndex)
{
    // kNoSegment marks a quick-info row whose segment identifier the analysis does not hand out.
    if (m_segmentIndex == kNoSegment) {
        return Available::No;
    }
    segmentIndex = static_cast<std::int32_t>(m_segmentIndex);
    return Available::Yes;
}

QADO::READ::IMSSpectrumParameterPtr CTqfReadSpectrum::GetSpectrumParameter()
{
    return QADOGuard([&]() {
        return LazyPart(m_parameter, [this]() -> QADO::READ::IMSSpectrumParameterPtr {
            READ::SpectrumConditionPtr condition;
            std::uint32_t spectrumIndex = 0;
            std::uint32_t segment = 0;
            // The reader's spectrum index and segment outputs are not used; the segment comes from
            // the quick-info table at listing time.
            m_reader->GetSpectrum(condition, spectrumIndex, segment, m_position);
            if (!condition) {
                return {};
            }
            // The retention time is the one the listing took from the quick-info row; it does not
            // come from the condition record.
            return std::make_shared<CTQFReadSpectrumParameter>(std::move(condition), m_retentionTime);
        });
    });
}

template <class Adapter, class Record, class T, class Has, class Get>
std::shared_ptr<T> CTqfReadSpectrum::DataPart(std::weak_ptr<T>& last, Has has, Get get)
{
    return QADOGuard([&]() -> std::shared_ptr<T> {
        bool present = false;
        // Presence is checked before the part lock is taken; an absent part returns null without
        // touching the cache.
        has(present);
        if (!present) {
            return nullptr;
        }
        return LazyPart(last, [&]() -> std::shared_ptr<T> {
            Record record;
            // The block number the reader reports is not used.
            std::uint32_t block = 0;
            get(record, block);
            if (!record) {
                return {};
            }
            return std::make_shared<Adapter>(std::move(record));
        });
    });
}

QADO::READ::IMSSpectrumRawDataPtr CTqfReadSpectrum::GetSpectrumRawData()
{
    return DataPart<CTQFReadSpectrumRawData, READ::ScanSpectrumPtr>(
        m_rawData, [this](bool& present) { m_reader->HasScanSpectrum(present, m_position); },
        [this](READ::ScanSpectrumPtr& scan, std::uint32_t& block) {
            m_reader->GetSpectrumParts(scan, block, m_position);
        });
}

QADO::READ::IMSSpectrumReducedDataPtr CTqfReadSpectrum::GetSpectrumReducedData()
{
    return DataPart<CTQFReadSpectrumLineData, READ::LineSpectrumPtr>(
        m_lineData, [this](bool& present) { m_reader->HasLineSpectrum(present, m_position); },
        [this](READ::LineSpectrumPtr& line, std::uint32_t& block) {
            m_reader->GetSpectrumParts(line, block, m_position);
        });
}

// ---------------------------------------------------------------------------------------------------------------
// Analysis

QADO::READ::IAcquiredDataPtr CTqfReadAcqData::Create(const std::string& path, std::int32_t kind)
{
    return QADOGuard([&]() -> QADO::READ::IAcquiredDataPtr {
        const ITQFObjectFactoryPtr factory = CreateTqfObjectFactory(kind);
        // MakeShared receives the factory together with the reader it creates.
        AnalysisReadPtr reader = MakeShared(factory, factory->CreateAnalysisRead(path));
        if (!reader) {
            throw CQADOFactoryException(kNoReader, __FILE__, __LINE__, "CTqfReadAcqData::Create");
        }
        return std::make_shared<CTqfReadAcqData>(std::move(reader), path);
    });
}

CTqfReadAcqData::CTqfReadAcqData(AnalysisReadPtr reader, std::string path)
    : m_path(std::move(path)), m_reader(std::move(reader))
{
}

CGuid CTqfReadAcqData::GetGuid()
{
    return QADOGuard([&]() { return m_reader->GetGuid(); });
}

Available CTqfReadAcqData::GetAnalysisFlag(std::int32_t flag)
{
    // A flag the reader reports as false is answered NotSupported, not No.
    return QADOGuard(
        [&]() { return m_reader->GetAnalysisFlag(flag) ? Available::Yes : Available::NotSupported; });
}

Available CTqfReadAcqData::GetRunGuid(CGuid& runGuid)
{
    return QADOGuard([&]() {
        // The nil GUID is still written to `runGuid` before No is returned.
        runGuid = m_reader->GetRunGuid();
        return AvailableIf(!runGuid.IsNil());
    });
}

bool CTqfReadAcqData::IsAcquisitionRunning()
{
    return QADOGuard([&]() { return m_reader->IsAcquisitionRunning(); });
}

READ::QuickInfoCollectionPtr CTqfReadAcqData::LoadQuickInfoCollection()
{
    // A loaded collection is kept for later calls; a failed load is tried again on the next call.
    if (!m_quickInfo) {
        m_reader->GetQuickInfoCollection(m_quickInfo);
    }
    return m_quickInfo;
}

Available CTqfReadAcqData::UpdateQuickInfo()
{
    return QADOGuard([&]() {
        const READ::QuickInfoCollectionPtr collection = LoadQuickInfoCollection();
        if (!collection) {
            return Available::No;
        }
        // The reader is refreshed first, and only then is the cached collection updated.
        m_reader->Refresh();
        collection->Update();
        return Available::Yes;
    });
}

QADO::READ::IAcquiredDataMetaInfoPtr CTqfReadAcqData::GetMetaInfo()
{
    return QADOGuard([&]() -> QADO::READ::IAcquiredDataMetaInfoPtr {
        // The meta-info record is cached; every call wraps it in a new adapter.
        if (!m_metaInfo) {
            m_reader->GetAnalysisMetaInfo(m_metaInfo);
        }
        if (!m_metaInfo) {
            return nullptr;
        }
        return std::make_shared<CTqfReadAcqDataMetaInfo>(m_metaInfo);
    });
}

QADO::READ::IInstrumentInfoPtr CTqfReadAcqData::GetInstrumentInfo()
{
    return QADOGuard([&]() -> QADO::READ::IInstrumentInfoPtr {
        READ::InstrumentInfoPtr info;
        m_reader->GetInstrumentInfo(info);
        if (!info) {
            return nullptr;
        }
        return std::make_shared<CTqfReadInstrumentInfo>(std::move(info));
    });
}

QADO::READ::IAcquiredDataParameterPtr CTqfReadAcqData::GetAcquiredDataParameter()
{
    return QADOGuard([&]() -> QADO::READ::IAcquiredDataParameterPtr {
        READ::AnalysisConditionPtr condition;
        m_reader->GetAnalysisCondition(condition);
        if (!condition) {
            return nullptr;
        }
        return std::make_shared<CTqfReadAcquiredDataParameter>(std::move(condition));
    });
}

QADO::READ::IQuickInfoPtr CTqfReadAcqData::GetQuickInfo()
{
    return QADOGuard([&]() -> QADO::READ::IQuickInfoPtr {
        READ::QuickInfoCollectionPtr collection = LoadQuickInfoCollection();
        if (!collection) {
            return nullptr;
        }
        // The adapter shares m_rows, which AppendSpectra rewrites in place. A table handed out
        // earlier therefore follows the rows of the latest listing.
        return std::make_shared<CTqfReadQuickInfo>(std::move(collection), m_rows);
    });
}

QADO::READ::IAnalysisExtensionPtr CTqfReadAcqData::GetAnalysisExtension()
{
    return nullptr;
}

Available CTqfReadAcqData::AppendSegments(QADO::READ::SegmentList& segments, std::uint32_t count)
{
    // Nothing is read when the list already holds `count` segments. Otherwise only the missing
    // indices are read: with 2 held and a count of 5, indices 2, 3 and 4.
    if (count == 0 || segments.size() >= count) {
        return Available::No;
    }
    segments.reserve(count);
    for (std::uint32_t i = static_cast<std::uint32_t>(segments.size()); i < count; ++i) {
        std::uint32_t segmentIndex = 0;
        READ::SegmentConditionPtr condition;
        m_reader->GetSegment(segmentIndex, condition, i);
        if (!condition) {
            // A missing condition empties the whole list, including the segments that were already
            // held.
            segments.clear();
            return Available::No;
        }
        segments.push_back(std::make_shared<CTqfReadSegment>(std::move(condition)));
    }
    return Available::Yes;
}

Available CTqfReadAcqData::GetSegments(QADO::READ::SegmentList& segments)
{
    return QADOGuard([&]() {
        segments.clear();
        std::uint32_t count = 0;
        m_reader->GetNumberOfSegments(count);
        return AppendSegments(segments, count);
    });
}

Available CTqfReadAcqData::GetSegmentsEx(QADO::READ::SegmentList& segments)
{
    return GetSegments(segments);
}

std::vector<double> CTqfReadAcqData::GetRetentionTimes()
{
    const READ::QuickInfoCollectionPtr collection = LoadQuickInfoCollection();
    return collection ? RetentionTimesInSeconds(*collection) : std::vector<double>();
}

std::vector<CTqfReadAcqData::ListedSpectrum> CTqfReadAcqData::ListedSpectra(
    std::uint32_t count, const READ::IQuickInfoCollection& collection, LostSpectra& lost)
{
    std::vector<std::uint32_t> positions;
    m_reader->GetSpectrumConditionPositions(positions);
    // Positions at or past the spectrum count are dropped from the back. This relies on the
    // positions being ascending.
    while (!positions.empty() && positions.back() >= count) {
        positions.pop_back();
    }
    // Spectra whose records "analysis.tqf" does not hold whole are named as such, and only as such; those left
    // out with their segment are named with the segment.
    m_reader->GetLeftOutSpectra(lost.recordsNotWhole);
    m_reader->GetSpectraOfLostSegments(lost.withTheirSegment);
    // binary_search requires recordsNotWhole and each lost segment's positions to be sorted.
    const auto leftOut = [&lost](std::uint32_t position) {
        return std::binary_search(lost.recordsNotWhole.begin(), lost.recordsNotWhole.end(), position) ||
               std::any_of(lost.withTheirSegment.begin(), lost.withTheirSegment.end(),
                           [position](const READ::SpectraOfLostSegment& segment) {
                               return std::binary_search(segment.positions.begin(), segment.positions.end(),
                                                         position);
                           });
    };
    std::vector<std::uint32_t> numbers;
    // numbers[r] is the spectrum number of quick-info row r.
    collection.GetSpectrumIndices(numbers);
    std::string index;
    bool namesOtherRecords = false;
    m_reader->GetIndexSideFile(index, namesOtherRecords);
    if (!index.empty()) {
        // The not-in-the-analysis set is computed only when the reader names an index side file.
        lost.notInTheAnalysis = Trust::NotInTheAnalysis(lost.recordsNotWhole, numbers);
    }
    // Both are in the order of the spectrum numbers: they are walked side by side.
    std::vector<ListedSpectrum> listed;
    listed.reserve(std::min(positions.size(), numbers.size()));
    std::size_t p = 0;
    std::size_t r = 0;
    // Positions {0,1,3} against numbers {0,2,3}: 0 is listed with row 0, position 1 has no quick
    // info, number 2 has no index entry (unless it is left out), and 3 is listed with row 2.
    while (p < positions.size() && r < numbers.size()) {
        if (positions[p] == numbers[r]) {
            // Each listed spectrum pairs its index position with its quick-info row.
            listed.push_back({positions[p++], static_cast<std::uint32_t>(r++)});
        } else if (positions[p] < numbers[r]) {
            lost.withoutQuickInfo.push_back(positions[p++]);
        } else {
            const std::uint32_t number = numbers[r++];
            if (!leftOut(number)) {
                lost.withoutIndexEntry.push_back(number);
            }
        }
    }
    // What only one of them describes at the end may still be added by an acquisition.
    const bool running = m_reader->IsAcquisitionRunning();
    // During an acquisition the unmatched tails are neither listed nor reported.
    if ((p < positions.size() || r < numbers.size()) && !running) {
        for (; r < numbers.size(); ++r) {
            if (!leftOut(numbers[r])) {
                lost.withoutIndexEntry.push_back(numbers[r]);
            }
        }
        lost.withoutQuickInfo.insert(lost.withoutQuickInfo.end(), positions.begin() + static_cast<std::ptrdiff_t>(p),
                                       positions.end());
    }
    // A spectrum that lost both its condition entry and its quick-info entry is known by its other parts only.
    if (!running) {
        std::vector<std::uint32_t> partsOnly;
        m_reader->GetPositionsWithoutCondition(partsOnly);
        // The row numbers are copied and sorted for binary_search; the merge above used them in
        // row order.
        std::vector<std::uint32_t> described = numbers;
        std::sort(described.begin(), described.end());
        for (const std::uint32_t position : partsOnly) {
            if (position < count && !std::binary_search(described.begin(), described.end(), position)) {
                lost.withoutConditionOrQuickInfo.push_back(position);
            }
        }
    }
    return listed;
}

void CTqfReadAcqData::WarnOfLostSpectra(const LostSpectra& lost)
{
    // m_listing counts listings, so a mark taken before this one sees its listing as changed.
    std::lock_guard lock(m_leftOutMutex);
    ++m_listing;
    // m_leftOut is rebuilt from every category of this listing, then sorted and deduplicated at
    // the end.
    m_leftOut.clear();
    WarnOfLost(lost.withoutIndexEntry, m_lostWarned.withoutIndexEntry, Trust::LossText(Trust::Loss::WithoutIndexEntry));
    WarnOfLost(lost.withoutQuickInfo, m_lostWarned.withoutQuickInfo, Trust::LossText(Trust::Loss::WithoutQuickInfo));
    // Named by the caller (GetLeftOutSpectraByReason), in one line with those lost where they were loaded.
    m_recordsNotWhole = lost.recordsNotWhole;
    m_leftOut.insert(m_leftOut.end(), lost.recordsNotWhole.begin(), lost.recordsNotWhole.end());
    m_notInTheAnalysis = lost.notInTheAnalysis;
    m_leftOut.insert(m_leftOut.end(), lost.notInTheAnalysis.begin(), lost.notInTheAnalysis.end());
    m_ofLostSegments = lost.withTheirSegment;
    for (const READ::SpectraOfLostSegment& segment : m_ofLostSegments) {
        m_leftOut.insert(m_leftOut.end(), segment.positions.begin(), segment.positions.end());
    }
    // Spectra without condition or quick info are warned of here; records not whole and spectra of
    // lost segments are only recorded.
    WarnOfLost(lost.withoutConditionOrQuickInfo, m_lostWarned.withoutConditionOrQuickInfo,
               Trust::LossText(Trust::Loss::WithoutConditionOrQuickInfo));
    std::sort(m_leftOut.begin(), m_leftOut.end());
    m_leftOut.erase(std::unique(m_leftOut.begin(), m_leftOut.end()), m_leftOut.end());
}

void CTqfReadAcqData::WarnOfLost(const std::vector<std::uint32_t>& numbers, std::size_t& warned, const char* why)
{
    // Every number joins m_leftOut, but only the ones past `warned` are logged. With 3 warned and
    // 5 numbers, numbers[3] and numbers[4] are logged and `warned` becomes 5. A list that shrinks
    // logs nothing.
    m_leftOut.insert(m_leftOut.end(), numbers.begin(), numbers.end());
    if (numbers.size() <= warned) {
        return;
    }
    NameLost(std::vector<std::uint32_t>(numbers.begin() + static_cast<std::ptrdiff_t>(warned), numbers.end()), why);
    warned = numbers.size();
}

void CTqfReadAcqData::NameLost(const std::vector<std::uint32_t>& numbers, const char* why) const
{
    if (numbers.empty()) {
        return;
    }
    // A long list is cut short; the count still tells how many there are.
    constexpr std::size_t kNamed = 20;
    const std::string text = ListShortened(numbers.size(), kNamed, [&](std::size_t i) {
        // Spectra are named one-based. The 64-bit sum keeps a number of 4294967295 from wrapping
        // to 0.
        return std::to_string(std::uint64_t{numbers[i]} + 1);
    });
    QADOLog::Log(m_path + ": spectr" + (numbers.size() == 1 ? "um " : "a ") + text + why, kQADOLogWarning);
}

std::int32_t CTqfReadAcqData::AppendSpectra(QADO::READ::SpectrumList& spectra, std::uint32_t count)
{
    if (count == 0 || spectra.size() >= count) {
        return kNothingToAppend;
    }
    const READ::QuickInfoCollectionPtr collection = LoadQuickInfoCollection();
    if (!collection) {
        return kNothingToAppend;
    }
    LostSpectra lost;
    const std::vector<ListedSpectrum> listed = ListedSpectra(count, *collection, lost);
    WarnOfLostSpectra(lost);
    // The summary table shows the rows of the list; only a list that leaves rows out needs a selection (rows the
    // table holds beyond the list too: an acquisition writes its quick-info entry before the index catches up).
    m_rows->rows.resize(listed.size());
    bool inOrder = true;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        m_rows->rows[k] = listed[k].row;
        inOrder = inOrder && listed[k].row == k;
    }
    // Listed rows 0, 1, 2 against a table of 4 entries select; rows 0, 2 select as well.
    m_rows->selecting = !inOrder || listed.size() != collection->GetNumberOfEntries();
    const auto spectrumCount = static_cast<std::uint32_t>(listed.size());
    // spectrumCount counts all listed spectra. A caller already holding that many gets nothing
    // new.
    if (spectra.size() >= spectrumCount) {
        return kNothingToAppend;
    }
    std::vector<double> times = GetRetentionTimes();
    const bool timesValid = !times.empty();
    std::vector<std::uint32_t> segmentIndices;
    collection->GetSegmentIndices(segmentIndices);
    // A spectrum's segment is the one of its identifier, wherever the analysis hands that out.
    std::vector<std::uint32_t> segmentIds;
    m_reader->GetSegmentIdentifiers(segmentIds);
    // A segment identifier is its segment index + 1, and the result is its position among the
    // identifiers. lower_bound needs segmentIds sorted. With identifiers {1,2,4}, segment index 3
    // maps to 2 and segment index 2 to kNoSegment.
    const auto segmentOf = [&segmentIds](std::uint32_t segmentIndex) {
        const std::uint32_t identifier = segmentIndex + 1;
        const auto found = std::lower_bound(segmentIds.begin(), segmentIds.end(), identifier);
        return found != segmentIds.end() && *found == identifier
                   ? static_cast<std::uint32_t>(found - segmentIds.begin())
                   : CTqfReadSpectrum::kNoSegment;
    };
    spectra.reserve(spectrumCount);
    // One block for the spectra appended now; each handle shares the block's ownership.
    const auto first = static_cast<std::uint32_t>(spectra.size());
    // The block is sized to exactly the spectra appended now, so Add cannot overflow it.
    const auto block = std::make_shared<CTqfReadSpectrumBlock>(m_reader, spectrumCount - first);
    for (std::uint32_t i = first; i < spectrumCount; ++i) {
        const std::uint32_t row = listed[i].row;
        // A row past the end of the times gets 0.0, flagged valid whenever the table holds any
        // times.
        const RetentionTimeRecord time{row < times.size() ? times[row] : 0.0, timesValid};
        const std::uint32_t segment =
            row < segmentIndices.size() ? segmentOf(segmentIndices[row]) : CTqfReadSpectrum::kNoSegment;
        CTqfReadSpectrum& spectrum = block->Add(listed[i].position, time, segment);
        // Aliasing handle: it points at the spectrum but shares ownership of the whole block.
        spectra.push_back(QADO::READ::IMSSpectrumPtr(block, &spectrum));
    }
    // The code depends on the total listed; a call that appends the last of several spectra still
    // reports times.
    if (spectrumCount == 1) {
        return kSingleSpectrum;
    }
    return timesValid ? kWithRetentionTimes : kWithoutRetentionTimes;
}

std::uint32_t CTqfReadAcqData::NumberOfSpectra()
{
    std::uint32_t count = 0;
    m_reader->GetNumberOfSpectra(count);
    return count;
}

Available CTqfReadAcqData::GetSpectra(QADO::READ::SpectrumList& spectra)
{
    return QADOGuard([&]() {
        spectra.clear();
        // The listing runs even for a count of 0, but AppendSpectra returns before touching
        // anything in that case.
        AppendSpectra(spectra, NumberOfSpectra());
        return AvailableIf(!spectra.empty());
    });
}

Available CTqfReadAcqData::GetSpectraEx(QADO::READ::SpectrumList& spectra)
{
    return QADOGuard([&]() {
        m_reader->Unused13();
        return GetSpectra(spectra);
    });
}

Available CTqfReadAcqData::AppendSpectra(QADO::READ::SpectrumList& spectra)
{
    return QADOGuard([&]() {
        // Yes even when nothing was appended.
        AppendSpectra(spectra, NumberOfSpectra());
        return Available::Yes;
    });
}

Available CTqfReadAcqData::GetSpectrumByRetentionTime(QADO::READ::RetentionTimeIndex& index)
{
    return QADOGuard([&]() {
        index.clear();
        const std::vector<double> times = GetRetentionTimes();
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Each time maps to its quick-info row number, not to its place in the spectrum list.
            index.emplace(times[i], static_cast<std::int32_t>(i));
        }
        return AvailableIf(!times.empty());
    });
}

Available CTqfReadAcqData::GetSpectrumByGuid(QADO::READ::SpectrumGuidMap& spectra)
{
    spectra.clear();
    return Available::No;
}

AnalysisDescriptor CTqfReadAcqData::GetAnalysisDescriptor()
{
    return QADOGuard([&]() { return m_reader->GetAnalysisDescriptor(); });
}

std::vector<std::uint32_t> CTqfReadAcqData::RecordsNotWhole(std::vector<std::uint32_t>& leftOut)
{
    std::vector<std::uint32_t> lost;
    // The reader is asked before the lock is taken.
    m_reader->GetSpectraLostWhenLoaded(lost);
    std::lock_guard lock(m_leftOutMutex);
    leftOut.clear();
    // set_union needs sorted input; m_leftOut is kept sorted by WarnOfLostSpectra.
    std::set_union(m_leftOut.begin(), m_leftOut.end(), lost.begin(), lost.end(), std::back_inserter(leftOut));
    std::vector<std::uint32_t> notWhole;
    std::set_union(m_recordsNotWhole.begin(), m_recordsNotWhole.end(), lost.begin(), lost.end(),
                   std::back_inserter(notWhole));
    // The returned set joins the records not whole with those lost where they were loaded;
    // `leftOut` joins every left-out spectrum with the latter.
    return notWhole;
}

Available CTqfReadAcqData::GetLeftOutSpectra(std::vector<std::uint32_t>& positions)
{
    return QADOGuard([&]() {
        RecordsNotWhole(positions);
        return AvailableIf(!positions.empty());
    });
}

Available CTqfReadAcqData::GetLeftOutSpectraSince(QADO::READ::LeftOutSpectraMark& mark,
                                                  std::vector<std::uint32_t>& positions, bool& whole)
{
    return QADOGuard([&]() {
        {
            std::lock_guard lock(m_leftOutMutex);
            // With mark.listing equal to m_listing and mark.given 5, only the spectra lost when
            // loaded after the fifth are returned. After a newer listing, the whole left-out set
            // is returned and the mark moves to that listing.
            whole = mark.listing != m_listing;
        }
        // The spectra lost where they were loaded stay lost over listings: a caller told of a listing takes the
        // later ones alone.
        auto given = static_cast<std::size_t>(whole ? 0 : mark.given);
        m_reader->GetSpectraLostWhenLoadedSince(given, positions);
        // The reader advances `given`, so the next call continues where this one ended.
        mark.given = given;
        if (whole) {
            // Sorted for set_union; the reader's order is not relied on here.
            std::sort(positions.begin(), positions.end());
            std::vector<std::uint32_t> lost;
            lost.swap(positions);
            std::lock_guard lock(m_leftOutMutex);
            std::set_union(m_leftOut.begin(), m_leftOut.end(), lost.begin(), lost.end(), std::back_inserter(positions));
            mark.listing = m_listing;
        }
        return AvailableIf(!positions.empty());
    });
}

Available CTqfReadAcqData::GetLeftOutSpectraByReason(std::vector<QADO::READ::LeftOutSpectra>& reasons)
{
    return QADOGuard([&]() {
        reasons.clear();
        std::vector<std::uint32_t> leftOut;
        // Whether the index named a record beyond the data file or the record turned out damaged where it was
        // loaded, the spectrum is lost for one reason.
        Trust::LossesFound found;
        found.dataFile = m_path;
        // The left-out union written to `leftOut` is not used further; only the not-whole set is
        // passed on.
        found.notWhole = RecordsNotWhole(leftOut);
        m_reader->GetSpectraWhosePeaksContradictTheirSummary(found.peaksContradicted);
        m_reader->GetIndexSideFile(found.indexSideFile, found.indexNamesOtherRecords);
        {
            // The loss sets of the last listing are copied under the lock that WarnOfLostSpectra
            // writes them under.
            std::lock_guard lock(m_leftOutMutex);
            found.notInTheAnalysis = m_notInTheAnalysis;
            for (const READ::SpectraOfLostSegment& segment : m_ofLostSegments) {
                found.withTheirSegment.emplace_back(segment.segment, segment.positions);
            }
        }
        // Trust::NameLosses groups the collected sets into named reasons; each one becomes an
        // entry in the output list.
        for (Trust::NamedLoss& loss : Trust::NameLosses(found)) {
            reasons.push_back({std::move(loss.file), std::move(loss.why), std::move(loss.positions)});
        }
        return AvailableIf(!reasons.empty());
    });
}

}  // namespace KVRA::QADO::TQF
