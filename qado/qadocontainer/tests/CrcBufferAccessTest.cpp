/*
 * Checks the CRC table and Compute against fixed values, then the buffer's cursor rules and its
 * transfer through a real file in a temporary folder. Content and WriteText are small helpers that
 * view the buffer as text and write a string at the cursor.
 */
#include "qadocontainer/CrcBufferAccess.h"

#include "testsupport/TempDir.h"
#include "qadocontainer/FileAccessLOWSTDIO.h"
#include "qadodef/QADOException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace crc_buffer_access_test {

using testsupport::TempDir;

using namespace KVRA::QADO;
using namespace KVRA::QADO::CONTAINER;

namespace {

std::string Content(const CrcBufferAccess& buffer)
{
    return std::string(buffer.GetData().begin(), buffer.GetData().end());
}

bool WriteText(CrcBufferAccess& buffer, const std::string& text)
{
    return buffer.Write(text.data(), text.size());
}

}  // namespace

// Fixed entries and checksums pin both the table and the algorithm; the empty string shows Compute
// returning its starting register unchanged.
TEST(CrcTable, CheckValues)
{
    const CrcTable table;
    EXPECT_EQ(table.Entry(0), 0u);
    EXPECT_EQ(table.Entry(1), 0x04C11DB7u);
    EXPECT_EQ(table.Entry(255), 0xB1F740B4u);
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    for (const Case& c : {Case{"123456789", 0x0376E6E7u}, Case{"abc", 0x9B73448Cu}, Case{"", 0xFFFFFFFFu},
                          Case{std::string(1, '\0'), 0x4E08BFB4u}}) {
        EXPECT_EQ(table.Compute(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
    }
}

TEST(CrcBufferAccess, CrcCoversTheWholeContent)
{
    CrcBufferAccess buffer;
    EXPECT_EQ(buffer.GetCrc(), 0u);  // empty: 0, not the 0xFFFFFFFF of no bytes
    WriteText(buffer, "garbage");
    buffer.Reset();
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetPosition(), 0u);
    ASSERT_TRUE(WriteText(buffer, "123456789"));
    EXPECT_EQ(buffer.GetCrc(), 0x0376E6E7u);
    // Moving the cursor does not change the checksum, which covers the whole content.
    buffer.SetPosition(4);
    EXPECT_EQ(buffer.GetCrc(), 0x0376E6E7u);
}

TEST(CrcBufferAccess, WriteOverwritesAndGrows)
{
    CrcBufferAccess buffer;
    // An overwrite keeps the rest: "XY" with "Z" at 0 gives "ZY", and "abc" at 1 then replaces "Y"
    // and grows the content to four bytes.
    WriteText(buffer, "XY");
    buffer.SetPosition(0);
    ASSERT_TRUE(WriteText(buffer, "Z"));
    EXPECT_EQ(Content(buffer), "ZY");
    EXPECT_EQ(buffer.GetPosition(), 1u);

    ASSERT_TRUE(WriteText(buffer, "abc"));  // reaches past the end
    EXPECT_EQ(Content(buffer), "Zabc");
    EXPECT_EQ(buffer.GetPosition(), 4u);

    EXPECT_FALSE(buffer.Write("q", 0));
    EXPECT_FALSE(buffer.Write(nullptr, 3));
    // A position beyond the end is refused instead of writing outside the content.
    buffer.SetPosition(10);
    EXPECT_FALSE(WriteText(buffer, "far"));
    EXPECT_EQ(Content(buffer), "Zabc");
    // A refused write leaves the cursor where SetPosition put it.
    EXPECT_EQ(buffer.GetPosition(), 10u);

    buffer.SetPosition(0);
    // Both throw before touching the content, which stays "Zabc".
    EXPECT_THROW(buffer.Write("x", CrcBufferAccess::MaxSize + 1), std::length_error);
    EXPECT_THROW(buffer.Reserve(CrcBufferAccess::MaxSize + 1), std::length_error);
    EXPECT_EQ(Content(buffer), "Zabc");
}

TEST(CrcBufferAccess, ReadNeedsEnoughBytes)
{
    CrcBufferAccess buffer;
    WriteText(buffer, "ABCDE");
    buffer.SetPosition(2);
    char out[8] = {};
    // Only three bytes follow position 2, so asking for four fails and the cursor stays.
    EXPECT_FALSE(buffer.Read(out, 4));
    EXPECT_EQ(buffer.GetPosition(), 2u);
    EXPECT_FALSE(buffer.Read(out, 0));
    ASSERT_TRUE(buffer.Read(out, 3));
    EXPECT_EQ(std::string(out, 3), "CDE");
    EXPECT_EQ(buffer.GetPosition(), 5u);
    buffer.SetPosition(9);
    EXPECT_FALSE(buffer.Read(out, 1));

    // Reset clears the content but keeps the vector's capacity.
    buffer.Reserve(1000);
    buffer.Reset();
    EXPECT_GE(buffer.GetData().capacity(), 1000u);  // reused buffers keep their room
}

TEST(CrcBufferAccess, FileTransfer)
{
    TempDir dir;
    const std::string path = dir.File("payload.bin");
    CrcBufferAccess out;
    WriteText(out, "0123456789ABCDEFGHIJ");
    {
        CFileAccessLOWSTDIO file;
        ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::WriteCreate));
        out.WriteToFile(file);
    }
    EXPECT_EQ(TempDir::Read(path), "0123456789ABCDEFGHIJ");

    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
    CrcBufferAccess in;
    file.Seek(12);
    // Each refusal leaves the buffer empty and the file's position at 12, since the length check
    // comes before any read.
    EXPECT_FALSE(in.ReadFromFile(file, 12));  // only 8 bytes left
    EXPECT_EQ(in.GetSize(), 0u);
    // Refused by the MaxSize check before BytesLeft is even asked.
    EXPECT_FALSE(in.ReadFromFile(file, 0xFFFFFFFFFFull));  // nothing that large is allocated
    file.Seek(4);
    // The leftover "old" is discarded; after 16 bytes are read from position 4, the buffer's
    // cursor is 0 and the file's is 20.
    WriteText(in, "old");
    ASSERT_TRUE(in.ReadFromFile(file, 16));
    EXPECT_EQ(Content(in), "456789ABCDEFGHIJ");
    EXPECT_EQ(in.GetPosition(), 0u);
    EXPECT_EQ(file.Tell(), 20u);

    // A descriptor opened for reading takes no bytes.
    const auto expectIncomplete = [&](CFileAccessLOWSTDIO& target) {
        try {
            out.WriteToFile(target);
            ADD_FAILURE() << "write accepted";
        } catch (const CQADOContentException& e) {
            EXPECT_EQ(e.GetCode(), 101);
            EXPECT_EQ(e.GetMessage(), "writing incomplete");
        }
    };
    // pwrite on a read-only descriptor fails and Write on a closed object returns -1; both end as
    // exception 101.
    expectIncomplete(file);
    CFileAccessLOWSTDIO closed;
    expectIncomplete(closed);
    EXPECT_FALSE(in.ReadFromFile(closed, 1));
}

}  // namespace crc_buffer_access_test
