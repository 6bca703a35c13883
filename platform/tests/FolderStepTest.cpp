#include "platform/FolderStep.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace folder_step_test {

namespace fs = std::filesystem;

// Each entry of a folder, opened one step down with and without O_PATH: a folder opens, a link to a folder (or to a
// file) is told apart as a link and never opened, and any other failure keeps its own errno.
TEST(FolderStepTest, OpensFoldersAndTellsLinksApartFromOtherFailures)
{
    const testsupport::TempDir dir;
    const fs::path folder = dir.Path() / "folder";
    fs::create_directories(folder / "sub");
    fs::create_directories(dir.Path() / "outside");
    std::ofstream(folder / "file") << "a file";
    fs::create_directory_symlink(dir.Path() / "outside", folder / "folder-link");
    fs::create_symlink(folder / "file", folder / "file-link");
    const int parent = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);

    struct Case {
        std::string name;
        int error;  // 0: opens
        bool isLink;
    };
    const Case cases[] = {
        {"sub", 0, false},           {"folder-link", ELOOP, true}, {"file-link", ELOOP, true},
        {"file", ENOTDIR, false},    {"missing", ENOENT, false},   {"..", EINVAL, false},
        {".", EINVAL, false},        {"", EINVAL, false},          {"sub/..", EINVAL, false},
    };
    for (const int flags : {O_PATH | O_DIRECTORY, O_RDONLY | O_DIRECTORY}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("entry \"" + c.name + "\", flags " + std::to_string(flags));
            bool isLink = !c.isLink;
            errno = 0;
            const int opened = platform::OpenBelow(parent, c.name, flags, isLink);
            EXPECT_EQ(isLink, c.isLink);
            if (c.error == 0) {
                ASSERT_GE(opened, 0);
                struct stat info {};
                ASSERT_EQ(::fstat(opened, &info), 0);
                EXPECT_TRUE(S_ISDIR(info.st_mode));
                EXPECT_NE(::fcntl(opened, F_GETFD) & FD_CLOEXEC, 0);
                ::close(opened);
            } else {
                EXPECT_EQ(opened, -1);
                EXPECT_EQ(errno, c.error);
            }
        }
    }
    // O_PATH without O_DIRECTORY would open a link itself: it is refused as a link all the same.
    bool isLink = false;
    EXPECT_EQ(platform::OpenBelow(parent, "file-link", O_PATH, isLink), -1);
    EXPECT_TRUE(isLink);
    EXPECT_EQ(errno, ELOOP);
    ::close(parent);
}

}  // namespace folder_step_test
