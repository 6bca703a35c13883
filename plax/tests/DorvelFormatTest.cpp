// Byte layout of record-store files: what the test builder writes is checked here against the
// format with the foundation's MD5 and the store's own payload readers.

#include <gtest/gtest.h>

#include <cstring>

#include <boost/numeric/conversion/cast.hpp>

#include "plax/krs_dorvel/Dorvel.h"
#include "plaxtesting/DorvelBuilder.h"
#include "plaxtesting/ZekPayloads.h"
#include "ztl/LittleEndian.h"
#include "ztl/MD5.h"
#include "ztl/ZtlException.h"

namespace dorvel_format_test {

namespace {

using namespace Dorvel;
using namespace testsupport::dorvel;
namespace G = KVRA::ZTL::GENERIC;

// Decodes four little-endian bytes at offset with no bounds check; offset + 4 must be within the
// buffer.
std::uint32_t U32(const Bytes& bytes, std::uint64_t offset)
{
    return G::DecodeLittleEndian<std::uint32_t>(bytes.data() + offset);
}

// Copies [offset, offset + length); the range must lie inside bytes.
Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// Returns the 16 digest bytes of the whole buffer, for comparison with the digests stored in the
// file.
Bytes Md5(const Bytes& bytes)
{
    G::CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    const auto digest = md5.GetDigestBytes();
    return Bytes(digest.begin(), digest.end());
}

// Cycles a short pattern to give a repetitive, compressible payload of any length.
Bytes Repeated(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>("abcabcab"[i % 8]);
    }
    return bytes;
}

CBinary AsBinary(const Bytes& bytes)
{
    return CBinary(bytes);
}

// The empty store is just the file header: magic text, next unique id 1 at offset 10, a zero
// reserved word at 14 and the digest of no sessions at 18. Decode then Encode must reproduce the
// header bytes exactly.
TEST(DorvelFileLayout, EmptyStoreIsHeaderAndDigestOfNothing)
{
    const Bytes file = StoreBuilder().Build();
    ASSERT_EQ(file.size(), kEmptyFileSize);
    EXPECT_EQ(0, std::memcmp(file.data(), "Dorvel1.1\0", 10));
    EXPECT_EQ(U32(file, 10), 1u);
    EXPECT_EQ(U32(file, 14), 0u);
    const Bytes emptyMd5{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                         0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(Slice(file, 18, 16), emptyMd5);

    FileHeader header;
    ASSERT_TRUE(FileHeader::Decode(file.data(), header));
    EXPECT_EQ(header.nextUniqueId, 1u);
    Bytes encoded(kFileHeaderSize);
    header.Encode(encoded.data());
    EXPECT_EQ(encoded, Slice(file, 0, kFileHeaderSize));
}

TEST(DorvelFileLayout, HeaderWithWrongMagicOrReservedWordIsRefused)
{
    Bytes file = StoreBuilder().Build();
    FileHeader header;
    // A nonzero reserved word is refused; it is reset before the magic is altered, so the second
    // check fails on the magic alone.
    file[14] = 1;
    EXPECT_FALSE(FileHeader::Decode(file.data(), header));
    file[14] = 0;
    file[9] = '2';
    EXPECT_FALSE(FileHeader::Decode(file.data(), header));
}

// Walks the file by its stored lengths and recomputes every digest with CMD5.
TEST(DorvelFileLayout, DigestsOfTwoSessionsWithACompressedBlock)
{
    // Ids are handed out in order: blocks 1 and 2, then AddSession gives id 3 to the first
    // session's directory, so the next block gets 4.
    StoreBuilder builder;
    const auto first = builder.AddBlock(DATABLOCK_MISC, MakeKeys({1, 2}), Repeated(300), true);
    const auto second = builder.AddBlock(DATABLOCK_COMMENT, MakeKeys({}), Bytes{1, 2, 3});
    builder.AddSession(7);
    Block reserved;
    reserved.type = DATABLOCK_SCRATCH;
    reserved.payload = Bytes{9, 9};
    reserved.reserve = 10;
    const auto third = builder.AddBlock(reserved);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 4u);   // id 3 went to the first session's directory

    const Bytes file = builder.Build();
    // The file header's next unique id is 6 after the second session's directory takes 5.
    EXPECT_EQ(U32(file, 10), 6u);   // directory of the second session took 5

    std::uint64_t start = kFileHeaderSize;
    G::CMD5 fileDigest;
    std::vector<std::vector<std::uint32_t>> idsPerSession;
    bool sawCompressed = false;
    // Each session is a header, data blocks up to the directory, the directory block and a session
    // digest, followed by a next-session word; the loop stops when only the final file digest is
    // left.
    while (start + kDigestSize < file.size()) {
        const SessionHeader session = SessionHeader::Decode(file.data() + start);
        ASSERT_EQ(session.magic, kSessionMagic);
        const std::uint64_t directoryPosition = start + session.directoryOffset;
        G::CMD5 sessionDigest;
        std::vector<std::uint32_t> ids;
        for (std::uint64_t position = start + kSessionHeaderSize; position < directoryPosition;) {
            const DataBlockHeader header = DataBlockHeader::Decode(file.data() + position);
            ASSERT_TRUE(header.HasKnownMagic());
            sawCompressed = sawCompressed || header.IsCompressed();
            // A block's digest covers its header and payload and is followed by reserve bytes
            // filled with kBlankByte.
            const Bytes covered = Slice(file, position, kBlockHeaderSize + header.payloadSize);
            const Bytes stored = Slice(file, position + covered.size(), kDigestSize);
            EXPECT_EQ(Md5(covered), stored) << "block at " << position;
            // The session digest is the MD5 of the data blocks' digests in order; the directory's
            // digest is not part of it.
            sessionDigest.Update(stored.data(), stored.size());
            ids.push_back(header.uniqueId);
            const std::uint64_t reserveStart = position + covered.size() + kDigestSize;
            EXPECT_EQ(Slice(file, reserveStart, header.reserve), Bytes(header.reserve, kBlankByte));
            position = reserveStart + header.reserve;
        }
        idsPerSession.push_back(ids);
        const DataBlockHeader directory = DataBlockHeader::Decode(file.data() + directoryPosition);
        EXPECT_EQ(directory.type, DATABLOCK_CONTENTS);
        EXPECT_EQ(directory.userValue, kDirectoryUserValue);
        // Steps over the directory's header, payload and own digest to reach the session digest;
        // session.length runs from the session start to the end of that digest.
        const std::uint64_t digestPosition = directoryPosition + kBlockHeaderSize + directory.payloadSize + kDigestSize;
        EXPECT_EQ(digestPosition + kDigestSize - start, session.length);
        const Bytes stored = Slice(file, digestPosition, kDigestSize);
        const auto computed = sessionDigest.GetDigestBytes();
        EXPECT_EQ(stored, Bytes(computed.begin(), computed.end()));
        fileDigest.Update(stored.data(), stored.size());
        // The builder writes a zero next-session word after every session here, and the walk steps
        // over it to find the next session header.
        EXPECT_EQ(U32(file, start + session.length), 0u);
        start += session.length + kNextSessionPointerSize;
    }
    EXPECT_TRUE(sawCompressed);
    EXPECT_EQ(idsPerSession, (std::vector<std::vector<std::uint32_t>>{{1, 2}, {4}}));
    EXPECT_EQ(start + kDigestSize, file.size());
    // The file digest is the MD5 of the session digests and is the last thing in the file.
    const auto computed = fileDigest.GetDigestBytes();
    EXPECT_EQ(Slice(file, start, kDigestSize), Bytes(computed.begin(), computed.end()));

    // The compressed payload inflates to what was added.
    const DataBlockHeader header = DataBlockHeader::Decode(file.data() + kFileHeaderSize + kSessionHeaderSize);
    CBinary inflated;
    ASSERT_TRUE(AsBinary(Slice(file, kFileHeaderSize + kSessionHeaderSize + kBlockHeaderSize, header.payloadSize))
                    .Uncompress(inflated));
    EXPECT_EQ(inflated.GetBuffer(), Repeated(300));
}

TEST(DorvelFileLayout, BuilderDirectoriesReadBackInBothForms)
{
    for (const bool oldForm : {false, true}) {
        StoreBuilder builder;
        Block hidden;
        hidden.type = DATABLOCK_DS_METHOD;
        hidden.keys = MakeKeys({5, std::nullopt, 7});
        hidden.hidden = true;
        hidden.reserve = 3;
        hidden.payload = Bytes{1};
        builder.AddBlock(hidden);
        builder.AddBlock(DATABLOCK_ANALYSIS_DATA_DATA, MakeKeys({1, 2, 0, 1000, 7}), Bytes{});
        builder.LastSession().oldDirectory = oldForm;
        Layout layout;
        const Bytes file = builder.Build(&layout);
        // Capacity is payload plus reserve, 1 + 3 = 4. A nullopt key and the missing fourth and
        // fifth keys read as null, and an exact 0 stays distinct from null.
        const auto& directory = layout.sessions.at(0).directory;
        const DirectoryPayload read = ReadDirectoryPayload(AsBinary(directory.storedPayload));
        EXPECT_EQ(read.oldFormat, oldForm);
        ASSERT_EQ(read.entries.size(), 2u);
        const DirEntry& entry = read.entries[0];
        EXPECT_EQ(entry.type, DATABLOCK_DS_METHOD);
        EXPECT_EQ(entry.position, layout.sessions[0].blocks[0].position);
        EXPECT_EQ(entry.uniqueId, 1u);
        EXPECT_TRUE(entry.IsHidden());
        EXPECT_EQ(entry.capacity, 4u);
        const CKeys keys = entry.GetKeys();
        EXPECT_EQ(keys[0], CKey::Exact(5));
        EXPECT_TRUE(keys[1].IsNull());
        EXPECT_EQ(keys[2], CKey::Exact(7));
        EXPECT_TRUE(keys[3].IsNull() && keys[4].IsNull());
        EXPECT_EQ(read.entries[1].GetKeys()[2], CKey::Exact(0));
    }
}

TEST(DorvelDirectoryPayload, PlannedSizes)
{
    std::vector<DirEntry> two(2);
    // Two default entries serialize to 100 bytes, and the planned size adds 5000 blank bytes;
    // 9999, 10000 and 10001 likewise gain exactly 5000.
    EXPECT_EQ(WriteDirectoryPayload(two).GetLength(), 5100u);   // S = 100
    EXPECT_EQ(PlannedDirectoryPayloadSize(100), 5100u);
    EXPECT_EQ(PlannedDirectoryPayloadSize(9999), 14999u);
    EXPECT_EQ(PlannedDirectoryPayloadSize(10000), 15000u);
    EXPECT_EQ(PlannedDirectoryPayloadSize(10001), 15001u);
    const CBinary payload = WriteDirectoryPayload(two);
    const Bytes& bytes = payload.GetBuffer();
    EXPECT_EQ(Bytes(bytes.begin() + 100, bytes.end()), Bytes(5000, kBlankByte));
}

TEST(DorvelDirectoryPayload, OldEntrySizesFollowThePresentKeys)
{
    struct Case {
        CKeys keys;
        std::uint32_t entryBytes;
    };
    const CKey x = CKey::Exact(9);
    const CKey n = CKey::Null();
    // An old-form entry is 25 bytes plus 4 for each present key: two keys give 33, all five give
    // 45, none give 25.
    const Case cases[] = {{{x, n, x, n, n}, 33}, {{x, x, x, x, x}, 45}, {{n, n, n, n, n}, 25}};
    for (const Case& c : cases) {
        DirEntry entry;
        entry.type = DATABLOCK_MISC;
        entry.position = 18 + 28;
        entry.uniqueId = 12;
        entry.userValue = 0x08000001;
        entry.capacity = 99;
        entry.SetKeys(c.keys);
        // tag, version, "CArray" tag and count ahead of the entry
        const std::uint32_t serialized = 16 + c.entryBytes;
        const CBinary oldForm = WriteDirectoryPayload({entry}, true);
        EXPECT_EQ(oldForm.GetLength(), PlannedDirectoryPayloadSize(serialized));
        const DirectoryPayload fromOld = ReadDirectoryPayload(oldForm);
        const DirectoryPayload fromNew = ReadDirectoryPayload(WriteDirectoryPayload({entry}));
        EXPECT_TRUE(fromOld.oldFormat);
        EXPECT_FALSE(fromNew.oldFormat);
        // Both forms must decode to the same entries, equal to the one written.
        EXPECT_EQ(fromOld.entries, fromNew.entries);
        EXPECT_EQ(fromNew.entries, std::vector<DirEntry>{entry});
    }
}

TEST(DorvelDirectoryPayload, DamagedPayloadsFailWithoutSizingFromTheCount)
{
    std::vector<DirEntry> two(2);
    CBinary payload = WriteDirectoryPayload(two);
    // Overwrites the entry count at offset 8 with a huge value; the read must fail with code 21
    // instead of sizing storage from the count.
    G::EncodeLittleEndian<std::uint32_t>(0x40000000u, payload.GetData() + 8);
    try {
        ReadDirectoryPayload(payload);
        FAIL() << "no error";
    } catch (const G::CZtlSuppException& error) {
        EXPECT_EQ(error.GetSuppCode(), 21u);
    }
    CBinary wrongTag = WriteDirectoryPayload(two);
    // Inverting the first byte corrupts the tag, giving code 25.
    wrongTag.GetData()[0] ^= 0xFF;
    try {
        ReadDirectoryPayload(wrongTag);
        FAIL() << "no error";
    } catch (const G::CZtlSuppException& error) {
        EXPECT_EQ(error.GetSuppCode(), 25u);
    }
}

TEST(DorvelSummaryCollection, RoundTripAndShortPayload)
{
    CSummaryContainer container;
    container.Append(AsBinary(Bytes{1, 2, 3}));
    container.Append(CBinary());
    const CBinary payload = WriteSummaryCollection(container);
    // Layout: count 2, length 3 and bytes 1, 2, 3, then length 0 for the empty summary; the
    // builder's SummaryCollection must read back to the same data.
    EXPECT_EQ(payload.GetBuffer(), (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}));
    const CSummaryContainer read = ReadSummaryCollection(payload);
    EXPECT_EQ(read.count, 2u);
    EXPECT_EQ(read.data.GetBuffer(), container.data.GetBuffer());
    EXPECT_EQ(ReadSummaryCollection(AsBinary(SummaryCollection({{1, 2, 3}, {}}))).data.GetBuffer(),
              container.data.GetBuffer());

    // The first payload claims a huge count; the second claims a 9-byte summary but holds 1 byte;
    // both must throw.
    for (const Bytes& bad : {Bytes{0, 0, 0, 0x40, 1, 0, 0, 0}, Bytes{1, 0, 0, 0, 9, 0, 0, 0, 1}}) {
        EXPECT_THROW(ReadSummaryCollection(AsBinary(bad)), G::CZtlSuppException);
    }
}

TEST(DorvelBlockTypes, NamesAsTabledAndUnknownValues)
{
    // Unknown values print as "UNKNOWN" with the decimal value (0x140 is 320, 0x11A is 282), while
    // 0xFFFFFFFF maps to DATABLOCK_NONE.
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(CDorvel::DATABLOCK_CONTENTS), "DATABLOCK_CONTENTS");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0xFFFFFFFFu), "DATABLOCK_NONE");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0x119), "DATABLOCK_DS_METHOD");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0x120), "DATABLOCK_DS_METHOD_CLASS");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0x13D), "DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0x140), "UNKNOWN (320)");
    EXPECT_EQ(CDorvel::GetDataBlockTypeName(0x11A), "UNKNOWN (282)");
}

TEST(DorvelKeys, MatchingAndFlagWords)
{
    // Null matches only null, and a wildcard matches any exact key but not null.
    EXPECT_TRUE(CKey::Null().Matches(CKey::Null()));
    EXPECT_FALSE(CKey::Null().Matches(CKey::Exact(0)));
    EXPECT_FALSE(CKey::Wildcard().Matches(CKey::Null()));
    EXPECT_TRUE(CKey::Wildcard().Matches(CKey::Exact(5)));
    EXPECT_TRUE(CKey::Exact(5).Matches(CKey::Exact(5)));
    EXPECT_FALSE(CKey::Exact(5).Matches(CKey::Exact(6)));

    const CSearchOptions options(DATABLOCK_DS_METHOD, CKey::Exact(1), CKey::Exact(2), CKey::Wildcard(),
                                 CKey::Wildcard(), CKey::Null());
    EXPECT_EQ(options.compareType, 1);
    EXPECT_EQ(options.compareKeys, 1);
    EXPECT_EQ(options.includeHidden, 0);
    // These values and the key-flag word are pinned for this mix of two exact, two wildcard and
    // one null key; the null key's stored value is 0.
    EXPECT_EQ(options.keyFlags, 0x0C10u);
    EXPECT_TRUE(options.HasWildcard());
    EXPECT_EQ(options.GetKey(2), CKey::Wildcard());
    EXPECT_EQ(options.GetKey(4), CKey::Null());
    EXPECT_EQ(options.keyValues[4], 0u);

    DataBlockHeader header;
    header.SetKeys({CKey::Exact(3), CKey::Null(), CKey::Null(), CKey::Exact(1000), CKey::Null()});
    // The mask has bit i set for each exact key: keys 0 and 3 give 1 | 8 = 0x09. The Encode/Decode
    // round trip must keep the value 1000.
    EXPECT_EQ(header.keyMask, 0x09u);
    Bytes bytes(kBlockHeaderSize);
    header.Encode(bytes.data());
    EXPECT_EQ(DataBlockHeader::Decode(bytes.data()).GetKeys()[3], CKey::Exact(1000));
}

TEST(DorvelFileLayout, PositionsBeyondFourGibibytesCannotBeStored)
{
    // 0xFFFFFFFF is the largest storable position; 2^32 throws boost's positive_overflow.
    EXPECT_EQ(ToStoredU32(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_THROW(ToStoredU32(0x100000000ull), boost::numeric::positive_overflow);
}

TEST(DorvelFileLayout, DamageOptionsOfTheBuilder)
{
    StoreBuilder builder;
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3, 4});
    builder.AddBlock(DATABLOCK_MISC, MakeKeys({2}), Bytes{5, 6});
    // An unfinished session leaves the session-header words at +4 and +8 zero and ends the file
    // right after the last block's digest.
    builder.LastSession().unfinished = true;
    Layout layout;
    const Bytes file = builder.Build(&layout);
    const auto& session = layout.sessions.at(0);
    EXPECT_EQ(U32(file, session.start + 4), 0u);
    EXPECT_EQ(U32(file, session.start + 8), 0u);
    // Nothing behind the last block: no directory, digests or next-session word.
    EXPECT_EQ(file.size(), session.blocks[1].position + kBlockHeaderSize + 2 + kDigestSize);
    // The next unique id is 3 because no directory took an id.
    EXPECT_EQ(U32(file, 10), 3u);

    StoreBuilder flipped;
    flipped.AddBlock(DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3, 4});
    // The flipped byte is the first payload byte; its value 1 becoming 0xFE shows that FlipByte
    // inverts all eight bits.
    flipped.FlipByte(kFileHeaderSize + kSessionHeaderSize + kBlockHeaderSize);
    EXPECT_EQ(flipped.Build()[kFileHeaderSize + kSessionHeaderSize + kBlockHeaderSize], 0xFE);
}

}  // namespace

}  // namespace dorvel_format_test
