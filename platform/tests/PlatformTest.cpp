#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        path_ = fs::temp_directory_path() / ("platform-test-" + std::to_string(platform::ProcessId()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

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
    Touch(dir.path() / "analysis.tqf");
    Touch(dir.path() / "ANALYSIS.TQF");
    Touch(dir.path() / "Analysis.Tqf");
    EXPECT_EQ(platform::FindNameInDirectory(dir.path(), "Analysis.Tqf")->filename(), "Analysis.Tqf");
    EXPECT_EQ(platform::FindNameInDirectory(dir.path(), "analysis.TQF")->filename(), "ANALYSIS.TQF");
    EXPECT_FALSE(platform::FindNameInDirectory(dir.path(), "analysis.zek"));
    EXPECT_FALSE(platform::FindNameInDirectory(dir.path() / "missing", "analysis.tqf"));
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
