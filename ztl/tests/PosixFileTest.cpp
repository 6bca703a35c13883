// The bounded whole-file read that the settings store, the vocabularies and the KORIN parameter files share: what
// it gives for a file within and beyond its bound, for paths that are no regular file and for an input that sends
// more than the bound without saying so beforehand; and the stream over a descriptor it takes over, which closes it
// however the machine's memory runs short.

#include "ztl/PosixFile.h"
#include "ZtlTestSupport.h"
#include "testsupport/FailingAllocation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>

namespace posix_file_test {

namespace posix = KVRA::ZTL::GENERIC::detail;
using posix::BoundedReadEnd;

TEST(BoundedFileRead, ReadsAFileUpToItsBoundAndRefusesALargerOneUnread)
{
    ztltest::TempDir dir("ztl-bounded");
    const std::string bytes = "##TITLE= x\r\n##$TD= 4\r\n##END=\r\n";
    const struct {
        std::size_t limit;
        BoundedReadEnd end;
        std::string bytes;
    } cases[] = {
        {bytes.size() + 1, BoundedReadEnd::Read, bytes},
        {bytes.size(), BoundedReadEnd::Read, bytes},
        {bytes.size() - 1, BoundedReadEnd::TooLarge, ""},
        {0, BoundedReadEnd::TooLarge, ""},
    };
    const std::string path = dir.Write("file", bytes);
    ::chmod(path.c_str(), 0640);
    for (const auto& c : cases) {
        const posix::BoundedFile file = posix::ReadFileBounded(path, c.limit);
        EXPECT_EQ(file.end, c.end) << c.limit;
        EXPECT_EQ(file.bytes, c.bytes) << c.limit;
        EXPECT_EQ(file.length, static_cast<std::int64_t>(bytes.size())) << c.limit;
        EXPECT_TRUE(S_ISREG(file.mode));
        EXPECT_EQ(file.mode & 07777, 0640u);
    }
    const posix::BoundedFile empty = posix::ReadFileBounded(dir.Write("empty", ""), 0);
    EXPECT_EQ(empty.end, BoundedReadEnd::Read);
    EXPECT_EQ(empty.length, 0);
}

TEST(BoundedFileRead, APathThatIsNoRegularFileIsNotReadAndAFifoIsNotWaitedOn)
{
    ztltest::TempDir dir("ztl-bounded");
    const std::filesystem::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        BoundedReadEnd end;
        int error;
    } cases[] = {
        {(dir.Path() / "missing").string(), BoundedReadEnd::NotOpened, ENOENT},
        {(dir.Path() / "missing" / "below").string(), BoundedReadEnd::NotOpened, ENOENT},
        {dir.Write("file", "x") + "/below", BoundedReadEnd::NotOpened, ENOTDIR},
        {dir.Path().string(), BoundedReadEnd::NotRegular, EINVAL},
        {fifo.string(), BoundedReadEnd::NotRegular, EINVAL},  // a FIFO without writer: answered at once
        {"/dev/zero", BoundedReadEnd::NotRegular, EINVAL},    // a device that never ends
    };
    for (const auto& c : cases) {
        const posix::BoundedFile file = posix::ReadFileBounded(c.path, 1024);
        EXPECT_EQ(file.end, c.end) << c.path;
        EXPECT_EQ(file.error, c.error) << c.path;
        EXPECT_TRUE(file.bytes.empty()) << c.path;
    }
}

TEST(BoundedFileRead, AnOpenInputIsReadFromWhereItStandsAndStopsAtTheBoundWhenItSendsMore)
{
    ztltest::TempDir dir("ztl-bounded");
    const std::string path = dir.Write("file", "0123456789");
    const posix::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    ASSERT_EQ(::lseek(file.Get(), 4, SEEK_SET), 4);
    const posix::BoundedFile rest = posix::ReadToEndBounded(file.Get(), 10);
    EXPECT_EQ(rest.end, BoundedReadEnd::Read);
    EXPECT_EQ(rest.bytes, "456789");
    EXPECT_EQ(rest.length, 10);

    // A pipe says nothing of its length beforehand: the bound holds while it is read. (The bytes fit into the
    // pipe's buffer, so they are written before the read begins.)
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const posix::FileDescriptor reading(ends[0]);
    {
        const posix::FileDescriptor writing(ends[1]);
        const std::string block(8000, 'x');
        ASSERT_EQ(::write(writing.Get(), block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    const posix::BoundedFile piped = posix::ReadToEndBounded(reading.Get(), 5000);
    EXPECT_EQ(piped.end, BoundedReadEnd::GrewTooLarge);
    EXPECT_LE(piped.bytes.size(), 5000u);
}

/// Whether `fd` is an open descriptor of the process.
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(DescriptorStream, TakesOverItsDescriptorAndClosesItWhereverAnAllocationFails)
{
    ztltest::TempDir dir("ztl-stream");
    const std::string path = dir.Write("file", "0123456789");
    bool everyAllocationMet = false;
    for (std::size_t n = 1; !everyAllocationMet; ++n) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes;
        {
            posix::DescriptorInput stream;
            const testsupport::FailedAllocationCall call =
                testsupport::CallWithFailingAllocation(n, [&] { ASSERT_TRUE(stream.Open(fd)); });
            everyAllocationMet = !call.reached;
            EXPECT_EQ(call.raised, call.reached) << n;
            EXPECT_EQ(stream.IsOpen(), !call.raised) << n;
            if (call.raised) {
                EXPECT_FALSE(IsOpen(fd)) << "the descriptor is left open where allocation " << n << " fails";
                EXPECT_FALSE(stream.good()) << n;
                continue;
            }
            std::getline(stream, bytes);
            EXPECT_TRUE(IsOpen(fd));
        }
        EXPECT_EQ(bytes, "0123456789") << n;
        EXPECT_FALSE(IsOpen(fd)) << "the stream leaves its descriptor open";
    }
}

TEST(DescriptorStream, ADescriptorItCannotReadIsClosedAndRefused)
{
    ztltest::TempDir dir("ztl-stream");
    const int fd = ::open(dir.Write("file", "x").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    posix::DescriptorInput stream;
    // The stream opens a descriptor only in the mode it was opened with: one opened for writing reads nothing.
    EXPECT_FALSE(stream.Open(fd));
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(stream.good());
    EXPECT_FALSE(IsOpen(fd));
}

}  // namespace posix_file_test
