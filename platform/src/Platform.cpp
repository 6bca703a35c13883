#include "platform/Platform.h"

#include "platform/InputFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

/// The working folder the program started in (empty when it could not be read): a relative name the program was
/// started by is taken from it, whatever folder the program works in later.
const fs::path& StartFolder()
{
    static const fs::path folder = [] {
        std::error_code error;
        fs::path current = fs::current_path(error);
        return error ? fs::path() : current;
    }();
    return folder;
}

/// Taken as the program starts, before anything could change the working folder.
[[maybe_unused]] const fs::path& g_startFolder = StartFolder();

/// The program's file named by `name`, the name it was started by: taken from the start folder when relative, its
/// links resolved (a link on PATH to the installed program leads to the program's own folder). Empty when it names
/// no regular file.
fs::path ProgramNamed(const fs::path& name)
{
    if (name.empty() || (name.is_relative() && StartFolder().empty())) {
        return {};
    }
    std::error_code error;
    const fs::path file = fs::canonical(name.is_relative() ? StartFolder() / name : name, error);
    return !error && fs::is_regular_file(file, error) ? file : fs::path();
}

/// The name the program was started by (the file that execve(2) was given), as the kernel hands it to every program.
fs::path StartName()
{
    const auto name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return name != nullptr ? fs::path(name) : fs::path();
}

}  // namespace

fs::path ExecutablePath()
{
    std::error_code error;
    fs::path file = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return file;
    }
    // Without /proc (a chroot, a minimal container): the name the program was started by.
    return ProgramNamed(StartName());
}

std::string ExecutablePathProblem()
{
    if (!ExecutablePath().empty()) {
        return {};
    }
    const fs::path name = StartName();
    return "/proc/self/exe cannot be read (no /proc is mounted) and the name the program was started by, " +
           (name.empty() ? std::string("(none)") : name.string()) +
           (name.is_relative() && StartFolder().empty() ? ", is relative to a working folder that could not be read"
                                                         : ", leads to no file");
}

fs::path ExecutableDirectory()
{
    return ExecutablePath().parent_path();
}

std::uint32_t ProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t ThreadId()
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

namespace {

/// The processors' worth of time of a quota and its period, "<quota> <period>" (as cgroup v2's "cpu.max" holds
/// them), rounded up; nothing for a quota that sets no limit ("max", or cgroup v1's "-1") and for a text that is not
/// of that shape.
std::optional<unsigned> QuotaCores(const std::string& text)
{
    std::istringstream fields(text);
    fields.imbue(std::locale::classic());
    std::string quotaText;
    std::uint64_t period = 0;
    if (!(fields >> quotaText >> period) || period == 0 || quotaText == "max") {
        return std::nullopt;
    }
    std::uint64_t quota = 0;
    const char* end = quotaText.data() + quotaText.size();
    if (const auto [at, error] = std::from_chars(quotaText.data(), end, quota); error != std::errc() || at != end) {
        return std::nullopt;
    }
    const std::uint64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::clamp<std::uint64_t>(cores, 1, std::numeric_limits<unsigned>::max()));
}

/// Keeps `cores` in `smallest` where it is a quota smaller than the one there.
void KeepSmallest(std::optional<unsigned>& smallest, std::optional<unsigned> cores)
{
    if (cores && (!smallest || *cores < *smallest)) {
        smallest = cores;
    }
}

/// The first line of the file `path`; nothing when it cannot be read.
std::optional<std::string> FirstLine(const fs::path& path)
{
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

/// The smallest quota that `quotaOf` reads in the folder of the cgroup `group` (its path in its hierarchy, as
/// "/proc/self/cgroup" gives it) and in the folder of every cgroup above it, the hierarchy mounted at `mount`;
/// nothing when none sets one, or when the path leads out of the hierarchy (a cgroup whose limits cannot be read
/// here).
std::optional<unsigned> SmallestQuotaOnTheWay(const fs::path& mount, const std::string& group,
                                              const std::function<std::optional<unsigned>(const fs::path&)>& quotaOf)
{
    const fs::path relative = fs::path(group).relative_path().lexically_normal();
    for (const fs::path& component : relative) {
        if (component == "..") {
            return std::nullopt;
        }
    }
    std::optional<unsigned> smallest;
    for (fs::path level = relative;; level = level.parent_path()) {
        // The mount itself for the root of the hierarchy, not "<mount>/": a name joined to a path that ends in a
        // separator is a case the standard library's path does not survive running out of memory in.
        KeepSmallest(smallest, quotaOf(level.empty() ? mount : mount / level));
        if (level.empty() || level == level.parent_path()) {
            break;
        }
    }
    return smallest;
}

/// Whether the comma-separated controller list of a cgroup v1 hierarchy names `controller`.
bool NamesController(const std::string& controllers, const std::string& controller)
{
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name == controller) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<unsigned> CpuQuotaCores(const fs::path& cgroupFile, const fs::path& cgroupRoot)
{
    std::ifstream groups(cgroupFile);
    std::string line;
    std::optional<unsigned> smallest;
    // "<hierarchy>:<controllers>:<path>" for each hierarchy the process belongs to.
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || line.compare(second + 1, 1, "/") != 0) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // cgroup v2, mounted at the root: "cpu.max".
            KeepSmallest(smallest, SmallestQuotaOnTheWay(cgroupRoot, group, [](const fs::path& folder) {
                             const std::optional<std::string> limit = FirstLine(folder / "cpu.max");
                             return limit ? QuotaCores(*limit) : std::nullopt;
                         }));
        } else if (NamesController(controllers, "cpu")) {
            // cgroup v1 (or the v1 part of a hybrid layout): the cpu controller's hierarchy is mounted in a folder of
            // the root named by its controllers, or "cpu"; "cpu.cfs_quota_us" (-1: no limit) over
            // "cpu.cfs_period_us".
            const fs::path named = cgroupRoot / controllers;
            std::error_code error;
            const fs::path mount = fs::is_directory(named, error) ? named : cgroupRoot / "cpu";
            KeepSmallest(smallest, SmallestQuotaOnTheWay(mount, group, [](const fs::path& folder) {
                             const std::optional<std::string> quota = FirstLine(folder / "cpu.cfs_quota_us");
                             const std::optional<std::string> period = FirstLine(folder / "cpu.cfs_period_us");
                             return quota && period ? QuotaCores(*quota + " " + *period) : std::nullopt;
                         }));
        }
    }
    return smallest;
}

unsigned AllowedCores()
{
    return AllowedCores("/proc/self/cgroup", "/sys/fs/cgroup");
}

unsigned AllowedCores(const fs::path& cgroupFile, const fs::path& cgroupRoot)
{
    unsigned cores = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(std::max(0, CPU_COUNT(&allowed)));
    }
    if (cores == 0) {
        cores = std::max(1U, std::thread::hardware_concurrency());
    }
    if (const std::optional<unsigned> quota = CpuQuotaCores(cgroupFile, cgroupRoot)) {
        cores = std::min(cores, *quota);
    }
    return cores;
}

std::optional<std::string> GetEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void HoldForTest(const std::string& variable, bool once)
{
    const std::optional<std::string> hold = GetEnv(variable);
    if (!hold || hold->empty()) {
        return;
    }
    if (once) {
        static std::mutex mutex;
        static std::set<std::string> held;
        std::lock_guard lock(mutex);
        if (!held.insert(variable).second) {
            return;
        }
    }
    struct stat status {};
    if (::stat(hold->c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return;
    }
    const int fifo = ::open(hold->c_str(), O_RDONLY | O_CLOEXEC);
    if (fifo < 0) {
        return;
    }
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(fifo, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
    }
    ::close(fifo);
}

fs::path HomeDirectory()
{
    if (auto home = GetEnv("HOME"); home && !home->empty()) {
        return fs::path(*home);
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return fs::path(pw->pw_dir);
    }
    return {};
}

fs::path FinalLinkTarget(const fs::path& path)
{
    constexpr int kMaxLinks = 40;
    fs::path current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) {
            return current;
        }
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            return current;
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

static char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsShortageOfTheMachine(int error)
{
    return error == ENOMEM || error == EMFILE || error == ENFILE;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

namespace {

/// Whether the system's error `error` says that a folder is not there to be listed: nothing at its path, or no
/// folder, or a symbolic link on the way that is not followed (which the rule of links names).
bool IsNoFolder(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

[[noreturn]] void RaiseNotListed(const fs::path& directory, int error)
{
    throw std::system_error(error, std::generic_category(), directory.string() + " cannot be listed");
}

/// The entry names of the input folder `directory` (platform/InputFolders.h), unsorted; none when it is not there
/// (IsNoFolder). A folder that is there but cannot be listed raises: its names are not known then, which is not the
/// same as none.
std::vector<std::string> ListNames(const fs::path& directory)
{
    std::vector<std::string> names;
    if (!ListInputFolder(directory.string(), names) && !IsNoFolder(errno)) {
        RaiseNotListed(directory, errno);
    }
    return names;
}

}  // namespace

std::optional<fs::path> FindNameInDirectory(const fs::path& directory, std::string_view name)
{
    struct stat info {};
    if (name.empty()) {
        return std::nullopt;
    }
    if (StatInput(directory.string(), info) != 0) {
        if (IsNoFolder(errno)) {
            return std::nullopt;
        }
        RaiseNotListed(directory, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    const fs::path exact = directory / fs::path(std::string(name));
    if (LinkStatInput(exact.string(), info) == 0) {
        return exact;
    }
    std::string best;
    bool found = false;
    for (std::string& entry : ListNames(directory)) {
        if (EqualsNoCase(entry, name) && (!found || entry < best)) {
            best = std::move(entry);
            found = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return directory / best;
}

DirectoryNames::DirectoryNames(const fs::path& directory) : m_names(ListNames(directory))
{
    std::sort(m_names.begin(), m_names.end());
}

std::optional<std::string> DirectoryNames::FindName(std::string_view name) const
{
    if (name.empty()) {
        return std::nullopt;
    }
    if (std::binary_search(m_names.begin(), m_names.end(), name, std::less<>())) {
        return std::string(name);
    }
    for (const std::string& entry : m_names) {
        if (EqualsNoCase(entry, name)) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace platform
