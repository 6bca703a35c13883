#include "platform/InputFolders.h"

#include "platform/SystemCall.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct InputFolder::State {
    int descriptor = -1;
    FolderLinks links = FolderLinks::Refuse;
    std::string prefix;
    mutable std::mutex mutex;
    std::string refused;
    std::pair<std::string, std::string> refusedOutside;

    void Refuse(const std::string& link)
    {
        std::lock_guard lock(mutex);
        if (refused.empty()) {
            refused = link;
        }
    }
};

namespace {

constexpr std::string_view kDescriptorPaths = "/proc/self/fd/";

std::atomic<bool> g_useBeneath{true};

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

bool FollowsLinks(const Located& located)
{
    return !located.folder || located.folder->links == FolderLinks::Follow;
}

bool IsLinkAt(int directory, const std::string& name)
{
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

/// Notes the first link on the way to `components` (which an open just refused) in the folder.
void NoteLinkOnTheWay(const Located& located)
{
    InputFolder::State& folder = *located.folder;
    int current = folder.descriptor;
    std::string found;
    for (std::size_t i = 0; i < located.components.size(); ++i) {
        const std::string& name = located.components[i];
        if (IsLinkAt(current, name)) {
            found = Joined(located.components, i + 1);
            break;
        }
        const int next = ::openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (current != folder.descriptor) {
            ::close(current);
        }
        if (next < 0) {
            current = folder.descriptor;
            break;
        }
        current = next;
    }
    if (current != folder.descriptor) {
        ::close(current);
    }
    // A link that was taken away meanwhile is still the path that was refused.
    folder.Refuse(folder.prefix + "/" + (found.empty() ? Joined(located.components, located.components.size()) : found));
}

/// openat2(2) with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH; ENOSYS where the kernel has no such call.
int OpenBeneathAtOnce(int directory, const std::string& path, int flags, mode_t mode)
{
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return RetryInterrupted(
        [&] { return static_cast<int>(::syscall(SYS_openat2, directory, path.c_str(), &how, sizeof how)); });
#else
    errno = ENOSYS;
    return -1;
#endif
}

/// The same, one component after the other, each opened without following a link.
int OpenBeneathByComponents(int directory, const std::vector<std::string>& components, int flags, mode_t mode)
{
    if (components.empty()) {
        return RetryInterrupted([&] { return ::openat(directory, ".", flags, mode); });
    }
    int current = directory;
    const auto release = [&] {
        if (current != directory) {
            const int error = errno;
            ::close(current);
            errno = error;
        }
    };
    // The folders on the way are opened as paths only; the last component as asked.
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        const bool last = i + 1 == components.size();
        const int how = last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = RetryInterrupted([&] { return ::openat(current, name.c_str(), how, last ? mode : 0); });
        if (next < 0) {
            if (IsLinkAt(current, name)) {
                errno = ELOOP;
            }
            release();
            return -1;
        }
        release();
        current = next;
    }
    struct stat info {};
    if ((flags & O_PATH) != 0 && ::fstat(current, &info) == 0 && S_ISLNK(info.st_mode)) {
        // O_PATH | O_NOFOLLOW opens the link itself.
        ::close(current);
        errno = ELOOP;
        return -1;
    }
    return current;
}

/// Opens `located` below its folder without following a link; a refused link is noted.
int OpenBeneath(const Located& located, int flags, mode_t mode)
{
    const int directory = located.folder->descriptor;
    int opened = -1;
    bool done = false;
    if (g_useBeneath.load(std::memory_order_relaxed)) {
        opened = OpenBeneathAtOnce(directory, Joined(located.components, located.components.size()), flags, mode);
        done = opened >= 0 || (errno != ENOSYS && errno != EPERM);
    }
    if (!done) {
        opened = OpenBeneathByComponents(directory, located.components, flags, mode);
    }
    if (opened < 0 && errno == ELOOP) {
        NoteLinkOnTheWay(located);
        errno = ELOOP;
    }
    return opened;
}

/// Opens `located` (in a registered folder) as its folder's rule says.
int OpenLocated(const Located& located, int flags, mode_t mode)
{
    if (located.escapes) {
        errno = EXDEV;
        return -1;
    }
    if (FollowsLinks(located)) {
        const std::string path = Joined(located.components, located.components.size());
        return RetryInterrupted([&] { return ::openat(located.folder->descriptor, path.c_str(), flags, mode); });
    }
    return OpenBeneath(located, flags, mode);
}

/// Runs `call` on a descriptor of `path` opened with O_PATH (resolved as OpenInput resolves it).
template <class Call>
int WithPathDescriptor(const Located& located, Call call)
{
    const int descriptor = OpenLocated(located, O_PATH | O_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    const int result = call(descriptor);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return result;
}

}  // namespace

InputFolder::InputFolder(int descriptor, FolderLinks links) : m_state(std::make_shared<State>())
{
    m_state->descriptor = descriptor;
    m_state->links = links;
    m_state->prefix = std::string(kDescriptorPaths) + std::to_string(descriptor);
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

std::pair<std::string, std::string> InputFolder::RefusedOutside() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->refusedOutside;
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
    notRegular = false;
    const int fd = OpenInput(path, access | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular = true;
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
    return WithPathDescriptor(located, [&](int descriptor) { return ::fstat(descriptor, &info); });
}

int LinkStatInput(const std::string& path, struct stat& info)
{
    Located located = Locate(path);
    if (!located.folder) {
        return ::lstat(path.c_str(), &info);
    }
    if (located.components.empty() || located.escapes) {
        return WithPathDescriptor(located, [&](int descriptor) { return ::fstat(descriptor, &info); });
    }
    // The folder that holds the entry is reached as any input is; the entry itself is looked at, not followed.
    const std::string name = located.components.back();
    located.components.pop_back();
    return WithPathDescriptor(located, [&](int descriptor) {
        return ::fstatat(descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    });
}

int AccessInput(const std::string& path, int mode)
{
    const Located located = Locate(path);
    if (!located.folder) {
        return ::access(path.c_str(), mode);
    }
    // The permissions of the file the descriptor holds, looked up by the descriptor's own path.
    return WithPathDescriptor(located, [&](int descriptor) {
        return ::access((std::string(kDescriptorPaths) + std::to_string(descriptor)).c_str(), mode);
    });
}

DIR* OpenInputDirectory(const std::string& path)
{
    const int descriptor = OpenInput(path, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0) {
        return nullptr;
    }
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return directory;
}

bool FollowsLinksAt(const std::string& path)
{
    return FollowsLinks(Locate(path));
}

void NoteRefusedLink(const std::string& path)
{
    const Located located = Locate(path);
    if (located.folder && !FollowsLinks(located)) {
        located.folder->Refuse(located.folder->prefix + "/" +
                               Joined(located.components, located.components.size()));
    }
}

bool NoteRefusedOutside(const std::string& namedBy, const std::string& outside)
{
    const Located located = Locate(namedBy);
    if (!located.folder || FollowsLinks(located)) {
        return false;
    }
    std::lock_guard lock(located.folder->mutex);
    if (located.folder->refusedOutside.first.empty()) {
        located.folder->refusedOutside = {outside, namedBy};
    }
    return true;
}

void UseBeneathResolution(bool use)
{
    g_useBeneath.store(use, std::memory_order_relaxed);
}

}  // namespace platform
