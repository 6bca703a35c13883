/*
 * Assembles a Dorvel record-store file byte by byte. StoreBuilder collects sessions and blocks and
 * hands out unique ids as they are added; Build then lays out the file header, and for each
 * session a header, each block (header, payload, MD5 digest, blank reserve), a directory block and
 * the session digest, and last the file digest. The session length and directory-offset words and
 * the file's id word are written as zeros first and patched once known. Each block digest feeds
 * its session digest, and each session digest feeds the file digest. Requested byte flips are
 * applied after all digests, so the digests describe the bytes as they were before the flips.
 */
#include "plaxtesting/DorvelBuilder.h"

#include <fstream>
#include <span>
#include <stdexcept>

#include "plax/krs_dorvel/DorvelFormat.h"
#include "ztl/Binary.h"
#include "ztl/LittleEndian.h"
#include "ztl/MD5.h"
#include "ztl/MagicNumber.h"

namespace testsupport::dorvel {

namespace G = KVRA::ZTL::GENERIC;

void AppendU8(Bytes& out, std::uint8_t value)
{
    G::AppendLittleEndian(out, value);
}

void AppendU16(Bytes& out, std::uint16_t value)
{
    G::AppendLittleEndian(out, value);
}

void AppendU32(Bytes& out, std::uint32_t value)
{
    G::AppendLittleEndian(out, value);
}

void AppendF32(Bytes& out, float value)
{
    G::AppendLittleEndian(out, value);
}

void AppendBytes(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutU32(Bytes& out, std::size_t offset, std::uint32_t value)
{
    // Throws instead of growing the vector, so patching a header word can never silently extend
    // the file; four bytes must exist at offset.
    if (!G::StoreLittleEndianAt(std::span<std::uint8_t>(out), offset, value)) {
        throw std::out_of_range("test store builder: word beyond the bytes");
    }
}

Bytes Md5Of(const Bytes& bytes)
{
    G::CMD5 md5;
    md5.Update(bytes);
    const auto digest = md5.GetDigestBytes();
    return Bytes(digest.begin(), digest.end());
}

Keys MakeKeys(std::initializer_list<std::optional<std::uint32_t>> values)
{
    Keys keys{};
    std::size_t i = 0;
    for (const auto& value : values) {
        // keys.at throws std::out_of_range for a sixth value; slots not given stay absent, so
        // MakeKeys({a, b}) leaves keys 2 to 4 absent.
        keys.at(i++) = value;
    }
    return keys;
}

// ---------------------------------------------------------------------------------------------

Session& StoreBuilder::AddSession(std::uint32_t userValue)
{
    if (!m_sessions.empty()) {
        // The directory of the session before gets its id when that session is closed.
        m_sessions.back().directoryId = m_nextId++;
    }
    m_sessions.emplace_back();
    m_sessions.back().userValue = userValue;
    return m_sessions.back();
}

Session& StoreBuilder::LastSession()
{
    if (m_sessions.empty()) {
        AddSession();
    }
    return m_sessions.back();
}

std::uint32_t StoreBuilder::AddBlock(Block block)
{
    Session& session = LastSession();
    session.blocks.push_back(std::move(block));
    // Ids come from one counter shared with directories. For example, blocks 1 and 2 go into a
    // first session, then AddSession gives its directory 3. A block in the second session gets 4,
    // and Build gives the last directory 5 and writes 6 as the next unique id.
    session.blockIds.push_back(m_nextId);
    return m_nextId++;
}

std::uint32_t StoreBuilder::AddBlock(std::uint32_t type, const Keys& keys, const Bytes& payload, bool compress)
{
    Block block;
    block.type = type;
    block.keys = keys;
    block.payload = payload;
    block.compress = compress;
    return AddBlock(std::move(block));
}

namespace {

struct Written {
    BlockLayout layout;
    std::uint32_t capacity = 0;
};

Bytes Compressed(const Bytes& payload)
{
    G::CBinary plain(payload);
    G::CBinary packed;
    if (!plain.Compress(packed, Dorvel::kCompressionLevel)) {
        throw std::runtime_error("test store builder: compression failed");
    }
    return packed.GetBuffer();
}

// Appends one block and answers where it went. The header is twelve u32 words: the magic
// (compressed or stored form), payload size, reserve, type, id, user value, the present-key mask
// and five key slots (0 for absent keys). The MD5 covers header and stored payload, and the
// reserve's blank bytes follow the digest.
Written WriteBlock(Bytes& file, std::uint32_t type, std::uint32_t id, std::uint32_t userValue, const Keys& keys,
                   const Bytes& stored, bool compressed, std::uint32_t reserve,
                   std::optional<std::uint32_t> payloadSizeWord)
{
    Written written;
    written.layout.position = file.size();
    written.layout.uniqueId = id;
    written.layout.storedPayload = stored;
    Bytes header;
    AppendU32(header, compressed ? Dorvel::kBlockMagicCompressed : Dorvel::kBlockMagicStored);
    AppendU32(header, payloadSizeWord.value_or(static_cast<std::uint32_t>(stored.size())));
    AppendU32(header, reserve);
    AppendU32(header, type);
    AppendU32(header, id);
    AppendU32(header, userValue);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Bit i is set when key i is present: keys {a, b} alone give mask 3.
        mask |= keys[i] ? (1u << i) : 0u;
    }
    AppendU32(header, mask);
    for (const auto& key : keys) {
        AppendU32(header, key.value_or(0));
    }
    Bytes covered = header;
    AppendBytes(covered, stored);
    written.layout.digest = Md5Of(covered);
    AppendBytes(file, covered);
    AppendBytes(file, written.layout.digest);
    file.insert(file.end(), reserve, Dorvel::kBlankByte);
    written.capacity = static_cast<std::uint32_t>(stored.size()) + reserve;
    return written;
}

// Block n of session pairs with blocks[n], in block order; the user value carries the hidden flag
// here as it does in the block header.
Bytes DirectoryPayload(const Session& session, const std::vector<Written>& blocks)
{
    Bytes payload;
    AppendU32(payload, G::CMagicNumber::HashName("CDorvel::CDirectory"));
    AppendU16(payload, session.oldDirectory ? 2 : 3);
    AppendU16(payload, session.oldDirectory ? 1 : 0);
    if (session.oldDirectory) {
        AppendU32(payload, 0xBFA00001u);   // "CArray"
    }
    AppendU32(payload, session.directoryCountWord.value_or(static_cast<std::uint32_t>(blocks.size())));
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const Block& block = session.blocks[n];
        AppendU32(payload, block.type);
        AppendU32(payload, static_cast<std::uint32_t>(blocks[n].layout.position));
        AppendU32(payload, blocks[n].layout.uniqueId);
        AppendU32(payload, block.userValue | (block.hidden ? Dorvel::kHiddenBlockFlag : 0u));
        if (session.oldDirectory) {
            for (const auto& key : block.keys) {
                // Old form: each key gets a byte, 0 when the key is present and followed by its
                // u32, or 1 when it is absent with nothing behind it.
                AppendU8(payload, key ? 0 : 1);
                if (key) {
                    AppendU32(payload, *key);
                }
            }
        } else {
            std::uint32_t absent = 0;
            for (std::size_t i = 0; i < block.keys.size(); ++i) {
                // The new form inverts the header mask, with a bit set for each absent key: keys
                // {a, b} alone give 28, and all five slots follow.
                absent |= block.keys[i] ? 0u : (1u << i);
            }
            AppendU32(payload, absent);
            for (const auto& key : block.keys) {
                AppendU32(payload, key.value_or(0));
            }
        }
        AppendU32(payload, blocks[n].capacity);
    }
    const std::size_t size = payload.size();
    // Spare room is half the used size but at least 5000 bytes: 200 used bytes grow to 5200, and
    // 12000 grow to 18000.
    const std::size_t planned = size + (size / 2 >= 5000 ? size / 2 : 5000);
    payload.resize(planned, Dorvel::kBlankByte);
    return payload;
}

}  // namespace

Bytes StoreBuilder::Build(Layout* layout) const
{
    Layout result;
    // A copy of the counter keeps Build const and repeatable.
    std::uint32_t nextId = m_nextId;
    Bytes file(Dorvel::kFileMagic, Dorvel::kFileMagic + Dorvel::kFileMagicSize);
    AppendU32(file, 0);   // next unique id, written below
    AppendU32(file, 0);
    G::CMD5 fileDigest;
    bool finished = true;

    for (std::size_t s = 0; s < m_sessions.size(); ++s) {
        const Session& session = m_sessions[s];
        SessionLayout sessionLayout;
        sessionLayout.start = file.size();
        AppendU32(file, Dorvel::kSessionMagic);
        AppendU32(file, 0);   // length and directory offset, written when finished
        AppendU32(file, 0);
        AppendU32(file, session.userValue);
        AppendU32(file, 0);
        AppendU32(file, 0);
        AppendU32(file, 0);

        std::vector<Written> blocks;
        G::CMD5 sessionDigest;
        for (std::size_t n = 0; n < session.blocks.size(); ++n) {
            const Block& block = session.blocks[n];
            // With flagCompressedOnly alone, the compressed magic is written while the payload
            // stays plain.
            const Bytes stored = block.compress ? Compressed(block.payload) : block.payload;
            blocks.push_back(WriteBlock(file, block.type, session.blockIds[n],
                                        block.userValue | (block.hidden ? Dorvel::kHiddenBlockFlag : 0u), block.keys,
                                        stored, block.compress || block.flagCompressedOnly, block.reserve,
                                        block.payloadSizeWord));
            // The session digest is an MD5 over the block digests in order, not over the file
            // bytes; the directory block's digest is left out.
            sessionDigest.Update(blocks.back().layout.digest);
            sessionLayout.blocks.push_back(blocks.back().layout);
        }
        if (session.unfinished) {
            // The layout keeps length and directoryPosition 0, and finished stays false, so no
            // file digest is appended.
            if (s + 1 != m_sessions.size()) {
                throw std::logic_error("test store builder: only the last session can be unfinished");
            }
            finished = false;
            result.sessions.push_back(sessionLayout);
            break;
        }

        const bool last = s + 1 == m_sessions.size();
        // Earlier sessions got their directory id in AddSession when the next session began; the
        // last session takes the next free id now.
        const std::uint32_t directoryId = last ? nextId++ : session.directoryId;
        sessionLayout.directoryPosition = file.size();
        const Written directory = WriteBlock(file, Dorvel::DATABLOCK_CONTENTS, directoryId, Dorvel::kDirectoryUserValue,
                                             Keys{}, DirectoryPayload(session, blocks), false, 0, std::nullopt);
        sessionLayout.directory = directory.layout;
        const auto digest = sessionDigest.GetDigestBytes();
        sessionLayout.digest.assign(digest.begin(), digest.end());
        AppendBytes(file, sessionLayout.digest);
        // Length runs from the session magic through the session digest, so the next-session word
        // appended below lies outside it; the directory offset is relative to the session start.
        sessionLayout.length = static_cast<std::uint32_t>(file.size() - sessionLayout.start);
        PutU32(file, sessionLayout.start + 4, sessionLayout.length);
        PutU32(file, sessionLayout.start + 8,
               static_cast<std::uint32_t>(sessionLayout.directoryPosition - sessionLayout.start));
        AppendU32(file, session.nextSessionWord);
        fileDigest.Update(sessionLayout.digest);
        result.sessions.push_back(sessionLayout);
    }

    result.nextUniqueId = nextId;
    PutU32(file, 10, nextId);
    if (finished) {
        const auto digest = fileDigest.GetDigestBytes();
        result.fileDigest.assign(digest.begin(), digest.end());
        AppendBytes(file, result.fileDigest);
    }
    // The flips come after every digest, so the digests stay as they were computed; file.at throws
    // for an offset past the end.
    for (std::uint64_t offset : m_flips) {
        file.at(offset) = static_cast<std::uint8_t>(~file.at(offset));
    }
    if (layout != nullptr) {
        *layout = std::move(result);
    }
    return file;
}

std::string StoreBuilder::WriteTo(const std::string& path, Layout* layout) const
{
    const Bytes bytes = Build(layout);
    // This truncates an existing file. A failed open or write shows in the stream state and
    // becomes a runtime_error.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("test store builder: cannot write " + path);
    }
    return path;
}

}  // namespace testsupport::dorvel
