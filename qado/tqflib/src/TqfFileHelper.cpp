/*
 * Checks paths before TQF files are read or written, takes an exclusive writer lock on an open
 * file, and checks free disk space. The volume query and the sleep used for retries live in one
 * process-wide, mutex-guarded Seams object; SetDiskSpaceQuery and SetSleepFunction replace them.
 * Each caller copies the current callback under the lock and calls it after releasing the lock, so
 * a slow callback never blocks the setters. When no callback is set, statvfs and
 * std::this_thread::sleep_for are used.
 */
#include "tqflib/TqfFileHelper.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"

#include <sys/file.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "tqffilehelper";

// Replaceable hooks; an empty std::function means the built-in behaviour is used.
struct Seams {
    std::mutex mutex;
    DiskSpaceQuery diskSpace;
    SleepFunction sleep;
};

Seams& GetSeams()
{
    static Seams seams;
    return seams;
}

bool QueryVolume(const std::string& path, DiskSpaceInfo& info)
{
    DiskSpaceQuery query;
    {
        std::lock_guard lock(GetSeams().mutex);
        query = GetSeams().diskSpace;
    }
    if (query) {
        return query(path, info);
    }
    // Byte counts are block counts times the fragment size, widened to 64 bits before multiplying
    // so large volumes do not overflow. available uses f_bavail (space open to unprivileged users)
    // and free uses f_bfree.
    struct statvfs volume {};
    if (::statvfs(NormalizePath(path).c_str(), &volume) != 0) {
        return false;
    }
    info.available = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    info.total = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
    info.free = static_cast<std::uint64_t>(volume.f_bfree) * volume.f_frsize;
    return true;
}

}  // namespace

void CheckForReadingStatus(bool& beingWritten, int& code, std::string& resolvedPath, std::string& path,
                           const std::string& fileName)
{
    // Outputs are reset first so a caller reusing variables never sees values from an earlier
    // call; code 0 means the target is readable.
    beingWritten = false;
    code = 0;
    resolvedPath = path;
    const int pathStatus = GetPathStatus(path);
    int fileStatus = pathStatus;
    // A directory path is taken as the folder holding fileName, which is matched
    // case-insensitively; any other existing path is itself the target.
    if (pathStatus == kPathIsDirectory) {
        resolvedPath = JoinPathNoCase(path, fileName);
        fileStatus = GetPathStatus(resolvedPath);
    } else if (pathStatus == kPathMissing) {
        code = 120;
        return;
    }
    switch (fileStatus) {
    case kPathIsDirectory:
        code = 123;
        return;
    case kPathMissing:
        code = 120;
        return;
    case kPathIsFile:
    case kPathIsFileReadOnly:
        break;
    // A file still being written is reported through beingWritten rather than as an error, so the
    // caller decides whether to read it.
    case kPathIsFileBeingWritten:
        beingWritten = true;
        break;
    default:
        code = 124;
        return;
    }
    // When the caller named the file itself, path is replaced by its directory part (if SplitPath
    // yields one), so on return path always names a folder and resolvedPath names the file.
    if (pathStatus != kPathIsDirectory) {
        std::string name;
        std::string directory;
        SplitPath(path, name, directory);
        if (!directory.empty()) {
            path = directory;
        }
    }
}

bool CheckForReading(std::string& resolvedPath, std::string& path, const std::string& fileName)
{
    bool beingWritten = false;
    int code = 0;
    CheckForReadingStatus(beingWritten, code, resolvedPath, path, fileName);
    if (code != 0) {
        throw CQADOFileException(code, kSource, 120, resolvedPath, "CheckForReading failed");
    }
    return beingWritten;
}

void CheckForWriting(const std::string& path, const std::string& fileName)
{
    const int pathStatus = GetPathStatus(path);
    int targetStatus = pathStatus;
    // For an existing path that is not a directory, targetStatus stays the path's own status, so
    // the same file checks apply to it.
    if (pathStatus == kPathIsDirectory) {
        targetStatus = GetPathStatus(JoinPathNoCase(path, fileName));
    } else if (pathStatus == kPathMissing) {
        // A missing path is created as a directory tree; no file can exist inside a new folder, so
        // nothing else is checked.
        if (!CreateDirectories(path)) {
            throw CQADOFileException(119, kSource, 137, path, "could not create directory");
        }
        return;
    }
    if (targetStatus == kPathIsFile) {
        throw CQADOFileException(125, kSource, 142, path, "CheckForWriting failed");
    }
    if (targetStatus == kPathIsFileBeingWritten || targetStatus == kPathIsFileReadOnly) {
        throw CQADOFileException(128, kSource, 145, path, "CheckForWriting failed");
    }
}

bool IsFileBeingWritten(const std::string& path)
{
    return GetPathStatus(path) == kPathIsFileBeingWritten;
}

bool HoldWriterLock(const CONTAINER::CFileAccessLOWSTDIO& file)
{
    if (!file.IsOpen()) {
        return false;
    }
    // EINTR is retried at once without counting; EWOULDBLOCK is retried after a pause, giving
    // kWriterLockRetries + 1 attempts in all. Any other error fails immediately.
    for (int retry = 0;; ++retry) {
        int result = 0;
        do {
            result = ::flock(file.GetHandle(), LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK || retry == kWriterLockRetries) {
            return false;
        }
        Sleep(kWriterLockWait);
    }
}

int CheckDiskSpace(const std::string& path, std::uint64_t required, std::string& message)
{
    DiskSpaceInfo info;
    if (!QueryVolume(path, info)) {
        message = "GetDiskFreeSpaceEx failed for " + path;
        return kDiskSpaceUnknown;
    }
    // A reported 0 bytes is re-queried up to 10 times with growing pauses of 100, 200, … 1000 ms
    // (up to 5.5 s in total). A failed re-query is ignored and the last figures are kept.
    if (info.available == 0) {
        QADOLog::Log("Check disk space returned 0 bytes for " + path + ", checking again...", kQADOLogError);
        for (int round = 1; round <= 10 && info.available == 0; ++round) {
            Sleep(std::chrono::milliseconds(100 * round));
            QueryVolume(path, info);
            QADOLog::Log("Check " + std::to_string(round) + " returned " + std::to_string(info.available) +
                             " free bytes",
                         kQADOLogError);
        }
    }
    // A requirement of 0 always passes; message is only written on failure.
    if (required <= info.available) {
        return kDiskSpaceEnough;
    }
    message = "DiskSizeCheck required: " + std::to_string(required) +
              "  vs available: " + std::to_string(info.available) + " (total: " + std::to_string(info.total) +
              ", free: " + std::to_string(info.free) + ")" + " for " + path;
    QADOLog::Log(message, kQADOLogError);
    return kDiskSpaceTooLittle;
}

void SetDiskSpaceQuery(DiskSpaceQuery query)
{
    std::lock_guard lock(GetSeams().mutex);
    GetSeams().diskSpace = std::move(query);
}

void SetSleepFunction(SleepFunction sleep)
{
    std::lock_guard lock(GetSeams().mutex);
    GetSeams().sleep = std::move(sleep);
}

// All retry pauses in this file go through here so an injected function can replace real sleeping.
void Sleep(std::chrono::milliseconds duration)
{
    SleepFunction sleep;
    {
        std::lock_guard lock(GetSeams().mutex);
        sleep = GetSeams().sleep;
    }
    if (sleep) {
        sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace KVRA::QADO::TQF
