// A folder held for the readers by an object that ends only at the program's exit: it lets go of its folder there
// like any other, whatever order the exit ends things in.

#include "platform/InputFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace input_folders_at_exit_test {

namespace {

/// Made before anything of the program runs, so it ends after everything made while it runs.
std::unique_ptr<platform::InputFolder> g_heldUntilExit;

}  // namespace

TEST(InputFoldersAtExit, AFolderHeldUntilTheExitIsLetGoThere)
{
    // Held from a process of its own that ends through exit(): the folders' registry, first used after this holder
    // was made, must still be there when the holder lets go of its folder.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int descriptor = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            g_heldUntilExit =
                std::make_unique<platform::InputFolder>(descriptor, platform::FolderLinks::Refuse, "held");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace input_folders_at_exit_test
