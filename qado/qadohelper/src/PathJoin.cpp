/*
 * Joins with exactly one '/', trimming any '/' or '\' at the seam, so "a/" and "\b" give "a/b"; an
 * empty side returns the other unchanged.
 */
#include "qadohelper/PathJoin.h"

#include "qadohelper/StringHelper.h"

#include <string_view>

namespace KVRA::QADO {

std::string JoinPath(const std::string& directory, const std::string& name)
{
    constexpr std::string_view separators = "/\\";
    if (directory.empty()) {
        return name;
    }
    if (name.empty()) {
        return directory;
    }
    return TrimRightChars(directory, separators) + "/" + TrimLeftChars(name, separators);
}

}  // namespace KVRA::QADO
