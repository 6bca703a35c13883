// Sessions and directories of a store: reading blocks, loading directories, and rebuilding the
// directory of a session whose own one is missing or unreadable.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "plax/krs_dorvel/Dorvel.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZtlException.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

std::string Decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// The first four digest bytes as little-endian words (" %08x" each).
std::string DigestWords(const std::uint8_t* bytes)
{
    std::string text;
    char part[16];
    // Four 4-byte words are read, so bytes must hold at least 16 bytes.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t word = G::DecodeLittleEndian<std::uint32_t>(bytes + 4 * i);
        std::snprintf(part, sizeof(part), " %08" PRIx32, word);
        text += part;
    }
    return text;
}

// Lookup key of the exact type-and-keys index.
CSearchOptions ExactKey(std::uint32_t type, std::uint32_t keyFlags, const std::array<std::uint32_t, kKeyCount>& values)
{
    // The flags are fixed so that keys built by Add and by FindExact compare equal, whatever
    // options the caller passed. Entries with the same type, flags and values share one index
    // slot, and the later Add wins.
    CSearchOptions key;
    key.compareType = 1;
    key.compareKeys = 1;
    key.includeHidden = 0;
    key.type = type;
    key.keyFlags = keyFlags;
    key.keyValues = values;
    return key;
}

bool KeysMatch(const CKeys& wanted, const CKeys& stored)
{
    // All five keys must match, using CKey::Matches on each wanted key.
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (!wanted[i].Matches(stored[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDirectory

void CDorvel::CDirectory::CheckIndexable(std::uint32_t type)
{
    // m_types is a fixed array indexed by block type, so larger types cannot be indexed and throw
    // CZtlSuppException.
    if (type > kLastIndexedBlockType) {
        throw G::CZtlSuppException(1, "CDorvel::CDirectory: block type " + GetDataBlockTypeName(type) +
                                          " cannot be indexed");
    }
}

// Appends the entry and links it into a per-type chain through m_nextOfSameType, with -1 ending
// the chain. For example, adding types A, B, A at indices 0, 1, 2 gives A first=0, last=2,
// next[0]=2, next[2]=-1. A repeated id overwrites the earlier one in m_byId.
void CDorvel::CDirectory::Add(const DirEntry& entry)
{
    CheckIndexable(entry.type);
    const std::size_t index = m_entries.size();
    m_entries.push_back(entry);
    m_nextOfSameType.push_back(-1);
    TypeList& list = m_types[entry.type];
    if (list.last >= 0) {
        m_nextOfSameType[static_cast<std::size_t>(list.last)] = static_cast<int>(index);
    } else {
        list.first = static_cast<int>(index);
    }
    list.last = static_cast<int>(index);
    m_byId[entry.uniqueId] = index;
    m_byTypeAndKeys[ExactKey(entry.type, entry.keyFlags, entry.keyValues)] = index;
}

void CDorvel::CDirectory::Clear()
{
    m_entries.clear();
    m_nextOfSameType.clear();
    m_byId.clear();
    m_byTypeAndKeys.clear();
    m_types.fill(TypeList{});
}

// Reads the directory block at position, which then points past the block and its reserve, where
// the caller expects the session digest. A block that cannot be read returns false before any
// field is set. A payload that cannot be parsed warns and returns false, keeping any entries
// already added.
bool CDorvel::CDirectory::ReadFrom(CSession& session, std::uint64_t& position)
{
    CSession::BlockInfo info;
    CBinary payload;
    const std::uint64_t blockPosition = position;
    try {
        session.ReadDataBlockDirect(position, info, payload);
    } catch (const std::exception&) {
        return false;
    }
    m_ownPosition = blockPosition;
    m_plannedSize = payload.GetLength();
    m_ownId = info.uniqueId;
    try {
        const DirectoryPayload read = ReadDirectoryPayload(payload);
        m_oldFormat = read.oldFormat;
        m_entries.reserve(read.entries.size());
        for (const DirEntry& entry : read.entries) {
            Add(entry);
        }
    } catch (const G::CZtlException& error) {
        ProxyReportWarning(std::string("CDorvel::CDirectory::ReadFrom() Directory read error (") + error.what() + ")");
        return false;
    }
    return true;
}

const DirEntry* CDorvel::CDirectory::FindById(std::uint32_t id) const
{
    const auto found = m_byId.find(id);
    // The returned pointer points into m_entries and is invalidated when a later Add grows the
    // vector.
    return found == m_byId.end() ? nullptr : &m_entries[found->second];
}

const DirEntry* CDorvel::CDirectory::FindExact(const CSearchOptions& options) const
{
    // The type is used even when compareType is zero. Hidden entries are not filtered here.
    const auto found = m_byTypeAndKeys.find(ExactKey(options.type, options.keyFlags, options.keyValues));
    return found == m_byTypeAndKeys.end() ? nullptr : &m_entries[found->second];
}

void CDorvel::CDirectory::FindAll(const CSearchOptions& options, std::vector<const DirEntry*>& matches) const
{
    // The exact index holds every key combination present, so an exact search with no indexed
    // entry can skip the scan.
    if (options.compareKeys != 0 && !options.HasWildcard() && FindExact(options) == nullptr) {
        return;
    }
    const CKeys wanted = options.GetKeys();
    auto consider = [&](const DirEntry& entry) {
        if (entry.IsHidden() && options.includeHidden == 0) {
            return;
        }
        if (options.compareType != 0 && entry.type != options.type) {
            return;
        }
        if (options.compareKeys != 0 && !KeysMatch(wanted, entry.GetKeys())) {
            return;
        }
        matches.push_back(&entry);
    };
    if (options.compareType != 0) {
        // Such a type cannot be in the directory, and indexing m_types with it would run past the
        // array.
        if (options.type > kLastIndexedBlockType) {
            return;
        }
        for (int i = m_types[options.type].first; i >= 0; i = m_nextOfSameType[static_cast<std::size_t>(i)]) {
            consider(m_entries[static_cast<std::size_t>(i)]);
        }
    } else {
        for (const DirEntry& entry : m_entries) {
            consider(entry);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CSession

void CDorvel::CSession::ReadBlock(std::uint64_t& position, BlockInfo& info, CBinary& stored, DataBlockHeader& header,
                                  bool secondForm, const std::uint32_t* expectedId)
{
    // The header and, when the block is no larger than the one read before, its payload and digest in one read.
    std::vector<std::uint8_t>& scratch = m_store.m_blockScratch;
    // The first read takes the header plus m_blockReadGuess bytes. ReadAvailable may return fewer
    // near the end of the file, and fewer than a header throws.
    const std::uint32_t guess = static_cast<std::uint32_t>(kBlockHeaderSize) + m_store.m_blockReadGuess;
    if (scratch.size() < guess) {
        scratch.resize(guess);
    }
    std::uint64_t cursor = position;
    const std::uint32_t got = m_store.ReadAvailable(cursor, scratch.data(), guess);
    if (got < kBlockHeaderSize) {
        ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "read error", m_store.GetPath());
    }
    const std::uint8_t* raw = scratch.data();
    header = DataBlockHeader::Decode(raw);
    if (!header.HasKnownMagic()) {
        ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "magic mismatch", m_store.GetPath());
    }
    // Only ReadDataBlockById passes an expected id; the other callers accept any id.
    if (expectedId != nullptr && header.uniqueId != *expectedId) {
        ProxyReportWarning("CDorvel::CSession::FindID: Read header's id mismatches what the directory says!");
        ThrowKRS(KRS_BLOCK_HEADER, ZTL_SOURCE_LOCATION, "uniqueID mismatch", m_store.GetPath());
    }
    info.type = header.type;
    info.uniqueId = header.uniqueId;
    info.userValue = header.userValue;
    info.keys = header.GetKeys();

    // Nothing is sized from the header before the bytes it names are known to be in the file.
    cursor = position + kBlockHeaderSize;
    const std::uint64_t payloadEnd = cursor + header.payloadSize + kDigestSize;
    const std::uint64_t capacity = static_cast<std::uint64_t>(header.payloadSize) + header.reserve;
    // capacity must fit the 32-bit info.capacity, and payload plus digest must fit the 32-bit read
    // length. The file must reach payloadEnd before scratch is grown to the header's sizes.
    if (capacity > 0xFFFFFFFFu || header.payloadSize > 0xFFFFFFFFu - kDigestSize ||
        !m_store.ReachesAtLeast(payloadEnd)) {
        ThrowKRS(KRS_BLOCK_DATA, ZTL_SOURCE_LOCATION);
    }
    const std::size_t needed = static_cast<std::size_t>(header.payloadSize) + kDigestSize;
    // The guess follows the larger blocks (spectra alternate between kinds of blocks) and forgets them slowly.
    const auto capped = static_cast<std::uint32_t>(std::min<std::size_t>(needed, std::size_t{1} << 20));
    // For example, a guess of 8000 with 1000 needed becomes max(1000, 7000) = 7000. With 20000
    // needed it becomes 20000. No single block raises it above 1 MiB.
    m_store.m_blockReadGuess = std::max(capped, m_store.m_blockReadGuess - m_store.m_blockReadGuess / 8);
    // If the first read already holds payload and digest, no second read is made.
    if (got - kBlockHeaderSize < needed) {
        // A larger block: its payload and digest in a read of their own.
        if (scratch.size() < kBlockHeaderSize + needed) {
            scratch.resize(kBlockHeaderSize + needed);
        }
        if (!m_store.ReadData(cursor, scratch.data() + kBlockHeaderSize, static_cast<std::uint32_t>(needed))) {
            ThrowKRS(KRS_BLOCK_DATA, ZTL_SOURCE_LOCATION);
        }
        // raw is taken again because the resize may have moved the scratch buffer.
        raw = scratch.data();
    }
    cursor = position + kBlockHeaderSize + needed;
    const std::uint8_t* payloadBytes = scratch.data() + kBlockHeaderSize;
    std::vector<std::uint8_t> payload(payloadBytes, payloadBytes + header.payloadSize);
    std::uint8_t digest[kDigestSize];
    std::copy(payloadBytes + header.payloadSize, payloadBytes + needed, digest);
    info.storedDigest = CBinary(std::vector<std::uint8_t>(digest, digest + kDigestSize));

    // The digest covers the header bytes and the stored, possibly compressed, payload. A mismatch
    // only warns and clears checksumOK.
    G::CMD5 md5;
    md5.Update(raw, kBlockHeaderSize);
    md5.Update(payload);
    info.checksumOK = md5.Matches(digest, kDigestSize);
    if (!info.checksumOK) {
        const auto computed = md5.GetDigestBytes();
        const std::string where = Decimal(position) + " having type " + GetDataBlockTypeName(header.type);
        // secondForm selects the warning layout used by the head-and-rest read.
        if (secondForm) {
            ProxyReportWarning("CDorvel::CSession::ReadDataBlockDirect(2): Checksum mismatch for block starting at " +
                               where);
            ProxyReportWarning("Read Checksum:    " + DigestWords(digest));
            ProxyReportWarning("Calc'ed Checksum: " + DigestWords(computed.data()));
        } else {
            ProxyReportWarning("CDorvel::CSession::ReadDataBlockDirect(): Checksum mismatch for block starting at " +
                               where + " in Dorvel " + m_store.GetPath());
            ProxyReportWarning("Read Checksum:    " + FormatDigestBytes(digest, kDigestSize));
            ProxyReportWarning("Calc'ed Checksum: " + FormatDigestBytes(computed.data(), computed.size()));
        }
    }

    stored = CBinary(std::move(payload));
    // Decompression happens after the digest check; a failure throws KRS_BLOCK_DATA.
    if (header.IsCompressed()) {
        CBinary inflated;
        if (!stored.Uncompress(inflated)) {
            ThrowKRS(KRS_BLOCK_DATA, ZTL_SOURCE_LOCATION);
        }
        stored = std::move(inflated);
    }
    info.capacity = static_cast<std::uint32_t>(capacity);
    // position now points to the next block. For example, a block at P with payload 100 and
    // reserve 28 is followed by one at P + kBlockHeaderSize + 100 + kDigestSize + 28.
    position = cursor + header.reserve;
}

void CDorvel::CSession::ReadDataBlockDirect(std::uint64_t& position, BlockInfo& info, CBinary& data)
{
    DataBlockHeader header;
    ReadBlock(position, info, data, header, false);
}

void CDorvel::CSession::ReadDataBlockById(std::uint64_t& position, std::uint32_t id, BlockInfo& info, CBinary& data)
{
    DataBlockHeader header;
    ReadBlock(position, info, data, header, false, &id);
}

void CDorvel::CSession::ReadDataBlockDirect(std::uint64_t& position, BlockInfo& info, std::uint32_t headSize,
                                            CBinary& head, CBinary& rest)
{
    DataBlockHeader header;
    CBinary data;
    ReadBlock(position, info, data, header, true);
    // The split is made on the decompressed data.
    if (data.GetLength() < headSize) {
        ThrowKRS(KRS_BLOCK_TOO_SHORT, ZTL_SOURCE_LOCATION, "CSession:ReadDataBlockDirect");
    }
    const auto& bytes = data.GetBuffer();
    head = CBinary(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + headSize));
    rest = CBinary(std::vector<std::uint8_t>(bytes.begin() + headSize, bytes.end()));
}

// Scans blocks one after another from behind the session header, adding each to a fresh directory.
// It succeeds only when a block ends exactly at the session end. A read error, digest mismatch,
// overshoot or rejected entry returns false. A NONE or CONTENTS block is not added and must itself
// end the session.
bool CDorvel::CSession::RebuildDirectory(std::uint64_t& position)
{
    const std::uint64_t end = m_start + m_length;
    m_directory.Clear();
    position = m_start + kSessionHeaderSize;
    for (;;) {
        const std::uint64_t blockStart = position;
        BlockInfo info;
        CBinary data;
        try {
            ReadDataBlockDirect(position, info, data);
        } catch (const G::CZtlException&) {
            return false;
        }
        if (!info.checksumOK) {
            return false;
        }
        const bool last = info.type == DATABLOCK_NONE || info.type == DATABLOCK_CONTENTS;
        if (!last) {
            try {
                DirEntry entry;
                entry.type = info.type;
                entry.position = ToStoredU32(blockStart);
                entry.uniqueId = info.uniqueId;
                entry.userValue = info.userValue;
                entry.SetKeys(info.keys);
                entry.capacity = info.capacity;
                m_directory.Add(entry);
            } catch (const std::exception&) {
                return false;
            }
        }
        if (position == end) {
            return true;
        }
        if (position > end || last) {
            return false;
        }
    }
}

void CDorvel::CSession::ComputeDigest(CBinary& digest, bool rewrite)
{
    G::CMD5 md5;
    // The session digest is an MD5 over the stored block digests in directory order. Any block
    // whose header or digest cannot be loaded yields an empty digest.
    for (const DirEntry& entry : m_directory.GetEntries()) {
        DataBlockHeader header;
        CBinary blockDigest;
        if (!m_store.DataBlock_LoadHeaderAndChecksum(entry.position, header, blockDigest)) {
            digest = CBinary();
            return;
        }
        md5.Update(blockDigest);
    }
    digest = md5.GetDigest();
    if (!rewrite) {
        return;
    }
    m_digest = digest;
    // A zero m_digestPosition means no verified digest location exists, so only the directory is
    // rewritten.
    if (m_digestPosition != 0) {
        std::uint64_t position = m_digestPosition;
        m_store.WriteData(position, digest.GetBuffer().data(), static_cast<std::uint32_t>(kDigestSize));
    }
    if (!m_directory.ReWriteOut()) {
        digest = CBinary();
    }
}

// ---------------------------------------------------------------------------------------------
// COldSession

CDorvel::COldSession::COldSession(CDorvel& store, std::uint64_t start) : CSession(store)
{
    // Reads and checks the session header. It loads the directory found directoryOffset bytes
    // behind the start, falling back to Rebuild when the offset is zero or the directory is
    // unreadable.
    m_start = start;
    std::uint8_t raw[kSessionHeaderSize];
    std::uint64_t cursor = start;
    if (!store.ReadData(cursor, raw, sizeof(raw))) {
        ThrowKRS(KRS_SESSION_HEADER, ZTL_SOURCE_LOCATION, "read error", store.GetPath());
    }
    const SessionHeader header = SessionHeader::Decode(raw);
    if (header.magic != kSessionMagic) {
        ProxyReportWarning(FormatSessionMagicMismatch("Session: Magic mismatch", start, header.magic));
        ThrowKRS(KRS_SESSION_HEADER, ZTL_SOURCE_LOCATION, "magic mismatch", store.GetPath());
    }
    m_userValue = header.userValue;
    m_reserved = header.reserved;
    m_length = header.length;

    const std::string where = "Session @" + Decimal(start) + " in file " + store.GetPath();
    if (header.directoryOffset == 0) {
        ProxyReportWarning(where + " has directory_offset==0!");
        Rebuild();
        return;
    }
    std::uint64_t position = start + header.directoryOffset;
    if (!m_directory.ReadFrom(*this, position)) {
        ProxyReportWarning(where + " has bad directory data! " + "I'm trying to rebuild the list of contents.");
        Rebuild();
        return;
    }
    std::uint8_t digest[kDigestSize];
    std::uint64_t digestCursor = position;
    if (store.ReadData(digestCursor, digest, sizeof(digest))) {
        // The digest must end the session. For example, a session at S whose directory ends at E
        // must have length E + kDigestSize − S.
        const std::uint64_t length = position + kDigestSize - start;
        if (length == m_length) {
            m_digest = CBinary(std::vector<std::uint8_t>(digest, digest + kDigestSize));
            m_digestPosition = position;
            m_lengthOK = true;
        } else {
            ProxyReportWarning("CDorvel::COldSession::COldSession(): Len wrong! Should be " + Decimal(m_length) +
                               " but is: " + Decimal(length) + "!");
            // The digest is recomputed from the blocks. m_lengthOK is not set, so ReadSessions
            // reports the session through IsLengthOK.
            ComputeDigest(m_digest);
            m_digestPosition = 0;
        }
    }
    store.TouchUse();
}

void CDorvel::COldSession::Rebuild()
{
    const bool wasReadOnly = m_store.m_readOnly;
    // A zero length is taken to mean the session runs to the current end of the file.
    if (m_length == 0) {
        m_length = ToStoredU32(m_store.CurrentFileSize() - m_start);
    }
    std::uint64_t position = 0;
    const bool rebuilt = RebuildDirectory(position);
    if (rebuilt) {
        m_rebuilt = true;
        m_lengthOK = true;
        // The digest is computed without rewrite; ReadSessions then decides whether the rebuilt
        // session is repaired.
        ComputeDigest(m_digest);
    } else {
        ProxyReportWarning("This thing is corrupted!  Have you killed the DataManager?!? Session length is " +
                           Decimal(m_length) + ".");
        // Marking the store corrupted stops anything from being appended to it.
        m_store.MarkCorrupted();
    }
    if (wasReadOnly) {
        ProxyReportWarning("the dorvel in " + m_store.GetPath() + " is marked read-only. " +
                           "Saving or changing data is not allowed!");
    }
    if (!rebuilt) {
        ProxyReportWarning("the dorvel in " + m_store.GetPath() + " is corrupted!");
    }
    m_store.TouchUse();
}

}  // namespace Dorvel
