#include "tqflib/AcquisitionReadableFile.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "tqflib/TqfFileHelper.h"

#include "ztl/PosixFile.h"

#include "platform/InputFolders.h"
#include "platform/TemporaryFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "acquisitionreadablefile";
constexpr int kOpenFailed = 98;
constexpr int kRebuildFailed = 112;
constexpr int kRepairMoveFailed = 124;
constexpr int kUnreadableOpening = 164;
constexpr int kOtherVersion = 304;
constexpr int kOtherContainer = 131;

// Head records of the index and quick-info files, framed after the two leading records.
constexpr std::size_t kIndexHeadSize = 18;
constexpr std::size_t kQuickInfoHeadSize = 20;
constexpr std::size_t kIndexEntrySize = 24;

// Bytes of the file handled at a time when it is copied or compared.
constexpr std::size_t kChunkSize = std::size_t{1} << 16;
// Highest number of a kept damaged copy ("<name>.corrupt.<n>").
constexpr int kMaxKeptCopies = 99;

using ZTL::GENERIC::detail::FileDescriptor;

// `what` (the step that failed) followed by the system's text of the error number `error` in brackets; the number
// is taken right after the failed call.
std::string WithSystemError(const std::string& what, int error)
{
    return what + " (" + std::strerror(error) + ")";
}

// Calls `consume(data, size)` for the bytes of the open file from its start to its end, in pieces; false on a
// read error or when `consume` answers false.
template <class Consume>
bool ReadWhole(int fd, Consume&& consume)
{
    std::vector<char> chunk(kChunkSize);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!consume(chunk.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        offset += got;
    }
}

// What the path check's code says of the file at `path`, in words that follow the path.
std::string PathCheckProblem(int code, const std::string& path)
{
    switch (code) {
    case 120:
        return "is missing";
    case 123:
        return "is a directory";
    default: {
        struct stat info {};
        if (platform::StatInput(path, info) == 0 && !S_ISREG(info.st_mode)) {
            return "is not a regular file";
        }
        return "cannot be examined (code " + std::to_string(code) + ")";
    }
    }
}

// The repair copy of a side file while it is made: the file it creates is removed on every way out (a failure,
// an exception, a terminating signal through the program's table of temporary files) until it is put in place.
class RepairCopy {
public:
    explicit RepairCopy(std::string path) : m_path(std::move(path)) {}
    ~RepairCopy()
    {
        if (m_created) {
            ::unlink(m_path.c_str());
        }
    }
    RepairCopy(const RepairCopy&) = delete;
    RepairCopy& operator=(const RepairCopy&) = delete;

    const std::string& Path() const { return m_path; }
    /// Names the copy in the table of temporary files, before it is created (the folder held open for it).
    void Register()
    {
        const std::filesystem::path path(m_path);
        const std::string parent = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
        m_folder = FileDescriptor(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (m_folder.Get() >= 0) {
            m_entry.SetFile(m_folder.Get(), path.filename().string());
        }
    }
    /// The copy was created: it is this owner's to remove.
    void Created() { m_created = true; }
    /// The copy was moved in place: there is nothing left to remove.
    void Placed()
    {
        m_created = false;
        m_entry.Release();
    }

private:
    std::string m_path;
    bool m_created = false;
    FileDescriptor m_folder{-1};
    platform::TemporaryEntry m_entry;  // released before the folder it names is closed
};

// Copies the open file `source` into a new file, the one `target` owns, of the same directory and leaves that copy
// open for reading and writing in `copy`. An entry already named so is removed first, and the copy is created
// exclusively without following a symbolic link, so nothing outside the directory is written through a
// planted link; the copy is then worked on through its descriptor alone. Empty when it was made; otherwise why
// not.
std::string CopyToNewFile(int source, RepairCopy& target, mode_t mode, CFileAccessLOWSTDIO& copy)
{
    const std::string& path = target.Path();
    target.Register();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        return WithSystemError("cannot remove " + path, error);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        return WithSystemError("cannot create " + path, error);
    }
    target.Created();
    copy.Attach(fd);
    const auto append = [&copy](const char* data, std::size_t size) {
        try {
            WriteFileAll(copy, data, size);
            return true;
        } catch (const CQADOBaseException&) {
            return false;
        }
    };
    if (!ReadWhole(source, append)) {
        const int error = errno;
        return WithSystemError("cannot copy the file to " + path, error);
    }
    return {};
}

// True when the regular file at `path` (not followed when it is a link) holds exactly the bytes of `fd`.
bool HoldsSameBytes(const std::string& path, int fd)
{
    const FileDescriptor other(platform::OpenInput(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat mine {};
    struct stat theirs {};
    if (other.Get() < 0 || ::fstat(fd, &mine) != 0 || ::fstat(other.Get(), &theirs) != 0 ||
        !S_ISREG(theirs.st_mode) || mine.st_size != theirs.st_size) {
        return false;
    }
    std::vector<char> expected(kChunkSize);  // as large as the pieces of ReadWhole
    std::uint64_t offset = 0;
    return ReadWhole(fd, [&](const char* data, std::size_t size) {
        const ssize_t got = ZTL::GENERIC::detail::ReadAt(other.Get(), expected.data(), size, offset);
        if (got != static_cast<ssize_t>(size) || std::memcmp(expected.data(), data, size) != 0) {
            return false;
        }
        offset += size;
        return true;
    });
}

// The lock file that serialises the repairs of one side file between processes: an advisory lock on a file
// beside it, removed again by its holder. Only the file still found at the path counts as held, so a waiter
// that locked a file its holder had just removed tries again.
class RepairLock {
public:
    explicit RepairLock(std::string path) : m_path(std::move(path)) {}
    ~RepairLock()
    {
        if (m_file.Get() >= 0) {
            ::unlink(m_path.c_str());
        }
    }
    RepairLock(const RepairLock&) = delete;
    RepairLock& operator=(const RepairLock&) = delete;

    /// Tries without blocking, and again after each wait step while another process holds the lock. False
    /// (and why in GetFailure) when the lock cannot be had.
    bool Acquire()
    {
        for (int round = 0;; ++round) {
            switch (TryOnce()) {
            case Attempt::Held:
                return true;
            case Attempt::Failed:
                return false;
            case Attempt::Busy:
                break;
            }
            if (round == CAcquisitionReadableFile::kWaitRetries) {
                m_failure = "the lock file " + m_path + " stays held by another process";
                return false;
            }
            Sleep(std::chrono::milliseconds(CAcquisitionReadableFile::kWaitMilliseconds));
        }
    }

    const std::string& GetFailure() const noexcept { return m_failure; }

private:
    enum class Attempt { Held, Busy, Failed };

    Attempt TryOnce()
    {
        // A file removed between its opening and its locking is opened anew at once; a few rounds suffice.
        for (int reopen = 0; reopen < 8; ++reopen) {
            FileDescriptor fd(::open(m_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
            struct stat held {};
            if (fd.Get() < 0 || ::fstat(fd.Get(), &held) != 0) {
                const int error = errno;
                m_failure = WithSystemError("the lock file " + m_path + " cannot be opened", error);
                return Attempt::Failed;
            }
            if (!S_ISREG(held.st_mode)) {
                m_failure = "the lock file " + m_path + " is no regular file";
                return Attempt::Failed;
            }
            int result = 0;
            do {
                result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
            } while (result != 0 && errno == EINTR);
            if (result != 0 && errno != EWOULDBLOCK) {
                const int error = errno;
                m_failure = WithSystemError("the lock file " + m_path + " cannot be locked", error);
                return Attempt::Failed;
            }
            if (result != 0) {
                return Attempt::Busy;
            }
            struct stat current {};
            if (::lstat(m_path.c_str(), &current) == 0 && current.st_dev == held.st_dev &&
                current.st_ino == held.st_ino) {
                m_file = std::move(fd);
                return Attempt::Held;
            }
        }
        return Attempt::Busy;
    }

    std::string m_path;
    FileDescriptor m_file{-1};
    std::string m_failure;
};

}  // namespace

std::string OtherVersionText(std::uint32_t found)
{
    return "is of another format version (expected version : " +
           std::to_string(static_cast<std::int32_t>(kFormatVersionWord)) + " got : " + std::to_string(found) + ")";
}

CAcquisitionReadableFile::CAcquisitionReadableFile(SideFileKind kind) : m_kind(kind)
{
    m_header.tag = MakeTag(static_cast<std::uint16_t>(kind));
}

CAcquisitionReadableFile::CAcquisitionReadableFile(const std::string& directory, const std::string& fileName)
    : CAcquisitionReadableFile(SideFileKind::Extension)
{
    const int code = Open(directory, fileName);
    if (code != 0) {
        const std::string path = m_fullPath.empty() ? directory : m_fullPath;
        throw CQADOFileException(code, kSource, 128, path, "opening " + path + " for reading failed");
    }
}

int CAcquisitionReadableFile::Open(const std::string& directory, const std::string& fileName,
                                   SideFileOpening opening)
{
    m_file.Close();
    m_directory = directory;
    m_fullPath.clear();
    m_asItStands = false;
    m_pastDamage = false;
    m_lacksFileEnd = false;
    m_failure.clear();
    m_failureCode = 0;
    m_problem.clear();
    m_guid = KVRA::ZTL::GENERIC::CGuid();
    return OpenAndCheck(fileName, opening);
}

bool CAcquisitionReadableFile::ReadPastOpeningRecords()
{
    if (!m_file.IsOpen()) {
        return false;
    }
    m_pastDamage = true;
    m_asItStands = true;
    m_header.firstRecord = kSideFileFirstRecord;
    SeekToFirstRecord();
    return true;
}

void CAcquisitionReadableFile::DescribeUnreadableOpening()
{
    // The GUID of the header copy stands behind the framed side-file header and the BEGIN frame of the copy.
    constexpr std::uint64_t kGuidAt = kFrameSize + kSideFileHeaderSize + kFrameSize + kFrameSize + kHeaderGuidOffset;
    std::uint64_t length = 0;
    try {
        length = GetFileLength(m_file);
    } catch (const CQADOBaseException&) {
        m_problem = "has opening records that do not read";
        return;
    }
    if (length == 0) {
        m_problem = "is empty";
    } else if (length < kSideFileFirstRecord) {
        m_problem = "is cut short inside its opening records (" + std::to_string(length) + " bytes)";
    } else {
        m_problem = "has opening records that do not read";
    }
    if (length >= kGuidAt + 16) {
        KVRA::ZTL::GENERIC::CGuid::Bytes bytes{};
        SetFilePosition(m_file, kGuidAt);
        ReadFromFile(m_file, bytes.data(), bytes.size());
        m_guid = KVRA::ZTL::GENERIC::CGuid::FromBytes(bytes);
    }
}

bool CAcquisitionReadableFile::HeadRecordReads()
{
    if (m_kind == SideFileKind::Extension) {
        return true;
    }
    const bool isIndex = m_kind == SideFileKind::Index;
    std::array<std::uint8_t, kQuickInfoHeadSize> head{};
    SeekToFirstRecord();
    return m_reader.ReadTolerant(m_file, RecordParser(isIndex ? kTypeIndexHead : kTypeQuickInfoHead, head.data(),
                                                      isIndex ? kIndexHeadSize : kQuickInfoHeadSize)) == kRecordRead;
}

bool CAcquisitionReadableFile::ReadLeadingRecords()
{
    std::array<std::uint8_t, kSideFileHeaderSize> header{};
    SetFilePosition(m_file, 0);
    if (m_reader.ReadTolerant(m_file, RecordParser(static_cast<std::uint16_t>(m_kind), header.data(),
                                                   header.size())) != kRecordRead) {
        return false;
    }
    if (m_reader.ReadTolerant(m_file, RecordParser(kTypeHeader, m_headerRecord.data(), m_headerRecord.size())) !=
        kRecordRead) {
        return false;
    }
    m_header = SideFileHeader::Decode(header.data());
    return true;
}

int CAcquisitionReadableFile::OpenAndCheck(const std::string& fileName, SideFileOpening opening)
{
    bool beingWritten = false;
    int code = 0;
    CheckForReadingStatus(beingWritten, code, m_fullPath, m_directory, fileName);
    if (code != 0) {
        m_problem = PathCheckProblem(code, m_fullPath);
        return code;
    }
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        const int error = errno;
        m_problem = WithSystemError("cannot be opened", error);
        return kOpenFailed;
    }
    // Nobody appends to the file: a record that does not read never will, and those after it are read.
    m_pastDamage = !beingWritten;
    const bool waits = opening == SideFileOpening::WaitForWriter;
    for (int retry = 0; !ReadLeadingRecords(); ++retry) {
        if (!waits) {
            DescribeUnreadableOpening();
            return kUnreadableOpening;
        }
        if (retry == kWaitRetries) {
            if (IsFileBeingWritten(m_fullPath)) {
                throw CQADOContentException(1537, kSource, 186, m_fullPath + " : reading time out");
            }
            throw CQADOContentException(kUnreadableOpening, kSource, 188,
                                        m_fullPath + " : incomplete or damaged opening records");
        }
        Sleep(std::chrono::milliseconds(kWaitMilliseconds));
    }
    m_guid = HeaderRecordGuid(m_headerRecord);
    if (!waits && !m_expectedGuid.IsNil() && m_guid != m_expectedGuid) {
        m_problem = "belongs to another analysis";
        return kOtherContainer;
    }
    if (m_header.versionWord != kFormatVersionWord) {
        m_problem = "is of another format version";
        if (!waits) {
            return kOtherVersion;
        }
        throw CQADOVersionException(kOtherVersion, kSource, 195, m_fullPath + " " + OtherVersionText(m_header.versionWord),
                                    static_cast<std::int32_t>(m_header.versionWord),
                                    static_cast<std::int32_t>(kFormatVersionWord));
    }
    if (!beingWritten && !HasFileEnd()) {
        if (opening == SideFileOpening::AsItStands) {
            // A closed analysis has its own tables: what the file holds is compared with them as it stands.
            m_lacksFileEnd = true;
            m_problem = "is incomplete: it lacks its file end";
        } else if (opening == SideFileOpening::NoWriter && !HeadRecordReads()) {
            // A repair would find no entry to keep: the entries are read past the head record instead.
            m_asItStands = true;
            m_problem = "has a head record that does not read";
        } else {
            RepairOrReadAsItStands();
            if (!m_failure.empty()) {
                return m_failureCode;
            }
        }
    }
    SeekToFirstRecord();
    return 0;
}

void CAcquisitionReadableFile::RepairOrReadAsItStands()
{
    QADOLog::LogException(
        CQADOContentException(133, kSource, 216, m_fullPath + " : missing file end identifier"), kQADOLogWarning);
    const std::optional<RepairFailure> failed = Repair();
    if (!failed) {
        return;
    }
    const RepairFailure& failure = *failed;
    // A repair that could not be written leaves the damaged file as it was: an index or quick-info file is read
    // as it stands, its damaged entries passed over, as a repair would have rebuilt it. A file whose entries
    // cannot be found (or that no longer opens) has nothing to read.
    if (m_kind == SideFileKind::Extension || failure.code == kRebuildFailed || !m_file.IsOpen()) {
        m_failure = "cannot repair " + m_fullPath + ": " + failure.reason;
        m_failureCode = failure.code;
        m_problem = "cannot be repaired: " + failure.reason;
        return;
    }
    QADOLog::Log(m_fullPath + " could not be repaired (" + failure.reason +
                     "); its intact entries are read from the file as it stands",
                 kQADOLogWarning);
    m_asItStands = true;
    m_pastDamage = true;
    m_problem = "could not be repaired (" + failure.reason + ")";
}

bool CAcquisitionReadableFile::HasFileEnd()
{
    try {
        const std::uint64_t length = GetFileLength(m_file);
        if (length < kFrameSize) {
            return false;
        }
        SetFilePosition(m_file, length - kFrameSize);
        Frame end;
        return ReadFileEnd(end, m_file);
    } catch (const CQADOBaseException&) {
        return false;
    }
}

std::optional<CAcquisitionReadableFile::RepairFailure> CAcquisitionReadableFile::Repair()
{
    m_file.Close();
    // Another process converting the same analysis may be repairing the file at the same time: the repairs
    // take turns, and the need is checked again once it is this one's turn.
    RepairLock lock(m_fullPath + ".lock");
    const bool locked = lock.Acquire();
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        const int error = errno;
        return RepairFailure{kOpenFailed, WithSystemError("it cannot be opened again", error)};
    }
    if (HasFileEnd()) {
        return std::nullopt;
    }
    if (!locked) {
        return RepairFailure{kRepairMoveFailed, lock.GetFailure()};
    }

    // The copy is made from the descriptor just checked and rebuilt through its own descriptor; until the
    // final moves nothing but the repair file is touched, so a repair that cannot be done changes nothing.
    RepairCopy repair(m_fullPath + ".repair");
    const std::string& repairPath = repair.Path();
    struct stat original {};
    CFileAccessLOWSTDIO copy;
    if (::fstat(m_file.GetHandle(), &original) != 0) {
        const int error = errno;
        return RepairFailure{kRepairMoveFailed, WithSystemError("its status cannot be read", error)};
    }
    if (std::string reason = CopyToNewFile(m_file.GetHandle(), repair, original.st_mode & 0777, copy);
        !reason.empty()) {
        return RepairFailure{kRepairMoveFailed, std::move(reason)};
    }
    if (m_kind != SideFileKind::Extension) {
        std::string reason;
        try {
            reason = RebuildRepairCopy(copy);
        } catch (const std::bad_alloc&) {
            throw;  // the machine's shortage, not the file's
        } catch (const std::exception& error) {
            reason = std::string("its entries cannot be rebuilt: ") + error.what();
        } catch (...) {
            reason = "its entries cannot be rebuilt";
        }
        if (!reason.empty()) {
            QADOLog::Log("could not repair tqf file " + m_fullPath, kQADOLogWarning);
            return RepairFailure{kRebuildFailed, std::move(reason)};
        }
    }
    if (::fsync(copy.GetHandle()) != 0 || !copy.Close()) {
        const int error = errno;
        return RepairFailure{kRepairMoveFailed, WithSystemError("cannot write " + repairPath, error)};
    }
    if (std::optional<RepairFailure> failed = ReplaceByRepairCopy(repairPath)) {
        return failed;
    }
    repair.Placed();
    m_file.Close();
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        const int error = errno;
        return RepairFailure{kOpenFailed, WithSystemError("the repaired file cannot be opened", error)};
    }
    return std::nullopt;
}

std::optional<CAcquisitionReadableFile::RepairFailure> CAcquisitionReadableFile::ReplaceByRepairCopy(
    const std::string& repairPath)
{
    // The damaged file is kept under the first name of "<name>.corrupt", "<name>.corrupt.1", ... that is free;
    // a kept copy that holds the same bytes already serves. Another file is never replaced.
    std::string kept;
    bool linked = false;
    bool keptBefore = false;
    for (int number = 0; number <= kMaxKeptCopies && kept.empty(); ++number) {
        std::string candidate = m_fullPath + ".corrupt";
        if (number != 0) {
            candidate += '.';
            candidate += std::to_string(number);
        }
        if (::link(m_fullPath.c_str(), candidate.c_str()) == 0) {
            // From the second name on, nothing allocates until the repair is in place or the name is gone again.
            kept = std::move(candidate);
            linked = true;
        } else if (errno == EEXIST) {
            if (HoldsSameBytes(candidate, m_file.GetHandle())) {
                kept = candidate;
                keptBefore = true;
            }
        } else {
            // No second name on this file system: the file itself is moved to a name nothing holds.
            struct stat existing {};
            if (::lstat(candidate.c_str(), &existing) != 0 && errno == ENOENT) {
                kept = candidate;
            }
        }
    }
    if (kept.empty()) {
        return RepairFailure{kRepairMoveFailed, "no name is free to keep the damaged file under (" + m_fullPath +
                                       ".corrupt to .corrupt." + std::to_string(kMaxKeptCopies) + ")"};
    }
    const bool moveDamaged = !linked && !keptBefore;
    if (moveDamaged && std::rename(m_fullPath.c_str(), kept.c_str()) != 0) {
        const int error = errno;
        return RepairFailure{kRepairMoveFailed, WithSystemError("cannot move it to " + kept, error)};
    }
    if (std::rename(repairPath.c_str(), m_fullPath.c_str()) != 0) {
        const int error = errno;
        // Everything goes back to the state before the repair, before the reason is said.
        if (moveDamaged) {
            std::rename(kept.c_str(), m_fullPath.c_str());
        } else if (linked) {
            ::unlink(kept.c_str());
        }
        return RepairFailure{kRepairMoveFailed, WithSystemError("cannot move " + repairPath + " in its place", error)};
    }
    QADOLog::Log("repaired tqf file " + m_fullPath + ", damaged file kept as " + kept, kQADOLogWarning);
    return std::nullopt;
}

std::string CAcquisitionReadableFile::RebuildRepairCopy(CFileAccessLOWSTDIO& copy)
{
    CFramedRecordReader reader;
    std::array<std::uint8_t, kSideFileHeaderSize> header{};
    std::array<std::uint8_t, kHeaderRecordSize> headerRecord{};
    std::array<std::uint8_t, kQuickInfoHeadSize> head{};
    const bool isIndex = m_kind == SideFileKind::Index;
    SetFilePosition(copy, 0);
    if (reader.ReadTolerant(copy, RecordParser(static_cast<std::uint16_t>(m_kind), header.data(), header.size())) !=
            kRecordRead ||
        reader.ReadTolerant(copy, RecordParser(kTypeHeader, headerRecord.data(), headerRecord.size())) !=
            kRecordRead ||
        reader.ReadTolerant(copy, RecordParser(isIndex ? kTypeIndexHead : kTypeQuickInfoHead, head.data(),
                                               isIndex ? kIndexHeadSize : kQuickInfoHeadSize)) != kRecordRead) {
        return "its opening or head records do not read, so its entries cannot be found";
    }
    // Every entry that reads whole is kept in its order; an entry that does not (cut, CRC mismatch, damaged
    // frames) is left out, and the entries after it move down over it.
    std::array<std::uint8_t, kIndexEntrySize> entry{};
    const auto entryParser = isIndex ? RawParser(entry.data(), entry.size()) : AnyPayloadParser();
    std::uint64_t end = GetFilePosition(copy);
    std::vector<std::uint8_t> moved;
    for (;;) {
        std::uint64_t start = GetFilePosition(copy);
        if (reader.ReadTolerant(copy, entryParser) != kRecordRead &&
            reader.ReadNextIntact(copy, entryParser, start) != kRecordRead) {
            break;
        }
        const std::uint64_t after = GetFilePosition(copy);
        if (start != end) {
            moved.resize(static_cast<std::size_t>(after - start));
            SetFilePosition(copy, start);
            ReadFromFile(copy, moved.data(), moved.size());
            SetFilePosition(copy, end);
            WriteFileAll(copy, moved.data(), moved.size());
            SetFilePosition(copy, after);
        }
        end += after - start;
    }
    SetFilePosition(copy, end);
    WriteFileEnd(copy);
    const std::uint64_t cut = GetFilePosition(copy);
    if (::ftruncate(copy.GetHandle(), static_cast<off_t>(cut)) != 0) {
        throw CQADOFileException(112, kSource, 305, m_fullPath + ".repair", "could not cut the repaired file");
    }
    return {};
}

void CAcquisitionReadableFile::SeekToFirstRecord()
{
    SetFilePosition(m_file, m_header.firstRecord);
}

bool CAcquisitionReadableFile::IsAtFileEnd()
{
    const auto remaining = [this]() { return m_file.BytesLeft(); };
    const auto peek = [this]() {
        try {
            Frame end;
            return ReadFileEnd(end, m_file);
        } catch (const CQADOContentException&) {
            return false;
        }
    };
    if (remaining() != kFrameSize) {
        return false;
    }
    if (peek()) {
        return true;
    }
    for (int round = 0; round < kWaitRetries; ++round) {
        Sleep(std::chrono::milliseconds(kWaitMilliseconds));
        const std::uint64_t left = remaining();
        if (left > kFrameSize) {
            return false;
        }
        if (left == kFrameSize && peek()) {
            return true;
        }
    }
    return false;
}

}  // namespace KVRA::QADO::TQF
