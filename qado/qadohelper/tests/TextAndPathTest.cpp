/*
 * Tests the text helpers on fixed inputs and expected outputs: trimming and stripping, case
 * changes, case-insensitive removal, substring search, shortened lists, and the path helpers
 * NormalizePath, JoinPath, GetFileExtension and SplitPath. It ends with the numeric order that
 * SpectrumDirectorySet gives directories.
 */
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text_and_path_test {

using namespace KVRA::QADO;

TEST(StringHelper, TrimsAndStrips)
{
    // The second argument is a set of characters, and any run of them is removed from that end.
    // "//\\a/b/" loses all three leading separators but keeps its trailing one.
    EXPECT_EQ(TrimLeftChars("//\\a/b/", "/\\"), "a/b/");
    EXPECT_EQ(TrimRightChars("/a/b\\//", "/\\"), "/a/b");
    EXPECT_EQ(TrimLeftChars("////", "/"), "");
    EXPECT_EQ(TrimRightChars("", "/"), "");

    const std::pair<const char*, const char*> whitespace[] = {
        {"\n  a b \t\n", "a b"}, {" \t ", ""}, {"\n\nx", "\nx"}, {"x\n\n", "x\n"}, {"", ""}};
    for (const auto& [in, expected] : whitespace) {
        std::string text = in;
        TrimWhitespace(text);
        EXPECT_EQ(text, expected) << '"' << in << '"';
    }

    const std::pair<const char*, const char*> enclosed[] = {
        {"<x>", "x"}, {"<", "<"}, {">", ">"}, {"<>", ""}, {"x>", "x"}, {"<x", "x"}, {"<<x>>", "<x>"}};
    for (const auto& [in, expected] : enclosed) {
        std::string text = in;
        StripEnclosingChars(text, '<', '>');
        EXPECT_EQ(text, expected) << in;
    }
}

TEST(StringHelper, CaseAndSearch)
{
    std::string text = "Analysis.tqf_1";
    ToUpper(text);
    EXPECT_EQ(text, "ANALYSIS.TQF_1");
    ToLower(text);
    EXPECT_EQ(text, "analysis.tqf_1");

    const struct {
        const char* text;
        const char* what;
        const char* expected;
    } removals[] = {
        {"Analysis.TQF", ".tqf", "Analysis"},
        {"abABaB", "ab", ""},
        {"aabb", "ab", "ab"},  // occurrences formed by a removal stay
        {"keep", "", "keep"},
        {"ab", "abc", "ab"},
    };
    for (const auto& r : removals) {
        std::string t = r.text;
        // Removal ignores case ("abABaB" becomes empty). An empty pattern, or one longer than the
        // text, leaves the text unchanged.
        RemoveNoCase(t, r.what);
        EXPECT_EQ(t, r.expected) << r.text << " - " << r.what;
    }

    // This returns the start index of the last match: in "/root/a/root/b" the second "/root"
    // starts at 7. It returns -1 when there is no match.
    EXPECT_EQ(FindLastOf("/root/a/root/b", "/root"), 7);
    EXPECT_EQ(FindLastOf("/data/x", "/other"), -1);
}

TEST(StringHelper, ListShortened)
{
    const std::vector<std::string> items = {"a", "b", "c", "d"};
    const auto item = [&items](std::size_t i) { return items[i]; };
    EXPECT_EQ(ListShortened(0, 2, item), "");
    EXPECT_EQ(ListShortened(1, 2, item), "a");
    EXPECT_EQ(ListShortened(2, 2, item), "a, b");
    // At most the limit of items are joined with ", ", and the rest are counted: four items with
    // limit 2 give "a, b and 2 more".
    EXPECT_EQ(ListShortened(4, 2, item), "a, b and 2 more");
}

TEST(PathText, NormalizePath)
{
    // NormalizePath trims surrounding whitespace, turns backslashes into slashes, and then drops a
    // single trailing separator, but never the one that makes up "/".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"  /data/run1/  ", "/data/run1"},
        {"\n/data/run1\t\n", "/data/run1"},
        {"C:\\data\\run1", "C:/data/run1"},
        {"\\data\\run1\\", "/data/run1/"},  // a trailing backslash survives as a trailing slash
        {"/data//", "/data/"},              // only one separator is dropped
        {"/", "/"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(NormalizePath(in), expected) << '"' << in << '"';
    }
}

TEST(PathText, JoinPath)
{
    const struct {
        const char* directory;
        const char* name;
        const char* expected;
    } cases[] = {
        {"", "a.tqf", "a.tqf"},   {"/d", "", "/d"},           {"/d/", "/a", "/d/a"},
        {"/d\\", "\\a", "/d/a"},  {"/", "a", "/a"},           {"d//", "//a/b", "d/a/b"},
        {"/d", "a", "/d/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinPath(c.directory, c.name), c.expected) << c.directory << " + " << c.name;
    }
}

TEST(PathText, GetFileExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TRN", ""},          {"spectrum.abcd", ""}, {"spectrum.", ""},       {"x.b.raw", "raw"},
        {"peaks.MS", "MS"},   {"/dir.abc/TRN", ""},  {"dir.abc\\TRN", ""},    {"/d/a.Csv", "Csv"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(GetFileExtension(in), expected) << in;
    }
}

TEST(PathText, SplitPath)
{
    const struct {
        const char* path;
        const char* name;
        const char* directory;
    } cases[] = {
        {"/data/run/analysis.tqf", "analysis.tqf", "/data/run"},
        {"/data/run/", "run", "/data"},
        {"/file", "file", "/"},
        {"C:\\d\\K1", "K1", "C:\\d"},
        {"plain", "<name>", "<dir>"},  // no separator: outputs untouched
    };
    for (const auto& c : cases) {
        std::string name = "<name>";
        std::string directory = "<dir>";
        SplitPath(c.path, name, directory);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(directory, c.directory) << c.path;
    }
}

TEST(PathText, NumericPathOrder)
{
    // Names that are not numbers come first. Numbers follow by value, with "002" before "2" at
    // equal value, "2b" after "2" and before "10", and a 23-digit number sorts last without
    // overflowing.
    const SpectrumDirectorySet set{"/r/10", "/r/2", "/r/abc", "/r/2b", "/r/002", "/r/99999999999999999999999"};
    const std::vector<std::string> expected{"/r/abc", "/r/002", "/r/2", "/r/2b", "/r/10",
                                            "/r/99999999999999999999999"};
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), expected);

    // Only the last component counts.
    EXPECT_TRUE(SpectrumDirectoryLess{}("/9/1", "/1/3"));
    // The order is strict, so equal paths are not less than each other and a duplicate collapses
    // into one entry of the set.
    EXPECT_FALSE(SpectrumDirectoryLess{}("/r/2", "/r/2"));
}

}  // namespace text_and_path_test
