#include "platform/InputFolders.h"
#include "testsupport/TempDir.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace input_folders_test {

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

/// A folder with a file, a subfolder and links at several depths, all leading outside it; and the outside.
struct LinkedFolder {
    TempDir dir;
    fs::path folder = dir.Path() / "folder";
    fs::path outside = dir.Path() / "outside";
    int descriptor = -1;

    LinkedFolder()
    {
        fs::create_directories(folder / "sub");
        fs::create_directories(outside / "away");
        std::ofstream(folder / "file") << "inside";
        std::ofstream(folder / "sub" / "file") << "inside too";
        std::ofstream(outside / "secret") << "outside";
        std::ofstream(outside / "away" / "file") << "outside too";
        fs::create_symlink(outside / "secret", folder / "link");
        fs::create_directory_symlink(outside / "away", folder / "folder-link");
        fs::create_symlink(outside / "secret", folder / "sub" / "link");
        fs::create_symlink("file", folder / "near-link");  // even a link to its neighbour is not followed
        descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~LinkedFolder()
    {
        ::close(descriptor);
    }
};

/// The bytes of the input `path` opened with OpenInputFile; "errno <n>" when it does not open.
std::string ReadInput(const std::string& path)
{
    bool notRegular = false;
    const int fd = platform::OpenInputFile(path, O_RDONLY, notRegular);
    if (fd < 0) {
        return "errno " + std::to_string(errno);
    }
    std::string text(64, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

/// Resets the resolution to its default when the test ends.
struct Resolution {
    explicit Resolution(bool beneath) { platform::UseBeneathResolution(beneath); }
    ~Resolution() { platform::UseBeneathResolution(true); }
};

}  // namespace

TEST(InputFolders, AFolderThatRefusesLinksFollowsNoneAtAnyComponentAndNamesTheFirst)
{
    struct Case {
        const char* path;      ///< below the folder's prefix
        const char* refusing;  ///< what OpenInputFile reads where the folder refuses links
        const char* following; ///< ... where it follows them
        const char* refused;   ///< the link named, below the prefix; "" for none
    };
    const std::string eloop = "errno " + std::to_string(ELOOP);
    const Case cases[] = {
        {"/file", "inside", "inside", ""},
        {"/sub/file", "inside too", "inside too", ""},
        {"/sub/../file", "inside", "inside", ""},
        {"//sub/./file", "inside too", "inside too", ""},
        {"/link", eloop.c_str(), "outside", "/link"},
        {"/near-link", eloop.c_str(), "inside", "/near-link"},
        {"/folder-link/file", eloop.c_str(), "outside too", "/folder-link"},
        {"/sub/link", eloop.c_str(), "outside", "/sub/link"},
    };
    // Both ways of resolving: openat2 where the kernel has it, and the walk of a kernel without it.
    for (const bool beneath : {true, false}) {
        const Resolution resolution(beneath);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (beneath ? " (openat2)" : " (walk)"));
            LinkedFolder tree;
            {
                const platform::InputFolder refusing(tree.descriptor, platform::FolderLinks::Refuse);
                const std::string path = refusing.Prefix() + c.path;
                EXPECT_EQ(ReadInput(path), c.refusing);
                EXPECT_EQ(refusing.RefusedLink(), *c.refused == '\0' ? "" : refusing.Prefix() + c.refused);
                struct stat info {};
                EXPECT_EQ(platform::StatInput(path, info) == 0, *c.refused == '\0');
            }
            const platform::InputFolder following(tree.descriptor, platform::FolderLinks::Follow);
            EXPECT_EQ(ReadInput(following.Prefix() + c.path), c.following);
            EXPECT_EQ(following.RefusedLink(), "");
        }
    }
}

TEST(InputFolders, ALinkIsDescribedListedAndLeftWithoutBeingRefused)
{
    LinkedFolder tree;
    const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse);
    struct stat info {};
    ASSERT_EQ(platform::LinkStatInput(folder.Prefix() + "/link", info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(platform::StatInput(folder.Prefix(), info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(platform::AccessInput(folder.Prefix() + "/file", R_OK), 0);
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/sub"));
    std::vector<std::string> names;
    EXPECT_TRUE(platform::ListInputFolder(folder.Prefix() + "/sub", names));
    EXPECT_EQ(folder.RefusedLink(), "");

    // Leaving the folder is refused too, without naming a link.
    EXPECT_EQ(platform::OpenInput(folder.Prefix() + "/../outside/secret", O_RDONLY), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_FALSE(platform::ListInputFolder(folder.Prefix() + "/folder-link", names));
    EXPECT_EQ(folder.RefusedLink(), folder.Prefix() + "/folder-link");

    // A link a listing found where an input was looked for is named all the same.
    const platform::InputFolder other(tree.descriptor, platform::FolderLinks::Refuse);
    platform::NoteRefusedLink(other.Prefix() + "/sub/link");
    EXPECT_EQ(other.RefusedLink(), other.Prefix() + "/sub/link");
}

TEST(InputFolders, AnInputThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    TempDir dir;
    const fs::path fifo = dir.Path() / "analysis.tqf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int descriptor = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
        bool notRegular = false;
        EXPECT_EQ(platform::OpenInputFile(path, O_RDONLY, notRegular), -1) << path;
        EXPECT_TRUE(notRegular) << path;
    }
    {
        const platform::InputFolder folder(descriptor, platform::FolderLinks::Refuse);
        bool notRegular = false;
        EXPECT_EQ(platform::OpenInputFile(folder.Prefix() + "/analysis.tqf", O_RDONLY, notRegular), -1);
        EXPECT_TRUE(notRegular);
    }
    ::close(descriptor);
}

TEST(InputFolders, AFolderThatFollowsLinksFollowsOnlyThoseNoOtherAccountCouldHavePlaced)
{
    // In a folder of the converting account's that follows links: a link another account owns, and any link in a
    // folder below that another account owns, is refused like a link in a folder that refuses links, by every
    // call; the account's own links in its own folders are followed, also where its group may write in them (a
    // folder there is reached in one call that follows no link, and who owns the folders on the way is asked once a
    // link is met). Only root can give entries to another account.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "entries are given to another account by root";
    }
    constexpr uid_t kOther = 65534;
    LinkedFolder tree;
    fs::create_directories(tree.folder / "theirs");
    std::ofstream(tree.folder / "theirs" / "file") << "theirs";
    fs::create_symlink(tree.outside / "secret", tree.folder / "theirs" / "link");
    ASSERT_EQ(::chown((tree.folder / "theirs").c_str(), kOther, kOther), 0);
    fs::create_symlink(tree.outside / "secret", tree.folder / "their-link");
    ASSERT_EQ(::lchown((tree.folder / "their-link").c_str(), kOther, kOther), 0);
    fs::create_directory_symlink(tree.folder / "theirs", tree.folder / "to-theirs");

    struct Case {
        const char* path;      ///< below the folder's prefix
        const char* read;      ///< what OpenInputFile reads
        const char* refused;   ///< the link named, below the prefix; "" for none
    };
    const std::string eloop = "errno " + std::to_string(ELOOP);
    const Case cases[] = {
        {"/link", "outside", ""},
        {"/folder-link/file", "outside too", ""},
        {"/sub/file", "inside too", ""},
        {"/sub/link", "outside", ""},
        {"/theirs/file", "theirs", ""},
        {"/their-link", eloop.c_str(), "/their-link"},
        {"/theirs/link", eloop.c_str(), "/theirs/link"},
        {"/to-theirs/link", eloop.c_str(), "/to-theirs/link"},
    };
    for (const auto& [beneath, mode] : {std::pair{true, 0755}, std::pair{false, 0755}, std::pair{true, 0775},
                                        std::pair{false, 0775}}) {
        const Resolution resolution(beneath);
        ASSERT_EQ(::chmod(tree.folder.c_str(), static_cast<mode_t>(mode)), 0);
        ASSERT_EQ(::chmod((tree.folder / "sub").c_str(), static_cast<mode_t>(mode)), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (beneath ? " (openat2)" : " (walk)") +
                         (mode == 0755 ? " in folders 0755" : " in folders 0775"));
            for (int call = 0; call < 3; ++call) {
                const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
                const std::string path = folder.Prefix() + c.path;
                struct stat info {};
                if (call == 0) {
                    EXPECT_EQ(ReadInput(path), c.read);
                } else if (call == 1) {
                    EXPECT_EQ(platform::StatInput(path, info) == 0, *c.refused == '\0');
                } else {
                    EXPECT_EQ(platform::AccessInput(path, R_OK) == 0, *c.refused == '\0');
                }
                EXPECT_EQ(folder.RefusedLink(), *c.refused == '\0' ? "" : folder.Prefix() + c.refused) << call;
            }
        }
    }
    // A folder reached before is taken from those the folder holds, whose owner counts as it did then: after a file
    // beside it was read, the converting account's own link in the other account's folder is refused all the same.
    for (const bool beneath : {true, false}) {
        const Resolution resolution(beneath);
        for (const char* way : {"/theirs", "/to-theirs"}) {
            SCOPED_TRACE(std::string(way) + (beneath ? " (openat2)" : " (walk)"));
            const platform::InputFolder held(tree.descriptor, platform::FolderLinks::Follow);
            EXPECT_EQ(ReadInput(held.Prefix() + way + "/file"), "theirs");
            EXPECT_EQ(ReadInput(held.Prefix() + way + "/link"), eloop);
            EXPECT_EQ(held.RefusedLink(), held.Prefix() + way + "/link");
        }
    }
    const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
    EXPECT_TRUE(platform::FollowsLinksAt(folder.Prefix() + "/sub"));
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/theirs"));
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/to-theirs"));
}

TEST(InputFolders, AQuestionWithoutAnAnswerIsAnsweredNo)
{
    // Whether links count at an entry is answered from the folder held for it: an entry whose status cannot be read
    // (it is not there, or went away) is no entry where links are followed; a folder there is the converting
    // account's own, and links in it count.
    LinkedFolder tree;
    const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
    EXPECT_TRUE(platform::FollowsLinksAt(folder.Prefix() + "/sub"));
    EXPECT_TRUE(platform::FollowsLinksAt(folder.Prefix() + "/sub/file"));
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/missing"));
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/sub/missing"));
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/missing/file"));
    fs::rename(tree.folder / "sub", tree.dir.Path() / "sub.away");
    EXPECT_FALSE(platform::FollowsLinksAt(folder.Prefix() + "/sub"));
}

TEST(InputFolders, WhereLinksAreRefusedAStatusAndTheOpenAfterItMeetTheSameFolder)
{
    // In a folder that refuses links a status is read in the folder that holds the entry, reached step by step as
    // an open reaches it and then held; the opens after it are made from that folder: they meet the folder the
    // status met although another was put in its place since. A folder used again stays held however many others
    // are reached meanwhile; one not used again is let go once enough others were reached.
    for (const bool beneath : {true, false}) {
        SCOPED_TRACE(beneath ? "openat2" : "walk");
        const Resolution resolution(beneath);
        LinkedFolder tree;
        for (int i = 0; i < 40; ++i) {
            fs::create_directories(tree.folder / ("other" + std::to_string(i)));
        }
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse);
        const std::string file = folder.Prefix() + "/sub/file";
        struct stat info {};
        ASSERT_EQ(platform::LinkStatInput(file, info), 0);
        ASSERT_EQ(platform::LinkStatInput(folder.Prefix() + "/other0/none", info), -1);
        fs::rename(tree.folder / "sub", tree.dir.Path() / "sub.away");
        fs::create_directories(tree.folder / "sub");
        std::ofstream(tree.folder / "sub" / "file") << "put in its place";
        fs::rename(tree.folder / "other0", tree.dir.Path() / "other0.away");
        std::ofstream(tree.dir.Path() / "other0.away" / "none") << "away";
        for (int i = 1; i < 40; ++i) {
            ASSERT_EQ(platform::LinkStatInput(folder.Prefix() + "/other" + std::to_string(i) + "/none", info), -1);
            EXPECT_EQ(errno, ENOENT);
            EXPECT_EQ(ReadInput(file), "inside too") << i;
        }
        EXPECT_EQ(platform::LinkStatInput(folder.Prefix() + "/other0/none", info), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

/// The input `path` as a reader that read its text knows it: its owner and type as the descriptor it opened showed
/// them (nothing known when it does not open).
platform::NamingInput ReadNaming(const std::string& path)
{
    platform::NamingInput naming{path};
    bool notRegular = false;
    const int fd = platform::OpenInputFile(path, O_RDONLY, notRegular);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
        naming.owner = info.st_uid;
        naming.mode = info.st_mode;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return naming;
}

TEST(InputFolders, AFileThatAnInputNamesIsReachedAsALinkThereWouldBe)
{
    // A relative name is taken from the folder it belongs to, never from the working folder, and so is an absolute
    // one that leads into the folder; an absolute one that leads outside only where the folder follows links, the
    // file that names it was the converting account's and open to no other account for writing as the descriptor
    // its text was read through showed it, and every folder down to it is the converting account's and open to no
    // other account for writing. Elsewhere it is not read, whether it is there or not, and the caller is told why (in
    // the words the folder was registered with); the folder notes nothing.
    LinkedFolder tree;
    const std::string outside = (tree.outside / "secret").string();
    const std::string missing = (tree.outside / "missing").string();
    const std::string notRead = "lies outside the analysis folder and is not read ";
    const auto expectRefused = [](const platform::NamedFile& file, const std::string& why) {
        EXPECT_EQ(file.path, "");
        EXPECT_EQ(file.refused, why);
        EXPECT_TRUE(file.openToOthers.empty());
    };
    {
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
        const std::string from = folder.Prefix() + "/sub";
        const platform::NamingInput file = ReadNaming(from + "/file");
        EXPECT_EQ(platform::NamedInput(from, file, "file").path, from + "/file");
        EXPECT_EQ(platform::NamedInput(from, file, outside).path, outside);
        EXPECT_EQ(platform::NamedInput(from, file, outside).refused, "");
        // A file that was not read (not there) names nothing outside.
        expectRefused(platform::NamedInput(from, ReadNaming(from + "/gone"), outside),
                      notRead + "where it or a folder on the way to it belongs to another account");
        EXPECT_EQ(folder.LinkRefusal(), "");
    }
    {
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse, {}, {}, "below a root");
        const std::string from = folder.Prefix() + "/sub";
        const platform::NamingInput file = ReadNaming(from + "/file");
        EXPECT_EQ(platform::NamedInput(from, file, "file").path, from + "/file");
        expectRefused(platform::NamedInput(from, file, missing), notRead + "below a root");
        expectRefused(platform::NamedInput(from, file, outside), notRead + "below a root");
        EXPECT_EQ(folder.LinkRefusal(), "");
    }
    {
        // The converting account's own file and folders, but open to others for writing: the file (0666), the folder
        // that holds it or the registered folder (0777). Refused, with the file or folder others may write and its
        // mode.
        const std::string from = "/sub";
        const std::pair<fs::path, mode_t> opened[] = {
            {tree.folder / "sub" / "file", 0666}, {tree.folder / "sub", 0777}, {tree.folder, 0777}};
        for (const auto& [path, mode] : opened) {
            SCOPED_TRACE(path.string());
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
            const platform::NamingInput file = ReadNaming(folder.Prefix() + from + "/file");
            const platform::NamedFile named = platform::NamedInput(folder.Prefix() + from, file, outside);
            EXPECT_EQ(named.path, "");
            EXPECT_EQ(named.refused, notRead + "where another account may write it or a folder on the way to it");
            const std::string relative = path.string().substr(tree.folder.string().size());
            ASSERT_EQ(named.openToOthers.size(), 1u);
            EXPECT_EQ(named.openToOthers.front().first, folder.Prefix() + relative);
            EXPECT_EQ(named.openToOthers.front().second & 07777, mode);
            EXPECT_EQ(folder.LinkRefusal(), "");
            ASSERT_EQ(::chmod(path.c_str(), path == tree.folder / "sub" / "file" ? 0644 : 0755), 0);
        }
    }
    {
        // A name inside the folder, by the path it was opened by (here through a link) or by its real path, is read
        // through the folder held, by its rule, wherever the name leads now; a name that only begins alike is not.
        const fs::path alias = tree.dir.Path() / "alias";
        fs::create_directory_symlink(tree.folder, alias);
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse, "folder", alias.string());
        const std::string from = folder.Prefix() + "/sub";
        const platform::NamingInput file = ReadNaming(from + "/file");
        const fs::path real = fs::canonical(tree.folder);
        const auto path = [&](const std::string& named) { return platform::NamedInput(from, file, named).path; };
        EXPECT_EQ(path((alias / "sub" / "file").string()), folder.Prefix() + "/sub/file");
        EXPECT_EQ(path(alias.string() + "//sub/./link"), folder.Prefix() + "/sub/link");
        EXPECT_EQ(path((real / "file").string()), folder.Prefix() + "/file");
        EXPECT_EQ(ReadInput(path((real / "sub" / "file").string())), "inside too");
        EXPECT_EQ(ReadInput(path((real / "link").string())), "errno " + std::to_string(ELOOP));
        EXPECT_EQ(folder.RefusedLink(), folder.Prefix() + "/link");
        expectRefused(platform::NamedInput(from, file, alias.string() + "-other/file"),
                      notRead + "in a folder that follows no links");
    }
    // Outside any registered folder the names are taken as they stand, a relative one from the folder given.
    const std::string plain = tree.folder.string();
    EXPECT_EQ(platform::NamedInput(plain, ReadNaming(plain + "/file"), "sub/file").path, plain + "/sub/file");
    EXPECT_EQ(platform::NamedInput(plain, ReadNaming(plain + "/file"), outside).path, outside);

    if (::geteuid() != 0) {
        return;  // files are given to another account by root
    }
    // The file that names it decides as it was read, not as its name leads now: one of another account's read and
    // then replaced by one's own names nothing outside; one's own read and then replaced by another account's does.
    const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
    const std::string from = folder.Prefix() + "/sub";
    const fs::path file = tree.folder / "sub" / "file";
    const platform::NamingInput own = ReadNaming(from + "/file");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const platform::NamingInput theirs = ReadNaming(from + "/file");
    EXPECT_EQ(platform::NamedInput(from, own, outside).path, outside);
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    expectRefused(platform::NamedInput(from, theirs, outside),
                  notRead + "where it or a folder on the way to it belongs to another account");
    EXPECT_EQ(folder.LinkRefusal(), "");
}

TEST(InputFolders, ALinkRefusedOnTheWayToANamedFileIsToldToItsOpenUnlessTheAnalysisIsMadeOfItsFolder)
{
    // While a file that an input names is opened (NamedInputRefusals), a link the rule refuses fails that open. The
    // file itself, or a folder on the way to it that the analysis is not made of, is told to that open in words that
    // read on from the file's name, and the folder notes nothing; a folder on the way that the analysis is made of (as
    // its reader says) is noted by the folder, as it is where any other input meets it, whichever open meets it first.
    // The same opens without it are noted by the folder, as every other input's are.
    const std::string eloop = "errno " + std::to_string(ELOOP);
    const std::string file = "is a symbolic link, which is not followed below a root";
    const std::string way = "is not read: {folder}/folder-link is a symbolic link, which is not followed below a root";
    const struct {
        const char* path;
        const char* own;  ///< the folder the analysis is made of (in the registered folder); none where empty
        std::string refusal;
        const char* noted;  ///< the link the folder notes; none where empty
    } cases[] = {
        {"/sub/link", "", file, ""},
        {"/sub/link", "/sub", file, ""},
        {"/near-link", "", file, ""},
        {"/folder-link/file", "", way, ""},
        {"/folder-link/file", "/sub", way, ""},
        {"/folder-link/file", "/folder-link", "", "/folder-link"},
        {"/sub/file", "/sub", "", ""},
    };
    for (const bool beneath : {true, false}) {
        SCOPED_TRACE(beneath ? "openat2" : "walk");
        const Resolution resolution(beneath);
        LinkedFolder tree;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + ", the analysis's own " + c.own);
            const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse, {}, {}, "below a root");
            const std::string own = *c.own == '\0' ? std::string() : folder.Prefix() + c.own;
            std::string refusal = c.refusal;
            if (const std::size_t at = refusal.find("{folder}"); at != std::string::npos) {
                refusal.replace(at, 8, folder.Prefix());
            }
            const platform::NamedInputRefusals outer;
            {
                const platform::NamedInputRefusals refusals([&own](const std::string& path) { return path == own; });
                EXPECT_EQ(ReadInput(folder.Prefix() + c.path),
                          refusal.empty() && *c.noted == '\0' ? "inside too" : eloop);
                EXPECT_EQ(refusals.Refusal(), refusal);
            }
            EXPECT_EQ(outer.Refusal(), "");
            EXPECT_EQ(folder.RefusedLink(), *c.noted == '\0' ? std::string() : folder.Prefix() + c.noted);
        }
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse, {}, {}, "below a root");
        EXPECT_EQ(ReadInput(folder.Prefix() + "/folder-link/file"), eloop);
        EXPECT_EQ(folder.LinkRefusal(),
                  folder.Prefix() + "/folder-link is a symbolic link, which is not followed below a root");
    }
}

TEST(InputFolders, AStatusInOnesOwnFolderIsNeverAnsweredThroughAnotherAccountsLink)
{
    // In a folder that follows links, a status or access question about an entry below a folder another account owns
    // (or below one any account may write in) is asked in the folder that holds it, reached as an open reaches it:
    // another account's link on the way is refused, not answered through. The converting account's own link in its
    // own folders is followed, and an entry below its own folders is answered as before.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account's folders and links are made by root";
    }
    LinkedFolder tree;
    fs::create_directories(tree.folder / "theirs");
    fs::create_symlink(tree.outside / "away", tree.folder / "theirs" / "wdat");
    ASSERT_EQ(::lchown((tree.folder / "theirs" / "wdat").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((tree.folder / "theirs").c_str(), 65534, 65534), 0);
    fs::create_directories(tree.folder / "drop");
    ::chmod((tree.folder / "drop").c_str(), 0777);
    fs::create_symlink(tree.outside / "away", tree.folder / "drop" / "wdat");
    ASSERT_EQ(::lchown((tree.folder / "drop" / "wdat").c_str(), 65534, 65534), 0);
    for (const bool beneath : {true, false}) {
        SCOPED_TRACE(beneath ? "openat2" : "step by step");
        platform::UseBeneathResolution(beneath);
        const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
        for (const char* through : {"theirs", "drop"}) {
            SCOPED_TRACE(through);
            const std::string path = folder.Prefix() + "/" + through + "/wdat/file";
            struct stat info {};
            errno = 0;
            EXPECT_EQ(platform::StatInput(path, info), -1);
            EXPECT_EQ(errno, ELOOP);
            EXPECT_EQ(platform::LinkStatInput(path, info), -1);
            EXPECT_EQ(platform::AccessInput(path, R_OK), -1);
            EXPECT_EQ(ReadInput(path), "errno " + std::to_string(ELOOP));
        }
        EXPECT_EQ(folder.RefusedLink(), folder.Prefix() + "/theirs/wdat");
        struct stat info {};
        EXPECT_EQ(platform::StatInput(folder.Prefix() + "/folder-link/file", info), 0);
        EXPECT_EQ(info.st_size, 11);
        EXPECT_EQ(platform::AccessInput(folder.Prefix() + "/folder-link/file", R_OK), 0);
        EXPECT_EQ(platform::StatInput(folder.Prefix() + "/sub/file", info), 0);
        EXPECT_EQ(info.st_size, 10);
        EXPECT_EQ(platform::AccessInput(folder.Prefix() + "/sub/file", R_OK), 0);
    }
    platform::UseBeneathResolution(true);
}

/// The names ListInputFolder gives for `path`, sorted; "errno <n>" alone when it cannot be listed.
std::vector<std::string> ListedNames(const std::string& path)
{
    std::vector<std::string> names;
    if (!platform::ListInputFolder(path, names)) {
        return {"errno " + std::to_string(errno)};
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InputFolders, AListingMeetsTheFolderTheStatusAndTheOpenMet)
{
    // A folder held for the files in it (where links are refused, or where another account may write in the folders
    // on the way) is listed through the descriptor held, whole each time; where it is held the listing, a status and
    // an open below it meet that folder although another was put in its place since, and where it is not they all
    // meet the one put there.
    const std::vector<std::string> first{"file", "link"};
    const std::vector<std::string> second{"other"};
    for (const bool beneath : {true, false}) {
        const Resolution resolution(beneath);
        for (const auto links : {platform::FolderLinks::Follow, platform::FolderLinks::Refuse}) {
            for (const mode_t mode : {0755, 0775}) {
                SCOPED_TRACE(std::string(beneath ? "openat2" : "walk") +
                             (links == platform::FolderLinks::Follow ? ", links followed" : ", links refused") +
                             (mode == 0755 ? ", folders 0755" : ", folders 0775"));
                LinkedFolder tree;
                ASSERT_EQ(::chmod(tree.folder.c_str(), mode), 0);
                ASSERT_EQ(::chmod((tree.folder / "sub").c_str(), mode), 0);
                const platform::InputFolder folder(tree.descriptor, links);
                const std::string sub = folder.Prefix() + "/sub";
                EXPECT_EQ(ListedNames(sub), first);
                struct stat info {};
                ASSERT_EQ(platform::LinkStatInput(sub + "/file", info), 0);
                EXPECT_EQ(ListedNames(sub), first);
                EXPECT_EQ(ListedNames(sub), first);
                fs::rename(tree.folder / "sub", tree.dir.Path() / "sub.away");
                fs::create_directories(tree.folder / "sub");
                std::ofstream(tree.folder / "sub" / "other") << "put in its place";
                const bool held = ListedNames(sub) == first;
                EXPECT_EQ(ReadInput(sub + "/file"), held ? "inside too" : "errno " + std::to_string(ENOENT));
                EXPECT_EQ(platform::LinkStatInput(sub + "/other", info) == 0, !held);
                if (links == platform::FolderLinks::Refuse || mode == 0775) {
                    EXPECT_TRUE(held);
                }
            }
        }
    }
}

TEST(InputFolders, AFolderThatMayBeSearchedButNotReadAnswersForItsFiles)
{
    // Where another account may write in the folders on the way, a folder is reached in one call, for reading where
    // it may be read: one that its account may pass through but not list answers for the files in it all the same,
    // and its listing is refused. Permission bits do not hold for root: run by an account without privileges.
    const auto run = testsupport::RunUnprivileged([] {
        for (const bool beneath : {true, false}) {
            SCOPED_TRACE(beneath ? "openat2" : "walk");
            const Resolution resolution(beneath);
            LinkedFolder tree;
            fs::create_directories(tree.folder / "hidden");
            std::ofstream(tree.folder / "hidden" / "file") << "hidden";
            ASSERT_EQ(::chmod(tree.folder.c_str(), 0775), 0);
            ASSERT_EQ(::chmod((tree.folder / "hidden").c_str(), 0311), 0);
            const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Follow);
            const std::string hidden = folder.Prefix() + "/hidden";
            struct stat info {};
            EXPECT_EQ(platform::StatInput(hidden + "/file", info), 0);
            EXPECT_EQ(info.st_size, 6);
            EXPECT_EQ(ReadInput(hidden + "/file"), "hidden");
            EXPECT_EQ(ListedNames(hidden), std::vector<std::string>{"errno " + std::to_string(EACCES)});
            ASSERT_EQ(::chmod((tree.folder / "hidden").c_str(), 0755), 0);
        }
    });
    if (run == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "no account without privileges to run as";
    }
}

TEST(InputFolders, AFolderIsKnownByTheNameItWasHeldBy)
{
    // Its name is not looked up below /proc, which a system may not mount: it is the one the folder was held by.
    LinkedFolder tree;
    const platform::InputFolder folder(tree.descriptor, platform::FolderLinks::Refuse, "folder");
    EXPECT_EQ(platform::InputFolderName(folder.Prefix()), "folder");
    EXPECT_EQ(platform::InputFolderName(folder.Prefix() + "/sub"), "");
    EXPECT_EQ(platform::InputFolderName("/proc/self/fd/999999"), "");
}

}  // namespace input_folders_test
