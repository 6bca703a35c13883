/*
 * Exercises the ztl text and path helpers, the file queries of CFileHelper and the path splitting
 * of CFileSpec, with most tests running a table of inputs against expected results. Tests that
 * need real files create them under a TempDir, so each test works on its own files. Errors raised
 * by the helpers are caught through SuppCodeOf, which yields the code of the raised error and,
 * when asked, its message. Permission changes are undone before the test ends, so the directory
 * can still be removed.
 */
#include "ztl/FileHelper.h"
#include "ztl/ZtlException.h"
#include "ZtlTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace file_helper_test {

using namespace KVRA::ZTL::GENERIC;
namespace fs = std::filesystem;

namespace {

// Gives every temporary directory in this file the same prefix; Write and Path come from the base
// class.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("ztl-file") {}
};

// Runs the action and returns the support code it raises, passing null for the shared helper's
// middle argument; when message is given, it receives the error text.
std::uint32_t SuppCodeOf(const std::function<void()>& action, std::string* message = nullptr)
{
    return ztltest::SuppCodeOf(action, nullptr, message);
}

}  // namespace

TEST(TextHelpers, CaseInsensitiveOperations)
{
    // Equality ignores case but not length, so a longer name with the same start is unequal.
    EXPECT_TRUE(EqualsNoCase("Analysis.TQF", "analysis.tqf"));
    EXPECT_FALSE(EqualsNoCase("analysis.tqf", "analysis.tqf_idx"));
    // Positions count from zero: "analysis" matches "ANALYSIS" after the four characters "Run/",
    // and a needle that is absent gives -1.
    EXPECT_EQ(FindNoCase("Run/ANALYSIS.tqf", "analysis"), 4);
    EXPECT_EQ(FindNoCase("Run", "x"), -1);
    // The suffix goes only when it matches at the end, ignoring case; a suffix longer than the
    // text leaves the text unchanged.
    EXPECT_EQ(RemoveSuffixNoCase("x.TQF", ".tqf"), "x");
    EXPECT_EQ(RemoveSuffixNoCase("x.tqf", ".zek"), "x.tqf");
    EXPECT_EQ(RemoveSuffixNoCase("f", "longer"), "f");
    // Replaced text is not searched again, and the untouched parts keep their case.
    EXPECT_EQ(ReplaceNoCase("aAaA-B", "aa", "a"), "aa-B");
    // In the line above, "aA" becomes "a" twice, giving "aa-B", which is not scanned again. Here
    // the inserted text keeps its own case and "X." keeps its case.
    EXPECT_EQ(ReplaceNoCase("X.Tqf", "tqf", "tqf_idx"), "X.tqf_idx");
    // An empty needle replaces nothing.
    EXPECT_EQ(ReplaceNoCase("abc", "", "x"), "abc");
}

TEST(TextHelpers, MatchWildcard)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // Brackets follow shell rules: a ']' first in a set is literal, '!' negates, a trailing '-' is
    // literal and an unclosed '[' matches itself. Matching is case-sensitive, unlike the NoCase
    // helpers, and ".*?*" needs at least one character after the dot.
    const Case cases[] = {
        {"*", "", true},          {"*", "abc", true},           {"a*c", "abbbc", true},
        {"a*c", "abcd", false},   {"?", "", false},             {"a?c", "abc", true},
        {"*:", "file:", true},    {"*://", "file://", true},    {"*:/", "file://", false},
        {"[a-c]x", "bx", true},   {"[a-c]x", "dx", false},      {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false}, {"[]a]", "]", true},          {"[!]]", "]", false},
        {"[a-]", "-", true},      {"[abc", "[abc", true},       {"ABC", "abc", false},
        {".*?*", ".tqf", true},   {".*?*", ".", false},         {"*a*b", "xaxbxab", true},
        {"**?", "x", true},       {"a*", "b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

TEST(FileHelper, PathTexts)
{
    struct Strip {
        const char* in;
        const char* out;
    };
    const Strip strips[] = {
        {"FILE:///C|/data/x.tqf", "/C:/data/x.tqf"},
        {"file:///data/run.d/x.tqf", "/data/run.d/x.tqf"},
        {"File://C:\\data\\x.tqf", "C:/data/x.tqf"},
        {"/data/a|b", "/data/a|b"},
        {"file:/x", "file:/x"},
    };
    for (const Strip& s : strips) {
        EXPECT_EQ(CFileHelper::StripFileURL(s.in), s.out) << s.in;
    }

    struct Combine {
        const char* directory;
        const char* file;
        const char* out;
    };
    // The result has exactly one separator between the parts. A leading slash or backslash of the
    // file is dropped, and a directory's own trailing separator is kept as written. An empty
    // directory returns the file unchanged.
    const Combine combines[] = {
        {"/data", "\\x", "/data/x"}, {"/data", "/x", "/data/x"}, {"/data/", "x", "/data/x"},
        {"/data", "x", "/data/x"},   {"", "/x", "/x"},           {"C:\\data\\", "x", "C:\\data\\x"},
    };
    for (const Combine& c : combines) {
        EXPECT_EQ(CFileHelper::CombinePath(c.directory, c.file), c.out) << c.directory << " + " << c.file;
    }

    struct Normalize {
        const char* in;
        const char* out;
    };
    // Each run of slashes or backslashes becomes one slash, except that a leading pair stays a
    // pair, so a server path keeps its "//". A trailing separator is kept.
    const Normalize normalizes[] = {
        {"a//b///c", "a/b/c"},   {"a\\b\\\\\\c", "a/b/c"},     {"\\\\srv\\share", "//srv/share"},
        {"//srv//share/", "//srv/share/"}, {"/x", "/x"},        {"", ""},
    };
    for (const Normalize& n : normalizes) {
        EXPECT_EQ(CFileHelper::NormalizeSeparators(n.in), n.out) << n.in;
    }
}

TEST(FileHelper, ExistenceTests)
{
    TempDir dir;
    const std::string file = dir.Write("x.tqf", "abc");
    const std::string missing = (dir.Path() / "missing").string();

    // CheckExists accepts file URLs and directories, and a path below a regular file simply does
    // not exist.
    EXPECT_TRUE(CFileHelper::CheckExists(file));
    EXPECT_TRUE(CFileHelper::CheckExists("file://" + file));
    EXPECT_TRUE(CFileHelper::CheckExists(dir.Path().string()));
    EXPECT_FALSE(CFileHelper::CheckExists(missing));
    EXPECT_FALSE(CFileHelper::CheckExists(file + "/below"));

    // FileExists is stricter: a directory counts as absent.
    EXPECT_TRUE(CFileHelper::FileExists(file));
    EXPECT_FALSE(CFileHelper::FileExists(dir.Path().string()));
    EXPECT_FALSE(CFileHelper::FileExists(missing));

    if (::geteuid() != 0) {  // root passes every permission check
        const fs::path closed = dir.Path() / "closed";
        fs::create_directory(closed);
        fs::permissions(closed, fs::perms::none);
        std::string message;
        // Inside a directory without permissions, the check raises code 13 instead of answering
        // false, and the message names the path.
        EXPECT_EQ(SuppCodeOf([&] { CFileHelper::CheckExists((closed / "x").string()); }, &message), 13u);
        EXPECT_NE(message.find((closed / "x").string()), std::string::npos);
        // Restores access so the temporary directory can be removed.
        fs::permissions(closed, fs::perms::owner_all);
    }
}

TEST(FileHelper, WhyAPathNamesNoRegularFile)
{
    TempDir dir;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path circle = dir.Path() / "circle";
    // The link's target is its own file name, relative to its folder, so following it loops back
    // to itself.
    fs::create_symlink(circle.filename(), circle);
    const fs::path dangling = dir.Path() / "dangling";
    fs::create_symlink("nothing-here", dangling);
    // An empty description means the path names a regular file. Otherwise the text says what the
    // path is instead, and a missing parent is reported like a missing file.
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {dir.Write("file", "x"), ""},
        {(dir.Path() / "missing").string(), "does not exist"},
        {(dir.Path() / "missing" / "below").string(), "does not exist"},
        {dir.Path().string(), "is a folder, not a file"},
        {fifo.string(), "is a FIFO, not a regular file"},
        {circle.string(), "is a symbolic link that leads in a circle"},
        {dangling.string(), "is a symbolic link to nothing"},
        {"/dev/null", "is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeNotARegularFile(c.path), c.problem) << c.path;
    }
}

TEST(FileHelper, FileInformation)
{
    TempDir dir;
    const std::string file = dir.Write("data.bin", "12345");
    const timespec times[2] = {{1614852307, 0}, {1614852307, 250'000'000}};  // 2021-03-04 10:05:07 UTC
    // utimensat takes the access time first and the modification time second, so only the last
    // write carries the 250 ms.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    CDateTimeTZI lastWrite, lastAccess, creation;
    // high starts at 7, so the test proves that the call clears it for a five-byte file.
    std::uint32_t low = 0, high = 7, attributes = 0;
    CFileHelper::GetFileInformationEx(file.c_str(), &creation, &lastWrite, &lastAccess, &low, &attributes, &high);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(attributes, kFileAttributeNormal);
    EXPECT_EQ(lastWrite.GetUTC(), CDateTime(2021, 3, 4, 10, 5, 7, 250));
    EXPECT_EQ(lastAccess.GetUTC(), CDateTime(2021, 3, 4, 10, 5, 7, 0));
    EXPECT_TRUE(lastWrite.HasOffset());
    EXPECT_TRUE(creation.IsValid());

    // Outputs may be null; only the attributes are asked for here, and a directory sets the
    // directory bit.
    CFileHelper::GetFileInformationEx(dir.Path().c_str(), nullptr, nullptr, nullptr, nullptr, &attributes, nullptr);
    EXPECT_EQ(attributes & kFileAttributeDirectory, kFileAttributeDirectory);
    // A null name raises no error, even when a size output is requested.
    CFileHelper::GetFileInformationEx(nullptr, nullptr, nullptr, nullptr, &low, nullptr, nullptr);

    const std::string missing = (dir.Path() / "missing").string();
    // A missing file raises code 12.
    EXPECT_EQ(SuppCodeOf([&] {
                  CFileHelper::GetFileInformationEx(missing.c_str(), nullptr, nullptr, nullptr, &low, nullptr, nullptr);
              }),
              12u);

    // A sparse file of 4 GiB + 1 byte: the high word is needed.
    const std::string large = dir.Write("large.bin", "");
    // resize_file leaves the file sparse, so no 4 GiB are written; the size is 2^32 + 1.
    fs::resize_file(large, (1ULL << 32) + 1);
    // Asking for the low word alone raises code 15, because the size does not fit in 32 bits.
    EXPECT_EQ(SuppCodeOf([&] {
                  CFileHelper::GetFileInformationEx(large.c_str(), nullptr, nullptr, nullptr, &low, nullptr, nullptr);
              }),
              15u);
    // With the high word given, 2^32 + 1 splits into high 1 and low 1.
    CFileHelper::GetFileInformationEx(large.c_str(), nullptr, nullptr, nullptr, &low, nullptr, &high);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 1u);
}

TEST(FileSpec, SplitsPaths)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
    };
    // Directory separators become slashes, collapse, and gain a leading and a trailing slash. A
    // server path yields "//srv" as the drive and the share as the directory. The extension starts
    // at the last dot, and a path ending in a slash has no name.
    const Case cases[] = {
        {"C:\\data\\run.d\\x.tqf", "C:", "/data/run.d/", "x", ".tqf"},
        {"C:/data/run.d/x.tqf", "C:", "/data/run.d/", "x", ".tqf"},
        {"/data/run.d/x.tqf", "", "/data/run.d/", "x", ".tqf"},
        {"\\\\srv\\share\\x.tqf", "//srv", "/share/", "x", ".tqf"},
        {"//srv/share/x.tqf", "//srv", "/share/", "x", ".tqf"},
        {"data//run.d/x", "", "/data/run.d/", "x", ""},
        {"x.tar.gz", "", "", "x.tar", ".gz"},
        {"/data/", "", "/data/", "", ""},
    };
    for (const Case& c : cases) {
        const CFileSpec fileSpec(c.path);
        EXPECT_EQ(fileSpec.GetDrive(), c.drive) << c.path;
        EXPECT_EQ(fileSpec.GetDirectory(), c.directory) << c.path;
        EXPECT_EQ(fileSpec.GetName(), c.name) << c.path;
        EXPECT_EQ(fileSpec.GetExtension(), c.extension) << c.path;
    }
    // GetFileName joins the name and the extension.
    EXPECT_EQ(CFileSpec("/data/x.tqf").GetFileName(), "x.tqf");
}

TEST(FileSpec, DriveDirectoryAndExtensionRules)
{
    struct Drive {
        const char* text;
        const char* drive;
    };
    // A drive is a letter or "file". It gets a ':' added and loses trailing separators or a space,
    // and a server form becomes "//srv".
    const Drive drives[] = {
        {"C", "C:"},        {"C:", "C:"},         {"C:\\", "C:"},      {"C:/", "C:"},       {"C/", "C:"},
        {"C: ", "C:"},      {"file://", "file:"}, {"file:/", "file:"}, {"file//", "file:"}, {"file:// ", "file:"},
        {"\\\\srv\\", "//srv"}, {"//srv", "//srv"}, {"", ""},
    };
    for (const Drive& d : drives) {
        CFileSpec fileSpec;
        fileSpec.SetDrive(d.text);
        EXPECT_EQ(fileSpec.GetDrive(), d.drive) << "'" << d.text << "'";
    }
    std::string message;
    // Text that is no drive raises code 9, and the message quotes that text.
    EXPECT_EQ(SuppCodeOf([] { CFileSpec().SetDrive("abc"); }, &message), 9u);
    EXPECT_EQ(message, "'abc' is not a valid drive name");

    CFileSpec fileSpec;
    // The directory loses its leading space, turns backslashes into slashes and gains slashes at
    // both ends; an empty directory stays empty.
    fileSpec.SetDirectory(" data\\x");
    EXPECT_EQ(fileSpec.GetDirectory(), "/data/x/");
    fileSpec.SetDirectory("");
    EXPECT_EQ(fileSpec.GetDirectory(), "");

    // A missing dot is added, a lone dot is kept and an empty extension stays empty.
    const std::pair<const char*, const char*> extensions[] = {{"tqf", ".tqf"}, {".tqf", ".tqf"}, {".", "."}, {"", ""}};
    for (const auto& [in, out] : extensions) {
        fileSpec.SetExtension(in);
        EXPECT_EQ(fileSpec.GetExtension(), out) << in;
    }
}

}  // namespace file_helper_test
