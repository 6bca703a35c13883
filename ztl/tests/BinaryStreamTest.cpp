/*
 * Exercises the library's byte streams through gtest: heap readers and writers over vectors, a
 * reader over a CBinary, a history reader that keeps and replays bytes drawn from an inner stream,
 * and file readers and writers. Library failures are checked through ExpectSupp, which catches
 * CZtlSuppException and compares both its code and the message built from the given argument. File
 * failures surface as std::ios_base::failure instead. Each test builds its own streams, so nothing
 * is shared between tests except the temporary files of the file tests.
 */
#include "ztl/Binary.h"
#include "ztl/BinaryStream.h"
#include "ztl/FileBinary.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <numeric>

#include <boost/numeric/conversion/cast.hpp>

#include "BinaryTestSupport.h"

namespace binary_stream_test {

using namespace KVRA::ZTL::GENERIC;
using ztltest::ExpectSupp;

namespace {

// Returns n bytes counting up from 1, so the byte at offset k holds k+1 and a read shows where it
// came from. Above 255 the values wrap modulo 256, which is why the last of 3000 bytes equals
// static_cast<uint8_t>(3000).
std::vector<std::uint8_t> Iota(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

// Writes raw bytes through a plain binary ofstream, so the failure test's input does not depend on
// OFileBinary. The file is flushed and closed when out leaves scope.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(HeapBinary, ReadPastEndKeepsPositionAndNamesTheRequest)
{
    const auto bytes = Iota(4);
    IHeapBinary stream(bytes);
    std::array<std::uint8_t, 8> out{};
    // An over-long Read throws code 21 and leaves the position at 0, so a shorter request can
    // still follow.
    ExpectSupp([&] { stream.Read(out.data(), 8); }, 21, "Trying to read 8 bytes from buffer of size 4 at offset 0");
    EXPECT_EQ(stream.GetReadPos(), 0);

    stream.Read(out.data(), 3);
    // After 3 of the 4 bytes are read, Read(2) fails and reports offset 3. ReadSome then returns
    // the single byte left (value 4) instead of throwing, and leaves the stream at its end.
    ExpectSupp([&] { stream.Read(out.data(), 2); }, 21, "Trying to read 2 bytes from buffer of size 4 at offset 3");
    EXPECT_EQ(stream.GetReadPos(), 3);
    EXPECT_EQ(stream.ReadSome(out.data(), 8), 1u);
    EXPECT_EQ(out[0], 4);
    EXPECT_TRUE(stream.IsEof());
    stream.Read(out.data(), 0);  // nothing to do, even at the end
}

TEST(HeapBinary, ReadSomeAndSkipStopAtTheEnd)
{
    const auto bytes = Iota(4);
    IHeapBinary stream(bytes);
    std::array<std::uint8_t, 8> out{};
    // ReadSome clamps to the 4 bytes available rather than failing.
    EXPECT_EQ(stream.ReadSome(out.data(), 8), 4u);
    EXPECT_EQ(out[3], 4);

    stream.SetReadPos(SEEK_ORIGIN_BEGIN, 1);
    // Skip clamps at the end: from 1, skipping 10 stops at 4 while skipping 2 lands at 3.
    stream.Skip(10);
    EXPECT_EQ(stream.GetReadPos(), 4);
    stream.SetReadPos(SEEK_ORIGIN_BEGIN, 1);
    stream.Skip(2);
    EXPECT_EQ(stream.GetReadPos(), 3);
    stream.Skip(kSkipToEnd);
    EXPECT_TRUE(stream.IsEof());
}

TEST(HeapBinary, SetReadPosOrigins)
{
    const auto bytes = Iota(10);
    struct Case {
        std::uint32_t origin;
        std::int64_t offset;
        std::int64_t expected;  // -1: code 24, position unchanged
    };
    // Every case starts at position 4 of a 10-byte stream. BEGIN uses the offset as the position
    // in 0..10. CURRENT adds it to 4, so +2 gives 6 and -4 gives 0, while -5 and +7 leave the
    // range. END subtracts it from the size, so 1 gives 9 and 10 gives 0, while negatives and 11
    // fail. INT64_MIN and INT64_MAX must be rejected, not wrapped into range. Origin 7 leaves the
    // position at 4 without failing.
    const Case cases[] = {
        {SEEK_ORIGIN_BEGIN, 10, 10}, {SEEK_ORIGIN_BEGIN, 0, 0},    {SEEK_ORIGIN_BEGIN, 11, -1},
        {SEEK_ORIGIN_BEGIN, -1, -1}, {SEEK_ORIGIN_CURRENT, 2, 6},  {SEEK_ORIGIN_CURRENT, -4, 0},
        {SEEK_ORIGIN_CURRENT, -5, -1}, {SEEK_ORIGIN_CURRENT, 7, -1}, {SEEK_ORIGIN_END, 1, 9},
        {SEEK_ORIGIN_END, 10, 0},    {SEEK_ORIGIN_END, -1, -1},    {SEEK_ORIGIN_END, 11, -1},
        {SEEK_ORIGIN_END, INT64_MIN, -1}, {SEEK_ORIGIN_CURRENT, INT64_MAX, -1}, {7, 3, 4},
    };
    for (const auto& c : cases) {
        IHeapBinary stream(bytes);
        // A fresh stream per case keeps a failed seek from affecting the next case.
        stream.SetReadPos(SEEK_ORIGIN_BEGIN, 4);
        if (c.expected < 0) {
            ExpectSupp([&] { stream.SetReadPos(c.origin, c.offset); }, 24, "");
            EXPECT_EQ(stream.GetReadPos(), 4) << c.origin << "/" << c.offset;
        } else {
            stream.SetReadPos(c.origin, c.offset);
            EXPECT_EQ(stream.GetReadPos(), c.expected) << c.origin << "/" << c.offset;
        }
    }
    IHeapBinary stream(bytes);
    stream.SetReadPos(SEEK_ORIGIN_BEGIN, 10);
    EXPECT_TRUE(stream.IsEof());
    // The three-argument overload with zeros returns to 0, after which IsEof is false again.
    stream.SetReadPos(0, 0, 0);
    EXPECT_EQ(stream.GetReadPos(), 0);
    EXPECT_FALSE(stream.IsEof());
}

TEST(HeapBinary, EmptyRange)
{
    // A stream over an empty pointer range is at its end from the start. A zero-length Read
    // succeeds, ReadSome returns 0, and any positive Read throws code 21.
    IHeapBinary stream(nullptr, nullptr);
    std::uint8_t byte = 0;
    EXPECT_TRUE(stream.IsEof());
    EXPECT_EQ(stream.GetSize(), 0);
    stream.Read(&byte, 0);
    EXPECT_EQ(stream.ReadSome(&byte, 1), 0u);
    ExpectSupp([&] { stream.Read(&byte, 1); }, 21, "Trying to read 1 bytes from buffer of size 0 at offset 0");
    // Flags default to 1; the constructor's second argument replaces them, as the vector-based
    // stream with 3 shows.
    EXPECT_EQ(stream.GetFlags(), 1u);
    EXPECT_EQ(IHeapBinary(std::vector<std::uint8_t>{}, 3).GetFlags(), 3u);
}

TEST(BinaryReader, EmptyBufferAndNullDestination)
{
    const CBinary empty;
    CBinaryReader reader(empty);
    std::uint8_t byte = 0;
    // Unlike IHeapBinary, CBinaryReader over an empty buffer rejects even a zero-length Read with
    // code 2, yet ReadSome still returns 0.
    ExpectSupp([&] { reader.Read(&byte, 0); }, 2, "");
    EXPECT_EQ(reader.ReadSome(&byte, 1), 0u);

    const CBinary full(std::string("ab"));
    CBinaryReader fullReader(full, 2);
    EXPECT_EQ(fullReader.GetFlags(), 2u);
    // A null destination gets code 2 from Read and 0 from ReadSome. Neither moves the position,
    // since the next Read still yields 'a'.
    ExpectSupp([&] { fullReader.Read(nullptr, 1); }, 2, "");
    EXPECT_EQ(fullReader.ReadSome(nullptr, 1), 0u);
    fullReader.Read(&byte, 1);
    EXPECT_EQ(byte, 'a');
    // One byte is consumed, so 2 more exceed the 2-byte buffer at offset 1.
    ExpectSupp([&] { fullReader.Read(&byte, 2); }, 21, "Trying to read 2 bytes from buffer of size 2 at offset 1");
}

TEST(HeapWriter, GrowOverwriteAndPosition)
{
    CBinary binary;
    const std::uint8_t two[] = {1, 2};
    binary.Write(two, 2);
    binary.SetWritePos(SEEK_ORIGIN_BEGIN, 1);
    const std::uint8_t three[] = {7, 8, 9};
    // Writing 3 bytes at position 1 of {1,2} overwrites one byte and appends two, giving
    // {1,7,8,9}. The write position ends just after the last byte written.
    binary.Write(three, 3);
    EXPECT_EQ(binary.GetSize(), 4);
    EXPECT_EQ(binary.GetWritePos(), 4);
    EXPECT_EQ(binary.GetBuffer(), (std::vector<std::uint8_t>{1, 7, 8, 9}));

    binary.SetWritePos(SEEK_ORIGIN_BEGIN, 0);
    const std::uint8_t five = 5;
    // A write inside the buffer overwrites in place and keeps the size.
    binary.Write(&five, 1);
    EXPECT_EQ(binary.GetBuffer(), (std::vector<std::uint8_t>{5, 7, 8, 9}));
    EXPECT_EQ(binary.GetWritePos(), 1);

    // Seeks outside 0..size throw code 24 and keep the position: 5 is past a size of 4, and END
    // with -1 is one past the end.
    ExpectSupp([&] { binary.SetWritePos(SEEK_ORIGIN_BEGIN, 5); }, 24, "");
    ExpectSupp([&] { binary.SetWritePos(SEEK_ORIGIN_END, -1); }, 24, "");
    EXPECT_EQ(binary.GetWritePos(), 1);
    binary.SetWritePos(SEEK_ORIGIN_END, 0);
    EXPECT_EQ(binary.GetWritePos(), 4);

    binary.SetSize(6);  // new bytes are zero, position kept
    EXPECT_EQ(binary.GetBuffer(), (std::vector<std::uint8_t>{5, 7, 8, 9, 0, 0}));
    EXPECT_EQ(binary.GetWritePos(), 4);
    // Shrinking below the write position pulls it back to the new size, 2.
    binary.SetSize(2);
    EXPECT_EQ(binary.GetWritePos(), 2);
    binary.Clear();
    EXPECT_EQ(binary.GetSize(), 0);
    EXPECT_EQ(binary.GetWritePos(), 0);
}

TEST(HeapWriter, WritePastAGapZeroFills)
{
    OHeapBinary heap;
    // SetSize on an empty writer zero-fills 3 bytes, and a write at END 0 appends after them.
    heap.SetSize(3);
    heap.SetWritePos(SEEK_ORIGIN_END, 0);
    const std::uint8_t x = 0xAA;
    heap.Write(&x, 1);
    EXPECT_EQ(heap.GetBuffer(), (std::vector<std::uint8_t>{0, 0, 0, 0xAA}));
}

TEST(Binary, ValueSemantics)
{
    // Building from a string copies its characters and puts the write position at its end, 3.
    CBinary original(std::string("xyz"));
    EXPECT_EQ(original.GetWritePos(), 3);
    original.SetFlags(7);
    original.SetWritePos(SEEK_ORIGIN_BEGIN, 1);

    const CBinary copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.GetFlags(), 1u);  // a new stream starts with the default flags
    // The copy keeps the write position of 1. The const_cast is needed only to call GetWritePos on
    // the const copy.
    EXPECT_EQ(const_cast<CBinary&>(copy).GetWritePos(), 1);

    CBinary assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetFlags(), 7u);  // assignment takes the flags along
    EXPECT_EQ(assigned.GetWritePos(), 1);
    EXPECT_EQ(assigned, original);

    // Shrinking one side makes them unequal, so equality compares content.
    assigned.SetSize(2);
    EXPECT_NE(assigned, original);
    EXPECT_EQ(assigned.GetAsByteArray(), (std::vector<std::uint8_t>{'x', 'y'}));
    EXPECT_EQ(*original.GetData(), 'x');
    // GetData on an empty CBinary throws code 20 through both the non-const and const overloads.
    ExpectSupp([] { CBinary().GetData(); }, 20, "");
    ExpectSupp([] { static_cast<const CBinary&>(CBinary()).GetData(); }, 20, "");
}

TEST(Binary, ReserveGrowsByAtLeastTheStep)
{
    CBinary binary;
    // Even a small request raises the capacity to at least 8192.
    binary.Reserve(10);
    EXPECT_GE(binary.GetBuffer().capacity(), 8192u);
    const std::size_t before = binary.GetBuffer().capacity();
    binary.Reserve(static_cast<std::uint32_t>(before));  // enough already: unchanged
    EXPECT_EQ(binary.GetBuffer().capacity(), before);
    // Exceeding the capacity by one grows it to at least twice the old value plus 8192, e.g. from
    // 8192 to at least 24576.
    binary.Reserve(static_cast<std::uint32_t>(before + 1));
    EXPECT_GE(binary.GetBuffer().capacity(), 2 * before + 8192);
}

TEST(HistoryBinary, ReplaysKeptBytesThenReadsOn)
{
    const auto bytes = Iota(16);
    IHeapBinary inner(bytes);
    // With recording on, each byte drawn from inner is kept, so SetHistoryPos can rewind into it.
    IHistoryBinary history(inner, true);
    std::array<std::uint8_t, 12> out{};
    history.Read(out.data(), 8);
    history.SetHistoryPos(0);
    // The 4 bytes fetched from inner are kept as well, so the kept length becomes 12.
    history.Read(out.data(), 12);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[11], 12);
    EXPECT_EQ(inner.GetReadPos(), 12);  // 8 came from the kept bytes, 4 from the inner stream
    EXPECT_EQ(history.GetKeptLength(), 12u);
    // The replay position may range over 0 to the kept length; 13 exceeds the 12 kept bytes and
    // throws code 24.
    ExpectSupp([&] { history.SetHistoryPos(13); }, 24, "");
    history.SetHistoryPos(12);
    // The replay is exhausted at 12, but inner still holds 4 bytes, so the stream is not at its
    // end.
    EXPECT_FALSE(history.IsEof());

    // A short read fails, keeps what arrived and leaves the replay position.
    ExpectSupp([&] { history.Read(out.data(), 6); }, 21, "");
    EXPECT_EQ(history.GetHistoryPos(), 12u);
    EXPECT_EQ(history.GetKeptLength(), 16u);
    // The 4 bytes kept by the failed read are served from position 12, ending with value 16.
    EXPECT_EQ(history.ReadSome(out.data(), 6), 4u);
    EXPECT_EQ(out[3], 16);
    EXPECT_TRUE(history.IsEof());
}

TEST(HistoryBinary, SkipWithAndWithoutRecording)
{
    const auto bytes = Iota(3000);
    {
        IHeapBinary inner(bytes);
        IHistoryBinary history(inner, true);
        // With recording on, skipped bytes are kept too, so skipping to the end keeps all 3000 and
        // the last one can be replayed.
        history.Skip(10);
        EXPECT_EQ(history.GetKeptLength(), 10u);
        history.Skip(kSkipToEnd);
        EXPECT_EQ(history.GetKeptLength(), 3000u);
        EXPECT_TRUE(history.IsEof());
        history.SetHistoryPos(2999);
        std::uint8_t last = 0;
        history.Read(&last, 1);
        EXPECT_EQ(last, static_cast<std::uint8_t>(3000));
    }
    {
        IHeapBinary inner(bytes);
        // Without recording nothing is kept: the read and the skip pass straight through and move
        // inner to 6. Once inner is exhausted, Read throws code 21.
        IHistoryBinary history(inner, false);
        std::uint8_t byte = 0;
        history.Read(&byte, 1);
        history.Skip(5);
        EXPECT_EQ(history.GetKeptLength(), 0u);
        EXPECT_EQ(inner.GetReadPos(), 6);
        history.Skip(kSkipToEnd);
        EXPECT_TRUE(inner.IsEof());
        ExpectSupp([&] { history.Read(&byte, 1); }, 21, "");
    }
}

TEST(HistoryBinary, HandsItsFlagsBackToTheInnerStream)
{
    const auto bytes = Iota(4);
    IHeapBinary inner(bytes, 3);
    {
        // The history stream starts with inner's flags (3) and writes its own back on destruction,
        // so inner ends with 0x13.
        IHistoryBinary history(inner, true);
        EXPECT_EQ(history.GetFlags(), 3u);
        history.SetFlags(history.GetFlags() | 0x10);
    }
    EXPECT_EQ(inner.GetFlags(), 0x13u);
}

TEST(FileBinary, ReadWriteAndPositions)
{
    ztltest::TempDir dir("ztl-binary");
    const std::string path = ztltest::FileIn(dir, "data.bin");
    {
        // FILE_MODE_OVERWRITE starts the file afresh. Seeking back to 0 before the next write
        // makes 0xEE replace the first byte.
        OFileBinary out(path, FILE_MODE_OVERWRITE);
        const auto bytes = Iota(6);
        out.Write(bytes.data(), 6);
        // A zero-length Write leaves the position at 6.
        out.Write(bytes.data(), 0);
        EXPECT_EQ(out.GetWritePos(), 6);
        EXPECT_EQ(out.GetSize(), 6);  // buffered bytes count
        out.SetWritePos(SEEK_ORIGIN_BEGIN, 0);
        const std::uint8_t x = 0xEE;
        out.Write(&x, 1);
    }
    {
        // FILE_MODE_APPEND writes after the 6 existing bytes, so the file becomes EE 02 03 04 05
        // 06 77.
        OFileBinary append(path, FILE_MODE_APPEND);
        const std::uint8_t y = 0x77;
        append.Write(&y, 1);
    }
    IFileBinary in(path);
    EXPECT_EQ(in.GetSize(), 7);
    std::array<std::uint8_t, 10> out{};
    in.Read(out.data(), 2);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1], 2);
    in.SetReadPos(SEEK_ORIGIN_END, -1);  // the file stream adds the offset to the end as it is
    in.Read(out.data(), 1);
    EXPECT_EQ(out[0], 0x77);
    EXPECT_TRUE(in.IsEof());
    EXPECT_EQ(in.ReadSome(out.data(), 4), 0u);
    // The three-argument form returns to the start. From 3, ReadSome of 10 yields the 4 remaining
    // bytes 4, 5, 6, 0x77.
    in.SetReadPos(0, 0, 0);
    in.Skip(3);
    EXPECT_EQ(in.GetReadPos(), 3);
    EXPECT_EQ(in.ReadSome(out.data(), 10), 4u);
    EXPECT_EQ(out[3], 0x77);
    in.SetReadPos(SEEK_ORIGIN_BEGIN, 1);
    in.Skip(kSkipToEnd);
    EXPECT_TRUE(in.IsEof());
    EXPECT_EQ(in.GetReadPos(), 7);

    // FILE_MODE_READ_AT_END opens with the read position already at the size, 7.
    IFileBinary atEnd(path, FILE_MODE_READ_AT_END);
    EXPECT_EQ(atEnd.GetReadPos(), 7);
}

TEST(FileBinary, Failures)
{
    ztltest::TempDir dir("ztl-binary");
    // Only the prefix of what() is compared with the expected text, along with the stream error
    // code.
    const auto expectFailure = [](const std::function<void()>& action, const std::string& text) {
        try {
            action();
            ADD_FAILURE() << "no failure for " << text;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text);
            EXPECT_EQ(e.code(), std::make_error_code(std::io_errc::stream));
        }
    };
    // Opening a missing file for reading, or a file in a missing directory for writing, fails at
    // construction.
    expectFailure([&] { IFileBinary missing(ztltest::FileIn(dir, "missing.bin")); }, "Invalid stream state");
    expectFailure([&] { OFileBinary noDir(ztltest::FileIn(dir, "no/such/dir.bin"), FILE_MODE_OVERWRITE); }, "Invalid stream state");

    const std::string path = ztltest::FileIn(dir, "four.bin");
    WriteFile(path, Iota(4));
    IFileBinary in(path);
    std::array<std::uint8_t, 10> out{};
    expectFailure([&] { in.Read(out.data(), 10); }, "IFileBinary hit EOF during reading.");
    // After the failed read the stream is in a failed state, so even IsEof throws.
    expectFailure([&] { in.IsEof(); }, "Invalid stream state");

    IFileBinary checked(path);
    // CheckReadable succeeds for exactly the file's 4 bytes and throws for 5. Neither call moves
    // the read position.
    EXPECT_TRUE(checked.CheckReadable(4));
    expectFailure([&] { checked.CheckReadable(5); }, "IFileBinary hit EOF during reading.");
    EXPECT_EQ(checked.GetReadPos(), 0);
}

}  // namespace binary_stream_test
