#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"

#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace no_case_directory_test {

using KVRA::QADO::IsMissingPath;
using KVRA::QADO::JoinPathNoCase;
using KVRA::QADO::NoCaseDirectory;

// A directory listed once answers every name as JoinPathNoCase does: the exact name first, else the first
// case-insensitive match in byte order, else the name as given; a missing directory lists nothing.
TEST(NoCaseDirectory, AnswersAsJoinPathNoCase)
{
    testsupport::TempDir dir;
    dir.Write("set/mpars", "m");
    dir.Write("set/Mvtag", "a");
    dir.Write("set/mvtag", "b");
    dir.Write("set/TRN", "t");
    dir.MakeDir("set/wdat");
    const std::string set = dir.File("set");
    const NoCaseDirectory listed(set);
    for (const char* name : {"MPARS", "mpars", "MVTAG", "mvtag", "Mvtag", "trn", "TRN", "WDAT", "k1", "a/b", ""}) {
        EXPECT_EQ(listed.Join(name), JoinPathNoCase(set, name)) << name;
    }
    EXPECT_EQ(listed.Join("MVTAG"), set + "/Mvtag");

    const NoCaseDirectory missing(dir.File("none"));
    EXPECT_EQ(missing.Join("MPARS"), dir.File("none") + "/MPARS");
    EXPECT_EQ(NoCaseDirectory("").Join("x"), "x");
}

// A directory that is there but cannot be listed (one its account may search but not read, as root and not) is not
// one that holds nothing: the look-ups that list it raise as the walks do, naming it and the system's reason; only a
// name found without listing it (the exact name) is answered.
TEST(NoCaseDirectory, ADirectoryThatCannotBeListedRaises)
{
    const testsupport::UnprivilegedRun ran = testsupport::RunUnprivileged([] {
        testsupport::TempDir dir;
        dir.Write("set/mpars", "m");
        const std::string set = dir.File("set");
        std::filesystem::permissions(set, std::filesystem::perms::owner_read, std::filesystem::perm_options::remove);
        const auto expectNotListed = [&set](const std::function<void()>& lookUp) {
            try {
                lookUp();
                ADD_FAILURE() << "no error";
            } catch (const KVRA::QADO::CQADOInputFileException& e) {
                EXPECT_EQ(e.GetCode(), 97);
                EXPECT_EQ(e.GetFileName(), set);
                EXPECT_EQ(e.GetProblem(), "cannot be listed: Permission denied");
            }
        };
        expectNotListed([&] { JoinPathNoCase(set, "MPARS"); });
        expectNotListed([&] { NoCaseDirectory{set}; });
        EXPECT_EQ(JoinPathNoCase(set, "mpars"), set + "/mpars");
        std::filesystem::permissions(set, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
    });
    if (ran == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "no account without privileges to list as";
    }
}

TEST(NoCaseDirectory, MissingPaths)
{
    testsupport::TempDir dir;
    const std::string file = dir.Write("f", "x");
    EXPECT_FALSE(IsMissingPath(file));
    EXPECT_FALSE(IsMissingPath(dir.Path().string()));
    EXPECT_TRUE(IsMissingPath(dir.File("g")));
    EXPECT_TRUE(IsMissingPath(file + "/below"));  // a file is no directory
    std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));
    EXPECT_TRUE(IsMissingPath(dir.File("dangling")));
}

}  // namespace no_case_directory_test
