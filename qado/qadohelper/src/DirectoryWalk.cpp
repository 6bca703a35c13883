#include "DirectoryWalk.h"

#include "qadohelper/FileHelper.h"

#include "platform/InputFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace KVRA::QADO::detail {

namespace {

// The entry vanished, or it is a link that leads nowhere: nothing to report.
bool IsQuietlyMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, int& error,
                   const ListingErrorHandler& onEntryError)
{
    entries.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(platform::OpenInputDirectory(directory), &::closedir);
    if (!dir) {
        error = errno;
        return false;
    }
    // Inside an analysis folder that refuses links, a link is listed as what it is, not as what it leads to.
    const bool followLinks = platform::FollowsLinksAt(directory);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                error = errno;
                entries.clear();
                return false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // The entries' status is read in the directory opened, not by their paths.
        struct stat info {};
        int failure = ::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        const bool isSymlink = failure == 0 && S_ISLNK(info.st_mode);
        if (isSymlink && followLinks && ::fstatat(::dirfd(dir.get()), name.c_str(), &info, 0) != 0) {
            failure = errno;
        }
        if (failure != 0) {
            if (!IsQuietlyMissing(failure) && onEntryError) {
                onEntryError(JoinPath(directory, name), failure);
            }
            continue;
        }
        entries.push_back(
            DirectoryEntry{name, S_ISDIR(info.st_mode), S_ISREG(info.st_mode), isSymlink, info.st_dev, info.st_ino});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    error = 0;
    return true;
}

void WalkDirectoryTree(const std::string& root, const DirectoryVisitor& visit, const ListingErrorHandler& onError,
                       const ListingErrorHandler& onEntryError)
{
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat rootInfo {};
    if (platform::StatInput(root, rootInfo) == 0) {
        visited.emplace(rootInfo.st_dev, rootInfo.st_ino);
    }
    // Explicit stack: deep trees cannot exhaust the call stack.
    std::vector<std::string> pending{root};
    std::vector<DirectoryEntry> entries;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        int error = 0;
        if (!ListDirectory(current, entries, error, onEntryError)) {
            onError(current, error);
            continue;
        }
        if (!visit(current, entries)) {
            return;
        }
        // Claim the subdirectories in name order, then stack them so the first is walked first.
        std::vector<std::string> children;
        for (const auto& entry : entries) {
            if (entry.isDirectory && !entry.isSymlink && visited.emplace(entry.device, entry.inode).second) {
                children.push_back(JoinPath(current, entry.name));
            }
        }
        pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                       std::make_move_iterator(children.rend()));
    }
}

}  // namespace KVRA::QADO::detail
