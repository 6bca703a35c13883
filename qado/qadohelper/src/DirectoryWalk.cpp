#include "DirectoryWalk.h"

#include "qadohelper/FileHelper.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace KVRA::QADO::detail {

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, int& error)
{
    entries.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
    if (!dir) {
        error = errno;
        return false;
    }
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
        struct stat info {};
        if (::stat(JoinPath(directory, name).c_str(), &info) != 0) {
            continue;
        }
        entries.push_back(DirectoryEntry{name, S_ISDIR(info.st_mode), S_ISREG(info.st_mode), info.st_dev, info.st_ino});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    error = 0;
    return true;
}

void WalkDirectoryTree(const std::string& root, const DirectoryVisitor& visit, const ListingErrorHandler& onError)
{
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat rootInfo {};
    if (::stat(root.c_str(), &rootInfo) == 0) {
        visited.emplace(rootInfo.st_dev, rootInfo.st_ino);
    }
    // Explicit stack: deep trees cannot exhaust the call stack.
    std::vector<std::string> pending{root};
    std::vector<DirectoryEntry> entries;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        int error = 0;
        if (!ListDirectory(current, entries, error)) {
            onError(current, error);
            continue;
        }
        if (!visit(current, entries)) {
            return;
        }
        // Claim the subdirectories in name order, then stack them so the first is walked first.
        std::vector<std::string> children;
        for (const auto& entry : entries) {
            if (entry.isDirectory && visited.emplace(entry.device, entry.inode).second) {
                children.push_back(JoinPath(current, entry.name));
            }
        }
        pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                       std::make_move_iterator(children.rend()));
    }
}

}  // namespace KVRA::QADO::detail
