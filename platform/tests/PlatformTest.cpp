#include "platform/Platform.h"
#include "testsupport/Affinity.h"
#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>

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

namespace {

/// A fixture of the system's cgroup files: the process's cgroup file and the root the hierarchies are mounted in,
/// holding `files` (by their path below the root).
struct CgroupFixture {
    CgroupFixture(const std::string& cgroup, const std::map<std::string, std::string>& files)
    {
        std::ofstream(dir.Path() / "self-cgroup") << cgroup;
        for (const auto& [path, text] : files) {
            fs::create_directories((Root() / path).parent_path());
            std::ofstream(Root() / path) << text;
        }
        fs::create_directories(Root() / "a" / "b");
    }
    fs::path File() const { return dir.Path() / "self-cgroup"; }
    fs::path Root() const { return dir.Path() / "cgroup"; }

    TempDir dir;
};

/// A cgroup v1 quota of `quota` over `period` in the folder `folder` (below the root).
std::map<std::string, std::string> V1Quota(const std::string& folder, const std::string& quota,
                                           const std::string& period = "100000\n")
{
    return {{folder + "/cpu.cfs_quota_us", quota}, {folder + "/cpu.cfs_period_us", period}};
}

/// The maps `a` and `b` together.
std::map<std::string, std::string> Both(std::map<std::string, std::string> a, const std::map<std::string, std::string>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

}  // namespace

// The CPU quota of a container over fixture files: cgroup v2 "cpu.max", or cgroup v1 "cpu.cfs_quota_us" over
// "cpu.cfs_period_us" in the cpu controller's hierarchy; the smallest of the process's cgroup and those above it,
// rounded up to whole processors; no quota where none is set or the files say nothing readable.
TEST(Platform, CpuQuotaIsTheSmallestOfTheCgroupAndThoseAboveIt)
{
    struct Case {
        const char* name;
        std::string cgroup;  ///< the content of the process's cgroup file
        std::map<std::string, std::string> files;  ///< below the root
        std::optional<unsigned> cores;
    };
    const std::string hybrid = "12:cpu,cpuacct:/a/b\n1:name=systemd:/a/b\n";
    const std::string v1 = "12:cpu,cpuacct:/a/b\n11:memory:/a/b\n1:name=systemd:/a/b\n";
    const Case cases[] = {
        {"one CPU", "0::/a/b\n", {{"a/b/cpu.max", "100000 100000\n"}}, 1},
        {"no limit", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}}, std::nullopt},
        {"a part of a CPU", "0::/a/b\n", {{"a/b/cpu.max", "20000 100000\n"}}, 1},
        {"one and a half CPUs, rounded up", "0::/a/b\n", {{"a/b/cpu.max", "150000 100000\n"}}, 2},
        {"the parent's quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 3},
        {"the smaller of two", "0::/a/b\n", {{"a/b/cpu.max", "400000 100000\n"}, {"a/cpu.max", "200000 50000\n"}}, 4},
        {"the child's, smaller", "0::/a/b\n", {{"a/b/cpu.max", "100000 100000\n"}, {"a/cpu.max", "800000 100000\n"}}, 1},
        {"at the root", "0::/\n", {{"cpu.max", "200000 100000\n"}}, 2},
        {"after the lines of other hierarchies", hybrid + "0::/a/b\n", {{"a/b/cpu.max", "200000 100000"}}, 2},
        {"no cgroup v2 line, no v1 quota", hybrid, {{"a/b/cpu.max", "100000 100000\n"}}, std::nullopt},
        {"no cpu.max", "0::/a/b\n", {}, std::nullopt},
        {"a text of another shape", "0::/a/b\n", {{"a/b/cpu.max", "100000\n"}, {"a/cpu.max", "lots 100000\n"}},
         std::nullopt},
        {"a zero period", "0::/a/b\n", {{"a/b/cpu.max", "100000 0\n"}}, std::nullopt},
        {"a path out of the tree", "0::/../a/b\n", {{"a/b/cpu.max", "100000 100000\n"}}, std::nullopt},
        {"v1, one CPU", v1, V1Quota("cpu,cpuacct/a/b", "100000\n"), 1},
        {"v1, no limit", v1, V1Quota("cpu,cpuacct/a/b", "-1\n"), std::nullopt},
        {"v1, one and a half CPUs, rounded up", v1, V1Quota("cpu,cpuacct/a/b", "75000\n", "50000\n"), 2},
        {"v1, the parent's quota", v1,
         Both(V1Quota("cpu,cpuacct/a/b", "-1\n"), V1Quota("cpu,cpuacct/a", "300000\n")), 3},
        {"v1, at the root of the hierarchy", v1, V1Quota("cpu,cpuacct", "200000\n"), 2},
        {"v1, mounted as \"cpu\"", "4:cpu:/a/b\n", V1Quota("cpu/a/b", "100000\n"), 1},
        {"v1, the controllers' folder missing, \"cpu\" there", v1, V1Quota("cpu/a/b", "100000\n"), 1},
        {"v1, no period", v1, {{"cpu,cpuacct/a/b/cpu.cfs_quota_us", "100000\n"}}, std::nullopt},
        {"v1, a hierarchy without the cpu controller", "11:cpuacct:/a/b\n", V1Quota("cpuacct/a/b", "100000\n"),
         std::nullopt},
        {"v1 and v2, the smaller", v1 + "0::/a/b\n",
         Both(V1Quota("cpu,cpuacct/a/b", "300000\n"), {{"a/b/cpu.max", "200000 100000\n"}}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CgroupFixture fixture(c.cgroup, c.files);
        EXPECT_EQ(platform::CpuQuotaCores(fixture.File(), fixture.Root()), c.cores);
    }
    EXPECT_FALSE(platform::CpuQuotaCores("/nonexistent/cgroup", "/nonexistent"));
}

// The cores a run may use are the smaller of its affinity mask and its CPU quota, of cgroup v2 or v1 alike: one
// under a quota of one CPU, whatever the mask (on a machine of one processor that is what the mask gives as well).
TEST(Platform, AllowedCoresAreTheSmallerOfTheMaskAndTheQuota)
{
    const testsupport::Affinity affinity;
    const auto mask = static_cast<unsigned>(affinity.Allowed().size());
    ASSERT_GE(mask, 1u);
    const struct {
        const char* name;
        std::string cgroup;
        std::map<std::string, std::string> files;
        std::optional<unsigned> quota;
    } cases[] = {
        {"cgroup v2, one CPU", "0::/a/b\n", {{"a/b/cpu.max", "100000 100000\n"}}, 1},
        {"cgroup v1, one CPU", "4:cpu,cpuacct:/a/b\n", V1Quota("cpu,cpuacct/a/b", "100000\n"), 1},
        {"cgroup v2, two CPUs", "0::/a/b\n", {{"a/b/cpu.max", "200000 100000\n"}}, 2},
        {"no quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CgroupFixture fixture(c.cgroup, c.files);
        EXPECT_EQ(platform::AllowedCores(fixture.File(), fixture.Root()), c.quota ? std::min(*c.quota, mask) : mask);
    }
    // The system's own files.
    const std::optional<unsigned> quota = platform::CpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup");
    EXPECT_EQ(platform::AllowedCores(), quota ? std::min(*quota, mask) : mask);
    ASSERT_TRUE(affinity.Narrow(1));
    EXPECT_EQ(platform::AllowedCores(), 1u);
    const CgroupFixture two("0::/a/b\n", {{"a/b/cpu.max", "200000 100000\n"}});
    EXPECT_EQ(platform::AllowedCores(two.File(), two.Root()), 1u);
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

// A directory that is there but cannot be listed (one its account may search but not read, as root and not) raises
// with the system's error where its names are needed; one that is not there holds nothing.
TEST(Platform, ADirectoryThatCannotBeListedRaisesWhereItsNamesAreNeeded)
{
    const testsupport::UnprivilegedRun ran = testsupport::RunUnprivileged([] {
        TempDir dir;
        fs::create_directory(dir.Path() / "set");
        Touch(dir.Path() / "set" / "mpars");
        fs::permissions(dir.Path() / "set", fs::perms::owner_read, fs::perm_options::remove);
        const auto expectError = [](const std::function<void()>& lookUp) {
            try {
                lookUp();
                ADD_FAILURE() << "no error";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), EACCES);
            }
        };
        expectError([&] { platform::FindNameInDirectory(dir.Path() / "set", "MPARS"); });
        expectError([&] { platform::DirectoryNames{dir.Path() / "set"}; });
        EXPECT_EQ(platform::FindNameInDirectory(dir.Path() / "set", "mpars"), dir.Path() / "set" / "mpars");
        EXPECT_FALSE(platform::FindNameInDirectory(dir.Path() / "missing", "MPARS"));
        EXPECT_FALSE(platform::DirectoryNames(dir.Path() / "missing").FindName("MPARS"));
        fs::permissions(dir.Path() / "set", fs::perms::owner_read, fs::perm_options::add);
    });
    if (ran == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "no account without privileges to list as";
    }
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
