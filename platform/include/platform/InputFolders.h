#pragma once
// The inputs of a conversion, read through the folder of its analysis.
//
// A conversion opens the folder of its analysis once and registers it here (InputFolder). The readers then get paths
// of the form "/proc/self/fd/<n>/<path in the folder>" (InputFolder::Prefix): the functions below take such a path
// from the held descriptor and never ask the kernel's /proc for it, so they work alike where /proc is not mounted. A
// link on the way is followed only where the folder's registration allows it. An open takes the whole path in one
// openat2(2) call that follows no link, and so does the way to a folder held for the files in it, whoever may write
// in the folders on the way; only where that call meets a link, or where the system refuses it (an old kernel, a
// seccomp profile that answers it with any error), is the way taken one component after the other, each from the
// folder that holds it, and who owns each folder asked (where links are followed, a folder reached in one call is
// asked that only when a link met in it needs the answer). A question asked before an open (a status, access,
// whether links count in a folder) is answered as the open would be: in the folder that holds the entry, reached as
// an open reaches it, and by the rule where a link stands at the end; in one call from the registered folder only
// where links are followed and no other account may write in any folder on the way. A folder held for the files in
// it is listed through its own descriptor, so that the listing meets the folder they are read in. A question with no
// answer (a status that cannot be read) is answered no. Every input the readers open, test or list goes through
// them; such a path handed to the kernel in any other way does not resolve where /proc is missing, and is read
// through every link where it is there. Any other path is taken as it is, as open(2) and stat(2) take it.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// What a path that meets a symbolic link inside a registered folder does.
enum class FolderLinks {
    /// the link is followed, wherever it leads, where no other account could have placed it: the link itself and
    /// every folder from the registered one down to it belong to the account that converts (the effective user);
    /// any other link is refused as under Refuse
    Follow,
    Refuse,  ///< no link is followed at any component: the call fails with ELOOP and the link is noted (RefusedLink)
};

/// A folder held open for the readers while this object lives.
class InputFolder {
public:
    /// Registers `descriptor` (an open folder; it stays the caller's, and open while this object lives), known to
    /// the readers by `name` (its last path component; see InputFolderName). `path`, when given, is the absolute
    /// path the folder was opened by: a file in it that names a file by that path, or by the folder's real path,
    /// names a file inside it (NamedInput). `refusedWhere`: where the folder refuses links (FolderLinks::Refuse), the
    /// words that say where, which end the words of a refusal ("below a -multi root"; LinkRefusal); a folder that
    /// follows links says "where it or a folder on the way to it belongs to another account".
    InputFolder(int descriptor, FolderLinks links, std::string name = {}, std::string path = {},
                std::string refusedWhere = {});
    ~InputFolder();
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

    /// "/proc/self/fd/<descriptor>": the path of the folder for the readers.
    const std::string& Prefix() const;
    FolderLinks Links() const;
    /// The first symbolic link that was not followed in the folder, as Prefix() + "/" + its path in the folder; empty
    /// while there was none. A link refused on the way to a file that an input names is not noted here
    /// (NamedInputRefusals).
    std::string RefusedLink() const;
    /// RefusedLink in words: "<link> is a symbolic link, which is not followed " and where (see the constructor);
    /// empty while there was none.
    std::string LinkRefusal() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// open(2) of an input (O_CLOEXEC added; interrupted calls repeated). Inside a registered folder the path is
/// resolved from its descriptor; where the folder refuses links, a link at any component fails with ELOOP.
int OpenInput(const std::string& path, int flags, mode_t mode = 0);

/// Opens the input `path` with `access` (O_RDONLY or O_RDWR, with O_CREAT the new file's `mode`) as OpenInput
/// does, and keeps it only when it is a regular file. The open never waits: it is made with O_NONBLOCK, the type
/// is checked on the open descriptor, and the flag is cleared again. Returns the descriptor, or -1: when the path did not open errno tells why; when it
/// opened but is no regular file `notRegular` is set (errno EINVAL).
int OpenInputFile(const std::string& path, int access, bool& notRegular, mode_t mode = 0);

/// OpenInputFile, with the status of what opened (fstat of its descriptor) in `opened`: for a path that opened but is
/// no regular file, its type is there (the file is not kept: -1, errno EINVAL); for one that did not open st_mode is 0.
int OpenInputFile(const std::string& path, int access, struct stat& opened, mode_t mode = 0);

/// stat(2) of an input: its last component followed when it is a link, as OpenInput follows it.
int StatInput(const std::string& path, struct stat& info);
/// lstat(2) of an input: a link in its last component is described, not followed (and not refused).
int LinkStatInput(const std::string& path, struct stat& info);
/// access(2) of an input, resolved as StatInput resolves it.
int AccessInput(const std::string& path, int mode);
/// The names of the entries of the input folder `path` ("." and ".." left out, in the order the folder gives them),
/// opened for reading as OpenInput resolves it. Where a status of an entry in it is read in the folder itself (links
/// are refused there, or another account may write in a folder on the way), the folder is held for the files in it
/// and read through its descriptor, so that the listing, the statuses and the opens in it meet one folder, the
/// listing without an open of its own where the descriptor was opened for reading. The entries are read with
/// getdents64(2) alone: no status of the folder, no buffer of a directory stream. False with errno when it cannot be
/// listed (`names` then holds what was read before, or nothing).
bool ListInputFolder(const std::string& path, std::vector<std::string>& names);
/// Opens the input folder `path` for reading (O_RDONLY | O_DIRECTORY) from the folder that holds it, as OpenInput
/// resolves it, and tells whether links in it are followed (FollowsLinksAt), decided for the folder it opened, not
/// by its path again. Returns the descriptor, or -1 with errno.
int OpenInputFolder(const std::string& path, bool& followsLinks);

/// False for a folder inside a registered folder where links are not followed (one that refuses links, or one that
/// another account owns or that lies below such a folder, or one that cannot be reached or whose status cannot be
/// read): a link found there by a listing is not taken for what it leads to.
bool FollowsLinksAt(const std::string& path);
/// FollowsLinksAt for the folder open at `descriptor`, known as `path`: no where the folder reached for that path
/// is not the one open at `descriptor` (a folder put in its place since).
bool FollowsLinksInFolder(int descriptor, const std::string& path);
/// FollowsLinksAt for the folder `path` that the caller opened from the descriptor of the folder that holds it,
/// without following a link, where `above` is the answer for that folder and `opened` the status of the folder
/// opened (fstat of its descriptor): nothing is asked of the system again. A folder that no other account may write
/// in, below folders alike, is noted so (a status in it is then read in one call from the registered folder).
bool FollowsLinksInFolderBelow(const std::string& path, bool above, const struct stat& opened);
/// Notes `path`, a link that a listing found where an input was looked for, as refused by its registered folder
/// (nothing for a path outside one, or in a folder that follows links).
void NoteRefusedLink(const std::string& path);

/// An input that names another file, as it was read: its path, and the owner and type of the descriptor its text
/// came through (fstat), never asked again by its name.
struct NamingInput {
    std::string path;
    uid_t owner = static_cast<uid_t>(-1);
    mode_t mode = 0;  ///< 0: not known (nothing was read)
};

/// A file that an input names, as NamedInput finds it: the path by which it is read, or why it is not.
struct NamedFile {
    std::string path;  ///< empty where it is not read
    /// Where it is not read, why, in words that read on from its name: "lies outside the analysis folder and is not
    /// read below a -multi root" (or where else its folder refuses links, or "where it or a folder on the way to it
    /// belongs to another account", or "where another account may write it or a folder on the way to it").
    std::string refused;
    /// Where only the write bits refused it: the file that names it and the folders from the registered one down to
    /// that file that other accounts may write in, from the top down, each with its mode as its descriptor shows it.
    std::vector<std::pair<std::string, mode_t>> openToOthers;
};

/// The file that the input `namedBy` names as `named` (a parameter naming a calibration file, say), reached as a link
/// there would be. A relative name is taken from the input folder `from` (the folder the name belongs to), whatever
/// the working folder, and read there as any input: inside a registered folder by its rule (a name that leaves it
/// with ".." does not open). An absolute name that leads into the registered folder of `namedBy` (by the path the
/// folder was opened by, or by its real path) is read the same way, through the folder held, one component after the
/// other by its rule: never through a link the rule does not follow. Any other absolute name is taken as it stands
/// outside any registered folder, and inside one only where no other account could have written it or changed the
/// way to the file that names it: the folder follows links, `namedBy` was a regular file of the account that converts
/// that no other account may write, as its descriptor showed it when its text was read, and every folder from the
/// registered one down to it belongs to the account that converts and is open to no other account for writing, as
/// the folders held showed them when they were reached. Anywhere else the file is not read, nothing is asked of it
/// by its name, and why is told to the caller (NamedFile::refused): it decides for what named it, and the folder
/// notes nothing.
NamedFile NamedInput(const std::string& from, const NamingInput& namedBy, const std::string& named);

/// While an object of this class lives, a symbolic link that the rule of a registered folder refuses on the way of
/// an input this thread opens is noted here, not by its folder (InputFolder::RefusedLink): the open of a file that an
/// input names (NamedInput) costs what named it, not the analysis. So is the file named itself and a folder on the way
/// to it that the analysis is not made of; a link refused at a folder that `ownFolder` says is the analysis's own (its
/// path as the readers know it, the registered folder's Prefix() and its path there) is noted by the folder as
/// anywhere else, and ends the analysis whichever open meets it first. Objects nest; the innermost one notes.
class NamedInputRefusals {
public:
    explicit NamedInputRefusals(std::function<bool(const std::string& folder)> ownFolder = {});
    ~NamedInputRefusals();
    NamedInputRefusals(const NamedInputRefusals&) = delete;
    NamedInputRefusals& operator=(const NamedInputRefusals&) = delete;

    /// Why the first link refused was not followed, in words that read on from the name of the file opened: "is a
    /// symbolic link, which is not followed ..." (the file itself), or "is not read: <link> is a symbolic link, which
    /// is not followed ..." (a folder on the way to it), as InputFolder::LinkRefusal says where; empty while none was.
    const std::string& Refusal() const { return m_refusal; }

    /// Whether the folder (its path as the readers know it) is one the analysis is made of (see the constructor).
    bool IsOwnFolder(const std::string& folder) const { return m_ownFolder && m_ownFolder(folder); }

private:
    friend void NoteNamedInputRefusal(NamedInputRefusals& refusals, std::string words);

    std::string m_refusal;
    std::function<bool(const std::string&)> m_ownFolder;
    NamedInputRefusals* m_outer;
};

/// The name a registered folder was registered with, for its Prefix(); empty for any other path.
std::string InputFolderName(const std::string& path);

/// For tests: false makes the functions above walk a path component by component, as they do on a kernel without
/// openat2(2); true (the default) lets them use openat2 where the kernel has it.
void UseBeneathResolution(bool use);

}  // namespace platform
