#include "tqflib/TqfAnalysisReader.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecordReader.h"
#include "ztl/FileBinary.h"
#include "ztl/FileHelper.h"
#include "ztl/LittleEndian.h"

#include "platform/InputFolders.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>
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

/// Opening records of a side file that do not read.
constexpr int kUnreadableOpening = 164;
constexpr const char* kOtherAnalysis = "belongs to another analysis";
/// The warning of a side file whose head record does not read, after its path.
constexpr const char* kHeadRecordUnread = " has a head record that does not read; the entries after it are read";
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
        const int error = errno;
        std::string problem = KVRA::ZTL::GENERIC::DescribeNotARegularFile(m_fullPath);
        if (problem.empty()) {
            problem = std::string("cannot be opened for reading: ") + std::strerror(error);
        }
        throw CQADOInputFileException(129, kSource, 95, m_fullPath, problem);
    }
    m_live = beingWritten;
    m_closed = !beingWritten && SignatureNamesClosingTables(m_file);
    // An acquisition that has just begun may still be writing the opening records of "analysis.tqf": the index
    // side file is waited for first. Without a writer the container GUID comes first, so that a side file of
    // another analysis is not even repaired.
    if (m_live) {
        OpenIndexFile(true);
    }
    if (PeekRecordType(m_file) != kTypeSignature) {
        throw CQADOContentException(133, kSource, 99, m_fullPath + " not a TQF analysis");
    }
    ReadOpeningRecords(manager);
    if (!m_live) {
        OpenIndexFile(false);
    }
    m_index.SetAnalysisFileLength(GetFileLength(m_file));
    if ((m_indexOpenCode == 0 && m_indexFile.GetGuid() != m_guid) ||
        (m_indexOpenCode == kOtherContainer && !m_live)) {
        if (!m_closed) {
            throw CQADOContentException(kOtherContainer, kSource, 105,
                                        SideFilePath(kIndexFileName) + " " + kOtherAnalysis +
                                            " (container index guid mismatch)");
        }
        // The index of another analysis: a closed analysis has its own.
        m_indexOpenCode = kOtherContainer;
    }
    if (m_indexOpenCode == kUnreadableOpening && !m_closed && !m_live) {
        ReadIndexPastItsOpeningRecords();
    }
    if (m_indexOpenCode == 0) {
        m_followIndexFile = ReadIndexFileHeader(m_indexFile.GetFile(), m_indexReader);
        if (!m_followIndexFile && m_indexFile.IsReadPastDamage()) {
            // Nobody will complete the head record: the entries after it are read all the same.
            m_followIndexFile = true;
            if (!m_closed) {
                WarnOnceOf(kIndexFileName, SideFilePath(kIndexFileName) + kHeadRecordUnread);
            }
        }
        if (m_closed) {
            ReadClosedIndex();
        } else {
            ReadNewIndexEntries();
        }
    } else {
        UseInFileIndex();
        if (m_closed) {
            WarnInFileTables(kIndexFileName, m_indexOpenCode == kOtherContainer ? std::string(kOtherAnalysis)
                                                                                : m_indexFile.GetProblem());
        }
    }
    if (!LoadMetaInfo()) {
        throw CQADOContentException(144, kSource, 114, m_fullPath + " could not open analysis meta info");
    }
}

std::string CAnalysisReadImpl::SideFilePath(const char* fileName) const
{
    return JoinPathNoCase(m_directory, fileName);
}

void CAnalysisReadImpl::WarnOnceOf(const char* fileName, const std::string& text)
{
    bool& warned = std::string_view(fileName) == kIndexFileName ? m_indexFileWarned : m_quickInfoFileWarned;
    if (!warned) {
        warned = true;
        QADOLog::Log(text, kQADOLogWarning);
    }
}

void CAnalysisReadImpl::ReadIndexPastItsOpeningRecords()
{
    // The acquisition stopped without closing the analysis: the index side file is the only index there is. Its
    // entries are trusted when the GUID where the damaged records keep it is this analysis's, or when every one
    // of them names a whole record of "analysis.tqf" of its own type.
    const std::string path = SideFilePath(kIndexFileName);
    const std::string problem = m_indexFile.GetProblem();
    const bool sameGuid = !m_guid.IsNil() && m_indexFile.GetGuid() == m_guid;
    if (!m_indexFile.ReadPastOpeningRecords()) {
        return;
    }
    std::string why;
    if (sameGuid) {
        why = "the analysis they name being this one";
    } else if (IndexEntriesNameRecordsOfTheAnalysis()) {
        why = "each of them naming a record of " + m_fullPath;
    } else {
        throw CQADOContentException(kUnreadableOpening, kSource, __LINE__,
                                    path + " " + problem + ", and its entries do not name records of " +
                                        m_fullPath);
    }
    m_indexOpenCode = 0;
    WarnOnceOf(kIndexFileName, path + " " + problem + "; its entries after them are read, " + why);
}

bool CAnalysisReadImpl::IndexEntriesNameRecordsOfTheAnalysis()
{
    CFileAccessLOWSTDIO& file = m_indexFile.GetFile();
    const std::uint64_t first = GetFilePosition(file);
    CFramedRecordReader reader;
    IndexFileEntry entry;
    std::uint64_t start = 0;
    bool any = false;
    bool fit = true;
    while (fit && ReadIntactIndexFileEntry(file, reader, entry, start)) {
        any = true;
        fit = entry.resourceType <= 0xFFFF &&
              RecordIsWhole(entry.offset, static_cast<std::uint16_t>(entry.resourceType));
    }
    SetFilePosition(file, first);
    return any && fit;
}

bool CAnalysisReadImpl::RecordIsWhole(std::uint64_t offset, std::uint16_t type)
{
    const std::uint64_t length = GetFileLength(m_file);
    if (offset < m_signature.size() || offset > length || length - offset < kRecordHeadSize) {
        return false;
    }
    std::uint8_t head[kRecordHeadSize] = {};
    SetFilePosition(m_file, offset);
    ReadFromFile(m_file, head, sizeof head);
    const std::uint32_t size = DecodeLittleEndian<std::uint32_t>(head);
    return DecodeLittleEndian<std::uint16_t>(head + 4) == type &&
           DecodeLittleEndian<std::uint16_t>(head + 6) == kRecordVersion && size >= kRecordHeadSize &&
           size <= length - offset;
}

void CAnalysisReadImpl::OpenIndexFile(bool beingWritten)
{
    const auto open = [this] {
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName);
        return m_indexOpenCode == 0;
    };
    // Without a writer nothing is waited for: a closed analysis has its index table to fall back on, one whose
    // acquisition stopped without closing it has the side file as it stands.
    const auto openUnwritten = [this] {
        m_indexFile.ExpectGuid(m_guid);
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName,
                                           m_closed ? SideFileOpening::AsItStands : SideFileOpening::NoWriter);
        return m_indexOpenCode == 0;
    };
    if (!(beingWritten ? open() : openUnwritten())) {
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
        // nothing to keep is said as it is, and so is what else is wrong with it.
        if (!m_indexFile.GetFailure().empty()) {
            throw CQADOFileException(m_indexOpenCode, kSource, 170, m_indexFile.GetFullPath(),
                                     m_indexFile.GetFailure());
        }
        const std::string problem = m_indexFile.GetProblem();
        throw CQADOContentException(133, kSource, 170,
                                    m_fullPath + " missing index" +
                                        (problem.empty() ? std::string()
                                                         : ": " + SideFilePath(kIndexFileName) + " " + problem +
                                                               ", and the analysis holds no index table of its "
                                                               "own (its acquisition did not close it)"));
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
    ReadNewIndexEntries();
    CAnalysisIndex table;
    if (!TryInFileTable([&] { LoadInFileIndex(table); })) {
        return;
    }
    if (m_index.ListsAgreeWith(table)) {
        return;
    }
    // The single offsets (instrument information, meta information, analysis condition) stay the side file's:
    // the index table does not list them. The side file is not followed any more.
    m_index.TakeListsFrom(std::move(table));
    m_leftOut.clear();
    if (m_index.MetaInfoOffset() == 0) {
        m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
    }
    m_followIndexFile = false;
    LeaveOutRecordsNotWhole();
    WarnInFileTables(kIndexFileName, m_indexFile.LacksFileEnd()
                                         ? m_indexFile.GetProblem()
                                         : std::string("does not agree with the index table inside the analysis"));
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::MakeQuickInfoCollection()
{
    std::shared_ptr<CQuickInfoCollectionImpl> table;
    if (!m_closed || !TryInFileTable([&] { table = LoadInFileQuickInfo(); })) {
        return MakeUnclosedQuickInfoCollection();
    }
    // The closed analysis has its own table: a side file that does not open cleanly is not waited for.
    const auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(m_directory, m_timeBase, m_compatibility,
                                                                     SideFileOpening::AsItStands, m_guid);
    std::string problem = sideFile->GetProblem();
    if (sideFile->GetOpenCode() == 0 && sideFile->GetGuid() != m_guid) {
        problem = kOtherAnalysis;
    } else if (sideFile->GetOpenCode() == 0) {
        std::vector<std::uint32_t> sideSpectra;
        std::vector<std::uint32_t> tableSpectra;
        sideFile->GetSpectrumIndices(sideSpectra);
        table->GetSpectrumIndices(tableSpectra);
        if (sideFile->GetNumberOfEntries() == table->GetNumberOfEntries() && sideSpectra == tableSpectra) {
            return sideFile;
        }
        if (!sideFile->LacksFileEnd()) {
            problem = "does not agree with the quick-info table inside the analysis";
        }
    }
    WarnInFileTables(kQuickInfoFileName, problem);
    return table;
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::MakeUnclosedQuickInfoCollection()
{
    // The acquisition has not closed the analysis: "analysis.tqf_xtr" is its only table of spectra. A writer may
    // still be completing it; without one it is checked as a closed analysis checks it, and what cannot be
    // trusted is an error that names it.
    const std::string path = SideFilePath(kQuickInfoFileName);
    const auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(
        m_directory, m_timeBase, m_compatibility, m_live ? SideFileOpening::WaitForWriter : SideFileOpening::NoWriter,
        m_guid);
    const int code = sideFile->GetOpenCode();
    if ((code == 0 && sideFile->GetGuid() != m_guid) || code == kOtherContainer) {
        throw CQADOContentException(kOtherContainer, kSource, __LINE__,
                                    path + " " + kOtherAnalysis + " (container guid mismatch)");
    }
    // A repair of the side file that found nothing to keep leaves no spectrum to convert: said as it is.
    if (code != 0 && !sideFile->GetFailure().empty()) {
        throw CQADOFileException(code, kSource, __LINE__, path, sideFile->GetFailure());
    }
    if (m_live) {
        return sideFile;
    }
    const std::string problem = sideFile->GetProblem();
    if (code == kUnreadableOpening && !m_guid.IsNil() && sideFile->GetGuid() == m_guid &&
        sideFile->ReadPastOpeningRecords()) {
        WarnOnceOf(kQuickInfoFileName,
                   path + " " + problem + "; its entries after them are read, the analysis they name being this one");
        return sideFile;
    }
    if (code != 0) {
        throw CQADOContentException(code, kSource, __LINE__,
                                    path + " " + problem +
                                        (code == kUnreadableOpening ? ", and the analysis it belongs to is unknown"
                                                                    : "") +
                                        "; the analysis holds no quick-info table of its own (its acquisition did "
                                        "not close it)");
    }
    if (!sideFile->HeadRecordRead()) {
        WarnOnceOf(kQuickInfoFileName, path + kHeadRecordUnread);
    }
    return sideFile;
}

void CAnalysisReadImpl::WarnInFileTables(const char* fileName, const std::string& what)
{
    WarnOnceOf(fileName, m_directory + "/" + fileName + " " + what +
                             "; the closed analysis is read from the tables inside " + m_fullPath);
}

void CAnalysisReadImpl::ReadNewIndexEntries()
{
    if (m_indexOpenCode != 0 || !m_followIndexFile) {
        return;
    }
    CFileAccessLOWSTDIO& file = m_indexFile.GetFile();
    // Nobody appends to the side file any more: an entry that does not read never will, and the entries after it
    // are read past it.
    const bool passDamaged = m_indexFile.IsReadPastDamage();
    std::vector<std::string> beyond;
    IndexFileEntry entry;
    for (;;) {
        std::uint64_t start = GetFilePosition(file);
        if (!(passDamaged ? ReadIntactIndexFileEntry(file, m_indexReader, entry, start)
                          : ReadIndexFileEntry(file, m_indexReader, entry))) {
            break;
        }
        if (m_live) {
            // The bytes an acquisition has not written yet are still to come: a refused entry is not taken, and
            // the next refresh meets it again.
            const auto measure = [this] { return GetFileLength(m_file); };
            if (m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset, measure) ==
                CAnalysisIndex::EntryResult::BeyondEnd) {
                SetFilePosition(file, start);
                throw CQADOContentException(133, kSource, __LINE__,
                                            SideFilePath(kIndexFileName) + ": its entry for " +
                                                EntryName(entry.resourceType, entry.identifier) + " names offset " +
                                                std::to_string(entry.offset) + " beyond the end of " + m_fullPath +
                                                " (" + std::to_string(GetFileLength(m_file)) + " bytes)");
            }
            continue;
        }
        if (m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset) ==
            CAnalysisIndex::EntryResult::BeyondEnd) {
            LeaveOutEntryBeyondEnd(entry, beyond);
        }
    }
    if (m_live) {
        return;
    }
    LeaveOutRecordsNotWhole();
    if (!beyond.empty()) {
        // Spectrum parts are named by the spectrum lists; what else the index loses is said here, once.
        std::string names;
        for (std::size_t i = 0; i < beyond.size(); ++i) {
            names += (i == 0 ? "" : ", ") + beyond[i];
        }
        QADOLog::Log(SideFilePath(kIndexFileName) + " names records beyond the end of " + m_fullPath + " (" +
                         std::to_string(GetFileLength(m_file)) + " bytes) for " + names + ": they are left out",
                     kQADOLogWarning);
    }
}

std::string CAnalysisReadImpl::EntryName(std::uint32_t type, std::uint32_t identifier)
{
    switch (type) {
    case kTypeSegmentCondition: return "segment " + std::to_string(identifier);
    case kTypeInstrumentInfo: return "the instrument information";
    case kTypeMetaInfo: return "the meta information";
    case kTypeAnalysisCondition: return "the analysis condition";
    default: return "spectrum " + std::to_string(identifier);
    }
}

void CAnalysisReadImpl::LeaveOutEntryBeyondEnd(const IndexFileEntry& entry, std::vector<std::string>& others)
{
    switch (entry.resourceType) {
    case kTypeSpectrumCondition:
        // Without its condition the spectrum is not listed; the spectrum lists name it.
        m_leftOut.insert(entry.identifier);
        break;
    case kTypeLineSpectrum:
    case kTypeScanSpectrum:
    case kTypeExtensionData:
        // The spectrum lacks that part: an export of its kind names the spectrum as one without data.
        break;
    case kTypeSegmentCondition:
        m_index.AddSegmentWithoutRecord();
        others.push_back(EntryName(entry.resourceType, entry.identifier));
        break;
    default:
        others.push_back(EntryName(entry.resourceType, entry.identifier));
        break;
    }
}

void CAnalysisReadImpl::LeaveOutRecordsNotWhole()
{
    // The records follow one another in "analysis.tqf": only the one that begins last can reach beyond its end (a
    // data file cut short, or copied while its acquisition wrote it). The tables of a closed analysis come after
    // every spectrum.
    CAnalysisIndex::IndexedRecord last;
    if (!m_index.LastRecord(last) || last.number == 0) {
        return;
    }
    const std::uint64_t length = GetFileLength(m_file);
    for (const std::size_t at : {kSignatureQuickInfo, kSignatureIndexTable}) {
        const std::uint64_t table = SignatureOffset(at);
        if (table > last.offset && table < length) {
            return;
        }
    }
    if (RecordIsWhole(last.offset, last.type)) {
        return;
    }
    m_index.ClearPart(last.number, last.type);
    if (last.type == kTypeSpectrumCondition) {
        m_leftOut.insert(last.number);
    }
}

void CAnalysisReadImpl::GetLeftOutSpectra(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (const std::uint32_t number : m_leftOut) {
            // A later entry of the same number may have named a whole record after all.
            if (m_index.Spectrum(number - 1).condition == 0) {
                positions.push_back(number - 1);
            }
        }
    });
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
        struct stat entry {};
        if (platform::LinkStatInput(calibration, entry) == 0) {
            // Only a recalibration needs the reference calibrators: a file that cannot be read (damaged, or no
            // regular file at all, whose reading could wait for ever, or a link that leads nowhere) is warned about
            // here and raised to whoever asks for them.
            std::string problem = KVRA::ZTL::GENERIC::DescribeNotARegularFile(calibration);
            if (problem.empty() && platform::AccessInput(calibration, R_OK) != 0) {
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
        if (m_index.Segments()[pos] == 0) {
            // Its record is not in "analysis.tqf": the segment cannot be delivered.
            condition.reset();
            segmentIndex = pos;
            return;
        }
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
