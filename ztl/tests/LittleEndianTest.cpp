#include "ztl/LittleEndian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace KVRA::ZTL::GENERIC;

TEST(LittleEndian, StoreAndLoadAtOffsetsStayInsideTheBytes)
{
    std::array<std::uint8_t, 8> bytes{};
    EXPECT_TRUE(StoreLittleEndianAt<std::uint32_t>(bytes, 4, 0xBFA05001u));
    EXPECT_EQ((std::array<std::uint8_t, 8>{0, 0, 0, 0, 0x01, 0x50, 0xA0, 0xBF}), bytes);
    // A value reaching past the end, or an offset past the end, writes nothing.
    EXPECT_FALSE(StoreLittleEndianAt<std::uint32_t>(bytes, 5, 0xFFFFFFFFu));
    EXPECT_FALSE(StoreLittleEndianAt<std::uint8_t>(bytes, 9, 0xFF));
    EXPECT_EQ(0x01, bytes[4]);

    std::uint16_t half = 7;
    EXPECT_TRUE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), 6, half));
    EXPECT_EQ(0xBFA0, half);
    EXPECT_FALSE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), 7, half));
    EXPECT_FALSE(LoadLittleEndianAt(std::span<const std::uint8_t>(bytes), SIZE_MAX, half));
    EXPECT_EQ(0xBFA0, half);  // unchanged after a refused load
}

TEST(LittleEndian, AppendWritesTheValueBytesInOrder)
{
    std::vector<std::uint8_t> bytes{0xAA};
    AppendLittleEndian<std::uint16_t>(bytes, 0x1234);
    AppendLittleEndian(bytes, -1.0f);
    EXPECT_EQ((std::vector<std::uint8_t>{0xAA, 0x34, 0x12, 0x00, 0x00, 0x80, 0xBF}), bytes);
}
