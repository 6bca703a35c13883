#pragma once
// Small operating-system layer: process facts, environment and file-name lookup.

#include "platform/SystemCall.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Full path of the running executable: /proc/self/exe resolved, or where the system mounts no /proc, the name the
/// program was started by (getauxval(AT_EXECFN)), taken from the working folder the program started in when it is
/// relative, with its links resolved. Empty when neither leads to it (ExecutablePathProblem says why).
std::filesystem::path ExecutablePath();

/// What is missing where ExecutablePath() is empty, in words; empty when it is not.
std::string ExecutablePathProblem();

/// Directory that holds the running executable; empty when unknown.
std::filesystem::path ExecutableDirectory();

std::uint32_t ProcessId();

/// Kernel thread id of the calling thread.
std::uint32_t ThreadId();

/// The number of processors the process may run on: those of its affinity mask (as taskset or a container leaves
/// it; the machine's processor count when the mask cannot be read), and no more than the processors' worth of time
/// its CPU quota gives it (CpuQuotaCores of the system's files, "/proc/self/cgroup" and "/sys/fs/cgroup"); at
/// least 1.
unsigned AllowedCores();

/// AllowedCores with the quota read from `cgroupFile` and `cgroupRoot` in place of the system's files.
unsigned AllowedCores(const std::filesystem::path& cgroupFile, const std::filesystem::path& cgroupRoot);

/// The processors' worth of time that the CPU quota of the process allows, rounded up (at least 1): the smallest
/// quota of the process's cgroup and of every cgroup above it. `cgroupFile` names the process's cgroups (as
/// "/proc/self/cgroup" holds them, "<hierarchy>:<controllers>:<path>"), `cgroupRoot` the folder the hierarchies are
/// mounted in ("/sys/fs/cgroup"). cgroup v2 (its "0::<path>" line, mounted at the root) sets the quota in "cpu.max"
/// ("<quota> <period>"; "max <period>" sets no limit); cgroup v1 (the line whose controllers name "cpu", mounted in
/// the folder of the root that its controllers name, as "cpu,cpuacct", or in "cpu") in "cpu.cfs_quota_us" (-1 sets
/// no limit) over "cpu.cfs_period_us". Nothing when no quota limits the process or the files cannot be read.
std::optional<unsigned> CpuQuotaCores(const std::filesystem::path& cgroupFile, const std::filesystem::path& cgroupRoot);

/// Value of an environment variable; nothing when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

/// A test hook: when the environment variable `variable` names a FIFO, waits until a writer has opened it and
/// closed it again, so that a test can change the file system at this point of a run (with `once`, only the first
/// time the run gets there). Without the variable (or when it names no FIFO) returns at once: the holds are inert in
/// every run but a test's.
void HoldForTest(const std::string& variable, bool once = false);

/// Home directory of the current user ($HOME, else the password database); empty when unknown.
std::filesystem::path HomeDirectory();

/// The file a path finally names: while its last component is a symbolic link, the link's target
/// (a relative target taken from the link's directory), at most 40 links deep. A path that is not a
/// link, or cannot be read as one, is returned unchanged. Replacing a file at the result (temporary
/// file beside it, then rename) keeps the links that lead to it.
std::filesystem::path FinalLinkTarget(const std::filesystem::path& path);

/// Whether the system's error number `error` (errno) says the machine ran short of what it lends (memory, open
/// descriptors of the process or of the system) rather than anything of the file or folder the call was about:
/// ENOMEM, EMFILE, ENFILE.
bool IsShortageOfTheMachine(int error);

/// ASCII case-insensitive comparison of two names.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// Finds the entry called `name` directly inside `directory`: an exact match first, otherwise
/// the first case-insensitive match in byte order of the names, so the answer never depends on
/// the order in which the directory lists its entries. Nothing when no entry matches or the
/// directory is not there (nothing at its path, no directory, a symbolic link on the way that is not followed). A
/// directory that is there but cannot be listed (no permission, an error of the storage such as EIO, a machine that
/// runs short: IsShortageOfTheMachine) raises std::system_error with the system's error, "<directory> cannot be
/// listed": what it holds is not known then, which is not the same as nothing.
std::optional<std::filesystem::path> FindNameInDirectory(const std::filesystem::path& directory,
                                                         std::string_view name);

/// The entry names of a directory, listed once, for several look-ups by FindName with the rule of
/// FindNameInDirectory (the listing stands for the directory as it was when it was made). A directory that is not
/// there lists nothing; one that cannot be listed raises as FindNameInDirectory does.
class DirectoryNames {
public:
    explicit DirectoryNames(const std::filesystem::path& directory);

    /// The exact name when it is listed, else the first case-insensitive match in byte order.
    std::optional<std::string> FindName(std::string_view name) const;

private:
    std::vector<std::string> m_names;  ///< sorted in byte order
};

/// Lock with the semantics of a Windows critical section: the owning thread may enter again.
using CriticalSection = std::recursive_mutex;
using SingleLock = std::unique_lock<CriticalSection>;

}  // namespace platform
