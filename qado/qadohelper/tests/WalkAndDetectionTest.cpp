#include "testsupport/TempTree.h"
#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"
#include "platform/InputFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

    // A directory that cannot be listed is a platform error, reported with that directory and the system's reason.
    const std::string tooLong = Root() + "/" + std::string(300, 'n');
    try {
        FindDirectoriesRecursive(empty, tooLong, "TRN");
        FAIL() << "expected an exception";
    } catch (const CQADOInputFileException& e) {
        EXPECT_EQ(e.GetCode(), 97);
        EXPECT_EQ(e.GetProblem(), "cannot be listed: File name too long");
        EXPECT_EQ(e.GetFileName(), tooLong);
    }
}

// A folder that holds an entry of any kind named as the file or as one of the markers, but no such file, is marked,
// wherever it lies (which of them belong to a set is its reader's to decide); one that holds the file is found.
TEST_F(DirectoryWalk, TheSpectrumSearchMarksTheFoldersThatHoldWhatMarksThem)
{
    MakeFile("set/1/mpars");  // no trn
    MakeFile("set/2/trn");
    MakeFile("set/2/MPARS");
    MakeDir("set/3/TRN");  // a folder of that name
    MakeFile("set/4/Mvtag");
    MakeFile("set/5/notes");
    MakeFile("set/6/wdat/1/zpars");
    MakeFile("set/2/wdat/1/mpars");
    MakeFile("set/notes/mvtag");

    SpectrumDirectorySet holders;
    std::set<std::string> marked;
    FindDirectoriesRecursive(holders, marked, PathOf("set"), "TRN", {"MPARS", "MVTAG"});
    EXPECT_EQ(std::vector<std::string>(holders.begin(), holders.end()), std::vector<std::string>{PathOf("set/2")});
    EXPECT_EQ(marked, (std::set<std::string>{PathOf("set/1"), PathOf("set/2/wdat/1"), PathOf("set/3"), PathOf("set/4"),
                                             PathOf("set/notes")}));

    // The walk from a held folder hands out each folder so marked that holds no file looked for (where it stands is
    // the caller's to ask).
    const int root = ::open(PathOf("set").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    FolderWalkHandlers handlers;
    handlers.markers = {"MPARS", "MVTAG"};
    std::vector<std::string> named;
    handlers.markedWithoutFile = [&named](const std::string& directory) { named.push_back(directory); };
    std::vector<std::set<std::string>> files;
    FindFilesBelowFolder(files, root, PathOf("set"), {"analysis.tqf", "TRN"}, handlers);
    ::close(root);
    EXPECT_EQ(named, (std::vector<std::string>{PathOf("set/1"), PathOf("set/2/wdat/1"), PathOf("set/4"),
                                               PathOf("set/notes")}));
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
    fs::create_symlink(linkedFile, PathOf("root/linked/analysis.tqf"));  // a linked analysis file is named
    fs::create_symlink("loop", PathOf("root/linked/loop"));              // its status cannot be read

    std::map<std::string, int> problems;
    const WalkProblemHandler note = [&problems](const std::string& path, int error) {
        EXPECT_TRUE(problems.emplace(path, error).second) << path << " named twice";
    };
    std::set<std::string> found;
    FindFilesRecursive(found, PathOf("root"), "ANALYSIS.TQF", note);
    EXPECT_EQ(found, (std::set<std::string>{PathOf("root/a")}));
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/linked/analysis.tqf"), ELOOP},
                                                    {PathOf("root/linked/loop"), ELOOP}}));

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
    EXPECT_EQ(found, (std::set<std::string>{PathOf("root/a")}));
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/linked/analysis.tqf"), ELOOP},
                                                    {PathOf("root/linked/loop"), ELOOP},
                                                    {PathOf("root/locked"), EACCES}}));
}

TEST_F(DirectoryWalk, AWalkFromAHeldFolderFindsWhatTheWalkByPathFinds)
{
    namespace fs = std::filesystem;
    MakeFile("root/a/analysis.tqf");
    MakeFile("root/a/deeper/ANALYSIS.TQF");
    MakeFile("root/b/Analysis.zek");
    MakeFile("root/b/analysis.tqf");
    MakeFile("root/set/1/trn");
    MakeFile("root/set/1/2/TRN");
    MakeDir("root/empty");
    MakeFile("outside/o/analysis.tqf");
    fs::create_directory_symlink(PathOf("outside/o"), PathOf("root/to-outside"));
    fs::create_directory_symlink(PathOf("root"), PathOf("root/set/back-to-root"));
    // A linked analysis file does not count: it is named, as what the walk does not follow.
    fs::create_symlink(PathOf("outside/o/analysis.tqf"), PathOf("root/empty/analysis.tqf"));
    fs::create_symlink("loop", PathOf("root/b/loop"));

    const std::vector<std::string> names = {"analysis.tqf", "analysis.zek", "TRN"};
    std::map<std::string, int> byPath;
    std::vector<std::set<std::string>> expected(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        FindFilesRecursive(expected[i], PathOf("root") + "/", names[i],
                           [&byPath](const std::string& path, int error) { byPath.emplace(path, error); });
    }
    ASSERT_FALSE(expected[0].empty());

    const int root = ::open(PathOf("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    std::map<std::string, int> problems;
    std::vector<std::string> listed;
    FolderWalkHandlers handlers;
    handlers.unreadableFolder = [&problems](const std::string& path, int error) { problems.emplace(path, error); };
    handlers.unreadableEntry = handlers.unreadableFolder;
    handlers.listed = [&listed](const std::string& directory) { listed.push_back(directory); };
    std::map<std::string, std::string> named;  // "<index> <directory>" -> the name listed there
    handlers.found = [&named](std::size_t index, const std::string& directory, const std::string& name) {
        named.emplace(std::to_string(index) + " " + directory, name);
    };
    std::vector<std::set<std::string>> found;
    FindFilesBelowFolder(found, root, PathOf("root") + "/", names, handlers);
    EXPECT_EQ(found, expected);
    // Each file by the name it has where it was listed, the name the look-up without regard to case gives.
    EXPECT_EQ(named, (std::map<std::string, std::string>{{"0 " + PathOf("root/a"), "analysis.tqf"},
                                                         {"0 " + PathOf("root/a/deeper"), "ANALYSIS.TQF"},
                                                         {"0 " + PathOf("root/b"), "analysis.tqf"},
                                                         {"1 " + PathOf("root/b"), "Analysis.zek"},
                                                         {"2 " + PathOf("root/set/1"), "trn"},
                                                         {"2 " + PathOf("root/set/1/2"), "TRN"}}));
    EXPECT_EQ(problems, byPath);
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/b/loop"), ELOOP},
                                                    {PathOf("root/empty/analysis.tqf"), ELOOP}}));
    // Depth first, the folders of a folder in name order, the root first.
    EXPECT_EQ(listed, (std::vector<std::string>{PathOf("root"), PathOf("root/a"), PathOf("root/a/deeper"),
                                                PathOf("root/b"), PathOf("root/empty"), PathOf("root/set"),
                                                PathOf("root/set/1"), PathOf("root/set/1/2")}));

    // The walk lists the folder it holds: once the root's path leads elsewhere, it still finds the same.
    fs::rename(PathOf("root"), PathOf("moved"));
    MakeDir("root");
    std::vector<std::set<std::string>> again;
    FindFilesBelowFolder(again, root, PathOf("root"), names, {});
    EXPECT_EQ(again, expected);
    ::close(root);
}

TEST_F(DirectoryWalk, AFolderSwappedForALinkWhileTheWalkGoesOnIsNotListed)
{
    namespace fs = std::filesystem;
    MakeFile("root/a/analysis.tqf");
    MakeFile("root/b/analysis.tqf");
    MakeFile("root/c/analysis.tqf");
    MakeFile("private/secret/analysis.tqf");
    const int root = ::open(PathOf("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    std::map<std::string, int> problems;
    FolderWalkHandlers handlers;
    handlers.unreadableFolder = [&problems](const std::string& path, int error) { problems.emplace(path, error); };
    // Once the root is listed, "b" and "c" (the folders it found) are swapped: "b" for a link to a private folder,
    // "c" for a link to a folder of the tree.
    handlers.listed = [&](const std::string& directory) {
        if (directory == PathOf("root")) {
            fs::rename(PathOf("root/b"), PathOf("b-away"));
            fs::create_directory_symlink(PathOf("private"), PathOf("root/b"));
            fs::rename(PathOf("root/c"), PathOf("c-away"));
            fs::create_directory_symlink(PathOf("root/a"), PathOf("root/c"));
        }
    };
    std::vector<std::set<std::string>> found;
    FindFilesBelowFolder(found, root, PathOf("root"), {"analysis.tqf"}, handlers);
    ::close(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (std::set<std::string>{PathOf("root/a")}));
    EXPECT_EQ(problems, (std::map<std::string, int>{{PathOf("root/b"), ELOOP}, {PathOf("root/c"), ELOOP}}));
}

TEST_F(DirectoryWalk, TheSpectrumSearchTakesALinkToAFolderAsItsFolderTakesLinks)
{
    // A set with spectra behind links ("3", and "way" on the way to "4"), and links its spectra do not need: a
    // second name of one of its own spectra, its parent, a notes file, a link to nothing.
    namespace fs = std::filesystem;
    MakeFile("set/trn");
    MakeFile("set/2/trn");
    MakeFile("set/5/6/trn");
    MakeFile("outside/3/trn");
    MakeFile("outside/run/4/TRN");
    fs::create_directory_symlink(PathOf("outside/3"), PathOf("set/3"));
    fs::create_directory_symlink(PathOf("outside/run"), PathOf("set/way"));
    fs::create_directory_symlink("5/6", PathOf("set/0-second-name"));  // listed before "5"
    fs::create_directory_symlink("..", PathOf("set/2/up"));
    fs::create_symlink(MakeFile("outside/notes.txt"), PathOf("set/notes.txt"));
    fs::create_symlink(PathOf("nowhere"), PathOf("set/nowhere"));
    const auto search = [](const std::string& root) {
        SpectrumDirectorySet found;
        FindDirectoriesRecursive(found, root, "TRN");
        return std::vector<std::string>(found.begin(), found.end());
    };
    const auto spectra = [](const std::string& set) {
        return std::vector<std::string>{set, set + "/2", set + "/3", set + "/way/4", set + "/5/6"};
    };
    const auto inside = [](const std::string& set) { return std::vector<std::string>{set, set + "/2", set + "/5/6"}; };

    // Followed by a path of no analysis folder and in a folder that follows links: each folder once, by its path
    // without a link where it has one.
    EXPECT_EQ(search(PathOf("set")), spectra(PathOf("set")));
    const int descriptor = ::open(PathOf("set").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    {
        const platform::InputFolder following(descriptor, platform::FolderLinks::Follow, "set");
        EXPECT_EQ(search(following.Prefix()), spectra(following.Prefix()));
        EXPECT_EQ(following.RefusedLink(), "");
    }

    // A folder that refuses links: nothing found through them, and the first link the search would have entered
    // is named; the links it would not have entered are not.
    {
        const platform::InputFolder refusing(descriptor, platform::FolderLinks::Refuse, "set");
        EXPECT_EQ(search(refusing.Prefix()), inside(refusing.Prefix()));
        EXPECT_EQ(refusing.RefusedLink(), refusing.Prefix() + "/3");
    }
    fs::remove(PathOf("set/3"));
    {
        const platform::InputFolder refusing(descriptor, platform::FolderLinks::Refuse, "set");
        EXPECT_TRUE(ContainsFileRecursive(refusing.Prefix(), "TRN"));
        EXPECT_EQ(refusing.RefusedLink(), "");  // it found what it looked for before it came to the links
        search(refusing.Prefix());
        EXPECT_EQ(refusing.RefusedLink(), refusing.Prefix() + "/way");
    }
    fs::remove(PathOf("set/way"));
    {
        const platform::InputFolder refusing(descriptor, platform::FolderLinks::Refuse, "set");
        EXPECT_EQ(search(refusing.Prefix()), inside(refusing.Prefix()));
        EXPECT_EQ(refusing.RefusedLink(), "");
    }
    ::close(descriptor);

    // A folder whose raw data lie only behind a link holds a file set where links are followed.
    MakeDir("linked-only");
    fs::create_directory_symlink(PathOf("outside/run"), PathOf("linked-only/run"));
    EXPECT_TRUE(ContainsFileRecursive(PathOf("linked-only"), "TRN"));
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
    MakeDir("fifo");
    ASSERT_EQ(::mkfifo(PathOf("fifo/analysis.tqf").c_str(), 0600), 0);  // nothing a module could read

    const std::pair<const char*, std::int32_t> cases[] = {
        {"tqf", kFormatTQF},     {"tqf/", kFormatTQF},          {"tqf/Analysis.TQF", kFormatTQF},
        {"zek", kFormatZEK},     {"both", kFormatTQF},          {"korin", kFormatKorin},
        {"csv", kFormatCSV},     {"mixed", kFormatRAW},         {"unknown", kFormatUnknown},
        {"trn-dir", kFormatUnknown},
        {"korin-outputs", kFormatKorin}, {"korin-storage", kFormatKorin}, {"storage", kFormatStorageIndex},
        {"fifo", kFormatUnknown},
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
