// Opening and verifying a store, searching its directories, reading blocks and the cached
// summary lists.

#include <unistd.h>

#include <algorithm>

#include "plax/krs_dorvel/Dorvel.h"
#include "ztl/BinaryArchive.h"
#include "ztl/LittleEndian.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

// True only for the two old quick spectrum types and the analysis summary type.
// FillSummaryContainerWith throws KRS_NO_SUMMARIES for any other type.
bool IsSummaryType(std::uint32_t type)
{
    return type == DATABLOCK_OLD_LINESPECQUICK || type == DATABLOCK_OLD_SCANSPECQUICK ||
           type == DATABLOCK_ANALYSIS_DATA_SUMMARY;
}

// Builds search options for another block type with the five given keys. Only includeHidden is
// carried over from the caller's options; type and key comparison come from the constructor.
CSearchOptions WithType(const CSearchOptions& options, std::uint32_t type, const CKeys& keys)
{
    CSearchOptions changed(type, keys[0], keys[1], keys[2], keys[3], keys[4]);
    changed.includeHidden = options.includeHidden;
    return changed;
}

}  // namespace

// A missing file throws if mustExist is set, and otherwise is created under the writable policy.
// An existing file is rejected if it is a directory or volume, then opened, and its header,
// sessions and file digest are read.
CDorvel::CDorvel(const std::string& path, const std::string& openPath, bool mustExist)
    : m_path(path), m_openPath(openPath)
{
    CFileStatus status;
    if (!GetFileStatus(m_openPath, status)) {
        if (mustExist) {
            ThrowKRS(KRS_MISSING_FILE, ZTL_SOURCE_LOCATION, path + " should exist!");
        }
        if (GetOpenPolicy() != eOpenPolicy::Writable) {
            // Under the read-only policy a missing store is not created.
            ThrowKRS(KRS_READ_ONLY, ZTL_SOURCE_LOCATION, path);
        }
        CreateFile();
        return;
    }
    if ((status.attributes & (kAttributeDirectory | kAttributeVolume)) != 0) {
        ThrowKRS(KRS_IS_DIRECTORY, ZTL_SOURCE_LOCATION, path);
    }
    m_readOnly = (status.attributes & kAttributeReadOnly) != 0;
    OpenFile(false);
    try {
        m_position = 0;
        const std::uint64_t size = CurrentFileSize();
        // The last kDigestSize bytes of the file hold the file digest, so sessions are read only
        // up to m_dataEnd and CheckChecksum reads the digest there. A file smaller than
        // kEmptyFileSize leaves m_dataEnd as it was.
        if (size >= kEmptyFileSize) {
            m_dataEnd = size - kDigestSize;
        }
        CheckDorvelHeader();
        // The sessions, their directories and the digests of their blocks are read through one after the other.
        m_readAhead = true;
        // A repaired store is read anew by the table; its file digest is checked then.
        m_checksumOK = ReadSessions() && !m_autoRepaired && CheckChecksum();
        m_readAhead = false;
        m_windowSize = 0;
    } catch (...) {
        m_readAhead = false;
        m_windowSize = 0;
        CloseFile();
        throw;
    }
}

// The write session is closed while the sessions and file still exist. Exceptions are swallowed
// because a destructor must not throw.
CDorvel::~CDorvel()
{
    try {
        CloseWriteSession();
    } catch (...) {
        // The store ends all the same.
    }
    m_writeSession = nullptr;
    m_sessions.clear();
    try {
        CloseFile();
    } catch (...) {
        // The store ends all the same.
    }
}

// Reads the fixed header at offset 0. Either a short read or a failed decode throws
// KRS_FILE_HEADER. Otherwise the next unique id is taken from the header.
void CDorvel::CheckDorvelHeader()
{
    std::uint8_t raw[kFileHeaderSize];
    std::uint64_t position = 0;
    FileHeader header;
    if (!ReadData(position, raw, sizeof(raw)) || !FileHeader::Decode(raw, header)) {
        ThrowKRS(KRS_FILE_HEADER, ZTL_SOURCE_LOCATION, m_path);
    }
    m_nextUniqueId = header.nextUniqueId;
}

// Sessions lie back to back from the end of the file header. Each is followed by a 4-byte word
// that must be zero. For example, a session at S with length L has its word at S+L, and the next
// session starts at S+L+kNextSessionPointerSize. Returns false after any warning or exception.
bool CDorvel::ReadSessions()
{
    std::uint64_t start = kFileHeaderSize;
    bool answer = true;
    std::unique_ptr<CSession> damaged;
    bool damagedIsLast = false;   // no session was met behind the damaged one
    try {
        while (start < m_dataEnd) {
            auto session = std::make_unique<COldSession>(*this, start);
            // Cleared for every session constructed, so after the loop it is true only if the
            // damaged session was the last one built.
            damagedIsLast = false;
            // A zero length stops the walk, because the following session's start cannot be
            // derived.
            if (session->GetLength() == 0) {
                ProxyReportWarning("CDorvel::ReadSessions(): Session has length 0!");
                answer = false;
                break;
            }
            if (!session->IsLengthOK()) {
                answer = false;
            }
            const std::uint64_t end = start + session->GetLength();
            // A session with a rebuilt directory is held back, so it can be repaired or added
            // after the walk.
            if (session->IsRebuilt()) {
                if (damaged) {
                    ProxyReportWarning("dorvel in " + m_path + " contains more than one damaged sessions!");
                    answer = false;
                    break;
                }
                damaged = std::move(session);
                damagedIsLast = true;
            } else {
                AddSession(std::move(session));
            }
            std::uint8_t word[4];
            std::uint64_t position = end;
            // Only a successful read of a nonzero word is flagged; a failed read of the word is
            // not reported here.
            if (ReadData(position, word, sizeof(word)) && G::DecodeLittleEndian<std::uint32_t>(word) != 0) {
                ProxyReportWarning("CDorvel::ReadSessions(): Pointer to next session @ " + std::to_string(end) +
                                   "is not 0!");
                answer = false;
            }
            start = end + kNextSessionPointerSize;
        }
    } catch (const CKRSException&) {
        // Records where the failing session began.
        m_position = start;
        answer = false;
        // Where the file ends is not known: nothing may be appended to it.
        MarkCorrupted();
    }
    if (damaged) {
        // Only the last session is rewritten: one with sessions behind it would overwrite them.
        if (!m_readOnly && damagedIsLast) {
            Repair(std::move(damaged));
        } else {
            // The damaged session is kept with its rebuilt directory.
            AddSession(std::move(damaged));
        }
    }
    return answer;
}

// Sessions stay sorted by start offset: each new one is inserted before the first session that
// starts later.
void CDorvel::AddSession(std::unique_ptr<CSession> session)
{
    const std::uint64_t start = session->GetStart();
    const auto later = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [start](const auto& other) { return other->GetStart() > start; });
    // Appended at the end, the running file digest can simply be extended. Sessions without a
    // digest contribute nothing.
    const bool inOrder = later == m_sessions.end();
    m_sessions.insert(later, std::move(session));
    if (inOrder) {
        const CBinary& digest = m_sessions.back()->GetDigest();
        if (digest.GetLength() != 0) {
            m_fileDigest.Update(digest);
        }
        return;
    }
    // A session joined behind later ones: the file digest follows the file order.
    m_fileDigest.Reset();
    for (const auto& each : m_sessions) {
        if (each->GetDigest().GetLength() != 0) {
            m_fileDigest.Update(each->GetDigest());
        }
    }
}

// Compares the digest stored at m_dataEnd with the running digest over the session digests. Any
// read failure or mismatch yields false; a mismatch also warns with both values.
bool CDorvel::CheckChecksum()
{
    std::uint8_t stored[kDigestSize];
    std::uint64_t position = m_dataEnd;
    if (m_dataEnd == 0xFFFFFFFFu || !ReadData(position, stored, sizeof(stored))) {
        return false;
    }
    if (m_fileDigest.Matches(stored, sizeof(stored))) {
        return true;
    }
    const auto computed = m_fileDigest.GetDigestBytes();
    ProxyReportWarning(std::string("CDorvel::CheckChecksum(): Checksum mismatch! ") + "  Calculated: " +
                       FormatDigestBytes(computed.data(), kDigestSize) + " " + "  On disk:    " +
                       FormatDigestBytes(stored, kDigestSize));
    return false;
}

// The write session is closed before its session is dropped. The result of ReadSessions is ignored
// here, and m_checksumOK is not recomputed.
void CDorvel::ReloadSessions()
{
    CloseWriteSession();
    m_sessions.clear();
    m_fileDigest.Reset();
    const std::uint64_t size = CurrentFileSize();
    if (size >= kEmptyFileSize) {
        m_dataEnd = size - kDigestSize;
    }
    ReadSessions();
}

// The pointers remain owned by m_sessions and go stale on ReloadSessions or ClearSummaryCache.
std::vector<const CDorvel::CSession*> CDorvel::GetSessions() const
{
    std::vector<const CSession*> sessions;
    for (const auto& session : m_sessions) {
        sessions.push_back(session.get());
    }
    return sessions;
}

// The block digest sits payloadSize bytes after the header. It is only returned here, never
// compared with the data. A bad magic or failed read warns and returns false, leaving header or
// digest possibly half set.
bool CDorvel::DataBlock_LoadHeaderAndChecksum(std::uint64_t position, DataBlockHeader& header, CBinary& digest)
{
    std::uint8_t raw[kBlockHeaderSize];
    std::uint64_t cursor = position;
    if (!ReadData(cursor, raw, sizeof(raw))) {
        ProxyReportWarning("DataBlock_LoadHeaderAndChecksum: read error header @" + std::to_string(position));
        return false;
    }
    header = DataBlockHeader::Decode(raw);
    if (!header.HasKnownMagic()) {
        ProxyReportWarning("DataBlock_LoadHeaderAndChecksum: magic mismatch @" + std::to_string(position));
        return false;
    }
    std::uint8_t stored[kDigestSize];
    cursor += header.payloadSize;
    if (!ReadData(cursor, stored, sizeof(stored))) {
        ProxyReportWarning("DataBlock_LoadHeaderAndChecksum: read error checksum id: " +
                           std::to_string(header.uniqueId) + " @" + std::to_string(position));
        return false;
    }
    digest = CBinary(std::vector<std::uint8_t>(stored, stored + kDigestSize));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Searching

std::uint32_t CDorvel::FindSingleIDOf(const CSearchOptions& options, bool mustExist)
{
    // With full keys and no wildcard, each session's exact index is asked in start order, and the
    // first hit wins with no uniqueness check. This lookup takes no account of includeHidden.
    if (options.compareKeys != 0 && !options.HasWildcard()) {
        for (const auto& session : m_sessions) {
            if (const DirEntry* entry = session->GetDirectory().FindExact(options)) {
                return entry->uniqueId;
            }
        }
        if (mustExist) {
            ThrowKRS(KRS_NOT_FOUND, ZTL_SOURCE_LOCATION);
        }
        return 0;
    }
    // Otherwise every match is collected. More than one throws KRS_NOT_UNIQUE even when mustExist
    // is false.
    std::vector<std::uint32_t> ids;
    FindAllIDsOf(options, ids);
    if (ids.empty()) {
        if (mustExist) {
            ThrowKRS(KRS_NOT_FOUND, ZTL_SOURCE_LOCATION);
        }
        return 0;
    }
    if (ids.size() > 1) {
        ThrowKRS(KRS_NOT_UNIQUE, ZTL_SOURCE_LOCATION);
    }
    return ids.front();
}

// Matches are appended session by session in start order, so ids from earlier sessions come first.
void CDorvel::FindAllIDsOf(const CSearchOptions& options, std::vector<std::uint32_t>& ids)
{
    ids.clear();
    std::vector<const DirEntry*> matches;
    for (const auto& session : m_sessions) {
        matches.clear();
        session->GetDirectory().FindAll(options, matches);
        for (const DirEntry* entry : matches) {
            ids.push_back(entry->uniqueId);
        }
    }
}

// Finds the first session, in start order, that lists the id, or whose directory block itself
// carries that id. It optionally reads the block header and checks its magic and id. If no session
// has the id, it throws KRS_NOT_FOUND.
CDorvel::CSession* CDorvel::FindSessionFor(std::uint32_t id, std::uint64_t* position, DataBlockHeader* header)
{
    for (const auto& session : m_sessions) {
        const CDirectory& directory = session->GetDirectory();
        std::uint64_t blockPosition = 0;
        if (const DirEntry* entry = directory.FindById(id)) {
            blockPosition = entry->position;
        } else if (directory.GetOwnId() == id && directory.GetOwnPosition() != 0) {
            blockPosition = directory.GetOwnPosition();
        } else {
            continue;
        }
        if (position != nullptr) {
            *position = blockPosition;
        }
        if (header != nullptr) {
            std::uint8_t raw[kBlockHeaderSize];
            if (!ReadData(blockPosition, raw, sizeof(raw))) {
                ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "read error", m_path);
            }
            *header = DataBlockHeader::Decode(raw);
            if (!header->HasKnownMagic()) {
                ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "magic mismatch", m_path);
            }
            if (header->uniqueId != id) {
                ProxyReportWarning("CDorvel::CSession::FindID: Read header's id mismatches what the directory says!");
                ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "uniqueID mismatch", m_path);
            }
        }
        return session.get();
    }
    ThrowKRS(KRS_NOT_FOUND, ZTL_SOURCE_LOCATION);
}

void CDorvel::ReadDataBlock(std::uint32_t id, eDataBlockType& type, std::uint32_t& userValue, CKey& k1, CKey& k2,
                            CKey& k3, CKey& k4, CKey& k5, CBinary& data, bool* checksumOK)
{
    // The header is checked (magic, id) as the block is read, in the same read.
    std::uint64_t position = 0;
    // No header is requested here, because ReadDataBlockById already checks the magic and the id
    // while reading.
    CSession* session = FindSessionFor(id, &position, nullptr);
    CSession::BlockInfo info;
    session->ReadDataBlockById(position, id, info, data);
    type = static_cast<eDataBlockType>(info.type);
    userValue = info.userValue;
    k1 = info.keys[0];
    k2 = info.keys[1];
    k3 = info.keys[2];
    k4 = info.keys[3];
    k5 = info.keys[4];
    // A digest mismatch does not throw; it is reported only through this flag and the warnings.
    if (checksumOK != nullptr) {
        *checksumOK = info.checksumOK;
    }
}

// Returns only the block's data; its type, user value, keys and digest state are discarded.
CBinary CDorvel::ReadBlockAsBinary(CDorvel& store, std::uint32_t id)
{
    eDataBlockType type = DATABLOCK_NONE;
    std::uint32_t userValue = 0;
    CKey k1, k2, k3, k4, k5;
    CBinary data;
    store.ReadDataBlock(id, type, userValue, k1, k2, k3, k4, k5, data, nullptr);
    return data;
}

// ---------------------------------------------------------------------------------------------
// Summary lists

std::uint32_t CDorvel::GetSummaries(const CSearchOptions& options, CBinary& out, bool& built)
{
    built = false;
    // On a miss, FillSummaryContainerWith either stores a container under these options or throws,
    // so the second lookup below finds it.
    if (m_summaryCache.find(options) == m_summaryCache.end()) {
        FillSummaryContainerWith(options, built);
    }
    const auto found = m_summaryCache.find(options);
    const CSummaryContainer* container = found == m_summaryCache.end() ? nullptr : found->second.get();
    out = CBinary();
    const std::uint32_t count = container != nullptr ? container->count : 0;
    // The output is an array header carrying the count, followed by the container's raw bytes; for
    // example, a count of 3 is followed by the three stored summaries.
    G::WriteArrayHeader(out, count);
    if (container != nullptr && container->data.GetLength() != 0) {
        out.Write(container->data.GetBuffer().data(), container->data.GetLength());
    }
    return count;
}

void CDorvel::FillSummaryContainerWith(const CSearchOptions& options, bool& built)
{
    if (!IsSummaryType(options.type)) {
        ThrowKRS(KRS_NO_SUMMARIES, ZTL_SOURCE_LOCATION);
    }
    CKeys keys = options.GetKeys();
    CSearchOptions collection;
    // Analysis summaries use a collection block with all five keys. The old quick types use a
    // collection keyed by the first key alone.
    if (options.type == DATABLOCK_ANALYSIS_DATA_SUMMARY) {
        collection = WithType(options, DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION, keys);
    } else {
        const std::uint32_t type = options.type == DATABLOCK_OLD_LINESPECQUICK ? DATABLOCK_OLD_LINESPECQUICKCOLLECTION
                                                                                : DATABLOCK_OLD_SCANSPECQUICKCOLLECTION;
        collection = WithType(options, type, {keys[0], CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null()});
    }
    if (const std::uint32_t id = FindSingleIDOf(collection, false); id != 0) {
        std::uint64_t position = 0;
        CSession* session = FindSessionFor(id, &position, nullptr);
        CSession::BlockInfo info;
        CBinary head;
        CBinary rest;
        // The first 4 bytes are split off and then joined again, so the payload is the whole block
        // data. Data shorter than 4 bytes throws KRS_BLOCK_TOO_SHORT.
        session->ReadDataBlockDirect(position, info, 4, head, rest);
        CBinary payload = head;
        if (rest.GetLength() != 0) {
            payload.Write(rest.GetBuffer().data(), rest.GetLength());
        }
        // The count is checked against the summaries the payload really holds.
        m_summaryCache[options] = std::make_unique<CSummaryContainer>(ReadSummaryCollection(payload));
        return;
    }
    if (options.type == DATABLOCK_ANALYSIS_DATA_SUMMARY) {
        // Without a collection, analysis summaries are gathered across every value of the third
        // key.
        keys[2] = CKey::Wildcard();
    }
    std::vector<std::uint32_t> ids;
    FindAllIDsOf(WithType(options, options.type, keys), ids);
    auto container = std::make_unique<CSummaryContainer>();
    for (std::uint32_t id : ids) {
        container->Append(ReadBlockAsBinary(*this, id));
    }
    // An empty container is still cached, so later calls do not search again until
    // ClearSummaryCache.
    built = container->count > 0;
    m_summaryCache[options] = std::move(container);
}

// Sessions are reread before the cache is dropped, so the next GetSummaries builds from the
// current directories.
void CDorvel::ClearSummaryCache()
{
    ReloadSessions();
    m_summaryCache.clear();
}

}  // namespace Dorvel
