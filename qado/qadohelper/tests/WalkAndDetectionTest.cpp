#include "testsupport/TempTree.h"
#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace walk_and_detection_test {

using namespace KVRA::QADO;

using DirectoryWalk = testsupport::TempTree;

TEST_F(DirectoryWalk, FindsDirectoriesHoldingTheFile)
{
    MakeFile("b/analysis.tqf");
    MakeFile("a/deeper/ANALYSIS.TQF");
    MakeFile("c/analysis.tqf.bak");
    MakeDir("d/analysis.tqf");  // a directory of that name does not count
    MakeFile("analysis.Tqf");

    std::set<std::string> found;
    FindFilesRecursive(found, Root() + "/", "ANALYSIS.TQF");
    EXPECT_EQ(found, (std::set<std::string>{Root(), PathOf("a/deeper"), PathOf("b")}));

    std::set<std::string> none;
    FindFilesRecursive(none, "", "TRN");
    FindFilesRecursive(none, PathOf("missing"), "TRN");
    EXPECT_TRUE(none.empty());

    EXPECT_TRUE(ContainsFileRecursive(Root(), "analysis.tqf"));
    EXPECT_FALSE(ContainsFileRecursive(Root(), "TRN"));
}

TEST_F(DirectoryWalk, SpectrumDirectoriesInNumericOrder)
{
    MakeFile("set/10/TRN");
    MakeFile("set/2/trn");
    MakeFile("set/name/TRN");
    MakeFile("set/3/other");

    SpectrumDirectorySet found;
    FindDirectoriesRecursive(found, PathOf("set"), "TRN");
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()),
              (std::vector<std::string>{PathOf("set/name"), PathOf("set/2"), PathOf("set/10")}));

    SpectrumDirectorySet empty;
    FindDirectoriesRecursive(empty, PathOf("missing"), "TRN");
    FindDirectoriesRecursive(empty, PathOf("set/2/trn"), "TRN");  // a file as root
    EXPECT_TRUE(empty.empty());

    // A directory that cannot be listed is a platform error, reported with that directory.
    const std::string tooLong = Root() + "/" + std::string(300, 'n');
    try {
        FindDirectoriesRecursive(empty, tooLong, "TRN");
        FAIL() << "expected an exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 97);
        EXPECT_EQ(e.GetMessage(), "GetPathOfImpl");
        EXPECT_EQ(e.GetFileName(), tooLong);
    }
}

TEST_F(DirectoryWalk, SymlinkLoopsUnderAMultiConversionRootTerminate)
{
    MakeFile("root/run1/analysis.tqf");
    MakeFile("root/run2/sub/TRN");
    std::filesystem::create_directory_symlink(PathOf("root"), PathOf("root/run1/back-to-root"));
    std::filesystem::create_directory_symlink("..", PathOf("root/run2/sub/parent"));
    std::filesystem::create_directory_symlink(PathOf("root/run1"), PathOf("root/run1-alias"));
    std::filesystem::create_symlink(PathOf("nowhere"), PathOf("root/dangling"));

    std::set<std::string> tqf;
    FindFilesRecursive(tqf, PathOf("root"), "ANALYSIS.TQF");
    ASSERT_EQ(tqf.size(), 1u);  // reached once, though three paths lead there
    EXPECT_EQ(*tqf.begin(), PathOf("root/run1"));

    SpectrumDirectorySet trn;
    FindDirectoriesRecursive(trn, PathOf("root"), "TRN");
    EXPECT_EQ(std::vector<std::string>(trn.begin(), trn.end()), std::vector<std::string>{PathOf("root/run2/sub")});

    EXPECT_FALSE(ContainsFileRecursive(PathOf("root"), "ANALYSIS.ZEK"));
}

TEST_F(DirectoryWalk, StaysInsideItsRootAndNamesWhatItCannotRead)
{
    namespace fs = std::filesystem;
    MakeFile("root/a/analysis.tqf");
    MakeFile("outside/b/analysis.tqf");
    const std::string linkedFile = MakeFile("outside/c.tqf");
    fs::create_directory_symlink("/", PathOf("root/to-slash"));
    fs::create_directory_symlink(PathOf("outside/b"), PathOf("root/to-outside"));
    MakeDir("root/linked");
    fs::create_symlink(linkedFile, PathOf("root/linked/analysis.tqf"));  // a linked analysis file counts
    fs::create_symlink("loop", PathOf("root/linked/loop"));              // its status cannot be read

    std::map<std::string, int> problems;
    const WalkProblemHandler note = [&problems](const std::string& path, int error) {
        EXPECT_TRUE(problems.emplace(path, error).second) << path << " named twice";
    };
    std::set<std::string> found;
    FindFilesRecursive(found, PathOf("root"), "ANALYSIS.TQF", note);
    EXPECT_EQ(found, (std::set<std::string>{PathOf("root/a"), PathOf("root/linked")}));
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/linked/loop"), ELOOP}}));

    // A root whose name is too long is named; a missing root holds nothing and is not.
    problems.clear();
    const std::string tooLong = Root() + "/" + std::string(300, 'n');
    FindFilesRecursive(found, tooLong, "ANALYSIS.TQF", note);
    FindFilesRecursive(found, PathOf("missing"), "ANALYSIS.TQF", note);
    EXPECT_EQ(problems, (std::map<std::string, int>{{tooLong, ENAMETOOLONG}}));

    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    problems.clear();
    MakeFile("root/locked/analysis.tqf");
    fs::permissions(PathOf("root/locked"), fs::perms::none);
    found.clear();
    FindFilesRecursive(found, PathOf("root"), "ANALYSIS.TQF", note);
    fs::permissions(PathOf("root/locked"), fs::perms::owner_all);
    EXPECT_EQ(found, (std::set<std::string>{PathOf("root/a"), PathOf("root/linked")}));
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/linked/loop"), ELOOP}, {PathOf("root/locked"), EACCES}}));
}

TEST_F(DirectoryWalk, FilesWithExtension)
{
    MakeFile("plugins/b.SO");
    MakeFile("plugins/a.so");
    MakeFile("plugins/c.sox");
    MakeFile("plugins/deep/d.so");
    MakeDir("plugins/e.so");

    std::vector<std::string> found{"stale"};
    FindFilesWithExtension(found, PathOf("plugins"), "so");
    EXPECT_EQ(found, (std::vector<std::string>{PathOf("plugins/a.so"), PathOf("plugins/b.SO")}));

    FindFilesWithExtension(found, PathOf("missing"), "so");
    EXPECT_TRUE(found.empty());
}

using FormatDetection = testsupport::TempTree;

TEST_F(FormatDetection, ByFileName)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"/data/run/Analysis.TQF", kFormatTQF},
        {"C:\\data\\run\\analysis.zek", kFormatZEK},
        {"/data/1/trn", kFormatKorin},
        {"/data/1/wdat/1/k1", kFormatKorin},
        {"/data/Storage.rlx_idx", kFormatStorageIndex},
        {"/data/run/", kFormatUnknown},
        {"/data/spectrum.vsq", kFormatVSQ},
        {"/data/peaks.csv", kFormatCSV},
        {"/data/x.b.Ms", kFormatMS},
        {"/data/trace.cdf", kFormatCDF},
        {"/data/dump.raw", kFormatRAW},
        {"/data/analysis.tqf_idx", kFormatUnknown},
        {"/data/peaks.csvx", kFormatUnknown},
        {"/data.csv/notes", kFormatUnknown},
        {"/data/TRN/", kFormatKorin},  // one trailing separator is dropped
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(DetectFormatOfFileName(name), expected) << name;
    }
}

TEST_F(FormatDetection, OnTrees)
{
    MakeFile("tqf/Analysis.TQF");
    MakeFile("tqf/analysis.tqf_idx");
    MakeFile("zek/notes.txt");
    MakeFile("zek/analysis.zek");
    MakeFile("both/analysis.zek");
    MakeFile("both/ANALYSIS.TQF");  // the container wins by table order
    MakeFile("korin/1/wdat/TRN");   // two levels down
    MakeFile("csv/only.csv");
    MakeFile("mixed/a.txt");
    MakeFile("mixed/b.raw");
    MakeFile("mixed/c.csv");
    MakeDir("mixed/a.vsq");  // directories are skipped
    MakeFile("unknown/readme.txt");
    MakeDir("trn-dir/TRN");  // a directory called TRN is no file set
    // Raw data below make a file set whatever else lies beside its spectra.
    MakeFile("korin-outputs/run/1/trn");
    MakeFile("korin-outputs/Analysis_00000.csv");
    MakeFile("korin-outputs/Analysis.mzXML");
    MakeFile("korin-outputs/Analysis.dx");
    MakeFile("korin-storage/1/TRN");
    MakeFile("korin-storage/storage.rlx_idx");
    MakeFile("storage/Storage.RLX_IDX");
    MakeFile("storage/a.csv");

    const std::pair<const char*, std::int32_t> cases[] = {
        {"tqf", kFormatTQF},     {"tqf/", kFormatTQF},          {"tqf/Analysis.TQF", kFormatTQF},
        {"zek", kFormatZEK},     {"both", kFormatTQF},          {"korin", kFormatKorin},
        {"csv", kFormatCSV},     {"mixed", kFormatRAW},         {"unknown", kFormatUnknown},
        {"trn-dir", kFormatUnknown},
        {"korin-outputs", kFormatKorin}, {"korin-storage", kFormatKorin}, {"storage", kFormatStorageIndex},
    };
    for (const auto& [relative, expected] : cases) {
        EXPECT_EQ(DetectAcquiredDataFormat(PathOf(relative)), expected) << relative;
    }
    // The file that told a kind without a module, as it is spelt in the folder.
    const std::pair<const char*, std::string> deciding[] = {
        {"mixed", PathOf("mixed/b.raw")}, {"csv", PathOf("csv/only.csv")},
        {"storage", PathOf("storage/Storage.RLX_IDX")}, {"korin-outputs", ""}, {"tqf", ""}, {"unknown", ""},
    };
    for (const auto& [relative, expected] : deciding) {
        std::string file;
        DetectFormatOfDirectory(PathOf(relative), &file);
        EXPECT_EQ(file, expected) << relative;
    }
    EXPECT_EQ(DescribeFormat(kFormatCSV), "a CSV file");
    EXPECT_EQ(DescribeFormat(kFormatUnknown), "a file of a kind not known here");
    EXPECT_EQ(DetectAcquiredDataFormat(" " + PathOf("tqf") + "\\ "), kFormatTQF);
}

TEST_F(FormatDetection, APathThatIsNoAnalysisIsNamedWithWhatIsWrong)
{
    const std::string missing = PathOf("gone");
    try {
        DetectAcquiredDataFormat("  " + missing + "/");
        FAIL() << "expected an exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 120);
        EXPECT_EQ(e.GetFileName(), missing);
        EXPECT_EQ(std::string(e.what()), missing + " does not exist");
    }

    const std::string fifo = PathOf("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        DetectAcquiredDataFormat(fifo);
        FAIL() << "expected an exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 124);
        EXPECT_EQ(e.GetFileName(), fifo);
        EXPECT_EQ(std::string(e.what()), fifo + " is a FIFO, not a regular file");
    }
}

}  // namespace walk_and_detection_test
