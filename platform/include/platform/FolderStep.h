#pragma once
// One step down from a folder held open: the entry of one name opened from the folder's descriptor, never through a
// symbolic link. Every walk down folders by descriptor takes its steps with it, so that a link found where a folder
// was (or swapped in for it meanwhile) is told apart from any other failure alike everywhere.

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

/// Opens the entry `name` of the folder open at `parent` with `flags` (O_NOFOLLOW and O_CLOEXEC added; O_DIRECTORY,
/// with O_PATH or O_RDONLY, for a folder), never following a symbolic link. `name` is one path component: an empty
/// one, "." or ".." or one holding "/" fails with EINVAL. Returns the descriptor, or -1 with errno: where the entry
/// is a symbolic link, ELOOP and `isLink` set (O_PATH opens no link itself here); else the errno of the open.
int OpenBelow(int parent, const std::string& name, int flags, bool& isLink, mode_t mode = 0);

/// The names in the folder open for reading at `readable`, from its start ("." and ".." left out, in the order the
/// folder gives them): read with getdents64(2) itself, which asks nothing of the folder but its entries. A copy of a
/// descriptor shares its position, so one reading at a time; it is taken back to the start first unless `rewind` is
/// false (a descriptor just opened, which stands there). False with errno when it cannot be read.
bool ReadFolderNames(int readable, std::vector<std::string>& names, bool rewind = true);

}  // namespace platform
