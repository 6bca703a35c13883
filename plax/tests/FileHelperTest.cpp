/*
 * Tests the Dorvel file helpers, the path splitter and the platform error wrapper by comparing
 * their outputs with fixed expected strings, using a temporary directory wherever real files are
 * needed. Each test stands alone and shares no state, apart from the process's current directory,
 * which is used by the bare-name free-space query.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "plax/plaxhelper/FileHelper.h"
#include "testsupport/TempDir.h"
#include "ztl/ZtlException.h"

namespace file_helper_test {

namespace {

using namespace Dorvel;
namespace G = KVRA::ZTL::GENERIC;

TEST(DorvelFileHelper, NormalizePath)
{
    // Separators become backslashes and runs of them collapse to one, except that a leading pair
    // survives as a network prefix. The "." component is kept as it is, and empty input stays
    // empty.
    const std::pair<std::string, std::string> cases[] = {
        {"//srv//a/b", "\\\\srv\\a\\b"},
        {"C:\\a\\\\\\b", "C:\\a\\b"},
        {"d/./x//analysis.zek", "d\\.\\x\\analysis.zek"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(CFileHelper::NormalizePath(path), expected) << path;
    }
}

TEST(DorvelFileHelper, SmallTextHelpers)
{
    // Only one trailing separator is removed, so "a//" keeps a slash.
    EXPECT_EQ(CFileHelper::RemoveTrailingSeparator("a/b/"), "a/b");
    EXPECT_EQ(CFileHelper::RemoveTrailingSeparator("a\\b\\"), "a\\b");
    EXPECT_EQ(CFileHelper::RemoveTrailingSeparator("a//"), "a/");
    EXPECT_EQ(CFileHelper::RemoveTrailingSeparator(""), "");
    EXPECT_EQ(CFileHelper::MakeLowerCopy("C:\\A\\Analysis.ZEK"), "c:\\a\\analysis.zek");
}

TEST(DorvelFileHelper, FileExistsOnlyForFiles)
{
    testsupport::TempDir dir;
    const std::string file = dir.Write("analysis.zek", "x");
    EXPECT_TRUE(CFileHelper::FileExists(file));
    // A directory that exists still counts as not a file.
    EXPECT_FALSE(CFileHelper::FileExists(dir.Path().string()));
    EXPECT_FALSE(CFileHelper::FileExists(dir.File("missing")));
}

TEST(DorvelFileHelper, FreeBytesOfExistingAndMissingFolders)
{
    testsupport::TempDir dir;
    std::uint64_t freeBytes = 0;
    // The path names a file that need not exist; the free space is read for the folder that would
    // hold it.
    CFileHelper::GetFreeBytesOn(dir.File("analysis.zek"), freeBytes);
    EXPECT_GT(freeBytes, 0u);
    freeBytes = 0;
    CFileHelper::GetFreeBytesOn("analysis.zek", freeBytes);   // asks about "."
    EXPECT_GT(freeBytes, 0u);
    CFileHelper::GetFreeBytesOn("/", freeBytes);
    EXPECT_GT(freeBytes, 0u);

    // The error is raised on the folder part, so the message names the folder with its trailing
    // slash and not the file.
    const std::string missingFolder = dir.File("missing") + "/";
    try {
        CFileHelper::GetFreeBytesOn(missingFolder + "analysis.zek", freeBytes);
        FAIL() << "no error";
    } catch (const G::CZtlSuppException& error) {
        EXPECT_EQ(error.GetSuppCode(), 7u);
        EXPECT_EQ(error.GetMessage(), "Directory " + missingFolder + " does not exist");
    }
}

TEST(DorvelPathParts, SplitsLocalAndNetworkPaths)
{
    struct Case {
        std::string path, drive, directory, name, extension;
    };
    // The extension starts at the last dot, so "file.data.zek" keeps "file.data" as its name.
    // Doubled separators inside the directory collapse. A bare "\\server" has no share, so it
    // splits as directory "\" plus name "server" with no drive.
    const Case cases[] = {
        {"\\\\server\\share\\folder\\file.data.zek", "\\\\server", "\\share\\folder\\", "file.data", ".zek"},
        {"//server/share/file.zek", "//server", "/share/", "file", ".zek"},
        {"C:\\a\\\\analysis.zek", "C:", "\\a\\", "analysis", ".zek"},
        {"d/analysis", "", "d/", "analysis", ""},
        {"analysis.zek", "", "", "analysis", ".zek"},
        {"\\\\server", "", "\\", "server", ""},
    };
    for (const Case& c : cases) {
        const CPathParts parts(c.path);
        EXPECT_EQ(parts.GetDrive(), c.drive) << c.path;
        EXPECT_EQ(parts.GetDirectory(), c.directory) << c.path;
        EXPECT_EQ(parts.GetName(), c.name) << c.path;
        EXPECT_EQ(parts.GetExtension(), c.extension) << c.path;
        // The folder is always the drive and the directory joined, with nothing in between.
        EXPECT_EQ(parts.GetFolder(), c.drive + c.directory) << c.path;
    }
}

TEST(DorvelMFCException, TextsOfThePlatformError)
{
    // With no platform error, the message is a placeholder and the code is -1; what() prefixes the
    // message with the class name and "::".
    const CMFCException none(ZTL_SOURCE_LOCATION);
    EXPECT_EQ(none.GetMessage(), "<MFCException: NULL>");
    EXPECT_EQ(none.GetCode(), -1);
    EXPECT_EQ(none.GetClassName(), "MFCException");
    EXPECT_NE(std::string(none.what()).find("MFCException::<MFCException: NULL>"), std::string::npos);

    const CMFCException denied(EACCES, ZTL_SOURCE_LOCATION);
    EXPECT_EQ(denied.GetMessage(), std::generic_category().message(EACCES));
    // A wrapped system_error keeps its context text ("open") in the message.
    const CMFCException fromSystem(std::system_error(ENOENT, std::generic_category(), "open"), ZTL_SOURCE_LOCATION);
    EXPECT_NE(fromSystem.GetMessage().find("open"), std::string::npos);
}

}  // namespace

}  // namespace file_helper_test
