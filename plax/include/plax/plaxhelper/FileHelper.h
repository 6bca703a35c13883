#pragma once
// Path and disk helpers of the record store, a path splitter and the wrapper that turns a
// platform file error into an error of the foundation family.
//
// Paths of the store keep the Windows form where they are normalised ("\" separators); the
// splitter accepts "\" and "/" alike.

#include <cstdint>
#include <string>
#include <system_error>

#include "ztl/ZtlException.h"

namespace Dorvel {

class CFileHelper {
public:
    /// Every "/" becomes "\" and every run of separators one "\", except that a leading pair
    /// (a network path) stays a pair.
    static std::string NormalizePath(const std::string& path);
    /// True when the path's status can be read and it is not a directory.
    static bool FileExists(const std::string& path);
    /// Free bytes available to the caller on the volume of the path's folder ("." when the path
    /// has no folder). A folder that does not exist: foundation code 7 with the folder; a failed
    /// query: code 52 with the folder.
    static void GetFreeBytesOn(const std::string& path, std::uint64_t& freeBytes);
    /// The path without one trailing "/" or "\".
    static std::string RemoveTrailingSeparator(const std::string& path);
    /// ASCII letters folded to lower case.
    static std::string MakeLowerCopy(const std::string& text);
};

/// A path split into drive, directory, file name and extension. A drive is "X:" or, for a
/// network path, "\\server"; the directory keeps its leading and trailing separators; the
/// extension keeps its dot.
class CPathParts {
public:
    explicit CPathParts(const std::string& path);

    const std::string& GetDrive() const noexcept { return m_drive; }
    const std::string& GetDirectory() const noexcept { return m_directory; }
    const std::string& GetName() const noexcept { return m_name; }
    const std::string& GetExtension() const noexcept { return m_extension; }
    /// Drive followed by directory.
    std::string GetFolder() const { return m_drive + m_directory; }

private:
    void Split(const std::string& path);

    std::string m_drive;
    std::string m_directory;
    std::string m_name;
    std::string m_extension;
};

/// A platform file error in the foundation family: code -1, class text "MFCException".
class CMFCException : public KVRA::ZTL::GENERIC::CZtlException {
public:
    /// Without an error: "<MFCException: NULL>".
    explicit CMFCException(const KVRA::ZTL::GENERIC::CSourceLocation& location);
    /// The system's text of an errno value.
    CMFCException(int errnoValue, const KVRA::ZTL::GENERIC::CSourceLocation& location);
    CMFCException(const std::system_error& error, const KVRA::ZTL::GENERIC::CSourceLocation& location);
};

}  // namespace Dorvel
