/*
 * Path and file helpers built on POSIX calls that still treat paths in Windows form. Backslash and
 * slash both count as separators, drive letters and double-separator network prefixes are split
 * off, and NormalizePath emits backslashes. CPathParts splits a path once, in its constructor,
 * into drive, directory, name and extension. GetFreeBytesOn uses it to find the folder it
 * measures. CMFCException builds a CZtlException with code -1 from nothing, an errno value or a
 * std::system_error, and uses a fixed text when the message is empty.
 */
#include "plax/plaxhelper/FileHelper.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/InputFolders.h"
#include "ztl/FileHelper.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

constexpr std::uint32_t kDirectoryMissing = 7;
constexpr std::uint32_t kNoDiskFreeInformation = 52;
constexpr const char* kUnknownMessage = "<unable to retrieve message text from MFC-Exception>";

bool IsSeparator(char c) noexcept
{
    return c == '\\' || c == '/';
}

std::string MessageOr(const std::string& text)
{
    return text.empty() ? kUnknownMessage : text;
}

}  // namespace

std::string CFileHelper::NormalizePath(const std::string& path)
{
    std::string result = G::CFileHelper::NormalizeSeparators(path);
    // Any '/' left after NormalizeSeparators becomes '\\'.
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

bool CFileHelper::FileExists(const std::string& path)
{
    struct stat info {};
    // True only when stat succeeds and the target is not a directory. Other non-directory types
    // also count as files.
    return platform::StatInput(path, info) == 0 && !S_ISDIR(info.st_mode);
}

void CFileHelper::GetFreeBytesOn(const std::string& path, std::uint64_t& freeBytes)
{
    const std::string parts = CPathParts(path).GetFolder();
    // A path without a folder part is measured in the current directory.
    const std::string folder = parts.empty() ? std::string(".") : parts;
    std::string probe = RemoveTrailingSeparator(folder);
    if (probe.empty()) {
        // For the folder "/", removing the separator leaves nothing, so the root is probed as
        // given.
        probe = folder;   // the root itself
    }
    std::error_code error;
    if (!std::filesystem::is_directory(probe, error)) {
        throw G::CZtlSuppException(kDirectoryMissing, folder);
    }
    struct statvfs info {};
    // statvfs gets the folder with its separator. Only the directory check uses the trimmed form.
    if (::statvfs(folder.c_str(), &info) != 0) {
        throw G::CZtlSuppException(kNoDiskFreeInformation, folder);
    }
    // f_bavail counts blocks available to unprivileged users and f_frsize is the block size. For
    // example, 1000 blocks of 4096 bytes give 4,096,000 bytes.
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::string CFileHelper::RemoveTrailingSeparator(const std::string& path)
{
    if (!path.empty() && IsSeparator(path.back())) {
        // Only one separator is removed, so "a//" becomes "a/".
        return path.substr(0, path.size() - 1);
    }
    return path;
}

std::string CFileHelper::MakeLowerCopy(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

// ---------------------------------------------------------------------------------------------
// CPathParts

CPathParts::CPathParts(const std::string& path)
{
    Split(path);
}

void CPathParts::Split(const std::string& path)
{
    std::string rest = path;
    // Example: "C:\x\y.txt" gives drive "C:", directory "\x\", name "y" and extension ".txt".
    if (rest.size() >= 2 && rest[1] == ':') {
        m_drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const auto lastSeparator = rest.find_last_of("\\/");
    std::string file = rest;
    if (lastSeparator != std::string::npos) {
        m_directory = rest.substr(0, lastSeparator + 1);
        file = rest.substr(lastSeparator + 1);
    }
    // The last dot wins, so "a.tar.gz" gives name "a.tar" and extension ".gz". ".cfg" gives an
    // empty name.
    const auto dot = file.find_last_of('.');
    if (dot != std::string::npos) {
        m_name = file.substr(0, dot);
        m_extension = file.substr(dot);
    } else {
        m_name = file;
    }

    // A directory ending in two separators keeps one.
    if (m_directory.size() >= 2 && IsSeparator(m_directory[m_directory.size() - 1]) &&
        IsSeparator(m_directory[m_directory.size() - 2])) {
        // Only one separator is dropped. Longer runs keep all but the last.
        m_directory.pop_back();
    }
    // Network path: the server joins the drive; the directory starts at the share.
    if (m_drive.empty() && m_directory.size() >= 2 && IsSeparator(m_directory[0]) && IsSeparator(m_directory[1])) {
        // Example: "\\srv\share\f.txt" first gives directory "\\srv\share\", then drive "\\srv"
        // and directory "\share\".
        const auto next = m_directory.find_first_of("\\/", 2);
        if (next != std::string::npos) {
            m_drive = m_directory.substr(0, next);
            m_directory.erase(0, next);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CMFCException

CMFCException::CMFCException(const G::CSourceLocation& location)
    : CZtlException("MFCException", -1, location, "<MFCException: NULL>")
{
}

// The message comes from the generic (errno) error category.
CMFCException::CMFCException(int errnoValue, const G::CSourceLocation& location)
    : CZtlException("MFCException", -1, location, MessageOr(std::generic_category().message(errnoValue)))
{
}

CMFCException::CMFCException(const std::system_error& error, const G::CSourceLocation& location)
    : CZtlException("MFCException", -1, location, MessageOr(error.what()))
{
}

}  // namespace Dorvel
