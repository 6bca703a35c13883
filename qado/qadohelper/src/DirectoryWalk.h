#pragma once
// Directory listing and the loop-safe tree walk behind the searches of the file helper.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace KVRA::QADO::detail {

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;  // after following symbolic links
    bool isRegularFile = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The entries of `directory` except "." and "..", sorted by name; entries whose type cannot be
/// read (dangling links) are left out. False with `error` set to errno when the directory
/// cannot be listed.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, int& error);

/// Called for each directory with its entries; returning false ends the walk.
using DirectoryVisitor = std::function<bool(const std::string& path, const std::vector<DirectoryEntry>& entries)>;
/// Called for each directory that cannot be listed, with errno.
using ListingErrorHandler = std::function<void(const std::string& path, int error)>;

/// Visits `root` and every directory below it depth first, subdirectories in name order. Each
/// directory (device and inode) is visited once, so links into its own ancestors cannot loop.
void WalkDirectoryTree(const std::string& root, const DirectoryVisitor& visit, const ListingErrorHandler& onError);

}  // namespace KVRA::QADO::detail
