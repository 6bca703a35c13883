// The payload serializers of the test builder lay out the fields the ZEK readers expect.

#include <gtest/gtest.h>

#include <cstring>

#include "plaxtesting/ZekPayloads.h"
#include "ztl/LittleEndian.h"

namespace zek_payload_builder_test {

namespace {

using namespace testsupport::dorvel;
namespace G = KVRA::ZTL::GENERIC;

// Reads a little-endian value at a byte offset, so the offsets below are checked independently of
// host byte order.
std::uint32_t U32(const Bytes& bytes, std::size_t offset)
{
    return G::DecodeLittleEndian<std::uint32_t>(bytes.data() + offset);
}

float F32(const Bytes& bytes, std::size_t offset)
{
    return G::DecodeLittleEndian<float>(bytes.data() + offset);
}

TEST(ZekPayloadBuilder, RecordFramesFollowTheVersion)
{
    auto sizeAt = [](std::uint16_t major, std::uint16_t minor) {
        AnalysisEntry entry;
        entry.version = {major, minor};
        return Serialize(entry).size();
    };
    EXPECT_EQ(sizeAt(1, 1) - sizeAt(1, 0), 11u);   // zoned date record instead of the plain one
    EXPECT_EQ(sizeAt(2, 0) - sizeAt(1, 1), 12u);   // three integers of 2.0
    EXPECT_EQ(sizeAt(2, 1) - sizeAt(2, 0), 4u);    // acquisition state
    // Versions below 1.0 write no fields after the tag and the version.
    EXPECT_EQ(sizeAt(0, 9), 8u);                   // tag and version only

    const Bytes entry = Serialize(AnalysisEntry{});
    EXPECT_EQ(U32(entry, 0), kAnalysisDataEntryTag);
    // The major version sits in the low 16 bits and the minor version in the high 16 bits.
    EXPECT_EQ(U32(entry, 4), 0x00010002u);   // major 2, minor 1
    EXPECT_EQ(U32(entry, 8), 1u);            // analysisKey1

    EXPECT_EQ(Serialize(VariableVal{5, 0, {1, 1}}).size(), 12u);
    // Changing the first field from 5 to 1 adds four bytes to the record.
    EXPECT_EQ(Serialize(VariableVal{1, FloatBits(2.5f), {1, 1}}).size(), 16u);

    MethodEntry method;
    const auto with31 = Serialize(method).size();
    method.version = {3, 0};
    // The default method version, 3.1, writes one byte more than 3.0.
    EXPECT_EQ(with31 - Serialize(method).size(), 1u);
}

TEST(ZekPayloadBuilder, TaggedBlocksAndSpectra)
{
    const Bytes global = GlobalData(kSummaryVersion3, {ParameterValuesRecord({{7, 42}})});
    EXPECT_EQ(U32(global, 0), kSummaryVersion3);
    // After the version word, a length counts every remaining byte, which is the whole size minus
    // 4.
    EXPECT_EQ(U32(global, 4), global.size() - 4);
    // The records start 112 bytes into the block body. Each record keeps its length in byte 0 and
    // its tag in byte 2: 4 + 8 + 8 = 20 for a record holding one pair.
    EXPECT_EQ(global[4 + 112], 4 + 8 + 8);   // record length
    EXPECT_EQ(global[4 + 114], 8);           // tag
    EXPECT_EQ(U32(global, 4 + 112 + 8), 1u);
    EXPECT_EQ(U32(global, 4 + 112 + 12), 7u);

    const Bytes info = InstrumentInformationRecord({});
    EXPECT_EQ(info[2], 18);
    // The record's size is 12 header bytes plus 4 bytes for each entry counted at offset 8.
    EXPECT_EQ(U32(info, 8) * 4 + 12, info.size());
    EXPECT_EQ(U32(info, 12), 0xAB03D4E9u);

    const Bytes line = LineBlock(0.5f, {{100.0f, 3.0f}, {200.0f, 4.0f}}, {ParentMassRecord(0xBFA00000u, {500.0f})});
    EXPECT_EQ(U32(line, 0), line.size());
    EXPECT_EQ(U32(line, 56), 2u);
    EXPECT_EQ(F32(line, 68), 0.5f);
    // The pairs start at the sum of the two offsets stored at 8 and 32, after the parent mass
    // record. Each pair is two floats, so byte 12 is the second pair's intensity, 4.0, and the
    // pairs end the block.
    const std::size_t pairs = U32(line, 8) + U32(line, 32);
    EXPECT_EQ(F32(line, pairs), 100.0f);
    EXPECT_EQ(F32(line, pairs + 12), 4.0f);
    EXPECT_EQ(pairs + 16, line.size());

    const Bytes scan = ScanBlock(0x80030001u, 9, 10, 14, {7, -13, 9}, 8);
    // A 96-byte header and 8 further bytes come before the three 4-byte values; the second value,
    // -13, is stored as its two's-complement bit pattern.
    EXPECT_EQ(scan.size(), 96u + 8 + 12);
    EXPECT_EQ(U32(scan, 48), 8u);
    EXPECT_EQ(U32(scan, 80), 10u);
    EXPECT_EQ(U32(scan, 84), 14u);
    EXPECT_EQ(U32(scan, 96 + 8 + 4), static_cast<std::uint32_t>(-13));
}

TEST(ZekPayloadBuilder, SummaryRecordsOfEveryVersion)
{
    SummaryRecord record;
    record.timeWord = 5;
    record.firstList = {1.0f, 2.0f};
    record.secondList = {0.0f, 0.0f, 1.0f};
    // From version 3 onwards each float list carries a 4-byte count before its values: 4 + 2×4 and
    // 4 + 3×4. Version 4 adds nothing, and version 5 adds another 4 bytes.
    const std::pair<std::uint32_t, std::size_t> sizes[] = {
        {kSummaryVersion1, 8},
        {kSummaryVersion2, 8 + 20 + 4},
        {kSummaryVersion3, 8 + 20 + 16 + (4 + 8) + (4 + 12)},
        {kSummaryVersion4, 8 + 20 + 16 + (4 + 8) + (4 + 12)},
        {kSummaryVersion5, 8 + 20 + 16 + (4 + 8) + (4 + 12) + 4},
    };
    for (const auto& [version, size] : sizes) {
        EXPECT_EQ(Serialize(record, version).size(), size) << std::hex << version;
    }
    const Bytes collection = SummaryCollection({Serialize(record, kSummaryVersion1), {}});
    // The collection starts with an entry count, and each entry is a size followed by its bytes: 8
    // at offset 4, the record's timeWord 5 at offset 8, then the empty entry's size 0 at offset
    // 16.
    EXPECT_EQ(U32(collection, 0), 2u);
    EXPECT_EQ(U32(collection, 4), 8u);
    EXPECT_EQ(U32(collection, 8), 5u);
    EXPECT_EQ(U32(collection, 16), 0u);
}

}  // namespace

}  // namespace zek_payload_builder_test
