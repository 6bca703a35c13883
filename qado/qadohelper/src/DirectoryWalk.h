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
    bool isSymlink = false;    // the entry itself is a symbolic link
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;  // the file type bits of its status, as isDirectory takes it
};

/// Called with a path and errno: for a directory that cannot be listed, or for an entry whose status
/// cannot be read.
using ListingErrorHandler = std::function<void(const std::string& path, int error)>;

/// The entries of `directory` except "." and "..", sorted by name. Entries that vanished while listing
/// and links that lead nowhere are left out silently; an entry whose status cannot be read otherwise
/// (no permission, a path too long) is left out and handed to `onEntryError` when one is given. False
/// with `error` set to errno when the directory cannot be listed. The directory is an input
/// (platform/InputFolders.h): inside an analysis folder that refuses links it is reached without following
/// one, and a link in it is described as what it is, not as what it leads to.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, int& error,
                   const ListingErrorHandler& onEntryError = {});

/// ListDirectory of the directory open at `descriptor` (an O_PATH descriptor will do), named `directory` in the
/// paths handed out; every entry is looked at from that descriptor, never by its path, a link taken for what it
/// leads to only with `followLinks` (the answer for that folder, platform::FollowsLinksAt).
bool ListDirectoryAt(int descriptor, const std::string& directory, bool followLinks,
                     std::vector<DirectoryEntry>& entries, int& error, const ListingErrorHandler& onEntryError = {});

/// Called for each directory with its entries; returning false ends the walk.
using DirectoryVisitor = std::function<bool(const std::string& path, const std::vector<DirectoryEntry>& entries)>;

/// What a walk does with a symbolic link to a directory.
enum class LinkedDirectories {
    /// Not descended into: the walk stays inside the tree it was given.
    Stay,
    /// Taken as the folder it lies in takes links (platform/InputFolders.h): where links are followed (outside
    /// any registered folder too), descended into once every directory reached without a link has been walked,
    /// so a directory that a link names a second time keeps the path without the link; in an analysis folder
    /// that refuses links, a link that would be descended into then (its directory not walked yet) is noted as
    /// refused (platform::NoteRefusedLink) and nothing is read through it. A link to anything else, or to
    /// nothing, is not the walk's.
    AsInputs,
};

/// Visits `root` and every directory below it depth first, subdirectories in name order. Symbolic
/// links to directories are descended into as `links` says (by default not at all; the root
/// itself may be a link), and each directory (device and inode) is visited once, so bind mounts and links into
/// its own ancestors cannot loop. Each directory below the root is opened from its parent's descriptor
/// without following a link, so a directory replaced by a link while the walk goes on is not listed:
/// `onError` receives it with ELOOP. `onError` receives the directories that cannot be listed,
/// `onEntryError` (when given) the entries whose status cannot be read.
void WalkDirectoryTree(const std::string& root, const DirectoryVisitor& visit, const ListingErrorHandler& onError,
                       const ListingErrorHandler& onEntryError = {},
                       LinkedDirectories links = LinkedDirectories::Stay);

/// WalkDirectoryTree from the directory open at `rootDescriptor` (an O_PATH descriptor will do; it stays the
/// caller's), named `root` in the paths handed out: the walk lists the directory the caller holds, whatever its
/// path leads to by now.
void WalkDirectoryTreeAt(int rootDescriptor, const std::string& root, const DirectoryVisitor& visit,
                         const ListingErrorHandler& onError, const ListingErrorHandler& onEntryError = {},
                         LinkedDirectories links = LinkedDirectories::Stay);

}  // namespace KVRA::QADO::detail
