#pragma once
// Joining a folder's path and a name: the text alone, nothing asked of the file system (FileHelper.h builds on it,
// and so does the walk below the folders, which FileHelper.h's searches build on in turn).

#include <string>

namespace KVRA::QADO {

/// An empty directory gives the name, an empty name the directory; otherwise the directory
/// without trailing separators, one "/" and the name without leading separators.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace KVRA::QADO
