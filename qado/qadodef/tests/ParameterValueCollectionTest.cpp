/*
 * Tests that a parameter value collection is written as a record head followed by a counted list
 * of id/value pairs and read back. Reading also has to reject damaged bytes while keeping the
 * collection's content and the stream's flags. The file further checks the type GUIDs and record
 * names, that lookup takes the first pair with a given id, and that the per-column initialization
 * values raise an index exception past the last entry. Each archive test builds its expected bytes
 * with ByteBuilder and compares them with the serialized output.
 */
#include "qadodef/ParameterValueCollection.h"

#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include "ArchiveTestSupport.h"
#include "qadodef/QADOException.h"
#include "ztl/MagicNumber.h"

namespace KVRA::QADO {
namespace parameter_value_collection_test {

using qadotest::ByteBuilder;
using qadotest::Bytes;
using ZTL::GENERIC::IHeapBinary;

// Record tags of the three collection types as head() writes them; the tests compare these raw
// words only.
constexpr std::uint32_t kInt32Tag = 0xBFA51E3F;
constexpr std::uint32_t kReal64Tag = 0xBFAA7B60;
constexpr std::uint32_t kVecReal64Tag = 0xBFA37C73;

TEST(ParameterValueCollectionTest, EmptyInt32CollectionIsSixteenBytesAndReadsBackEmpty)
{
    // The head and an empty list (list tag plus zero count) are 8 bytes each, 16 in all.
    const Bytes bytes = qadotest::Serialize(ParameterValueCollectionExInt32());
    EXPECT_EQ(bytes, Bytes(ByteBuilder().head(kInt32Tag, 1, 0).list(0)));

    // Starts with one pair, so an empty result shows that Deserialize replaces the content rather
    // than appending; IsEof shows the whole record was consumed.
    ParameterValueCollectionExInt32 read{{1, 2}};
    IHeapBinary in(bytes);
    read.Deserialize(in);
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(in.IsEof());
}

TEST(ParameterValueCollectionTest, PairsAreWrittenWithoutPadding)
{
    ParameterValueCollectionExReal64 reals;
    reals.Add(7, 2.5);
    // Each pair is a 4-byte id followed directly by the 8-byte value, 12 bytes with no alignment
    // gap.
    EXPECT_EQ(qadotest::Serialize(reals), Bytes(ByteBuilder().head(kReal64Tag, 1, 0).list(1).i32(7).f64(2.5)));

    ParameterValueCollectionExInt32 ints{{-1, 5}, {3, -9}};
    const Bytes intBytes = qadotest::Serialize(ints);
    EXPECT_EQ(intBytes, Bytes(ByteBuilder().head(kInt32Tag, 1, 0).list(2).i32(-1).i32(5).i32(3).i32(-9)));
    ParameterValueCollectionExInt32 back;
    // The stream operator reads the same layout as Deserialize.
    IHeapBinary in(intBytes);
    in >> back;
    EXPECT_EQ(back, ints);
}

TEST(ParameterValueCollectionTest, WideCountsApplyToOuterAndInnerLists)
{
    ParameterValueCollectionExVecReal64 vectors;
    vectors.Add(3, {1.0, -0.5});
    vectors.Add(4, {});
    const std::uint32_t flags = 0x1 | 0x2 | 0x4;  // the tuple-tag option is ignored inside the record
    // With these flags both the outer pair count and each vector's element count take the wide
    // form (list(…, true)). The empty vector of id 4 still writes its zero count.
    const Bytes bytes = qadotest::Serialize(vectors, flags);
    EXPECT_EQ(bytes, Bytes(ByteBuilder()
                               .head(kVecReal64Tag, 1, 0)
                               .list(2, true)
                               .i32(3).list(2, true).f64(1.0).f64(-0.5)
                               .i32(4).list(0, true)));

    ParameterValueCollectionExVecReal64 back;
    IHeapBinary in(bytes, flags);
    back.Deserialize(in);
    EXPECT_EQ(back, vectors);
    // Reading must leave the stream's flags exactly as they were given.
    EXPECT_EQ(in.GetFlags(), flags);
}

TEST(ParameterValueCollectionTest, OlderVersionReadsNothingFurther)
{
    // A head with major version 0 makes Deserialize read only the 8-byte head and leave the
    // collection unchanged, so the read position stops at 8 before the pairs.
    const Bytes bytes = ByteBuilder().head(kInt32Tag, 0, 9).list(1).i32(1).i32(2);
    ParameterValueCollectionExInt32 kept{{8, 9}};
    IHeapBinary in(bytes);
    kept.Deserialize(in);
    EXPECT_EQ(kept, (ParameterValueCollectionExInt32{{8, 9}}));
    EXPECT_EQ(in.GetReadPos(), 8);

    // A newer minor version is read with the 1.0 layout.
    ParameterValueCollectionExInt32 newer;
    // Minor version 3 of major 1 is accepted and decoded like 1.0.
    const Bytes newerBytes = ByteBuilder().head(kInt32Tag, 1, 3).list(1).i32(1).i32(2);
    IHeapBinary in2(newerBytes);
    newer.Deserialize(in2);
    EXPECT_EQ(newer, (ParameterValueCollectionExInt32{{1, 2}}));
}

TEST(ParameterValueCollectionTest, DamagedRecordsFailAndKeepContent)
{
    const ParameterValueCollectionExReal64 original{{1, 1.5}};
    struct Case {
        const char* name;
        Bytes bytes;
        long code;  // foundation error code, -2 for another exception type
    };
    // Each case damages one part: the record tag, the list tag, a count of 0x7FFFFFFF pairs with
    // only 4 bytes behind it, or a pair whose 8-byte value has only 4 bytes.
    const Case cases[] = {
        {"wrong record tag", ByteBuilder().head(kInt32Tag, 1, 0).list(0), 25},
        {"wrong list tag", ByteBuilder().head(kReal64Tag, 1, 0).u32(0xBFA00004).u32(0), 25},
        {"count beyond the data", ByteBuilder().head(kReal64Tag, 1, 0).list(0x7FFFFFFF).i32(1), 21},
        {"short pair", ByteBuilder().head(kReal64Tag, 1, 0).list(1).i32(1).u32(0), 21},
    };
    for (const Case& c : cases) {
        // A fresh copy per case; comparing it with the original afterwards shows a failed read
        // changes no content, and the flag check shows the flags are restored even on the error
        // path.
        ParameterValueCollectionExReal64 target = original;
        IHeapBinary in(c.bytes, 0x1 | 0x4);
        EXPECT_EQ(qadotest::SuppCode([&] { target.Deserialize(in); }), c.code) << c.name;
        EXPECT_EQ(target, original) << c.name;
        EXPECT_EQ(in.GetFlags(), 0x1u | 0x4u) << c.name;
    }

    ParameterValueCollectionExVecReal64 vectors;
    // The inner vector claims 1000000 doubles but holds one, which fails with the same code 21 as
    // an outer count beyond the data.
    const Bytes innerBytes = ByteBuilder().head(kVecReal64Tag, 1, 0).list(1).i32(1).list(1000000).f64(1.0);
    IHeapBinary inner(innerBytes);
    EXPECT_EQ(qadotest::SuppCode([&] { vectors.Deserialize(inner); }), 21);

    ParameterValueCollectionExInt32 wide;
    // A wide count of 2^32 does not fit the narrower count type, so boost's numeric cast throws
    // positive_overflow instead of a foundation error code.
    const Bytes hugeBytes = ByteBuilder().head(kInt32Tag, 1, 0).list(0x100000000ull, true);
    IHeapBinary huge(hugeBytes, 0x3);
    EXPECT_THROW(wide.Deserialize(huge), boost::numeric::positive_overflow);
}

TEST(ParameterValueCollectionTest, TypeGuidsAndRecordNames)
{
    // Each element type has a fixed GUID, reachable as a CGuid from an instance or as text through
    // TypeGuidString.
    EXPECT_EQ(ParameterValueCollectionExInt32().GetTypeGuid(), ZTL::GENERIC::CGuid("2A1B7298-02B6-4384-BC47-912342E9A59E"));
    EXPECT_EQ(ParameterValueCollectionExReal64().GetTypeGuid(), ZTL::GENERIC::CGuid("F5CA6623-AB07-4F35-9C53-0461C9140534"));
    EXPECT_EQ(ParameterValueCollectionExVecReal64::TypeGuidString(), "EC8600F5-471D-4233-A9D7-38EE94935E86");
    // The record name is also defined for element types that have no alias in this file.
    EXPECT_STREQ(ParameterValueCollectionRecordName<std::vector<std::string>>(), "ParameterValueCollectionExVecString");
    // The magic-number registry maps the record tag back to the record name.
    EXPECT_EQ(ZTL::GENERIC::CMagicNumber::GetName(kVecReal64Tag), "ParameterValueCollectionExVecReal64");
}

TEST(ParameterValueCollectionTest, FindTakesFirstPairWithId)
{
    // Two pairs share id 5; the lookup returns the first value (1). A failed lookup leaves the
    // output at its previous value.
    const ParameterValueCollectionExInt32 ints{{5, 1}, {5, 2}};
    std::int32_t value = 0;
    EXPECT_TRUE(FindParameterValue(value, 5, ints));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(FindParameterValue(value, 6, ints));
    EXPECT_EQ(value, 1);
    std::vector<double> list{9.0};
    // A failed lookup on an empty vector collection leaves the caller's list untouched.
    EXPECT_FALSE(FindParameterValue(list, 1, ParameterValueCollectionExVecReal64()));
    EXPECT_EQ(list, std::vector<double>{9.0});
    ParameterValueCollectionExString texts;
    texts.Add(2, "two");
    std::string text;
    // The member Find gives the same result as the free FindParameterValue.
    EXPECT_TRUE(texts.Find(text, 2));
    EXPECT_EQ(text, "two");
}

TEST(ParameterValueCollectionTest, ColumnInitializationValues)
{
    // int32 columns have 8 entries; indices 4 to 7 give 255, 255, 255 and -1.
    const std::int32_t expected[] = {0, 0, 0, 0, 255, 255, 255, -1};
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(GetInitializationValue<std::int32_t>(i), expected[i]) << i;
    }
    // float has 4 entries, so index 3 is the last valid one; the pair type has a single entry of
    // (-1, -1), and the vector type gives an empty vector.
    EXPECT_EQ(GetInitializationValue<float>(3), -1.0f);
    EXPECT_EQ((GetInitializationValue<std::pair<float, float>>(0)), std::make_pair(-1.0f, -1.0f));
    EXPECT_TRUE(GetInitializationValue<std::vector<float>>(0).empty());

    const auto expectIndexError = [](const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const CQADOInvalidIndexException& e) {
            EXPECT_EQ(e.GetCode(), 32);
            EXPECT_EQ(e.GetLine(), 24);
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
    expectIndexError([] { GetInitializationValue<float>(4); },
                     "invalid index for initialization value: 4 , maximum number of entries : 4");
    expectIndexError([] { GetInitializationValue<std::pair<float, float>>(1); },
                     "invalid index for initialization value: 1 , maximum number of entries : 1");
    expectIndexError([] { GetInitializationValue<std::int32_t>(8); },
                     "invalid index for initialization value: 8 , maximum number of entries : 8");
}

}  // namespace parameter_value_collection_test
}  // namespace KVRA::QADO
