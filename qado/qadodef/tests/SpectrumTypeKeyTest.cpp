/*
 * Tests SpectrumTypeKey, a key of three mode fields and a signed level. In a new key every field
 * is a wildcard: 254 for the modes and 0 for the level. Sorting puts keys with fewer wildcards
 * first and then compares the fields, the modes as signed values and the level as unsigned. Merge
 * fills wildcards from the other key and marks conflicting fields with 255 or a level of -1, which
 * makes the key invalid. The archive tests cover the record layout, skipping an old version and
 * failing on a wrong tag.
 */
#include "qadodef/SpectrumTypeKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ArchiveTestSupport.h"

namespace KVRA::QADO {
namespace spectrum_type_key_test {

TEST(SpectrumTypeKeyTest, NewKeyMatchesEverything)
{
    const SpectrumTypeKey key;
    // A default key is (254, 254, 254, 0); it is valid and counts all 4 fields as wildcards.
    EXPECT_EQ(key, SpectrumTypeKey(254, 254, 254, 0));
    EXPECT_TRUE(key.IsValid());
    EXPECT_EQ(key.WildcardCount(), 4);
}

TEST(SpectrumTypeKeyTest, Ordering)
{
    const struct {
        SpectrumTypeKey lower;
        SpectrumTypeKey higher;
    } cases[] = {
        {{1, 1, 1, 2}, {1, 1, 254, 2}},
        {{0, 0, 0, 1}, {0, 0, 0, 2}},
        {{0, 0, 0, 2}, {0, 0, 0, -1}},          // level compared as unsigned
        {{1, 2, 3, 4}, SpectrumTypeKey()},       // fully specified before the new key
        {{255, 255, 255, -1}, SpectrumTypeKey()},
        {{1, 1, 1, 0}, {254, 1, 1, 2}},          // equal wildcard counts: polarity decides
        {{0, 1, 9, 9}, {0, 2, 0, 0}},            // fewer wildcards beats field order
        {{0, 0x80000000u, 0, 1}, {0, 1, 0, 1}},  // modes compared as signed
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.lower < c.higher) << c.lower.ToString() << " < " << c.higher.ToString();
        EXPECT_FALSE(c.higher < c.lower) << c.higher.ToString() << " < " << c.lower.ToString();
        EXPECT_TRUE(SpectrumTypeKey::Matches(c.lower, c.higher));
    }
    // Equal keys are not less than each other, as std::sort needs.
    EXPECT_FALSE(SpectrumTypeKey(1, 2, 3, 4) < SpectrumTypeKey(1, 2, 3, 4));
}

TEST(SpectrumTypeKeyTest, MergeAndValidity)
{
    const struct {
        SpectrumTypeKey a;
        SpectrumTypeKey b;
        SpectrumTypeKey merged;
        bool valid;
    } cases[] = {
        {{1, 254, 3, 0}, {1, 2, 4, 2}, {1, 2, 255, 2}, false},
        {{1, 2, 3, 0}, {254, 254, 254, 0}, {1, 2, 3, 0}, true},
        {{254, 254, 254, 0}, {0, 1, 2, 3}, {0, 1, 2, 3}, true},
        {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, -1}, false},
        {{0, 1, 2, -1}, {0, 1, 2, 0}, {0, 1, 2, -1}, false},
        {{255, 1, 2, 3}, {254, 1, 2, 3}, {255, 1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        const SpectrumTypeKey merged = SpectrumTypeKey::Merge(c.a, c.b);
        EXPECT_EQ(merged, c.merged) << c.a.ToString() << " + " << c.b.ToString() << " = " << merged.ToString();
        EXPECT_EQ(merged.IsValid(), c.valid) << merged.ToString();
        // Merge is symmetric: swapping the arguments gives the same key.
        EXPECT_EQ(SpectrumTypeKey::Merge(c.b, c.a), c.merged);
    }
}

TEST(SpectrumTypeKeyTest, SortingPutsSpecificKeysFirst)
{
    // Sorted order is fully specified keys by field, then the key with two mode wildcards, then
    // the all-wildcard default key.
    std::vector<SpectrumTypeKey> keys{SpectrumTypeKey(), {0, 254, 254, 0}, {0, 1, 1, 2}, {0, 1, 1, 1}};
    std::sort(keys.begin(), keys.end());
    const std::vector<SpectrumTypeKey> expected{{0, 1, 1, 1}, {0, 1, 1, 2}, {0, 254, 254, 0}, SpectrumTypeKey()};
    EXPECT_EQ(keys, expected);
}

}  // namespace spectrum_type_key_test
}  // namespace KVRA::QADO


namespace KVRA::QADO {
namespace spectrum_type_key_test {

using qadotest::ByteBuilder;
using qadotest::Bytes;

// Record tag of the key as head() writes it; compared as a raw word only.
constexpr std::uint32_t kKeyTag = 0xBFAC013F;

TEST(SpectrumTypeKeyArchiveTest, RoundTripAndLayout)
{
    const SpectrumTypeKey key(1, 2, 255, -1);
    const Bytes bytes = qadotest::Write([&](ZTL::GENERIC::OBinaryBase& s) { key.Serialize(s); });
    // The layout is the head, then the three modes as u32 and the level as i32; invalid values
    // such as 255 and -1 are written as they are.
    EXPECT_EQ(bytes, Bytes(ByteBuilder().head(kKeyTag, 1, 0).u32(1).u32(2).u32(255).i32(-1)));
    SpectrumTypeKey back;
    ZTL::GENERIC::IHeapBinary in(bytes);
    back.Deserialize(in);
    EXPECT_EQ(back, key);
}

TEST(SpectrumTypeKeyArchiveTest, OldVersionKeepsKeyAndWrongTagFails)
{
    // Major version 0 makes Deserialize read only the 8-byte head and keep the key's previous
    // value.
    const Bytes old = ByteBuilder().head(kKeyTag, 0, 5).u32(1).u32(1).u32(1).i32(1);
    SpectrumTypeKey key(3, 3, 3, 3);
    ZTL::GENERIC::IHeapBinary in(old);
    key.Deserialize(in);
    EXPECT_EQ(key, SpectrumTypeKey(3, 3, 3, 3));
    EXPECT_EQ(in.GetReadPos(), 8);

    const Bytes wrong = ByteBuilder().head(0xBFA00001, 1, 0);
    ZTL::GENERIC::IHeapBinary in2(wrong);
    // A head whose tag is not the key tag fails with code 25, the same code as a wrong record tag
    // in the collection tests.
    EXPECT_EQ(qadotest::SuppCode([&] { key.Deserialize(in2); }), 25);
}

}  // namespace spectrum_type_key_test
}  // namespace KVRA::QADO
