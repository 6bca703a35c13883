// The process-wide table of shared stores, the open policy, the opening and closing of their
// files, file stamps for noticing changes made by others, and the low-level read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/InputFolders.h"
#include "platform/Platform.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "plax/plaxhelper/FileHelper.h"
#include "ztl/DateTime.h"
#include "ztl/PosixFile.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

// Keeps one process-wide table of stores keyed by canonical path, which GetDorvel and
// ReleaseDorvel share and reference-count, and caps how many of their files are open at once.
// OpenFile and CloseFile keep the table's open-file count. ClearOldest runs on every get and
// release: it closes files idle for a while and deletes unreferenced stores idle for longer. Each
// close records a file stamp (modification time, size, read-only flag), so WasChangedWithoutUs can
// later tell whether another writer touched the closed file. Reads go through ReadAvailable, which
// serves small requests from a read-ahead window.
constexpr std::uint32_t kDefaultOpenFileLimit = 4000;
// ClearOldest closes an open file that has been unused for more than this many seconds.
constexpr std::uint32_t kIdleCloseSeconds = 20;
// ClearOldest deletes a store that has no references and has been unused for more than this many
// seconds.
constexpr std::uint32_t kUnusedDeleteSeconds = 300;
// FlushFiles syncs at most once per this many seconds; a call within this span of the last flush
// does nothing.
constexpr std::uint32_t kFlushSeconds = 4;

// Starts read-only: until SetOpenPolicy selects Writable, OpenFile never opens a file for writing
// and UpdateReadOnlyState keeps every store read-only.
std::atomic<CDorvel::eOpenPolicy> g_openPolicy{CDorvel::eOpenPolicy::ReadOnly};

std::uint32_t SystemSeconds()
{
    // Truncated to 32 bits; every idle and flush interval is a difference of such values in
    // unsigned arithmetic.
    return static_cast<std::uint32_t>(std::time(nullptr));
}

bool CanWrite(const std::string& path)
{
    // Asks whether this process may write the file now, whatever mode any open descriptor has.
    return platform::AccessInput(path, W_OK) == 0;
}

G::CFileTime ModificationTime(const struct stat& info)
{
    return G::CFileTime::FromUnixTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

// A store's identity: its canonical path (links, "." and ".." resolved, letter case kept).
std::string CanonicalPath(const std::string& path)
{
    std::error_code error;
    // weakly_canonical resolves only the existing prefix of the path, so a store file that does
    // not exist yet still gets a stable identity.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) {
        // Fallback when resolution fails: an absolute path with dot segments removed, but with
        // links left as they are.
        canonical = std::filesystem::absolute(path, error).lexically_normal();
    }
    // If even that fails, the path is used exactly as given, so two spellings of one file may then
    // become two stores.
    return error ? path : canonical.string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File status and stamps

bool GetFileStatus(const std::string& path, CFileStatus& status)
{
    struct stat info {};
    // An empty path or a failed stat gives false and leaves status untouched.
    if (path.empty() || platform::StatInput(path, info) != 0) {
        return false;
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) {
        return false;
    }
    // status is reset only after every check has passed.
    status = CFileStatus{};
    // A directory is never marked read-only; for any other file the flag reflects this process's
    // write access.
    if (S_ISDIR(info.st_mode)) {
        status.attributes |= kAttributeDirectory;
    } else if (!CanWrite(path)) {
        status.attributes |= kAttributeReadOnly;
    }
    // Only the low 32 bits of the size are kept, read as signed: a 3 GiB file reads back as
    // -1073741824.
    status.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.st_size));
    const G::CFileTime time = ModificationTime(info);
    status.modificationLow = time.low;
    status.modificationHigh = time.high;
    status.fullPath = absolute.string();
    return true;
}

CFileStamp CFileStamp::Of(const std::string& path)
{
    struct stat info {};
    if (platform::StatInput(path, info) != 0) {
        // A missing or unreadable file raises with errno instead of giving an invalid stamp;
        // callers that want an invalid stamp catch this.
        throw CMFCException(errno, ZTL_SOURCE_LOCATION);
    }
    CFileStamp stamp;
    stamp.m_valid = 1;
    stamp.m_readOnly = CanWrite(path) ? 0 : 1;
    // Always 0 in stamps taken here.
    stamp.m_hidden = 0;
    // Uses the same 32-bit truncation as GetFileStatus, so two sizes that differ by a multiple of
    // 4 GiB give the same stamp size.
    stamp.m_size = static_cast<std::int32_t>(static_cast<std::uint32_t>(info.st_size));
    const G::CFileTime time = ModificationTime(info);
    stamp.m_timeLow = time.low;
    stamp.m_timeHigh = time.high;
    return stamp;
}

std::string CFileStamp::GetText() const
{
    if (!IsValid()) {
        return "invalid";
    }
    return "valid, mod-time: " + std::to_string(m_timeHigh) + "/" + std::to_string(m_timeLow) +
           ", size: " + std::to_string(m_size) + ", read-only: " + (m_readOnly != 0 ? "true" : "false") +
           ", hidden: " + (m_hidden != 0 ? "true" : "false");
}

// ---------------------------------------------------------------------------------------------
// The table

struct CDorvel::Table {
    // Guards every field below; ClearOldest takes it again while GetDorvel, ReleaseDorvel and
    // OpenFile already hold it.
    platform::CriticalSection lock;
    // Slots are set to nullptr instead of being erased, and GetDorvel fills an empty slot before
    // it appends a new one.
    std::vector<CDorvel*> stores;
    // OpenFile raises this after a successful open and CloseFile lowers it; it is compared against
    // openFileLimit.
    std::uint32_t openFiles = 0;
    // Clock seconds of the last FlushFiles pass; 0 at start.
    std::uint32_t lastFlush = 0;
    std::uint32_t openFileLimit = kDefaultOpenFileLimit;
    // Set by SetClock; while it is empty, time comes from SystemSeconds.
    std::function<std::uint32_t()> clock;

    // Never destroyed: store handles that process-wide objects still hold at exit are released after
    // every static destructor might have run.
    static Table& Get()
    {
        static Table& table = *new Table;
        return table;
    }

    std::uint32_t Now() const { return clock ? clock() : SystemSeconds(); }

    // Empties the store's slot; false when it is in none.
    bool Forget(const CDorvel* store)
    {
        for (CDorvel*& slot : stores) {
            if (slot == store) {
                // Only the first match is emptied; the store object itself is not deleted here.
                slot = nullptr;
                return true;
            }
        }
        return false;
    }
};

void CDorvel::SetOpenPolicy(eOpenPolicy policy) noexcept
{
    g_openPolicy.store(policy);
}

CDorvel::eOpenPolicy CDorvel::GetOpenPolicy() noexcept
{
    return g_openPolicy.load();
}

void CDorvel::TouchUse()
{
    // Reads the clock without taking the table lock.
    m_lastUse = Table::Get().Now();
}

void CDorvel::SetClock(std::function<std::uint32_t()> clock)
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    // The new clock governs all later idle and flush decisions, including those for stores already
    // in the table.
    table.clock = std::move(clock);
}

void CDorvel::SetOpenFileLimit(std::uint32_t limit)
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    // A limit of 0 restores the default of 4000 open files.
    table.openFileLimit = limit == 0 ? kDefaultOpenFileLimit : limit;
}

std::uint32_t CDorvel::GetOpenFileCount()
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    return table.openFiles;
}

std::size_t CDorvel::GetStoreCount()
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    // Counts occupied slots only; slots emptied by releases stay in the vector.
    return static_cast<std::size_t>(std::count_if(table.stores.begin(), table.stores.end(),
                                                  [](const CDorvel* store) { return store != nullptr; }));
}

void CDorvel::ClearTable()
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    for (CDorvel*& store : table.stores) {
        // Every store is deleted whatever its reference count, so callers must hold no pointer
        // from GetDorvel after this.
        delete store;
        store = nullptr;
    }
    table.stores.clear();
}

CDorvel* CDorvel::GetDorvel(const std::string& path, bool mustExist)
{
    // Canonicalized before the lock is taken, so the filesystem lookup runs outside it.
    const std::string canonical = CanonicalPath(path);
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    // Ends as the last empty slot seen, or as the vector size when there is none.
    std::size_t emptySlot = table.stores.size();
    for (std::size_t i = 0; i < table.stores.size(); ++i) {
        CDorvel* store = table.stores[i];
        if (store == nullptr) {
            emptySlot = i;
            continue;
        }
        if (store->m_path != canonical) {
            continue;
        }
        // The path asked for now is the one the file is reached by from now on.
        store->m_openPath = path;
        // A store in use is shared as it is. An unused store is reused only if its file has not
        // changed since its last close; otherwise it is dropped and the file is read anew below.
        if (store->m_referenceCount != 0 || !store->WasChangedWithoutUs()) {
            ++store->m_referenceCount;
            store->TouchUse();
            // ClearOldest takes the table lock again while this call holds it; the store just
            // touched is too recent for it to remove.
            ClearOldest();
            return store;
        }
        // The stale object is deleted, and its slot is the one the new store will take.
        try {
            delete store;
        } catch (...) {
            // The slot is emptied all the same.
        }
        table.stores[i] = nullptr;
        emptySlot = i;
    }

    // Built while the table lock is held, so other GetDorvel calls wait while the file is read.
    auto* store = new CDorvel(canonical, path, mustExist);
    // The constructor repaired a damaged last session. The store is built once more from the
    // repaired file, only once, and that second object is kept whatever its outcome.
    if (store->m_autoRepaired) {
        delete store;
        store = new CDorvel(canonical, path, mustExist);
        if (!store->m_autoRepaired && store->m_checksumOK) {
            ProxyReportInfo("auto-repair of dorvel in " + canonical + " succeeded!");
        } else {
            ProxyReportWarning("attempt to auto-repair dorvel in " + canonical + " failed!");
        }
    }
    // The new store starts with the caller's single reference.
    store->m_referenceCount = 1;
    if (emptySlot < table.stores.size()) {
        table.stores[emptySlot] = store;
    } else {
        table.stores.push_back(store);
    }
    store->TouchUse();
    ClearOldest();
    return store;
}

void CDorvel::ReleaseDorvel(CDorvel* store, bool deleteWhenUnused, bool closeFile)
{
    if (store == nullptr) {
        return;
    }
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    // A release with no matching get is reported and then treated as dropping the last reference,
    // so the count never wraps below zero.
    if (store->m_referenceCount == 0) {
        ProxyReportWarning("CDorvel::ReleaseDorvel(" + store->m_path + "): Reference Count is 0!");
        store->m_referenceCount = 1;
    }
    --store->m_referenceCount;
    // Otherwise the store stays in the table at count 0, for GetDorvel to hand out again or for
    // ClearOldest to delete after 300 idle seconds.
    if (store->m_referenceCount == 0 && (deleteWhenUnused || store->m_deletionMark)) {
        if (!table.Forget(store)) {
            ProxyReportWarning("CDorvel::ReleaseDorvel(): Dorvel not in my list!");
        }
        delete store;
        store = nullptr;
    }
    // Closing applies only to a store that was kept; its file reopens on the next read or write.
    if (closeFile && store != nullptr) {
        store->CloseFile();
    }
    ClearOldest();
}

void CDorvel::ClearOldest()
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    const std::uint32_t now = table.Now();
    for (CDorvel*& store : table.stores) {
        if (store == nullptr) {
            continue;
        }
        try {
            // The differences are unsigned: with now at 100 and last use at 105, the result wraps
            // to 4294967291. A clock that goes backwards therefore makes every store count as
            // idle.
            if (store->IsFileOpen() && now - store->m_lastUse > kIdleCloseSeconds) {
                store->CloseFile();
            }
        } catch (const std::exception& error) {
            ProxyReportWarning(std::string("CDorvel::ClearOldest: Exception 1 ") + error.what());
        }
        try {
            // Only unreferenced stores are deleted, and the slot is emptied before the delete, so
            // it stays empty even if the destructor throws.
            if (store->m_referenceCount == 0 && now - store->m_lastUse > kUnusedDeleteSeconds) {
                CDorvel* unused = store;
                store = nullptr;
                delete unused;
            }
        } catch (const std::exception& error) {
            ProxyReportWarning(std::string("CDorvel::ClearOldest: Exception 2 ") + error.what());
        }
    }
}

void CDorvel::FlushFiles()
{
    Table& table = Table::Get();
    platform::SingleLock lock(table.lock);
    const std::uint32_t now = table.Now();
    // With lastFlush at 100, a call at 104 does nothing and a call at 105 flushes.
    if (now - table.lastFlush <= kFlushSeconds) {
        return;
    }
    table.lastFlush = now;
    for (CDorvel* store : table.stores) {
        // Only files with an open write session are synced.
        if (store == nullptr || !store->IsFileOpen() || store->m_writeSession == nullptr) {
            continue;
        }
        try {
            if (::fsync(store->m_fd) != 0) {
                throw CMFCException(errno, ZTL_SOURCE_LOCATION);
            }
        } catch (const std::exception& error) {
            // A failed sync is reported, and the pass goes on with the other stores.
            ProxyReportWarning(std::string("CDorvel::FlushFiles: Exception flushing ") + error.what());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The file

void CDorvel::OpenFile(bool forWriting)
{
    // An open file is reused as it is, whatever mode it was opened in and whatever forWriting asks
    // for.
    if (m_fd >= 0) {
        return;
    }
    // forWriting adds only this check: a closed file that another writer changed is not opened
    // through this store for writing.
    if (forWriting && WasChangedWithoutUs()) {
        ThrowKRS(KRS_FILE_CHANGED, ZTL_SOURCE_LOCATION, m_path);
    }
    Table& table = Table::Get();
    {
        platform::SingleLock lock(table.lock);
        // At the limit, idle files are closed first; if that frees none, the open store with the
        // oldest last use is closed.
        if (table.openFiles >= table.openFileLimit) {
            const std::uint32_t before = table.openFiles;
            ClearOldest();
            if (table.openFiles == before) {
                CDorvel* oldest = nullptr;
                for (CDorvel* store : table.stores) {
                    if (store != nullptr && store->IsFileOpen() &&
                        (oldest == nullptr || store->m_lastUse < oldest->m_lastUse)) {
                        oldest = store;
                    }
                }
                if (oldest != nullptr) {
                    oldest->CloseFile();
                }
            }
        }
    }
    // Under the writable policy the file opens for reading and writing when the system allows
    // it; a file it refuses to write, and any file under the read-only policy, opens for reading.
    // A FIFO or device in place of the store would make the opening or the first read wait for ever: the
    // file opens without waiting and must be a regular file.
    bool notRegular = false;
    // Checked after each attempt, so a file that is not regular is refused in both the read-write
    // and the read-only attempt.
    const auto refuseOther = [&] {
        if (notRegular) {
            throw CMFCException(std::system_error(EINVAL, std::generic_category(), m_path + " is not a regular file"),
                                ZTL_SOURCE_LOCATION);
        }
    };
    int fd = -1;
    if (GetOpenPolicy() == eOpenPolicy::Writable && !m_corrupted) {
        fd = G::detail::OpenRegularFile(m_openPath.c_str(), O_RDWR, notRegular);
        refuseOther();
        // Permission and read-only-filesystem errors fall through to the read-only attempt; any
        // other failure raises.
        if (fd < 0 && errno != EACCES && errno != EPERM && errno != EROFS) {
            throw CMFCException(errno, ZTL_SOURCE_LOCATION);
        }
    }
    // m_readOnly records how the file really opened: true under the read-only policy, for a
    // corrupted store, or when the system refused writing.
    m_readOnly = fd < 0;
    if (fd < 0) {
        fd = G::detail::OpenRegularFile(m_openPath.c_str(), O_RDONLY, notRegular);
        refuseOther();
        if (fd < 0) {
            throw CMFCException(errno, ZTL_SOURCE_LOCATION);
        }
    }
    m_fd = fd;
    TouchUse();
    // The lock was released for the open itself; the count rises only once the open has succeeded.
    platform::SingleLock lock(table.lock);
    ++table.openFiles;
}

void CDorvel::CloseFile()
{
    // The size cache and the read window are dropped even when no file is open, so nothing read
    // earlier outlives a close.
    m_knownFileSize = 0;
    m_windowSize = 0;
    if (m_fd < 0) {
        return;
    }
    // The file closes even when finishing the write session fails; the error then passes on.
    std::exception_ptr failure;
    try {
        // Finishing the session and writing the header both need the file still open, so they run
        // before the close.
        CloseWriteSession();
        if (m_headerDirty) {
            WriteHeader();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    ::close(m_fd);
    m_fd = -1;
    {
        Table& table = Table::Get();
        platform::SingleLock lock(table.lock);
        --table.openFiles;
    }
    try {
        // The stamp is taken after the close, so it includes this store's own last writes and
        // WasChangedWithoutUs later sees only changes made by others. An unreadable file leaves an
        // invalid stamp.
        m_stamp = CFileStamp::Of(m_openPath);
    } catch (const std::exception&) {
        m_stamp = CFileStamp();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool CDorvel::WasChangedWithoutUs()
{
    const std::string where = "CDorvel::WasChangedWithoutUs";
    try {
        // While the file is open, no change is ever reported; only a loss of write permission is
        // noted.
        if (IsFileOpen()) {
            // A file that lost its write permission makes the store read-only; regaining it
            // takes a reopening (UpdateReadOnlyState), since the open file may be read-only.
            const CFileStamp current = CFileStamp::Of(m_openPath);
            if (!(current == m_stamp) && current.IsReadOnly()) {
                m_readOnly = true;
            }
            return false;
        }
        if (!CFileHelper::FileExists(m_openPath)) {
            // A vanished file invalidates the stamp and reports a change, so GetDorvel builds a
            // new store.
            m_stamp = CFileStamp();
            ProxyReportInfo(where + ": " + m_path + " does not exist - clearing cache-entry - returning true");
            return true;
        }
        const CFileStamp current = CFileStamp::Of(m_openPath);
        // With no stamp yet, the present state becomes the reference and counts as unchanged.
        if (!m_stamp.IsValid()) {
            m_stamp = current;
            return false;
        }
        if (current == m_stamp) {
            return false;
        }
        ProxyReportWarning(where + ": File " + m_path + " was changed. " + "Should be: " + m_stamp.GetText() +
                           "is:        " + current.GetText());
        return true;
    } catch (const CMFCException& error) {
        ProxyReportWarning(where + ": Error " + error.GetMessage() + " while stating file " + m_path);
        return !CFileHelper::FileExists(m_openPath);
    } catch (const std::exception& error) {
        ProxyReportWarning(where + ": Exception stating file " + m_path + " " + error.what());
        return true;
    }
}

std::uint64_t CDorvel::CurrentFileSize()
{
    // Opens the file if needed, which includes the change check for writing.
    OpenFile(true);
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        throw CMFCException(errno, ZTL_SOURCE_LOCATION);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool CDorvel::ReachesAtLeast(std::uint64_t end)
{
    // The cached size is trusted only while the file is open, and only to confirm a request. With
    // 1000 cached, an end of 800 is answered at once, while 1200 takes a fresh fstat.
    if (m_fd >= 0 && end <= m_knownFileSize) {
        return true;
    }
    m_knownFileSize = CurrentFileSize();
    return end <= m_knownFileSize;
}

bool CDorvel::ReadData(std::uint64_t& position, void* buffer, std::uint32_t size)
{
    // True only for a complete read; a read cut short at end of file still advances position by
    // the bytes it got.
    return ReadAvailable(position, buffer, size) == size;
}

namespace {

// Reads up to `size` bytes at `position`; fewer only at the end of the file.
std::size_t PreadAvailable(int fd, std::uint8_t* bytes, std::size_t size, std::uint64_t position)
{
    // A negative result raises with errno; 0 means the position is at or past the end.
    const ssize_t got = G::detail::ReadAt(fd, bytes, size, position);
    if (got < 0) {
        throw CMFCException(errno, ZTL_SOURCE_LOCATION);
    }
    return static_cast<std::size_t>(got);
}

// Requests of up to 64 KiB go through the read-ahead window; larger ones read straight into the
// caller's buffer.
constexpr std::size_t kReadAheadLargest = std::size_t{64} << 10;
// Each refill reads up to 256 KiB, starting at the requested position.
constexpr std::size_t kReadAheadWindow = std::size_t{256} << 10;

}  // namespace

std::uint32_t CDorvel::ReadAvailable(std::uint64_t& position, void* buffer, std::uint32_t size)
{
    OpenFile(true);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    if (m_readAhead && size <= kReadAheadLargest) {
        // The window serves a request only when all of it lies inside. A window at 1000 holding
        // 262144 bytes covers 100 bytes at 5000, since 4000 plus 100 does not exceed 262144.
        const bool covered = m_windowSize != 0 && position >= m_windowStart &&
                             position - m_windowStart + size <= m_windowSize;
        if (!covered) {
            m_window.resize(kReadAheadWindow);
            // Cleared before the read, so a read that throws leaves no stale window behind.
            m_windowSize = 0;
            m_windowStart = position;
            m_windowSize = PreadAvailable(m_fd, m_window.data(), m_window.size(), position);
        }
        const std::size_t offset = static_cast<std::size_t>(position - m_windowStart);
        // Near end of file the window is short, so fewer bytes than asked are copied.
        const std::size_t available = m_windowSize > offset ? m_windowSize - offset : 0;
        done = static_cast<std::uint32_t>(std::min<std::size_t>(size, available));
        std::copy(m_window.data() + offset, m_window.data() + offset + done, bytes);
    } else {
        done = static_cast<std::uint32_t>(PreadAvailable(m_fd, bytes, size, position));
    }
    position += done;
    // m_position follows the last byte read or written, on either path.
    m_position = position;
    TouchUse();
    return done;
}

}  // namespace Dorvel
