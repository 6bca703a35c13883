/*
 * Tests ZlibCompress and ZlibUncompress, which fill a byte vector from a buffer, and CBinary's
 * Compress and Uncompress built on them. The cases cover round trips at default, best, fastest and
 * stored levels, and streams exchanged with zlib's own one-shot calls. They also check that every
 * failure leaves the output equal to a copy of the input, that bytes after the stream end are
 * ignored, and that an optional output-size limit holds. Other cases use the input buffer as the
 * output, and check CBinary's write position and flags.
 */
#include "ztl/Binary.h"
#include "ztl/ZlibBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zlib_buffer_test {

using namespace KVRA::ZTL::GENERIC;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// Bytes that deflate barely shrinks, so every stage produces several work buffers.
Bytes Noise(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes Compressed(const Bytes& plain, int level = 9) {
    Bytes out;
    // EXPECT_TRUE inside the helper records a failure in the calling test without stopping it.
    EXPECT_TRUE(ZlibCompress(plain.data(), plain.size(), out, level));
    return out;
}

}  // namespace

TEST(ZlibBuffer, RoundTripsAtEveryKindOfLevel) {
    struct Case {
        const char* name;
        Bytes plain;
        int level;
    };
    const Case cases[] = {
        {"short text, default level", Text("hello, hello, hello"), -1},
        {"250000 zeros, level 9", Bytes(250000, 0), 9},
        {"incompressible, level 1", Noise(300000), 1},
        {"stored, level 0", Noise(250001), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts non-empty, to prove that ZlibCompress replaces its contents instead of
        // appending.
        Bytes packed{1, 2, 3};  // earlier content is replaced
        ASSERT_TRUE(ZlibCompress(c.plain.data(), c.plain.size(), packed, c.level));
        // Six bytes are the minimum zlib stream: a two-byte header and a four-byte Adler-32
        // trailer.
        ASSERT_GE(packed.size(), 6u);
        EXPECT_EQ(packed[0] & 0x0F, 8) << "zlib header with deflate method";

        Bytes unpacked{9};
        ASSERT_TRUE(ZlibUncompress(packed.data(), packed.size(), unpacked));
        EXPECT_EQ(unpacked, c.plain);
    }
    // 250000 zero bytes must shrink below 1000 bytes at level 9.
    EXPECT_LT(Compressed(Bytes(250000, 0)).size(), 1000u);
}

TEST(ZlibBuffer, InteroperatesWithZlibsOwnOneShotCalls) {
    const Bytes plain = Noise(120000);
    // compressBound gives the largest size compress2 may need for this input.
    Bytes foreign(compressBound(plain.size()));
    uLongf foreignSize = foreign.size();
    ASSERT_EQ(compress2(foreign.data(), &foreignSize, plain.data(), plain.size(), 6), Z_OK);
    foreign.resize(foreignSize);
    Bytes out;
    ASSERT_TRUE(ZlibUncompress(foreign.data(), foreign.size(), out));
    EXPECT_EQ(out, plain);

    const Bytes ours = Compressed(plain);
    Bytes back(plain.size());
    uLongf backSize = back.size();
    // uncompress needs a destination of at least the plain size, and back is exactly that size.
    ASSERT_EQ(uncompress(back.data(), &backSize, ours.data(), ours.size()), Z_OK);
    EXPECT_EQ(back, plain);
}

TEST(ZlibBuffer, FailuresReturnFalseWithACopyOfTheInput) {
    const Bytes packed = Compressed(Bytes(250000, 7));
    // Cutting the last 5 bytes removes the Adler-32 trailer and one more byte.
    const Bytes cut(packed.begin(), packed.end() - 5);
    Bytes corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    const Bytes notZlib = Text("this is plain text, not a zlib stream");

    struct Case {
        const char* name;
        Bytes input;
    };
    const Case uncompressCases[] = {
        {"empty", Bytes{}},
        {"not a zlib stream", notZlib},
        {"stream cut short", cut},
        {"damaged stream", corrupt},
    };
    for (const Case& c : uncompressCases) {
        SCOPED_TRACE(c.name);
        // The output starts as {42, 43}, so the check proves that it is overwritten with the input
        // copy; for the empty case the result is empty.
        Bytes out{42, 43};
        EXPECT_FALSE(ZlibUncompress(c.input.data(), c.input.size(), out));
        EXPECT_EQ(out, c.input);
    }

    Bytes out{42};
    // Empty input fails compression, and the output becomes the empty copy of that input.
    EXPECT_FALSE(ZlibCompress(nullptr, 0, out, 9)) << "empty input";
    EXPECT_TRUE(out.empty());
    // Level 10 lies outside zlib's 0 to 9 range, so compression fails and the output becomes a
    // copy of the input.
    EXPECT_FALSE(ZlibCompress(notZlib.data(), notZlib.size(), out, 10)) << "invalid level";
    EXPECT_EQ(out, notZlib);
}

TEST(ZlibBuffer, IgnoresBytesAfterTheStreamEnd) {
    const Bytes plain = Text("payload");
    Bytes packed = Compressed(plain);
    packed.insert(packed.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    Bytes out;
    ASSERT_TRUE(ZlibUncompress(packed.data(), packed.size(), out));
    EXPECT_EQ(out, plain);
}

TEST(ZlibBuffer, InflationIsBoundedByTheLimit) {
    const Bytes packed = Compressed(Bytes(250000, 0));
    Bytes out;
    // The limit is inclusive: 249999 is one byte short of the 250000 plain bytes and fails,
    // leaving the packed copy, while exactly 250000 succeeds.
    EXPECT_FALSE(ZlibUncompress(packed.data(), packed.size(), out, 249999));
    EXPECT_EQ(out, packed);
    EXPECT_TRUE(ZlibUncompress(packed.data(), packed.size(), out, 250000));
    EXPECT_EQ(out.size(), 250000u);
}

TEST(ZlibBuffer, OutputMayBeTheInputBuffer) {
    const Bytes plain = Noise(150000);
    Bytes buffer = plain;
    // Passing the same vector as input and output must still compress and decompress correctly.
    ASSERT_TRUE(ZlibCompress(buffer.data(), buffer.size(), buffer, 9));
    ASSERT_TRUE(ZlibUncompress(buffer.data(), buffer.size(), buffer));
    EXPECT_EQ(buffer, plain);

    Bytes garbage = Text("garbage");
    EXPECT_FALSE(ZlibUncompress(garbage.data(), garbage.size(), garbage));
    EXPECT_EQ(garbage, Text("garbage"));
}

TEST(BinaryCompression, RoundTripLeavesTheWritePositionAtTheEnd) {
    const CBinary zeros(Bytes(250000, 0));
    CBinary packed(std::string("old content"));
    ASSERT_TRUE(zeros.Compress(packed, 9));
    EXPECT_LT(packed.GetLength(), 1000u);
    // After Compress, the write position stands at the end of the packed data.
    EXPECT_EQ(packed.GetWritePos(), packed.GetSize());

    CBinary unpacked;
    ASSERT_TRUE(packed.Uncompress(unpacked));
    EXPECT_EQ(unpacked, zeros);
    EXPECT_EQ(unpacked.GetWritePos(), 250000);

    CBinary inPlace = zeros;
    ASSERT_TRUE(inPlace.Compress(inPlace, 1));
    ASSERT_TRUE(inPlace.Uncompress(inPlace));
    EXPECT_EQ(inPlace, zeros);
}

TEST(BinaryCompression, FailureAssignsACopyOfTheInput) {
    CBinary notZlib(std::string("not a zlib stream"));
    notZlib.SetWritePos(SEEK_ORIGIN_BEGIN, 3);
    notZlib.SetFlags(kStreamFlagDefault | kStreamFlag64BitLengths);

    CBinary out(std::string("old"));
    EXPECT_FALSE(notZlib.Uncompress(out));
    EXPECT_EQ(out, notZlib);
    EXPECT_EQ(out.GetWritePos(), 3);
    EXPECT_EQ(out.GetFlags(), notZlib.GetFlags());

    // Level 42 is invalid, so Compress fails and the output is again a copy of the input.
    EXPECT_FALSE(notZlib.Compress(out, 42));
    EXPECT_EQ(out, notZlib);

    const CBinary empty;
    // An empty CBinary fails both ways and leaves the output empty.
    EXPECT_FALSE(empty.Compress(out, 9));
    EXPECT_EQ(out.GetLength(), 0u);
    EXPECT_FALSE(empty.Uncompress(out));
    EXPECT_EQ(out.GetLength(), 0u);
}

}  // namespace zlib_buffer_test
