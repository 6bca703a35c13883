#include "OutputFile.h"

#include "marovex/AnalysisTree.h"

#include "marovex/LogMessage.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"
#include "marovex/StartUp.h"
#include "marovex/WriterCommon.h"

#include "platform/Platform.h"
#include "platform/TemporaryFiles.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace KVRA::MRV {

namespace {

/// The last component of a folder's path.
std::string FolderName(const std::string& path)
{
    const std::string folder = WithoutTrailingSlashes(path);
    return folder.substr(folder.find_last_of('/') + 1);
}

namespace fs = std::filesystem;

constexpr int kNameAttempts = 64;

/// Throws MZXMLException 2 for the output, saying what is wrong; its error line is the one line of the fault.
[[noreturn]] void Fail(const std::string& path, const std::string& problem)
{
    throw MZXMLException(2, path, problem);
}

/// The output cannot be created, for the reason `why` (by default the text of the last failed system call).
[[noreturn]] void FailToOpen(const std::string& path, const std::string& why = std::strerror(errno))
{
    throw MZXMLException(2, path, "could not be created: " + why);
}

/// The directory that holds `target`, opened for the *at calls (no read permission needed); -1 when it cannot be.
int OpenDirectoryOf(const fs::path& target)
{
    const fs::path parent = target.parent_path();
    return ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

/// Why OpenDirectoryOf failed, said of the output.
std::string WhyFolderDidNotOpen()
{
    return errno == ENOENT || errno == ENOTDIR ? "its folder does not exist" : std::strerror(errno);
}

/// A descriptor of its own for the analysis folder that takes the output `path`; the folder is checked first.
int DuplicateFolder(const OutputFolder& folder, const std::string& path)
{
    RequireFolder(folder, path);
    const int descriptor = ::fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        FailToOpen(path);
    }
    return descriptor;
}

/// The decimal text of a file's position in its set: its name in the set directory.
std::string SetFileName(std::size_t position)
{
    return std::to_string(position);
}

/// Checks that the output `name` in `directory` may be replaced: nothing there yet, or a regular file the program
/// may write. A symbolic link there is refused when `refuseLinks`; otherwise it is one that could not be followed
/// (a loop), which cannot be written either. True when a file is replaced; its status is then in `existing`.
bool CheckReplaceable(int directory, const std::string& name, const std::string& path, bool refuseLinks,
                      struct stat& existing)
{
    if (name.empty() || name == "." || name == "..") {
        FailToOpen(path, "it names no file");
    }
    if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            FailToOpen(path);
        }
        return false;
    }
    if (S_ISLNK(existing.st_mode) && refuseLinks) {
        Fail(path, "is a symbolic link and is not written through");
    }
    if (!S_ISREG(existing.st_mode)) {
        FailToOpen(path, S_ISLNK(existing.st_mode) ? "it is a symbolic link that cannot be followed"
                                                   : "something other than a regular file is there");
    }
    if (::faccessat(directory, name.c_str(), W_OK, 0) != 0) {
        FailToOpen(path);
    }
    return true;
}

/// Gives the new file the owner and permissions of the one it replaces, as if that had been rewritten in place.
/// False when the permissions cannot be set.
bool TakeOverAttributes(int descriptor, const struct stat& existing)
{
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
        // Only the owner's own files keep their owner; the content is what matters.
    }
    return ::fchmod(descriptor, existing.st_mode & 07777) == 0;
}

/// Creates `name` in `directory` for reading and writing; never through a link, never an existing file.
int CreateExclusive(int directory, const std::string& name)
{
    const int descriptor =
        ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor >= 0 && platform::InterruptReceived()) {
        // The handler is removing the temporary files on another thread and may have passed this one.
        ::unlinkat(directory, name.c_str(), 0);
    }
    return descriptor;
}

std::function<int(OutputStorage, int)>& StorageObserver()
{
    static std::function<int(OutputStorage, int)> observer;
    return observer;
}

/// Asks the disk to store the file `descriptor`: an output of its own (OutputStorage::File, everything of it) or
/// a file of a set (OutputStorage::Set, its bytes and what it takes to read them back); 0, or the errno of the
/// failure. A file that cannot be stored that way (EINVAL: a special file) counts as stored.
int StoreOnDisk(OutputStorage what, int descriptor)
{
    if (const auto& observe = StorageObserver()) {
        if (const int error = observe(what, descriptor); error != 0) {
            return error;
        }
    }
    const int result = what == OutputStorage::File ? ::fsync(descriptor) : ::fdatasync(descriptor);
    return result == 0 || errno == EINVAL ? 0 : errno;
}

/// Threads that wait for the files of a set to be stored: waiting costs no processor, and the file system
/// stores the files whose requests meet together (one journal commit, one flush of the disk's cache, for many).
constexpr std::size_t kStoringThreads = 64;

/// True when the directory `descriptor` lies on a file system held in memory (tmpfs, ramfs): no disk stores
/// its files, and nothing is asked of one.
bool HeldInMemory(int descriptor)
{
    struct statfs status {};
    return ::fstatfs(descriptor, &status) == 0 &&
           (status.f_type == static_cast<decltype(status.f_type)>(TMPFS_MAGIC) ||
            status.f_type == static_cast<decltype(status.f_type)>(RAMFS_MAGIC));
}

/// Stores the files `descriptors` of a set on disk, each through the descriptor that wrote it (a failure to write
/// its bytes back is reported to that descriptor): each file's own bytes, not whatever else the file system holds
/// unwritten, the requests made together from `threadCount` threads. Their writing out began as each file was
/// finished (StartWritingOut). 0, or the errno of the first failure. Where the system gives no further thread, the
/// threads there are (this one at least) store them; no memory for a thread raises std::bad_alloc, once the threads
/// started ended, and nothing more is stored then.
int StoreSetFiles(const std::vector<int>& descriptors, std::size_t threadCount)
{
    std::atomic<std::size_t> next{0};
    std::atomic<int> failure{0};
    const auto store = [&]() noexcept {
        for (std::size_t k = next++; k < descriptors.size() && failure.load() == 0; k = next++) {
            if (const int error = StoreOnDisk(OutputStorage::Set, descriptors[k]); error != 0) {
                int none = 0;
                failure.compare_exchange_strong(none, error);
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::min(threadCount, descriptors.size()));
    std::exception_ptr notStarted;
    for (std::size_t t = 1; t < std::min(threadCount, descriptors.size()); ++t) {
        try {
            threads.emplace_back(store);
        } catch (const std::system_error&) {
            break;  // the threads there are store the rest
        } catch (...) {
            notStarted = std::current_exception();
            failure.store(ECANCELED);  // the threads started store nothing more
            break;
        }
    }
    if (!notStarted) {
        store();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (notStarted) {
        std::rethrow_exception(notStarted);
    }
    return failure.load();
}

/// Starts writing the file `descriptor` out to the disk without waiting for it, so that storing a set at its end
/// finds most of its bytes written. What fails here fails again, and is reported, when the file is stored.
void StartWritingOut(int descriptor)
{
    if (const auto& observe = StorageObserver(); observe && observe(OutputStorage::SetWritingOut, descriptor) != 0) {
        return;
    }
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

/// The most descriptors a set of output files holds open at once.
constexpr std::size_t kMostSetDescriptors = 1024;

/// The descriptors a set of output files may hold open at once: a quarter of those the process may have open
/// (RLIMIT_NOFILE, its soft limit), at most kMostSetDescriptors, so that the readers and the other outputs keep
/// theirs. Everything the set holds counts (SetShares).
std::size_t SetDescriptorBudget()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMostSetDescriptors;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kMostSetDescriptors);
}

/// The soft limit of open descriptors under which a set holds its files in full batches (SetDescriptorBudget).
constexpr rlim_t kOpenFilesForFullBatches = 4 * kMostSetDescriptors;

/// The descriptors a set holds beside its files: the folder it is put in place in and its own folder.
constexpr std::size_t kSetOwnDescriptors = 2;

/// The fewest files a batch holds where the budget allows them: storing a batch costs a journal commit of the file
/// system whatever its size, so a batch of one or two files costs a commit per file or two.
constexpr std::size_t kFewestBatchFiles = 8;

/// The most finished files waiting for the write-out thread that wake it (a full batch wakes it too): it is woken
/// for a number of files, not for each, since waking costs the writer more than a file.
constexpr std::size_t kMostWakingFiles = 16;

/// How a set shares its descriptor budget (SetDescriptorBudget): beside its two folders (kSetOwnDescriptors), its
/// files, every one that is open: the file being written, those handed over to the write-out thread (waiting for
/// it, or taken by it), those held until their batch is stored and those being stored. A file is begun only while
/// that count is below `files`, so a set holds as many descriptors with the thread as without it. A batch is
/// stored once it holds `batch` files: half of `files` while the budget is large, so that one batch fills while the
/// one before is stored; where the budget is tight, as many as kFewestBatchFiles or all of `files`, the conversion
/// then waiting for a batch to be stored before it begins the next file, rather than storing fewer files at a time.
struct SetShares {
    std::size_t files = 1;
    std::size_t batch = 0;  ///< 0: nothing is held (a set in memory)
    std::size_t waking = 0;

    SetShares(std::size_t budget, bool inMemory)
    {
        files = budget > kSetOwnDescriptors ? budget - kSetOwnDescriptors : 1;
        batch = inMemory ? 0 : std::max(files / 2, std::min(files, kFewestBatchFiles));
        waking = std::clamp<std::size_t>(batch / 2, 1, kMostWakingFiles);
    }
};

/// Closes the process-wide output, which is `descriptor`, after its pending bytes went to it (the descriptor
/// becomes -1). Throws std::runtime_error naming `path` when that fails.
void WriteOutAndClose(int& descriptor, const std::string& path)
{
    FlushOutput();
    SetOutputDescriptor(-1);
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0) {
        throw std::runtime_error("could not close output file " + path + ": " + std::strerror(errno));
    }
}

/// Stores the process-wide output, which is `descriptor`, to disk and closes it (the descriptor becomes -1).
/// Throws std::runtime_error naming `path` when that fails.
void StoreAndClose(int& descriptor, const std::string& path)
{
    FlushOutput();
    if (const int error = StoreOnDisk(OutputStorage::File, descriptor); error != 0) {
        throw std::runtime_error("could not store output file " + path + ": " + std::strerror(error));
    }
    WriteOutAndClose(descriptor, path);
}

/// The program's test hook for the window between an output's bytes being written and their being put in place:
/// with MAROVEX_TEST_HOLD_BEFORE_PLACING naming a FIFO, the run waits here until a writer has opened the FIFO and
/// closed it again. Without the variable (or when it names no FIFO) nothing waits.
void HoldBeforePlacing()
{
    platform::HoldForTest("MAROVEX_TEST_HOLD_BEFORE_PLACING");
}

/// Closes the process-wide output `descriptor` of a file that is given up (its pending bytes are dropped).
void CloseAbandoned(int& descriptor) noexcept
{
    if (descriptor < 0) {
        return;
    }
    if (GetOutputDescriptor() == descriptor) {
        DropPendingOutput();
    }
    SetOutputDescriptor(-1);
    ::close(descriptor);
    descriptor = -1;
}

void CloseDirectory(int& descriptor) noexcept
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

}  // namespace

void RaiseOpenFileLimitForOutputSets()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= kOpenFilesForFullBatches || limit.rlim_max <= limit.rlim_cur) {
        return;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kOpenFilesForFullBatches
                                                     : std::min(limit.rlim_max, kOpenFilesForFullBatches);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// The files of a set handed over as they are finished. On a disk each file's writing out begins
/// (StartWritingOut) and the file stays open on the descriptor that wrote it, to be stored through that descriptor:
/// the files are held in batches, each full batch stored together and closed on a thread of its own while the
/// conversion goes on, the rest when the set is finished (Finish). With `beside`, a thread of its own takes the files
/// over beside the conversion; otherwise (or with no thread to be had from the system) the caller's thread does. On
/// a file system held in memory (`inMemory`) nothing is stored: each file is only closed. Every file of the set that
/// is open counts from the moment it is begun (Begin) until it is closed, and stays within the set's descriptor
/// budget (SetShares). `setName` names the set in a failure to store it. No memory for a thread's state fails the
/// set with std::bad_alloc, as a file that cannot be stored fails it: the set is not put in place.
class SetWriteOut {
public:
    SetWriteOut(bool beside, bool inMemory, std::string setName)
        : m_inMemory(inMemory), m_shares(SetDescriptorBudget(), inMemory), m_setName(std::move(setName))
    {
        for (HeldFiles* files : {&m_held, &m_storing}) {
            files->descriptors.reserve(m_shares.batch);
            files->paths.reserve(m_shares.batch);
        }
        if (beside) {
            try {
                m_thread = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
            }
        }
    }
    /// Closes the files still handed over or held without storing them.
    ~SetWriteOut()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        Join();
        WaitForStoring();
        for (const int descriptor : m_held.descriptors) {
            ::close(descriptor);
        }
    }
    SetWriteOut(const SetWriteOut&) = delete;
    SetWriteOut& operator=(const SetWriteOut&) = delete;

    /// Counts a file about to be created as open, once the set's files leave room for it (waiting while a batch
    /// is stored or the files handed over are processed). Give it back with Add, or with Unused when it was not
    /// created. Raises std::runtime_error once a file of the set could not be stored or closed.
    void Begin()
    {
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_open < m_shares.files || m_failure; });
            ++m_open;
        }
        ThrowFailure();
    }

    /// A file counted by Begin that was not created.
    void Unused() noexcept { Closed(); }

    /// Takes over the file `descriptor` (named `path` in a failure), counted as open since Begin. Raises
    /// std::runtime_error once a file of the set could not be stored or closed.
    void Add(int descriptor, std::string path)
    {
        if (!m_thread.joinable()) {
            Process(descriptor, std::move(path));
            ThrowFailure();
            return;
        }
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            try {
                m_files.emplace_back(descriptor, std::move(path));
            } catch (...) {
                // Not handed over: closed here, as the set is given up.
                ::close(descriptor);
                --m_open;
                throw;
            }
            ++m_filling;
            // The thread is woken for a number of files, for the last of a batch, or when no file can be begun
            // before those handed over are processed.
            wake = m_files.size() == m_shares.waking || m_filling == m_shares.batch || m_open >= m_shares.files;
        }
        if (wake) {
            m_waiting.notify_one();
        }
        ThrowFailure();
    }

    /// Stores the files still held and closes them, once every file handed over was processed; a file that could
    /// not be stored or closed raises std::runtime_error.
    void Finish()
    {
        Join();
        StoreHeld();
        ThrowFailure();
    }

private:
    void Join() noexcept
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_finishing = true;
            }
            m_waiting.notify_one();
            m_thread.join();
        }
    }

    void Work() noexcept
    {
        // Made with the object: taking the files over allocates nothing; what does (a thread that stores a batch,
        // the text of a failure) keeps its failure for the set (Keep, Note).
        std::deque<std::pair<int, std::string>>& files = m_taken;
        for (;;) {
            bool abandoned = false;
            {
                std::unique_lock lock(m_mutex);
                m_waiting.wait(lock, [this] {
                    return m_finishing || m_files.size() >= m_shares.waking ||
                           (!m_files.empty() && (m_filling >= m_shares.batch || m_open >= m_shares.files));
                });
                if (m_files.empty()) {
                    return;
                }
                files.swap(m_files);
                abandoned = m_abandoned;
            }
            for (auto& [descriptor, path] : files) {
                if (abandoned) {
                    ::close(descriptor);
                    Closed();
                    Released(1);
                } else if (const std::size_t released = Process(descriptor, std::move(path)); released > 0) {
                    Released(released);
                }
            }
            files.clear();
        }
    }

    /// `count` files handed over left the batch that fills (closed, or being stored).
    void Released(std::size_t count) noexcept
    {
        const std::lock_guard lock(m_mutex);
        m_filling -= count;
    }

    /// A file of the set was closed: another may be begun.
    void Closed() noexcept
    {
        {
            const std::lock_guard lock(m_mutex);
            --m_open;
        }
        m_room.notify_one();
    }

    /// Closes the file or holds it; the number of files held or handed over that are no longer (the file closed, or
    /// the batch it completed being stored).
    std::size_t Process(int descriptor, std::string path) noexcept
    {
        if (m_inMemory || Failed()) {
            // Nothing to store: in memory the file is where it will be read from; a failed set is not put in place.
            Close(descriptor, path);
            return 1;
        }
        StartWritingOut(descriptor);
        // Within the space reserved for a batch: never more than a batch is held.
        m_held.descriptors.push_back(descriptor);
        m_held.paths.push_back(std::move(path));
        if (m_held.descriptors.size() < m_shares.batch) {
            return 0;
        }
        const std::size_t batch = m_held.descriptors.size();
        StoreHeldBeside();
        return batch;
    }

    /// The files held so far, once those stored before are: stored on a thread of their own while the next ones
    /// are written and held (on this thread when the system gives no thread). Without memory for the thread the set
    /// fails (Keep), and they are only closed.
    void StoreHeldBeside() noexcept
    {
        WaitForStoring();
        std::swap(m_held, m_storing);
        try {
            m_storer = std::thread([this] { StoreAndClose(m_storing); });
        } catch (const std::system_error&) {
            StoreAndClose(m_storing);
        } catch (...) {
            Keep(std::current_exception());
            StoreAndClose(m_storing);
        }
    }

    /// The files held, stored once those stored before are.
    void StoreHeld() noexcept
    {
        WaitForStoring();
        StoreAndClose(m_held);
    }

    void WaitForStoring() noexcept
    {
        if (m_storer.joinable()) {
            m_storer.join();
        }
    }

    struct HeldFiles {
        std::vector<int> descriptors;
        std::vector<std::string> paths;
    };

    /// Stores `files` together, through the descriptors that wrote them, and closes them (only closes them once
    /// the set failed).
    void StoreAndClose(HeldFiles& files) noexcept
    {
        if (files.descriptors.empty()) {
            return;
        }
        if (!Failed()) {
            try {
                if (const int error = StoreSetFiles(files.descriptors, kStoringThreads); error != 0) {
                    Note([&] { return "could not store the output files " + m_setName + ": " + std::strerror(error); });
                }
            } catch (...) {
                Keep(std::current_exception());
            }
        }
        for (std::size_t k = 0; k < files.descriptors.size(); ++k) {
            Close(files.descriptors[k], files.paths[k]);
        }
        files.descriptors.clear();
        files.paths.clear();
    }

    void Close(int descriptor, const std::string& path) noexcept
    {
        if (::close(descriptor) != 0) {
            const int error = errno;
            Note([&] { return "could not close output file " + path + ": " + std::strerror(error); });
        }
        Closed();
    }

    /// Keeps the failure `describe` tells (a std::runtime_error of its text) unless a failure was kept before;
    /// where there is no memory for its text, that shortage is the failure.
    template <typename Describe>
    void Note(const Describe& describe) noexcept
    {
        std::exception_ptr failure;
        try {
            failure = std::make_exception_ptr(std::runtime_error(describe()));
        } catch (...) {
            failure = std::current_exception();
        }
        Keep(std::move(failure));
    }

    /// Keeps `failure` unless a failure was kept before: the set is given up, and ThrowFailure raises it.
    void Keep(std::exception_ptr failure) noexcept
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_failure) {
                m_failure = std::move(failure);
            }
        }
        m_room.notify_all();
    }

    bool Failed() noexcept
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_failure);
    }

    void ThrowFailure()
    {
        std::exception_ptr failure;
        {
            const std::lock_guard lock(m_mutex);
            failure = m_failure;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    const bool m_inMemory;
    const SetShares m_shares;
    const std::string m_setName;
    std::mutex m_mutex;
    std::condition_variable m_waiting;
    std::condition_variable m_room;
    /// The files handed over and waiting for the thread; those handed over that are still in the batch that fills
    /// (waiting, taken by the thread, or held by it); and every file of the set that is open.
    std::deque<std::pair<int, std::string>> m_files;
    /// The files the thread took over from m_files and works on (its own).
    std::deque<std::pair<int, std::string>> m_taken;
    std::size_t m_filling = 0;
    std::size_t m_open = 0;
    bool m_finishing = false;
    bool m_abandoned = false;
    std::exception_ptr m_failure;
    /// The files whose writing out began, open until they are stored (only the thread that processes the files
    /// touches them, and the caller once it ended), and the batch before them while m_storer stores it.
    HeldFiles m_held;
    HeldFiles m_storing;
    std::thread m_storer;
    std::thread m_thread;
};

void SetOutputStorageObserver(std::function<int(OutputStorage what, int descriptor)> observe)
{
    StorageObserver() = std::move(observe);
}

OutputFolder::OutputFolder(const std::string& path, bool followLink)
    : m_path(path.empty() || path.back() == '/' ? path : path + "/"), m_followLink(followLink)
{
    if (m_path.empty()) {
        // Never the working directory in its place.
        m_problem = "the analysis path names no folder";
        return;
    }
    // Without the "/" at its end: a last component behind a "/" would be followed when it is a link.
    const std::string opened = WithoutTrailingSlashes(m_path);
    m_descriptor = ::open(opened.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    struct stat status {};
    if (m_descriptor >= 0 && ::fstat(m_descriptor, &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
        // A user's own folder is read as the user laid it out, links to other disks included, as far as no other
        // account could have placed them; in another account's folder, and in any folder the program found itself,
        // a link leads nowhere.
        const bool ownFolder = status.st_uid == ::geteuid();
        HoldForReaders(followLink && ownFolder,
                       !followLink ? "below a -multi root" : "in a folder that belongs to another account");
        return;
    }
    const int error = errno;
    struct stat link {};
    const bool isLink = ::lstat(opened.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    m_problem = isLink && !followLink ? "it is a symbolic link" : std::strerror(error);
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

OutputFolder::OutputFolder(const AnalysisPlace& place, const std::string& path)
    : m_path(path.empty() || path.back() == '/' ? path : path + "/"), m_root(place.root), m_folders(place.folders)
{
    if (!m_root) {
        m_problem = "the analysis was not found under a -multi root";
        return;
    }
    m_descriptor = OpenFolderBelow(*m_root, m_folders, m_problem);
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0) {
        if (m_descriptor >= 0) {
            m_problem = std::strerror(errno);
            ::close(m_descriptor);
            m_descriptor = -1;
        }
        return;
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
    HoldForReaders(false, "below a -multi root");
}

void OutputFolder::HoldForReaders(bool followLinks, const std::string& refusedWhere)
{
    // The readers take paths: this one leads through the descriptor, which the input layer resolves itself, whether
    // or not the system mounts /proc.
    // The path it was opened by, too: a file in it that names a file by that path names one inside it.
    m_readers = std::make_unique<platform::InputFolder>(
        m_descriptor, followLinks ? platform::FolderLinks::Follow : platform::FolderLinks::Refuse,
        FolderName(m_path), WithoutTrailingSlashes(m_path), refusedWhere);
    m_readerPrefix = m_readers->Prefix();
}

OutputFolder::~OutputFolder()
{
    // No reader reaches the folder through its descriptor once it is closed.
    m_readers.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool OutputFolder::InPlace() const
{
    if (m_descriptor < 0) {
        return false;
    }
    if (m_root) {
        std::string problem;
        const int again = OpenFolderBelow(*m_root, m_folders, problem);
        struct stat status {};
        const bool same = again >= 0 && ::fstat(again, &status) == 0 && status.st_dev == m_device &&
                          status.st_ino == m_inode;
        if (again >= 0) {
            ::close(again);
        }
        return same;
    }
    const std::string path = WithoutTrailingSlashes(m_path);
    struct stat status {};
    return ::fstatat(AT_FDCWD, path.c_str(), &status, m_followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode) && status.st_dev == m_device && status.st_ino == m_inode;
}

std::string OutputFolder::ReaderPath(const std::string& name) const
{
    return m_readerPrefix.empty() ? m_path + name : m_readerPrefix + "/" + name;
}

std::string OutputFolder::ReaderPathOf(const std::string& path) const
{
    if (m_readerPrefix.empty() || path.compare(0, m_path.size(), m_path) != 0) {
        return {};
    }
    return ReaderPath(path.substr(m_path.size()));
}

std::string OutputFolder::WithFolderPath(const std::string& text) const
{
    if (m_readerPrefix.empty()) {
        return text;
    }
    const std::string folder = WithoutTrailingSlashes(m_path);
    std::string result;
    std::size_t done = 0;
    for (std::size_t at = text.find(m_readerPrefix); at != std::string::npos; at = text.find(m_readerPrefix, at + 1)) {
        const std::size_t end = at + m_readerPrefix.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
            continue;  // the path of another descriptor
        }
        result.append(text, done, at - done).append(folder);
        done = end;
    }
    return done == 0 ? text : result.append(text, done, std::string::npos);
}

std::string OutputFolder::LinkRefusal() const
{
    return m_readers ? WithFolderPath(m_readers->LinkRefusal()) : std::string();
}

void RequireReadInsideFolder(const OutputFolder* folder, const std::string& analysis)
{
    const std::string refusal = folder != nullptr ? folder->LinkRefusal() : std::string();
    if (!refusal.empty()) {
        throw MZXMLException(1, analysis, "is not converted: " + refusal);
    }
}

void RequireFolder(const OutputFolder& folder, const std::string& path)
{
    if (folder.Descriptor() < 0) {
        Fail(path, "is not written: the analysis folder " + folder.Path() + " could not be opened (" +
                       folder.Problem() + ")");
    }
    if (!folder.InPlace()) {
        Fail(path, "is not written: the analysis folder " + folder.Path() +
                       " was removed or replaced while the analysis was converted");
    }
}

OutputFile::OutputFile(const std::string& path, OutputLinks links, OutputFolderPtr folder)
    : m_path(path), m_folder(std::move(folder))
{
    try {
        Open(links == OutputLinks::Follow);
    } catch (...) {
        // No destructor runs for an object whose construction failed.
        Discard();
        throw;
    }
    SetOutputDescriptor(m_descriptor);
}

void OutputFile::Open(bool follow)
{
    if (m_folder) {
        m_name = fs::path(m_path).filename().string();
        m_directory = DuplicateFolder(*m_folder, m_path);
        struct stat entry {};
        if (follow && ::fstatat(m_directory, m_name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode)) {
            // A link the user named as the output: the file it leads to is replaced, wherever that is.
            CloseDirectory(m_directory);
        }
    }
    if (m_directory < 0) {
        const fs::path target = follow ? platform::FinalLinkTarget(m_path) : fs::path(m_path);
        m_name = target.filename().string();
        m_directory = OpenDirectoryOf(target);
    }
    if (m_directory < 0) {
        FailToOpen(m_path, WhyFolderDidNotOpen());
    }
    struct stat existing {};
    const bool replaces = CheckReplaceable(m_directory, m_name, m_path, !follow, existing);

    // Named for an interruption before the file exists, so it cannot be missed.
    m_descriptor = platform::CreateTemporaryBeside(m_directory, m_name, O_RDWR, 0644, &m_entry, m_temporary);
    if (m_descriptor < 0) {
        FailToOpen(m_path);
    }
    if (replaces && !TakeOverAttributes(m_descriptor, existing)) {
        FailToOpen(m_path);
    }
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Discard() noexcept
{
    CloseAbandoned(m_descriptor);
    if (!m_temporary.empty()) {
        ::unlinkat(m_directory, m_temporary.c_str(), 0);
        m_temporary.clear();
    }
    m_entry.Release();
    CloseDirectory(m_directory);
}

void OutputFile::Close()
{
    try {
        StoreAndClose(m_descriptor, m_path);
    } catch (...) {
        Discard();
        throw;
    }
    HoldBeforePlacing();
    if (m_folder) {
        try {
            RequireFolder(*m_folder, m_path);
        } catch (...) {
            Discard();
            throw;
        }
    }
    // The rename replaces whatever the name holds now, a link included, and never writes through one.
    if (::renameat(m_directory, m_temporary.c_str(), m_directory, m_name.c_str()) != 0) {
        const int error = errno;
        Discard();
        throw std::runtime_error("could not close output file " + m_path + ": " + std::strerror(error));
    }
    m_temporary.clear();
    Discard();
}

OutputFileSet::OutputFileSet(const std::string& base, OutputFolderPtr folder)
    : m_base(fs::path(base).filename().string()), m_folder(std::move(folder))
{
    if (m_base.empty()) {
        m_base = "output";
    }
}

OutputFileSet::~OutputFileSet()
{
    Discard();
}

void OutputFileSet::Begin(const std::string& path)
{
    const fs::path target(path);
    const std::string directoryPath = target.parent_path().string();
    if (m_directory < 0) {
        m_directoryPath = directoryPath;
        m_directory = m_folder ? DuplicateFolder(*m_folder, path) : OpenDirectoryOf(target);
        if (m_directory < 0) {
            FailToOpen(path, WhyFolderDidNotOpen());
        }
        bool created = false;
        for (int attempt = 0; attempt < kNameAttempts && !created; ++attempt) {
            m_setName = platform::TemporaryNameBeside(m_base);
            m_entry.SetSet(m_directory, m_setName);
            created = ::mkdirat(m_directory, m_setName.c_str(), 0700) == 0;
            if (!created) {
                m_entry.Release();
                if (errno != EEXIST) {
                    break;
                }
            }
        }
        if (!created) {
            m_setName.clear();
            FailToOpen(path);
        }
        // The files of the set are created, put in place and removed through it.
        m_setDirectory =
            ::openat(m_directory, m_setName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_setDirectory < 0) {
            FailToOpen(path);
        }
        m_inMemory = HeldInMemory(m_setDirectory);
        // Beside the conversion when it has a core of its own and there is a disk to write to.
        m_writeOut = std::make_unique<SetWriteOut>(platform::AllowedCores() > 1 && !m_inMemory, m_inMemory,
                                                   m_directoryPath + "/" + m_base + "_*");
    } else if (directoryPath != m_directoryPath) {
        // The set is put in place by renames inside one directory.
        FailToOpen(path, "the files of one set must share one folder");
    }

    const std::string name = target.filename().string();
    struct stat existing {};
    const bool replaces = CheckReplaceable(m_directory, name, path, true, existing);
    m_names.push_back(name);
    m_entry.SetSetFiles(m_setDirectory, static_cast<unsigned>(m_names.size()));
    // Counted among the set's open files before it is created.
    m_writeOut->Begin();
    m_descriptor = CreateExclusive(m_setDirectory, SetFileName(m_names.size() - 1));
    if (m_descriptor < 0) {
        const int error = errno;
        m_writeOut->Unused();
        FailToOpen(path, std::strerror(error));
    }
    if (replaces && !TakeOverAttributes(m_descriptor, existing)) {
        FailToOpen(path);
    }
    SetOutputDescriptor(m_descriptor);
}

void OutputFileSet::End()
{
    // Stored on disk with the whole set when it is committed; its writing out begins now, beside the conversion.
    FlushOutput();
    SetOutputDescriptor(-1);
    m_writeOut->Add(std::exchange(m_descriptor, -1), m_directoryPath + "/" + m_names.back());
}

void OutputFileSet::Commit()
{
    // Every file of the set is on the disk before the first one replaces an output, so a crash never leaves an
    // output that lost its bytes; the files were written out as they were finished and are stored together, each
    // through the descriptor that wrote it (in memory there is nothing to store).
    if (m_writeOut) {
        m_writeOut->Finish();
        m_writeOut.reset();
    }
    HoldBeforePlacing();
    if (m_folder) {
        // The set is named by the files it puts in place.
        RequireFolder(*m_folder, m_directoryPath + "/" + m_base + "_*");
    }
    m_finalNames.clear();
    for (const std::string& name : m_names) {
        m_finalNames.push_back(name.c_str());
    }
    m_entry.SetCommitting(m_finalNames);
    for (std::size_t k = 0; k < m_names.size(); ++k) {
        if (::renameat(m_setDirectory, SetFileName(k).c_str(), m_directory, m_names[k].c_str()) != 0) {
            throw std::runtime_error("could not put output file " + m_directoryPath + "/" + m_names[k] +
                                     " in place: " + std::strerror(errno));
        }
    }
    // Every file is in place; only the empty set directory is left.
    m_entry.Release();
    m_names.clear();
    Discard();
}

void OutputFileSet::Discard() noexcept
{
    CloseAbandoned(m_descriptor);
    m_writeOut.reset();
    if (m_setDirectory >= 0) {
        for (std::size_t k = 0; k < m_names.size(); ++k) {
            ::unlinkat(m_setDirectory, SetFileName(k).c_str(), 0);
        }
    }
    if (!m_setName.empty()) {
        ::unlinkat(m_directory, m_setName.c_str(), AT_REMOVEDIR);
        m_setName.clear();
    }
    // The entry may point at the names (a failed commit): it goes first.
    m_entry.Release();
    m_names.clear();
    CloseDirectory(m_setDirectory);
    CloseDirectory(m_directory);
}

}  // namespace KVRA::MRV
