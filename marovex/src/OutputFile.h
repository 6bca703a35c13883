#pragma once
// The outputs of a conversion while they are written. The bytes go to temporary files in the output's directory,
// which is held open, so that the check of the output's name, the temporary file and the final rename all happen in
// that one directory; only a finished conversion puts them in place of the outputs, so a conversion that fails part
// way, or is interrupted (InstallInterruptCleanup), leaves earlier outputs untouched and no temporary file behind.

#include "marovex/AnalysisTree.h"
#include "platform/InputFolders.h"
#include "platform/TemporaryFiles.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace KVRA::MRV {

/// The folder of an analysis, opened once, before the analysis is opened. The analysis is read through its
/// descriptor (ReaderPath: the readers resolve every path in it from the descriptor, platform/InputFolders.h), and
/// outputs placed beside the analysis are created in it through the same descriptor, so a folder that is renamed or
/// replaced by a symbolic link meanwhile cannot lead either anywhere else; outputs are refused once its path no
/// longer leads to it. A symbolic link inside the folder is followed only in a folder named on the command line
/// that belongs to the account that converts (a user's own layout); in any other folder no link is followed at any
/// component, and the first one a reader met is named by LinkRefusal.
class OutputFolder {
public:
    /// Opens the directory `path` ("/" at its end or not). With `followLink` (a folder named on the command line)
    /// a symbolic link in place of its last component is followed, and links inside it are followed when it
    /// belongs to the account that converts. Without `followLink` (a folder found under a multi run's root) no
    /// link is followed, neither at the folder nor inside it. Never throws; Problem says why it did not open.
    OutputFolder(const std::string& path, bool followLink);
    /// The folder of an analysis found under a multi run's root, reached from the root that `place` holds: each
    /// folder on the way opened from its parent's descriptor, no symbolic link followed (OpenFolderBelow), and
    /// none followed inside it either. `path` is its path as the run names it. Never throws; Problem says why it
    /// did not open.
    OutputFolder(const AnalysisPlace& place, const std::string& path);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    /// The folder's path as it was opened, "/" at its end.
    const std::string& Path() const { return m_path; }
    /// -1 when it did not open.
    int Descriptor() const { return m_descriptor; }
    /// Why it did not open ("it is a symbolic link", "the analysis path names no folder", or the system's text);
    /// empty when it did.
    const std::string& Problem() const { return m_problem; }
    /// True while the folder is open and its path still leads to it (for a folder below a multi run's root: the
    /// root's path still leads to the root, and the same way down from it to this folder).
    bool InPlace() const;
    /// The path of the folder's descriptor ("/proc/self/fd/<n>"), by which the readers reach the analysis' files.
    /// Empty when the folder did not open, and where the system offers no such paths.
    const std::string& ReaderPrefix() const { return m_readerPrefix; }
    /// The path by which the readers reach the entry `name` of the folder: through its descriptor (ReaderPrefix),
    /// else by the folder's path.
    std::string ReaderPath(const std::string& name) const;
    /// ReaderPath of the path `path` ("/" separators), which lies in the folder (down any number of folders in it);
    /// empty for a path outside the folder, and where the readers have no descriptor path of the folder.
    std::string ReaderPathOf(const std::string& path) const;
    /// `text` (a path, or a line naming paths) with every path that leads through the folder's descriptor written
    /// with the folder's path instead, the one the user knows.
    std::string WithFolderPath(const std::string& text) const;
    /// When a reader was refused a symbolic link in the folder: "<link> is a symbolic link, which is not followed
    /// below a -multi root" (or "... in a folder that belongs to another account"), the link named by its path in
    /// the folder's path. Empty while none was. (A file that a file in the folder names, refused by the rule, costs
    /// what named it: platform::NamedInput.)
    std::string LinkRefusal() const;

private:
    /// Registers the open folder for the readers (ReaderPrefix) with what links inside it do, and, where they are
    /// not followed, the words that say where ("below a -multi root").
    void HoldForReaders(bool followLinks, const std::string& refusedWhere);

    std::string m_path;
    std::string m_problem;
    bool m_followLink = false;
    AnalysisRootPtr m_root;
    std::vector<std::string> m_folders;
    std::string m_readerPrefix;
    std::unique_ptr<platform::InputFolder> m_readers;
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

using OutputFolderPtr = std::shared_ptr<const OutputFolder>;

/// What an output path that is a symbolic link means.
enum class OutputLinks {
    Follow,  ///< a path the user named: the file the link leads to is replaced, the link stays
    Refuse,  ///< a name the program made up (from the analysis), or one in the folder of an analysis found under
             ///< a multi run's root: the output is refused
};

class OutputFile {
public:
    /// Creates the temporary file beside the output (with OutputLinks::Follow, beside the file a symbolic link
    /// leads to), opened for reading too so a writer can read back what it wrote, and makes it the process-wide
    /// output. It gets the permissions of the output it will replace, or mode 0644 before the umask for a new one.
    /// An output that cannot be written (not a regular file, no write permission, no such directory) or a refused
    /// link ("is a symbolic link and is not written through") throws MZXMLException 2 saying what is wrong.
    /// With `folder` the output goes into that analysis folder (`path` ends in the output's name there): the
    /// folder's descriptor is used, not its path, and a folder that did not open or is no longer in place is
    /// refused (see RequireFolder).
    OutputFile(const std::string& path, OutputLinks links, OutputFolderPtr folder = nullptr);
    /// Unless Close finished the file: the temporary file is closed and removed, the output stays as it
    /// was. The process-wide output is reset to -1.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Finishes the file: stored to disk, closed and renamed over the output (in the directory opened at the
    /// start, so the rename never passes through a symbolic link). A failure removes the temporary file: an
    /// analysis folder no longer in place is refused as RequireFolder says, data not stored or not put in place
    /// throws std::runtime_error.
    void Close();

private:
    void Open(bool follow);
    void Discard() noexcept;

    std::string m_path;
    OutputFolderPtr m_folder;
    std::string m_name;
    std::string m_temporary;
    int m_directory = -1;
    int m_descriptor = -1;
    platform::TemporaryEntry m_entry;
};

class SetWriteOut;

/// The files of one set (the CSV files of a conversion, all in one directory), written whole or not at all: each
/// file goes to a hidden temporary directory beside the outputs, and Commit moves them all into place once every
/// one was written. Symbolic links among the outputs are refused.
class OutputFileSet {
public:
    /// `base` names the set (the temporary directory is ".<name of base>.<number>.tmp"). With `folder` the set
    /// goes into that analysis folder, as OutputFile's `folder` says.
    explicit OutputFileSet(const std::string& base, OutputFolderPtr folder = nullptr);
    /// Unless committed: the set's temporary files and directory are removed; the outputs stay as they were.
    ~OutputFileSet();
    OutputFileSet(const OutputFileSet&) = delete;
    OutputFileSet& operator=(const OutputFileSet&) = delete;

    /// Starts the next file of the set as the process-wide output; fails as OutputFile with OutputLinks::Refuse.
    void Begin(const std::string& path);
    /// Finishes the file begun last: its bytes written out and their writing to the disk begun (not waited for);
    /// it stays open until it is stored through its descriptor, a bounded number of files at a time (a larger set
    /// is stored in batches as it is written). In memory the file is only closed. Failures throw
    /// std::runtime_error; no memory for a thread of the set raises std::bad_alloc (the machine's shortage; where
    /// the system gives no thread, the conversion's own thread does its work).
    void End();
    /// Stores the set's files on disk, each through the descriptor that wrote it, the requests made together
    /// (never what other programs left unwritten on the file system; nothing on a file system held in memory),
    /// then puts every file of the set in place of its output. A set that cannot be stored throws
    /// std::runtime_error (std::bad_alloc where no memory was left for a thread of the set) and replaces nothing; an
    /// analysis folder no longer in place replaces nothing either and is refused as RequireFolder says (the set
    /// named "<folder>/<base>_*").
    void Commit();

private:
    void Discard() noexcept;

    std::string m_base;
    OutputFolderPtr m_folder;
    std::string m_directoryPath;
    std::string m_setName;
    int m_directory = -1;
    int m_setDirectory = -1;
    int m_descriptor = -1;
    bool m_inMemory = false;  ///< the set's folder lies on a file system held in memory
    std::vector<std::string> m_names;  ///< the outputs' names in the directory, in the order begun
    std::vector<const char*> m_finalNames;  ///< m_names for the interruption handler while they are moved
    std::unique_ptr<SetWriteOut> m_writeOut;  ///< the finished files, written out and closed beside the conversion
    platform::TemporaryEntry m_entry;
};

/// Throws MZXMLException 1 for the analysis `analysis` ("... is not converted: <link> is a symbolic link, which is
/// not followed ...") once a reader was refused a symbolic link in its folder (OutputFolder::LinkRefusal); nothing
/// without a folder. Checked when the analysis is opened, and again before an output is created and put in place,
/// so an analysis read without a file it holds (an optional one the readers can do without) is not converted.
void RequireReadInsideFolder(const OutputFolder* folder, const std::string& analysis);

/// Checks that the analysis folder can take the output `path`: it opened and its path still leads to it. Otherwise
/// throws MZXMLException 2 saying "is not written: the analysis folder <folder> could not be opened (<why>)" or
/// "... was removed or replaced while the analysis was converted". The one check of the
/// folder: before an output is created, and once more after its bytes are written, just before it is put in place.
void RequireFolder(const OutputFolder& folder, const std::string& path);

}  // namespace KVRA::MRV
