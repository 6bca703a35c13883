#include "platform/InputFolders.h"

#include "platform/FolderStep.h"
#include "platform/Once.h"
#include "platform/SystemCall.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct InputFolder::State {
    int descriptor = -1;
    FolderLinks links = FolderLinks::Refuse;
    bool ownFolder = false;  // the folder belongs to the account that converts
    bool sealedFolder = false;  // ... and no other account may write in it (Held::sealed)
    std::string prefix;
    std::string name;
    std::string path;  ///< the absolute path the folder was opened by; empty when not known
    /// Where a link is not followed, in the words that end a refusal (InputFolder::LinkRefusal).
    std::string refusedWhere;
    /// The absolute paths that lead to the folder: `path` and its real path where that differs (Spellings).
    std::vector<std::string> spellings;
    Once spelled;
    mutable std::mutex mutex;
    std::string refused;
    /// How many folders below this one are held at most: HeldFoldersWithin the descriptor limit it was registered
    /// under.
    std::size_t heldFolders = 0;

    /// A folder below this one, held open for the files in it: the readers ask for the files of one spectrum folder
    /// after the other, so the folders used last are kept, the least recently used let go first.
    struct Held {
        std::string relative;
        int descriptor = -1;
        /// Open for reading (else O_PATH): a listing of the folder reads it through this descriptor, one at a time.
        bool readable = false;
        mutable std::mutex listing;
        /// It and every folder on the way down to it belong to the account that converts (asked only in a folder
        /// that follows links; false elsewhere, and while not known).
        bool own = false;
        /// Whether `own` was asked: a folder reached in one call that follows no link (openat2) is not asked who owns
        /// the folders on the way until a link met in it needs the answer (it is then reached again step by step).
        bool ownKnown = true;
        /// `own`, and no other account may write in it or in any folder on the way down to it: no other account can
        /// change what the names on the way lead to.
        bool sealed = false;
        ~Held()
        {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    };
    std::list<std::shared_ptr<const Held>> held;  ///< the most recently used last
    /// The folders (their paths in this one) that were sealed when reached (Held::sealed), held or let go since: no
    /// other account can have changed what their names lead to, so a status in one of them may be read in one call
    /// from this folder.
    std::unordered_set<std::string> sealed;

    void Refuse(const std::string& link)
    {
        std::lock_guard lock(mutex);
        if (refused.empty()) {
            refused = link;
        }
    }

    /// "<link> is a symbolic link, which is not followed" and where.
    std::string LinkNotFollowed(const std::string& link) const
    {
        return link + " is a symbolic link, which is not followed " + refusedWhere;
    }
};

namespace {

constexpr std::string_view kDescriptorPaths = "/proc/self/fd/";

/// Where a folder that follows links follows none (FolderLinks::Follow), in the words that end a refusal.
constexpr std::string_view kFollowedWhere = "where it or a folder on the way to it belongs to another account";

/// How many folders below an analysis folder stay held for the files in them: a spectrum's folders (the folder,
/// "wdat" and "1" in it) and the folders above them, for the few spectra read at the same time.
constexpr std::size_t kHeldFolders = 16;

/// The folders held below one analysis folder (kHeldFolders) where the process may have `limit` descriptors open
/// (RLIMIT_NOFILE, its soft limit): a sixteenth of them, at least two. The held folders count among the descriptors
/// the readers use, beside which the outputs keep theirs.
std::size_t HeldFoldersWithin(rlim_t limit)
{
    return limit == RLIM_INFINITY ? kHeldFolders
                                  : std::clamp<std::size_t>(static_cast<std::size_t>(limit / 16), 2, kHeldFolders);
}

std::atomic<bool> g_useBeneath{true};

/// Whether the system answers openat2(2): not known before the first call, and refused where the kernel has no such
/// call or a filter (a seccomp profile) answers every call with an error.
enum class Beneath { Unknown, Answered, Refused };
std::atomic<Beneath> g_beneath{Beneath::Unknown};

struct Registry {
    std::shared_mutex mutex;
    std::map<int, std::shared_ptr<InputFolder::State>> folders;

    /// Never destroyed: a folder held by an object that ends at the program's exit still unregisters from it,
    /// whatever order the exit ends things in.
    static Registry& Get()
    {
        static Registry& registry = *new Registry;
        return registry;
    }
};

/// An input path taken apart: the registered folder it lies in (none for any other path) and its path there, as
/// the names of its components ("." and empty components dropped, ".." taken back; `escapes` when ".." would leave
/// the folder).
struct Located {
    std::shared_ptr<InputFolder::State> folder;
    std::vector<std::string> components;
    bool escapes = false;
};

Located Locate(const std::string& path)
{
    Located located;
    if (path.compare(0, kDescriptorPaths.size(), kDescriptorPaths) != 0) {
        return located;
    }
    std::size_t end = kDescriptorPaths.size();
    int descriptor = 0;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9' && descriptor < 100000000) {
        descriptor = descriptor * 10 + (path[end] - '0');
        ++end;
    }
    if (end == kDescriptorPaths.size() || (end < path.size() && path[end] != '/')) {
        return located;
    }
    {
        Registry& registry = Registry::Get();
        std::shared_lock lock(registry.mutex);
        const auto found = registry.folders.find(descriptor);
        if (found == registry.folders.end()) {
            return located;
        }
        located.folder = found->second;
    }
    for (std::size_t begin = end; begin < path.size();) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        const std::string component = path.substr(begin, slash - begin);
        begin = slash + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (located.components.empty()) {
                located.escapes = true;
            } else {
                located.components.pop_back();
            }
            continue;
        }
        located.components.push_back(component);
    }
    return located;
}

std::string Joined(const std::vector<std::string>& components, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += '/';
        }
        text += components[i];
    }
    return text.empty() ? std::string(".") : text;
}

/// The innermost NamedInputRefusals of this thread, while one lives.
thread_local NamedInputRefusals* t_namedInputRefusals = nullptr;

}  // namespace

void NoteNamedInputRefusal(NamedInputRefusals& refusals, std::string words)
{
    if (refusals.m_refusal.empty()) {
        refusals.m_refusal = std::move(words);
    }
}

namespace {

/// Notes the link at the first `count` components of `located` as refused by its folder; while the thread opens a
/// file that an input names (NamedInputRefusals), for that open instead, in words that read on from the file's name,
/// where the link is that file or a folder on the way to it that is not the analysis's own.
void NoteRefusedAt(const Located& located, std::size_t count)
{
    const std::string link = located.folder->prefix + "/" + Joined(located.components, count);
    if (NamedInputRefusals* const named = t_namedInputRefusals; named != nullptr) {
        if (count == located.components.size()) {
            NoteNamedInputRefusal(*named, "is a symbolic link, which is not followed " + located.folder->refusedWhere);
            return;
        }
        if (!named->IsOwnFolder(link)) {
            NoteNamedInputRefusal(*named, "is not read: " + located.folder->LinkNotFollowed(link));
            return;
        }
    }
    located.folder->Refuse(link);
}

/// Notes the first link on the way to `components` (which an open just refused) in the folder.
void NoteLinkOnTheWay(const Located& located, std::size_t count)
{
    InputFolder::State& folder = *located.folder;
    int current = folder.descriptor;
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bool isLink = false;
        const int next = OpenBelow(current, located.components[i], O_PATH | O_DIRECTORY, isLink);
        if (current != folder.descriptor) {
            ::close(current);
        }
        if (next < 0) {
            found = isLink ? i + 1 : 0;
            current = folder.descriptor;
            break;
        }
        current = next;
    }
    if (current != folder.descriptor) {
        ::close(current);
    }
    // A link that was taken away meanwhile is still the path that was refused.
    NoteRefusedAt(located, found == 0 ? count : found);
}

/// openat2(2) of `path` below the folder open at `directory` with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH: the whole
/// path in one call, no link followed on the way and nothing outside the folder reached. -1 with ENOSYS where the
/// system refuses the call itself, whatever it asks: no such call, or a filter that answers it with an error
/// (EPERM, EACCES, EINVAL, ...); the caller then takes one step after the other. The first failure of all is told
/// apart from a failure of its path by asking for the folder itself, which the call cannot fail to open.
int OpenBeneathAtOnce(int directory, const std::string& path, int flags, mode_t mode)
{
#ifdef SYS_openat2
    if (!g_useBeneath.load(std::memory_order_relaxed) ||
        g_beneath.load(std::memory_order_relaxed) == Beneath::Refused) {
        errno = ENOSYS;
        return -1;
    }
    const auto call = [directory](const std::string& name, int callFlags, mode_t callMode) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(callFlags);
        how.mode = (callFlags & (O_CREAT | O_TMPFILE)) != 0 ? callMode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        return RetryInterrupted(
            [&] { return static_cast<int>(::syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how)); });
    };
    const int opened = call(path, flags, mode);
    if (opened >= 0) {
        g_beneath.store(Beneath::Answered, std::memory_order_relaxed);
        return opened;
    }
    const int error = errno;
    bool refused = error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG;
    if (!refused && g_beneath.load(std::memory_order_relaxed) == Beneath::Unknown) {
        const int folder = call(".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        refused = folder < 0;
        if (folder >= 0) {
            ::close(folder);
        }
    }
    if (refused) {
        if (g_beneath.load(std::memory_order_relaxed) != Beneath::Answered) {
            g_beneath.store(Beneath::Refused, std::memory_order_relaxed);
        }
        errno = ENOSYS;
        return -1;
    }
    g_beneath.store(Beneath::Answered, std::memory_order_relaxed);
    errno = error;
    return -1;
#else
    errno = ENOSYS;
    return -1;
#endif
}

/// A folder reached below a registered folder (or the registered folder itself): its descriptor, held while this
/// object lives, and whether it and every folder on the way down to it belong to the account that converts.
struct Reached {
    std::shared_ptr<const InputFolder::State::Held> held;  // none for the registered folder itself
    int descriptor = -1;
    bool own = false;
    bool sealed = false;
    bool ownKnown = true;  // Held::ownKnown
};

/// The account that converts, as the kernel asks for it.
bool IsConverting(uid_t owner)
{
    return owner == ::geteuid();
}

bool Reach(const Located& located, std::size_t count, Reached& reached, bool askOwners);

/// One step of a resolution: opens the component `count` - 1 of `located` in the folder `at` (that of the components
/// before it) with `flags` (O_PATH | O_DIRECTORY for a folder on the way), never following a link unless the
/// folder's rule allows it: where links are followed, a link is followed only when it and every folder from the
/// analysis folder down to it belong to the account that converts, and `followLast` (false where the caller asked
/// for O_NOFOLLOW). Where `at` was reached in one call (its owners not asked), a link met makes it reached again step
/// by step, so that they are (`at` is then that folder). Returns the descriptor, or -1 with errno; ELOOP for a link
/// that was not followed, `refused` set when the rule refused it.
int OpenStep(const Located& located, std::size_t count, Reached& at, int flags, mode_t mode, bool followLast,
             bool& refused)
{
    const InputFolder::State& folder = *located.folder;
    const std::string& name = located.components[count - 1];
    refused = false;
    bool isLink = false;
    int opened = OpenBelow(at.descriptor, name, flags, isLink, mode);
    if (opened < 0 && isLink && followLast && folder.links == FolderLinks::Follow && !at.ownKnown) {
        // Whether the link may be followed depends on who owns the folders on the way: asked of them one by one.
        if (!Reach(located, count - 1, at, true)) {
            return -1;
        }
        opened = OpenBelow(at.descriptor, name, flags, isLink, mode);
    }
    if (opened >= 0 || !isLink) {
        return opened;
    }
    if (!followLast || folder.links == FolderLinks::Refuse || !at.own) {
        refused = followLast;
        errno = ELOOP;
        return -1;
    }
    // The link itself, held while its owner is asked and its text read: what is followed is the link looked at.
    struct stat info {};
    const int link = RetryInterrupted(
        [&] { return ::openat(at.descriptor, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    std::string target;
    if (link >= 0 && ::fstat(link, &info) == 0 && S_ISLNK(info.st_mode) && IsConverting(info.st_uid)) {
        target.resize(PATH_MAX);
        const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    } else {
        refused = link >= 0;
    }
    if (link >= 0) {
        ::close(link);
    }
    if (target.empty()) {
        errno = ELOOP;
        return -1;
    }
    // The converting account's own link, laid out as it chose: taken where it leads, as the kernel takes it.
    return RetryInterrupted([&] { return ::openat(at.descriptor, target.c_str(), flags & ~O_NOFOLLOW, mode); });
}

/// Whether a folder opened at `descriptor`, reached from a folder that is `own`, is the converting account's own.
bool OwnFolder(int descriptor, bool own)
{
    struct stat info {};
    return own && ::fstat(descriptor, &info) == 0 && IsConverting(info.st_uid);
}

/// OwnFolder, and (`sealed`) whether no other account may write in it either, reached from a folder that is
/// `aboveSealed`: one status of the folder answers both.
bool OwnFolder(int descriptor, bool own, bool aboveSealed, bool& sealed)
{
    struct stat info {};
    own = own && ::fstat(descriptor, &info) == 0 && IsConverting(info.st_uid);
    sealed = own && aboveSealed && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return own;
}

Reached ReachedAt(const std::shared_ptr<const InputFolder::State::Held>& held)
{
    return Reached{held, held->descriptor, held->own, held->sealed, held->ownKnown};
}

/// The folder `relative` (the first `count` components of `located`, joined) where it is held (it is then the most
/// recently used); false where it is not.
bool FindHeld(const Located& located, std::size_t count, const std::string& relative, Reached& reached)
{
    InputFolder::State& folder = *located.folder;
    if (count == 0) {
        reached = Reached{nullptr, folder.descriptor, folder.ownFolder, folder.sealedFolder, true};
        return true;
    }
    std::lock_guard lock(folder.mutex);
    for (auto held = folder.held.begin(); held != folder.held.end(); ++held) {
        if ((*held)->relative == relative) {
            reached = ReachedAt(*held);
            folder.held.splice(folder.held.end(), folder.held, held);
            return true;
        }
    }
    return false;
}

/// The folder of the first `count` components of `located` where it is held (FindHeld above).
bool FindHeld(const Located& located, std::size_t count, Reached& reached)
{
    return FindHeld(located, count, count == 0 ? std::string() : Joined(located.components, count), reached);
}

/// Whether an openat2(2) of a whole way that failed with `error` left it to a walk of one component after the other:
/// it met a link (ELOOP; EXDEV for one leading outside), a rename raced it (EAGAIN), or the system refused the call
/// itself (ENOSYS, OpenBeneathAtOnce).
bool LeftToSteps(int error)
{
    return error == ELOOP || error == EXDEV || error == EAGAIN || error == ENOSYS;
}

/// Reaches the folder of the first `count` components of `located` from the registered folder, as its rule
/// resolves them; a folder reached before is taken from those held (and is then the most recently used). False
/// with errno when it cannot be reached; a link that was not followed on the way is noted (ELOOP).
///
/// The whole way is taken in one call that follows no link, where the system answers it: whoever may write in the
/// folders on the way, nothing but folders is met. Only where that call meets a link (or the system refuses it) is
/// the way taken one component after the other, each from the folder that holds it, as the rule for links says.
/// Where links are followed, the folders reached in one call are not asked who owns them: `askOwners` asks (for a
/// link met, or a rule that needs the answer), and a folder held without the answer is then reached again step by
/// step.
bool Reach(const Located& located, std::size_t count, Reached& reached, bool askOwners)
{
    InputFolder::State& folder = *located.folder;
    const std::string relative = count == 0 ? std::string() : Joined(located.components, count);
    if (FindHeld(located, count, relative, reached)) {
        if (!askOwners || reached.ownKnown) {
            return true;
        }
        std::lock_guard lock(folder.mutex);
        folder.held.remove(reached.held);
    }
    constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
    auto held = std::make_shared<InputFolder::State::Held>();
    held->relative = relative;
    const bool follows = folder.links == FolderLinks::Follow;
    bool done = false;
    if (!follows || !askOwners) {
        // Open for reading, so that a listing of the folder needs no open of its own; for its path alone where it
        // may not be read.
        held->descriptor = OpenBeneathAtOnce(folder.descriptor, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        held->readable = held->descriptor >= 0;
        if (held->descriptor < 0 && errno == EACCES) {
            held->descriptor = OpenBeneathAtOnce(folder.descriptor, relative, kFolder, 0);
        }
        const int error = errno;
        if (follows) {
            done = held->descriptor >= 0 || !LeftToSteps(error);
            held->ownKnown = false;
        } else {
            // No link is followed here: a link on the way is refused.
            done = held->descriptor >= 0 || error != ENOSYS;
            if (held->descriptor < 0 && error == ELOOP) {
                NoteLinkOnTheWay(located, count);
            }
        }
        errno = error;
    }
    if (!done) {
        // One component after the other, each from the folder that holds it.
        Reached at;
        if (!Reach(located, count - 1, at, true)) {
            return false;
        }
        bool refused = false;
        held->descriptor = OpenStep(located, count, at, kFolder, 0, true, refused);
        if (held->descriptor < 0 && errno == ELOOP && (refused || !follows)) {
            NoteRefusedAt(located, count);
            errno = ELOOP;
        }
        held->own = held->descriptor >= 0 && follows && OwnFolder(held->descriptor, at.own, at.sealed, held->sealed);
        held->ownKnown = true;
    }
    if (held->descriptor < 0) {
        return false;
    }
    reached = ReachedAt(held);
    std::lock_guard lock(folder.mutex);
    if (held->sealed) {
        folder.sealed.insert(held->relative);
    }
    if (folder.held.size() >= folder.heldFolders) {
        folder.held.pop_front();
    }
    folder.held.push_back(std::move(held));
    return true;
}

/// Whether links are followed in the folder of the first `count` components of `located`: anywhere outside a
/// registered folder; inside one that follows links only where that folder and every folder on the way down to it
/// belong to the account that converts, as the folder reached (held) shows. No where that folder cannot be reached.
bool FollowsLinksIn(const Located& located, std::size_t count)
{
    if (!located.folder) {
        return true;
    }
    if (located.folder->links == FolderLinks::Refuse || located.escapes) {
        return false;
    }
    Reached at;
    return Reach(located, count, at, true) && at.own;
}

/// Opens `located` (in a registered folder) as its folder's rule says.
int OpenLocated(const Located& located, int flags, mode_t mode)
{
    if (located.escapes) {
        errno = EXDEV;
        return -1;
    }
    const std::size_t count = located.components.size();
    if (count == 0) {
        return RetryInterrupted([&] { return ::openat(located.folder->descriptor, ".", flags, mode); });
    }
    // From the folder that holds it where that folder is held (where a status of the entry was just read), so that
    // the open meets what the status did; else in one call where no link lies on the way, whatever the folder's
    // rule. Only a link met needs the rule.
    Reached at;
    if (!FindHeld(located, count - 1, at)) {
        const int opened =
            OpenBeneathAtOnce(located.folder->descriptor, Joined(located.components, count), flags, mode);
        if (opened >= 0 || !LeftToSteps(errno)) {
            return opened;
        }
        if (errno == ELOOP && located.folder->links == FolderLinks::Refuse) {
            NoteLinkOnTheWay(located, count);
            errno = ELOOP;
            return -1;
        }
        // A link on the way, or one at the end: the folder that holds it, reached as the rule says.
        if (!Reach(located, count - 1, at, false)) {
            return -1;
        }
    }
    bool refused = false;
    const int stepped = OpenStep(located, count, at, flags, mode, (flags & O_NOFOLLOW) == 0, refused);
    if (stepped < 0 && errno == ELOOP && (refused || located.folder->links == FolderLinks::Refuse)) {
        NoteRefusedAt(located, count);
        errno = ELOOP;
    }
    return stepped;
}

/// Whether the folder of the first `count` components of `located` was sealed when it was reached (Held::sealed):
/// it and every folder from the registered one down to it the converting account's and no other account's to write
/// in. No other account can have changed what those names lead to since.
bool IsSealed(const Located& located, std::size_t count, const std::string& relative)
{
    InputFolder::State& folder = *located.folder;
    if (count == 0) {
        return folder.sealedFolder;
    }
    std::lock_guard lock(folder.mutex);
    return folder.sealed.count(relative) != 0;
}

/// The status of `located`'s last component: a link described (`follow` false) or followed as the folder's rule
/// allows (a link it does not follow fails with ELOOP and is noted). It is read in the folder that holds it, reached
/// as an open reaches it (`at` that folder, else none; in one call that follows no link, whoever may write in the
/// folders on the way): a status read in one call from the registered folder would follow any link on the way,
/// another account's in a folder of theirs included, so that call is taken only where the folder that holds the
/// entry follows links and no other account can have changed what the names on the way lead to (every folder down
/// to it the converting account's and no other's to write in, as they showed it when they were reached: IsSealed).
int StatLocated(const Located& located, struct stat& info, bool follow, Reached& at)
{
    at = Reached{};
    if (located.escapes) {
        errno = EXDEV;
        return -1;
    }
    const std::size_t count = located.components.size();
    if (count == 0) {
        return ::fstat(located.folder->descriptor, &info);
    }
    const bool followsLinks = located.folder->links == FolderLinks::Follow;
    const std::string& name = located.components.back();
    const std::string holding = Joined(located.components, count - 1);
    if (followsLinks && !FindHeld(located, count - 1, holding, at) && IsSealed(located, count - 1, holding)) {
        // No other account can have changed what the names on the way lead to: one call answers, as from the
        // folder that holds the entry, and only a link at the end needs the rule.
        if (::fstatat(located.folder->descriptor, count == 1 ? name.c_str() : (holding + "/" + name).c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            return -1;
        }
        if (!follow || !S_ISLNK(info.st_mode)) {
            return 0;
        }
    }
    if (at.descriptor < 0 && !Reach(located, count - 1, at, false)) {
        at = Reached{};
        return -1;
    }
    if (::fstatat(at.descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    if (!follow || !S_ISLNK(info.st_mode)) {
        return 0;
    }
    if (followsLinks && !at.ownKnown) {
        // A link at the end of a way taken in one call: whether it is followed depends on who owns the folders on
        // the way, asked of them one by one; the entry is looked at again there.
        if (!Reach(located, count - 1, at, true)) {
            at = Reached{};
            return -1;
        }
        if (::fstatat(at.descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return -1;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
    }
    if (followsLinks && at.own && IsConverting(info.st_uid)) {
        return ::fstatat(at.descriptor, name.c_str(), &info, 0);
    }
    NoteRefusedAt(located, count);
    errno = ELOOP;
    return -1;
}

/// Opens the folder `located` for reading (flags O_RDONLY | O_DIRECTORY) from the folder that holds it, as the rule
/// of its registered folder resolves it, and tells whether links in it are followed: in a folder that follows links,
/// where it and every folder on the way down to it belong to the account that converts, as the folder opened shows.
int OpenFolderLocated(const Located& located, bool& followsLinks)
{
    followsLinks = false;
    constexpr int kListing = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (located.escapes || located.folder->links == FolderLinks::Refuse) {
        return OpenLocated(located, kListing, 0);
    }
    const std::size_t count = located.components.size();
    if (count == 0) {
        followsLinks = located.folder->ownFolder;
        return RetryInterrupted([&] { return ::openat(located.folder->descriptor, ".", kListing); });
    }
    Reached at;
    if (!Reach(located, count - 1, at, true)) {
        return -1;
    }
    bool refused = false;
    const int opened = OpenStep(located, count, at, kListing, 0, true, refused);
    if (opened < 0 && errno == ELOOP && refused) {
        NoteRefusedAt(located, count);
        errno = ELOOP;
    }
    followsLinks = opened >= 0 && OwnFolder(opened, at.own);
    return opened;
}

/// The absolute `path` without empty and "." components ("/a//b/./c/" is "/a/b/c"); ".." is kept, as what it leads
/// back from depends on the links on the way.
std::string WithoutEmptyComponents(const std::string& path)
{
    std::string cleaned;
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        const std::string_view component(path.data() + begin, slash - begin);
        if (!component.empty() && component != ".") {
            cleaned.append("/").append(component);
        }
        begin = slash + 1;
    }
    return cleaned.empty() ? std::string("/") : cleaned;
}

/// The absolute paths that lead to `folder`: the one it was opened by (where no ".." in it leaves the way open to
/// links), and its real path where that differs and leads to the folder held. Found once, the first time a name is
/// looked for in them.
const std::vector<std::string>& Spellings(InputFolder::State& folder)
{
    folder.spelled.Run([&folder] {
        if (folder.path.empty() || folder.path.front() != '/') {
            return;
        }
        const std::string given = WithoutEmptyComponents(folder.path);
        if (given.find("/../") == std::string::npos && !given.ends_with("/..")) {
            folder.spellings.push_back(given);
        }
        char* const real = ::realpath(folder.path.c_str(), nullptr);
        if (real == nullptr) {
            return;
        }
        struct stat reached {};
        struct stat held {};
        if (given != real && ::stat(real, &reached) == 0 && ::fstat(folder.descriptor, &held) == 0 &&
            reached.st_dev == held.st_dev && reached.st_ino == held.st_ino) {
            folder.spellings.emplace_back(real);
        }
        std::free(real);
    });
    return folder.spellings;
}

/// The path of the absolute name `named` in `folder` ("" for the folder itself, else "/" and the rest) where it
/// leads into the folder by one of its paths (Spellings); none where it does not.
std::optional<std::string> PathInFolder(InputFolder::State& folder, const std::string& named)
{
    const std::string cleaned = WithoutEmptyComponents(named);
    for (const std::string& spelling : Spellings(folder)) {
        if (spelling == "/") {
            return cleaned;
        }
        if (cleaned.compare(0, spelling.size(), spelling) == 0 &&
            (cleaned.size() == spelling.size() || cleaned[spelling.size()] == '/')) {
            return cleaned.substr(spelling.size());
        }
    }
    return std::nullopt;
}

}  // namespace

InputFolder::InputFolder(int descriptor, FolderLinks links, std::string name, std::string path,
                         std::string refusedWhere)
    : m_state(std::make_shared<State>())
{
    m_state->descriptor = descriptor;
    m_state->links = links;
    m_state->prefix = std::string(kDescriptorPaths) + std::to_string(descriptor);
    m_state->name = std::move(name);
    m_state->path = std::move(path);
    m_state->refusedWhere = links == FolderLinks::Follow ? std::string(kFollowedWhere)
                            : refusedWhere.empty()       ? std::string("in a folder that follows no links")
                                                         : std::move(refusedWhere);
    m_state->ownFolder = OwnFolder(descriptor, true, true, m_state->sealedFolder);
    rlimit limit {};
    m_state->heldFolders = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? HeldFoldersWithin(limit.rlim_cur) : kHeldFolders;
    Registry& registry = Registry::Get();
    std::unique_lock lock(registry.mutex);
    registry.folders[descriptor] = m_state;
}

InputFolder::~InputFolder()
{
    Registry& registry = Registry::Get();
    std::unique_lock lock(registry.mutex);
    const auto found = registry.folders.find(m_state->descriptor);
    if (found != registry.folders.end() && found->second == m_state) {
        registry.folders.erase(found);
    }
}

const std::string& InputFolder::Prefix() const
{
    return m_state->prefix;
}

FolderLinks InputFolder::Links() const
{
    return m_state->links;
}

std::string InputFolder::RefusedLink() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->refused;
}

std::string InputFolder::LinkRefusal() const
{
    const std::string link = RefusedLink();
    return link.empty() ? link : m_state->LinkNotFollowed(link);
}

int OpenInput(const std::string& path, int flags, mode_t mode)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return RetryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    }
    return OpenLocated(located, flags | O_CLOEXEC, mode);
}

int OpenInputFile(const std::string& path, int access, bool& notRegular, mode_t mode)
{
    struct stat opened {};
    const int fd = OpenInputFile(path, access, opened, mode);
    notRegular = fd < 0 && opened.st_mode != 0;
    return fd;
}

int OpenInputFile(const std::string& path, int access, struct stat& opened, mode_t mode)
{
    opened = {};
    const int fd = OpenInput(path, access | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        opened = {};
        errno = error;
        return -1;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

int StatInput(const std::string& path, struct stat& info)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return ::stat(path.c_str(), &info);
    }
    Reached at;
    return StatLocated(located, info, true, at);
}

int LinkStatInput(const std::string& path, struct stat& info)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return ::lstat(path.c_str(), &info);
    }
    // The entry itself is looked at, not followed (and not refused).
    Reached at;
    return StatLocated(located, info, false, at);
}

int AccessInput(const std::string& path, int mode)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return ::access(path.c_str(), mode);
    }
    // Asked where its status was read, once that status has shown that a link there may be followed (where links
    // are followed, a link at the end is then the converting account's own): in the folder that holds it where that
    // folder was reached for it, else by the one call that read the status.
    struct stat info {};
    Reached at;
    if (StatLocated(located, info, true, at) != 0) {
        return -1;
    }
    if (located.components.empty()) {
        return ::faccessat(located.folder->descriptor, ".", mode, 0);
    }
    if (at.descriptor >= 0) {
        return ::faccessat(at.descriptor, located.components.back().c_str(), mode,
                           located.folder->links == FolderLinks::Follow && at.own ? 0 : AT_SYMLINK_NOFOLLOW);
    }
    // Read in one call where no other account can have changed the names on the way (IsSealed).
    return ::faccessat(located.folder->descriptor, Joined(located.components, located.components.size()).c_str(),
                       mode, 0);
}

int OpenInputFolder(const std::string& path, bool& followsLinks)
{
    followsLinks = true;
    const Located located = Locate(path);
    if (!located.folder) {
        return RetryInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    }
    return OpenFolderLocated(located, followsLinks);
}

bool ListInputFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    // A descriptor of the listing's own, read with getdents64 alone (no status of the folder, no buffer of a
    // directory stream) and closed.
    const auto readOwn = [&names](int readable) {
        if (readable < 0) {
            return false;
        }
        // Closed also when a name cannot be kept for want of memory.
        const std::unique_ptr<int, void (*)(const int*)> closing(&readable, [](const int* descriptor) {
            const int error = errno;
            ::close(*descriptor);
            errno = error;
        });
        return ReadFolderNames(readable, names, false);
    };
    const Located located = Locate(path);
    const std::size_t count = located.components.size();
    Reached at;
    const auto answeredAtOnce = [&] {
        return located.folder->links == FolderLinks::Follow &&
               IsSealed(located, count, Joined(located.components, count));
    };
    if (located.folder && !located.escapes && count > 0 && (FindHeld(located, count, at) || !answeredAtOnce())) {
        // Held for the files in it, or to be held, as where a status in it is read in the folder itself (links are
        // refused there, or another account may write in a folder on the way): the folder reached as an open reaches
        // it, read through its descriptor where that was opened for reading, else opened for reading from it, so that
        // the listing meets the folder the files are read in.
        if (at.descriptor < 0 && !Reach(located, count, at, false)) {
            return false;
        }
        if (at.held->readable) {
            std::lock_guard lock(at.held->listing);
            return ReadFolderNames(at.descriptor, names);
        }
        return readOwn(
            RetryInterrupted([&] { return ::openat(at.descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    }
    return readOwn(OpenInput(path, O_RDONLY | O_DIRECTORY));
}

bool FollowsLinksAt(const std::string& path)
{
    const Located located = Locate(path);
    const std::size_t count = located.components.size();
    if (count == 0) {
        return FollowsLinksIn(located, 0);
    }
    // The entry as the folder held for it shows it: a link must be the converting account's, and a folder (or the
    // folder a link leads to) must be the converting account's too. An entry whose status cannot be read is no
    // answer: no. (A link of the account's own that leads to nothing is followed there, to nothing.)
    Reached at;
    if (!FollowsLinksIn(located, count - 1) || !located.folder || !Reach(located, count - 1, at, true)) {
        return !located.folder;
    }
    struct stat info {};
    const std::string& name = located.components.back();
    if (::fstatat(at.descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (S_ISLNK(info.st_mode) &&
        (!IsConverting(info.st_uid) || ::fstatat(at.descriptor, name.c_str(), &info, 0) != 0)) {
        return IsConverting(info.st_uid);
    }
    return !S_ISDIR(info.st_mode) || FollowsLinksIn(located, count);
}

bool FollowsLinksInFolderBelow(const std::string& path, bool above, const struct stat& opened)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return above;
    }
    const bool follows =
        located.folder->links == FolderLinks::Follow && !located.escapes && above && IsConverting(opened.st_uid);
    // Opened from the folder that holds it, which was sealed: so is this one where no other account may write in it.
    if (follows && !located.components.empty() && (opened.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
        IsSealed(located, located.components.size() - 1, Joined(located.components, located.components.size() - 1))) {
        std::lock_guard lock(located.folder->mutex);
        located.folder->sealed.insert(Joined(located.components, located.components.size()));
    }
    return follows;
}

bool FollowsLinksInFolder(int descriptor, const std::string& path)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return true;
    }
    if (located.folder->links == FolderLinks::Refuse || located.escapes) {
        return false;
    }
    // The folder held for the path must be the one open at `descriptor`: a folder put in its place since is not
    // taken for it.
    Reached at;
    struct stat held {};
    struct stat opened {};
    return Reach(located, located.components.size(), at, true) && at.own && ::fstat(at.descriptor, &held) == 0 &&
           ::fstat(descriptor, &opened) == 0 && held.st_dev == opened.st_dev && held.st_ino == opened.st_ino;
}

void NoteRefusedLink(const std::string& path)
{
    const Located located = Locate(path);
    if (located.folder && !located.components.empty() && !FollowsLinksIn(located, located.components.size() - 1)) {
        NoteRefusedAt(located, located.components.size());
    }
}

NamedFile NamedInput(const std::string& from, const NamingInput& namedBy, const std::string& named)
{
    NamedFile file;
    if (named.empty() || named.front() != '/') {
        // Inside the folder the name belongs to, whatever the working folder: read there as any input.
        file.path = from.empty() ? named : named.empty() ? from : from + "/" + named;
        return file;
    }
    const Located naming = Locate(namedBy.path);
    if (!naming.folder) {
        file.path = named;
        return file;
    }
    InputFolder::State& folder = *naming.folder;
    if (const std::optional<std::string> inside = PathInFolder(folder, named)) {
        // A name inside the folder, by the path it was opened by: read through the folder held, by its rule, as a
        // relative name is. The path is never walked again from the root, where a folder on the way may have been
        // exchanged or a link placed since.
        file.path = folder.prefix + *inside;
        return file;
    }
    // A name leading outside counts where no other account could have written it or changed the way to it: the file
    // that names it, as the descriptor its text was read through showed it, is a regular file of the converting
    // account's that no other account may write, and every folder from the registered one down to it is the
    // converting account's and open to no other account for writing, as the folders held showed them when they were
    // reached. Nothing is asked of the naming file by its name again: whatever another account renames or exchanges
    // meanwhile, the text that names the file is the one whose owner and mode were seen.
    constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
    const std::size_t count = naming.components.size();
    Reached at;
    const bool own = folder.links == FolderLinks::Follow && !naming.escapes && count != 0 &&
                     S_ISREG(namedBy.mode) && IsConverting(namedBy.owner) && Reach(naming, count - 1, at, true) &&
                     at.own;
    if (own && at.sealed && (namedBy.mode & kOthersWrite) == 0) {
        file.path = named;
        return file;
    }
    // Not read, and nothing asked of it: what named it is told why.
    file.refused = "lies outside the analysis folder and is not read " +
                   (own ? std::string("where another account may write it or a folder on the way to it")
                        : folder.refusedWhere);
    if (own) {
        // Which of the converting account's own folders on the way, and whether the file that names it, others may
        // write, as the descriptors held show them.
        for (std::size_t depth = 0; depth < count; ++depth) {
            struct stat info {};
            if (Reach(naming, depth, at, true) && ::fstat(at.descriptor, &info) == 0 &&
                (info.st_mode & kOthersWrite) != 0) {
                file.openToOthers.emplace_back(
                    depth == 0 ? folder.prefix : folder.prefix + "/" + Joined(naming.components, depth), info.st_mode);
            }
        }
        if ((namedBy.mode & kOthersWrite) != 0) {
            file.openToOthers.emplace_back(namedBy.path, namedBy.mode);
        }
    }
    return file;
}

NamedInputRefusals::NamedInputRefusals(std::function<bool(const std::string& folder)> ownFolder)
    : m_ownFolder(std::move(ownFolder)), m_outer(t_namedInputRefusals)
{
    t_namedInputRefusals = this;
}

NamedInputRefusals::~NamedInputRefusals()
{
    t_namedInputRefusals = m_outer;
}

std::string InputFolderName(const std::string& path)
{
    const Located located = Locate(path);
    return located.folder && located.components.empty() && !located.escapes ? located.folder->name
                                                                             : std::string();
}

void UseBeneathResolution(bool use)
{
    g_useBeneath.store(use, std::memory_order_relaxed);
}

}  // namespace platform
