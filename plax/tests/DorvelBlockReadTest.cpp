// Reading blocks of a store one after the other: a block and its header come in one read when the block is no
// larger than the ones before, in two when it is; either way the payload, its digest check and the checks of the
// header are those of a block read on its own.

#include <gtest/gtest.h>

#include "DorvelTestSupport.h"
#include "plaxtesting/ZekPayloads.h"

namespace dorvel_block_read_test {

using Dorvel::CDorvel;
using dorveltest::Payload;
using testsupport::dorvel::Bytes;
using testsupport::dorvel::Layout;
using testsupport::dorvel::MakeKeys;
using testsupport::dorvel::StoreBuilder;

class DorvelBlockRead : public dorveltest::StoreTest {};

Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Small, large, small and compressed blocks in turn, read in order and out of order, each block as stored.
TEST_F(DorvelBlockRead, BlocksOfEverySizeReadAsStored)
{
    const std::vector<std::size_t> sizes{3, 200000, 10, 5000, 70000, 1, 4096};
    StoreBuilder builder;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        builder.AddBlock(Dorvel::DATABLOCK_MISC, MakeKeys({static_cast<std::uint32_t>(k + 1)}),
                         Pattern(sizes[k], static_cast<std::uint8_t>(k)), k == 4);
    }
    CDorvel* store = CDorvel::GetDorvel(Write(builder), true);
    for (const std::uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 2u, 1u, 5u, 3u}) {
        bool checksumOK = false;
        EXPECT_EQ(Payload(*store, id, &checksumOK), Pattern(sizes[id - 1], static_cast<std::uint8_t>(id - 1)))
            << "block " << id;
        EXPECT_TRUE(checksumOK) << "block " << id;
    }
    EXPECT_FALSE(proxy.Warned("Checksum mismatch"));
    CDorvel::ReleaseDorvel(store, true, false);
}

// A block whose header names another id than the directory lists is refused before its payload is used, also
// when the block before it was read in the same read as its header.
TEST_F(DorvelBlockRead, AHeaderOfAnotherIdIsRefused)
{
    StoreBuilder builder;
    builder.AddBlock(Dorvel::DATABLOCK_MISC, MakeKeys({1}), Bytes{1, 2, 3});
    builder.AddBlock(Dorvel::DATABLOCK_MISC, MakeKeys({2}), Bytes{4, 5});
    Layout layout;
    builder.Build(&layout);
    builder.FlipByte(layout.sessions[0].blocks[1].position + 16);  // the low byte of the block's id
    CDorvel* store = CDorvel::GetDorvel(Write(builder, "id.zek"), true);
    EXPECT_EQ(Payload(*store, 1), (Bytes{1, 2, 3}));
    EXPECT_EQ(ErrorOf([&] { Payload(*store, 2); }), Dorvel::KRS_BLOCK_HEADER);
    EXPECT_TRUE(proxy.Warned("Read header's id mismatches what the directory says!"));
    EXPECT_FALSE(proxy.Warned("Checksum mismatch"));
    CDorvel::ReleaseDorvel(store, true, false);
}

}  // namespace dorvel_block_read_test
