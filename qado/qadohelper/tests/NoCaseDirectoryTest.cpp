#include "qadohelper/FileHelper.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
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
