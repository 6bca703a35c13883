/*
 * Opens an analysis made of "analysis.tqf" and its side files and hands out its segments and
 * spectra. Open, run by the constructor, tells apart a file a writer still appends to (m_live), a
 * closed one whose signature names its tables (m_closed), and one left unclosed. It then reads the
 * opening records and fills m_index from the index side file, the in-file index table, or both
 * merged, leaving out entries whose records are not whole. Each public getter locks m_mutex and
 * loads records on demand at m_index's offsets. Where LoadsLeniently holds, a record that does not
 * read costs its spectrum or part instead of raising.
 */
#include "tqflib/TqfAnalysisReader.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecordReader.h"
#include "tqflib/TqfTrust.h"
#include "ztl/FileBinary.h"
#include "ztl/FileHelper.h"
#include "ztl/LittleEndian.h"
#include "ztl/PosixFile.h"

#include "platform/InputFolders.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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
/// A side file of another format version.
constexpr int kOtherVersion = 304;

/// Opening records of a side file that do not read.
constexpr int kUnreadableOpening = 164;
// Used in warnings and errors wherever a side file's GUID is not this analysis's.
constexpr const char* kOtherAnalysis = "belongs to another analysis";
/// The warning of a side file whose head record does not read, after its path.
constexpr const char* kHeadRecordUnread = " has a head record that does not read; the entries after it are read";
/// "calib.bin" exists but cannot be read (the writer reports a file it cannot create with the same code).
constexpr std::int32_t kCalibrationFileUnreadable = 98;

// Offsets of the signature record: meta-information head, quick-info table, index table.
constexpr std::size_t kSignatureMetaInfo = 12;
constexpr std::size_t kSignatureQuickInfo = 20;
constexpr std::size_t kSignatureIndexTable = 28;
// A byte of the header record; ReadOpeningRecords reads resource descriptors only where it holds
// 2.
constexpr std::size_t kHeaderCompressionFlag = 74;

// The type half of the record head at the file position; the position is left where it was.
std::uint16_t PeekRecordType(CFileAccessLOWSTDIO& file)
{
    // The head is read and the position put back, so the caller can still read the whole record
    // from where it stands.
    const std::uint64_t position = GetFilePosition(file);
    std::uint8_t head[kRecordHeadSize] = {};
    ReadFromFile(file, head, sizeof head);
    SetFilePosition(file, position);
    // The record type is the 16-bit little-endian value at bytes 4 and 5 of the head, after the
    // 32-bit record size.
    return DecodeLittleEndian<std::uint16_t>(head + 4);
}

// Whether the signature at the start of "analysis.tqf" names the quick-info and index tables that the writer
// adds when it closes the analysis. The position is left at 0.
bool SignatureNamesClosingTables(CFileAccessLOWSTDIO& file)
{
    // 36 bytes reach the end of the last offset, since the index table's 8 bytes start at 28.
    std::array<std::uint8_t, 36> signature{};
    // A file too short to name the tables is not closed; nothing is read, so the position stays at
    // 0.
    if (GetFileLength(file) < signature.size()) {
        return false;
    }
    ReadFromFile(file, signature.data(), signature.size());
    SetFilePosition(file, 0);
    // The meta-information offset is not part of this test.
    return DecodeLittleEndian<std::uint16_t>(signature.data() + 4) == kTypeSignature &&
           DecodeLittleEndian<std::uint64_t>(signature.data() + kSignatureQuickInfo) != 0 &&
           DecodeLittleEndian<std::uint64_t>(signature.data() + kSignatureIndexTable) != 0;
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
    // The transformator is made only for a part that exists, and the part is built with it.
    auto part = std::make_shared<Part>(transformator());
    std::lock_guard objectLock(part->Mutex());
    const auto [spectrum, blockNumber] = load(file, *part);
    // Record numbers count from 1; the caller gets zero-based indices.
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
    // If load throws, `out` is not assigned and keeps what it held.
    load(file, *loaded);
    out = loaded;
}

void CheckSameSpectrum(std::uint32_t reference, std::uint32_t other)
{
    if (reference != other) {
        // Both arguments are zero-based indices. The throw ends whatever load asked for the part.
        throw CQADOContentException(32, kSource, 60, "identifier mismatch");
    }
}

}  // namespace

// Called before each batch of checks with the current length. Dropping the cached piece keeps
// bytes read under an older length or handle from being handed out.
void CRecordProbe::Reset(int handle, std::uint64_t length)
{
    m_handle = handle;
    m_length = length;
    m_bytes.clear();
    m_start = 0;
}

// Returns count bytes at `at`, fewer near the end of the file. It returns an empty span past the
// end or when the read falls short. The span points into m_bytes and holds only until a later call
// reads a new piece.
std::span<const std::uint8_t> CRecordProbe::Bytes(std::uint64_t at, std::size_t count)
{
    if (at >= m_length) {
        return {};
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_length - at));
    // The cache serves the request only if the whole range lies inside the piece. With 500 bytes
    // cached from 1000, 16 bytes at 1490 leave 500 - 490 = 10 < 16, so a new piece is read from
    // 1490. The first test keeps the subtractions from wrapping.
    if (at < m_start || at - m_start > m_bytes.size() || m_bytes.size() - (at - m_start) < count) {
        // A piece holds the head of a small record with its end and the bytes after it: one read per record, and
        // nothing read of the large records between the ones checked.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, kPiece), m_length - at));
        m_bytes.resize(piece);
        const ssize_t got = KVRA::ZTL::GENERIC::detail::ReadAt(m_handle, m_bytes.data(), piece, at);
        // A failed read leaves an empty cache; a short one keeps what arrived, and the check below
        // refuses it if it is too short.
        m_bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        m_start = at;
        if (m_bytes.size() < count) {
            return {};
        }
    }
    return std::span<const std::uint8_t>(m_bytes).subspan(static_cast<std::size_t>(at - m_start), count);
}

// True only for kCompatibleAcquisitionSoftware with major version 2 and a minor below 3. "2.2" and
// "2.2.5" pass. "2.3" and "2.10" fail, and so does "2", because sscanf converts only one number
// and returns 1.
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

// m_header starts as a header record with a default GUID and 0, so its size and compression byte
// are defined where the file holds no header record. A null manager means the shared instance.
CAnalysisReadImpl::CAnalysisReadImpl(const std::string& path, CompressorManager* manager) : m_directory(path)
{
    std::lock_guard lock(m_mutex);
    m_header = MakeHeaderRecord(CGuid(), 0);
    Open(manager != nullptr ? *manager : CompressorManager::Instance());
}

void CAnalysisReadImpl::Open(CompressorManager& manager)
{
    // This call yields m_fullPath, which the next line opens, together with whether a writer is
    // active.
    const bool beingWritten = CheckForReading(m_fullPath, m_directory, "analysis.tqf");
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        // errno is kept at once, because the describing call below may change it.
        const int error = errno;
        std::string problem = KVRA::ZTL::GENERIC::DescribeNotARegularFile(m_fullPath);
        if (problem.empty()) {
            problem = std::string("cannot be opened for reading: ") + std::strerror(error);
        }
        throw CQADOInputFileException(129, kSource, 95, m_fullPath, problem);
    }
    m_live = beingWritten;
    // A file still being written never counts as closed, whatever its signature names.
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
        // Nobody appends to the index side file any more: its entries cannot go on beyond what the records of
        // "analysis.tqf" can fill, whatever the file holds after that (a sparse file of zeros, say).
        m_dataLength = GetFileLength(m_file);
        // m_indexEntriesEnd later bounds ReadIntactIndexFileEntry, which reads past damaged
        // entries.
        m_indexEntriesEnd = IndexEntriesEndAtTheLatest(m_dataLength);
        // The side file is opened only now because opening it without a writer compares it with
        // m_guid and consults m_closed, and both are set by this point.
        OpenIndexFile(false);
    }
    // AddIndexEntry refuses offsets beyond this length.
    m_index.SetAnalysisFileLength(GetFileLength(m_file));
    // A live open returns only with code 0, since OpenIndexFile throws otherwise. The second test
    // therefore concerns a file without a writer whose side file opened as another container.
    if ((m_indexOpenCode == 0 && m_indexFile.GetGuid() != m_guid) ||
        (m_indexOpenCode == kOtherContainer && !m_live)) {
        if (!m_closed) {
            throw CQADOContentException(kOtherContainer, kSource, 105, OtherContainerText());
        }
        // The index of another analysis: a closed analysis has its own.
        m_indexOpenCode = kOtherContainer;
    }
    // Runs only for an analysis that is neither closed nor being written. If reading past fails,
    // the code stays and UseInFileIndex deals with it.
    if (m_indexOpenCode == kUnreadableOpening && !m_closed && !m_live) {
        ReadIndexPastItsOpeningRecords();
    }
    if (m_indexOpenCode == 0) {
        // Tells whether later entries are to be read from the side file; ReadNewIndexEntries
        // returns at once otherwise.
        m_followIndexFile = ReadIndexFileHeader(m_indexFile.GetFile(), m_indexReader);
        if (!m_followIndexFile && m_indexFile.IsReadPastDamage()) {
            // Nobody will complete the head record: the entries after it are read all the same.
            m_followIndexFile = true;
            // A file that ends after its opening records lacks its head record rather than holding a damaged one.
            if (!m_closed && GetFileLength(m_indexFile.GetFile()) > kSideFileFirstRecord) {
                WarnOnceOf(kIndexFileName, SideFilePath(kIndexFileName) + kHeadRecordUnread);
            }
        }
        // A closed analysis has both the side file and its table to compare; otherwise the side
        // file is the index.
        if (m_closed) {
            ReadClosedIndex();
        } else {
            ReadNewIndexEntries();
        }
    } else {
        // With any nonzero open code, the tables inside "analysis.tqf" are used, or their absence
        // is thrown.
        UseInFileIndex();
        if (m_closed && m_indexOpenCode == kOtherContainer && SideFilesAgreeAgainstTheHead()) {
            // The head of "analysis.tqf" carries no checksum, the side files' frames do: it is the head that names
            // another analysis. One line says so, for both side files.
            m_indexFileWarned = true;
            m_quickInfoFileWarned = true;
            QADOLog::Log(Trust::HeadOfAnotherAnalysis(m_fullPath, SideFilePath(kIndexFileName),
                                                      SideFilePath(kQuickInfoFileName)) +
                             "; the closed analysis is read from the tables inside " + m_fullPath,
                         kQADOLogWarning);
        } else if (m_closed) {
            WarnInFileTables(kIndexFileName, m_indexOpenCode == kOtherContainer ? std::string(kOtherAnalysis)
                                                                                : m_indexFile.GetProblem());
        }
    }
    // Runs after the index is built, since the meta information is found through m_index or the
    // signature.
    if (!LoadMetaInfo()) {
        throw CQADOContentException(144, kSource, 114, m_fullPath + " could not open analysis meta info");
    }
    if (!m_live && !m_closed && m_indexOpenCode == 0 && m_index.NamedSpectra().empty()) {
        // The quick-info side file may list spectra that the index cannot find: said of the index, not as an
        // analysis without spectra.
        m_quickInfo = MakeQuickInfoCollection();
        // With no row listed, the collection built here is kept, and GetQuickInfoCollection hands
        // it out without building another.
        if (const std::uint32_t listed = m_quickInfo->GetNumberOfEntries(); listed > 0) {
            throw CQADOContentException(133, kSource, __LINE__,
                                        SideFilePath(kIndexFileName) + " holds no index entry of a spectrum" +
                                            (m_indexEntriesRead == 0 ? " (it ends after its opening records)" : "") +
                                            ", so none of the " + std::to_string(listed) + " spectr" +
                                            (listed == 1 ? "um" : "a") + " that " + SideFilePath(kQuickInfoFileName) +
                                            " lists can be found in " + m_fullPath);
        }
    }
}

// Hands Trust two facts. The first is that the index side file names an analysis other than the
// head's. The second is that the quick-info side file opened as it stands and names the same
// analysis as the index.
bool CAnalysisReadImpl::SideFilesAgreeAgainstTheHead()
{
    const CGuid indexGuid = m_indexFile.GetGuid();
    CAcquisitionReadableFile quickInfo(SideFileKind::QuickInfo);
    const bool quickInfoRead = quickInfo.Open(m_directory, kQuickInfoFileName, SideFileOpening::AsItStands) == 0;
    return Trust::HeadIsTheOtherAnalysis(!indexGuid.IsNil() && indexGuid != m_guid,
                                         quickInfoRead && quickInfo.GetGuid() == indexGuid);
}

std::string CAnalysisReadImpl::OtherContainerText()
{
    // The head of "analysis.tqf" carries no checksum, the side files' frames do: where both side files name one
    // analysis, it is the head that disagrees with them.
    const std::string index = SideFilePath(kIndexFileName);
    if (SideFilesAgreeAgainstTheHead()) {
        return Trust::HeadOfAnotherAnalysis(m_fullPath, index, SideFilePath(kQuickInfoFileName)) +
               " (container index guid mismatch)";
    }
    // Unless both side files agree, only the index side file is said to belong to another
    // analysis.
    return index + " " + kOtherAnalysis + " (container index guid mismatch)";
}

std::string CAnalysisReadImpl::SideFilePath(const char* fileName) const
{
    return JoinPathNoCase(m_directory, fileName);
}

void CAnalysisReadImpl::WarnOnceOf(const char* fileName, const std::string& text)
{
    // Any name other than the index file's uses the quick-info flag, so WarnOnceOf lets through
    // one warning per side file and reader.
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
    // The problem text and GUID are read before the side file reads past its opening records, and
    // go into the warning or the error below.
    const std::string problem = m_indexFile.GetProblem();
    // A nil GUID of this analysis matches nothing.
    const bool sameGuid = !m_guid.IsNil() && m_indexFile.GetGuid() == m_guid;
    if (!m_indexFile.ReadPastOpeningRecords()) {
        // The code stays kUnreadableOpening, so Open falls back to UseInFileIndex, which for an
        // unclosed analysis ends in an error.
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
    // Code 0 lets Open read the entries as from an intact side file.
    m_indexOpenCode = 0;
    WarnOnceOf(kIndexFileName, path + " " + problem + "; its entries after them are read, " + why);
}

bool CAnalysisReadImpl::IndexEntriesNameRecordsOfTheAnalysis()
{
    CFileAccessLOWSTDIO& file = m_indexFile.GetFile();
    // The position of the first entry is put back afterwards, so ReadNewIndexEntries starts from
    // the same entry.
    const std::uint64_t first = GetFilePosition(file);
    CFramedRecordReader reader;
    IndexFileEntry entry;
    std::uint64_t start = 0;
    bool any = false;
    bool fit = true;
    // Stops at the first entry that does not name a whole record of its own type;
    // m_indexEntriesEnd bounds the read.
    while (fit && ReadIntactIndexFileEntry(file, reader, entry, start, m_indexEntriesEnd)) {
        any = true;
        // Record heads carry a 16-bit type, so a larger type cannot name one.
        fit = entry.resourceType <= 0xFFFF &&
              RecordIsWhole(entry.offset, static_cast<std::uint16_t>(entry.resourceType));
    }
    SetFilePosition(file, first);
    // A side file without any readable entry does not qualify.
    return any && fit;
}

bool CAnalysisReadImpl::RecordIsWhole(std::uint64_t offset, std::uint16_t type)
{
    const std::uint64_t length = GetFileLength(m_file);
    // The probe is reset with the current length at each call, so no piece from an earlier check
    // is reused.
    m_probe.Reset(m_file.GetHandle(), length);
    return RecordProblem(offset, type, 0, length, false).empty();
}

// An empty string means no problem was found; otherwise the text describes it. With content set,
// the record's end is also checked against a block of zeros. segment and anotherRecord are filled
// only when asked for, and anotherRecord only when the head is refused.
std::string CAnalysisReadImpl::RecordProblem(std::uint64_t offset, std::uint16_t type, std::uint32_t number,
                                             std::uint64_t length, bool content, std::uint32_t* segment,
                                             bool* anotherRecord)
{
    // Refuses an offset inside the signature record, past the end, or too close to the end for a
    // head. The tests run in this order so length - offset does not wrap.
    if (offset < m_signature.size() || offset > length || length - offset < kRecordHeadSize) {
        return "does not begin inside the file";
    }
    // The head and the numbers after it.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(Trust::kRecordHeadBytes, length - offset));
    const std::span<const std::uint8_t> head = m_probe.Bytes(offset, wanted);
    if (head.size() != wanted) {
        return "cannot be read";
    }
    if (std::string problem = Trust::HeadProblem(head, type, number, length - offset); !problem.empty()) {
        if (anotherRecord != nullptr) {
            *anotherRecord = Trust::NamesAnotherRecord(head, type, number);
        }
        return problem;
    }
    // Bytes 12 to 15 of a spectrum condition's head give its segment number.
    if (segment != nullptr && type == kTypeSpectrumCondition && head.size() >= 16) {
        *segment = DecodeLittleEndian<std::uint32_t>(head.data() + 12);
    }
    // The record size is the 32-bit value at the start of the head.
    const std::uint32_t size = DecodeLittleEndian<std::uint32_t>(head.data());
    // ZerosFrom caches its answer for one length, so repeated checks at one file length scan its
    // end once.
    const auto zerosFrom = [this, length] { return ZerosFrom(length); };
    if (content && Trust::CheckRecordEnd(offset, size, type, length, m_closed, zerosFrom,
                                         [this](std::uint64_t at, std::size_t count) {
                                             return m_probe.Bytes(at, count);
                                         }).kind == Trust::RecordEnd::Kind::NotWritten) {
        return "ends in a block of the file that holds only zeros";
    }
    return {};
}

bool CAnalysisReadImpl::EntryVerifies(std::uint64_t offset, std::uint16_t type, std::uint32_t number,
                                      std::uint64_t length)
{
    // Checks the head only, with content false, so the end of the record is not looked at.
    return RecordProblem(offset, type, number, length, false).empty();
}

void CAnalysisReadImpl::OpenIndexFile(bool beingWritten)
{
    // With a writer, a plain open is used; the side file may not exist yet.
    const auto open = [this] {
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName);
        return m_indexOpenCode == 0;
    };
    // Without a writer nothing is waited for: a closed analysis has its index table to fall back on, one whose
    // acquisition stopped without closing it has the side file as it stands.
    const auto openUnwritten = [this] {
        // Reads m_guid and m_closed, so it is used only after ReadOpeningRecords and the closed
        // test in Open.
        m_indexFile.ExpectGuid(m_guid);
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName,
                                           m_closed ? SideFileOpening::AsItStands : SideFileOpening::NoWriter);
        return m_indexOpenCode == 0;
    };
    if (!(beingWritten ? open() : openUnwritten())) {
        // The first failure is logged as a message even when one of the retries below succeeds.
        QADOLog::LogException(
            CQADOFileException(m_indexOpenCode, kSource, 123, m_directory + "/" + kIndexFileName, "index open failed"),
            kQADOLogMessage);
    }
    // Without a writer, the open code is left for Open to judge.
    if (!beingWritten || m_indexOpenCode == 0) {
        return;
    }
    // Makes up to kWaitRetries further attempts, kWaitMilliseconds apart, before giving up.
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
    // The position is 0 here, because SignatureNamesClosingTables and PeekRecordType both leave it
    // there.
    ReadFromFile(m_file, m_signature.data(), m_signature.size());
    CheckRecordHeader(m_signature.data(), kTypeSignature, m_signature.size());
    // The header record is optional. Without one, m_guid keeps its default and m_header keeps the
    // constructor's placeholder.
    if (PeekRecordType(m_file) == kTypeHeader) {
        ReadFromFile(m_file, m_header.data(), m_header.size());
        CheckRecordHeader(m_header.data(), kTypeHeader, GetFilePosition(m_file));
        m_guid = HeaderRecordGuid(m_header);
    }
    // Where no header record was read, the placeholder's byte decides. Without resource
    // descriptors, m_compressor stays empty.
    if (m_header[kHeaderCompressionFlag] != 2 || PeekRecordType(m_file) != kTypeResourceDescriptors) {
        return;
    }
    const CRecordBytes descriptors = ReadRecord(m_file, kTypeResourceDescriptors, 12);
    LoadResourceDescriptors(CRecordView(descriptors, "resource descriptors"), m_descriptors);
    // Only the first scan-spectrum descriptor chooses the compressor; the loop breaks after it.
    for (const auto& descriptor : m_descriptors) {
        if (descriptor.resourceType != kTypeScanSpectrum) {
            continue;
        }
        if (!manager.HasCompressor(descriptor.guid)) {
            // Where the program could not find its own folder, or a folder of plug-ins could not be read, the
            // compressor was not looked for everywhere: that is what is wrong, not the installation.
            throw CQADOCompressionException(
                1798, kSource, 157,
                (manager.GetFolderProblem().empty()
                     ? "the following compressor is missing to read scan data : "
                     : "the following compressor could not be looked for to read scan data (" +
                           manager.GetFolderProblem() + ") : ") +
                    descriptor.text,
                descriptor.guid.ToString());
        }
        m_compressor = manager.GetCompressor(descriptor.guid);
        break;
    }
}

std::uint64_t CAnalysisReadImpl::SignatureOffset(std::size_t at) const
{
    // An offset of 0 means the signature does not name that record.
    return DecodeLittleEndian<std::uint64_t>(m_signature.data() + at);
}

// Throws where the table record does not read; ReadClosedIndex catches that.
void CAnalysisReadImpl::LoadInFileIndex(CAnalysisIndex& index)
{
    SetFilePosition(m_file, SignatureOffset(kSignatureIndexTable));
    IndexTable table;
    table.Load(CRecordView(ReadRecord(m_file, kTypeIndexTable, 64), "index table"));
    m_file.TrimWindow();  // the table is read once; its bytes are not kept
    // BuildFromTable replaces the index's segment and spectrum lists, not its single offsets.
    index.BuildFromTable(table);
}

// The head and rows come back unshared, so MakeQuickInfoCollection can reconcile the time base and
// filter rows before it builds a collection.
void CAnalysisReadImpl::LoadInFileQuickInfo(QuickInfoTableHead& head, std::vector<QuickInfoEntry>& entries)
{
    SetFilePosition(m_file, SignatureOffset(kSignatureQuickInfo));
    LoadQuickInfoTable(CRecordView(ReadRecord(m_file, kTypeQuickInfoTable, 20), "quick-info table"), head, entries);
    m_file.TrimWindow();
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::LoadInFileQuickInfo()
{
    QuickInfoTableHead head;
    std::vector<QuickInfoEntry> entries;
    LoadInFileQuickInfo(head, entries);
    return std::make_shared<CQuickInfoCollectionImpl>(head, entries);
}

void CAnalysisReadImpl::UseInFileIndex()
{
    // An unclosed analysis can still name an index table here, for example when its quick-info
    // offset is 0. Without one, the most specific cause is thrown: a failed repair, another
    // version, then the side file's problem.
    if (SignatureOffset(kSignatureIndexTable) == 0) {
        // Without the tables of a closed analysis the index side file is all there is: a repair of it that found
        // nothing to keep is said as it is, and so is what else is wrong with it.
        if (!m_indexFile.GetFailure().empty()) {
            throw CQADOFileException(m_indexOpenCode, kSource, 170, m_indexFile.GetFullPath(),
                                     m_indexFile.GetFailure());
        }
        const std::string problem = m_indexFile.GetProblem();
        if (m_indexOpenCode == kOtherVersion) {
            // The version's own code and words, which say both versions (a version error would repeat them).
            throw CQADOContentException(kOtherVersion, kSource, __LINE__,
                                        SideFilePath(kIndexFileName) + " " +
                                            OtherVersionText(m_indexFile.GetHeader().versionWord) +
                                            ", and the analysis holds no index table of its own (its acquisition "
                                            "did not close it)");
        }
        throw CQADOContentException(133, kSource, 170,
                                    m_fullPath + " missing index" +
                                        (problem.empty() ? std::string()
                                                         : ": " + SideFilePath(kIndexFileName) + " " + problem +
                                                               ", and the analysis holds no index table of its "
                                                               "own (its acquisition did not close it)"));
    }
    if (m_closed) {
        // The index table alone, each of its entries taken when its record verifies; the quick-info table is
        // compared with "analysis.tqf_xtr" when it is asked for (MakeQuickInfoCollection).
        CAnalysisIndex table(GetFileLength(m_file));
        // m_index holds no side-file entry on this path, so the merge keeps the table's entries
        // whose records verify.
        LoadInFileIndex(table);
        MergeWithTable(table);
        // The meta-information offset comes from the signature, not from any entry.
        m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
        LeaveOutRecordsNotWhole();
        return;
    }
    // An unclosed analysis with a table takes it as it is, without checks against records, but
    // still requires a quick-info table and meta information.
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
    // The side file's entries are read first, without checking records; they are checked once it
    // is known which source is kept.
    ReadNewIndexEntries(false);
    CAnalysisIndex table(GetFileLength(m_file));
    std::string tableProblem;
    try {
        LoadInFileIndex(table);
    } catch (const CQADOBaseException& error) {
        tableProblem = error.what();
    }
    // If the table is unreadable or in agreement, the side file's entries stand, and are now
    // checked.
    if (!tableProblem.empty() || m_index.ListsAgreeWith(table)) {
        LeaveOutRecordsNotWhole();
        if (!tableProblem.empty()) {
            WarnOnceOf(kIndexFileName, m_fullPath + ": its index table does not read (" + tableProblem +
                                           "); the entries of " + SideFilePath(kIndexFileName) + " are read");
        }
        return;
    }
    // A copy of the side file's index, used afterwards to tell which source the merge followed.
    const CAnalysisIndex sideFile = m_index;
    const std::vector<std::uint32_t> differing = MergeWithTable(table);
    // Either may hold, both only where the merge changed nothing that tells them apart.
    const bool asTable = m_index.ListsAgreeWith(table);
    const bool asSideFile = m_index.ListsAgreeWith(sideFile);
    // Where neither source named the meta information, the signature's offset is used.
    if (m_index.MetaInfoOffset() == 0) {
        m_index.SetMetaInfoOffset(SignatureOffset(kSignatureMetaInfo));
    }
    // The side file is not followed any more.
    m_followIndexFile = false;
    LeaveOutRecordsNotWhole();
    const std::string spectra = Trust::SpectraOrEntries(differing, "entries that name no spectrum or its segments");
    // If the side file lacks its end, or the merge came out as the table, the warning says the
    // tables inside are read.
    if (m_indexFile.LacksFileEnd() || asTable) {
        WarnInFileTables(kIndexFileName, m_indexFile.LacksFileEnd()
                                             ? m_indexFile.GetProblem()
                                             : std::string("does not agree with the index table inside the analysis"));
    } else if (asSideFile) {
        WarnOnceOf(kIndexFileName, m_fullPath + ": its index table does not agree with " +
                                       SideFilePath(kIndexFileName) + " for " + spectra + "; the entries of " +
                                       SideFilePath(kIndexFileName) + " are read");
    } else {
        WarnOnceOf(kIndexFileName, SideFilePath(kIndexFileName) + " and the index table inside " + m_fullPath +
                                       " do not agree for " + spectra +
                                       "; of two entries the one whose record is whole is read");
    }
}

// Segments are merged by Trust. Spectra are merged in one walk over both number-sorted lists,
// taking for each part the offset Trust::PickEntry chooses by whether its record verifies. Returns
// the numbers where the two sources differ.
std::vector<std::uint32_t> CAnalysisReadImpl::MergeWithTable(const CAnalysisIndex& table)
{
    const std::uint64_t length = GetFileLength(m_file);
    // EntryVerifies reads through m_probe, reset here for the current length.
    m_probe.Reset(m_file.GetHandle(), length);
    const auto pick = [&](std::uint64_t side, std::uint64_t inTable, std::uint16_t type, std::uint32_t number) {
        return Trust::PickEntry(side, inTable, [&](std::uint64_t offset) {
            return EntryVerifies(offset, type, number, length);
        });
    };
    Trust::SegmentEntries segments = Trust::MergeSegments(
        {m_index.Segments(), m_index.SegmentIds()}, {table.Segments(), table.SegmentIds()},
        [&](std::uint64_t offset) { return EntryVerifies(offset, kTypeSegmentCondition, 0, length); });
    std::vector<NamedSpectrum> spectra;
    std::vector<std::uint32_t> differing;
    const auto& mine = m_index.NamedSpectra();
    const auto& theirs = table.NamedSpectra();
    spectra.reserve(std::max(mine.size(), theirs.size()));
    for (std::size_t a = 0, b = 0; a < mine.size() || b < theirs.size();) {
        // Both flags are true on equal numbers. With side-file numbers 1, 3 and table numbers 1,
        // 2: 1 takes both, 2 takes only the table's because 3 <= 2 fails, then 3 takes only the
        // side file's.
        const bool takeMine = a < mine.size() && (b >= theirs.size() || mine[a].number <= theirs[b].number);
        const bool takeTheirs = b < theirs.size() && (a >= mine.size() || theirs[b].number <= mine[a].number);
        const std::uint32_t number = takeMine ? mine[a].number : theirs[b].number;
        // The side that lacks the number stands as all zero.
        const SpectrumIndexEntry side = takeMine ? mine[a++].parts : SpectrumIndexEntry{};
        const SpectrumIndexEntry inTable = takeTheirs ? theirs[b++].parts : SpectrumIndexEntry{};
        SpectrumIndexEntry parts;
        parts.condition = pick(side.condition, inTable.condition, kTypeSpectrumCondition, number);
        parts.line = pick(side.line, inTable.line, kTypeLineSpectrum, number);
        parts.scan = pick(side.scan, inTable.scan, kTypeScanSpectrum, number);
        parts.extension = pick(side.extension, inTable.extension, kTypeExtensionData, number);
        // A spectrum that only the table names, none of whose parts verify, is not counted as
        // differing.
        if (side != inTable && (side != SpectrumIndexEntry{} || parts != SpectrumIndexEntry{})) {
            differing.push_back(number);
        }
        // A spectrum left with no part is dropped.
        if (parts != SpectrumIndexEntry{}) {
            spectra.push_back({number, parts});
        }
    }
    // ReplaceLists keeps the single offsets, the meta information among them, as they were.
    m_index.ReplaceLists(std::move(segments.offsets), std::move(segments.ids), std::move(spectra));
    return differing;
}

// Builds the quick-info collection for a closed analysis by weighing its table against
// "analysis.tqf_xtr". An analysis that is not closed goes to MakeUnclosedQuickInfoCollection.
std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::MakeQuickInfoCollection()
{
    if (!m_closed) {
        return MakeUnclosedQuickInfoCollection();
    }
    QuickInfoTableHead head;
    std::vector<QuickInfoEntry> entries;
    std::string tableProblem;
    try {
        LoadInFileQuickInfo(head, entries);
    } catch (const CQADOBaseException& error) {
        tableProblem = error.what();
    }
    if (tableProblem.empty()) {
        // The two copies of the time base: a disagreement is said, and one time base serves every time.
        const std::string disagreement = Trust::TimeBaseDisagreement(m_timeBase, head.timeBase);
        if (!disagreement.empty()) {
            QADOLog::Log(m_fullPath + ": " + disagreement, kQADOLogWarning);
            // On disagreement, the table takes the meta information's time base.
            head.timeBase = m_timeBase;
        }
    }
    // The closed analysis has its own table: a side file that does not open cleanly is not waited for.
    const auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(m_directory, m_timeBase, m_compatibility,
                                                                     SideFileOpening::AsItStands, m_guid);
    const std::string path = SideFilePath(kQuickInfoFileName);
    // The side file did not open, or names another analysis.
    if (sideFile->GetOpenCode() != 0 || sideFile->GetGuid() != m_guid) {
        if (!tableProblem.empty()) {
            // With neither copy usable, the side file is taken as for an unclosed analysis, which
            // throws unless it can read it.
            return MakeUnclosedQuickInfoCollection();
        }
        WarnInFileTables(kQuickInfoFileName, sideFile->GetOpenCode() == 0 ? std::string(kOtherAnalysis)
                                                                           : sideFile->GetProblem());
        // The rows of the spectra the index names: a row whose number a damaged byte changed names no spectrum.
        std::erase_if(entries, [this](const QuickInfoEntry& entry) {
            // Row 0 is dropped before 0 - 1 is taken; the index decides which of the other rows
            // remain.
            return entry.spectrumId == 0 || m_index.Spectrum(entry.spectrumId - 1) == SpectrumIndexEntry{};
        });
        return std::make_shared<CQuickInfoCollectionImpl>(head, entries);
    }
    // The table does not read but the side file does: the side file alone is returned.
    if (!tableProblem.empty()) {
        WarnOnceOf(kQuickInfoFileName, m_fullPath + ": its quick-info table does not read (" + tableProblem +
                                           "); the entries of " + path + " are read");
        return sideFile;
    }
    // Row by row, as the index is read entry by entry.
    const Trust::RowsMerged merged = Trust::MergeRows(
        *sideFile, entries,
        [this](std::uint32_t number) { return m_index.Spectrum(number - 1) != SpectrumIndexEntry{}; },
        [&](std::uint32_t number, const QuickInfoSummary& row) {
            return RecordsConfirm(number, row, sideFile->GetTimeBase());
        });
    const Trust::RowsWarning warning =
        Trust::SayRowsMerged(merged, sideFile->LacksFileEnd(), sideFile->GetProblem(), m_fullPath, path);
    // readFromTables chooses the wording that says the tables inside are read.
    if (warning.readFromTables) {
        WarnInFileTables(kQuickInfoFileName, warning.text);
    } else if (!warning.text.empty()) {
        WarnOnceOf(kQuickInfoFileName, warning.text);
    }
    return sideFile;
}

// True when the condition at the index's offset loads, carries this number and does not contradict
// the row. Where the index names a line, that line must also load with the same number and agree.
// Any failure other than memory gives false. The file position moves, and each loader sets its
// own.
bool CAnalysisReadImpl::RecordsConfirm(std::uint32_t number, const QuickInfoSummary& summary, std::int32_t timeBase)
{
    const SpectrumIndexEntry parts = m_index.Spectrum(number - 1);
    if (number == 0 || parts.condition == 0 || !m_metaInfo) {
        return false;
    }
    try {
        SetFilePosition(m_file, parts.condition);
        CSpectrumConditionImpl condition(m_timeBase, m_metaInfo->GetParameterTypeList());
        LoadSpectrumCondition(m_file, condition);
        if (condition.spectrumId != number ||
            !Trust::ConditionContradiction(summary, condition, timeBase).empty()) {
            return false;
        }
        // With no line record, the condition alone confirms the row.
        if (parts.line == 0) {
            return true;
        }
        std::uint32_t spectrumIndex = 0;
        std::uint32_t block = 0;
        const auto line = LoadLine(number - 1, condition, spectrumIndex, block);
        return line && spectrumIndex + 1 == number && Trust::LineContradiction(&summary, *line).empty();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<CQuickInfoCollectionImpl> CAnalysisReadImpl::MakeUnclosedQuickInfoCollection()
{
    // The acquisition has not closed the analysis: "analysis.tqf_xtr" is its only table of spectra. A writer may
    // still be completing it; without one it is checked as a closed analysis checks it, and what cannot be
    // trusted is an error that names it.
    const std::string path = SideFilePath(kQuickInfoFileName);
    // With a writer, the side file may be waited for.
    const auto sideFile = std::make_shared<CQuickInfoCollectionImpl>(
        m_directory, m_timeBase, m_compatibility, m_live ? SideFileOpening::WaitForWriter : SideFileOpening::NoWriter,
        m_guid);
    const int code = sideFile->GetOpenCode();
    // A side file of another analysis is an error here, since no table is there to fall back on.
    if ((code == 0 && sideFile->GetGuid() != m_guid) || code == kOtherContainer) {
        throw CQADOContentException(kOtherContainer, kSource, __LINE__,
                                    path + " " + kOtherAnalysis + " (container guid mismatch)");
    }
    // A repair of the side file that found nothing to keep leaves no spectrum to convert: said as it is.
    if (code != 0 && !sideFile->GetFailure().empty()) {
        throw CQADOFileException(code, kSource, __LINE__, path, sideFile->GetFailure());
    }
    // While a writer is active, the side file is returned as it stands; the checks below are for
    // an analysis nobody writes any more.
    if (m_live) {
        return sideFile;
    }
    const std::string problem = sideFile->GetProblem();
    // Damaged opening records are read past only when the GUID still in them is this analysis's,
    // and that GUID must not be nil.
    if (code == kUnreadableOpening && !m_guid.IsNil() && sideFile->GetGuid() == m_guid &&
        sideFile->ReadPastOpeningRecords()) {
        WarnOnceOf(kQuickInfoFileName,
                   path + " " + problem + "; its entries after them are read, the analysis they name being this one");
        return sideFile;
    }
    if (code == kOtherVersion) {
        throw CQADOContentException(kOtherVersion, kSource, __LINE__,
                                    path + " " + OtherVersionText(sideFile->GetVersionWord()) +
                                        "; the analysis holds no quick-info table of its own (its acquisition did "
                                        "not close it)");
    }
    if (code != 0) {
        throw CQADOContentException(code, kSource, __LINE__,
                                    path + " " + problem +
                                        (code == kUnreadableOpening ? ", and the analysis it belongs to is unknown"
                                                                    : "") +
                                        "; the analysis holds no quick-info table of its own (its acquisition did "
                                        "not close it)");
    }
    // The entries are read even without a head record; that is warned about once.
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

// Reads index entries from where the side file's position stands, so each call takes only entries
// appended since the last.
void CAnalysisReadImpl::ReadNewIndexEntries(bool checkRecords)
{
    // Nothing is followed when the side file is not in use or its head did not allow it.
    if (m_indexOpenCode != 0 || !m_followIndexFile) {
        return;
    }
    CFileAccessLOWSTDIO& file = m_indexFile.GetFile();
    // Nobody appends to the side file any more: an entry that does not read never will, and the entries after it
    // are read past it.
    const bool passDamaged = m_indexFile.IsReadPastDamage();
    std::vector<std::string> beyond;
    IndexFileEntry entry;
    std::size_t entered = 0;
    for (;;) {
        std::uint64_t start = GetFilePosition(file);
        // Without passing damage, the first entry that does not read ends the pass, since a writer
        // may still complete it.
        if (!(passDamaged ? ReadIntactIndexFileEntry(file, m_indexReader, entry, start, m_indexEntriesEnd)
                          : ReadIndexFileEntry(file, m_indexReader, entry))) {
            break;
        }
        if (m_live) {
            // The bytes an acquisition has not written yet are still to come: a refused entry is not taken, and
            // the next refresh meets it again.
            const auto measure = [this] { return GetFileLength(m_file); };
            // measure re-reads the length of "analysis.tqf" when an entry lies beyond the length
            // known so far.
            if (m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset, measure) ==
                CAnalysisIndex::EntryResult::BeyondEnd) {
                // The position is put back on the refused entry, so the next pass reads it again.
                SetFilePosition(file, start);
                throw CQADOContentException(133, kSource, __LINE__,
                                            SideFilePath(kIndexFileName) + ": its entry for " +
                                                EntryName(entry.resourceType, entry.identifier) + " names offset " +
                                                std::to_string(entry.offset) + " beyond the end of " + m_fullPath +
                                                " (" + std::to_string(GetFileLength(m_file)) + " bytes)");
            }
            // Entries read while live are not counted in m_indexEntriesRead.
            continue;
        }
        ++m_indexEntriesRead;
        // There is no measure, because without a writer the length set in Open is final.
        const auto result = m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset);
        if (result == CAnalysisIndex::EntryResult::BeyondEnd) {
            LeaveOutEntryBeyondEnd(entry, beyond);
        } else if (result == CAnalysisIndex::EntryResult::Entered) {
            ++entered;
        }
    }
    if (m_live) {
        return;
    }
    // Records are checked only after a pass that entered something, and only when the caller asks;
    // ReadClosedIndex defers the check.
    if (checkRecords && entered > 0) {
        LeaveOutRecordsNotWhole();
    }
    if (!beyond.empty()) {
        // Spectrum parts are named by the spectrum lists; what else the index loses is said here, once.
        std::string names;
        for (std::size_t i = 0; i < beyond.size(); ++i) {
            // The names are joined with ", " into one warning.
            names += (i == 0 ? "" : ", ") + beyond[i];
        }
        QADOLog::Log(SideFilePath(kIndexFileName) + " names records beyond the end of " + m_fullPath + " (" +
                         std::to_string(GetFileLength(m_file)) + " bytes) for " + names + ": they are left out",
                     kQADOLogWarning);
    }
}

// These names are used in warnings; any type not listed counts as a spectrum.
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

// Sorts an entry beyond the end of the file by what is lost. Only segments and the single records
// go into `others` for the caller's one warning.
void CAnalysisReadImpl::LeaveOutEntryBeyondEnd(const IndexFileEntry& entry, std::vector<std::string>& others)
{
    switch (entry.resourceType) {
    case kTypeSpectrumCondition:
        // Without its condition the spectrum is not listed; the spectrum lists name it.
        m_leftOut.insert(entry.identifier);
        break;
    case kTypeLineSpectrum:
    case kTypeScanSpectrum:
        // The record is not whole: an export that asks for it loses the spectrum as where a record is found damaged
        // when it is loaded (LoadCheckedPart).
        m_partsNotWhole.emplace(entry.identifier, static_cast<std::uint16_t>(entry.resourceType));
        break;
    case kTypeExtensionData:
        // The spectrum lacks that part; no export reads it.
        break;
    case kTypeSegmentCondition:
        // Counting the segment in m_lostSegments makes LoadCheckedCondition refuse the spectra
        // that name it.
        m_index.AddSegmentWithoutRecord(entry.identifier);
        m_lostSegments.insert(entry.identifier);
        others.push_back(EntryName(entry.resourceType, entry.identifier));
        break;
    default:
        others.push_back(EntryName(entry.resourceType, entry.identifier));
        break;
    }
}

void CAnalysisReadImpl::LeaveOutRecordsNotWhole()
{
    // Every record the index names is checked where its spectra need it: here the segment conditions, and the
    // spectrum conditions at the end of the file, where a crash leaves its damage (a data file cut short, or whose
    // last blocks never reached the disk): from the one that begins last back to the first that is whole (every one
    // where a segment is lost, whose spectra go with it). Every record is checked again where it is loaded.
    const std::uint64_t length = GetFileLength(m_file);
    m_probe.Reset(m_file.GetHandle(), length);
    std::vector<std::uint32_t> segmentsNotWhole;
    // Each segment with an offset is checked, first by its head and end, then by loading it. A
    // segment whose checks pass but whose record does not load is lost all the same.
    for (std::size_t i = 0; i < m_index.Segments().size(); ++i) {
        const std::uint64_t offset = m_index.Segments()[i];
        if (offset != 0 && (!RecordProblem(offset, kTypeSegmentCondition, 0, length, true).empty() ||
                            !LoadSegmentAt(offset))) {
            // The offset is cleared, not removed, so the positions of the other segments stay.
            m_index.ClearSegment(i);
            m_lostSegments.insert(m_index.SegmentIds()[i]);
            segmentsNotWhole.push_back(m_index.SegmentIds()[i]);
        }
    }
    std::vector<Trust::NamedCondition> conditions;
    // Only spectra with a condition go to the check; their other parts are checked when they are
    // loaded.
    for (const NamedSpectrum& spectrum : m_index.NamedSpectra()) {
        if (spectrum.parts.condition != 0) {
            conditions.push_back({spectrum.parts.condition, spectrum.number});
        }
    }
    // The callback reports whether each condition is whole, its segment, and whether its head
    // names another record; Trust decides which spectra to leave out.
    const Trust::ConditionsLeftOut leftOut = Trust::CheckConditionsFromTheEnd(
        std::move(conditions),
        [&](const Trust::NamedCondition& condition) {
            Trust::ConditionFound found;
            found.whole = RecordProblem(condition.offset, kTypeSpectrumCondition, condition.number, length, true,
                                        &found.segment, &found.anotherRecord)
                              .empty();
            return found;
        },
        m_lostSegments);
    // Clearing the condition removes the spectrum from the condition positions; m_leftOut keeps it
    // nameable.
    for (const std::uint32_t number : leftOut.notWhole) {
        m_index.ClearPart(number, kTypeSpectrumCondition);
        m_leftOut.insert(number);
    }
    for (const auto& [number, segment] : leftOut.withTheirSegment) {
        // Named with the segment by whoever asks (GetSpectraOfLostSegments).
        m_index.ClearPart(number, kTypeSpectrumCondition);
        m_leftOut.insert(number);
        m_leftOutWithSegment.emplace(number, segment);
    }
    // Only where nothing else is left out (no entry beyond the end of the file) the index is taken for another's.
    m_indexNamesOtherRecords = Trust::IndexOfAnotherRun(m_closed, leftOut, m_leftOut.size());
    // A segment that no spectrum is left out with is named here, the one line that says it is lost.
    std::string names;
    for (const std::uint32_t segment : segmentsNotWhole) {
        const bool named = std::any_of(m_leftOutWithSegment.begin(), m_leftOutWithSegment.end(),
                                       [segment](const auto& spectrum) { return spectrum.second == segment; });
        if (!named) {
            names += (names.empty() ? "" : ", ") + EntryName(kTypeSegmentCondition, segment);
        }
    }
    if (!names.empty()) {
        QADOLog::Log(m_fullPath + " does not hold whole the record its index names for " + names + ": it is left out",
                     kQADOLogWarning);
    }
}

// Lists spectra that have some part but no condition and were not left out on purpose.
void CAnalysisReadImpl::GetPositionsWithoutCondition(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (const NamedSpectrum& spectrum : m_index.NamedSpectra()) {
            if (spectrum.parts.condition == 0 && spectrum.parts != SpectrumIndexEntry{} &&
                m_leftOut.count(spectrum.number) == 0) {
                positions.push_back(spectrum.number - 1);
            }
        }
    });
}

void CAnalysisReadImpl::GetIndexSideFile(std::string& path, bool& namesOtherRecords)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        // An empty path means the side file is not in use, and then the flag is false too.
        path = m_indexOpenCode == 0 ? SideFilePath(kIndexFileName) : std::string();
        namesOtherRecords = m_indexOpenCode == 0 && m_indexNamesOtherRecords;
    });
}

void CAnalysisReadImpl::GetSpectraLostWhenLoaded(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        positions.reserve(m_lostAtLoad.size());
        for (const std::uint32_t number : m_lostAtLoad) {
            positions.push_back(number - 1);
        }
    });
}

// `given` is the caller's cursor into m_lostInOrder. With given 2 and five entries, the positions
// of entries 2 to 4 are returned and given becomes 5. A given larger than the list returns
// nothing.
void CAnalysisReadImpl::GetSpectraLostWhenLoadedSince(std::size_t& given, std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (std::size_t k = std::min(given, m_lostInOrder.size()); k < m_lostInOrder.size(); ++k) {
            positions.push_back(m_lostInOrder[k] - 1);
        }
        given = m_lostInOrder.size();
    });
}

// Lists only the spectra that were also lost when loaded.
void CAnalysisReadImpl::GetSpectraWhosePeaksContradictTheirSummary(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (const std::uint32_t number : m_peaksContradicted) {
            if (m_lostAtLoad.count(number) != 0) {
                positions.push_back(number - 1);
            }
        }
    });
}

// Lists spectra that were left out and still have no condition, apart from those named with their
// lost segment.
void CAnalysisReadImpl::GetLeftOutSpectra(std::vector<std::uint32_t>& positions)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        positions.clear();
        for (const std::uint32_t number : m_leftOut) {
            if (IsLeftOut(number) && m_leftOutWithSegment.count(number) == 0) {
                positions.push_back(number - 1);
            }
        }
    });
}

void CAnalysisReadImpl::GetSpectraOfLostSegments(std::vector<READ::SpectraOfLostSegment>& segments)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        segments.clear();
        // A std::map, so segments come out in ascending order.
        std::map<std::uint32_t, std::vector<std::uint32_t>> bySegment;
        for (const auto& [number, segment] : m_leftOutWithSegment) {
            if (IsLeftOut(number)) {
                bySegment[segment].push_back(number - 1);
            }
        }
        for (auto& [segment, positions] : bySegment) {
            segments.push_back({segment, std::move(positions)});
        }
    });
}

bool CAnalysisReadImpl::IsLeftOut(std::uint32_t number) const
{
    // A later entry of the same number may have named a whole record after all.
    return m_leftOut.count(number) != 0 && m_index.Spectrum(number - 1).condition == 0;
}

// Finds the meta information through the index or the signature, waiting for a writer if neither
// names it yet. It then loads it with the optional calibration file and chooses the time base.
// Returns false only where no offset is found; a record that does not read throws.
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
        // Stops as soon as an entry names the meta information.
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
        try {
            LoadAnalysisMetaInfo(m_file, *metaInfo);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            RaiseAnalysisRecordError("meta information record", m_index.MetaInfoOffset(), error);
        }
        const std::string calibration = JoinPathNoCase(m_directory, kCalibrationFileName);
        // The calibration file is optional, so nothing is said when LinkStatInput finds no entry.
        struct stat entry {};
        if (platform::LinkStatInput(calibration, entry) == 0) {
            // Only a recalibration needs the reference calibrators: a file that cannot be read (damaged, or no
            // regular file at all, whose reading could wait for ever, or a link that leads nowhere) is warned about
            // here and raised to whoever asks for them.
            std::string problem = KVRA::ZTL::GENERIC::DescribeNotARegularFile(calibration);
            if (problem.empty() && platform::AccessInput(calibration, R_OK) != 0) {
                // errno here is the one AccessInput left.
                problem = std::string("cannot be opened for reading: ") + std::strerror(errno);
            }
            if (problem.empty()) {
                try {
                    KVRA::ZTL::GENERIC::IFileBinary stream(calibration);
                    metaInfo->LoadReferenceCalibratorMap(stream);
                } catch (const std::bad_alloc&) {
                    throw;  // the machine out of memory, not the file
                } catch (const std::exception&) {
                    problem = "does not read as reference calibrators (it is damaged, or a file of another kind)";
                }
            }
            if (!problem.empty()) {
                const CQADOInputFileException failure(kCalibrationFileUnreadable, kSource, __LINE__, calibration,
                                                      problem, "the calibration information file");
                QADOLog::LogException(failure, kQADOLogWarning);
                // The failure is kept on the meta information, so asking for the calibrators
                // raises it.
                metaInfo->SetReferenceCalibratorFailure(failure);
            }
        }
    }
    // Set only once the record has loaded. LoadCondition dereferences it, which Open allows for by
    // throwing when this returns false.
    m_metaInfo = metaInfo;
    // A time base of 0 or below is none: the copy in the quick-info table's head stands in where it is one, and
    // without one no time is computed from it.
    const auto metaTimeBase = static_cast<std::int32_t>(m_metaInfo->GetTimeBase());
    std::int32_t tableTimeBase = 0;
    // The table's copy is read only when the meta information's value is 0 or below.
    const bool inTable = metaTimeBase <= 0 && TableTimeBase(tableTimeBase);
    // Trust chooses between the two values. A refusal is fatal, and a warning is logged.
    const Trust::TimeBaseChoice timeBase = Trust::ChooseTimeBase(metaTimeBase, inTable ? &tableTimeBase : nullptr);
    if (!timeBase.refusal.empty()) {
        throw CQADOContentException(133, kSource, __LINE__, m_fullPath + ": " + timeBase.refusal);
    }
    if (!timeBase.warning.empty()) {
        QADOLog::Log(m_fullPath + ": " + timeBase.warning, kQADOLogWarning);
    }
    m_timeBase = timeBase.timeBase;
    // m_compatibility goes into every quick-info collection made afterwards.
    m_compatibility =
        IsCompatibilitySoftware(m_metaInfo->GetText(kSoftwareText), m_metaInfo->GetText(kSoftwareVersionText));
    return true;
}

bool CAnalysisReadImpl::TableTimeBase(std::int32_t& timeBase)
{
    // Returns false when the signature names no table or the table does not read.
    const std::uint64_t offset = SignatureOffset(kSignatureQuickInfo);
    if (offset == 0) {
        return false;
    }
    try {
        SetFilePosition(m_file, offset);
        const CRecordView table(ReadRecord(m_file, kTypeQuickInfoTable, 20), "quick-info table");
        timeBase = LoadQuickInfoTableHead(table).timeBase;
    } catch (const CQADOBaseException&) {
        return false;
    }
    // The window is trimmed only after a read that succeeded.
    m_file.TrimWindow();
    return true;
}

std::array<std::int32_t, 4> CAnalysisReadImpl::GetAnalysisDescriptor()
{
    return QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        // The second value is 2 with more than one spectrum, and 1 otherwise, including an
        // analysis without spectra.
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
    // Only while the side file is in use: the length is re-measured first, so entries naming newly
    // written records are accepted.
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
        try {
            // A zero offset leaves the caller's handle as it was.
            LoadRecordAt<CInstrumentInfoImpl>(m_file, m_index.InstrumentInfoOffset(), info, LoadInstrumentInfo);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            // A load failure other than memory becomes an error that names the record and its
            // offset.
            RaiseAnalysisRecordError("instrument information record", m_index.InstrumentInfoOffset(), error);
        }
    });
}

void CAnalysisReadImpl::GetAnalysisCondition(READ::AnalysisConditionPtr& condition)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        try {
            LoadRecordAt<CAnalysisConditionImpl>(m_file, m_index.AnalysisConditionOffset(), condition,
                                                 LoadAnalysisCondition);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            RaiseAnalysisRecordError("analysis condition record", m_index.AnalysisConditionOffset(), error);
        }
    });
}

void CAnalysisReadImpl::GetQuickInfoCollection(READ::QuickInfoCollectionPtr& collection)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        // Built on the first request and kept; later calls share it.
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
        // Cleared segments count too.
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
        const auto loaded = LoadSegmentAt(m_index.Segments()[pos]);
        if (!loaded) {
            condition.reset();
            segmentIndex = pos;
            return;
        }
        // The index reported is the record's own segment number minus 1, not pos.
        segmentIndex = loaded->segmentId - 1;
        condition = loaded;
    });
}

void CAnalysisReadImpl::GetSegmentIdentifiers(std::vector<std::uint32_t>& identifiers)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        identifiers = m_index.SegmentIds();
    });
}

// In strict mode, load errors pass through; in lenient mode, any failure other than memory gives
// null.
std::shared_ptr<CSegmentConditionImpl> CAnalysisReadImpl::LoadSegmentAt(std::uint64_t offset)
{
    SetFilePosition(m_file, offset);
    // Without meta information yet, there is no parameter type list.
    auto loaded = std::make_shared<CSegmentConditionImpl>(m_metaInfo ? m_metaInfo->GetParameterTypeList() : nullptr);
    if (!LoadsLeniently()) {
        LoadSegmentCondition(m_file, *loaded);
        return loaded;
    }
    try {
        LoadSegmentCondition(m_file, *loaded);
        return loaded;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CAnalysisReadImpl::GetNumberOfSpectra(std::uint32_t& count)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        count = m_index.SpectrumCount();
    });
}

void CAnalysisReadImpl::HasPart(bool& present, std::uint32_t pos, std::uint64_t SpectrumIndexEntry::*part,
                                std::uint16_t type, const char* text)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.SpectrumCount(), text);
        // A part whose record lies beyond the file end still counts as present, so asking for it
        // is what fails (LoadCheckedPart).
        present = m_index.Spectrum(pos).*part != 0 || PartNotWhole(pos, type);
    });
}

void CAnalysisReadImpl::HasScanSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::scan, kTypeScanSpectrum, "CAnalysisReadImpl::HasScanSpectrum");
}

void CAnalysisReadImpl::HasLineSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::line, kTypeLineSpectrum, "CAnalysisReadImpl::HasLineSpectrum");
}

void CAnalysisReadImpl::HasSpectrumExtension(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::extension, kTypeExtensionData,
            "CAnalysisReadImpl::HasSpectrumExtension");
}

void CAnalysisReadImpl::HasSpectrumCondition(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::condition, kTypeSpectrumCondition,
            "CAnalysisReadImpl::HasSpectrumCondition");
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

// The strict loader: a missing condition throws, and both indices come from the record,
// zero-based.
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
    // m_metaInfo is set by the time any spectrum is asked for, because Open throws when
    // LoadMetaInfo fails.
    auto loaded = std::make_shared<CSpectrumConditionImpl>(m_timeBase, m_metaInfo->GetParameterTypeList());
    LoadSpectrumCondition(m_file, *loaded);
    spectrumIndex = loaded->spectrumId - 1;
    segmentIndex = loaded->segmentId - 1;
    condition = loaded;
    return loaded;
}

// Returns null without a calibration block. Otherwise m_transformators.Get receives the block's
// data and a lambda that builds the transformator from this condition.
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
                                                   // The record's numbers go back to LoadSpectrumPart,
                                                   // which makes them zero-based.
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
            // Scan records are read with m_compressor, which is null where no descriptor named
            // one, and with the shared m_scanBuffers.
            LoadScanSpectrum(file, scan, m_compressor.get(), m_scanBuffers);
            return std::pair(scan.Block().spectrumId, scan.Block().blockId);
        });
}

bool CAnalysisReadImpl::LoadExtension(std::uint32_t pos, READ::ExtensionPtr& extension, std::uint32_t& spectrumIndex,
                                      std::uint32_t& block)
{
    // Without an extension, the handle and both indices are left untouched.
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

// Loads one part and checks it: it must belong to the condition's spectrum, its record end must be
// written, and it must pass the caller's check. A failure loses the whole spectrum if none of its
// data parts has yet given data; otherwise only this part is dropped from the index.
template <class Load, class Check>
auto CAnalysisReadImpl::LoadCheckedPart(std::uint32_t pos, std::uint16_t type, std::uint32_t reference, Load load,
                                        Check check)
{
    const SpectrumIndexEntry parts = m_index.Spectrum(pos);
    // Any other type reads the extension offset.
    const std::uint64_t offset = type == kTypeLineSpectrum   ? parts.line
                                 : type == kTypeScanSpectrum ? parts.scan
                                                             : parts.extension;
    const bool data = type == kTypeLineSpectrum || type == kTypeScanSpectrum;
    try {
        // A part named beyond the file end is raised here, so it is handled as a failure below.
        if (offset == 0 && PartNotWhole(pos, type)) {
            throw CQADOContentException(100, kSource, __LINE__,
                                        "reading incomplete: the record of type " + std::to_string(type) +
                                            " begins beyond the end of the file");
        }
        std::uint32_t partSpectrum = 0;
        auto part = load(partSpectrum);
        if (part) {
            CheckSameSpectrum(reference, partSpectrum);
            check(*part, CheckWritten(offset, type, pos + 1));
            if (data) {
                // Remembers that this spectrum has delivered data, so a part that fails later
                // costs only that part.
                m_gaveData.insert(pos + 1);
            }
        }
        return part;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        if (data && m_gaveData.count(pos + 1) == 0) {
            // The spectrum's own data do not read: it is not converted, and is named as such.
            LoseSpectrum(pos);
        } else {
            // The spectrum was converted from its other data (the export of a profile spectrum asks for the line
            // record of a parent for its precursor's intensity): only this part is absent from now on.
            m_index.ClearPart(pos + 1, type);
            // Also removed from m_partsNotWhole, so HasPart stops reporting the part.
            m_partsNotWhole.erase({pos + 1, type});
        }
        // Returns an empty handle of the loader's own type.
        return decltype(load(std::declval<std::uint32_t&>())){};
    }
}

void CAnalysisReadImpl::LoadParts(std::uint32_t pos, READ::SpectrumConditionPtr& condition,
                                  std::uint32_t& spectrumIndex, std::uint32_t& segmentIndex,
                                  const PartRequest& request)
{
    // Strict path: every error reaches the caller, and parts are only checked to belong to the
    // condition's spectrum.
    CheckIndex(pos, m_index.SpectrumCount(), "CAnalysisReadImpl::GetSpectrumCondition");
    if (!LoadsLeniently()) {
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
            // Preset to the reference, so an absent extension, which leaves it untouched, passes
            // the check.
            std::uint32_t extensionSpectrum = reference;
            LoadExtension(pos, *request.extension, extensionSpectrum, *request.extensionBlock);
            CheckSameSpectrum(reference, extensionSpectrum);
        }
        return;
    }
    // Nobody writes the analysis any more: what does not read costs the spectrum, or the part, that needs it.
    // Without its condition no part can be shown to belong to the spectrum; a lost spectrum hands out nothing.
    const auto lose = [&] {
        condition.reset();
        spectrumIndex = 0;
        segmentIndex = 0;
        if (request.line != nullptr) {
            request.line->reset();
            *request.lineBlock = 0;
        }
        if (request.scan != nullptr) {
            request.scan->reset();
            *request.scanBlock = 0;
        }
    };
    const auto loaded = LoadCheckedCondition(pos, condition, spectrumIndex, segmentIndex);
    if (!loaded) {
        lose();
        return;
    }
    const std::uint32_t number = pos + 1;
    if (request.line != nullptr) {
        *request.line = LoadCheckedPart(
            pos, kTypeLineSpectrum, spectrumIndex,
            [&](std::uint32_t& partSpectrum) { return LoadLine(pos, *loaded, partSpectrum, *request.lineBlock); },
            [&](const CLineSpectrumImpl& line, const Trust::RecordEnd& end) {
                CheckAgainstSummary(line, number, end);
            });
    }
    // A failed line may already have lost the spectrum, and its scan is then not read.
    if (request.scan != nullptr && !IsLost(pos)) {
        *request.scan = LoadCheckedPart(
            pos, kTypeScanSpectrum, spectrumIndex,
            [&](std::uint32_t& partSpectrum) { return LoadScan(pos, *loaded, partSpectrum, *request.scanBlock); },
            [&](const CScanSpectrumImpl& scan, const Trust::RecordEnd& end) {
                Abide(number, end, Trust::JudgeScanRecord(scan, end));
            });
    }
    // If any part lost the spectrum, every output is cleared and the extension is not loaded.
    if (IsLost(pos)) {
        lose();
        return;
    }
    if (request.extension != nullptr) {
        // An absent extension leaves the caller's handle as it was, a damaged one too.
        READ::ExtensionPtr extension = LoadCheckedPart(
            pos, kTypeExtensionData, spectrumIndex,
            [&](std::uint32_t& partSpectrum) -> READ::ExtensionPtr {
                READ::ExtensionPtr loadedExtension;
                LoadExtension(pos, loadedExtension, partSpectrum, *request.extensionBlock);
                return loadedExtension;
            },
            [](const READ::IExtension&, const Trust::RecordEnd&) {});
        if (extension) {
            *request.extension = std::move(extension);
        }
    }
}

// Loads and checks a spectrum condition, losing the spectrum where it does not read, names another
// number, ends in unwritten zeros, belongs to a lost segment, has no usable calibration, or
// contradicts its quick-info row.
std::shared_ptr<CSpectrumConditionImpl> CAnalysisReadImpl::LoadCheckedCondition(std::uint32_t pos,
                                                                                READ::SpectrumConditionPtr& condition,
                                                                                std::uint32_t& spectrumIndex,
                                                                                std::uint32_t& segmentIndex)
{
    const std::uint64_t offset = m_index.Spectrum(pos).condition;
    // A spectrum already lost hands out nothing, without reading.
    if (IsLost(pos)) {
        condition.reset();
        spectrumIndex = 0;
        segmentIndex = 0;
        return nullptr;
    }
    if (offset == 0) {
        // With no offset, the strict loader throws, and that error is not turned into a lost
        // spectrum.
        return LoadCondition(pos, condition, spectrumIndex, segmentIndex);  // raises "missing spectrum condition"
    }
    try {
        auto loaded = LoadCondition(pos, condition, spectrumIndex, segmentIndex);
        // Both are zero-based: the record's own number must match the position asked for.
        CheckSameSpectrum(pos, spectrumIndex);
        CheckWritten(offset, kTypeSpectrumCondition, pos + 1);  // a condition never ends in zeros to doubt
        // m_lostSegments holds segment numbers as the records carry them.
        if (m_lostSegments.count(loaded->segmentId) != 0) {
            throw CQADOContentException(133, kSource, __LINE__, "the record of its segment is not whole");
        }
        // Its parts convert through its calibration: one that does not read costs the spectrum here, not the
        // conversion later.
        if (loaded->GetCalibrationBlock() == nullptr || !TransformatorOf(*loaded)) {
            throw CQADOCalibrationException(1, kSource, __LINE__, "invalid calibration", 5);
        }
        CheckAgainstSummary(*loaded);
        return loaded;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The spectrum stays listed, without parameters or data: it is named as one whose records are not whole
        // (GetSpectraLostWhenLoaded), and every export leaves it out.
        LoseSpectrum(pos);
        condition.reset();
        spectrumIndex = 0;
        segmentIndex = 0;
        return nullptr;
    }
}

// Returns the judgement of the record's end and throws when the record ends in zeros never
// written. A head that cannot be viewed gives a default RecordEnd.
Trust::RecordEnd CAnalysisReadImpl::CheckWritten(std::uint64_t offset, std::uint16_t type, std::uint32_t number)
{
    // The record was just read: its head and the bytes around its end lie in the read-ahead window.
    std::span<const std::uint8_t> head;
    SetFilePosition(m_file, offset);
    if (!m_file.ReadView(kRecordHeadSize, head) || head.size() < kRecordHeadSize) {
        return {};
    }
    const std::uint64_t size = DecodeLittleEndian<std::uint32_t>(head.data());
    // windowAt moves m_file's position; each loader sets its own before reading.
    const auto windowAt = [this](std::uint64_t at, std::size_t count) {
        std::span<const std::uint8_t> view;
        SetFilePosition(m_file, at);
        return m_file.ReadView(count, view) ? view : std::span<const std::uint8_t>();
    };
    // The end is judged against m_dataLength, the length taken in Open.
    const Trust::RecordEnd end =
        Trust::CheckRecordEnd(offset, size, type, m_dataLength, m_closed, [this] { return ZerosFrom(m_dataLength); },
                              windowAt);
    if (end.kind == Trust::RecordEnd::Kind::NotWritten) {
        throw CQADOContentException(100, kSource, __LINE__,
                                    "reading incomplete: record of type " + std::to_string(type) + " at offset " +
                                        std::to_string(offset) + " ends in a block of zeros");
    }
    return end;
}

// The first spectrum that raises a doubt about the file end is named; later doubts, of any
// spectrum, are silent.
void CAnalysisReadImpl::SayFileEndDoubt(std::uint32_t number, const Trust::RecordEnd& end)
{
    if (!m_fileEndDoubtSaid) {
        // Converted as it stands: said once, however often the record is loaded.
        m_fileEndDoubtSaid = true;
        QADOLog::Log(Trust::FileEndDoubt(number, m_fullPath, end), kQADOLogWarning);
    }
}

bool CAnalysisReadImpl::RowOf(std::uint32_t number, QuickInfoSummary& summary) const
{
    std::uint32_t row = 0;
    // False where there is no collection yet, no row, or no summary; RowOf does not build the
    // collection.
    return m_quickInfo && m_quickInfo->FindRow(number - 1, row) && m_quickInfo->GetSummary(row, summary);
}

void CAnalysisReadImpl::CheckAgainstSummary(const CSpectrumConditionImpl& condition)
{
    QuickInfoSummary summary;
    // With no row, there is nothing to compare with.
    if (!RowOf(condition.spectrumId, summary)) {
        return;
    }
    RaiseIfContradicted(condition.spectrumId,
                        Trust::ConditionContradiction(summary, condition, m_quickInfo->GetTimeBase()));
}

void CAnalysisReadImpl::CheckAgainstSummary(const CLineSpectrumImpl& line, std::uint32_t number,
                                            const Trust::RecordEnd& end)
{
    QuickInfoSummary summary;
    const Trust::FileEndJudgement judged =
        Trust::JudgeLineRecord(RowOf(number, summary) ? &summary : nullptr, line, end);
    // Counted among contradicted peaks only where the record's end is zeros at the file end.
    if (judged.verdict == Trust::FileEndVerdict::Contradicted && end.kind == Trust::RecordEnd::Kind::ZerosAtFileEnd) {
        m_peaksContradicted.insert(number);
    }
    Abide(number, end, judged);
}

void CAnalysisReadImpl::Abide(std::uint32_t number, const Trust::RecordEnd& end, const Trust::FileEndJudgement& judged)
{
    // A contradiction throws, while a doubt is logged once and the part is kept.
    if (judged.verdict == Trust::FileEndVerdict::Contradicted) {
        RaiseIfContradicted(number, judged.what);
    }
    if (judged.verdict == Trust::FileEndVerdict::Doubt) {
        SayFileEndDoubt(number, end);
    }
}

std::uint64_t CAnalysisReadImpl::ZerosFrom(std::uint64_t length)
{
    // For a closed analysis, the whole length counts as written.
    if (m_closed) {
        return length;
    }
    // The end is scanned again only when the length differs from the last one asked for.
    if (length != m_zerosLength) {
        m_zerosLength = length;
        std::vector<std::uint8_t> bytes;
        m_zerosFrom = Trust::TrailingZerosFrom(length, [this, &bytes](std::uint64_t at, std::size_t count) {
            bytes.resize(count);
            const ssize_t got = KVRA::ZTL::GENERIC::detail::ReadAt(m_file.GetHandle(), bytes.data(), count, at);
            return std::span<const std::uint8_t>(bytes.data(), got < 0 ? 0 : static_cast<std::size_t>(got));
        });
    }
    return m_zerosFrom;
}

void CAnalysisReadImpl::RaiseIfContradicted(std::uint32_t number, const std::string& what)
{
    if (!what.empty()) {
        throw CQADOContentException(100, kSource, __LINE__,
                                    "spectrum " + std::to_string(number) + ": " + what +
                                        " contradicts what the analysis keeps of it");
    }
}

void CAnalysisReadImpl::RaiseAnalysisRecordError(const char* record, std::uint64_t offset, const std::exception& error)
{
    const auto* known = dynamic_cast<const CQADOBaseException*>(&error);
    // A known exception keeps its code and message; any other gets 144 and what().
    throw CQADOContentException(known != nullptr ? known->GetCode() : 144, kSource, __LINE__,
                                m_fullPath + ": its " + record + " at offset " + std::to_string(offset) +
                                    " does not read (" + (known != nullptr ? known->GetMessage() : error.what()) +
                                    ")");
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        // The braces fill a PartRequest in the order line, line block, scan, scan block,
        // extension, extension block; a part whose member is null is not loaded.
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
        // Loads the extension without the checks of the lenient path; the spectrum index is
        // discarded.
        LoadExtension(pos, extension, spectrumIndex, extensionBlock);
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        // The condition is loaded and checked but not handed back.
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
        // In lenient mode, a condition that does not read loses the spectrum instead of throwing.
        if (LoadsLeniently()) {
            LoadCheckedCondition(pos, condition, spectrumIndex, segmentIndex);
        } else {
            LoadCondition(pos, condition, spectrumIndex, segmentIndex);
        }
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
