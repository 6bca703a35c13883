#include "platform/Platform.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace platform_test {

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

void Touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

}  // namespace

TEST(Platform, ExecutablePathPointsAtThisTest)
{
    EXPECT_EQ(platform::ExecutablePath().filename(), "platform_tests");
    EXPECT_EQ(platform::ExecutableDirectory(), platform::ExecutablePath().parent_path());
}

TEST(Platform, FindNamePrefersExactThenFirstCaseInsensitiveMatch)
{
    TempDir dir;
    Touch(dir.Path() / "analysis.tqf");
    Touch(dir.Path() / "ANALYSIS.TQF");
    Touch(dir.Path() / "Analysis.Tqf");
    EXPECT_EQ(platform::FindNameInDirectory(dir.Path(), "Analysis.Tqf")->filename(), "Analysis.Tqf");
    EXPECT_EQ(platform::FindNameInDirectory(dir.Path(), "analysis.TQF")->filename(), "ANALYSIS.TQF");
    EXPECT_FALSE(platform::FindNameInDirectory(dir.Path(), "analysis.zek"));
    EXPECT_FALSE(platform::FindNameInDirectory(dir.Path() / "missing", "analysis.tqf"));
}

TEST(Platform, EqualsNoCaseComparesAsciiOnly)
{
    EXPECT_TRUE(platform::EqualsNoCase("TRN", "trn"));
    EXPECT_FALSE(platform::EqualsNoCase("trn", "trn "));
    EXPECT_FALSE(platform::EqualsNoCase("\xc3\x84", "\xc3\xa4"));
}

TEST(Platform, EnvironmentLookup)
{
    ::setenv("MAROVEX_PLATFORM_TEST", "value", 1);
    EXPECT_EQ(platform::GetEnv("MAROVEX_PLATFORM_TEST"), "value");
    ::unsetenv("MAROVEX_PLATFORM_TEST");
    EXPECT_FALSE(platform::GetEnv("MAROVEX_PLATFORM_TEST"));
}

}  // namespace platform_test
