#pragma once
// Test builder of Dorvel record-store files. It writes every byte itself (headers, blocks,
// directories, digests) so that the store's reader is tested against files made without its
// own code, and it can make the damaged forms a crash or a bad disk leaves behind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::dorvel {

using Bytes = std::vector<std::uint8_t>;
using Keys = std::array<std::optional<std::uint32_t>, 5>;

struct Block {
    std::uint32_t type = 3;   // DATABLOCK_MISC
    std::uint32_t userValue = 0;
    Keys keys{};
    Bytes payload;
    /// Stored as one zlib stream made at level 1.
    bool compress = false;
    /// Blank bytes behind the digest.
    std::uint32_t reserve = 0;
    /// Sets the hidden bit 0x08000000 of the user value.
    bool hidden = false;
    /// Flags the payload as compressed without compressing it (a payload that may not inflate).
    bool flagCompressedOnly = false;
    /// Replaces the payload-size word of the header (the digest covers the header as written).
    std::optional<std::uint32_t> payloadSizeWord;
};

struct Session {
    std::vector<Block> blocks;
    std::uint32_t userValue = 0;
    /// A session whose writer never finished it: length and directory offset 0, and nothing behind
    /// its blocks (no directory, session digest, next-session word or file digest). Last only.
    bool unfinished = false;
    /// Directory entries in the variable-length form of version 2.1.
    bool oldDirectory = false;
    /// The u32 behind the session (0 in every sound file).
    std::uint32_t nextSessionWord = 0;
    /// Replaces the entry count written in the directory.
    std::optional<std::uint32_t> directoryCountWord;

    // Filled by the builder.
    std::vector<std::uint32_t> blockIds;
    std::uint32_t directoryId = 0;
};

/// Where the pieces of a built file are.
struct BlockLayout {
    std::uint64_t position = 0;
    std::uint32_t uniqueId = 0;
    Bytes storedPayload;
    Bytes digest;
};

struct SessionLayout {
    std::uint64_t start = 0;
    std::uint32_t length = 0;
    std::uint64_t directoryPosition = 0;
    std::vector<BlockLayout> blocks;   // without the directory block
    BlockLayout directory;
    Bytes digest;
};

struct Layout {
    std::vector<SessionLayout> sessions;
    std::uint32_t nextUniqueId = 1;
    Bytes fileDigest;
};

/// Keys from up to five values; missing ones are absent.
Keys MakeKeys(std::initializer_list<std::optional<std::uint32_t>> values);

class StoreBuilder {
public:
    /// Starts a new session; later blocks go into it.
    Session& AddSession(std::uint32_t userValue = 0);
    /// Adds a block to the last session (starting one when there is none); answers its id.
    std::uint32_t AddBlock(Block block);
    std::uint32_t AddBlock(std::uint32_t type, const Keys& keys, const Bytes& payload, bool compress = false);

    Session& LastSession();
    std::vector<Session>& Sessions() { return m_sessions; }

    /// Byte at `offset` of the built file gets all its bits inverted.
    void FlipByte(std::uint64_t offset) { m_flips.push_back(offset); }

    /// The file; `layout` (optional) receives where its pieces are.
    Bytes Build(Layout* layout = nullptr) const;
    /// Builds and writes the file; answers the path.
    std::string WriteTo(const std::string& path, Layout* layout = nullptr) const;

private:
    std::vector<Session> m_sessions;
    std::vector<std::uint64_t> m_flips;
    std::uint32_t m_nextId = 1;
};

/// Little-endian appenders used by the payload builders.
void AppendU8(Bytes& out, std::uint8_t value);
void AppendU16(Bytes& out, std::uint16_t value);
void AppendU32(Bytes& out, std::uint32_t value);
void AppendF32(Bytes& out, float value);
void AppendBytes(Bytes& out, const Bytes& bytes);
void PutU32(Bytes& out, std::size_t offset, std::uint32_t value);

/// MD5 of a byte range (the foundation's CMD5).
Bytes Md5Of(const Bytes& bytes);

}  // namespace testsupport::dorvel
