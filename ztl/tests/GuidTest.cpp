/*
 * Checks CGuid: its text form, and the 16 stored bytes in which the first three fields are
 * little-endian. It also covers parsing with and without braces or parentheses, ordering by field
 * values, and nil and random creation.
 */
#include "ztl/Guid.h"
#include "ztl/ZtlException.h"

#include <gtest/gtest.h>

#include <set>

namespace guid_test {

using namespace KVRA::ZTL::GENERIC;

TEST(Guid, TextAndStoredBytesUseWindowsLayout)
{
    const CGuid guid("00112233-4455-6677-8899-AABBCCDDEEFF");
    // Data1, Data2 and Data3 are stored lowest byte first, so 00112233 becomes 33 22 11 00, while
    // the eight Data4 bytes keep their text order.
    const CGuid::Bytes expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    CGuid::Bytes bytes{};
    guid.GetGUID(bytes);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(guid.GetData1(), 0x00112233u);
    EXPECT_EQ(guid.GetData2(), 0x4455u);
    EXPECT_EQ(guid.GetData3(), 0x6677u);
    EXPECT_EQ(guid.GetData4()[0], 0x88);
    // ToString writes lowercase hex whatever the case of its input.
    EXPECT_EQ(guid.ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(CGuid::FromBytes(expected), guid);
    EXPECT_EQ(CGuid(0x00112233u, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}), guid);
}

TEST(Guid, TryParseForms)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // An enclosing pair must be braces or parentheses and must match. Each group needs its exact
    // count of hex digits, with hyphens only at their places.
    const Case cases[] = {
        {"00112233-4455-6677-8899-aabbccddeeff", true},
        {"{00112233-4455-6677-8899-aabbccddeeff}", true},
        {"(00112233-4455-6677-8899-AABBCCDDEEFF)", true},
        {"{00112233-4455-6677-8899-aabbccddeeff)", false},
        {"[00112233-4455-6677-8899-aabbccddeeff]", false},
        {"00112233-4455-6677-8899-aabbccddeef", false},
        {"{00112233-4455-6677-8899-aabbccddeeff", false},
        {"00112233-4455-6677-8899-aabbccddeeg0", false},
        {"00112233+4455-6677-8899-aabbccddeeff", false},
        {"0011223-34455-6677-8899-aabbccddeeff", false},
        {"", false},
    };
    for (const Case& c : cases) {
        CGuid guid(0x1u, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11});
        const CGuid before = guid;
        // ok starts as the opposite of the expected result, so the test proves that TryParse
        // writes it.
        bool ok = !c.ok;
        guid.TryParse(c.text, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(guid.ToString(), "00112233-4455-6677-8899-aabbccddeeff") << c.text;
        } else {
            // A failed parse leaves the identifier as it was.
            EXPECT_EQ(guid, before) << c.text;
        }
    }
    // The text constructor throws instead of reporting failure.
    EXPECT_THROW(CGuid("not a guid"), GuidGenerationException);
}

TEST(Guid, OrderingComparesFieldsAsNumbers)
{
    // Data1 0x00000100 is greater than 0x00000001 although its first stored byte is smaller.
    const CGuid small("00000001-0000-0000-0000-000000000000");
    const CGuid large("00000100-0000-0000-0000-000000000000");
    // Stored bytes put the lowest byte of Data1 first, so comparing raw bytes would order these
    // two the other way.
    ASSERT_GT(small.GetBytes()[0], large.GetBytes()[0]);
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    EXPECT_TRUE(CGuid("00000000-0001-0000-0000-000000000000") < CGuid("00000000-0100-0000-0000-000000000000"));
    EXPECT_TRUE(CGuid("00000000-0000-00ff-0000-000000000000") < CGuid("00000000-0000-0100-0000-000000000000"));
    EXPECT_TRUE(CGuid("00000000-0000-0000-00ff-000000000000") < CGuid("00000000-0000-0000-0100-000000000000"));
    // The Data4 bytes compare in text order, down to the last one.
    EXPECT_TRUE(CGuid("ffffffff-ffff-ffff-0000-000000000000") < CGuid("ffffffff-ffff-ffff-0000-000000000001"));
    // Equal identifiers are not less than each other.
    EXPECT_FALSE(small < CGuid(small));
}

TEST(Guid, NilAndCreate)
{
    const CGuid nil;
    EXPECT_TRUE(nil.IsNil());
    EXPECT_FALSE(static_cast<bool>(nil));
    EXPECT_EQ(nil.ToString(), "00000000-0000-0000-0000-000000000000");

    const CGuid a = CGuid::Create();
    const CGuid b = CGuid::Create();
    EXPECT_TRUE(static_cast<bool>(a));
    EXPECT_NE(a, b);
    // A random identifier shows its version 4 and its variant in the text form.
    const std::string text = a.ToString();
    // Position 14 holds the version digit and position 19 the variant digit, which for this
    // variant is 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    // The text form parses back to the same value.
    EXPECT_EQ(CGuid(text), a);
}

}  // namespace guid_test
