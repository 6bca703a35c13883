#include "platform/Platform.h"
#include "testsupport/Affinity.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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

// The CPU quota of a container (cgroup v2 "cpu.max") over fixture files: the smallest of the process's cgroup and
// those above it, rounded up to whole processors; no quota where none is set or the files say nothing readable.
TEST(Platform, CpuQuotaIsTheSmallestOfTheCgroupAndThoseAboveIt)
{
    struct Case {
        const char* name;
        std::string cgroup;  ///< the content of the process's cgroup file
        std::map<std::string, std::string> limits;  ///< "cpu.max" by cgroup folder
        std::optional<unsigned> cores;
    };
    const std::string hybrid = "12:cpu,cpuacct:/a/b\n1:name=systemd:/a/b\n";
    const Case cases[] = {
        {"one CPU", "0::/a/b\n", {{"a/b", "100000 100000\n"}}, 1},
        {"no limit", "0::/a/b\n", {{"a/b", "max 100000\n"}}, std::nullopt},
        {"a part of a CPU", "0::/a/b\n", {{"a/b", "20000 100000\n"}}, 1},
        {"one and a half CPUs, rounded up", "0::/a/b\n", {{"a/b", "150000 100000\n"}}, 2},
        {"the parent's quota", "0::/a/b\n", {{"a/b", "max 100000\n"}, {"a", "300000 100000\n"}}, 3},
        {"the smaller of two", "0::/a/b\n", {{"a/b", "400000 100000\n"}, {"a", "200000 50000\n"}}, 4},
        {"the child's, smaller", "0::/a/b\n", {{"a/b", "100000 100000\n"}, {"a", "800000 100000\n"}}, 1},
        {"at the root", "0::/\n", {{"", "200000 100000\n"}}, 2},
        {"after the lines of other hierarchies", hybrid + "0::/a/b\n", {{"a/b", "200000 100000"}}, 2},
        {"no cgroup v2 line", hybrid, {{"a/b", "100000 100000\n"}}, std::nullopt},
        {"no cpu.max", "0::/a/b\n", {}, std::nullopt},
        {"a text of another shape", "0::/a/b\n", {{"a/b", "100000\n"}, {"a", "lots 100000\n"}}, std::nullopt},
        {"a zero period", "0::/a/b\n", {{"a/b", "100000 0\n"}}, std::nullopt},
        {"a path out of the tree", "0::/../a/b\n", {{"a/b", "100000 100000\n"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir.Path() / "cgroup";
        fs::create_directories(root / "a" / "b");
        std::ofstream(dir.Path() / "self-cgroup") << c.cgroup;
        for (const auto& [folder, limit] : c.limits) {
            std::ofstream(root / folder / "cpu.max") << limit;
        }
        EXPECT_EQ(platform::CpuQuotaCores(dir.Path() / "self-cgroup", root), c.cores);
    }
    EXPECT_FALSE(platform::CpuQuotaCores("/nonexistent/cgroup", "/nonexistent"));
}

// The cores a run may use are the smaller of its affinity mask and its CPU quota.
TEST(Platform, AllowedCoresAreTheSmallerOfTheMaskAndTheQuota)
{
    const testsupport::Affinity affinity;
    const std::size_t mask = affinity.Allowed().size();
    ASSERT_GE(mask, 1u);
    const std::optional<unsigned> quota = platform::CpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup");
    EXPECT_EQ(platform::AllowedCores(), quota ? std::min<unsigned>(*quota, static_cast<unsigned>(mask)) : mask);
    ASSERT_TRUE(affinity.Narrow(1));
    EXPECT_EQ(platform::AllowedCores(), 1u);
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
