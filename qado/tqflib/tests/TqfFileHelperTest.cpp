/*
 * Tests the library's checks made before a container file is read or written, and its disk space
 * check. Two local helpers turn CheckForReadingStatus and CheckForWriting into plain values that
 * case tables can compare: a status struct, and the exception code, or 0 when nothing is thrown.
 * ScopedSeams replaces the library's sleep and free-space query, so retry loops run without
 * waiting and report how many queries and sleeps they made. Each test builds its files in a fresh
 * TempDir.
 */
#include "tqflib/TqfFileHelper.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"
#include "tqflib/AcquisitionWritableFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tqf_file_helper_test {

using namespace tqftest;
using testsupport::TempDir;

namespace {

// Holds the out-values of CheckForReadingStatus. The code starts at -1, a value no expected case
// uses. The path goes in as input and may come back cut to its directory.
struct ReadingStatus {
    bool beingWritten = false;
    int code = -1;
    std::string resolved;
    std::string path;
};

// The path is copied into the status before the call because CheckForReadingStatus takes it by
// reference and can rewrite it in place.
ReadingStatus CheckReading(const std::string& path, const std::string& fileName = "analysis.tqf")
{
    ReadingStatus status;
    status.path = path;
    CheckForReadingStatus(status.beingWritten, status.code, status.resolved, status.path, fileName);
    return status;
}

// Returns 0 when CheckForWriting throws nothing, otherwise the exception's code. Along the way it
// checks that code 119 carries "could not create directory", that every other code carries
// "CheckForWriting failed", and that the exception names the directory passed in, not the file.
int WritingCode(const std::string& path, const std::string& fileName)
{
    try {
        CheckForWriting(path, fileName);
        return 0;
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode() == 119 ? "could not create directory" : "CheckForWriting failed", e.GetMessage());
        EXPECT_EQ(path, e.GetFileName());
        return e.GetCode();
    }
}

}  // namespace

TEST(TqfFileChecks, ReadingCaseTable)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    std::filesystem::create_directories(dir.Path() / "empty");
    // A directory with the file's name makes the name exist without it being a regular file, which
    // yields code 123.
    std::filesystem::create_directories(dir.Path() / "dirfile" / "analysis.tqf");
    std::filesystem::create_directories(dir.Path() / "plain");
    // The file name is in mixed case so the test can show that the lookup ignores case.
    WriteAll(root + "/plain/Analysis.TQF", "data");
    std::filesystem::create_directories(dir.Path() / "readonly");
    // The file is made read-only afterwards, and reading it still passes with code 0.
    WriteAll(root + "/readonly/analysis.tqf", "data");
    ::chmod((root + "/readonly/analysis.tqf").c_str(), 0444);

    struct Case {
        std::string path;
        int code;
        bool beingWritten;
        std::string resolved;
        std::string pathAfter;
    };
    // A missing file and a missing directory both give 120. For an existing directory, resolved is
    // the directory joined with the file name. For a missing directory, resolved stays the bare
    // path.
    const Case cases[] = {
        {root + "/empty", 120, false, root + "/empty/analysis.tqf", root + "/empty"},
        {root + "/missing", 120, false, root + "/missing", root + "/missing"},
        {root + "/dirfile", 123, false, root + "/dirfile/analysis.tqf", root + "/dirfile"},
        // The name is matched without regard to case.
        {root + "/plain", 0, false, root + "/plain/Analysis.TQF", root + "/plain"},
        // A path naming the file passes and is cut to its directory.
        {root + "/plain/Analysis.TQF", 0, false, root + "/plain/Analysis.TQF", root + "/plain"},
        {root + "/readonly", 0, false, root + "/readonly/analysis.tqf", root + "/readonly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ReadingStatus status = CheckReading(c.path);
        EXPECT_EQ(c.code, status.code);
        EXPECT_EQ(c.beingWritten, status.beingWritten);
        EXPECT_EQ(c.resolved, status.resolved);
        EXPECT_EQ(c.pathAfter, status.path);
    }

    // CheckForReading throws where CheckForReadingStatus only reports. Here it raises 120 and
    // names the resolved file, not the directory.
    std::string resolved;
    std::string path = root + "/empty";
    try {
        CheckForReading(resolved, path, "analysis.tqf");
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(120, e.GetCode());
        EXPECT_EQ("CheckForReading failed", e.GetMessage());
        EXPECT_EQ(root + "/empty/analysis.tqf", e.GetFileName());
    }
}

TEST(TqfFileChecks, AFileHeldByALiveWriterIsReadableAndBeingWritten)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    {
        // The writer lives only inside this block. While it holds the file open, reading reports
        // the file as being written, and a write check on the same name gives 128.
        CAcquisitionWritableFile writer(SideFileKind::Index);
        writer.Create(root, "analysis.tqf_idx", KVRA::ZTL::GENERIC::CGuid());
        const ReadingStatus status = CheckReading(root, "ANALYSIS.tqf_idx");
        EXPECT_EQ(0, status.code);
        EXPECT_TRUE(status.beingWritten);
        EXPECT_TRUE(IsFileBeingWritten(root + "/analysis.tqf_idx"));
        EXPECT_EQ(128, WritingCode(root, "analysis.tqf_idx"));
    }
    // Closed by its writer: readable, not being written, and never overwritten.
    const ReadingStatus status = CheckReading(root, "analysis.tqf_idx");
    EXPECT_EQ(0, status.code);
    EXPECT_FALSE(status.beingWritten);
    EXPECT_FALSE(IsFileBeingWritten(root + "/analysis.tqf_idx"));
    // After the writer closes, the existing file yields 125. WritingCaseTable shows the same code
    // for a path that is a regular file.
    EXPECT_EQ(125, WritingCode(root, "analysis.tqf_idx"));
}

TEST(TqfFileChecks, AWriterTriesItsLockAgainWhileAReaderLooks)
{
    // A reader that looks whether a writer is at work holds a lock of the file for a moment: a writer starting
    // then takes its lock once the reader let go, after a few short waits; a lock that stays held fails it.
    TempDir dir;
    const std::string path = dir.Path().string() + "/analysis.tqf";
    WriteAll(path, "x");
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "held");
        // The reader's shared flock stands in for the brief lock a reader takes while it looks for
        // a writer.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(0, ::flock(reader, LOCK_SH));
        // The sleep seam calls this on each sleep, numbered from 1. In the released case the
        // reader unlocks during the second sleep, so the writer's next try succeeds after 2
        // sleeps. In the held case the writer sleeps kWriterLockRetries times and HoldWriterLock
        // returns false.
        ScopedSeams seams([&](int call) {
            if (released && call == 2) {
                ::flock(reader, LOCK_UN);
            }
        });
        CFileAccessLOWSTDIO writer;
        ASSERT_TRUE(writer.Open(path, CFileAccessLOWSTDIO::ReadWrite));
        EXPECT_EQ(released, HoldWriterLock(writer));
        EXPECT_EQ(released ? 2 : kWriterLockRetries, seams.sleeps);
        // Every sleep lasts kWriterLockWait, so the total time is the count times the wait.
        EXPECT_EQ(seams.sleeps * kWriterLockWait.count(), seams.sleptMilliseconds);
        ::close(reader);
    }
}

TEST(TqfFileChecks, WritingCaseTable)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    WriteAll(root + "/readonly.tqf", "x");
    ::chmod((root + "/readonly.tqf").c_str(), 0444);
    WriteAll(root + "/blocker", "x");

    // Missing directories are created, several levels deep.
    EXPECT_EQ(0, WritingCode(root + "/new/deeper/dir", "analysis.tqf"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/new/deeper/dir"));
    EXPECT_EQ(0, WritingCode(root, "analysis.tqf"));
    EXPECT_EQ(125, WritingCode(root + "/blocker", "analysis.tqf"));
    // An existing read-only file, found regardless of case, gives 128, the same code as a file
    // held by a live writer.
    EXPECT_EQ(128, WritingCode(root, "READONLY.tqf"));
    // No directory can be created below a regular file, so this gives 119.
    EXPECT_EQ(119, WritingCode(root + "/blocker/below", "analysis.tqf"));
    // None of the failed checks touched the blocking file's content.
    EXPECT_EQ("x", ReadAll(root + "/blocker"));
}

TEST(TqfDiskSpace, RequirementAgainstAvailableBytes)
{
    CapturedLog log;
    {
        ScopedSeams seams;
        seams.SetDisk([](DiskSpaceInfo& info) {
            // The message shows the fields in order: available, total, free. A requirement of 1000
            // against 1000 available passes and leaves the message untouched, while 1001 fails,
            // logs once, and never sleeps.
            info = {1000, 5000, 2000};
            return true;
        });
        std::string message = "untouched";
        EXPECT_EQ(kDiskSpaceEnough, CheckDiskSpace("/vol", 1000, message));
        EXPECT_EQ("untouched", message);
        EXPECT_EQ(kDiskSpaceTooLittle, CheckDiskSpace("/vol", 1001, message));
        EXPECT_EQ("DiskSizeCheck required: 1001  vs available: 1000 (total: 5000, free: 2000) for /vol", message);
        EXPECT_EQ(1, log.Count(message, kQADOLogError));
        EXPECT_EQ(0, seams.sleeps);
    }
    {
        ScopedSeams seams;
        seams.SetDisk([](DiskSpaceInfo& info) {
            // With 0 available, the check queries 11 times and sleeps 10 times, 5500 ms in all. It
            // logs the first retry and the tenth. A requirement of 0 still passes against 0
            // available.
            info = {0, 7, 0};
            return true;
        });
        std::string message;
        EXPECT_EQ(kDiskSpaceTooLittle, CheckDiskSpace("/full", 1, message));
        EXPECT_EQ(11, seams.queries);
        EXPECT_EQ(10, seams.sleeps);
        EXPECT_EQ(5500, seams.sleptMilliseconds);
        EXPECT_EQ(0u, message.find("DiskSizeCheck required: 1  vs available: 0 (total: 7"));
        EXPECT_EQ(1, log.Count("Check disk space returned 0 bytes for /full, checking again...", kQADOLogError));
        EXPECT_EQ(1, log.Count("Check 10 returned 0 free bytes", kQADOLogError));
        EXPECT_EQ(kDiskSpaceEnough, CheckDiskSpace("/full", 0, message));
    }
    {
        // A volume that reports space again on the third retry stops the retries there.
        ScopedSeams seams;
        seams.SetDisk([&seams](DiskSpaceInfo& info) {
            // The seam counts the query before running this lambda. The fourth query, which is the
            // third retry, is the first to see 50 bytes, and the check stops there.
            info = {seams.queries >= 4 ? 50u : 0u, 100, 50};
            return true;
        });
        std::string message;
        EXPECT_EQ(kDiskSpaceEnough, CheckDiskSpace("/vol", 50, message));
        EXPECT_EQ(4, seams.queries);
    }
    {
        ScopedSeams seams;
        // A failing query gives kDiskSpaceUnknown and a message that names the path.
        seams.SetDisk([](DiskSpaceInfo&) { return false; });
        std::string message;
        EXPECT_EQ(kDiskSpaceUnknown, CheckDiskSpace("/nowhere", 1, message));
        EXPECT_EQ("GetDiskFreeSpaceEx failed for /nowhere", message);
    }
    // The system's own query: a real directory has a volume, a missing one has none.
    TempDir dir;
    std::string message;
    EXPECT_EQ(kDiskSpaceEnough, CheckDiskSpace(dir.Path().string(), 1, message));
    EXPECT_EQ(kDiskSpaceUnknown, CheckDiskSpace(dir.File("missing"), 1, message));
}

}  // namespace tqf_file_helper_test
