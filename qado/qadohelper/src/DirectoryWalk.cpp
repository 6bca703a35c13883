#include "DirectoryWalk.h"

#include "qadohelper/PathJoin.h"
#include "ztl/PosixFile.h"

#include "platform/FolderStep.h"
#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <set>
#include <utility>

namespace KVRA::QADO::detail {

namespace {

using ZTL::GENERIC::detail::FileDescriptor;

// The entry vanished, or it is a link that leads nowhere: nothing to report.
bool IsQuietlyMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

int OpenAt(int directory, const char* name, int flags)
{
    return platform::RetryInterrupted(
        [&] { return ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); });
}

// The status of the entry `name` of the directory open at `directory`, a symbolic link followed when `followLinks`
// (`isSymlink` tells whether it was one); errno when it cannot be read.
int EntryStatus(int directory, const char* name, struct stat& info, bool& isSymlink, bool followLinks)
{
    isSymlink = false;
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    isSymlink = S_ISLNK(info.st_mode);
    if (isSymlink && followLinks && ::fstatat(directory, name, &info, 0) != 0) {
        return errno;
    }
    return 0;
}

// A folder of the walk that is still to be listed: its name in the folder open at `parent`, and what the listing of
// the parent found there.
struct PendingFolder {
    std::shared_ptr<const FileDescriptor> parent;  // the root and a folder behind a link have none
    std::string name;
    std::string path;
    std::string relative;  // its path from the root, "" for the root
    dev_t device = 0;
    ino_t inode = 0;
    bool throughLink = false;  // reached by `path`, a symbolic link on it followed
    bool followsLinks = false;  // links in the folder that holds it are followed (for the root: in the root)
};

// A symbolic link to a directory that a walk taking such links as inputs found: looked at once every directory
// reached without a link has been walked.
struct LinkedFolder {
    std::string path;
    std::string relative;
    bool follow = false;  // the folder it lies in follows links
    dev_t device = 0;     // of the directory it led to when its folder was listed
    ino_t inode = 0;
};

std::string RelativeJoin(const std::string& relative, const std::string& name)
{
    return relative.empty() ? name : relative + "/" + name;
}

// The directory that the link `name` of the folder open at `directory` leads to, looked at without opening it.
bool LeadsToDirectory(int directory, const std::string& name, struct stat& info)
{
    return ::fstatat(directory, name.c_str(), &info, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(info.st_mode);
}

/// Lists the folder open for reading at `readable` (which the listing takes over), as ListDirectoryAt does.
bool ListReadable(int readable, const std::string& directory, bool followLinks, std::vector<DirectoryEntry>& entries,
                  int& error, const ListingErrorHandler& onEntryError)
{
    const FileDescriptor folder(readable);
    std::vector<std::string> names;
    if (!platform::ReadFolderNames(folder.Get(), names)) {
        error = errno;
        return false;
    }
    for (const std::string& name : names) {
        // The entries' status is read in the directory opened, not by their paths.
        const std::string path = JoinPath(directory, name);
        struct stat info {};
        bool isSymlink = false;
        // An entry whose path is too long for the system is not taken: nothing could reach it by its path.
        const int failure = path.size() >= PATH_MAX
                                ? ENAMETOOLONG
                                : EntryStatus(folder.Get(), name.c_str(), info, isSymlink, followLinks);
        if (failure != 0) {
            if (!IsQuietlyMissing(failure) && onEntryError) {
                onEntryError(path, failure);
            }
            continue;
        }
        entries.push_back(
            DirectoryEntry{name, S_ISDIR(info.st_mode), S_ISREG(info.st_mode), isSymlink, info.st_dev, info.st_ino,
                           static_cast<mode_t>(info.st_mode & S_IFMT)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    error = 0;
    return true;
}

}  // namespace

bool ListDirectoryAt(int descriptor, const std::string& directory, bool followLinks,
                     std::vector<DirectoryEntry>& entries, int& error, const ListingErrorHandler& onEntryError)
{
    entries.clear();
    // A descriptor of its own for the listing (the listing takes it over): a copy of one open for reading, else the
    // folder opened again for reading (`descriptor` is O_PATH).
    const int status = ::fcntl(descriptor, F_GETFL);
    const int readable = status >= 0 && (status & O_PATH) == 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)
                                                               : OpenAt(descriptor, ".", 0);
    if (readable < 0) {
        error = errno;
        return false;
    }
    return ListReadable(readable, directory, followLinks, entries, error, onEntryError);
}

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, int& error,
                   const ListingErrorHandler& onEntryError)
{
    entries.clear();
    // An input folder: inside an analysis folder held for the readers it is reached from the folder's descriptor,
    // and whether a link in it is taken for what it leads to is decided for the folder opened.
    bool followLinks = false;
    FileDescriptor opened(platform::OpenInputFolder(directory, followLinks));
    if (opened.Get() < 0) {
        error = errno;
        return false;
    }
    return ListReadable(opened.Release(), directory, followLinks, entries, error, onEntryError);
}

namespace {

void Walk(int rootDescriptor, const std::string& root, bool rootFollowsLinks, const DirectoryVisitor& visit,
          const ListingErrorHandler& onError, const ListingErrorHandler& onEntryError, LinkedDirectories links);

}  // namespace

void WalkDirectoryTree(const std::string& root, const DirectoryVisitor& visit, const ListingErrorHandler& onError,
                       const ListingErrorHandler& onEntryError, LinkedDirectories links)
{
    bool followLinks = false;
    const FileDescriptor opened(platform::OpenInputFolder(root, followLinks));
    if (opened.Get() < 0) {
        onError(root, errno);
        return;
    }
    Walk(opened.Get(), root, followLinks, visit, onError, onEntryError, links);
}

void WalkDirectoryTreeAt(int rootDescriptor, const std::string& root, const DirectoryVisitor& visit,
                         const ListingErrorHandler& onError, const ListingErrorHandler& onEntryError,
                         LinkedDirectories links)
{
    Walk(rootDescriptor, root, platform::FollowsLinksInFolder(rootDescriptor, root), visit, onError, onEntryError,
         links);
}

namespace {

void Walk(int rootDescriptor, const std::string& root, bool rootFollowsLinks, const DirectoryVisitor& visit,
          const ListingErrorHandler& onError, const ListingErrorHandler& onEntryError, LinkedDirectories links)
{
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat rootInfo {};
    if (::fstat(rootDescriptor, &rootInfo) == 0) {
        visited.emplace(rootInfo.st_dev, rootInfo.st_ino);
    }
    // Explicit stack: deep trees cannot exhaust the call stack. A folder's descriptor is held while folders in it
    // are still to be opened, so only the folders on the way down to the one being listed stay open.
    std::vector<PendingFolder> pending(1);
    pending.front().path = root;
    pending.front().followsLinks = rootFollowsLinks;
    // Links to folders, in the order they were found; they are reached again from the root by their paths, so no
    // descriptor is held for them meanwhile.
    std::vector<LinkedFolder> linked;
    std::size_t nextLinked = 0;
    std::vector<DirectoryEntry> entries;
    while (!pending.empty() || nextLinked < linked.size()) {
        if (pending.empty()) {
            const LinkedFolder link = linked[nextLinked++];
            if (!visited.emplace(link.device, link.inode).second) {
                continue;  // walked already, by a path without the link or through an earlier one
            }
            if (!link.follow) {
                platform::NoteRefusedLink(link.path);
                continue;
            }
            pending.push_back(
                PendingFolder{nullptr, link.relative, link.path, link.relative, link.device, link.inode, true, true});
        }
        const PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        // A folder behind a link is reached by its path as an input: in an analysis folder the link is followed
        // only where its rule allows (platform/InputFolders.h), and a link it does not follow is named. A folder
        // found by its parent's listing is opened from the parent's descriptor: one that is a symbolic link now is
        // not followed (ELOOP).
        bool isLink = false;
        constexpr int kReadable = O_RDONLY | O_DIRECTORY;
        auto current = std::make_shared<FileDescriptor>(
            folder.throughLink ? platform::OpenInput(folder.path, kReadable)
            : folder.parent    ? platform::OpenBelow(folder.parent->Get(), folder.name, kReadable, isLink)
                               : ::fcntl(rootDescriptor, F_DUPFD_CLOEXEC, 0));
        if (current->Get() < 0) {
            const int error = errno;
            if (folder.throughLink && (IsQuietlyMissing(error) || error == ELOOP)) {
                continue;  // the link leads to no folder any more, or its folder did not follow it (and named it)
            }
            onError(folder.path, error);
            continue;
        }
        // Whether links in it are followed is decided for the folder opened: from the answer for its parent and
        // its owner where it was opened from its parent's descriptor, from the folder held for its path where a
        // link led to it.
        bool followLinks = folder.followsLinks;
        if (folder.parent || folder.throughLink) {
            struct stat opened {};
            const bool known = ::fstat(current->Get(), &opened) == 0;
            if (known && (opened.st_dev != folder.device || opened.st_ino != folder.inode) &&
                !visited.emplace(opened.st_dev, opened.st_ino).second) {
                continue;  // another folder took its name meanwhile, one the walk has been to
            }
            followLinks = known && (folder.throughLink ? platform::FollowsLinksInFolder(current->Get(), folder.path)
                                                       : platform::FollowsLinksInFolderBelow(
                                                             folder.path, folder.followsLinks, opened));
        }
        int error = 0;
        if (!ListDirectoryAt(current->Get(), folder.path, followLinks, entries, error, onEntryError)) {
            onError(folder.path, error);
            continue;
        }
        if (!visit(folder.path, entries)) {
            return;
        }
        // Claim the subdirectories in name order, then stack them so the first is walked first.
        const bool followsLinkedFolders = links == LinkedDirectories::AsInputs && followLinks;
        const std::size_t first = pending.size();
        for (const auto& entry : entries) {
            if (entry.isDirectory && !entry.isSymlink && visited.emplace(entry.device, entry.inode).second) {
                pending.push_back(PendingFolder{current, entry.name, JoinPath(folder.path, entry.name),
                                                RelativeJoin(folder.relative, entry.name), entry.device,
                                                entry.inode, false, followLinks});
                continue;
            }
            if (!entry.isSymlink || links != LinkedDirectories::AsInputs) {
                continue;
            }
            // Where links are followed the listing took the link for what it leads to; elsewhere its directory is
            // looked at, not opened, only to know whether the walk would enter it.
            struct stat target {};
            if (followsLinkedFolders ? entry.isDirectory : LeadsToDirectory(current->Get(), entry.name, target)) {
                linked.push_back(LinkedFolder{JoinPath(folder.path, entry.name),
                                              RelativeJoin(folder.relative, entry.name), followsLinkedFolders,
                                              followsLinkedFolders ? entry.device : target.st_dev,
                                              followsLinkedFolders ? entry.inode : target.st_ino});
            }
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
}

}  // namespace

}  // namespace KVRA::QADO::detail
