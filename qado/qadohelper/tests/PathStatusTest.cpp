/*
 * Checks how GetPathStatus and the IsExisting helpers classify directories, plain and read-only
 * files, missing paths and FIFOs, and that they see locks held by others. It also checks that
 * probing and format detection leave a file's bytes and times as they were, and that
 * CreateDirectories builds nested paths. LockInChild forks a child that takes an fcntl lock. Two
 * pipes keep the parent and child in step: the child reports on "ready" whether it got the lock,
 * then blocks on "release" until the parent closes its end. Every test runs in a fresh TempTree.
 */
#include "testsupport/TempTree.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace path_status_test {

using namespace KVRA::QADO;

namespace {

// Holds an fcntl record lock of `type` on the whole file in a child process (locks of our own
// process never conflict with our own queries) until destroyed.
class LockInChild {
public:
    // If either pipe fails, no child is forked and Locked() stays false, so the callers'
    // ASSERT_TRUE stops the test.
    LockInChild(const std::string& path, short type)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        // If fork fails and returns -1, the parent path still runs; once ready[1] is closed, no
        // writer is left, the read returns 0 and Locked() stays false.
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // POSIX needs a descriptor open for writing to take a write lock, and one open for
            // reading to take a read lock.
            const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            // The zeroed struct leaves l_start and l_len at 0, which locks the whole file however
            // long it grows.
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            // F_SETLK does not wait, so the child answers at once; it answers 'y' only when both
            // the open and the lock succeed.
            const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // The read blocks until the parent closes release[1] and sees EOF, which keeps the
            // lock held. _exit then ends the child without running the parent's copied atexit
            // handlers or test teardown.
            char done;
            (void)!::read(release[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char ok = 'n';
        // This blocks until the child has tried to lock, so the lock is already in place before
        // the test queries the file.
        m_locked = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    // Closing the release pipe lets the child exit, which drops its lock. waitpid makes sure the
    // lock is gone before the next statement probes the file.
    ~LockInChild()
    {
        if (m_child > 0) {
            ::close(m_release);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    bool Locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

using PathProbe = testsupport::TempTree;

TEST_F(PathProbe, KindsOfPaths)
{
    const std::string dir = MakeDir("run");
    const std::string file = MakeFile("run/analysis.tqf");
    const std::string readOnly = MakeFile("run/readonly.csv");
    // This leaves mode r--r-----, so the file has no write bit for anyone.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::string fifo = PathOf("run/pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::pair<std::string, int> cases[] = {
        {dir, kPathIsDirectory},
        {dir + "/", kPathIsDirectory},
        {"  " + dir + "  ", kPathIsDirectory},  // normalised first
        {file, kPathIsFile},
        {readOnly, kPathIsFileReadOnly},  // no write permission bit, even for a privileged user
        {PathOf("missing"), kPathMissing},
        {file + "/below", kPathMissing},  // a file used as a directory: no such path
        {"", kPathMissing},
        {fifo, kPathStatusUnknown},  // neither file nor directory; must not block on open
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(GetPathStatus(path), expected) << path;
    }
    EXPECT_TRUE(IsExistingDirectory(dir));
    EXPECT_FALSE(IsExistingDirectory(file));
    EXPECT_TRUE(IsExistingFile(readOnly));
    EXPECT_FALSE(IsExistingFile(dir));
    EXPECT_FALSE(IsExistingFile(fifo));
    // The directory holds only "analysis.tqf"; the upper-case query finds it, and JoinPathNoCase
    // below returns the name as it is spelt on disk.
    EXPECT_TRUE(IsExistingFileIn(dir, "ANALYSIS.TQF"));  // case-insensitive lookup
    EXPECT_EQ(JoinPathNoCase(dir, "ANALYSIS.TQF"), dir + "/analysis.tqf");
    // When nothing matches, the name is joined as given, so the result may name a file that does
    // not exist.
    EXPECT_EQ(JoinPathNoCase(dir, "ANALYSIS.ZEK"), dir + "/ANALYSIS.ZEK");
    EXPECT_FALSE(IsExistingFileIn(dir, "ANALYSIS.ZEK"));
}

TEST_F(PathProbe, LocksHeldByOthers)
{
    const std::string file = MakeFile("locked.tqf");

    {
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // flock locks belong to an open file description, so the probe's own open of the same file
        // conflicts even within this process. That is not so for fcntl locks, which is why
        // LockInChild is needed.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(GetPathStatus(file), kPathIsFileBeingWritten);
        ASSERT_EQ(::flock(fd, LOCK_UN), 0);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_EQ(GetPathStatus(file), kPathIsFileReadOnly);
        ::close(fd);
    }
    EXPECT_EQ(GetPathStatus(file), kPathIsFile);  // the probes left no lock behind

    {
        const LockInChild writer(file, F_WRLCK);
        ASSERT_TRUE(writer.Locked());
        EXPECT_EQ(GetPathStatus(file), kPathIsFileBeingWritten);
        EXPECT_TRUE(IsExistingFile(file));  // a file being written exists all the same
    }
    {
        const LockInChild reader(file, F_RDLCK);
        ASSERT_TRUE(reader.Locked());
        EXPECT_EQ(GetPathStatus(file), kPathIsFileReadOnly);
    }
    EXPECT_EQ(GetPathStatus(file), kPathIsFile);
}

TEST_F(PathProbe, ProbingNeverChangesTheFile)
{
    const std::string content(1000, 'x');
    const std::string files[] = {MakeFile("run/ANALYSIS.TQF", content), MakeFile("run/ro.csv", content)};
    std::filesystem::permissions(files[1], std::filesystem::perms::owner_read);
    for (const auto& file : files) {
        // Both times are set to a fixed past second, so any write or touch by a probe would show
        // up as a changed mtime or ctime.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
    }
    struct stat before[2] {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::stat(files[i].c_str(), &before[i]), 0);
    }

    for (const auto& file : files) {
        GetPathStatus(file);
        IsExistingFile(file);
        DetectAcquiredDataFormat(file);
    }
    DetectAcquiredDataFormat(PathOf("run"));
    // The path names an existing file; CreateDirectories must not truncate it or replace it.
    CreateDirectories(files[0]);

    for (int i = 0; i < 2; ++i) {
        struct stat after {};
        ASSERT_EQ(::stat(files[i].c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before[i].st_size);
        EXPECT_EQ(after.st_mode, before[i].st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_sec, before[i].st_ctim.tv_sec);  // no metadata change either
        EXPECT_EQ(after.st_ctim.tv_nsec, before[i].st_ctim.tv_nsec);
        EXPECT_EQ(ReadAll(files[i]), content);
    }
}

TEST_F(PathProbe, CreateDirectories)
{
    const std::string existing = MakeDir("exists");
    EXPECT_TRUE(CreateDirectories(existing));  // nothing to create
    EXPECT_TRUE(CreateDirectories(existing + "/"));

    const std::string nested = PathOf("a/b/c");
    EXPECT_TRUE(CreateDirectories(nested + "/"));
    EXPECT_TRUE(std::filesystem::is_directory(nested));

    EXPECT_TRUE(CreateDirectories(Root() + "\\win\\style\\"));  // stored Windows separators
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("win/style")));

    const std::string file = MakeFile("plain.txt");
    // It returns false and creates nothing below a path whose parent is a regular file.
    EXPECT_FALSE(CreateDirectories(file + "/sub/dir"));  // a file stands in the way
    EXPECT_FALSE(std::filesystem::exists(file + "/sub"));

    // A relative name with no separator is refused, and nothing appears in the working directory.
    EXPECT_FALSE(CreateDirectories("no-separator-qadohelper-test"));
    EXPECT_FALSE(std::filesystem::exists("no-separator-qadohelper-test"));
}

}  // namespace path_status_test
