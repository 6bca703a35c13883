#pragma once
// CDorvel: one open record-store file, shared per path through a process-wide table. A store is
// opened, verified (file header, every session's directory and digest, the file digest), and then
// answers searches by block type and keys and reads blocks by unique id.
//
// Every store opens read-only unless the process-wide open policy says writable. Under the
// writable policy new blocks are appended in write sessions, missing files are created and an
// unfinished last session is repaired when the store is opened.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plax/krs_dorvel/DorvelFormat.h"
#include "plax/krs_dorvel/FunctionProxy.h"
#include "plax/krs_dorvel/KRSException.h"
#include "ztl/MD5.h"

namespace Dorvel {

/// What the platform tells of a file: attributes (0x01 read-only, 0x10 directory), the lower 32
/// bits of its size and its modification time.
struct CFileStatus {
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    std::uint32_t modificationLow = 0;
    std::uint32_t modificationHigh = 0;
    std::string fullPath;
};

inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeVolume = 0x08;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;

/// Status of a path; false when it cannot be found or made absolute. A path without write
/// permission for the caller counts as read-only.
bool GetFileStatus(const std::string& path, CFileStatus& status);

/// What identifies a file's state on disk, compared to notice changes made by someone else.
class CFileStamp {
public:
    /// The invalid stamp.
    CFileStamp() = default;
    /// The stamp of an existing path; CMFCException with the system's text when it cannot be taken.
    static CFileStamp Of(const std::string& path);

    bool IsValid() const noexcept { return m_valid != 0; }
    bool IsReadOnly() const noexcept { return m_readOnly != 0; }
    /// "invalid", or "valid, mod-time: high/low, size: n, read-only: true|false, hidden: true|false".
    std::string GetText() const;

    friend bool operator==(const CFileStamp& a, const CFileStamp& b) noexcept
    {
        return a.m_valid == b.m_valid && a.m_size == b.m_size && a.m_timeLow == b.m_timeLow &&
               a.m_timeHigh == b.m_timeHigh && a.m_readOnly == b.m_readOnly && a.m_hidden == b.m_hidden;
    }

private:
    std::uint8_t m_valid = 0;
    std::uint8_t m_readOnly = 1;
    std::uint8_t m_hidden = 1;
    std::int32_t m_size = -1;
    std::uint32_t m_timeLow = 0;
    std::uint32_t m_timeHigh = 0;
};

class CDorvel {
public:
    /// How stores open their files: read-only (the default) or, when a caller asks, writable.
    enum class eOpenPolicy { ReadOnly, Writable };

    using eDataBlockType = Dorvel::eDataBlockType;
    using enum Dorvel::eDataBlockType;
    using CKey = Dorvel::CKey;
    using CSearchOptions = Dorvel::CSearchOptions;
    using DataBlockHeader = Dorvel::DataBlockHeader;
    using CSummaryContainer = Dorvel::CSummaryContainer;

    static std::string GetDataBlockTypeName(std::uint32_t type) { return Dorvel::GetDataBlockTypeName(type); }

    class CSession;
    class CWriteSession;

    // -----------------------------------------------------------------------------------------
    // A session's list of blocks, with its indexes by type, by id and by exact type and keys.
    class CDirectory {
    public:
        using DirEntry = Dorvel::DirEntry;

        /// Appends an entry to its type's chain and both indexes. Types above 0x13D cannot be
        /// indexed (foundation code 1).
        void Add(const DirEntry& entry);
        /// Lists a block written by a write session: 0x33 for a wildcard key, the numeric
        /// overflow error for a position beyond 4 GiB, foundation code 1 for a type above 0x13D.
        void Add(std::uint32_t type, std::uint64_t position, std::uint32_t id, std::uint32_t userValue,
                 const CKeys& keys, std::uint32_t capacity);
        /// Raises what Add would raise for this type and these keys, before anything is written.
        static void CheckAddable(std::uint32_t type, const CKeys& keys);
        /// Writes the directory block (version 3.0, padded to its planned size) at the write
        /// position of `session` under `id`.
        void WriteTo(std::uint32_t id, CWriteSession& session);
        /// Serializes the directory as it would be written again and compares the size with the
        /// planned one; never writes anything and always answers false.
        bool ReWriteOut();
        /// Empties the entries and indexes.
        void Clear();
        /// Reads the directory block at `position` of `session` and moves `position` behind it;
        /// false when it is unusable.
        bool ReadFrom(CSession& session, std::uint64_t& position);

        const std::vector<DirEntry>& GetEntries() const noexcept { return m_entries; }
        bool IsOldFormat() const noexcept { return m_oldFormat; }
        std::uint32_t GetPlannedSize() const noexcept { return m_plannedSize; }
        std::uint32_t GetOwnId() const noexcept { return m_ownId; }
        std::uint64_t GetOwnPosition() const noexcept { return m_ownPosition; }

        /// The entry of an id; null when the directory does not list it.
        const DirEntry* FindById(std::uint32_t id) const;
        /// The last entry added with exactly this type and these keys; null when none.
        const DirEntry* FindExact(const CSearchOptions& options) const;
        /// Every matching entry in chain (type compared) or directory order.
        void FindAll(const CSearchOptions& options, std::vector<const DirEntry*>& matches) const;

    private:
        /// Foundation code 1 for a type above 0x13D.
        static void CheckIndexable(std::uint32_t type);

        struct TypeList {
            int first = -1;
            int last = -1;
        };

        bool m_oldFormat = false;
        std::vector<DirEntry> m_entries;
        std::vector<int> m_nextOfSameType;
        std::uint32_t m_plannedSize = 0;
        std::uint32_t m_ownId = 0;
        std::uint64_t m_ownPosition = 0;
        std::unordered_map<std::uint32_t, std::size_t> m_byId;
        std::unordered_map<CSearchOptions, std::size_t, CSearchOptionsHash> m_byTypeAndKeys;
        std::array<TypeList, kLastIndexedBlockType + 1> m_types{};
    };

    // -----------------------------------------------------------------------------------------
    // One session of the file.
    class CSession {
    public:
        /// What one block read gives besides its payload.
        struct BlockInfo {
            std::uint32_t type = DATABLOCK_NONE;
            std::uint32_t uniqueId = 0;
            std::uint32_t userValue = 0;
            CKeys keys{};
            CBinary storedDigest;
            bool checksumOK = false;
            std::uint32_t capacity = 0;
        };

        explicit CSession(CDorvel& store) : m_store(store) {}
        virtual ~CSession() = default;
        CSession(const CSession&) = delete;
        CSession& operator=(const CSession&) = delete;

        /// Reads the block at `position` completely (inflated when stored compressed) and moves
        /// `position` behind its digest and reserve. 0x3C for an unreadable or foreign header, 0x3D
        /// for a payload or digest that is not there or does not inflate. A digest mismatch is
        /// warned and flagged, never an error.
        void ReadDataBlockDirect(std::uint64_t& position, BlockInfo& info, CBinary& data);
        /// The same, with the payload split after its first `headSize` bytes (0x64 when shorter).
        void ReadDataBlockDirect(std::uint64_t& position, BlockInfo& info, std::uint32_t headSize, CBinary& head,
                                 CBinary& rest);
        /// ReadDataBlockDirect of the block the directory lists under `id`: a header that names another id
        /// is warned about and raises 0x3C before the payload is read.
        void ReadDataBlockById(std::uint64_t& position, std::uint32_t id, BlockInfo& info, CBinary& data);

        /// Walks the blocks from the session start and lists them anew; false when the walk does
        /// not end exactly at the session end.
        bool RebuildDirectory(std::uint64_t& position);
        /// MD5 of the block digests in directory order; empty when one cannot be read. With
        /// `rewrite` the MD5 also becomes the session digest and is written at the digest
        /// position when that is known; the digest handed out is then empty (the directory is
        /// never rewritten in place).
        void ComputeDigest(CBinary& digest, bool rewrite = false);
        /// Takes over start, digest position, reserved words and length of `from` and rebuilds
        /// the directory from the blocks on disk.
        virtual void TransferStatus(CSession& from);

        CDorvel& GetStore() const noexcept { return m_store; }
        CDirectory& GetDirectory() noexcept { return m_directory; }
        const CDirectory& GetDirectory() const noexcept { return m_directory; }
        std::uint64_t GetStart() const noexcept { return m_start; }
        std::uint32_t GetLength() const noexcept { return m_length; }
        std::uint32_t GetUserValue() const noexcept { return m_userValue; }
        const CBinary& GetDigest() const noexcept { return m_digest; }
        std::uint64_t GetDigestPosition() const noexcept { return m_digestPosition; }

    protected:
        void ReadBlock(std::uint64_t& position, BlockInfo& info, CBinary& stored, DataBlockHeader& header,
                       bool secondForm, const std::uint32_t* expectedId = nullptr);

        CDorvel& m_store;
        std::uint64_t m_start = 0;
        std::uint64_t m_digestPosition = 0;
        CDirectory m_directory;
        std::uint32_t m_userValue = 0;
        std::array<std::uint32_t, 3> m_reserved{};
        std::uint32_t m_length = 0;
        CBinary m_digest;
    };

    /// A session read from the file.
    class COldSession : public CSession {
    public:
        COldSession(CDorvel& store, std::uint64_t start);

        bool IsRebuilt() const noexcept { return m_rebuilt; }
        bool IsLengthOK() const noexcept { return m_lengthOK; }

    private:
        void Rebuild();

        bool m_rebuilt = false;
        bool m_lengthOK = false;
    };

    /// The session new blocks are appended to, at the end of the file.
    class CWriteSession : public CSession {
    public:
        CWriteSession(CDorvel& store, std::uint64_t start, std::uint32_t userValue);

        /// Mode 1 compresses at level 1 and stores the compressed form when it is not larger,
        /// mode 2 stores data that are already compressed, any other mode stores them as they are.
        void AddDataBlock(std::uint32_t id, std::uint32_t type, std::uint32_t userValue, const CKeys& keys,
                          const CBinary& data, int mode, std::uint32_t reserve);
        /// Writes header, payload, digest and reserve at the write position (0x3E when a write
        /// fails) and lists the block.
        void AddDataBlockDirect(std::uint32_t id, std::uint32_t type, std::uint32_t userValue, const CKeys& keys,
                                const CBinary& data, std::uint32_t reserve, bool compressed);
        /// Writes the directory block and the session digest and rewrites the session header;
        /// hands out the digest and the session start.
        void Finish(CBinary& sessionDigest, std::uint64_t& start);
        /// As the base, then feeds the taken-over blocks' digests to the running session digest
        /// and continues writing at the session end.
        void TransferStatus(CSession& from) override;

        std::uint64_t GetWritePosition() const noexcept { return m_writePosition; }

    private:
        friend class CDirectory;
        /// Writes one block at the write position and answers its digest.
        CBinary WriteBlock(const DataBlockHeader& header, const CBinary& data);

        KVRA::ZTL::GENERIC::CMD5 m_blockDigests;
        std::uint64_t m_writePosition = 0;
    };

    // -----------------------------------------------------------------------------------------
    // The table of shared stores.

    /// The policy every store opens its file by; read-only until a caller asks for writable.
    static void SetOpenPolicy(eOpenPolicy policy) noexcept;
    static eOpenPolicy GetOpenPolicy() noexcept;

    /// The shared store of the path, its reference count raised by one. A store is identified by
    /// its canonical path (links, "." and ".." resolved, letter case kept). A missing file is
    /// 0x63 with `mustExist`; without it the file is created under the writable policy and is
    /// 0x61 (nothing created) under the read-only one. A store whose opening repaired a damaged
    /// session is read once more and the outcome reported.
    static CDorvel* GetDorvel(const std::string& path, bool mustExist);
    /// One reference less; at 0 the store is deleted when `deleteWhenUnused`.
    static void ReleaseDorvel(CDorvel* store, bool deleteWhenUnused, bool closeFile);
    /// Closes files idle for more than 20 seconds, deletes stores unused for more than 300.
    static void ClearOldest();
    /// Flushes (fsync) the files of stores with a write session, at most every 5 seconds.
    static void FlushFiles();

    /// Seconds of the clock the table runs on (lower 32 bits of the calendar time). Tests set
    /// their own clock; an empty function restores the system clock.
    static void SetClock(std::function<std::uint32_t()> clock);
    /// Most store files open at once (4000); tests may lower it. 0 restores the default.
    static void SetOpenFileLimit(std::uint32_t limit);
    /// Deletes every store of the table (for tests).
    static void ClearTable();
    static std::uint32_t GetOpenFileCount();
    /// Number of stores in the table.
    static std::size_t GetStoreCount();
    /// Where the free bytes of a path's volume come from (statvfs); tests may set their own.
    /// An empty function restores the system's answer.
    static void SetFreeSpaceProbe(std::function<std::uint64_t(const std::string&)> probe);

    // -----------------------------------------------------------------------------------------
    // Searching and reading.

    /// Id of the one matching block; 0 when none matches and `mustExist` is false (0x38 with it);
    /// 0x39 when a search with a wildcard or without key comparison matches several.
    std::uint32_t FindSingleIDOf(const CSearchOptions& options, bool mustExist);
    /// Ids of every matching block: sessions in file order, within a session the type chain
    /// (type compared) or directory order.
    void FindAllIDsOf(const CSearchOptions& options, std::vector<std::uint32_t>& ids);
    /// The first session that knows the id (0x38 when none); fills the block position and, when
    /// asked, its header read from the file.
    CSession* FindSessionFor(std::uint32_t id, std::uint64_t* position, DataBlockHeader* header);
    /// Reads one block completely; `checksumOK` (may be null) receives whether its digest matched.
    void ReadDataBlock(std::uint32_t id, eDataBlockType& type, std::uint32_t& userValue, CKey& k1, CKey& k2,
                       CKey& k3, CKey& k4, CKey& k5, CBinary& data, bool* checksumOK);
    static CBinary ReadBlockAsBinary(CDorvel& store, std::uint32_t id);

    /// The summaries of a summary type (0x20, 0x21, 0x13C; 0x02 for others) as a "CArray" tag,
    /// count and the summaries (u32 length and bytes each); answers the count. `built` is true
    /// only when this call scanned blocks and found at least one summary.
    std::uint32_t GetSummaries(const CSearchOptions& options, CBinary& out, bool& built);
    /// Reads the sessions anew and drops every cached summary list.
    void ClearSummaryCache();

    /// Reads `size` bytes at `position` (reopening the file when closed) and advances it by what
    /// was read; false when fewer bytes came. Platform errors are CMFCException.
    bool ReadData(std::uint64_t& position, void* buffer, std::uint32_t size);
    /// ReadData that takes what the file holds of the `size` bytes (fewer at its end): their count.
    std::uint32_t ReadAvailable(std::uint64_t& position, void* buffer, std::uint32_t size);

    // -----------------------------------------------------------------------------------------
    // Writing (writable policy only; otherwise every change is 0x61).

    /// Appends one block to the write session (opened when none is) and answers its unique id.
    std::uint32_t AddDataBlockDirect(eDataBlockType type, std::uint32_t userValue, const CKey& k1, const CKey& k2,
                                     const CKey& k3, const CKey& k4, const CKey& k5, const CBinary& data,
                                     std::uint32_t reserve);
    /// Hands out the next unique id; the file header is rewritten at once. 0x61 when read-only.
    std::uint32_t GetNextUniqueID();
    /// Opens a write session at the data end (nothing when one is open); 0x61 when read-only.
    CWriteSession* OpenWriteSession(std::uint32_t userValue);
    /// Finishes the write session: directory, session digest and header, the u32 0 behind it and
    /// the file digest. An empty session first gets a 4-byte DATABLOCK_FREE block.
    void CloseWriteSession();
    CWriteSession* GetWriteSession() const noexcept { return m_writeSession; }
    /// Adds the text as a DATABLOCK_COMMENT block and answers its id.
    std::uint32_t AddComment(const std::string& text);
    /// User value of the blocks the store adds itself: 3 for 0, 1 for 1, 0 otherwise.
    static std::uint32_t DefaultUserValue(std::uint32_t n) noexcept;
    /// The smallest visible DATABLOCK_FREE block of at least `needed` bytes (the first of equal
    /// ones, earlier sessions first).
    bool FindFreeBlock(std::uint32_t needed, std::uint32_t& id, CSession*& session);

    /// Writes `size` bytes at `position` and advances it; false (with a warning) when the system
    /// refuses. 0x61 when the store is read-only.
    bool WriteData(std::uint64_t& position, const void* buffer, std::uint32_t size);

    /// Whether the block header and stored digest at `position` can be read (payload not read).
    bool DataBlock_LoadHeaderAndChecksum(std::uint64_t position, DataBlockHeader& header, CBinary& digest);

    const std::string& GetPath() const noexcept { return m_path; }
    /// Whether opening found the file damaged beyond repair; such a store stays read-only.
    bool IsCorrupted() const noexcept { return m_corrupted; }
    bool IsChecksumOK() const noexcept { return m_checksumOK; }
    bool IsReadOnly() const noexcept { return m_readOnly; }
    bool IsAutoRepaired() const noexcept { return m_autoRepaired; }
    bool IsFileOpen() const noexcept { return m_fd >= 0; }
    std::int32_t GetReferenceCount() const noexcept { return m_referenceCount; }
    std::uint32_t GetHeaderNextUniqueId() const noexcept { return m_nextUniqueId; }
    std::uint64_t GetDataEnd() const noexcept { return m_dataEnd; }
    /// Sessions in file order.
    std::vector<const CSession*> GetSessions() const;

    /// Opens the file (nothing when open): for reading and writing under the writable policy when
    /// the system allows it, for reading otherwise (the store is then read-only). 0x32 when asked
    /// for writing and the file was changed by someone else while closed.
    void OpenFile(bool forWriting);
    /// Finishes an open write session, writes a dirty header, closes the file and takes a new
    /// stamp of it.
    void CloseFile();
    /// Whether the file on disk differs from what the store saw when it last closed it.
    bool WasChangedWithoutUs();

    CDorvel(const CDorvel&) = delete;
    CDorvel& operator=(const CDorvel&) = delete;

private:
    /// `path` names the store (its canonical path); `openPath` is the path the file is opened and stated by.
    CDorvel(const std::string& path, const std::string& openPath, bool mustExist);
    ~CDorvel();
    struct Table;
    friend struct Table;

    void CheckDorvelHeader();
    bool ReadSessions();
    void ReloadSessions();
    bool CheckChecksum();
    void AddSession(std::unique_ptr<CSession> session);
    void TouchUse();
    std::uint64_t CurrentFileSize();
    /// Whether the file reaches `end`: answered from the length last measured, which is measured anew only when
    /// `end` lies beyond it (a store only grows while it is open).
    bool ReachesAtLeast(std::uint64_t end);

    void FillSummaryContainerWith(const CSearchOptions& options, bool& built);

    void CreateFile();
    void Repair(std::unique_ptr<CSession> damaged);
    void WriteHeader();
    void WriteChecksum();
    void RecomputeChecksum();
    std::unique_ptr<CSession> RemoveSession(const CSession* session);
    void UpdateReadOnlyState();
    void MarkCorrupted();
    void AbandonWriteSession();
    std::uint64_t FreeBytesOn(const std::string& path);

    std::int32_t m_referenceCount = 0;
    std::string m_path;
    /// The path the store was last asked for by (GetDorvel), which the file is opened and stated by: it may reach
    /// the file through a descriptor of its folder, never again through the folders of its canonical path.
    std::string m_openPath;
    bool m_autoRepaired = false;
    bool m_readOnly = true;
    bool m_corrupted = false;   // damaged beyond repair: never opened for writing
    CWriteSession* m_writeSession = nullptr;   // owned by the session list, its last entry
    KVRA::ZTL::GENERIC::CMD5 m_fileDigest;   // fed with each session digest as the session joins
    int m_fd = -1;
    std::uint64_t m_knownFileSize = 0;   // length last measured while the file is open
    // A block is read with its header in one read when it is no larger than the block read before it.
    std::vector<std::uint8_t> m_blockScratch;
    std::uint32_t m_blockReadGuess = 4096;
    // While the store is read through at opening, small reads are served from a read-ahead window (dropped
    // at the end of the opening and by every write).
    bool m_readAhead = false;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
    CFileStamp m_stamp;
    std::uint64_t m_position = 0;
    std::uint64_t m_dataEnd = 0xFFFFFFFFu;
    std::uint32_t m_lastUse = 0;
    std::list<std::unique_ptr<CSession>> m_sessions;
    bool m_checksumOK = false;
    std::uint32_t m_nextUniqueId = 1;
    bool m_headerDirty = false;
    bool m_deletionMark = false;
    std::unordered_map<CSearchOptions, std::unique_ptr<CSummaryContainer>, CSearchOptionsHash> m_summaryCache;

    friend class CSession;
    friend class COldSession;
    friend class CWriteSession;
    friend class CDirectory;
};

}  // namespace Dorvel
