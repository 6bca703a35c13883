#include "tqflib/TqfAnalysisReader.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecordReader.h"
#include "ztl/FileBinary.h"
#include "ztl/FileHelper.h"
#include "ztl/LittleEndian.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CGuid;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

constexpr const char* kSource = "tqfanalysisread";
constexpr const char* kIndexFileName = "analysis.tqf_idx";
constexpr const char* kQuickInfoFileName = "analysis.tqf_xtr";
constexpr const char* kCalibrationFileName = "calib.bin";
/// A side file names another container than "analysis.tqf".
constexpr int kOtherContainer = 131;

/// Why a side file of a closed analysis was set aside, by its open code.
std::string SetAsideReason(int code)
{
    switch (code) {
    case 120:
        return "is missing";
    case kOtherContainer:
        return "belongs to another analysis";
    case 164:
        return "has opening records that do not read";
    case 304:
        return "is of another format version";
    default:
        return "could not be opened (code " + std::to_string(code) + ")";
    }
}
/// "calib.bin" exists but cannot be read (the writer reports a file it cannot create with the same code).
constexpr std::int32_t kCalibrationFileUnreadable = 98;

// Offsets of the signature record: meta-information head, quick-info table, index table.
constexpr std::size_t kSignatureMetaInfo = 12;
constexpr std::size_t kSignatureQuickInfo = 20;
constexpr std::size_t kSignatureIndexTable = 28;
constexpr std::size_t kHeaderCompressionFlag = 74;

// The type half of the record head at the file position; the position is left where it was.
std::uint16_t PeekRecordType(CFileAccessLOWSTDIO& file)
{
    const std::uint64_t position = GetFilePosition(file);
    std::uint8_t head[kRecordHeadSize] = {};
    ReadFromFile(file, head, sizeof head);
    SetFilePosition(file, position);
    return DecodeLittleEndian<std::uint16_t>(head + 4);
}

// Whether the signature at the start of "analysis.tqf" names the quick-info and index tables that the writer
// adds when it closes the analysis. The position is left at 0.
bool SignatureNamesClosingTables(CFileAccessLOWSTDIO& file)
{
    std::array<std::uint8_t, 36> signature{};
    if (GetFileLength(file) < signature.size()) {
        return false;
    }
    ReadFromFile(file, signature.data(), signature.size());
    SetFilePosition(file, 0);
    return DecodeLittleEndian<std::uint16_t>(signature.data() + 4) == kTypeSignature &&
           DecodeLittleEndian<std::uint64_t>(signature.data() + kSignatureQuickInfo) != 0 &&
           DecodeLittleEndian<std::uint64_t>(signature.data() + kSignatureIndexTable) != 0;
}

enum class SideFileState { Missing, Incomplete, Present };

// A side file of a closed analysis that cannot hold its two opening records never will: no writer is left to
// complete it, so it is not even opened.
SideFileState ClosedSideFileState(const std::string& directory, const char* fileName)
{
    bool beingWritten = false;
    int code = 0;
    std::string path;
    std::string folder = directory;
    CheckForReadingStatus(beingWritten, code, path, folder, fileName);
    if (code != 0) {
        return SideFileState::Missing;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size < kSideFileFirstRecord ? SideFileState::Incomplete : SideFileState::Present;
}

// Runs `load` on a table inside "analysis.tqf"; false when the table cannot be read (the side file then stays in
// charge, as for an analysis whose tables are not looked at).
template <class Load>
bool TryInFileTable(Load load)
{
    try {
        load();
        return true;
    } catch (const CQADOBaseException&) {
        return false;
    }
}

// Loads the line or scan part at `offset` under the new object's own lock; an absent part (offset 0) is a warning
// and gives an empty handle with both indices 0.
template <class Part, class Transformator, class Load>
std::shared_ptr<Part> LoadSpectrumPart(CFileAccessLOWSTDIO& file, std::uint64_t offset, const char* kind,
                                       std::uint32_t pos, Transformator transformator, std::uint32_t& spectrumIndex,
                                       std::uint32_t& block, Load load)
{
    if (offset == 0) {
        spectrumIndex = 0;
        block = 0;
        QADOLog::LogException(CQADOContentException(135, kSource, 60, std::string("no tqf ") + kind +
                                                                          " spectrum with index: " + std::to_string(pos)),
                              kQADOLogWarning);
        return nullptr;
    }
    SetFilePosition(file, offset);
    auto part = std::make_shared<Part>(transformator());
    std::lock_guard objectLock(part->Mutex());
    const auto [spectrum, blockNumber] = load(file, *part);
    spectrumIndex = spectrum - 1;
    block = blockNumber - 1;
    return part;
}

// A single record loaded anew at `offset`; without an offset `out` is left as it was.
template <class Record, class Out>
void LoadRecordAt(CFileAccessLOWSTDIO& file, std::uint64_t offset, Out& out,
                  void (*load)(CFileAccessLOWSTDIO&, Record&))
{
    if (offset == 0) {
        return;
    }
    SetFilePosition(file, offset);
    auto loaded = std::make_shared<Record>();
    load(file, *loaded);
    out = loaded;
}

void CheckSameSpectrum(std::uint32_t reference, std::uint32_t other)
{
    if (reference != other) {
        throw CQADOContentException(32, kSource, 60, "identifier mismatch");
    }
}

}  // namespace

bool IsCompatibilitySoftware(const std::string& software, const std::string& version)
{
    if (software != kCompatibleAcquisitionSoftware) {
        return false;
    }
    int major = 0;
    char separator = 0;
    int minor = 0;
    return std::sscanf(version.c_str(), "%d%c%d", &major, &separator, &minor) == 3 && major == 2 &&
           separator == '.' && minor < 3;
}

CAnalysisReadImpl::CAnalysisReadImpl(const std::string& path, CompressorManager* manager) : m_directory(path)
{
    std::lock_guard lock(m_mutex);
    m_header = MakeHeaderRecord(CGuid(), 0);
    Open(manager != nullptr ? *manager : CompressorManager::Instance());
}

void CAnalysisReadImpl::Open(CompressorManager& manager)
{
    const bool beingWritten = CheckForReading(m_fullPath, m_directory, "analysis.tqf");
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        throw CQADOFileException(129, kSource, 95, m_fullPath, "opening TQF analysis error");
    }
    m_closed = !beingWritten && SignatureNamesClosingTables(m_file);
    OpenIndexFile(beingWritten);
    if (PeekRecordType(m_file) != kTypeSignature) {
        throw CQADOContentException(133, kSource, 99, m_fullPath + " not a TQF analysis");
    }
    ReadOpeningRecords(manager);
    m_index.SetAnalysisFileLength(GetFileLength(m_file));
    if (m_indexOpenCode == 0 && m_indexFile.GetGuid() != m_guid) {
        if (!m_closed) {
            throw CQADOContentException(kOtherContainer, kSource, 105, "container index guid mismatch");
        }
        // The index of another analysis: a closed analysis has its own.
        m_indexOpenCode = kOtherContainer;
    }
    if (m_indexOpenCode == 0) {
        m_followIndexFile = ReadIndexFileHeader(m_indexFile.GetFile(), m_indexReader);
        if (m_closed) {
            ReadClosedIndex();
        } else {
            ReadNewIndexEntries();
        }
    } else {
        UseInFileIndex();
        if (m_closed) {
            WarnInFileTables(kIndexFileName, SetAsideReason(m_indexOpenCode));
        }
    }
    if (!LoadMetaInfo()) {
        throw CQADOContentException(144, kSource, 114, m_fullPath + " could not open analysis meta info");
    }
}

void CAnalysisReadImpl::OpenIndexFile(bool beingWritten)
{
    const auto open = [this] {
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName);
        return m_indexOpenCode == 0;
    };
    // A closed analysis has its index table to fall back on: an index side file whose opening records do not
    // read, or that is of another version, is set aside at once.
    const auto openClosed = [this] {
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName, SideFileOpening::AsItStands);
        return m_indexOpenCode == 0;
    };
    if (!(m_closed ? openClosed() : open())) {
        QADOLog::LogException(
            CQADOFileException(m_indexOpenCode, kSource, 123, m_directory + "/" + kIndexFileName, "index open failed"),
            kQADOLogMessage);
    }
    if (!beingWritten || m_indexOpenCode == 0) {
        return;
    }
    for (int retry = 0; retry < kWaitRetries; ++retry) {
        Sleep(std::chrono::milliseconds(kWaitMilliseconds));
        if (open()) {
            return;
        }
    }
    throw CQADOContentException(1796, kSource, 136, m_fullPath + " reading during acquistion not possible");
}

void CAnalysisReadImpl::ReadOpeningRecords(CompressorManager& manager)
{
    ReadFromFile(m_file, m_signature.data(), m_signature.size());
    CheckRecordHeader(m_signature.data(), kTypeSignature, m_signature.size());
    if (PeekRecordType(m_file) == kTypeHeader) {
        ReadFromFile(m_file, m_header.data(), m_header.size());
        CheckRecordHeader(m_header.data(), kTypeHeader, GetFilePosition(m_file));
        m_guid = HeaderRecordGuid(m_header);
    }
    if (m_header[kHeaderCompressionFlag] != 2 || PeekRecordType(m_file) != kTypeResourceDescriptors) {
        return;
    }
    const CRecordBytes descriptors = ReadRecord(m_file, kTypeResourceDescriptors, 12);
    LoadResourceDescriptors(CRecordView(descriptors, "resource descriptors"), m_descriptors);
    for (const auto& descriptor : m_descriptors) {
        if (descriptor.resourceType != kTypeScanSpectrum) {
            continue;
        }
        if (!manager.HasCompressor(descriptor.guid)) {
            throw CQADOCompressionException(1798, kSource, 157,
                                            "the following compressor is missing to read scan data : " +
                                                descriptor.text,
                                            descriptor.guid.ToString());
        }
        m_compressor = manager.GetCompressor(descriptor.guid);
        break;
    }
}

std::uint64_t CAnalysisReadImpl::SignatureOffset(std::size_t at) const
{
    return DecodeLittleEndian<std::uint64_t>(m_signature.data() + at);
}

void CAnalysisReadImpl::LoadInFileIndex(CAnalysisIndex& index)
{
    SetFilePosition(m_file, SignatureOffset(kSignatureIndexTable));
    IndexTable table;
    table.Load(CRecordView(ReadRecord(m_file, kTypeIndexTable, 64), "index table"));
    m_file.TrimWindow();  // the table is read once; its bytes are not kept
    index.BuildFromTable(table);
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::LoadInFileQuickInfo()
{
    SetFilePosition(m_file, SignatureOffset(kSignatureQuickInfo));
    QuickInfoTableHead head;
    std::vector<QuickInfoEntry> entries;
    LoadQuickInfoTable(CRecordView(ReadRecord(m_file, kTypeQuickInfoTable, 20), "quick-info table"), head, entries);
    m_file.TrimWindow();
    return std::make_shared<CQuickInfoCollectionImpl>(head, entries);
}

void CAnalysisReadImpl::UseInFileIndex()
{
    if (SignatureOffset(kSignatureIndexTable) == 0) {
        // Without the tables of a closed analysis the index side file is all there is: a repair of it that found
        // nothing to keep is said as it is.
        if (!m_indexFile.GetFailure().empty()) {
            throw CQADOFileException(m_indexOpenCode, kSource, 170, m_indexFile.GetFullPath(),
                                     m_indexFile.GetFailure());
        }
        throw CQADOContentException(133, kSource, 170, m_fullPath + " missing index");
    }
    LoadInFileIndex(m_index);
    if (SignatureOffset(kSignatureQuickInfo) == 0) {
        throw CQADOContentException(133, kSource, 177, m_fullPath + " missing q-information");
    }
    m_quickInfo = LoadInFileQuickInfo();
    if (SignatureOffset(kSignatureMetaInfo) == 0) {
        throw CQADOContentException(133, kSource, 186, m_fullPath + " missing analysis header");
    }
    m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
}

void CAnalysisReadImpl::ReadClosedIndex()
{
    std::exception_ptr refused;
    try {
        ReadNewIndexEntries();
    } catch (const CQADOContentException&) {
        refused = std::current_exception();
    }
    CAnalysisIndex table;
    if (!TryInFileTable([&] { LoadInFileIndex(table); })) {
        if (refused) {
            std::rethrow_exception(refused);
        }
        return;
    }
    if (!refused && m_index.ListsAgreeWith(table)) {
        return;
    }
    // The single offsets (instrument information, meta information, analysis condition) stay the side file's:
    // the index table does not list them. The side file is not followed any more.
    m_index.TakeListsFrom(std::move(table));
    if (m_index.MetaInfoOffset() == 0) {
        m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
    }
    m_followIndexFile = false;
    WarnInFileTables(kIndexFileName, "does not agree with the index table inside the analysis");
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::MakeQuickInfoCollection()
{
    std::shared_ptr<CQuickInfoCollectionImpl> table;
    if (!m_closed || !TryInFileTable([&] { table = LoadInFileQuickInfo(); })) {
        auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(m_directory, m_timeBase, m_compatibility);
        // A repair of the side file that found nothing to keep leaves no spectrum to convert: said as it is.
        if (sideFile->GetOpenCode() != 0 && !sideFile->GetFailure().empty()) {
            throw CQADOFileException(sideFile->GetOpenCode(), kSource, __LINE__,
                                     JoinPathNoCase(m_directory, kQuickInfoFileName), sideFile->GetFailure());
        }
        return sideFile;
    }
    switch (ClosedSideFileState(m_directory, kQuickInfoFileName)) {
    case SideFileState::Missing:
        WarnInFileTables(kQuickInfoFileName, "is missing");
        return table;
    case SideFileState::Incomplete:
        WarnInFileTables(kQuickInfoFileName, "is incomplete");
        return table;
    case SideFileState::Present:
        break;
    }
    // The closed analysis has its own table: a side file that does not open cleanly is not waited for.
    const auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(m_directory, m_timeBase, m_compatibility,
                                                                     SideFileOpening::AsItStands);
    int code = sideFile->GetOpenCode();
    if (code == 0 && sideFile->GetGuid() != m_guid) {
        code = kOtherContainer;
    }
    if (code != 0) {
        WarnInFileTables(kQuickInfoFileName, SetAsideReason(code));
        return table;
    }
    std::vector<std::uint32_t> sideSpectra;
    std::vector<std::uint32_t> tableSpectra;
    sideFile->GetSpectrumIndices(sideSpectra);
    table->GetSpectrumIndices(tableSpectra);
    if (sideFile->GetNumberOfEntries() == table->GetNumberOfEntries() && sideSpectra == tableSpectra) {
        return sideFile;
    }
    WarnInFileTables(kQuickInfoFileName, "does not agree with the quick-info table inside the analysis");
    return table;
}

void CAnalysisReadImpl::WarnInFileTables(const char* fileName, const std::string& what)
{
    if (m_inFileTablesWarned) {
        return;
    }
    m_inFileTablesWarned = true;
    QADOLog::Log(m_directory + "/" + fileName + " " + what + "; the closed analysis is read from the tables inside " +
                     m_fullPath,
                 kQADOLogWarning);
}

void CAnalysisReadImpl::ReadNewIndexEntries()
{
    if (m_indexOpenCode != 0 || !m_followIndexFile) {
        return;
    }
    CFileAccessLOWSTDIO& file = m_indexFile.GetFile();
    const auto measure = [this] { return GetFileLength(m_file); };
    // A side file that could not be repaired is read as a repair would have kept it: past its damaged entries.
    const bool passDamaged = m_indexFile.IsReadAsItStands();
    IndexFileEntry entry;
    for (;;) {
        std::uint64_t start = GetFilePosition(file);
        if (!(passDamaged ? ReadIntactIndexFileEntry(file, m_indexReader, entry, start)
                          : ReadIndexFileEntry(file, m_indexReader, entry))) {
            return;
        }
        try {
            m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset, measure);
        } catch (...) {
            // A refused entry is not taken: the next refresh meets it again.
            SetFilePosition(file, start);
            throw;
        }
    }
}

bool CAnalysisReadImpl::LoadMetaInfo()
{
    // The writer names the meta information in the signature as soon as it has written it: an index that lacks
    // its entry (not yet read, or lost) need not be waited for.
    if (m_index.MetaInfoOffset() == 0) {
        m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
    }
    if (m_index.MetaInfoOffset() == 0) {
        // Only a writer can still add the entry.
        if (m_indexOpenCode != 0 || !IsFileBeingWritten(m_fullPath)) {
            return false;
        }
        for (int retry = 0; retry < kWaitRetries && m_index.MetaInfoOffset() == 0; ++retry) {
            Sleep(std::chrono::milliseconds(kWaitMilliseconds));
            // The file has grown since it was opened: the index may now name records beyond the old length.
            m_index.SetAnalysisFileLength(GetFileLength(m_file));
            ReadNewIndexEntries();
        }
        if (m_index.MetaInfoOffset() == 0) {
            return false;
        }
    }
    SetFilePosition(m_file, m_index.MetaInfoOffset());
    auto metaInfo = std::make_shared<CAnalysisMetaInfoImpl>();
    {
        std::lock_guard metaLock(metaInfo->Mutex());
        LoadAnalysisMetaInfo(m_file, *metaInfo);
        const std::string calibration = JoinPathNoCase(m_directory, kCalibrationFileName);
        std::error_code noEntry;
        if (std::filesystem::exists(std::filesystem::symlink_status(calibration, noEntry))) {
            // Only a recalibration needs the reference calibrators: a file that cannot be read (damaged, or no
            // regular file at all, whose reading could wait for ever, or a link that leads nowhere) is warned about
            // here and raised to whoever asks for them.
            std::string problem = KVRA::ZTL::GENERIC::DescribeNotARegularFile(calibration);
            if (problem.empty() && ::access(calibration.c_str(), R_OK) != 0) {
                problem = std::string("cannot be opened for reading: ") + std::strerror(errno);
            }
            if (problem.empty()) {
                try {
                    KVRA::ZTL::GENERIC::IFileBinary stream(calibration);
                    metaInfo->LoadReferenceCalibratorMap(stream);
                } catch (const std::exception&) {
                    problem = "does not read as reference calibrators (it is damaged, or a file of another kind)";
                }
            }
            if (!problem.empty()) {
                const CQADOInputFileException failure(kCalibrationFileUnreadable, kSource, __LINE__, calibration,
                                                      problem, "the calibration information file");
                QADOLog::LogException(failure, kQADOLogWarning);
                metaInfo->SetReferenceCalibratorFailure(failure);
            }
        }
    }
    m_metaInfo = metaInfo;
    m_timeBase = static_cast<std::int32_t>(m_metaInfo->GetTimeBase());
    m_compatibility =
        IsCompatibilitySoftware(m_metaInfo->GetText(kSoftwareText), m_metaInfo->GetText(kSoftwareVersionText));
    return true;
}

std::array<std::int32_t, 4> CAnalysisReadImpl::GetAnalysisDescriptor()
{
    return QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        return std::array<std::int32_t, 4>{0, m_index.SpectrumCount() > 1 ? 2 : 1, 0, 0};
    });
}

bool CAnalysisReadImpl::IsAcquisitionRunning()
{
    return QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        return IsFileBeingWritten(m_fullPath);
    });
}

void CAnalysisReadImpl::Refresh()
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        if (m_indexOpenCode == 0) {
            m_index.SetAnalysisFileLength(GetFileLength(m_file));
            ReadNewIndexEntries();
        }
    });
}

void CAnalysisReadImpl::GetInstrumentInfo(READ::InstrumentInfoPtr& info)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadRecordAt<CInstrumentInfoImpl>(m_file, m_index.InstrumentInfoOffset(), info, LoadInstrumentInfo);
    });
}

void CAnalysisReadImpl::GetAnalysisCondition(READ::AnalysisConditionPtr& condition)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadRecordAt<CAnalysisConditionImpl>(m_file, m_index.AnalysisConditionOffset(), condition, LoadAnalysisCondition);
    });
}

void CAnalysisReadImpl::GetQuickInfoCollection(READ::QuickInfoCollectionPtr& collection)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        if (!m_quickInfo) {
            m_quickInfo = MakeQuickInfoCollection();
        }
        collection = m_quickInfo;
    });
}

void CAnalysisReadImpl::GetNumberOfSegments(std::uint32_t& count)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        count = static_cast<std::uint32_t>(m_index.Segments().size());
    });
}

void CAnalysisReadImpl::GetSegment(std::uint32_t& segmentIndex, READ::SegmentConditionPtr& condition,
                                   std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.Segments().size(), "CAnalysisReadImpl::GetSegment");
        SetFilePosition(m_file, m_index.Segments()[pos]);
        auto loaded = std::make_shared<CSegmentConditionImpl>(m_metaInfo->GetParameterTypeList());
        LoadSegmentCondition(m_file, *loaded);
        segmentIndex = loaded->segmentId - 1;
        condition = loaded;
    });
}

void CAnalysisReadImpl::GetNumberOfSpectra(std::uint32_t& count)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        count = m_index.SpectrumCount();
    });
}

void CAnalysisReadImpl::HasPart(bool& present, std::uint32_t pos, std::uint64_t SpectrumIndexEntry::*part,
                                const char* text)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.SpectrumCount(), text);
        present = m_index.Spectrum(pos).*part != 0;
    });
}

void CAnalysisReadImpl::HasScanSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::scan, "CAnalysisReadImpl::HasScanSpectrum");
}

void CAnalysisReadImpl::HasLineSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::line, "CAnalysisReadImpl::HasLineSpectrum");
}

void CAnalysisReadImpl::HasSpectrumExtension(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::extension, "CAnalysisReadImpl::HasSpectrumExtension");
}

void CAnalysisReadImpl::HasSpectrumCondition(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::condition, "CAnalysisReadImpl::HasSpectrumCondition");
}

void CAnalysisReadImpl::GetSpectrumConditionPositions(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (const NamedSpectrum& spectrum : m_index.NamedSpectra()) {
            if (spectrum.parts.condition != 0) {
                positions.push_back(spectrum.number - 1);
            }
        }
    });
}

std::shared_ptr<CSpectrumConditionImpl> CAnalysisReadImpl::LoadCondition(std::uint32_t pos,
                                                                         READ::SpectrumConditionPtr& condition,
                                                                         std::uint32_t& spectrumIndex,
                                                                         std::uint32_t& segmentIndex)
{
    const std::uint64_t offset = m_index.Spectrum(pos).condition;
    if (offset == 0) {
        condition.reset();
        spectrumIndex = 0;
        segmentIndex = 0;
        throw CQADOContentException(133, kSource, 337, "missing spectrum condition");
    }
    SetFilePosition(m_file, offset);
    auto loaded = std::make_shared<CSpectrumConditionImpl>(m_timeBase, m_metaInfo->GetParameterTypeList());
    LoadSpectrumCondition(m_file, *loaded);
    spectrumIndex = loaded->spectrumId - 1;
    segmentIndex = loaded->segmentId - 1;
    condition = loaded;
    return loaded;
}

kvra::calibration::ICalibrationTransformatorPtr CAnalysisReadImpl::TransformatorOf(
    const CSpectrumConditionImpl& condition)
{
    const CCalibrationBlock* block = condition.GetCalibrationBlock();
    if (block == nullptr) {
        return nullptr;
    }
    return m_transformators.Get(block->data, [&] {
        kvra::calibration::ICalibrationTransformatorPtr transformator;
        condition.GetCalibration(transformator);
        return transformator;
    });
}

std::shared_ptr<CLineSpectrumImpl> CAnalysisReadImpl::LoadLine(std::uint32_t pos,
                                                               const CSpectrumConditionImpl& condition,
                                                               std::uint32_t& spectrumIndex, std::uint32_t& block)
{
    return LoadSpectrumPart<CLineSpectrumImpl>(m_file, m_index.Spectrum(pos).line, "line", pos,
                                               [&] { return TransformatorOf(condition); }, spectrumIndex, block,
                                               [](CFileAccessLOWSTDIO& file, auto& line) {
                                                   LoadLineSpectrum(file, line);
                                                   return std::pair(line.spectrumId, line.blockId);
                                               });
}

std::shared_ptr<CScanSpectrumImpl> CAnalysisReadImpl::LoadScan(std::uint32_t pos,
                                                               const CSpectrumConditionImpl& condition,
                                                               std::uint32_t& spectrumIndex, std::uint32_t& block)
{
    return LoadSpectrumPart<CScanSpectrumImpl>(
        m_file, m_index.Spectrum(pos).scan, "scan", pos, [&] { return TransformatorOf(condition); }, spectrumIndex,
        block,
        [this](CFileAccessLOWSTDIO& file, auto& scan) {
            LoadScanSpectrum(file, scan, m_compressor.get());
            return std::pair(scan.Block().spectrumId, scan.Block().blockId);
        });
}

bool CAnalysisReadImpl::LoadExtension(std::uint32_t pos, READ::ExtensionPtr& extension, std::uint32_t& spectrumIndex,
                                      std::uint32_t& block)
{
    const std::uint64_t offset = m_index.Spectrum(pos).extension;
    if (offset == 0) {
        return false;
    }
    SetFilePosition(m_file, offset);
    auto loaded = std::make_shared<CExtensionDataImpl>();
    {
        std::lock_guard objectLock(loaded->Mutex());
        LoadExtensionData(m_file, *loaded);
    }
    spectrumIndex = loaded->spectrumId - 1;
    block = loaded->blockId - 1;
    extension = loaded;
    return true;
}

void CAnalysisReadImpl::LoadParts(std::uint32_t pos, READ::SpectrumConditionPtr& condition,
                                  std::uint32_t& spectrumIndex, std::uint32_t& segmentIndex,
                                  const PartRequest& request)
{
    CheckIndex(pos, m_index.SpectrumCount(), "CAnalysisReadImpl::GetSpectrumCondition");
    const auto loaded = LoadCondition(pos, condition, spectrumIndex, segmentIndex);
    const std::uint32_t reference = spectrumIndex;
    std::uint32_t partSpectrum = 0;
    if (request.line != nullptr) {
        *request.line = LoadLine(pos, *loaded, partSpectrum, *request.lineBlock);
        if (*request.line) {
            CheckSameSpectrum(reference, partSpectrum);
        }
    }
    if (request.scan != nullptr) {
        *request.scan = LoadScan(pos, *loaded, partSpectrum, *request.scanBlock);
        if (*request.scan) {
            CheckSameSpectrum(reference, partSpectrum);
        }
    }
    if (request.extension != nullptr) {
        std::uint32_t extensionSpectrum = reference;
        LoadExtension(pos, *request.extension, extensionSpectrum, *request.extensionBlock);
        CheckSameSpectrum(reference, extensionSpectrum);
    }
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {nullptr, nullptr, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrum(READ::ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.SpectrumCount(), "CAnalysisReadImpl::GetSpectrum");
        std::uint32_t spectrumIndex = 0;
        LoadExtension(pos, extension, spectrumIndex, extensionBlock);
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {nullptr, nullptr, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock});
    });
}

void CAnalysisReadImpl::GetSpectrum(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                    std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.SpectrumCount(), "CAnalysisReadImpl::GetSpectrum");
        LoadCondition(pos, condition, spectrumIndex, segmentIndex);
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {&line, &lineBlock, nullptr, nullptr, &extension, &extensionBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {nullptr, nullptr, &scan, &scanBlock, &extension, &extensionBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {&line, &lineBlock, &scan, &scanBlock, &extension, &extensionBlock});
    });
}

}  // namespace KVRA::QADO::TQF
