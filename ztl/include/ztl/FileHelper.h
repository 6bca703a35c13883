#pragma once
// Case-insensitive text helpers, a wildcard matcher and static file-system helpers.
//
// Paths use "/" as separator. Paths that come from stored data may still hold Windows
// separators; the helpers that read such paths accept "\" as well.

#include "ztl/DateTime.h"

#include <cstdint>
#include <string>

namespace KVRA::ZTL::GENERIC {

/// The native path separator.
extern const std::string g_pathSeparator;

/// Attribute bits reported by CFileHelper::GetFileInformationEx.
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeHidden = 0x02;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

/// Texts compared with ASCII letters folded to lower case (the C locale's rules).
bool EqualsNoCase(const std::string& a, const std::string& b);
/// Index of the first occurrence of `part` ignoring case, -1 when absent (0 for an empty part).
int FindNoCase(const std::string& text, const std::string& part);
/// The text without `suffix` when it ends with it (ignoring case), else the text.
std::string RemoveSuffixNoCase(const std::string& text, const std::string& suffix);
/// Every occurrence of `what` (ignoring case) replaced by `with`, left to right; replaced text
/// is not searched again. An empty `what` changes nothing.
std::string ReplaceNoCase(const std::string& text, const std::string& what, const std::string& with);

/// Whole-text match: "*" any run (also none), "?" any one character, "[set]" one character of
/// the set, "[!set]" one character not in it. A set lists characters and ranges "a-z"; a "]"
/// right after the opening bracket (or "[!") is a member. A "[" without closing bracket matches
/// itself. Other characters match exactly (letter case counts).
bool MatchWildcard(const std::string& pattern, const std::string& text);

/// Why `path` names no regular file, in words that follow the file's name: "does not exist", "is a folder, not a
/// file", "is a symbolic link that leads in a circle", "is a symbolic link to nothing", "is a FIFO, not a regular
/// file" (or a socket or device), or "cannot be reached: " and the system's text; empty for a regular file.
std::string DescribeNotARegularFile(const std::string& path);
/// The same for an entry whose status is known and which is no symbolic link: its file type (`st_mode`, the type
/// bits are looked at) in those words; empty for a regular file.
std::string DescribeFileType(unsigned int mode);

class CFileHelper {
public:
    /// Removes a leading "file://" (any letter case), then turns "\" into "/" and "|" into ":".
    /// Other texts are returned unchanged.
    static std::string StripFileURL(const std::string& text);
    /// Whether the path (or file URL) names an existing entry. A missing entry gives false;
    /// denied access throws code 13, any other failure code 12 (both with the stripped path).
    static bool CheckExists(const std::string& path);
    /// True when the path names an existing entry that is not a directory.
    static bool FileExists(const std::string& path);
    /// Joins a directory and a file name; one leading separator of the file name is dropped when
    /// the directory is not empty, and "/" is put between them unless the directory ends with a
    /// separator.
    static std::string CombinePath(const std::string& directory, const std::string& file);
    /// Every run of separators ("/" or "\") becomes one "/"; a text that begins with two
    /// separators (a network path) keeps "//" at its start.
    static std::string NormalizeSeparators(const std::string& text);
    /// File facts; every output may be null, and a null path does nothing. The times are given
    /// with the current local offset (the creation time is the birth time where the file system
    /// records one, else the last write time). A size of 4 GiB or more with no size-high output
    /// throws code 15; a path that cannot be examined throws code 12.
    static void GetFileInformationEx(const char* path, CDateTimeTZI* creation, CDateTimeTZI* lastWrite,
                                     CDateTimeTZI* lastAccess, std::uint32_t* sizeLow, std::uint32_t* attributes,
                                     std::uint32_t* sizeHigh);
};

/// A path split into drive, directory, name and extension. A non-empty directory begins and ends
/// with "/"; a non-empty extension begins with ".". Windows drive letters ("C:") and network
/// paths ("//server/share/..." or "\\server\share\...") are recognised.
class CFileSpec {
public:
    CFileSpec() = default;
    explicit CFileSpec(const std::string& path);

    void SetPath(const std::string& path);
    /// Accepts drive texts such as "C", "C:", "C:/", "C:\", "C/", "file://", "file:/", "file//"
    /// (giving "C:" or "file:"), a network server "//srv" or "\\srv", or the empty text; any
    /// other text throws code 9.
    void SetDrive(const std::string& text);
    void SetDirectory(const std::string& text);
    void SetExtension(const std::string& text);

    const std::string& GetDrive() const noexcept { return m_drive; }
    const std::string& GetDirectory() const noexcept { return m_directory; }
    const std::string& GetName() const noexcept { return m_name; }
    const std::string& GetExtension() const noexcept { return m_extension; }
    std::string GetFileName() const { return m_name + m_extension; }

private:
    std::string m_drive;
    std::string m_directory;
    std::string m_name;
    std::string m_extension;
};

}  // namespace KVRA::ZTL::GENERIC
