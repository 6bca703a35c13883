/*
 * Checks the little-endian byte helpers and saturating float-to-integer truncation. Stores and
 * loads at an offset refuse to touch bytes outside the buffer, and appends write a value's bytes
 * lowest first. Decoding turns a buffer into whole elements only.
 */
#include "ztl/LittleEndian.h"
#include "ztl/NumericConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace little_endian_test {

using namespace KVRA::ZTL::GENERIC;

TEST(LittleEndian, StoreAndLoadAtOffsetsStayInsideTheBytes)
{
    std::array<std::uint8_t, 8> bytes{};
    // 0xBFA05001 at offset 4 fills bytes 4 to 7, lowest byte first: 01 50 A0 BF.
    EXPECT_TRUE(StoreLittleEndianAt<std::uint32_t>(bytes, 4, 0xBFA05001u));
    EXPECT_EQ((std::array<std::uint8_t, 8>{0, 0, 0, 0, 0x01, 0x50, 0xA0, 0xBF}), bytes);
    // A value reaching past the end, or an offset past the end, writes nothing.
    EXPECT_FALSE(StoreLittleEndianAt<std::uint32_t>(bytes, 5, 0xFFFFFFFFu));
    EXPECT_FALSE(StoreLittleEndianAt<std::uint8_t>(bytes, 9, 0xFF));
    // Byte 4 still holds 0x01, so the refused stores wrote nothing.
    EXPECT_EQ(0x01, bytes[4]);

    std::uint16_t half = 7;
    // Bytes 6 and 7 are A0 and BF, which read as 0xBFA0.
    EXPECT_TRUE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), 6, half));
    EXPECT_EQ(0xBFA0, half);
    EXPECT_FALSE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), 7, half));
    // An offset of SIZE_MAX must be refused rather than wrap around when the value size is added.
    EXPECT_FALSE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), SIZE_MAX, half));
    EXPECT_EQ(0xBFA0, half);  // unchanged after a refused load
}

TEST(LittleEndian, AppendWritesTheValueBytesInOrder)
{
    std::vector<std::uint8_t> bytes{0xAA};
    AppendLittleEndian<std::uint16_t>(bytes, 0x1234);
    // A float goes by its IEEE 754 bits: -1.0f is 0xBF800000, which is appended as 00 00 80 BF.
    AppendLittleEndian(bytes, -1.0f);
    EXPECT_EQ((std::vector<std::uint8_t>{0xAA, 0x34, 0x12, 0x00, 0x00, 0x80, 0xBF}), bytes);
}

TEST(NumericConversion, TruncationSaturatesAndMapsNaNToZero)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Truncation drops the fraction toward zero; a negative value for an unsigned type gives 0,
    // and so does NaN.
    EXPECT_EQ(-2, (TruncateToInteger<std::int32_t>(-2.7f)));
    EXPECT_EQ(2, (TruncateToInteger<std::int32_t>(2.999)));
    EXPECT_EQ(0u, (TruncateToInteger<std::uint32_t>(-2.7)));
    EXPECT_EQ(0u, (TruncateToInteger<std::uint32_t>(-0.5)));
    EXPECT_EQ(0, (TruncateToInteger<std::int32_t>(nan)));
    EXPECT_EQ(0u, (TruncateToInteger<std::uint32_t>(std::nanf(""))));
    // Out-of-range values clamp to the limits of the type. 4294967296.0 is 2^32, one past the
    // uint32 maximum, and 3e9f exceeds the int32 maximum.
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), (TruncateToInteger<std::int32_t>(1e30)));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), (TruncateToInteger<std::int32_t>(-1e30)));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), (TruncateToInteger<std::int32_t>(2147483647.0)));
    EXPECT_EQ(std::numeric_limits<std::uint32_t>::max(), (TruncateToInteger<std::uint32_t>(4294967296.0)));
    EXPECT_EQ(4294967295u, (TruncateToInteger<std::uint32_t>(4294967295.0)));
    EXPECT_EQ(std::numeric_limits<std::int64_t>::max(),
              (TruncateToInteger<std::int64_t>(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), (TruncateToInteger<std::int32_t>(3e9f)));
}

TEST(LittleEndian, ValuesOfConsecutiveElements)
{
    const std::vector<std::uint8_t> bytes{1, 0, 2, 0, 3};
    // Five bytes hold two 16-bit values and the odd last byte is dropped; too few bytes for one
    // 64-bit value give an empty result.
    EXPECT_EQ((std::vector<std::uint16_t>{1, 2}), DecodeLittleEndianValues<std::uint16_t>(bytes));
    EXPECT_TRUE(DecodeLittleEndianValues<std::uint64_t>(bytes).empty());
}

}  // namespace little_endian_test
