// Writing a store: creating files, handing out unique ids, appending blocks in write sessions,
// finishing sessions with their directory and digests, and repairing an unfinished last session
// when a writable store is opened.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "plax/krs_dorvel/Dorvel.h"
#include "plax/plaxhelper/FileHelper.h"
#include "ztl/BinaryArchive.h"
#include "ztl/DateTime.h"
#include "ztl/PosixFile.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

// Appends writes to the store in write sessions placed at its data end. OpenWriteSession writes a
// session header, and each added block is written with its MD5 and listed in the session's
// directory. CloseWriteSession then writes the directory block and the session digest, patches the
// session header, adds a zero next-session pointer and writes the whole-file digest at the new
// data end. Every block takes a unique id from the file header, which is rewritten each time an id
// is handed out. Free disk space is checked before a file is created or a block added, and Repair
// rebuilds a damaged last session as a fresh write session at the same start.
constexpr std::uint64_t kPlentyOfSpace = 0x100000000ull;   // 4 GiB free always suffice
// Free bytes a new store file needs before it is created.
constexpr std::uint64_t kSpaceToCreate = 150000;
// Extra free bytes required, on top of the block and its directory share, when a block is added.
constexpr std::uint64_t kSpaceMargin = 100000;
// Estimated bytes per directory entry while the session's directory has no planned size.
constexpr std::uint64_t kGuessedEntrySize = 45;
// A session that reaches this many entries is closed after the block that reached it.
constexpr std::size_t kSessionEntryLimit = 2000;
// Payload size of the free block that keeps an otherwise empty session's directory from being
// empty.
constexpr std::uint32_t kFreeFillerSize = 4;
// A block's reserve is written as blanks in pieces of at most this many bytes.
constexpr std::uint32_t kBlankChunk = 65536;
// Format of the comment block that Repair appends after a repair.
constexpr char kRepairCommentFormat[] = "auto-repaired on %A, %Y-%m-%d  %H:%M:%S";

CKeys NoKeys()
{
    // Five null keys, used for directory and filler blocks.
    return {CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null()};
}

std::mutex g_probeMutex;
// When set, FreeBytesOn uses it instead of the platform query; guarded by g_probeMutex.
std::function<std::uint64_t(const std::string&)> g_freeSpaceProbe;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDirectory: the write side

void CDorvel::CDirectory::CheckAddable(std::uint32_t type, const CKeys& keys)
{
    // Wildcard keys are refused, so directory entries hold only concrete keys.
    for (const CKey& key : keys) {
        if (key.IsWildcard()) {
            ThrowKRS(KRS_WILDCARD_IN_DIRECTORY, ZTL_SOURCE_LOCATION, "CDirectory::Add_T(", ")");
        }
    }
    CheckIndexable(type);
}

void CDorvel::CDirectory::Add(std::uint32_t type, std::uint64_t position, std::uint32_t id, std::uint32_t userValue,
                              const CKeys& keys, std::uint32_t capacity)
{
    CheckAddable(type, keys);
    DirEntry entry;
    entry.type = type;
    // ToStoredU32 narrows the position to its stored 32-bit form.
    entry.position = ToStoredU32(position);
    entry.uniqueId = id;
    entry.userValue = userValue;
    entry.SetKeys(keys);
    entry.capacity = capacity;
    Add(entry);
}

void CDorvel::CDirectory::WriteTo(std::uint32_t id, CWriteSession& session)
{
    // The directory block's digest is not part of the session digest: Finish takes that digest
    // before it calls WriteTo.
    const CBinary payload = WriteDirectoryPayload(m_entries);
    DataBlockHeader header;
    header.magic = kBlockMagicStored;
    header.payloadSize = payload.GetLength();
    header.reserve = 0;
    header.type = DATABLOCK_CONTENTS;
    header.uniqueId = id;
    header.userValue = kDirectoryUserValue;
    header.SetKeys(NoKeys());
    // Planned size, own id and own position are recorded so that FindFreeBlock can measure the
    // directory's own block and ReWriteOut can compare sizes.
    m_oldFormat = false;
    m_plannedSize = payload.GetLength();
    m_ownId = id;
    // Position of the block header, read before WriteBlock advances the session.
    m_ownPosition = session.GetWritePosition();
    session.WriteBlock(header, payload);
}

bool CDorvel::CDirectory::ReWriteOut()
{
    // A directory that was never written has nothing to compare with.
    if (m_ownPosition == 0) {
        return false;
    }
    // The directory is serialized as it would be written again; rewriting it in place is not
    // part of the store, so only a directory that outgrew its block is reported.
    const CBinary serialized = WriteDirectoryPayload(m_entries, m_oldFormat, false);
    if (serialized.GetLength() > m_plannedSize) {
        ProxyReportWarning("CDorvel::CDirectory::ReWriteOut: Ups!  Now it is larger than planned for!");
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sessions: taking over a damaged one, writing blocks, finishing

void CDorvel::CSession::TransferStatus(CSession& from)
{
    // Only the extent and the digest place are copied. The directory is rebuilt from the file, and
    // a failure there is reported while the transfer goes on.
    m_start = from.m_start;
    m_digestPosition = from.m_digestPosition;
    m_reserved = from.m_reserved;
    m_length = from.m_length;
    std::uint64_t position = 0;
    if (!RebuildDirectory(position)) {
        ProxyReportWarning("couldn't rebuild-directory while CSession::TransferStatus!");
    }
}

CDorvel::CWriteSession::CWriteSession(CDorvel& store, std::uint64_t start, std::uint32_t userValue)
    : CSession(store), m_writePosition(start + kSessionHeaderSize)   // blocks follow the session header
{
    m_start = start;
    m_userValue = userValue;
}

void CDorvel::CWriteSession::TransferStatus(CSession& from)
{
    CSession::TransferStatus(from);
    // The blocks taken over count in the session digest like every block of the session.
    for (const DirEntry& entry : m_directory.GetEntries()) {
        DataBlockHeader header;
        CBinary digest;
        // A block whose header and digest cannot be loaded is left out of the session digest.
        if (m_store.DataBlock_LoadHeaderAndChecksum(entry.position, header, digest)) {
            m_blockDigests.Update(digest);
        }
    }
    // New blocks continue after the data taken over.
    m_writePosition = m_start + m_length;
}

CBinary CDorvel::CWriteSession::WriteBlock(const DataBlockHeader& header, const CBinary& data)
{
    std::uint8_t raw[kBlockHeaderSize];
    // On disk a block is its encoded header, its payload, the MD5 of header and payload, then
    // reserve bytes of blanks that the digest does not cover.
    header.Encode(raw);
    G::CMD5 md5;
    md5.Update(raw, sizeof(raw));
    md5.Update(data);
    const CBinary digest = md5.GetDigest();

    // Each WriteData advances m_writePosition, so the parts follow one another.
    bool written = m_store.WriteData(m_writePosition, raw, sizeof(raw));
    if (written && data.GetLength() != 0) {
        written = m_store.WriteData(m_writePosition, data.GetBuffer().data(), data.GetLength());
    }
    if (written) {
        written = m_store.WriteData(m_writePosition, digest.GetBuffer().data(), digest.GetLength());
    }
    if (written && header.reserve != 0) {
        // A reserve of 150000 is written as 65536, 65536 and 18928 bytes, all from this one
        // buffer.
        const std::vector<std::uint8_t> blanks(std::min(header.reserve, kBlankChunk), kBlankByte);
        for (std::uint32_t left = header.reserve; written && left != 0;) {
            const std::uint32_t part = std::min(left, kBlankChunk);
            written = m_store.WriteData(m_writePosition, blanks.data(), part);
            left -= part;
        }
    }
    // Bytes already written stay in the file, and m_writePosition stands after the last part that
    // succeeded.
    if (!written) {
        ThrowKRS(KRS_BLOCK_WRITE, ZTL_SOURCE_LOCATION, m_store.GetPath());
    }
    return digest;
}

void CDorvel::CWriteSession::AddDataBlockDirect(std::uint32_t id, std::uint32_t type, std::uint32_t userValue,
                                                const CKeys& keys, const CBinary& data, std::uint32_t reserve,
                                                bool compressed)
{
    // Whatever keeps the block from being listed is raised before anything is written.
    CDirectory::CheckAddable(type, keys);
    const std::uint64_t start = m_writePosition;
    // The result is unused; the call is made so that a start it cannot store is raised before any
    // byte is written.
    ToStoredU32(start);
    // Capacity is payload plus reserve, the room a later free-block search can count on.
    const std::uint32_t capacity = ToStoredU32(static_cast<std::uint64_t>(data.GetLength()) + reserve);

    DataBlockHeader header;
    header.magic = compressed ? kBlockMagicCompressed : kBlockMagicStored;
    header.payloadSize = data.GetLength();
    header.reserve = reserve;
    header.type = type;
    header.uniqueId = id;
    header.userValue = userValue;
    header.SetKeys(keys);
    // Each block's digest joins the session digest in the order the blocks are written.
    m_blockDigests.Update(WriteBlock(header, data));
    m_directory.Add(type, start, id, userValue, keys, capacity);
}

void CDorvel::CWriteSession::AddDataBlock(std::uint32_t id, std::uint32_t type, std::uint32_t userValue,
                                          const CKeys& keys, const CBinary& data, int mode, std::uint32_t reserve)
{
    // Mode 1 compresses when that succeeds and is not larger. Mode 2 marks the given bytes as
    // compressed without compressing them, and any other mode stores them as they are.
    if (mode == 1) {
        // Compressing nothing counts as failed.
        CBinary packed;
        if (data.GetLength() != 0 && data.Compress(packed, kCompressionLevel) &&
            packed.GetLength() <= data.GetLength()) {
            AddDataBlockDirect(id, type, userValue, keys, packed, reserve, true);
        } else {
            AddDataBlockDirect(id, type, userValue, keys, data, reserve, false);
        }
        return;
    }
    AddDataBlockDirect(id, type, userValue, keys, data, reserve, mode == 2);
}

void CDorvel::CWriteSession::Finish(CBinary& sessionDigest, std::uint64_t& start)
{
    // start is passed back so the caller can find the session again after this object is gone.
    start = m_start;
    const std::uint64_t directoryPosition = m_writePosition;
    // Taken before the directory is written, so it covers the data blocks only.
    sessionDigest = m_blockDigests.GetDigest();
    // The directory takes a fresh id, which rewrites the file header.
    m_directory.WriteTo(m_store.GetNextUniqueID(), *this);
    // The session digest follows the directory block, and its place is kept in m_digestPosition.
    m_digestPosition = m_writePosition;
    m_store.WriteData(m_writePosition, sessionDigest.GetBuffer().data(), sessionDigest.GetLength());
    m_digest = sessionDigest;

    std::uint8_t raw[kSessionHeaderSize];
    std::uint64_t cursor = start;
    // The session header that OpenWriteSession wrote is read back; only its length and directory
    // offset change.
    if (!m_store.ReadData(cursor, raw, sizeof(raw))) {
        ProxyReportWarning("CDorvel::CWriteSession::Finish(): Cannot read in header!");
        // m_length then keeps its old value, and CloseWriteSession uses that.
        return;
    }
    SessionHeader header = SessionHeader::Decode(raw);
    if (header.magic != kSessionMagic) {
        ProxyReportWarning(FormatSessionMagicMismatch("Session:Finish: Magic mismatch", start, header.magic));
        return;
    }
    // A session starting at 1000 whose directory begins at 5000 and whose digest ends at 5300 gets
    // length 4300 and directory offset 4000.
    header.length = ToStoredU32(m_writePosition - start);
    header.directoryOffset = ToStoredU32(directoryPosition - start);
    header.Encode(raw);
    cursor = start;
    if (!m_store.WriteData(cursor, raw, sizeof(raw))) {
        ProxyReportWarning("CDorvel::CWriteSession::Finish(): Cannot re-write header!");
    }
    // CloseWriteSession reads this length to place the next-session pointer.
    m_length = header.length;
}

// ---------------------------------------------------------------------------------------------
// The store: file, header, ids and digests

void CDorvel::SetFreeSpaceProbe(std::function<std::uint64_t(const std::string&)> probe)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    g_freeSpaceProbe = std::move(probe);
}

std::uint64_t CDorvel::FreeBytesOn(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        // The probe runs with the mutex held, so a probe must not call SetFreeSpaceProbe or
        // FreeBytesOn.
        if (g_freeSpaceProbe) {
            return g_freeSpaceProbe(path);
        }
    }
    std::uint64_t freeBytes = 0;
    CFileHelper::GetFreeBytesOn(path, freeBytes);
    return freeBytes;
}

void CDorvel::MarkCorrupted()
{
    // From now on OpenFile never opens for writing and UpdateReadOnlyState keeps the store
    // read-only, whatever the policy.
    m_corrupted = true;
    m_readOnly = true;
}

void CDorvel::CreateFile()
{
    const std::uint64_t freeBytes = FreeBytesOn(m_openPath);
    // With fewer than 150000 free bytes, creation is refused before any file is made.
    if (freeBytes < kPlentyOfSpace && freeBytes < kSpaceToCreate) {
        ThrowKRS(KRS_DISK_FULL, ZTL_SOURCE_LOCATION, m_path, std::to_string(kSpaceToCreate));
    }
    // O_EXCL: a file that appeared since it was found missing is never truncated.
    const int fd = ::open(m_openPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw CMFCException(errno, ZTL_SOURCE_LOCATION);
    }
    ::close(fd);
    // Opened through OpenFile so the file counts in the table. Under the read-only policy the
    // header write below raises; the file is then closed, the error passes on and the created file
    // stays in place.
    OpenFile(false);
    try {
        // Ids start at 1.
        m_nextUniqueId = 1;
        WriteHeader();
        // Data starts right after the file header, and the file digest sits there until a session
        // moves the data end.
        m_position = kFileHeaderSize;
        m_dataEnd = kFileHeaderSize;
        WriteChecksum();
        m_checksumOK = true;
    } catch (...) {
        CloseFile();
        throw;
    }
}

void CDorvel::UpdateReadOnlyState()
{
    // The read-only policy or corruption always wins.
    if (GetOpenPolicy() != eOpenPolicy::Writable || m_corrupted) {
        m_readOnly = true;
        return;
    }
    if (!m_readOnly) {
        return;
    }
    CFileStatus status;
    // If the file cannot be examined, the store stays read-only.
    if (!GetFileStatus(m_openPath, status)) {
        return;
    }
    if ((status.attributes & (kAttributeDirectory | kAttributeVolume)) != 0) {
        ThrowKRS(KRS_IS_DIRECTORY, ZTL_SOURCE_LOCATION, m_path);
    }
    // Regained write access only clears the flag and closes the file; the next WriteData reopens
    // it read-write through OpenFile.
    if ((status.attributes & kAttributeReadOnly) == 0) {
        // The file may be written now: it is opened anew, for writing.
        m_readOnly = false;
        CloseFile();
    }
}

std::uint32_t CDorvel::GetNextUniqueID()
{
    UpdateReadOnlyState();
    if (m_readOnly) {
        ThrowKRS(KRS_READ_ONLY, ZTL_SOURCE_LOCATION, m_path);
    }
    // The header with the next id is written before the id is returned, so if that write fails the
    // call raises and the id is never used.
    const std::uint32_t id = m_nextUniqueId++;
    m_headerDirty = true;
    WriteHeader();
    return id;
}

void CDorvel::WriteHeader()
{
    std::uint8_t raw[kFileHeaderSize];
    FileHeader header;
    header.nextUniqueId = m_nextUniqueId;
    // Only the next unique id goes into the file header, at offset 0.
    header.Encode(raw);
    std::uint64_t position = 0;
    if (!WriteData(position, raw, sizeof(raw))) {
        // Ids handed out must never be handed out again: a header that was not written fails.
        ThrowKRS(KRS_BLOCK_WRITE, ZTL_SOURCE_LOCATION, m_path);
    }
    m_headerDirty = false;
    TouchUse();
}

bool CDorvel::WriteData(std::uint64_t& position, const void* buffer, std::uint32_t size)
{
    // Every write drops the read-ahead window, so later reads see the new bytes.
    m_windowSize = 0;
    UpdateReadOnlyState();
    if (!m_readOnly) {
        OpenFile(true);   // the system may still refuse writing: the store is then read-only
    }
    if (m_readOnly) {
        ThrowKRS(KRS_READ_ONLY, ZTL_SOURCE_LOCATION, m_path);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const ssize_t written = G::detail::WriteAt(m_fd, bytes, size, position);
    if (written != static_cast<ssize_t>(size)) {
        // A short write is reported as out of space. In either case position is not advanced and
        // false is returned.
        const int error = written < 0 ? errno : ENOSPC;
        ProxyReportWarning("Dorvel: Write error on " + m_path + " @" + std::to_string(position) + " for " +
                           std::to_string(size) + " bytes. " + std::strerror(error));
        return false;
    }
    position += size;
    m_position = position;
    TouchUse();
    return true;
}

void CDorvel::WriteChecksum()
{
    // No digest is written while the data end is 0 or 0xFFFFFFFF, or while a session is open,
    // since that session will move the data end.
    if (m_dataEnd == 0 || m_dataEnd == 0xFFFFFFFFu || m_writeSession != nullptr) {
        return;
    }
    const auto digest = m_fileDigest.GetDigestBytes();
    // The digest sits right at the data end without moving it, so the next session header written
    // there overwrites it.
    std::uint64_t position = m_dataEnd;
    if (!WriteData(position, digest.data(), static_cast<std::uint32_t>(digest.size()))) {
        ProxyReportWarning("CDorvel::WriteChecksum(): Failed to write checksum info");
    }
}

void CDorvel::RecomputeChecksum()
{
    m_fileDigest.Reset();
    // The file digest chains the session digests in session order, skipping sessions that have
    // none.
    for (const auto& session : m_sessions) {
        if (session->GetDigest().GetLength() != 0) {
            m_fileDigest.Update(session->GetDigest());
        }
    }
    WriteChecksum();
}

std::unique_ptr<CDorvel::CSession> CDorvel::RemoveSession(const CSession* session)
{
    std::unique_ptr<CSession> removed;
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [session](const auto& each) { return each.get() == session; });
    // A session that is not found is reported and nullptr is returned; the digest is recomputed
    // either way.
    if (found == m_sessions.end()) {
        ProxyReportWarning("Dorvel::RemoveSession: Couldn't find the given session!");
    } else {
        removed = std::move(*found);
        m_sessions.erase(found);
    }
    RecomputeChecksum();
    return removed;
}

// ---------------------------------------------------------------------------------------------
// The store: write sessions and blocks

CDorvel::CWriteSession* CDorvel::OpenWriteSession(std::uint32_t userValue)
{
    // A data end of 0xFFFFFFFF is refused just like a read-only store.
    if (m_readOnly || m_dataEnd == 0xFFFFFFFFu) {
        ThrowKRS(KRS_READ_ONLY, ZTL_SOURCE_LOCATION, m_path);
    }
    // Only one session runs at a time: an open session is returned as is, and the userValue asked
    // for is ignored.
    if (m_writeSession != nullptr) {
        return m_writeSession;
    }
    // The session starts at the data end, over the file digest stored there.
    auto session = std::make_unique<CWriteSession>(*this, m_dataEnd, userValue);
    SessionHeader header;
    header.userValue = userValue;
    std::uint8_t raw[kSessionHeaderSize];
    header.Encode(raw);
    std::uint64_t position = m_dataEnd;
    if (!WriteData(position, raw, sizeof(raw))) {
        // If the header write fails, the session object is discarded and nothing is registered.
        ThrowKRS(KRS_SESSION_HEADER_WRITE, ZTL_SOURCE_LOCATION, m_path);
    }
    // m_dataEnd stays at the session start until CloseWriteSession moves it.
    m_writeSession = session.get();
    AddSession(std::move(session));
    return m_writeSession;
}

void CDorvel::AbandonWriteSession()
{
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [this](const auto& each) { return each.get() == m_writeSession; });
    if (found != m_sessions.end()) {
        // The session object is destroyed with its entry; blocks already written stay in the file.
        m_sessions.erase(found);
    }
    m_writeSession = nullptr;
    // What is on disk now is not known: the store writes nothing more.
    MarkCorrupted();
}

void CDorvel::CloseWriteSession()
{
    if (m_writeSession == nullptr) {
        return;
    }
    CWriteSession* session = m_writeSession;
    // An empty session gets a 4-byte free block so its directory lists at least one entry.
    if (session->GetDirectory().GetEntries().empty()) {
        try {
            const std::uint32_t id = GetNextUniqueID();
            session->AddDataBlockDirect(id, DATABLOCK_FREE, DefaultUserValue(0), NoKeys(),
                                        CBinary(std::vector<std::uint8_t>(kFreeFillerSize, 0)), 0, false);
        } catch (const std::exception&) {
            // The session is finished without its filler.
        }
    }
    try {
        CBinary digest;
        std::uint64_t start = 0;
        session->Finish(digest, start);
        const std::uint32_t length = session->GetLength();
        // The file digest is written once the data end has moved behind the session.
        const std::unique_ptr<CSession> finished = RemoveSession(session);
        // The finished session is read back from disk as an old session; a length that differs is
        // only reported.
        auto reread = std::make_unique<COldSession>(*this, start);
        if (reread->GetLength() != length) {
            ProxyReportWarning("CDorvel::CloseWriteSession: Length of WriteSession(@" + std::to_string(start) +
                               ") != OldSession!");
        }
        AddSession(std::move(reread));
        std::uint64_t position = start + length;
        // A zero pointer after the session records that no session follows.
        const std::uint8_t next[kNextSessionPointerSize] = {0, 0, 0, 0};
        if (!WriteData(position, next, sizeof(next))) {
            ProxyReportWarning("Dorvel::CloseWriteSession: Cannot write pointer to next session");
        }
        // With start 1000 and length 4300, the pointer goes at 5300 and the data end becomes 5300
        // plus the pointer size; the file digest is written there.
        m_dataEnd = start + length + kNextSessionPointerSize;
        m_position = m_dataEnd;
        // Cleared before WriteChecksum, which does nothing while a session is open.
        m_writeSession = nullptr;
        WriteChecksum();
    } catch (const CMFCException& error) {
        // Platform errors abandon the session, which marks the store corrupted and read-only, and
        // are raised again as KRS_PLATFORM_FILE_ERROR.
        AbandonWriteSession();
        ThrowKRS(KRS_PLATFORM_FILE_ERROR, ZTL_SOURCE_LOCATION, error.GetMessage());
    } catch (...) {
        // The session pointer may already be cleared when the failure came from the final checksum
        // write.
        if (m_writeSession != nullptr) {
            AbandonWriteSession();
        }
        throw;
    }
}

std::uint32_t CDorvel::AddDataBlockDirect(eDataBlockType type, std::uint32_t userValue, const CKey& k1,
                                          const CKey& k2, const CKey& k3, const CKey& k4, const CKey& k5,
                                          const CBinary& data, std::uint32_t reserve)
{
    const CKeys keys{k1, k2, k3, k4, k5};
    CDirectory::CheckAddable(type, keys);

    // The cached summary list of the block's search stays current.
    CSummaryContainer* summaries = nullptr;
    // For summary blocks, the cached summary list for this search, with the third key nulled, is
    // built first if it is missing, so the new summary can be appended after the write.
    if (type == DATABLOCK_ANALYSIS_DATA_SUMMARY) {
        const CSearchOptions key(DATABLOCK_ANALYSIS_DATA_SUMMARY, k1, k2, CKey::Null(), k4, k5);
        if (m_summaryCache.find(key) == m_summaryCache.end()) {
            bool built = false;
            FillSummaryContainerWith(key, built);
        }
        summaries = m_summaryCache.at(key).get();
    }

    // The id is spent even if a later step raises.
    const std::uint32_t id = GetNextUniqueID();
    // A smaller compressed form is stored compressed; otherwise the rule of mode 1 holds for the
    // same bytes (compressed when not larger), so its result is taken instead of compressing again.
    // Compressing nothing counts as failed.
    CBinary packed;
    const bool compressed = data.GetLength() != 0 && data.Compress(packed, kCompressionLevel) &&
                            packed.GetLength() <= data.GetLength();
    const CBinary& stored = compressed ? packed : data;
    // needed counts the stored form, compressed or not, plus the reserve.
    const std::uint32_t needed = ToStoredU32(static_cast<std::uint64_t>(stored.GetLength()) + reserve);

    std::uint32_t freeId = 0;
    CSession* freeSession = nullptr;
    // A fitting free block is only reported; the block is appended in every case.
    if (FindFreeBlock(needed, freeId, freeSession)) {
        ProxyReportWarning("CDorvel::AddDataBlockDirect(): Changing freeblock failed! This should not happen and "
                           "indicates a program error. I will proceed by adding to the Dorvel-File, your data is "
                           "most probably safe. Contact KVRA!");
    }

    CWriteSession* session = OpenWriteSession(0);
    const CDirectory& directory = session->GetDirectory();
    // With no planned size, 10 entries are estimated as 45 times 11, which is 495 bytes.
    const std::uint64_t directorySize = directory.GetPlannedSize() != 0
                                            ? directory.GetPlannedSize()
                                            : kGuessedEntrySize * (directory.GetEntries().size() + 1);
    const std::uint64_t freeBytes = FreeBytesOn(m_openPath);
    // A block needing 1000 bytes, with that estimate, requires 101497 free bytes unless 4 GiB or
    // more are free.
    if (freeBytes < kPlentyOfSpace && freeBytes < needed + 2 + directorySize + kSpaceMargin) {
        ThrowKRS(KRS_DISK_FULL, ZTL_SOURCE_LOCATION, m_path, std::to_string(needed));
    }
    session->AddDataBlockDirect(id, type, userValue, keys, stored, reserve, compressed);
    if (summaries != nullptr) {
        // The summary cache gets the uncompressed data.
        summaries->Append(data);
    }
    if (session->GetDirectory().GetEntries().size() >= kSessionEntryLimit) {
        CloseWriteSession();
    }
    // FlushFiles limits its own rate, so calling it after every block is cheap.
    FlushFiles();
    return id;
}

bool CDorvel::FindFreeBlock(std::uint32_t needed, std::uint32_t& id, CSession*& session)
{
    CSearchOptions freeBlocks;
    freeBlocks.compareType = 1;
    freeBlocks.type = DATABLOCK_FREE;
    bool found = false;
    std::uint32_t best = 0;
    std::vector<const DirEntry*> matches;
    for (const auto& each : m_sessions) {
        const CDirectory& directory = each->GetDirectory();
        matches.clear();
        directory.FindAll(freeBlocks, matches);
        for (const DirEntry* entry : matches) {
            // An entry that carries the directory's own id is measured by the directory's planned
            // size, not by its recorded capacity.
            const bool own = directory.GetOwnId() != 0 && entry->uniqueId == directory.GetOwnId();
            const std::uint32_t capacity = own ? directory.GetPlannedSize() : entry->capacity;
            // Best fit: the smallest capacity that is large enough, with the first one kept on a
            // tie. Asked for 100 among free blocks of 300, 150 and 150, the first 150 wins.
            if (capacity >= needed && (!found || capacity < best)) {
                found = true;
                best = capacity;
                id = entry->uniqueId;
                session = each.get();
            }
        }
    }
    return found;
}

std::uint32_t CDorvel::AddComment(const std::string& text)
{
    CBinary record;
    // The text is stored as a C-string record.
    G::WriteCString(record, text);
    return AddDataBlockDirect(DATABLOCK_COMMENT, 0, CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(),
                              CKey::Null(), record, 0);
}

std::uint32_t CDorvel::DefaultUserValue(std::uint32_t n) noexcept
{
    // 0 gives 3, 1 gives 1, and any other n gives 0.
    return n == 0 ? 3u : n == 1 ? 1u : 0u;
}

// ---------------------------------------------------------------------------------------------
// Repair of the damaged last session while opening

void CDorvel::Repair(std::unique_ptr<CSession> damaged)
{
    try {
        // The data end moves back to the damaged session's start, so the new write session takes
        // its place.
        m_position = damaged->GetStart();
        m_dataEnd = damaged->GetStart();
        CWriteSession* session = OpenWriteSession(damaged->GetUserValue());
        // The new session takes over the damaged one's blocks and extent; closing it then writes a
        // fresh directory, digests, header and next-session pointer.
        session->TransferStatus(*damaged);
        damaged.reset();
        CloseWriteSession();
        // AddComment opens a new session after the repaired one for the comment.
        AddComment(G::CDateTime::NowUTC().Format(kRepairCommentFormat));
    } catch (const std::exception& error) {
        ProxyReportWarning("auto-repair of dorvel in " + m_path + " stopped: " + error.what());
        if (m_writeSession != nullptr) {
            // Abandoning marks the store corrupted, so it stays read-only.
            AbandonWriteSession();
        }
    }
    // The table reads the file anew and reports whether the repair held.
    m_autoRepaired = true;
}

}  // namespace Dorvel
