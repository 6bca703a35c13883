#pragma once
// Path texts, path status and directory walks of the data-access layer.
//
// Paths are UTF-8 texts with "/" as separator; a "\" coming from stored Windows paths is read as
// a separator too (NormalizePath turns it into "/"). Directory listings are visited in byte
// order of the names, and a walk enters each directory once, so symbolic links that point back
// up the tree never make it loop.

#include "qadohelper/PathJoin.h"
#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KVRA::QADO {

/// Results of GetPathStatus.
enum PathStatus : int {
    kPathStatusUnknown = 0,       ///< the status could not be determined
    kPathIsDirectory = 1,         ///< an existing directory
    kPathIsFile = 2,              ///< a regular file that can be read and written, nobody holds a lock on it
    kPathMissing = 3,             ///< the path does not exist
    kPathIsFileBeingWritten = 4,  ///< a regular file that cannot be read, or a writer holds an exclusive lock
    kPathIsFileReadOnly = 5,      ///< a regular file that can be read but not written, or is locked by a reader
};

/// Status of the (normalised) path. Probing only reads: the file is opened read-only and
/// never created, truncated or modified. Advisory locks (flock or fcntl) held by another
/// party count: an exclusive/write lock gives 4, a shared/read lock gives 5.
int GetPathStatus(const std::string& path);
bool IsExistingDirectory(const std::string& path);
/// A regular file that can be read while another party holds an exclusive (write) lock on it: a file that
/// an acquisition is still writing. No lock is taken.
bool IsHeldByWriter(const std::string& path);
/// A regular file: GetPathStatus would answer 2, 4 or 5 (decided by the file type alone, no lock probes).
bool IsExistingFile(const std::string& path);
/// IsExistingFile of the entry `name` in `directory`, the name matched without regard to case.
bool IsExistingFileIn(const std::string& directory, const std::string& name);

/// `directory` + "/" + `name`, where `name` is replaced by the spelling of an entry of the
/// directory that matches it without regard to case (the name as given when none matches, or when the directory is
/// not there). A directory that is there but cannot be listed raises CQADOInputFileException 97 naming it, "cannot be
/// listed: " and the system's reason ("Input/output error"), as the walks below do: what it holds is not known then;
/// a machine that ran short (platform::IsShortageOfTheMachine) raises std::system_error.
std::string JoinPathNoCase(const std::string& directory, const std::string& name);

/// JoinPathNoCase for several names of one directory, which is listed once (when the object is made; a directory
/// that cannot be listed raises then, as JoinPathNoCase says).
class NoCaseDirectory {
public:
    explicit NoCaseDirectory(std::string directory);
    /// What JoinPathNoCase(directory, name) gives for the directory as it was listed.
    std::string Join(const std::string& name) const;
    const std::string& Path() const noexcept { return m_directory; }

private:
    std::string m_directory;
    platform::DirectoryNames m_names;
};

/// True when nothing is found at the path (GetPathStatus would answer kPathMissing); no lock is probed.
bool IsMissingPath(const std::string& path);

/// Trims blanks, tabs and one surrounding line feed, drops one trailing "/" (the root "/"
/// stays) and then turns every "\" into "/".
std::string NormalizePath(const std::string& path);

/// Splits at the last separator after dropping one trailing separator: `name` gets the text
/// behind it, `directory` the text before it ("/" when that is the root). A path without
/// separator leaves both outputs unchanged.
void SplitPath(const std::string& path, std::string& name, std::string& directory);

/// The text after the last "." of the last path component when that is one to three
/// characters long, else empty.
std::string GetFileExtension(const std::string& name);

/// Creates the missing directories along the path. True when the path existed already (any
/// status but 3) or when every missing directory was created; false when the path holds no
/// separator or a creation failed.
bool CreateDirectories(const std::string& path);

/// Orders paths by the number the last component starts with (its leading decimal digits, 0
/// when it starts with none), equal numbers by plain byte comparison of the whole paths.
struct NumericPathLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
/// The ordering of spectrum directory sets.
using SpectrumDirectoryLess = NumericPathLess;
using SpectrumDirectorySet = std::set<std::string, NumericPathLess>;

/// The name of the folder that a path "/proc/self/fd/<n>" stands for (the way an analysis' folder is reached
/// through its descriptor): the name it was held by, so it does not change when the folder is renamed meanwhile;
/// empty for any other path.
std::string NameOfDescriptorFolder(std::string_view path);

/// Inserts every directory at or below `root` that directly holds a file named `fileName`
/// (without regard to case; a symbolic link to a file counts, except in an analysis folder that refuses links,
/// where it is noted as refused: platform/InputFolders.h). Symbolic links to directories are not
/// followed, so the walk stays below `root`. Never raises; unreadable directories are skipped.
void FindFilesRecursive(std::set<std::string>& out, const std::string& root, const std::string& fileName);

/// Receives a path and errno: a directory that cannot be listed, or an entry whose status cannot be read.
using WalkProblemHandler = std::function<void(const std::string& path, int error)>;

/// The same walk, handing every directory it cannot list (other than a missing root) and every entry
/// whose status it cannot read (no permission, a path too long) to `onProblem`. A symbolic link named
/// `fileName` does not count here: it is handed to `onProblem` with ELOOP (the walk finds what can be read
/// without following a link below `root`).
void FindFilesRecursive(std::set<std::string>& out, const std::string& root, const std::string& fileName,
                        const WalkProblemHandler& onProblem);

/// What a walk from a folder the caller holds hands back besides what it finds.
struct FolderWalkHandlers {
    /// A folder that cannot be listed, with errno; ELOOP for one that was a folder when the walk listed its parent
    /// and is a symbolic link by the time the walk opens it (it is not followed).
    WalkProblemHandler unreadableFolder;
    /// An entry whose status cannot be read, with errno; ELOOP for a symbolic link named as a file looked for, which
    /// does not count (as in FindFilesRecursive with a handler).
    WalkProblemHandler unreadableEntry;
    /// Each folder once it is listed, before the folders in it are opened (may be empty).
    std::function<void(const std::string& directory)> listed;
    /// An entry named as a file looked for that is neither a regular file nor a symbolic link (a folder, a FIFO, a
    /// device), in a folder that holds no file of that name: its path and what it is, in words that follow its name
    /// ("is a FIFO, not a regular file"). It does not count.
    std::function<void(const std::string& path, const std::string& problem)> notAFile;
    /// Each file found, with the name it has in its folder (fileNames[index] in its letter case there, chosen as
    /// FindNameInDirectory chooses), taken from the listing, so it is never looked up by a path again (may be
    /// empty).
    std::function<void(std::size_t index, const std::string& directory, const std::string& name)> found;
    /// Names (without regard to case) of entries of any kind (a file, a folder, a FIFO, a link the listing shows)
    /// that mark the folder they lie in as one that should hold a file looked for.
    std::vector<std::string> markers;
    /// Each folder so marked that holds no file looked for (an entry of that name that is no file does not count),
    /// once it is listed (may be empty).
    std::function<void(const std::string& directory)> markedWithoutFile;
};

/// The walk of FindFilesRecursive with a handler, for several names at once, from the folder open at `rootDescriptor` (an O_PATH
/// descriptor will do; it stays the caller's), whose path `root` is used only to name what the walk finds: out[i]
/// receives every directory that directly holds a file named fileNames[i]. Every folder below is opened from its
/// parent's descriptor without following a symbolic link, so the walk lists only what lies inside the folder it
/// was given, also when folders on the way are swapped for links meanwhile. A folder that has gone meanwhile
/// holds nothing and is not reported.
void FindFilesBelowFolder(std::vector<std::set<std::string>>& out, int rootDescriptor, const std::string& root,
                          const std::vector<std::string>& fileNames, const FolderWalkHandlers& handlers);

/// The same walk into a set in numeric path order (the search for a file set's spectra), except that a symbolic
/// link to a directory is taken as the folder it lies in takes links (platform/InputFolders.h): followed where
/// links are, after every directory reached without a link (a directory reached both ways keeps the path without
/// the link); in an analysis folder that refuses links, a link to a directory the walk has not been to is noted as
/// refused, so the analysis is refused by its name, and nothing is read through it. A directory that exists but
/// cannot be listed raises CQADOInputFileException 97 naming that directory, "cannot be listed: " and the system's
/// reason ("Too many open files"); a missing root gives nothing.
void FindDirectoriesRecursive(SpectrumDirectorySet& out, const std::string& root, const std::string& fileName);

/// The same walk, which finds in `holders` the directories FindDirectoriesRecursive finds, and in `marked` those that
/// directly hold an entry of any kind (a file, a folder, a FIFO, a link the listing shows) named `fileName` or one of
/// `markers`, without regard to case, but no file of that name. Which of these belong to the set is the caller's to
/// decide.
void FindDirectoriesRecursive(SpectrumDirectorySet& holders, std::set<std::string>& marked, const std::string& root,
                              const std::string& fileName, const std::vector<std::string>& markers);

/// True when a file named `fileName` (without regard to case) is in `directory` or below it, looked for as
/// FindDirectoriesRecursive looks: a folder that cannot be listed before such a file is found raises
/// CQADOInputFileException 97 naming it, with the system's reason.
bool ContainsFileRecursive(const std::string& directory, const std::string& fileName);

/// Clears `out` and appends the full path of every file directly in `directory` whose
/// extension equals `extension` without regard to case, in byte order of the names.
void FindFilesWithExtension(std::vector<std::string>& out, const std::string& directory,
                            const std::string& extension);

}  // namespace KVRA::QADO
