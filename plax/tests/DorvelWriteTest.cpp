// Writing stores under the writable open policy and reading them back, the read-only default,
// and the repair of an unfinished last session.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "DorvelTestSupport.h"
#include "ztl/BinaryArchive.h"
#include "ztl/LittleEndian.h"

namespace dorvel_write_test {

namespace {

using namespace Dorvel;
using namespace testsupport::dorvel;
using dorveltest::Payload;
using dorveltest::StoreTest;
namespace G = KVRA::ZTL::GENERIC;

// Shared null key for every unused key slot.
const CKey kNull = CKey::Null();

// Wraps plain bytes in a CBinary for the store calls.
CBinary BinaryOf(const Bytes& bytes)
{
    return CBinary(bytes);
}

// "auto-repaired on <English weekday>, YYYY-MM-DD  HH:MM:SS UTC"
bool IsRepairNote(const std::string& text)
{
    // Each '0' in shape stands for any digit; every other character must match exactly.
    const std::string prefix = "auto-repaired on ";
    const std::string shape = "0000-00-00  00:00:00 UTC";
    const std::size_t comma = text.find(", ");
    // The text must start with the prefix, contain ", ", and end exactly shape.size() characters
    // after that comma.
    if (text.rfind(prefix, 0) != 0 || comma == std::string::npos || text.size() != comma + 2 + shape.size()) {
        return false;
    }
    // The text between the prefix and the comma must be one of the seven English weekday names.
    const std::string weekday = text.substr(prefix.size(), comma - prefix.size());
    const std::vector<std::string> weekdays{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                            "Sunday"};
    if (std::find(weekdays.begin(), weekdays.end(), weekday) == weekdays.end()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[comma + 2 + i];
        if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) {
            return false;
        }
    }
    return true;
}

Bytes FileBytes(const std::string& path)
{
    const std::string text = testsupport::TempDir::Read(path);
    return Bytes(text.begin(), text.end());
}

// Reads the 32-bit little-endian word at byte offset 10 straight from the file, without the store;
// a file shorter than kFileHeaderSize yields 0.
std::uint32_t HeaderNextId(const std::string& path)
{
    const Bytes bytes = FileBytes(path);
    return bytes.size() < kFileHeaderSize ? 0 : G::DecodeLittleEndian<std::uint32_t>(bytes.data() + 10);
}

class DorvelWrite : public StoreTest {
protected:
    // Looks up a MISC block by its exact first key; throws when there is no match or more than
    // one.
    static std::uint32_t FindMisc(CDorvel& store, std::uint32_t key)
    {
        return store.FindSingleIDOf(CSearchOptions(DATABLOCK_MISC, CKey::Exact(key), kNull, kNull, kNull, kNull), true);
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        // Set after the base SetUp so every test here may write; the base TearDown restores the
        // read-only policy.
        CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::Writable);
    }

    static std::uint32_t Add(CDorvel& store, eDataBlockType type, const CKey& k1, const Bytes& payload,
                             std::uint32_t reserve = 0)
    {
        // User value 0 and only the first key set; returns the id the store assigned.
        return store.AddDataBlockDirect(type, 0, k1, kNull, kNull, kNull, kNull, BinaryOf(payload), reserve);
    }

    static DataBlockHeader HeaderOf(CDorvel& store, std::uint32_t id)
    {
        DataBlockHeader header;
        // FindSessionFor fills the header of the block; an unknown id raises instead.
        store.FindSessionFor(id, nullptr, &header);
        return header;
    }

    // A payload that zlib at level 1 packs into exactly as many bytes as it has.
    static Bytes PayloadCompressingToItsOwnSize()
    {
        // The fixed seed makes the search deterministic: 200 random bytes are padded with 0 to
        // 1999 zeros until level-1 compression gives exactly the payload's length; an empty result
        // means no such length was found.
        std::mt19937 random(7);
        Bytes noise(200);
        for (auto& byte : noise) {
            byte = static_cast<std::uint8_t>(random());
        }
        for (std::size_t zeros = 0; zeros < 2000; ++zeros) {
            Bytes payload = noise;
            payload.resize(noise.size() + zeros, 0);
            CBinary packed;
            if (BinaryOf(payload).Compress(packed, kCompressionLevel) && packed.GetLength() == payload.size()) {
                return payload;
            }
        }
        return {};
    }
};

TEST_F(DorvelWrite, CreatedFileIsTheEmptyStore)
{
    const std::string path = dir.File("new.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    EXPECT_FALSE(store->IsReadOnly());
    EXPECT_TRUE(store->IsChecksumOK());
    EXPECT_TRUE(store->GetSessions().empty());
    // A newly created file is byte for byte the builder's empty store, both while open and after
    // release.
    EXPECT_EQ(FileBytes(path), StoreBuilder().Build());
    CDorvel::ReleaseDorvel(store, true, false);
    EXPECT_EQ(FileBytes(path), StoreBuilder().Build());

    // Too little room: nothing is created, nothing is added.
    CDorvel::SetFreeSpaceProbe([](const std::string&) { return std::uint64_t{149999}; });
    // With 149999 bytes reported free, creation refuses and no file appears.
    EXPECT_EQ(ErrorOf([&] { CDorvel::GetDorvel(dir.File("full.zek"), false); }), KRS_DISK_FULL);
    EXPECT_FALSE(std::filesystem::exists(dir.File("full.zek")));
    store = CDorvel::GetDorvel(path, true);
    // A block needs its size, 2 bytes, its directory share (45 per entry here) and 100000 more.
    CDorvel::SetFreeSpaceProbe([](const std::string&) { return std::uint64_t{100000 + 10 + 2 + 45 - 1}; });
    // The reported room is one byte short of what a 10-byte block needs, so the add is refused.
    EXPECT_EQ(ErrorOf([&] { Add(*store, DATABLOCK_MISC, kNull, Bytes(10, 1)); }), KRS_DISK_FULL);
    // Five GiB reported free lets the same add through.
    CDorvel::SetFreeSpaceProbe([](const std::string&) { return std::uint64_t{5} << 30; });
    EXPECT_NE(Add(*store, DATABLOCK_MISC, kNull, Bytes(10, 1)), 0u);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, BlocksWrittenAreReadBackThroughTheTable)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    const Bytes compressible(1000, 'a');
    const Bytes withReserve{9, 8, 7};
    const std::uint32_t packedId = Add(*store, DATABLOCK_MISC, CKey::Exact(1), compressible);
    const std::uint32_t emptyId = Add(*store, DATABLOCK_MISC, CKey::Exact(2), {});
    const std::uint32_t reserveId =
        store->AddDataBlockDirect(DATABLOCK_DS_ANALYSIS, 0x08000000u, CKey::Exact(5), kNull, CKey::Exact(6), kNull,
                                  kNull, BinaryOf(withReserve), 100);
    // Ids follow the order of the adds, starting at 1.
    EXPECT_EQ((std::vector<std::uint32_t>{packedId, emptyId, reserveId}), (std::vector<std::uint32_t>{1, 2, 3}));
    ASSERT_NE(store->GetWriteSession(), nullptr);
    // Closing the write session writes its directory, which takes id 4.
    store->CloseWriteSession();
    EXPECT_EQ(store->GetWriteSession(), nullptr);
    EXPECT_EQ(store->GetSessions().size(), 1u);
    CDorvel::ReleaseDorvel(store, true, false);

    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsChecksumOK());
    ASSERT_EQ(store->GetSessions().size(), 1u);
    const CDorvel::CSession& session = *store->GetSessions()[0];
    EXPECT_EQ(session.GetDirectory().GetEntries().size(), 3u);
    EXPECT_EQ(store->GetHeaderNextUniqueId(), 5u);   // the directory took id 4
    EXPECT_EQ(FindMisc(*store, 1),
              packedId);
    EXPECT_EQ(FindMisc(*store, 2),
              emptyId);
    CSearchOptions hidden(DATABLOCK_DS_ANALYSIS, CKey::Exact(5), kNull, CKey::Exact(6), kNull, kNull);
    // compareKeys is 0, so the given keys play no part in matching, and includeHidden is set; only
    // the third block has this type.
    hidden.compareKeys = 0;
    hidden.includeHidden = 1;
    std::vector<std::uint32_t> ids;
    store->FindAllIDsOf(hidden, ids);
    EXPECT_EQ(ids, std::vector<std::uint32_t>{reserveId});

    bool checksumOK = false;
    EXPECT_EQ(Payload(*store, packedId, &checksumOK), compressible);
    EXPECT_TRUE(checksumOK);
    // 1000 repeated bytes compress, so the block is stored compressed and Payload inflates it.
    EXPECT_TRUE(HeaderOf(*store, packedId).IsCompressed());
    EXPECT_TRUE(Payload(*store, emptyId, &checksumOK).empty());
    EXPECT_TRUE(checksumOK);
    EXPECT_EQ(Payload(*store, reserveId), withReserve);

    // On disk: the empty block's digest covers its 48 header bytes only; the reserve is blank.
    const Bytes bytes = FileBytes(path);
    const auto& entries = session.GetDirectory().GetEntries();
    const std::size_t empty = entries[1].position;
    EXPECT_FALSE(HeaderOf(*store, emptyId).IsCompressed());
    // The 32-bit word at offset 4 of the empty block's header is 0.
    EXPECT_EQ(G::DecodeLittleEndian<std::uint32_t>(bytes.data() + empty + 4), 0u);
    EXPECT_EQ(Md5Of(Bytes(bytes.begin() + empty, bytes.begin() + empty + 48)),
              Bytes(bytes.begin() + empty + 48, bytes.begin() + empty + 64));
    // The reserve begins after the 48-byte header, the 3 payload bytes and the 16-byte digest.
    const std::size_t reserveStart = entries[2].position + 48 + withReserve.size() + 16;
    EXPECT_EQ(Bytes(bytes.begin() + reserveStart, bytes.begin() + reserveStart + 100), Bytes(100, kBlankByte));
    // Capacity counts payload and reserve together: 3 + 100 = 103.
    EXPECT_EQ(entries[2].capacity, 103u);
    EXPECT_EQ(entries[2].GetKeys()[2], CKey::Exact(6));
    // Exactly 4 + 16 bytes follow the end of the last session.
    EXPECT_EQ(bytes.size(), session.GetStart() + session.GetLength() + 4 + 16);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, CompressedFormOnlyWhenItIsNotLarger)
{
    const Bytes exact = PayloadCompressingToItsOwnSize();
    ASSERT_FALSE(exact.empty());
    std::mt19937 random(3);
    Bytes noise(300);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    const std::uint32_t exactId = Add(*store, DATABLOCK_MISC, CKey::Exact(1), exact);
    // 300 random bytes do not shrink, so this one is stored plain.
    const std::uint32_t noiseId = Add(*store, DATABLOCK_MISC, CKey::Exact(2), noise);
    // The write session's own modes: 1 compresses (kept when not larger), 2 marks data already
    // compressed, others store as is.
    CDorvel::CWriteSession* session = store->OpenWriteSession(0);
    const CKeys keys{CKey::Exact(3), kNull, kNull, kNull, kNull};
    const Bytes plain(500, 'z');
    CBinary packed;
    ASSERT_TRUE(BinaryOf(plain).Compress(packed, kCompressionLevel));
    // GetNextUniqueID hands out an id that the write session's AddDataBlock then uses explicitly.
    const std::uint32_t mode1 = store->GetNextUniqueID();
    session->AddDataBlock(mode1, DATABLOCK_MISC, 0, keys, BinaryOf(exact), 1, 0);
    const std::uint32_t mode2 = store->GetNextUniqueID();
    // Mode 2 stores the already packed bytes and marks them compressed, so reading inflates them
    // back to plain.
    session->AddDataBlock(mode2, DATABLOCK_MISC, 0, keys, packed, 2, 0);
    const std::uint32_t mode0 = store->GetNextUniqueID();
    session->AddDataBlock(mode0, DATABLOCK_MISC, 0, keys, BinaryOf(plain), 0, 0);
    CDorvel::ReleaseDorvel(store, true, false);

    store = CDorvel::GetDorvel(path, true);
    // A compressed form exactly as long as the data counts as not larger and is kept, with
    // payloadSize still the inflated length.
    EXPECT_TRUE(HeaderOf(*store, exactId).IsCompressed());
    EXPECT_EQ(HeaderOf(*store, exactId).payloadSize, exact.size());
    // The incompressible noise stays uncompressed.
    EXPECT_FALSE(HeaderOf(*store, noiseId).IsCompressed());
    EXPECT_EQ(Payload(*store, exactId), exact);
    EXPECT_EQ(Payload(*store, noiseId), noise);
    EXPECT_TRUE(HeaderOf(*store, mode1).IsCompressed());
    EXPECT_EQ(Payload(*store, mode1), exact);
    EXPECT_TRUE(HeaderOf(*store, mode2).IsCompressed());
    EXPECT_EQ(Payload(*store, mode2), plain);
    EXPECT_FALSE(HeaderOf(*store, mode0).IsCompressed());
    EXPECT_EQ(Payload(*store, mode0), plain);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, EmptySessionGetsAFreeFillerAndFillersAreFoundButNotReused)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    // A session closed without blocks still gets one entry: a DATABLOCK_FREE filler with user
    // value 3, capacity 4, keyFlags 0x1F and four zero bytes, while the session keeps the user
    // value 7 it was opened with.
    store->OpenWriteSession(7);
    store->CloseWriteSession();
    ASSERT_EQ(store->GetSessions().size(), 1u);
    const auto& entries = store->GetSessions()[0]->GetDirectory().GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, DATABLOCK_FREE);
    EXPECT_EQ(entries[0].userValue, 3u);
    EXPECT_EQ(entries[0].capacity, 4u);
    EXPECT_EQ(entries[0].keyFlags, 0x1Fu);
    EXPECT_EQ(Payload(*store, entries[0].uniqueId), Bytes(4, 0));
    EXPECT_EQ(store->GetSessions()[0]->GetUserValue(), 7u);

    std::uint32_t freeId = 0;
    CDorvel::CSession* freeSession = nullptr;
    // The filler is found for a request of 4 bytes but not for 5.
    EXPECT_TRUE(store->FindFreeBlock(4, freeId, freeSession));
    EXPECT_EQ(freeId, entries[0].uniqueId);
    EXPECT_FALSE(store->FindFreeBlock(5, freeId, freeSession));
    // A block that would fit the free one is appended all the same, with a warning.
    const std::uint32_t small = Add(*store, DATABLOCK_MISC, kNull, Bytes{1, 2});
    EXPECT_TRUE(proxy.Warned("Changing freeblock failed!"));
    CDorvel::ReleaseDorvel(store, true, false);

    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsChecksumOK());
    // The appended block opened a second session, and the file still verifies.
    EXPECT_EQ(store->GetSessions().size(), 2u);
    EXPECT_EQ(Payload(*store, small), (Bytes{1, 2}));
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, SessionsCloseAt2000EntriesAndTheHeaderFollowsEveryId)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    std::uint32_t lastId = 0;
    // Empty payloads: nothing to compress keeps the 2001 adds quick.
    for (std::uint32_t n = 1; n <= 2001; ++n) {
        // Each block's first key is its loop number, which the reads after reopening rely on.
        lastId = Add(*store, DATABLOCK_MISC, CKey::Exact(n), {});
        if (n == 1 || n == 1999 || n == 2000 || n == 2001) {
            // The 2000th block's session took one id more for its directory.
            EXPECT_EQ(HeaderNextId(path), store->GetHeaderNextUniqueId()) << n;
            // Apart from the 2000th add, the next id is one past the block just added; at 2000 the
            // session also closed and its directory took one more.
            EXPECT_EQ(store->GetHeaderNextUniqueId(), lastId + (n == 2000 ? 2 : 1)) << n;
        }
        if (n == 2000) {
            // Right after the 2000th entry the write session is closed; the 2001st add opens a new
            // one.
            EXPECT_EQ(store->GetWriteSession(), nullptr);
            ASSERT_EQ(store->GetSessions().size(), 1u);
            EXPECT_EQ(store->GetSessions()[0]->GetDirectory().GetEntries().size(), 2000u);
        }
    }
    ASSERT_NE(store->GetWriteSession(), nullptr);
    EXPECT_EQ(store->GetSessions().size(), 2u);
    CDorvel::ReleaseDorvel(store, true, false);

    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsChecksumOK());
    ASSERT_EQ(store->GetSessions().size(), 2u);
    EXPECT_EQ(store->GetSessions()[1]->GetDirectory().GetEntries().size(), 1u);
    std::vector<std::uint32_t> ids;
    CSearchOptions all;
    // Only compareType and type are set on a default CSearchOptions, and the search returns all
    // 2001 MISC blocks.
    all.compareType = 1;
    all.type = DATABLOCK_MISC;
    store->FindAllIDsOf(all, ids);
    ASSERT_EQ(ids.size(), 2001u);
    EXPECT_EQ(ids.back(), lastId);
    EXPECT_EQ(FindMisc(*store, 2000),
              ids[1999]);
    EXPECT_EQ(store->GetSessions()[0]->GetDirectory().GetEntries().back().keyValues[0], 2000u);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, WildcardKeysAreRefusedBeforeAnythingIsWritten)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    Add(*store, DATABLOCK_MISC, CKey::Exact(1), Bytes{1});
    const Bytes before = FileBytes(path);
    const std::uint32_t nextId = store->GetHeaderNextUniqueId();
    EXPECT_EQ(ErrorOf([&] {
                  // The wildcard is refused before anything is written: the file bytes and the
                  // next id stay as they were.
                  store->AddDataBlockDirect(DATABLOCK_MISC, 0, CKey::Exact(1), CKey::Wildcard(), kNull, kNull, kNull,
                                            BinaryOf({2}), 0);
              }),
              KRS_WILDCARD_IN_DIRECTORY);
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(store->GetHeaderNextUniqueId(), nextId);

    CDorvel::CDirectory directory;
    const CKeys keys{CKey::Exact(1), kNull, kNull, kNull, CKey::Wildcard()};
    // A wildcard in any key slot, here the fifth, is refused by the directory itself and leaves it
    // empty.
    EXPECT_EQ(ErrorOf([&] { directory.Add(DATABLOCK_MISC, 100, 9, 0, keys, 4); }), KRS_WILDCARD_IN_DIRECTORY);
    EXPECT_TRUE(directory.GetEntries().empty());
    // A position of 2^32 does not fit the entry and throws, while position 100 is accepted with no
    // keys.
    EXPECT_THROW(directory.Add(DATABLOCK_MISC, std::uint64_t{1} << 32, 9, 0, CKeys{}, 4), std::exception);
    directory.Add(DATABLOCK_MISC, 100, 9, 0, CKeys{}, 4);
    EXPECT_EQ(directory.GetEntries().size(), 1u);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, SummaryListsFollowAddedSummaries)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    const CSearchOptions summaries(DATABLOCK_ANALYSIS_DATA_SUMMARY, CKey::Exact(1), CKey::Exact(2), kNull, kNull,
                                   kNull);
    CBinary out;
    bool built = true;
    // Before any summary is added the list is empty.
    EXPECT_EQ(store->GetSummaries(summaries, out, built), 0u);
    for (std::uint32_t n = 0; n < 2; ++n) {
        store->AddDataBlockDirect(DATABLOCK_ANALYSIS_DATA_SUMMARY, 0, CKey::Exact(1), CKey::Exact(2), CKey::Exact(n),
                                  kNull, kNull, BinaryOf(Bytes(5, static_cast<std::uint8_t>(n))), 0);
    }
    EXPECT_EQ(store->GetSummaries(summaries, out, built), 2u);
    // Right after the adds the list is returned with built false; a fresh read-only open below
    // builds it and gives the same bytes.
    EXPECT_FALSE(built);
    CDorvel::ReleaseDorvel(store, true, false);
    store = CDorvel::GetDorvel(path, true);
    CBinary reread;
    EXPECT_EQ(store->GetSummaries(summaries, reread, built), 2u);
    EXPECT_TRUE(built);
    EXPECT_EQ(reread, out);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, IdleClosingFinishesTheWriteSession)
{
    const std::string path = dir.File("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, false);
    const std::uint32_t id = Add(*store, DATABLOCK_MISC, kNull, Bytes{4, 5});
    // Releasing with false keeps the store in the table with its write session still open.
    CDorvel::ReleaseDorvel(store, false, false);
    now += 21;
    // After 21 idle ticks ClearOldest both closes the file and finishes the write session.
    CDorvel::ClearOldest();
    EXPECT_FALSE(store->IsFileOpen());
    EXPECT_EQ(store->GetWriteSession(), nullptr);
    // The file on disk is a finished store that another reader can open.
    CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::ReadOnly);
    // Dropping the table makes the next open read the file from disk.
    CDorvel::ClearTable();
    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsChecksumOK());
    EXPECT_EQ(Payload(*store, id), (Bytes{4, 5}));
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, ReadOnlyPolicyAndReadOnlyFilesRefuseEveryChange)
{
    StoreBuilder builder;
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
    const std::string path = Write(builder);
    const Bytes before = FileBytes(path);

    CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::ReadOnly);
    CDorvel* store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsReadOnly());
    EXPECT_EQ(ErrorOf([&] { Add(*store, DATABLOCK_MISC, CKey::Exact(2), Bytes{4}); }), KRS_READ_ONLY);
    // Each path that would write refuses with KRS_READ_ONLY: adding, handing out an id, opening a
    // session, adding a comment and raw writing.
    EXPECT_EQ(ErrorOf([&] { store->GetNextUniqueID(); }), KRS_READ_ONLY);
    EXPECT_EQ(ErrorOf([&] { store->OpenWriteSession(0); }), KRS_READ_ONLY);
    EXPECT_EQ(ErrorOf([&] { store->AddComment("note"); }), KRS_READ_ONLY);
    std::uint64_t position = 0;
    EXPECT_EQ(ErrorOf([&] { store->WriteData(position, "x", 1); }), KRS_READ_ONLY);
    CDorvel::ReleaseDorvel(store, true, true);
    // Nothing reached the file.
    EXPECT_EQ(FileBytes(path), before);

    // Root ignores file permissions, so the second half cannot hold there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not hold for root";
    }
    CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::Writable);
    // Under the writable policy, a file without write permission still opens read-only and refuses
    // the add.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsReadOnly());
    EXPECT_EQ(ErrorOf([&] { Add(*store, DATABLOCK_MISC, CKey::Exact(2), Bytes{4}); }), KRS_READ_ONLY);
    CDorvel::ReleaseDorvel(store, true, true);
    EXPECT_EQ(FileBytes(path), before);
    ::chmod(path.c_str(), 0644);
}

TEST_F(DorvelWrite, UnfinishedLastSessionIsRepairedOnlyWhenWritable)
{
    StoreBuilder builder;
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
    // The unfinished session is created with user value 5; its blocks are ids 3 and 4, since id 2
    // is the first session's directory.
    builder.AddSession(5).unfinished = true;
    const std::uint32_t second = builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes(300, 9), true);
    const std::uint32_t third = builder.AddBlock(DATABLOCK_DS_ANALYSIS, MakeKeys({3, 4}), Bytes{7});
    Layout layout;
    const std::string path = Write(builder, "analysis.zek", &layout);
    const Bytes damaged = FileBytes(path);

    // Read-only: the damaged session is read through its rebuilt directory; the file stays.
    CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::ReadOnly);
    // Under the read-only policy the damaged session is only rebuilt in memory: no repair, no
    // info, the file untouched.
    CDorvel* store = CDorvel::GetDorvel(path, true);
    EXPECT_FALSE(store->IsAutoRepaired());
    EXPECT_FALSE(store->IsChecksumOK());
    EXPECT_EQ(Payload(*store, third), Bytes{7});
    CDorvel::ReleaseDorvel(store, true, true);
    EXPECT_EQ(FileBytes(path), damaged);
    EXPECT_TRUE(proxy.infos.empty());

    CDorvel::SetOpenPolicy(CDorvel::eOpenPolicy::Writable);
    // Under the writable policy the open repairs the file and reports one info line; the store
    // then verifies and holds three sessions: the original, the repaired one and a new one holding
    // the note.
    store = CDorvel::GetDorvel(path, true);
    ASSERT_EQ(proxy.infos.size(), 1u);
    EXPECT_EQ(proxy.infos[0], "auto-repair of dorvel in " + store->GetPath() + " succeeded!");
    EXPECT_FALSE(proxy.Warned("failed"));
    EXPECT_TRUE(store->IsChecksumOK());
    EXPECT_FALSE(store->IsAutoRepaired());
    ASSERT_EQ(store->GetSessions().size(), 3u);

    // The repaired session: where it was, same user value, its blocks listed in file order and
    // a digest over their digests.
    const CDorvel::CSession& repaired = *store->GetSessions()[1];
    EXPECT_EQ(repaired.GetStart(), layout.sessions[1].start);
    EXPECT_EQ(repaired.GetUserValue(), 5u);
    std::vector<std::uint32_t> listed;
    for (const DirEntry& entry : repaired.GetDirectory().GetEntries()) {
        listed.push_back(entry.uniqueId);
    }
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{second, third}));
    Bytes digests = layout.sessions[1].blocks[0].digest;
    AppendBytes(digests, layout.sessions[1].blocks[1].digest);
    // The repaired session's digest is the MD5 of its blocks' digests joined in file order.
    EXPECT_EQ(repaired.GetDigest().GetBuffer(), Md5Of(digests));
    EXPECT_EQ(Payload(*store, second), Bytes(300, 9));
    EXPECT_EQ(Payload(*store, third), Bytes{7});

    // The note in a session of its own.
    const std::uint32_t note =
        store->FindSingleIDOf(CSearchOptions(DATABLOCK_COMMENT, kNull, kNull, kNull, kNull, kNull), true);
    EXPECT_EQ(store->GetSessions()[2]->GetDirectory().GetEntries().at(0).uniqueId, note);
    const CBinary record = BinaryOf(Payload(*store, note));
    G::CBinaryReader reader(record);
    // The note's payload begins with a C string holding the repair text.
    const std::string text = G::ReadCString(reader);
    EXPECT_TRUE(IsRepairNote(text)) << text;
    // The note's id was handed out through the header, so the next id is beyond it.
    EXPECT_GT(store->GetHeaderNextUniqueId(), note);
    CDorvel::ReleaseDorvel(store, true, false);

    // Nothing is left to repair.
    proxy.infos.clear();
    // Reopening finds nothing unfinished: no info, still three sessions.
    store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(proxy.infos.empty());
    EXPECT_TRUE(store->IsChecksumOK());
    EXPECT_EQ(store->GetSessions().size(), 3u);
    CDorvel::ReleaseDorvel(store, true, false);
}

TEST_F(DorvelWrite, RecomputedSessionDigestIsWrittenWhereItWasAndDirectoriesStayInPlace)
{
    StoreBuilder builder;
    const std::uint32_t first = builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes(40, 2), true);
    Layout layout;
    const std::string path = Write(builder, "analysis.zek", &layout);
    const Bytes before = FileBytes(path);
    CDorvel* store = CDorvel::GetDorvel(path, true);
    CDorvel::CSession* session = store->FindSessionFor(first, nullptr, nullptr);
    CBinary digest;
    // Recomputing the digest of a sound session gives the value the builder wrote.
    session->ComputeDigest(digest);
    EXPECT_EQ(digest.GetBuffer(), layout.sessions[0].digest);
    // Rewriting hands out nothing, since the directory is never rewritten in place.
    session->ComputeDigest(digest, true);
    EXPECT_EQ(digest.GetLength(), 0u);
    // The session's stored digest keeps its value after the rewrite request.
    EXPECT_EQ(session->GetDigest().GetBuffer(), layout.sessions[0].digest);
    EXPECT_FALSE(session->GetDirectory().ReWriteOut());
    CDorvel::ReleaseDorvel(store, true, true);
    // Releasing leaves the file byte for byte as it was.
    EXPECT_EQ(FileBytes(path), before);

    // Default user values per argument: 0 gives 3, 1 gives 1, 2 gives 0.
    EXPECT_EQ(CDorvel::DefaultUserValue(0), 3u);
    EXPECT_EQ(CDorvel::DefaultUserValue(1), 1u);
    EXPECT_EQ(CDorvel::DefaultUserValue(2), 0u);
}

TEST_F(DorvelWrite, StoresDamagedBeyondRepairStayReadOnly)
{
    // The last block of the unfinished session is cut short: the rebuild fails.
    StoreBuilder builder;
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
    builder.AddSession().unfinished = true;
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes(50, 1));
    Bytes bytes = builder.Build();
    // Cutting 10 bytes damages the last block, so the rebuild of the unfinished session cannot
    // complete.
    bytes.resize(bytes.size() - 10);
    const std::string path = WriteBytes(bytes);

    CDorvel* store = CDorvel::GetDorvel(path, true);
    // Even under the writable policy the damaged store is marked corrupted and opened read-only,
    // the add is refused, the file stays byte for byte the same and no repair is reported.
    EXPECT_TRUE(store->IsCorrupted());
    EXPECT_TRUE(store->IsReadOnly());
    EXPECT_EQ(ErrorOf([&] { Add(*store, DATABLOCK_MISC, kNull, Bytes{1}); }), KRS_READ_ONLY);
    CDorvel::ReleaseDorvel(store, true, true);
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_TRUE(proxy.infos.empty());
}

}  // namespace

}  // namespace dorvel_write_test
