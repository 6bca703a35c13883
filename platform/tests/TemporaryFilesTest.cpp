// The temporary file of an output or a settings store: created beside its name under a hidden name of its own,
// never over an existing file or through a link, and not at all in a folder that cannot take it.

#include "platform/TemporaryFiles.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace temporary_files_test {

namespace fs = std::filesystem;

TEST(TemporaryFiles, AFileBesideANameIsNewHiddenAndOfItsOwn)
{
    testsupport::TempDir dir;
    const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        std::string temporary;
        const int file = platform::CreateTemporaryBeside(folder, "out.mzML", O_WRONLY, 0600, nullptr, temporary);
        ASSERT_GE(file, 0) << std::strerror(errno);
        EXPECT_EQ(temporary.rfind(".out.mzML.", 0), 0u) << temporary;
        EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp") << temporary;
        struct stat status {};
        ASSERT_EQ(::fstat(file, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ(status.st_mode & 0077, 0u);
        names.insert(temporary);
        ::close(file);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_FALSE(fs::exists(dir.Path() / "out.mzML"));

    // A folder that is gone takes nothing, and says why.
    const fs::path gone = dir.Path() / "gone";
    fs::create_directory(gone);
    const int goneFolder = ::open(gone.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(goneFolder, 0);
    fs::remove(gone);
    std::string temporary = "left over";
    platform::TemporaryEntry entry;
    EXPECT_EQ(platform::CreateTemporaryBeside(goneFolder, "out.mzML", O_RDWR, 0644, &entry, temporary), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(temporary, "");
    ::close(goneFolder);
    ::close(folder);
}

}  // namespace temporary_files_test
