/*
 * Tests EnhancedMSMSData, its nodes and EnhancedMSMSDataEx. The checks cover default values, exact
 * byte layouts under different stream flags, the earliest bare node-list form, older versions, and
 * the refusal of foreign tags, unknown versions and oversized lists. EnhancedMSMSDataEx is built
 * from EnhancedMSMSData by splitting the members of every node into parallel vectors in node
 * order. Its tests compare equality across constructions, round trips and repeated reads into one
 * object.
 */
#include "qadodef/EnhancedMSMSData.h"

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "qadodef/QADOException.h"

namespace KVRA::QADO {
namespace enhanced_msms_data_test {

using qadotest::ByteBuilder;
using qadotest::Bytes;
using ZTL::GENERIC::IHeapBinary;

constexpr std::uint32_t kDataTag = 0xBFA0F9CC;    // "EnhancedMSMS"
constexpr std::uint32_t kNodeTag = 0xBFAFF6C4;    // "EnhancedMSMSDataNode"
constexpr std::uint32_t kDataExTag = 0xBFAFF8E2;  // "EnhancedMSMSDataEx"

EnhancedMSMSData SampleData()
{
    // Index 3, pairs (10, 11) and (20, 21), two nodes, and one tuple (1.5, 2.5). The arguments of
    // each node are number1, values1, number2, values2, number3, values3, as the Ex getters at 655
    // to 660 confirm.
    return EnhancedMSMSData(3, {10, 11}, {20, 21},
                            {EnhancedMSMSDataNode(1, {0.5f}, 5, {}, 7, {1.0f, 2.0f}),
                             EnhancedMSMSDataNode(2, {}, 6, {3.5f}, 8, {})},
                            {{1.5f, 2.5f}});
}

TEST(EnhancedMSMSDataTest, NewRecordsHoldMinusOneAndNothingElse)
{
    const EnhancedMSMSData data;
    EXPECT_EQ(data.GetRecordIndex(), -1);
    EXPECT_EQ(data.GetFirstPair(), EnhancedMSMSPair(-1, -1));
    EXPECT_EQ(data.GetSecondPair(), EnhancedMSMSPair(-1, -1));
    EXPECT_TRUE(data.GetNodes().empty());
    EXPECT_EQ(EnhancedMSMSDataEx(), EnhancedMSMSDataEx(data));
    // Each record type reports its own fixed type GUID, and a default Ex equals an Ex built from a
    // default record.
    EXPECT_EQ(data.GetTypeGuid(), ZTL::GENERIC::CGuid("BF94F629-5E79-482A-B9A4-0EE3D67D71AC"));
    EXPECT_EQ(EnhancedMSMSDataEx().GetTypeGuid(), ZTL::GENERIC::CGuid("7F5B1FE6-8386-46A9-AF97-EB79CA9CC248"));
}

TEST(EnhancedMSMSDataTest, StoredFormLayout)
{
    const EnhancedMSMSData data(3, {10, 11}, {20, 21}, {EnhancedMSMSDataNode(1, {0.5f}, 2, {}, 3, {})},
                                {{1.5f, 2.5f}});
    // Version 1.1 layout: head, the index and both pairs as five i32 values, a node list with a
    // 4-byte count, then the tuple list. Each node has its own head, and its three numbers
    // alternate with float lists.
    const Bytes expected = ByteBuilder()
                               .head(kDataTag, 1, 1)
                               .i32(3).i32(10).i32(11).i32(20).i32(21)
                               .list(1)
                               .head(kNodeTag, 1, 1).i32(1).list(1).f32(0.5f).i32(2).list(0).i32(3).list(0)
                               .list(1).f32(1.5f).f32(2.5f);
    // The tuple-tag option of the caller is switched off inside the record and restored afterwards.
    EXPECT_EQ(qadotest::Serialize(data, 0x1 | 0x4), expected);

    EnhancedMSMSData back;
    IHeapBinary in(expected, 0x1 | 0x4);
    in >> back;
    // Reading restores the caller's flags in the same way writing does.
    EXPECT_EQ(in.GetFlags(), 0x1u | 0x4u);
    EXPECT_TRUE(in.IsEof());
    EXPECT_EQ(back.GetRecordIndex(), 3);
    EXPECT_EQ(back.GetSecondPair(), EnhancedMSMSPair(20, 21));
    EXPECT_EQ(back.GetNodes(), data.GetNodes());
    EXPECT_EQ(back.GetTuples(), data.GetTuples());
}

TEST(EnhancedMSMSDataTest, BareNodeListIsTheEarliestForm)
{
    // The stream starts with a list tag, not a record head, so it is read as nodes only. The
    // index, the pairs and the tuples keep their defaults of -1 and empty.
    const Bytes bytes = ByteBuilder().list(1).head(kNodeTag, 1, 1).i32(4).list(0).i32(5).list(0).i32(6).list(0);
    EnhancedMSMSData data;
    IHeapBinary in(bytes);
    data.Deserialize(in);
    EXPECT_EQ(data.GetRecordIndex(), -1);
    EXPECT_EQ(data.GetFirstPair(), EnhancedMSMSPair(-1, -1));
    EXPECT_TRUE(data.GetTuples().empty());
    ASSERT_EQ(data.GetNodes().size(), 1u);
    EXPECT_EQ(data.GetNodes()[0].GetNumber2(), 5);
    EXPECT_TRUE(in.IsEof());
}

TEST(EnhancedMSMSDataTest, StoredFormRejectsOtherTagsAndVersions)
{
    const Bytes otherTag = ByteBuilder().head(kDataExTag, 1, 1);
    const Bytes oldVersion = ByteBuilder().head(kDataTag, 1, 0).i32(0).i32(0).i32(0).i32(0).i32(0).list(0).list(0);
    const Bytes hugeNodeList = ByteBuilder().head(kDataTag, 1, 1).i32(0).i32(0).i32(0).i32(0).i32(0).list(50000000);
    const struct {
        const Bytes* bytes;
        long code;
    } cases[] = {{&otherTag, 25}, {&oldVersion, 32}, {&hugeNodeList, 21}};
    for (const auto& c : cases) {
        EnhancedMSMSData data;
        IHeapBinary in(*c.bytes);
        EXPECT_EQ(qadotest::SuppCode([&] { data.Deserialize(in); }), c.code);
    }
    try {
        EnhancedMSMSData data;
        IHeapBinary in(otherTag);
        data.Deserialize(in);
        FAIL() << "a record of another tag was read";
    } catch (const ZTL::GENERIC::CZtlSuppException& e) {
        // The message names the record it expected, which helps tell tag errors apart.
        EXPECT_NE(e.GetMessage().find("(EnhancedMSMS)"), std::string::npos) << e.GetMessage();
    }
}

TEST(EnhancedMSMSDataNodeTest, VersionOneZeroStoresDoublesAndOtherVersionsFail)
{
    // Node version 1.0 stores its values as doubles, and the reader narrows them to float, so 0.1
    // is compared as 0.1f.
    const Bytes v10 = ByteBuilder().head(kNodeTag, 1, 0).i32(1).list(1).f64(0.1).i32(2).list(2).f64(1.0).f64(-2.5).i32(3).list(0);
    EnhancedMSMSDataNode node;
    IHeapBinary in(v10);
    node.Deserialize(in);
    EXPECT_EQ(node.GetValues1(), EnhancedMSMSValues{0.1f});
    EXPECT_EQ(node.GetValues2(), (EnhancedMSMSValues{1.0f, -2.5f}));
    EXPECT_EQ(node.GetNumber3(), 3);

    // An unknown major version of a node raises CQADOVersionException with code 304, not a
    // foundation error code.
    const Bytes v20 = ByteBuilder().head(kNodeTag, 2, 0);
    IHeapBinary in2(v20);
    try {
        node.Deserialize(in2);
        FAIL() << "no exception";
    } catch (const CQADOVersionException& e) {
        EXPECT_EQ(e.GetCode(), 304);
        EXPECT_EQ(e.GetLine(), 189);
        EXPECT_EQ(e.GetSourceFile(), "enhancedmsmsdata");
        EXPECT_STREQ(e.what(), "EnhancedMSMSDataNode::Deserialize (version 2/0)");
    }
}

TEST(EnhancedMSMSDataExTest, BuiltFromStoredFormInNodeOrder)
{
    const EnhancedMSMSDataEx ex(SampleData());
    EXPECT_EQ(ex.GetNumbers1(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(ex.GetNumbers2(), (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(ex.GetNumbers3(), (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(ex.GetValues1(), (std::vector<EnhancedMSMSValues>{{0.5f}, {}}));
    EXPECT_EQ(ex.GetValues2(), (std::vector<EnhancedMSMSValues>{{}, {3.5f}}));
    EXPECT_EQ(ex.GetValues3(), (std::vector<EnhancedMSMSValues>{{1.0f, 2.0f}, {}}));

    // The names the format modules use.
    std::int32_t index = 0;
    EnhancedMSMSPair a, b;
    std::vector<std::int32_t> numbers;
    std::vector<EnhancedMSMSTuple> tuples;
    ex.GetIndex(index);
    ex.GetValuePairA(a);
    ex.GetValuePairB(b);
    ex.GetDoubles2(numbers);
    ex.GetSpectrumTypeKeys(tuples);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(a, EnhancedMSMSPair(10, 11));
    EXPECT_EQ(b, EnhancedMSMSPair(20, 21));
    EXPECT_EQ(numbers, ex.GetNumbers2());
    EXPECT_EQ(tuples, (std::vector<EnhancedMSMSTuple>{{1.5f, 2.5f}}));
}

TEST(EnhancedMSMSDataExTest, LayoutWithWideCountsAndRoundTrip)
{
    const EnhancedMSMSDataEx ex(EnhancedMSMSData(1, {2, 3}, {4, 5}, {EnhancedMSMSDataNode(6, {0.5f}, 7, {}, 8, {})}, {}));
    // Under flags 0x3 every list count takes eight bytes. After the head and the five i32 values
    // come one list per member: numbers1, values1 as a list of lists, numbers2, values2, numbers3,
    // values3, then the tuples.
    const Bytes expected = ByteBuilder()
                               .head(kDataExTag, 1, 1)
                               .i32(1).i32(2).i32(3).i32(4).i32(5)
                               .list(1, true).i32(6)
                               .list(1, true).list(1, true).f32(0.5f)
                               .list(1, true).i32(7)
                               .list(1, true).list(0, true)
                               .list(1, true).i32(8)
                               .list(1, true).list(0, true)
                               .list(0, true);
    EXPECT_EQ(qadotest::Serialize(ex, 0x3), expected);

    EnhancedMSMSDataEx back;
    IHeapBinary in(expected, 0x3);
    back.Deserialize(in);
    EXPECT_EQ(back, ex);

    // The same object is read a second time, from the narrow 4-byte-count form, and must then
    // equal only the second sample.
    const EnhancedMSMSDataEx sample(SampleData());
    const Bytes narrow = qadotest::Serialize(sample);
    IHeapBinary in2(narrow);
    back.Deserialize(in2);
    EXPECT_EQ(back, sample);
}

TEST(EnhancedMSMSDataExTest, OlderVersions)
{
    // In the 1.0 form the third list is read into numbers2. The reader maps the first two entries
    // (5 and 6) to 128 and 256 and keeps the last entry (7) as it is.
    const Bytes v10 = ByteBuilder()
                          .head(kDataExTag, 1, 0)
                          .i32(0).i32(0).i32(0).i32(0).i32(0)
                          .list(0).list(0)
                          .list(3).i32(5).i32(6).i32(7)
                          .list(0).list(0).list(0).list(0);
    EnhancedMSMSDataEx ex;
    IHeapBinary in(v10);
    ex.Deserialize(in);
    EXPECT_EQ(ex.GetNumbers2(), (std::vector<std::int32_t>{128, 256, 7}));

    // Version 0.9 is read as head only. The object keeps its earlier content, and the read
    // position stops after the 8 head bytes, leaving the trailing value unread.
    const Bytes v09 = ByteBuilder().head(kDataExTag, 0, 9).i32(42);
    EnhancedMSMSDataEx kept(SampleData());
    IHeapBinary in2(v09);
    kept.Deserialize(in2);
    EXPECT_EQ(kept, EnhancedMSMSDataEx(SampleData()));
    EXPECT_EQ(in2.GetReadPos(), 8);
}

}  // namespace enhanced_msms_data_test
}  // namespace KVRA::QADO
