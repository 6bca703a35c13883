#include "qadohelper/FileHelper.h"

#include "DirectoryWalk.h"
#include "qadodef/QADOException.h"
#include "qadohelper/StringHelper.h"
#include "ztl/FileHelper.h"

#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace KVRA::QADO {

namespace {

constexpr std::string_view kSeparators = "/\\";

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::size_t FindLastSeparator(std::string_view path)
{
    return path.find_last_of(kSeparators);
}

// Drops one trailing separator; the root "/" stays.
std::string WithoutTrailingSeparator(std::string path)
{
    if (path.size() > 1 && IsSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

// Another open file description holds a flock lock that conflicts with `operation`.
bool FlockConflicts(int fd, int operation)
{
    if (::flock(fd, operation | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// Another process holds an fcntl record lock that conflicts with a lock of `type` on the whole
// file. F_GETLK only asks; it takes nothing, and needs no write access for F_WRLCK.
bool RecordLockConflicts(int fd, short type)
{
    struct flock query {};
    query.l_type = type;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    return ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

// Another party holds an exclusive lock of either kind: a writer is at work on the file.
bool WriterLockConflicts(int fd)
{
    return FlockConflicts(fd, LOCK_SH) || RecordLockConflicts(fd, F_RDLCK);
}

int RegularFileStatus(const std::string& path, const struct stat& info)
{
    const int fd = platform::OpenInput(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return kPathIsFileBeingWritten;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        // Another file took its place since its status was read.
        ::close(fd);
        return kPathStatusUnknown;
    }
    int status = kPathIsFile;
    if (WriterLockConflicts(fd)) {
        status = kPathIsFileBeingWritten;
    } else if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || platform::AccessInput(path, W_OK) != 0 ||
               FlockConflicts(fd, LOCK_EX) || RecordLockConflicts(fd, F_WRLCK)) {
        status = kPathIsFileReadOnly;
    }
    ::close(fd);
    return status;
}

/// The last component of `path` (the name a folder "/proc/self/fd/<n>" was held by).
std::string LastComponent(std::string_view path)
{
    std::string folderName = NameOfDescriptorFolder(path);
    if (!folderName.empty()) {
        return folderName;
    }
    const std::size_t separator = FindLastSeparator(path);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::uint64_t LeadingNumberOfLastComponent(std::string_view path)
{
    const std::string last = LastComponent(path);
    std::uint64_t value = 0;
    for (const char c : last) {
        if (c < '0' || c > '9') {
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

// True when `entry` of `directory` is a file named `fileName`. A link of that name that was not followed (in an
// analysis folder that refuses links) is no such file: it is noted as refused, so the analysis is refused by name.
bool HoldsFile(const std::string& directory, const detail::DirectoryEntry& entry, const std::string& fileName)
{
    if (!platform::EqualsNoCase(entry.name, fileName)) {
        return false;
    }
    if (entry.isSymlink && !entry.isRegularFile) {
        platform::NoteRefusedLink(JoinPath(directory, entry.name));
    }
    return entry.isRegularFile;
}

// True when `entries` (of `directory`) hold a file named `fileName`. With `onLinkFound`, a symbolic link of that name
// is no such file: when no file of the name is there, it is handed to `onLinkFound` with ELOOP (a walk finds what it
// can read without following a link, and names what it did not follow).
bool ListingHolds(const std::string& directory, const std::vector<detail::DirectoryEntry>& entries,
                  const std::string& fileName, const detail::ListingErrorHandler& onLinkFound)
{
    const auto isLink = [&](const detail::DirectoryEntry& entry) {
        return onLinkFound && entry.isSymlink && platform::EqualsNoCase(entry.name, fileName);
    };
    if (std::any_of(entries.begin(), entries.end(), [&](const detail::DirectoryEntry& entry) {
            return !isLink(entry) && HoldsFile(directory, entry, fileName);
        })) {
        return true;
    }
    for (const auto& entry : entries) {
        if (isLink(entry)) {
            onLinkFound(JoinPath(directory, entry.name), ELOOP);
        }
    }
    return false;
}

// The entry of `entries` (in name order) that FindNameInDirectory would take for `fileName`: the exact name when it is
// listed, else the first that matches without regard to case.
std::string NameInListing(const std::vector<detail::DirectoryEntry>& entries, const std::string& fileName)
{
    const auto exact = std::find_if(entries.begin(), entries.end(),
                                    [&](const detail::DirectoryEntry& entry) { return entry.name == fileName; });
    if (exact != entries.end()) {
        return exact->name;
    }
    const auto other = std::find_if(entries.begin(), entries.end(), [&](const detail::DirectoryEntry& entry) {
        return platform::EqualsNoCase(entry.name, fileName);
    });
    return other != entries.end() ? other->name : fileName;
}

// True when `entries` hold an entry of any kind named one of `names` (without regard to case).
bool HoldsEntryNamed(const std::vector<detail::DirectoryEntry>& entries, const std::vector<std::string>& names)
{
    return std::any_of(entries.begin(), entries.end(), [&](const detail::DirectoryEntry& entry) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return platform::EqualsNoCase(entry.name, name); });
    });
}

// The walk behind the two directory searches: every directory that directly holds the file (ListingHolds).
template <class Set>
void CollectDirectoriesHolding(Set& out, const std::string& root, const std::string& fileName,
                               detail::LinkedDirectories links, const detail::ListingErrorHandler& onError,
                               const detail::ListingErrorHandler& onEntryError = {},
                               const detail::ListingErrorHandler& onLinkFound = {})
{
    if (root.empty()) {
        return;
    }
    detail::WalkDirectoryTree(
        WithoutTrailingSeparator(root),
        [&](const std::string& directory, const std::vector<detail::DirectoryEntry>& entries) {
            if (ListingHolds(directory, entries, fileName, onLinkFound)) {
                out.insert(directory);
            }
            return true;
        },
        onError, onEntryError, links);
}

// A root that is not there (or not a directory), or a directory removed while walking, simply holds
// nothing.
bool IsMissingDirectory(const std::string& directory, const std::string& start, int error)
{
    return error == ENOENT || (error == ENOTDIR && directory == start);
}

/// The error of a folder that exists but cannot be listed, with the system's reason (a descriptor limit reached,
/// an error of the storage).
[[noreturn]] void RaiseNotListed(const std::string& directory, int error)
{
    throw CQADOInputFileException(97, __FILE__, __LINE__, directory,
                                  std::string("cannot be listed: ") + std::strerror(error));
}

// The walk of the search for a file set's spectra: each directory at or below `root` that is listed, with its entries.
// A set's spectra may lie behind links: they are taken as its folder takes links.
void WalkSpectrumFolders(const std::string& root, const detail::DirectoryVisitor& visit)
{
    if (root.empty()) {
        return;
    }
    const std::string start = WithoutTrailingSeparator(root);
    detail::WalkDirectoryTree(
        start, visit,
        [&start](const std::string& directory, int error) {
            if (!IsMissingDirectory(directory, start, error)) {
                RaiseNotListed(directory, error);
            }
        },
        {}, detail::LinkedDirectories::AsInputs);
}

}  // namespace

// Such a folder is ordered by its own name, as it would be by its path (NumericPathLess): the name it was held
// by, so an ordering never changes under a set, also when the folder is renamed meanwhile.
std::string NameOfDescriptorFolder(std::string_view path)
{
    return platform::InputFolderName(std::string(path));
}

int GetPathStatus(const std::string& path)
{
    const std::string normalized = NormalizePath(path);
    struct stat info {};
    if (platform::StatInput(normalized, info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? kPathMissing : kPathStatusUnknown;
    }
    if (S_ISDIR(info.st_mode)) {
        return kPathIsDirectory;
    }
    if (S_ISREG(info.st_mode)) {
        return RegularFileStatus(normalized, info);
    }
    return kPathStatusUnknown;
}

bool IsHeldByWriter(const std::string& path)
{
    const std::string normalized = NormalizePath(path);
    bool notRegular = false;
    const int fd = platform::OpenInputFile(normalized, O_RDONLY, notRegular);
    if (fd < 0) {
        return false;
    }
    const bool held = WriterLockConflicts(fd);
    ::close(fd);
    return held;
}

bool IsExistingDirectory(const std::string& path)
{
    return GetPathStatus(path) == kPathIsDirectory;
}

bool IsExistingFile(const std::string& path)
{
    // Every regular file counts whatever its lock or write state, so no locks are probed here.
    struct stat info {};
    return platform::StatInput(NormalizePath(path), info) == 0 && S_ISREG(info.st_mode);
}

bool IsExistingFileIn(const std::string& directory, const std::string& name)
{
    return IsExistingFile(JoinPathNoCase(directory, name));
}

namespace {

bool IsSingleName(const std::string& directory, const std::string& name)
{
    return !directory.empty() && !name.empty() && name.find_first_of(kSeparators) == std::string::npos;
}

// What `lookup` gives from a listing of `directory`: a folder that cannot be listed for a reason of its own (not the
// machine running short, which stays the machine's) raises as the walks do.
template <class Lookup>
auto ListedBy(const std::string& directory, Lookup&& lookup)
{
    try {
        return lookup();
    } catch (const std::system_error& error) {
        if (platform::IsShortageOfTheMachine(error.code().value())) {
            throw;
        }
        RaiseNotListed(directory, error.code().value());
    }
}

}  // namespace

std::string JoinPathNoCase(const std::string& directory, const std::string& name)
{
    if (IsSingleName(directory, name)) {
        if (const auto found = ListedBy(directory, [&] {
                return platform::FindNameInDirectory(NormalizePath(directory), name);
            })) {
            return JoinPath(directory, found->filename().string());
        }
    }
    return JoinPath(directory, name);
}

NoCaseDirectory::NoCaseDirectory(std::string directory)
    : m_directory(std::move(directory)),
      m_names(ListedBy(m_directory, [this] { return platform::DirectoryNames(NormalizePath(m_directory)); }))
{
}

std::string NoCaseDirectory::Join(const std::string& name) const
{
    if (IsSingleName(m_directory, name)) {
        if (const auto found = m_names.FindName(name)) {
            return JoinPath(m_directory, *found);
        }
    }
    return JoinPath(m_directory, name);
}

bool IsMissingPath(const std::string& path)
{
    struct stat info {};
    return platform::StatInput(NormalizePath(path), info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string NormalizePath(const std::string& path)
{
    std::string result = path;
    if (result.empty()) {
        return result;
    }
    TrimWhitespace(result);
    if (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
}

void SplitPath(const std::string& path, std::string& name, std::string& directory)
{
    const std::string trimmed = WithoutTrailingSeparator(path);
    const std::size_t separator = FindLastSeparator(trimmed);
    if (separator == std::string::npos) {
        return;
    }
    name = trimmed.substr(separator + 1);
    directory = separator == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, separator);
}

std::string GetFileExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    const std::string extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3 || extension.find_first_of(kSeparators) != std::string::npos) {
        return {};
    }
    return extension;
}

bool CreateDirectories(const std::string& path)
{
    // The same text the status probes look at, so "\\"-separated input is created where it is probed.
    const std::string target = WithoutTrailingSeparator(NormalizePath(path));
    if (GetPathStatus(target) != kPathMissing) {
        return true;
    }
    if (target.find('/') == std::string::npos) {
        return false;
    }
    std::vector<std::string> missing;
    for (std::string current = target; !current.empty() && GetPathStatus(current) == kPathMissing;) {
        missing.push_back(current);
        const std::size_t separator = current.rfind('/');
        if (separator == std::string::npos) {
            break;
        }
        current.resize(separator);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && !(errno == EEXIST && IsExistingDirectory(*it))) {
            return false;
        }
    }
    return true;
}

bool NumericPathLess::operator()(const std::string& a, const std::string& b) const
{
    const std::uint64_t x = LeadingNumberOfLastComponent(a);
    const std::uint64_t y = LeadingNumberOfLastComponent(b);
    if (x != y) {
        return x < y;
    }
    return a < b;
}

void FindFilesRecursive(std::set<std::string>& out, const std::string& root, const std::string& fileName)
{
    CollectDirectoriesHolding(out, root, fileName, detail::LinkedDirectories::Stay, [](const std::string&, int) {});
}

void FindFilesRecursive(std::set<std::string>& out, const std::string& root, const std::string& fileName,
                        const WalkProblemHandler& onProblem)
{
    const std::string start = WithoutTrailingSeparator(root);
    CollectDirectoriesHolding(
        out, root, fileName, detail::LinkedDirectories::Stay,
        [&](const std::string& directory, int error) {
            if (!IsMissingDirectory(directory, start, error)) {
                onProblem(directory, error);
            }
        },
        onProblem, onProblem);
}

void FindFilesBelowFolder(std::vector<std::set<std::string>>& out, int rootDescriptor, const std::string& root,
                          const std::vector<std::string>& fileNames, const FolderWalkHandlers& handlers)
{
    out.assign(fileNames.size(), {});
    const detail::ListingErrorHandler unreadableEntry = [&](const std::string& entry, int error) {
        if (handlers.unreadableEntry) {
            handlers.unreadableEntry(entry, error);
        }
    };
    detail::WalkDirectoryTreeAt(
        rootDescriptor, WithoutTrailingSeparator(root),
        [&](const std::string& directory, const std::vector<detail::DirectoryEntry>& entries) {
            // A link at one of the names is handed on as an entry that is not followed.
            bool holdsFile = false;
            for (std::size_t i = 0; i < fileNames.size(); ++i) {
                if (ListingHolds(directory, entries, fileNames[i], unreadableEntry)) {
                    holdsFile = true;
                    out[i].insert(directory);
                    if (handlers.found) {
                        handlers.found(i, directory, NameInListing(entries, fileNames[i]));
                    }
                } else if (handlers.notAFile) {
                    for (const auto& entry : entries) {
                        if (!entry.isSymlink && platform::EqualsNoCase(entry.name, fileNames[i])) {
                            handlers.notAFile(JoinPath(directory, entry.name),
                                              ZTL::GENERIC::DescribeFileType(entry.type));
                        }
                    }
                }
            }
            if (handlers.markedWithoutFile && !holdsFile && HoldsEntryNamed(entries, handlers.markers)) {
                handlers.markedWithoutFile(directory);
            }
            if (handlers.listed) {
                handlers.listed(directory);
            }
            return true;
        },
        [&](const std::string& directory, int error) {
            if (error != ENOENT && handlers.unreadableFolder) {
                handlers.unreadableFolder(directory, error);
            }
        },
        unreadableEntry);
}

void FindDirectoriesRecursive(SpectrumDirectorySet& out, const std::string& root, const std::string& fileName)
{
    WalkSpectrumFolders(root, [&](const std::string& directory, const std::vector<detail::DirectoryEntry>& entries) {
        if (ListingHolds(directory, entries, fileName, {})) {
            out.insert(directory);
        }
        return true;
    });
}

void FindDirectoriesRecursive(SpectrumDirectorySet& holders, std::set<std::string>& marked, const std::string& root,
                              const std::string& fileName, const std::vector<std::string>& markers)
{
    std::vector<std::string> marking = markers;
    marking.push_back(fileName);
    WalkSpectrumFolders(root, [&](const std::string& directory, const std::vector<detail::DirectoryEntry>& entries) {
        if (ListingHolds(directory, entries, fileName, {})) {
            holders.insert(directory);
        } else if (HoldsEntryNamed(entries, marking)) {
            marked.insert(directory);
        }
        return true;
    });
}

bool ContainsFileRecursive(const std::string& directory, const std::string& fileName)
{
    // A folder that cannot be listed is no answer: it raises, never taken for one that holds no such file.
    bool found = false;
    WalkSpectrumFolders(directory, [&](const std::string& current, const std::vector<detail::DirectoryEntry>& entries) {
        found = ListingHolds(current, entries, fileName, {});
        return !found;
    });
    return found;
}

void FindFilesWithExtension(std::vector<std::string>& out, const std::string& directory,
                            const std::string& extension)
{
    out.clear();
    std::vector<detail::DirectoryEntry> entries;
    int error = 0;
    if (!detail::ListDirectory(directory, entries, error)) {
        return;
    }
    for (const auto& entry : entries) {
        if (entry.isRegularFile && platform::EqualsNoCase(GetFileExtension(entry.name), extension)) {
            out.push_back(JoinPath(directory, entry.name));
        }
    }
}

}  // namespace KVRA::QADO
