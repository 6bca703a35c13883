// Opening, verifying, searching and reading stores made by the test builder, sound and damaged.

#include <gtest/gtest.h>

#include <algorithm>

#include "DorvelTestSupport.h"
#include "plax/plaxhelper/FileHelper.h"
#include "plaxtesting/ZekPayloads.h"
#include "ztl/BinaryArchive.h"

namespace dorvel_read_test {

namespace {

using namespace Dorvel;
using namespace testsupport::dorvel;
using dorveltest::Payload;
using dorveltest::StoreTest;

// Fixture for the read tests; every store here is opened through Open, and the StoreTest teardown
// clears the shared table after each test.
class DorvelRead : public StoreTest {
protected:
    // Passing true asks for a file that already exists: a missing path then raises
    // KRS_MISSING_FILE, while false on a missing path under the default read-only policy raises
    // KRS_READ_ONLY and creates nothing.
    CDorvel* Open(const std::string& path) { return CDorvel::GetDorvel(path, true); }

    // Collects uniqueId from each directory entry of the given session, in directory order; at()
    // throws std::out_of_range for a session index past the end, so callers assert the session
    // count first.
    static std::vector<std::uint32_t> ListedIds(const CDorvel& store, std::size_t session)
    {
        std::vector<std::uint32_t> ids;
        for (const DirEntry& entry : store.GetSessions().at(session)->GetDirectory().GetEntries()) {
            ids.push_back(entry.uniqueId);
        }
        return ids;
    }

    // Three blocks in one session: two of type MISC keyed 1 and 2, one compressed COMMENT.
    static StoreBuilder ThreeBlocks()
    {
        // The builder numbers blocks in the order they are added, so these get ids 1, 2 and 3, and
        // the session's directory block takes id 4 when the file is built.
        StoreBuilder builder;
        builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
        builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes{4, 5});
        // The trailing true asks for a compressed block; Payload hands back the inflated 400
        // bytes.
        builder.AddBlock(DATABLOCK_COMMENT, MakeKeys({}), Bytes(400, 7), true);
        return builder;
    }
};

// Pads the empty store to several sizes and checks how each opens, then checks each way an open is
// refused outright.
TEST_F(DorvelRead, FilesOfNoSessionAndShortFiles)
{
    struct Case {
        std::size_t size;
        bool checksumOK;
    };
    // An empty builder yields a file with no sessions; each case copies it and pads or cuts it
    // with zero bytes.
    const Bytes empty = StoreBuilder().Build();
    // Padded to 34 bytes the checksum still passes; at 18, 25 and 33 bytes the store opens with no
    // sessions but is flagged. In every case the header's next id reads as 1.
    for (const Case c : {Case{34, true}, Case{18, false}, Case{25, false}, Case{33, false}}) {
        Bytes bytes = empty;
        bytes.resize(c.size, 0);
        CDorvel* store = Open(WriteBytes(bytes, "s" + std::to_string(c.size)));
        EXPECT_TRUE(store->GetSessions().empty()) << c.size;
        EXPECT_EQ(store->IsChecksumOK(), c.checksumOK) << c.size;
        EXPECT_EQ(store->GetHeaderNextUniqueId(), 1u);
        // The true argument removes the store from the table, so the next size opens its own file
        // afresh.
        CDorvel::ReleaseDorvel(store, true, false);
    }
    Bytes shortFile = empty;
    // At 17 bytes, one below the smallest size the loop opens, the header itself is refused.
    shortFile.resize(17);
    EXPECT_EQ(ErrorOf([&] { Open(WriteBytes(shortFile, "short")); }), KRS_FILE_HEADER);
    Bytes wrongMagic = empty;
    // Changing the first byte is enough to make the header unrecognised.
    wrongMagic[0] = 'd';
    EXPECT_EQ(ErrorOf([&] { Open(WriteBytes(wrongMagic, "magic")); }), KRS_FILE_HEADER);
    EXPECT_EQ(ErrorOf([&] { Open(dir.File("missing.zek")); }), KRS_MISSING_FILE);
    // Asking for a new file under the read-only default refuses, and the check below shows no file
    // was left behind.
    EXPECT_EQ(ErrorOf([&] { CDorvel::GetDorvel(dir.File("missing.zek"), false); }), KRS_READ_ONLY);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.zek")));
    // A directory path is refused with its own error rather than a header error.
    EXPECT_EQ(ErrorOf([&] { Open(dir.Path().string()); }), KRS_IS_DIRECTORY);
    // None of the refused opens leaves an entry in the table.
    EXPECT_EQ(CDorvel::GetStoreCount(), 0u);
}

TEST_F(DorvelRead, SoundStoreOpensVerifiedAndReads)
{
    StoreBuilder builder = ThreeBlocks();
    // The second session's block becomes id 5, because id 4 went to the first session's directory.
    builder.AddSession();
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{9});
    CDorvel* store = Open(Write(builder));
    EXPECT_TRUE(store->IsChecksumOK());
    EXPECT_TRUE(store->IsReadOnly());
    ASSERT_EQ(store->GetSessions().size(), 2u);
    EXPECT_EQ(ListedIds(*store, 0), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(ListedIds(*store, 1), (std::vector<std::uint32_t>{5}));
    // Ids 1 to 3 are blocks, 4 the first directory, 5 a block and 6 the second directory, so the
    // next free id is 7.
    EXPECT_EQ(store->GetHeaderNextUniqueId(), 7u);

    bool checksumOK = false;
    // Block 3 is the compressed one; checksumOK receives whether its digest matched.
    EXPECT_EQ(Payload(*store, 3, &checksumOK), Bytes(400, 7));
    EXPECT_TRUE(checksumOK);
    EXPECT_EQ(Payload(*store, 2), (Bytes{4, 5}));
    // The directory's own block is found by its id too.
    std::uint64_t position = 0;
    // Id 4 is the first session's directory block, which FindSessionFor also resolves.
    EXPECT_NE(store->FindSessionFor(4, &position, nullptr), nullptr);
    // An unknown id raises KRS_NOT_FOUND even when both out pointers are null.
    EXPECT_EQ(ErrorOf([&] { store->FindSessionFor(99, nullptr, nullptr); }), KRS_NOT_FOUND);

    std::vector<std::uint32_t> ids;
    // Type MISC with a wildcard first key matches across both sessions; the compressed COMMENT
    // block and the directory blocks are left out by type, giving 1, 2 and 5 in id order.
    store->FindAllIDsOf(CSearchOptions(DATABLOCK_MISC, CKey::Wildcard(), CKey::Null(), CKey::Null(), CKey::Null(),
                                       CKey::Null()),
                        ids);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 5}));
}

TEST_F(DorvelRead, ExactKeysAnswerTheEarlierSessionAndWildcardsMustBeUnique)
{
    StoreBuilder builder;
    // The same type and keys appear in both sessions: id 1 in the first, id 3 in the second, since
    // id 2 is the first session's directory.
    builder.AddBlock(DATABLOCK_DS_METHOD, MakeKeys({1, 2}), Bytes{1});
    builder.AddSession();
    builder.AddBlock(DATABLOCK_DS_METHOD, MakeKeys({1, 2}), Bytes{2});
    CDorvel* store = Open(Write(builder));
    const CSearchOptions exact(DATABLOCK_DS_METHOD, CKey::Exact(1), CKey::Exact(2), CKey::Null(), CKey::Null(),
                               CKey::Null());
    // Exact keys matching in two sessions do not count as ambiguous; the earlier session's id 1 is
    // returned.
    EXPECT_EQ(store->FindSingleIDOf(exact, true), 1u);
    const CSearchOptions wild(DATABLOCK_DS_METHOD, CKey::Exact(1), CKey::Wildcard(), CKey::Null(), CKey::Null(),
                              CKey::Null());
    // A wildcard that matches both blocks raises KRS_NOT_UNIQUE instead of picking one.
    EXPECT_EQ(ErrorOf([&] { store->FindSingleIDOf(wild, true); }), KRS_NOT_UNIQUE);
    const CSearchOptions none(DATABLOCK_DS_METHOD, CKey::Exact(3), CKey::Exact(2), CKey::Null(), CKey::Null(),
                              CKey::Null());
    // With the second argument false a miss returns 0; with true the same miss raises
    // KRS_NOT_FOUND.
    EXPECT_EQ(store->FindSingleIDOf(none, false), 0u);
    EXPECT_EQ(ErrorOf([&] { store->FindSingleIDOf(none, true); }), KRS_NOT_FOUND);
    CSearchOptions typeOnly = exact;
    // compareKeys set to 0 ignores the keys, so the type alone matches both blocks and the call is
    // ambiguous again.
    typeOnly.compareKeys = 0;
    EXPECT_EQ(ErrorOf([&] { store->FindSingleIDOf(typeOnly, true); }), KRS_NOT_UNIQUE);
}

TEST_F(DorvelRead, HiddenBlocksAreLeftOutUnlessAsked)
{
    StoreBuilder builder;
    Block hidden;
    hidden.type = DATABLOCK_DS_ANALYSIS;
    // The hidden block keeps the Block defaults apart from its type and flag and gets id 1; the
    // visible block after it gets id 2.
    hidden.hidden = true;
    builder.AddBlock(hidden);
    builder.AddBlock(DATABLOCK_DS_ANALYSIS, MakeKeys({}), Bytes{1});
    // The session is built in the builder's oldDirectory form; the checksum still passes in that
    // form.
    builder.LastSession().oldDirectory = true;
    CDorvel* store = Open(Write(builder));
    EXPECT_TRUE(store->IsChecksumOK());
    CSearchOptions options(DATABLOCK_DS_ANALYSIS, CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(),
                           CKey::Null());
    options.compareKeys = 0;
    // With keys ignored only the visible block 2 matches, so the lookup is unique despite the
    // hidden block of the same type.
    EXPECT_EQ(store->FindSingleIDOf(options, true), 2u);
    // includeHidden brings block 1 into the result as well.
    options.includeHidden = 1;
    std::vector<std::uint32_t> ids;
    store->FindAllIDsOf(options, ids);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(DorvelRead, DamagedFilesOpenAsFarAsTheyCan)
{
    {
        // Wrong file digest.
        StoreBuilder builder = ThreeBlocks();
        const Bytes sound = builder.Build();
        // FlipByte applies to the builder's later output, here the final byte of the file; the
        // session still opens, but the store-wide checksum flag turns false and a mismatch warning
        // is recorded.
        builder.FlipByte(sound.size() - 1);
        CDorvel* store = Open(Write(builder, "digest.zek"));
        EXPECT_EQ(store->GetSessions().size(), 1u);
        EXPECT_FALSE(store->IsChecksumOK());
        EXPECT_TRUE(proxy.Warned("CDorvel::CheckChecksum(): Checksum mismatch!"));
    }
    {
        // The word behind a session is not 0.
        StoreBuilder builder = ThreeBlocks();
        // A nonzero word after the first session still lets both sessions be read; only a warning
        // and the cleared checksum flag record it.
        builder.LastSession().nextSessionWord = 5;
        builder.AddSession();
        builder.AddBlock(DATABLOCK_MISC, MakeKeys({}), Bytes{1});
        CDorvel* store = Open(Write(builder, "pointer.zek"));
        EXPECT_EQ(store->GetSessions().size(), 2u);
        EXPECT_FALSE(store->IsChecksumOK());
        EXPECT_TRUE(proxy.Warned("is not 0!"));
    }
    {
        // A flipped payload byte: the payload comes, the flag says so.
        StoreBuilder builder = ThreeBlocks();
        Layout layout;
        builder.Build(&layout);
        // The block position plus kBlockHeaderSize is the first payload byte of block 2, so its 4
        // becomes ~4.
        builder.FlipByte(layout.sessions[0].blocks[1].position + kBlockHeaderSize);
        CDorvel* store = Open(Write(builder, "flipped.zek"));
        bool checksumOK = true;
        // The damaged payload is still returned rather than raising; only the out flag and a
        // warning report the mismatch.
        EXPECT_EQ(Payload(*store, 2, &checksumOK), (Bytes{static_cast<std::uint8_t>(~4), 5}));
        EXPECT_FALSE(checksumOK);
        EXPECT_TRUE(proxy.Warned("Checksum mismatch for block starting at"));
    }
}

TEST_F(DorvelRead, UnfinishedLastSessionIsRebuiltFromItsBlocks)
{
    StoreBuilder builder;
    // Block 1 and its directory (id 2) form the first session; the unfinished second session holds
    // blocks 3, 4 and 5.
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1});
    builder.AddSession();
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes{2, 2});
    builder.AddBlock(DATABLOCK_COMMENT, MakeKeys({}), Bytes(100, 3), true);
    Block reserved;
    reserved.payload = Bytes{4};
    // The last block carries 6 bytes of reserve beyond its 1-byte payload; the rebuild walk must
    // step over that room to end at the file's end.
    reserved.reserve = 6;
    builder.AddBlock(reserved);
    // The unfinished session is written without a directory, so the reader has to rebuild its list
    // by walking the blocks.
    builder.LastSession().unfinished = true;
    Layout layout;
    const Bytes file = builder.Build(&layout);
    const std::string path = WriteBytes(file);

    CDorvel* store = Open(path);
    ASSERT_EQ(store->GetSessions().size(), 2u);
    const auto* session = store->GetSessions()[1];
    // The rebuilt session runs from its start to the end of the file.
    EXPECT_EQ(session->GetLength(), file.size() - layout.sessions[1].start);
    EXPECT_EQ(ListedIds(*store, 1), (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_FALSE(store->IsChecksumOK());
    EXPECT_TRUE(proxy.Warned("has directory_offset==0!"));
    EXPECT_EQ(Payload(*store, 4), Bytes(100, 3));
    // The finished first session is read through its own directory, untouched by the rebuild.
    EXPECT_EQ(Payload(*store, 1), Bytes{1});
    CDorvel::ReleaseDorvel(store, true, false);

    // The last block cut short: the blocks before it stay listed.
    Bytes cut = file;
    cut.resize(cut.size() - 10);   // into the last block's digest
    store = Open(WriteBytes(cut, "cut.zek"));
    ASSERT_EQ(store->GetSessions().size(), 2u);
    // The walk stops at the damaged block 5 and drops it, keeping 3 and 4.
    EXPECT_EQ(ListedIds(*store, 1), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_TRUE(proxy.Warned("is corrupted!"));
    EXPECT_EQ(Payload(*store, 3), (Bytes{2, 2}));
}

TEST_F(DorvelRead, SizesFromTheFileAreCheckedBeforeUse)
{
    {
        StoreBuilder builder;
        Block huge;
        huge.payload = Bytes{1, 2, 3};
        // The size word claims far more bytes than the file holds; reading block 1 raises
        // KRS_BLOCK_DATA, while block 2 is still read through the directory.
        huge.payloadSizeWord = 0xFFFFFFF0u;
        builder.AddBlock(huge);
        builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes{9});
        CDorvel* store = Open(Write(builder, "size.zek"));
        EXPECT_EQ(ErrorOf([&] { Payload(*store, 1); }), KRS_BLOCK_DATA);
        EXPECT_EQ(Payload(*store, 2), Bytes{9});
    }
    {
        StoreBuilder builder = ThreeBlocks();
        // An oversized directory count makes the directory read fail; the session is then rebuilt
        // by walking its blocks.
        builder.LastSession().directoryCountWord = 0x40000000u;
        CDorvel* store = Open(Write(builder, "count.zek"));
        EXPECT_TRUE(proxy.Warned("Directory read error"));
        EXPECT_TRUE(proxy.Warned("has bad directory data!"));
        ASSERT_EQ(store->GetSessions().size(), 1u);
        // The rebuild walk finds the blocks up to the directory block.
        EXPECT_EQ(ListedIds(*store, 0), (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_FALSE(store->IsChecksumOK());
        EXPECT_EQ(Payload(*store, 3), Bytes(400, 7));
    }
    {
        StoreBuilder builder;
        Block notInflating;
        notInflating.payload = Bytes{1, 2, 3, 4, 5, 6};
        // The block is flagged as compressed but its bytes do not inflate, so reading it raises
        // KRS_BLOCK_DATA.
        notInflating.flagCompressedOnly = true;
        builder.AddBlock(notInflating);
        CDorvel* store = Open(Write(builder, "inflate.zek"));
        EXPECT_EQ(ErrorOf([&] { Payload(*store, 1); }), KRS_BLOCK_DATA);
    }
    {
        StoreBuilder builder;
        // A block type the store cannot index only warns and clears the checksum flag; the store
        // still opens.
        builder.AddBlock(0x140, MakeKeys({}), Bytes{1});
        CDorvel* store = Open(Write(builder, "type.zek"));
        EXPECT_TRUE(proxy.Warned("cannot be indexed"));
        EXPECT_FALSE(store->IsChecksumOK());
    }
}

TEST_F(DorvelRead, SummaryLists)
{
    // Keys 1 and 2, no third key, 2000 and the module number; the third key is what tells
    // summaries of one module apart.
    const auto summaryOptions = [](std::uint32_t module) {
        return CSearchOptions(DATABLOCK_ANALYSIS_DATA_SUMMARY, CKey::Exact(1), CKey::Exact(2), CKey::Null(),
                              CKey::Exact(2000), CKey::Exact(module));
    };
    StoreBuilder builder;
    // Two single summaries for module 7 that differ only in the third key.
    builder.AddBlock(DATABLOCK_ANALYSIS_DATA_SUMMARY, MakeKeys({1, 2, 0, 2000, 7}), Bytes{0xA});
    builder.AddBlock(DATABLOCK_ANALYSIS_DATA_SUMMARY, MakeKeys({1, 2, 1, 2000, 7}), Bytes{0xB, 0xB});
    // Module 8 holds a collection with one entry; module 9's three bytes are too short to be a
    // collection.
    builder.AddBlock(DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION, MakeKeys({1, 2, std::nullopt, 2000, 8}),
                     SummaryCollection({{0xC}}));
    builder.AddBlock(DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION, MakeKeys({1, 2, std::nullopt, 2000, 9}),
                     Bytes{1, 0, 0});
    // This block's first word reads as a count of 9 with no entries behind it.
    builder.AddBlock(DATABLOCK_OLD_LINESPECQUICKCOLLECTION, MakeKeys({5}), Bytes{9, 0, 0, 0});
    CDorvel* store = Open(Write(builder));

    CBinary out;
    bool built = false;
    // The list is built from the two summaries: after the four leading bytes come a 32-bit
    // little-endian count of 2, then each summary as a 32-bit little-endian length and its bytes,
    // 1 then 0xA and 2 then 0xB 0xB.
    EXPECT_EQ(store->GetSummaries(summaryOptions(7), out, built), 2u);
    EXPECT_TRUE(built);
    EXPECT_EQ(out.GetBuffer(), (Bytes{0x01, 0x00, 0xA0, 0xBF, 2, 0, 0, 0, 1, 0, 0, 0, 0xA, 2, 0, 0, 0, 0xB, 0xB}));
    EXPECT_EQ(store->GetSummaries(summaryOptions(7), out, built), 2u);
    EXPECT_FALSE(built);   // cached

    EXPECT_EQ(store->GetSummaries(summaryOptions(8), out, built), 1u);
    EXPECT_FALSE(built);   // the collection as stored
    // The stored collection comes back as is: the same leading bytes, a count of 1, and a length
    // of 1 followed by 0xC.
    EXPECT_EQ(out.GetBuffer(), (Bytes{0x01, 0x00, 0xA0, 0xBF, 1, 0, 0, 0, 1, 0, 0, 0, 0xC}));

    EXPECT_EQ(store->GetSummaries(summaryOptions(6), out, built), 0u);
    // No match still yields the leading bytes and a zero count.
    EXPECT_EQ(out.GetBuffer(), (Bytes{0x01, 0x00, 0xA0, 0xBF, 0, 0, 0, 0}));

    EXPECT_EQ(ErrorOf([&] { store->GetSummaries(summaryOptions(9), out, built); }), KRS_BLOCK_TOO_SHORT);
    const CSearchOptions old(DATABLOCK_OLD_LINESPECQUICK, CKey::Exact(5), CKey::Null(), CKey::Null(), CKey::Null(),
                             CKey::Null());
    // This failure surfaces as the generic ztl exception, not a CKRSException, so ErrorOf could
    // not catch it.
    EXPECT_THROW(store->GetSummaries(old, out, built), KVRA::ZTL::GENERIC::CZtlSuppException);   // count 9, no bytes
    const CSearchOptions other(DATABLOCK_MISC, CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null());
    // A type with no summary form raises KRS_NO_SUMMARIES.
    EXPECT_EQ(ErrorOf([&] { store->GetSummaries(other, out, built); }), KRS_NO_SUMMARIES);

    // After clearing the cache, the same request is built again; the session count shows nothing
    // was written to the read-only store.
    store->ClearSummaryCache();
    EXPECT_EQ(store->GetSummaries(summaryOptions(7), out, built), 2u);
    EXPECT_TRUE(built);
    EXPECT_EQ(store->GetSessions().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The shared table

class DorvelTable : public StoreTest {
protected:
    // Creates the parent directories, writes a one-block store at the relative path and returns
    // the full path.
    std::string Store(const std::string& relative)
    {
        std::filesystem::create_directories((dir.Path() / relative).parent_path());
        StoreBuilder builder;
        builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1});
        return builder.WriteTo(dir.File(relative));
    }
};

TEST_F(DorvelTable, OneStorePerCanonicalPath)
{
    Store("d/analysis.zek");
    CDorvel* a = CDorvel::GetDorvel(dir.File("d/analysis.zek"), true);
    // A path with "./" resolves to the same store, which now holds two references.
    CDorvel* b = CDorvel::GetDorvel(dir.File("d/./analysis.zek"), true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    std::filesystem::create_symlink(dir.Path() / "d", dir.Path() / "link");
    // A route through a symlink and ".." also reaches the same entry, so the table is keyed by the
    // resolved path.
    EXPECT_EQ(CDorvel::GetDorvel(dir.File("link/../d/analysis.zek"), true), a);
    EXPECT_EQ(a->GetReferenceCount(), 3);

    Store("A/analysis.zek");
    Store("a/analysis.zek");
    CDorvel* upper = CDorvel::GetDorvel(dir.File("A/analysis.zek"), true);
    CDorvel* lower = CDorvel::GetDorvel(dir.File("a/analysis.zek"), true);
    // Paths that differ only in letter case give separate stores on this file system, three in
    // all.
    EXPECT_NE(upper, lower);
    EXPECT_EQ(CDorvel::GetStoreCount(), 3u);
}

TEST_F(DorvelTable, ReleasingAndAgeing)
{
    const std::string path = Store("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, true);
    // Releasing with true drops the entry and closes the file at once.
    CDorvel::ReleaseDorvel(store, true, false);
    EXPECT_EQ(CDorvel::GetStoreCount(), 0u);
    EXPECT_EQ(CDorvel::GetOpenFileCount(), 0u);

    store = CDorvel::GetDorvel(path, true);
    // Releasing with false keeps the unused entry in the table until ClearOldest ages it out.
    CDorvel::ReleaseDorvel(store, false, false);
    EXPECT_EQ(CDorvel::GetStoreCount(), 1u);
    now += 300;
    // At exactly 300 ticks on the fixture's clock the entry survives; one tick more and it is
    // dropped.
    CDorvel::ClearOldest();
    EXPECT_EQ(CDorvel::GetStoreCount(), 1u);
    now += 1;
    CDorvel::ClearOldest();
    EXPECT_EQ(CDorvel::GetStoreCount(), 0u);

    // Releasing too often only warns.
    store = CDorvel::GetDorvel(path, true);
    CDorvel::ReleaseDorvel(store, false, false);
    // The second release finds a count of 0 and only warns instead of raising.
    CDorvel::ReleaseDorvel(store, false, false);
    EXPECT_TRUE(proxy.Warned("Reference Count is 0!"));
}

TEST_F(DorvelTable, IdleFilesCloseAndReopenOnTheNextRead)
{
    const std::string path = Store("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, true);
    EXPECT_TRUE(store->IsFileOpen());
    now += 20;
    // A file idle for 20 ticks stays open; at 21 ClearOldest closes it while the store stays in
    // the table.
    CDorvel::ClearOldest();
    EXPECT_TRUE(store->IsFileOpen());
    now += 1;
    CDorvel::ClearOldest();
    EXPECT_FALSE(store->IsFileOpen());
    EXPECT_EQ(CDorvel::GetOpenFileCount(), 0u);
    // Reading a block reopens the closed file transparently.
    EXPECT_EQ(CDorvel::ReadBlockAsBinary(*store, 1).GetBuffer(), Bytes{1});
    EXPECT_TRUE(store->IsFileOpen());
}

TEST_F(DorvelTable, FileReplacedWhileUnusedIsReadAnew)
{
    const std::string path = Store("analysis.zek");
    CDorvel* store = CDorvel::GetDorvel(path, true);
    // The third argument true closes the file even though the entry is kept.
    CDorvel::ReleaseDorvel(store, false, true);
    EXPECT_FALSE(store->IsFileOpen());

    StoreBuilder replacement;
    replacement.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1});
    replacement.AddSession();
    replacement.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes{2});
    // The file is replaced while its store is unused and closed; the next GetDorvel notices, warns
    // and rereads it, now finding two sessions.
    replacement.WriteTo(path);
    store = CDorvel::GetDorvel(path, true);
    EXPECT_EQ(store->GetSessions().size(), 2u);
    EXPECT_TRUE(proxy.Warned("was changed."));

    // Changed while in use and closed: reading refuses.
    now += 21;
    // The store is still held here; once its idle file is closed and rewritten, reading refuses
    // with KRS_FILE_CHANGED instead of mixing old and new contents.
    CDorvel::ClearOldest();
    StoreBuilder().WriteTo(path);
    EXPECT_EQ(ErrorOf([&] { CDorvel::ReadBlockAsBinary(*store, 1); }), KRS_FILE_CHANGED);
}

TEST_F(DorvelTable, OpenFileLimitClosesTheLeastRecentlyUsed)
{
    CDorvel::SetOpenFileLimit(1);
    CDorvel* first = CDorvel::GetDorvel(Store("a/analysis.zek"), true);
    // The clock advances between opens so the first store is the least recently used.
    now += 1;
    CDorvel* second = CDorvel::GetDorvel(Store("b/analysis.zek"), true);
    EXPECT_FALSE(first->IsFileOpen());
    EXPECT_TRUE(second->IsFileOpen());
    EXPECT_EQ(CDorvel::GetOpenFileCount(), 1u);
    // Reading the first store reopens its file, which closes the second to stay within the limit
    // of one.
    EXPECT_EQ(CDorvel::ReadBlockAsBinary(*first, 1).GetBuffer(), Bytes{1});
    EXPECT_FALSE(second->IsFileOpen());
}

TEST_F(DorvelTable, FileStamps)
{
    const std::string path = Store("analysis.zek");
    // A stamp of an unchanged file compares equal to a fresh one; a default stamp reads "invalid",
    // and stamping a missing file throws CMFCException.
    const CFileStamp stamp = CFileStamp::Of(path);
    EXPECT_TRUE(stamp.IsValid());
    EXPECT_EQ(stamp, CFileStamp::Of(path));
    EXPECT_EQ(CFileStamp().GetText(), "invalid");
    EXPECT_NE(stamp.GetText().find("valid, mod-time: "), std::string::npos);
    EXPECT_THROW(CFileStamp::Of(dir.File("missing")), CMFCException);

    CFileStatus status;
    // GetFileStatus fills size and attributes, marks directories with kAttributeDirectory, and
    // returns false for a missing path.
    ASSERT_TRUE(GetFileStatus(path, status));
    EXPECT_EQ(status.size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(status.attributes & kAttributeDirectory, 0u);
    ASSERT_TRUE(GetFileStatus(dir.Path().string(), status));
    EXPECT_NE(status.attributes & kAttributeDirectory, 0u);
    EXPECT_FALSE(GetFileStatus(dir.File("missing"), status));
}

}  // namespace

}  // namespace dorvel_read_test
