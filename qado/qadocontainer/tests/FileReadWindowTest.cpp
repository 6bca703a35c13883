#include "qadocontainer/FileAccessLOWSTDIO.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <span>
#include <string>

namespace file_read_window_test {

using KVRA::QADO::CONTAINER::CFileAccessLOWSTDIO;
using testsupport::TempDir;

std::string Text(std::span<const std::uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string ReadText(CFileAccessLOWSTDIO& file, std::size_t count)
{
    std::string out(count, '\0');
    const std::int64_t got = file.Read(out.data(), count);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

// A reader that reached the end of a file another party appends to sees the new bytes on its next read, also
// through a view, and bytes it has already seen are not read differently.
TEST(FileReadWindow, AFileThatGrowsIsSeenGrowing)
{
    TempDir dir;
    const std::string path = dir.Write("growing.bin", "0123456789");
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));

    std::span<const std::uint8_t> view;
    ASSERT_TRUE(file.ReadView(4, view));
    EXPECT_EQ(Text(view), "0123");
    ASSERT_TRUE(file.ReadView(100, view));
    EXPECT_EQ(Text(view), "456789");  // only what the file holds
    EXPECT_EQ(file.Tell(), 10u);
    ASSERT_TRUE(file.ReadView(5, view));
    EXPECT_TRUE(view.empty());

    Append(path, "abcdef");
    ASSERT_TRUE(file.ReadView(3, view));
    EXPECT_EQ(Text(view), "abc");
    file.Seek(8);
    EXPECT_EQ(ReadText(file, 6), "89abcd");
    EXPECT_EQ(ReadText(file, 6), "ef");
    EXPECT_EQ(ReadText(file, 6), "");
}

// Writes through the object are read back at once, whatever an earlier read left in the window.
TEST(FileReadWindow, WritesAreReadBack)
{
    TempDir dir;
    const std::string path = dir.Write("rw.bin", "aaaaaaaaaa");
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadWrite));
    EXPECT_EQ(ReadText(file, 10), "aaaaaaaaaa");
    file.Seek(2);
    ASSERT_EQ(file.Write("XYZ", 3), 3);
    EXPECT_EQ(file.Tell(), 5u);
    file.Seek(0);
    EXPECT_EQ(ReadText(file, 10), "aaXYZaaaaa");
    file.Seek(10);
    ASSERT_EQ(file.Write("tail", 4), 4);
    file.Seek(8);
    std::span<const std::uint8_t> view;
    ASSERT_TRUE(file.ReadView(6, view));
    EXPECT_EQ(Text(view), "aatail");
}

// Records that follow one another are served from one window; a request larger than the window (a long spectrum)
// gets all its bytes, and one for more than the file holds (a size from damaged bytes) gets only those there.
TEST(FileReadWindow, LargeAndOversizedRequests)
{
    TempDir dir;
    std::string content;
    for (std::size_t i = 0; i < 3 * CFileAccessLOWSTDIO::kReadAhead; ++i) {
        content.push_back(static_cast<char>('a' + i % 26));
    }
    const std::string path = dir.Write("large.bin", content);
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));

    std::span<const std::uint8_t> view;
    ASSERT_TRUE(file.ReadView(10, view));
    const std::size_t large = 2 * CFileAccessLOWSTDIO::kReadAhead + 7;
    ASSERT_TRUE(file.ReadView(large, view));
    EXPECT_EQ(Text(view), content.substr(10, large));
    file.Seek(100);
    ASSERT_TRUE(file.ReadView(std::size_t{1} << 40, view));
    EXPECT_EQ(Text(view), content.substr(100));
    EXPECT_EQ(file.Tell(), content.size());

    std::string direct(CFileAccessLOWSTDIO::kReadAhead + 1, '\0');
    file.Seek(5);
    ASSERT_EQ(file.Read(direct.data(), direct.size()), static_cast<std::int64_t>(direct.size()));
    EXPECT_EQ(direct, content.substr(5, direct.size()));
}

// The position belongs to the object: the descriptor's own position neither moves it nor is moved by it, and an
// attached descriptor starts where the caller left it.
TEST(FileReadWindow, PositionIsTheObjects)
{
    TempDir dir;
    const std::string path = dir.Write("position.bin", "0123456789");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 6, SEEK_SET), 6);
    CFileAccessLOWSTDIO file;
    file.Attach(fd);
    EXPECT_EQ(file.Tell(), 6u);
    EXPECT_EQ(ReadText(file, 2), "67");
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadText(file, 2), "89");
    file.Seek(1);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_EQ(ReadText(file, 3), "123");

    CFileAccessLOWSTDIO closed;
    std::span<const std::uint8_t> view;
    EXPECT_FALSE(closed.ReadView(1, view));
    char byte = 0;
    EXPECT_EQ(closed.Read(&byte, 1), -1);
    EXPECT_EQ(closed.Write(&byte, 1), -1);
}

}  // namespace file_read_window_test
