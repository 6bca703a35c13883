/*
 * Tests Open's access modes, the invalid-mode exception, the open, seek, move and close lifecycle,
 * and the code, line, message and file name of each position error, each on files in a temporary
 * folder.
 */
#include "qadocontainer/FileAccessLOWSTDIO.h"

#include "testsupport/TempDir.h"
#include "qadodef/QADOException.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace file_access_lowstdio_test {

using testsupport::TempDir;

using namespace KVRA::QADO;
using namespace KVRA::QADO::CONTAINER;

TEST(FileAccessLOWSTDIO, AccessModes)
{
    struct Case {
        std::uint32_t mode;
        bool exists;
        bool opens;
        bool canRead;
        bool canWrite;
        // The expected size shows whether Open truncated: modes 3 and 4 leave 0 of the five bytes
        // of "hello".
        std::uintmax_t sizeAfter;  // of the file when it opened
    };
    // Modes 0 to 2 need the file, and a missing one stays missing; modes 3 and 4 create it.
    const Case cases[] = {
        {0, true, true, true, false, 5},  {0, false, false, false, false, 0},
        {1, true, true, true, true, 5},   {1, false, false, false, false, 0},
        {2, true, true, false, true, 5},  {2, false, false, false, false, 0},
        {3, true, true, true, true, 0},   {3, false, true, true, true, 0},
        {4, true, true, false, true, 0},  {4, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = c.exists ? dir.Write("f.bin", "hello") : dir.File("f.bin");
        CFileAccessLOWSTDIO file;
        const std::string what = "mode " + std::to_string(c.mode) + (c.exists ? " existing" : " missing");
        ASSERT_EQ(file.Open(path, c.mode), c.opens) << what;
        EXPECT_EQ(file.IsOpen(), c.opens) << what;
        if (!c.opens) {
            EXPECT_FALSE(std::filesystem::exists(path)) << what;
            EXPECT_EQ(file.GetHandle(), CFileAccessLOWSTDIO::InvalidHandle);
            continue;
        }
        EXPECT_EQ(std::filesystem::file_size(path), c.sizeAfter) << what;
        EXPECT_EQ(file.GetLength(), c.sizeAfter) << what;
        char byte = 0;
        // Raw read and write on the handle reveal the open flags: a read returning 0 on a
        // truncated file still counts as readable, while the wrong direction fails with -1.
        EXPECT_EQ(::read(file.GetHandle(), &byte, 1) >= 0, c.canRead) << what;
        EXPECT_EQ(::write(file.GetHandle(), "x", 1) == 1, c.canWrite) << what;
    }
}

TEST(FileAccessLOWSTDIO, InvalidModeRaisesBeforeTouchingTheFile)
{
    TempDir dir;
    // 5 is the first value above WriteCreate; 0xFFFFFFFF is the largest a mode can be.
    for (const std::uint32_t mode : {5u, 0xFFFFFFFFu}) {
        const std::string path = dir.File("never.bin");
        CFileAccessLOWSTDIO file;
        try {
            file.Open(path, mode);
            ADD_FAILURE() << "mode " << mode << " accepted";
        } catch (const CQADOFileException& e) {
            EXPECT_EQ(e.GetCode(), 98);
            EXPECT_EQ(e.GetLine(), 92);
            EXPECT_EQ(e.GetMessage(), "invalid access mode");
            EXPECT_EQ(e.GetFileName(), path);
        }
        EXPECT_FALSE(file.IsOpen());
        // The mode is checked before any open, so no file appears.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(FileAccessLOWSTDIO, OpenCloseLifecycle)
{
    TempDir dir;
    const std::string path = dir.Write("a.bin", "0123456789");
    CFileAccessLOWSTDIO file;
    // Closing an object that never opened anything returns false.
    EXPECT_FALSE(file.Close());
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
    // A second open of an open file changes nothing, not even with a truncating mode.
    EXPECT_TRUE(file.Open(dir.File("other.bin"), CFileAccessLOWSTDIO::WriteCreate));
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.bin")));

    file.Seek(3);
    EXPECT_EQ(file.Tell(), 3u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Tell(), 3u);  // the length query keeps the position
    // Seek checks only against the largest off_t, never against the length.
    file.Seek(25);               // beyond the end is a legal position
    EXPECT_EQ(file.Tell(), 25u);

    CFileAccessLOWSTDIO moved(std::move(file));
    EXPECT_TRUE(moved.IsOpen());
    // The move leaves the source closed, so its destruction releases nothing.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.Close());
    // A second Close finds nothing open and returns false.
    EXPECT_FALSE(moved.Close());
    EXPECT_EQ(moved.GetHandle(), CFileAccessLOWSTDIO::InvalidHandle);

    // A directory path opens no container file, so Open is expected to return false.
    EXPECT_FALSE(moved.Open(dir.Path().string(), CFileAccessLOWSTDIO::ReadShared));  // a directory
}

TEST(FileAccessLOWSTDIO, PositionErrors)
{
    // Each error says what went wrong and names the file it happened to.
    TempDir dir;
    const std::string path = dir.Write("data.bin", "bytes");
    CFileAccessLOWSTDIO closed;
    CFileAccessLOWSTDIO open;
    ASSERT_TRUE(open.Open(path, CFileAccessLOWSTDIO::ReadShared));
    struct Case {
        std::function<void()> call;
        std::int32_t line;
        std::string message;
        std::string fileName;
    };
    // For the closed object the file name is empty because no path was ever opened; the last case
    // exceeds the largest off_t, and its message spells the position in decimal.
    const Case cases[] = {
        {[&] { closed.Tell(); }, 216, "telling failed for low level IO: the file is not open", ""},
        {[&] { closed.GetLength(); }, 189, "file length failed for low level IO: the file is not open", ""},
        {[&] { closed.Seek(0); }, 232, "seeking failed for low level IO: the file is not open", ""},
        {[&] { closed.Seek(0xFFFFFFFFFFFFFFFFull); }, 232, "seeking failed for low level IO: the file is not open",
         ""},
        {[&] { open.Seek(0x8000000000000000ull); }, 232,
         "seeking failed for low level IO: the position 9223372036854775808 lies beyond any file", path},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const CQADOFileException& e) {
            EXPECT_EQ(e.GetCode(), 116);
            EXPECT_EQ(e.GetLine(), c.line);
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetFileName(), c.fileName);
        }
    }
    // A raised Seek leaves the position untouched.
    EXPECT_EQ(open.Tell(), 0u);
}

}  // namespace file_access_lowstdio_test
