#pragma once
// Checks made before a file of a TQF analysis is opened or appended to: can it be read (and is a writer
// holding it), may it be created, is there room on its volume.
//
// A writer of a container file holds an exclusive advisory lock (flock) on it until it closes it; the
// path status of the data-access layer reports such a file as being written (4). Readers take no lock.

#include "qadocontainer/FileAccessLOWSTDIO.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace KVRA::QADO::TQF {

/// Non-throwing form of CheckForReading. `path` names the analysis directory or the file itself;
/// `fileName` is the file looked up (without regard to case) inside a directory. Afterwards `code` is 0
/// when the file is readable (else 120, 123 or 124), `resolvedPath` is the file's path, `beingWritten`
/// tells whether a writer holds it, and a `path` that named the file is cut to its directory.
void CheckForReadingStatus(bool& beingWritten, int& code, std::string& resolvedPath, std::string& path,
                           const std::string& fileName);
/// CheckForReadingStatus raising CQADOFileException <code> "CheckForReading failed" (file name = the
/// resolved path); returns the being-written flag.
bool CheckForReading(std::string& resolvedPath, std::string& path, const std::string& fileName);
/// Raises unless a new file `fileName` may be created in `path`: a missing directory is created (119
/// "could not create directory" when that fails); an existing file gives 125, one held by a writer or
/// read-only 128 ("CheckForWriting failed"; file name = `path`). An existing file is never overwritten.
void CheckForWriting(const std::string& path, const std::string& fileName);
/// True when a writer holds the file (path status 4).
bool IsFileBeingWritten(const std::string& path);

/// Takes the exclusive writer lock on an open file; false when another party holds a lock on it. A reader that
/// looks whether a writer is at work holds a lock of its own for a moment: the lock is tried again after each of
/// kWriterLockRetries short waits before the writer gives up.
bool HoldWriterLock(const CONTAINER::CFileAccessLOWSTDIO& file);
inline constexpr int kWriterLockRetries = 10;
inline constexpr std::chrono::milliseconds kWriterLockWait{10};

/// Results of CheckDiskSpace.
enum DiskSpaceResult : int { kDiskSpaceEnough = 1, kDiskSpaceTooLittle = 2, kDiskSpaceUnknown = 3 };
/// Is there room for `required` bytes on the volume of `path`? Too little room sets `message` (and logs
/// it at level 256); a volume that cannot be queried sets "GetDiskFreeSpaceEx failed for <path>". A volume
/// that reports 0 available bytes is asked again up to ten times, 100 ms more sleep each round.
int CheckDiskSpace(const std::string& path, std::uint64_t required, std::string& message);

/// Byte counts of a volume, as the free-space query gives them.
struct DiskSpaceInfo {
    std::uint64_t available = 0;  ///< available to the caller
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};
/// The free-space query (statvfs unless replaced); false when the volume cannot be queried.
using DiskSpaceQuery = std::function<bool(const std::string& path, DiskSpaceInfo& info)>;
/// The waits of the container library (polls for an acquisition, disk-space retries).
using SleepFunction = std::function<void(std::chrono::milliseconds)>;

/// Replace the free-space query or the sleep (tests); an empty function restores the system's.
void SetDiskSpaceQuery(DiskSpaceQuery query);
void SetSleepFunction(SleepFunction sleep);
/// Sleeps through the installed sleep function.
void Sleep(std::chrono::milliseconds duration);

}  // namespace KVRA::QADO::TQF
