/*
 * Tests record framing and the record I/O helpers. A framed record is a 12-byte BEGIN frame
 * (length 12, tag, total length), then the payload, then a 12-byte END frame (length 12, tag, CRC
 * of the payload). Framed builds the expected bytes independently, using ReferenceCrc. OpenFile
 * puts bytes in a temporary file and seeks to a start offset, so tests can check how
 * CFramedRecordReader moves the position on success and on failure. Further tests cover record
 * header checks, exact-length reads and writes, and peeking at the file end.
 */
#include "tqflib/TqfRecord.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tqf_record_test {

using namespace tqftest;
using testsupport::TempDir;

namespace {

// 18 payload bytes frame to 18 + 24 = 42 bytes.
const std::string kPayload = "eighteen byte load";  // 18 bytes

std::string Framed(const std::string& payload)
{
    // The total field is the payload size plus 24 for the two frames; for example, 18 gives 42
    // (0x2a).
    return U32(12) + U32(0xBFA05001u) + U32(static_cast<std::uint32_t>(payload.size() + 24)) + payload + U32(12) +
           U32(0xBFA05002u) + U32(ReferenceCrc(payload));
}

// A file holding `bytes`, opened for reading at `position`.
struct OpenFile {
    // The start position lets tests put junk before the record, so offsets are checked relative to
    // the whole file.
    OpenFile(const TempDir& dir, const std::string& bytes, std::uint64_t position = 0)
    {
        const std::string path = dir.Write("side", bytes);
        EXPECT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
        SetFilePosition(file, position);
    }
    CFileAccessLOWSTDIO file;
};

}  // namespace

TEST(TqfFraming, EighteenPayloadBytesFrameToFortyTwo)
{
    ASSERT_EQ(18u, kPayload.size());
    TempDir dir;
    const std::string path = dir.File("framed");
    {
        CFileAccessLOWSTDIO file;
        ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate));
        CrcBufferAccess scratch;
        WriteFramedRecord(file, scratch, kPayload.data(), kPayload.size());
    }
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(42u, bytes.size());
    // Read little-endian, these bytes are 12, 0xBFA05001 and 42.
    EXPECT_EQ("0c0000000150a0bf2a000000", Hex(bytes.substr(0, 12)));
    EXPECT_EQ(kPayload, bytes.substr(12, 18));
    EXPECT_EQ(Hex(U32(12) + U32(0xBFA05002u) + U32(ReferenceCrc(kPayload))), Hex(bytes.substr(30)));
    // Checks the reference CRC itself against the standard check value for "123456789".
    EXPECT_EQ(0x0376E6E7u, ReferenceCrc("123456789"));  // the reference itself is CRC-32/MPEG-2
}

TEST(TqfFraming, ReadsACompleteRecordAndLeavesThePositionAfterIt)
{
    TempDir dir;
    // The record starts at 2, so its payload begins at 2 + 12 = 14 and the record ends at 2 + 42 =
    // 44.
    OpenFile open(dir, "xy" + Framed(kPayload) + "tail", 2);
    CFramedRecordReader reader;
    std::string seen;
    std::uint64_t offset = 0;
    EXPECT_EQ(kRecordRead, reader.Read(open.file, [&](CrcBufferAccess& payload, std::uint64_t payloadOffset) {
        seen.resize(18);
        ReadFileAll(payload, seen.data(), 18);
        offset = payloadOffset;
    }));
    EXPECT_EQ(kPayload, seen);
    EXPECT_EQ(14u, offset);
    EXPECT_EQ(44u, GetFilePosition(open.file));
}

TEST(TqfFraming, IncompleteOrDamagedRecordsLeaveThePositionUnchanged)
{
    const std::string good = Framed(kPayload);
    std::string flipped = good;
    // Flips one bit in the sixth payload byte. Both frames stay valid and only the CRC differs, so
    // the result is kCrcMismatch rather than kNoCompleteRecord.
    flipped[12 + 5] = static_cast<char>(flipped[12 + 5] ^ 0x10);
    std::string total20 = good;
    // 20 is below the 24 bytes the two frames need.
    total20.replace(8, 4, U32(20));
    std::string pastEnd = good;
    // After the 2 prefix bytes the file is 44 bytes, so a total of 43 would end at 45, one byte
    // past the file end.
    pastEnd.replace(8, 4, U32(43));
    std::string hugeTotal = good;
    hugeTotal.replace(8, 4, U32(0xFFFFFFFFu));
    std::string noEndFrame = good;
    // Offset 34 is the END frame's tag (30 + 4).
    noEndFrame.replace(34, 4, U32(0xBFA05003u));
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"cut inside the BEGIN frame", good.substr(0, 11), kNoCompleteRecord},
        {"cut inside the END frame", good.substr(0, 41), kNoCompleteRecord},
        {"total below the two frames", total20, kNoCompleteRecord},
        {"total one past the file end", pastEnd, kNoCompleteRecord},
        {"total of 0xFFFFFFFF", hugeTotal, kNoCompleteRecord},
        {"no END frame", noEndFrame, kNoCompleteRecord},
        {"no frame at all", std::string(42, 'z'), kNoCompleteRecord},
        {"one flipped payload bit", flipped, kCrcMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OpenFile open(dir, "ab" + c.bytes, 2);
        CFramedRecordReader reader;
        bool parsed = false;
        EXPECT_EQ(c.result, reader.Read(open.file, [&](CrcBufferAccess&, std::uint64_t) { parsed = true; }));
        EXPECT_FALSE(parsed);
        // Every failure keeps the position at 2, so a later read can retry the same bytes.
        EXPECT_EQ(2u, GetFilePosition(open.file));
        // The next call sees the same bytes again.
        EXPECT_EQ(c.result, reader.Read(open.file, AnyPayloadParser()));
    }
}

TEST(TqfFraming, ARecordOfAnotherTypeIsAnErrorOrNoRecordForTheSideFileReaders)
{
    // The first four bytes hold 18. The next four hold the tag 0xBFA07002, little-endian, which is
    // an index head record, as the last read confirms.
    std::array<std::uint8_t, 18> head{};
    head[0] = 18;
    head[4] = 0x02;
    head[5] = 0x70;
    head[6] = 0xA0;
    head[7] = 0xBF;
    TempDir dir;
    OpenFile open(dir, "abc" + Framed(std::string(head.begin(), head.end())), 3);
    CFramedRecordReader reader;
    std::array<std::uint8_t, 18> out{};
    // For a record of another type, ReadTolerant returns kNoCompleteRecord and keeps the position,
    // while Read throws CQADOContentException.
    EXPECT_EQ(kNoCompleteRecord, reader.ReadTolerant(open.file, RecordParser(kTypeQuickInfoHead, out.data(), 18)));
    EXPECT_EQ(3u, GetFilePosition(open.file));
    EXPECT_THROW(reader.Read(open.file, RecordParser(kTypeQuickInfoHead, out.data(), 18)), CQADOContentException);
    // Position is set back explicitly, because the test does not rely on where the throwing Read
    // left it.
    SetFilePosition(open.file, 3);
    EXPECT_EQ(kRecordRead, reader.ReadTolerant(open.file, RecordParser(kTypeIndexHead, out.data(), 18)));
}

TEST(TqfRecordHead, AnotherTypeOrVersionRaisesCodeEightNamingWhatDiffers)
{
    // The messages give 28674 for kTypeIndexHead and 28673 for kTypeIndexFileHeader. The version
    // is the tag's high half: 0xBFA0 is 49056, so 0xBFA1 is 49057.
    const std::string head = U32(18) + U32(MakeTag(kTypeIndexHead));
    try {
        CheckRecordHeader(reinterpret_cast<const std::uint8_t*>(head.data()), kTypeIndexFileHeader, 160);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(8, e.GetCode());
        EXPECT_EQ("TQF: expected resource type: 28673, got: 28674 current offset: 160", e.GetMessage());
    }
    // Only the field that differs is named.
    const std::string otherVersion = U32(18) + U32(0xBFA10000u | kTypeIndexHead);
    try {
        CheckRecordHeader(reinterpret_cast<const std::uint8_t*>(otherVersion.data()), kTypeIndexHead, 40);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(8, e.GetCode());
        EXPECT_EQ("TQF: record of resource type 28674 at current offset: 40; expected version: 49056, got: 49057",
                  e.GetMessage());
    }
    const std::string bothOther = U32(18) + U32(0xBFA10000u | kTypeIndexHead);
    try {
        CheckRecordHeader(reinterpret_cast<const std::uint8_t*>(bothOther.data()), kTypeIndexFileHeader, 7);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ("TQF: expected resource type: 28673, got: 28674 current offset: 7; expected version: 49056, got: "
                  "49057",
                  e.GetMessage());
    }
    // A matching type and version pass without an exception.
    EXPECT_NO_THROW(CheckRecordHeader(reinterpret_cast<const std::uint8_t*>(head.data()), kTypeIndexHead, 0));
}

TEST(TqfRecordIo, ExactLengthHelpersRaiseOnShortReadsAndRefusedWrites)
{
    TempDir dir;
    OpenFile open(dir, "12345");
    char out[8] = {};
    // Asking for 6 bytes from a 5-byte file throws rather than returning a short read.
    EXPECT_THROW(ReadFromFile(open.file, out, 6), CQADOContentException);
    SetFilePosition(open.file, 0);
    ReadFromFile(open.file, out, 5);
    EXPECT_EQ("12345", std::string(out, 5));
    // A file opened for reading refuses writes; a null source writes nothing.
    EXPECT_THROW(WriteFileAll(open.file, "x", 1), CQADOContentException);
    EXPECT_NO_THROW(WriteFileAll(open.file, nullptr, 4));

    CrcBufferAccess buffer;
    // A zero-length write to the buffer throws, and so does the zero-length read below.
    EXPECT_THROW(WriteToBuffer(buffer, "x", 0), CQADOContentException);
    WriteToBuffer(buffer, "abc", 3);
    buffer.SetPosition(0);
    EXPECT_THROW(ReadFileAll(buffer, out, 4), CQADOContentException);
    EXPECT_THROW(ReadFileAll(buffer, out, 0), CQADOContentException);
    ReadFileAll(buffer, out, 3);
    EXPECT_EQ("abc", std::string(out, 3));

    // A read past the end leaves zeros in the buffer and is no failure.
    SetFilePosition(open.file, 3);
    // Reading from position 3 fills "45" and then two zeros. The buffer's position is reset to 0,
    // ready for parsing.
    EXPECT_TRUE(ReadIntoBuffer(buffer, open.file, 4));
    EXPECT_EQ(std::string("45\0\0", 4), std::string(buffer.GetData().begin(), buffer.GetData().end()));
    EXPECT_EQ(0u, buffer.GetPosition());
}

TEST(TqfRecordIo, FileEndIsPeekedWithoutConsumingAnythingElse)
{
    TempDir dir;
    // The 8 junk bytes are followed by a 12-byte file-end frame: length 12, the file-end tag, and
    // 0.
    OpenFile open(dir, "abcdefgh" + U32(12) + U32(0xBFA05003u) + U32(0));
    Frame frame;
    // At offset 0 the bytes are no file-end frame, so the peek returns false and the position
    // stays at 0.
    EXPECT_FALSE(ReadFileEnd(frame, open.file));
    EXPECT_EQ(0u, GetFilePosition(open.file));
    SetFilePosition(open.file, 8);
    EXPECT_TRUE(ReadFileEnd(frame, open.file));
    // A successful peek consumes the frame: 8 + 12 = 20.
    EXPECT_EQ(20u, GetFilePosition(open.file));
    EXPECT_EQ(MakeTag(kTypeFileEnd), frame.tag);
    // Fewer than 8 bytes left: the peek itself raises.
    SetFilePosition(open.file, 15);
    EXPECT_THROW(ReadFileEnd(frame, open.file), CQADOContentException);
}

}  // namespace tqf_record_test
