#pragma once
// Byte layout of a Dorvel record-store file: file header, sessions, data blocks, directory and
// summary collection payloads. Every field is little-endian and read or written at its offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztl/Binary.h"

namespace Dorvel {

using KVRA::ZTL::GENERIC::CBinary;

// ---------------------------------------------------------------------------------------------
// Sizes, magics and fixed values.

/// "Dorvel1.1" followed by one NUL byte.
inline constexpr char kFileMagic[10] = {'D', 'o', 'r', 'v', 'e', 'l', '1', '.', '1', '\0'};
inline constexpr std::size_t kFileMagicSize = sizeof(kFileMagic);
inline constexpr std::size_t kFileHeaderSize = 18;
inline constexpr std::size_t kDigestSize = 16;
/// Header and digest of a file without sessions.
inline constexpr std::size_t kEmptyFileSize = kFileHeaderSize + kDigestSize;
inline constexpr std::size_t kSessionHeaderSize = 28;
inline constexpr std::size_t kBlockHeaderSize = 48;
/// The u32 0 behind every session.
inline constexpr std::size_t kNextSessionPointerSize = 4;

inline constexpr std::uint32_t kSessionMagic = 0xEE000BFAu;
inline constexpr std::uint32_t kBlockMagicStored = 0xDADA0BFAu;
inline constexpr std::uint32_t kBlockMagicCompressed = 0xDBDB0BFAu;

/// Bit of the block user value that hides a block from searches.
inline constexpr std::uint32_t kHiddenBlockFlag = 0x08000000u;
/// User value of directory blocks.
inline constexpr std::uint32_t kDirectoryUserValue = 3;
/// Byte of the blank padding behind directories and in reserves.
inline constexpr std::uint8_t kBlankByte = 0x20;
/// zlib level of compressed payloads.
inline constexpr int kCompressionLevel = 1;

inline constexpr std::size_t kKeyCount = 5;

// ---------------------------------------------------------------------------------------------
// Block types.

enum eDataBlockType : std::uint32_t {
    DATABLOCK_NONE = 0xFFFFFFFFu,
    DATABLOCK_CONTENTS = 1,
    DATABLOCK_FREE = 2,
    DATABLOCK_MISC = 3,
    DATABLOCK_SCRATCH = 4,
    DATABLOCK_COMMENT = 5,
    DATABLOCK_OLD_LINESPEC = 0x10,
    DATABLOCK_OLD_SCANSPEC = 0x11,
    DATABLOCK_OLD_MSCALTABLE = 0x12,
    DATABLOCK_OLD_MSMSCALTABLE = 0x13,
    DATABLOCK_OLD_VARARRAYS = 0x14,
    DATABLOCK_OLD_VARVALUES = 0x15,
    DATABLOCK_OLD_GLOBALDATA = 0x16,
    DATABLOCK_OLD_VARTABLE = 0x17,
    DATABLOCK_OLD_STARTMEASUREMENT = 0x18,
    DATABLOCK_OLD_STOPMEASUREMENT = 0x19,
    DATABLOCK_OLD_LINESPECQUICK = 0x20,
    DATABLOCK_OLD_SCANSPECQUICK = 0x21,
    DATABLOCK_OLD_LINESPECQUICKCOLLECTION = 0x22,
    DATABLOCK_OLD_SCANSPECQUICKCOLLECTION = 0x23,
    DATABLOCK_RESULTFILE = 0x30,
    DATABLOCK_DS_LS_USER = 0x101,
    DATABLOCK_DS_USER_CLASS = 0x102,
    DATABLOCK_DS_USER_CLASS_RIGHT = 0x103,
    DATABLOCK_DS_USER_RIGHT = 0x104,
    DATABLOCK_DS_ICON = 0x105,
    DATABLOCK_DS_ANALYSIS = 0x106,
    DATABLOCK_DS_ANALYSIS_TYPE = 0x107,
    DATABLOCK_DS_RESULT = 0x108,
    DATABLOCK_DS_ANALYSIS_EXTENSION = 0x109,
    DATABLOCK_DS_TASK = 0x110,
    DATABLOCK_DS_TASK_CLASS = 0x111,
    DATABLOCK_DS_BATCH = 0x112,
    DATABLOCK_DS_INSTRUMENT = 0x113,
    DATABLOCK_DS_INSTRUMENT_CLASS = 0x114,
    DATABLOCK_DS_COMPONENT = 0x115,
    DATABLOCK_DS_COMPONENT_CLASS = 0x116,
    DATABLOCK_DS_PART = 0x117,
    DATABLOCK_DS_PART_CLASS = 0x118,
    DATABLOCK_DS_METHOD = 0x119,
    DATABLOCK_DS_METHOD_CLASS = 0x120,
    DATABLOCK_DS_MODULE = 0x121,
    DATABLOCK_DS_MODULE_CLASS = 0x122,
    DATABLOCK_DS_METHOD_ITEM = 0x123,
    DATABLOCK_DS_METHOD_ITEM_CLASS = 0x124,
    DATABLOCK_DS_SAMPLE = 0x125,
    DATABLOCK_DS_SAMPLE_FORM = 0x126,
    DATABLOCK_DS_SAMPLE_ITEM = 0x127,
    DATABLOCK_DS_SAMPLE_ITEM_CLASS = 0x128,
    DATABLOCK_DS_SAMPLE_VALUE = 0x129,
    DATABLOCK_DS_SEQUENCE = 0x130,
    DATABLOCK_DS_SEQUENCE_STATEMENT = 0x131,
    DATABLOCK_DS_SEQUENCE_SAMPLE = 0x132,
    DATABLOCK_DS_SAMPLE_TRAY = 0x133,
    DATABLOCK_DS_SAMPLE_POSITION = 0x134,
    DATABLOCK_DS_UNIQUE_ID = 0x135,
    DATABLOCK_DS_REGISTRATION = 0x136,
    DATABLOCK_DS_SAMPLE_TRAY_CLASS = 0x137,
    DATABLOCK_DS_RESULT_CLASS = 0x138,
    DATABLOCK_DS_ANALYSIS_DATA_CLASS = 0x139,
    DATABLOCK_DS_ANALYSIS_DATA = 0x13A,
    DATABLOCK_ANALYSIS_DATA_DATA = 0x13B,
    DATABLOCK_ANALYSIS_DATA_SUMMARY = 0x13C,
    DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION = 0x13D,
};

/// Highest type a directory can index (types 0 to this one).
inline constexpr std::uint32_t kLastIndexedBlockType = DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION;

/// The type's name ("DATABLOCK_CONTENTS" ...), or "UNKNOWN (<unsigned decimal>)".
std::string GetDataBlockTypeName(std::uint32_t type);

/// Positions, lengths and offsets are stored as u32: larger values fail with the numeric
/// positive-overflow error.
std::uint32_t ToStoredU32(std::uint64_t value);

/// Digest bytes as the store's messages show them: " %02x" per byte.
std::string FormatDigestBytes(const std::uint8_t* bytes, std::size_t count);

/// `what` + " @ " + start + " is: " + found + " but should be: " + the session magic, both
/// magics as "0x%08lx".
std::string FormatSessionMagicMismatch(const std::string& what, std::uint64_t start, std::uint32_t found);

// ---------------------------------------------------------------------------------------------
// Keys and search requests.

/// One of a block's five keys: absent, an exact value, or (in searches only) a wildcard.
struct CKey {
    std::uint8_t null = 1;   ///< 1: the key is absent
    std::uint8_t any = 0;    ///< 1: matches every present key
    std::uint32_t value = 0;

    static CKey Exact(std::uint32_t value) noexcept { return CKey{0, 0, value}; }
    static CKey Null() noexcept { return CKey{1, 0, 0}; }
    /// The one wildcard constant: present, wildcard, value 0xFFFFFFFF.
    static CKey Wildcard() noexcept { return CKey{0, 1, 0xFFFFFFFFu}; }

    bool IsNull() const noexcept { return null != 0; }
    bool IsWildcard() const noexcept { return null == 0 && any != 0; }

    /// Absent matches absent only; two present keys match when either is a wildcard or the
    /// values are equal.
    bool Matches(const CKey& other) const noexcept;

    friend bool operator==(const CKey& a, const CKey& b) noexcept
    {
        return a.null == b.null && a.any == b.any && a.value == b.value;
    }
};

using CKeys = std::array<CKey, kKeyCount>;

/// Key flag word of directory entries and search requests: bit i marks key i+1 absent,
/// bit 8+i marks it a wildcard.
std::uint32_t EncodeKeyFlags(const CKeys& keys) noexcept;
CKeys DecodeKeyFlags(std::uint32_t flags, const std::array<std::uint32_t, kKeyCount>& values) noexcept;

/// A search for blocks by type and keys.
struct CSearchOptions {
    std::uint8_t compareType = 0;
    std::uint8_t compareKeys = 0;
    std::uint8_t includeHidden = 0;
    std::uint32_t type = DATABLOCK_NONE;
    std::uint32_t keyFlags = 0x1F;
    std::array<std::uint32_t, kKeyCount> keyValues{};

    CSearchOptions() = default;
    /// Compares type and keys and leaves hidden blocks out.
    CSearchOptions(std::uint32_t type, const CKey& k1, const CKey& k2, const CKey& k3, const CKey& k4,
                   const CKey& k5) noexcept;

    CKey GetKey(std::size_t index) const noexcept;
    CKeys GetKeys() const noexcept;
    bool HasWildcard() const noexcept { return (keyFlags & 0x1F00u) != 0; }

    friend bool operator==(const CSearchOptions& a, const CSearchOptions& b) noexcept
    {
        return a.compareType == b.compareType && a.compareKeys == b.compareKeys &&
               a.includeHidden == b.includeHidden && a.type == b.type && a.keyFlags == b.keyFlags &&
               a.keyValues == b.keyValues;
    }
};

struct CSearchOptionsHash {
    std::size_t operator()(const CSearchOptions& options) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// File, session and block headers.

struct FileHeader {
    std::uint32_t nextUniqueId = 1;
    std::uint32_t reserved = 0;

    void Encode(std::uint8_t* bytes) const noexcept;   ///< kFileHeaderSize bytes
    /// False when the magic differs or the reserved word is not 0.
    static bool Decode(const std::uint8_t* bytes, FileHeader& header) noexcept;
};

struct SessionHeader {
    std::uint32_t magic = kSessionMagic;
    std::uint32_t length = 0;            ///< session start to the end of the session digest
    std::uint32_t directoryOffset = 0;   ///< from the session start
    std::uint32_t userValue = 0;
    std::array<std::uint32_t, 3> reserved{};

    void Encode(std::uint8_t* bytes) const noexcept;   ///< kSessionHeaderSize bytes
    static SessionHeader Decode(const std::uint8_t* bytes) noexcept;
};

/// The 48 bytes ahead of every block payload.
struct DataBlockHeader {
    std::uint32_t magic = kBlockMagicStored;
    std::uint32_t payloadSize = 0;   ///< payload bytes as stored
    std::uint32_t reserve = 0;       ///< blank bytes behind the digest
    std::uint32_t type = DATABLOCK_NONE;
    std::uint32_t uniqueId = 0;
    std::uint32_t userValue = 0;
    std::uint32_t keyMask = 0;       ///< bit i: key i+1 present
    std::array<std::uint32_t, kKeyCount> keyValues{};

    bool HasKnownMagic() const noexcept { return magic == kBlockMagicStored || magic == kBlockMagicCompressed; }
    bool IsCompressed() const noexcept { return magic == kBlockMagicCompressed; }
    bool IsHidden() const noexcept { return (userValue & kHiddenBlockFlag) != 0; }
    /// Absent where the mask bit is clear, never a wildcard.
    CKeys GetKeys() const noexcept;
    /// Presence and value of each key (a wildcard counts as present with its value).
    void SetKeys(const CKeys& keys) noexcept;

    void Encode(std::uint8_t* bytes) const noexcept;   ///< kBlockHeaderSize bytes
    static DataBlockHeader Decode(const std::uint8_t* bytes) noexcept;
};

// ---------------------------------------------------------------------------------------------
// Directory payloads.

/// One directory entry in its 44-byte form.
struct DirEntry {
    static constexpr std::size_t kStoredSize = 44;

    std::uint32_t type = DATABLOCK_NONE;
    std::uint32_t position = 0;     ///< absolute file offset of the block header
    std::uint32_t uniqueId = 0;
    std::uint32_t userValue = 0;
    std::uint32_t keyFlags = 0x1F;  ///< bit i: key i+1 absent; bit 8+i: wildcard
    std::array<std::uint32_t, kKeyCount> keyValues{};
    std::uint32_t capacity = 0;     ///< payload size + reserve

    CKeys GetKeys() const noexcept { return DecodeKeyFlags(keyFlags, keyValues); }
    void SetKeys(const CKeys& keys) noexcept;
    bool IsHidden() const noexcept { return (userValue & kHiddenBlockFlag) != 0; }

    friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

/// Record tag of "CDorvel::CDirectory".
std::uint32_t DirectoryTag();

/// A directory payload as read.
struct DirectoryPayload {
    bool oldFormat = false;   ///< entries were stored in the variable-length form of version 2.1
    std::vector<DirEntry> entries;
};

/// Directory payload size planned for `serializedSize` bytes of tag, version and entries:
/// S + 5000, or S + S/2 from S = 10000 on.
std::uint32_t PlannedDirectoryPayloadSize(std::uint32_t serializedSize);

/// Tag, version 3.0 (or 2.1 with `oldFormat`), entries, then blanks up to the planned size
/// (no blanks without `padded`).
CBinary WriteDirectoryPayload(const std::vector<DirEntry>& entries, bool oldFormat = false, bool padded = true);

/// Reads tag, version and entries (the padding is not read). Foundation errors for a wrong tag
/// and for data that end early; an entry count that cannot fit in the payload fails before
/// anything is sized.
DirectoryPayload ReadDirectoryPayload(const CBinary& payload);

// ---------------------------------------------------------------------------------------------
// Summary collections.

/// Summaries gathered for one search: each a u32 length followed by the summary bytes.
struct CSummaryContainer {
    std::uint32_t count = 0;
    CBinary data;

    void Append(const CBinary& summary);
};

/// u32 count, then the summaries.
CBinary WriteSummaryCollection(const CSummaryContainer& container);
/// Splits a collection payload into its count and its summaries; code 21 of the foundation
/// when the payload holds fewer summaries than its count says.
CSummaryContainer ReadSummaryCollection(const CBinary& payload);

}  // namespace Dorvel
