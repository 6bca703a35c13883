#include "tqflib/AcquisitionReadableFile.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "tqflib/TqfFileHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "acquisitionreadablefile";
constexpr int kOpenFailed = 98;
constexpr int kRebuildFailed = 112;
constexpr int kRepairMoveFailed = 124;

// Head records of the index and quick-info files, framed after the two leading records.
constexpr std::size_t kIndexHeadSize = 18;
constexpr std::size_t kQuickInfoHeadSize = 20;
constexpr std::size_t kIndexEntrySize = 24;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Copies `source` into a new file `target` in the same directory. An entry already named `target` is
// removed first, and the copy is created exclusively without following a symbolic link, so nothing
// outside the directory can be written through a planted link.
bool CopyToNewFile(const std::string& source, const std::string& target)
{
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.Get() < 0 || ::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          info.st_mode & 0777));
    if (out.Get() < 0) {
        return false;
    }
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.Get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.Get(), chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            done += put;
        }
    }
    return ::fsync(out.Get()) == 0 && out.Close();
}

}  // namespace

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

int CAcquisitionReadableFile::Open(const std::string& directory, const std::string& fileName)
{
    m_file.Close();
    m_directory = directory;
    m_fullPath.clear();
    return OpenAndCheck(fileName);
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

int CAcquisitionReadableFile::OpenAndCheck(const std::string& fileName)
{
    bool beingWritten = false;
    int code = 0;
    CheckForReadingStatus(beingWritten, code, m_fullPath, m_directory, fileName);
    if (code != 0) {
        return code;
    }
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        return kOpenFailed;
    }
    for (int retry = 0; !ReadLeadingRecords(); ++retry) {
        if (retry == kWaitRetries) {
            if (IsFileBeingWritten(m_fullPath)) {
                throw CQADOContentException(1537, kSource, 186, m_fullPath + " : reading time out");
            }
            throw CQADOContentException(164, kSource, 188, m_fullPath);
        }
        Sleep(std::chrono::milliseconds(kWaitMilliseconds));
    }
    m_guid = HeaderRecordGuid(m_headerRecord);
    if (m_header.versionWord != kFormatVersionWord) {
        throw CQADOVersionException(304, kSource, 195,
                                    "expected version : " +
                                        std::to_string(static_cast<std::int32_t>(kFormatVersionWord)) +
                                        " got : " + std::to_string(m_header.versionWord),
                                    static_cast<std::int32_t>(m_header.versionWord),
                                    static_cast<std::int32_t>(kFormatVersionWord));
    }
    if (!beingWritten) {
        bool ended = false;
        try {
            const std::uint64_t length = GetFileLength(m_file);
            if (length >= kFrameSize) {
                SetFilePosition(m_file, length - kFrameSize);
                Frame end;
                ended = ReadFileEnd(end, m_file);
            }
        } catch (const CQADOBaseException&) {
            ended = false;
        }
        if (!ended) {
            QADOLog::LogException(
                CQADOContentException(133, kSource, 216, m_fullPath + " : missing file end identifier"),
                kQADOLogWarning);
            const int repaired = Repair();
            if (repaired != 0) {
                return repaired;
            }
        }
    }
    SeekToFirstRecord();
    return 0;
}

int CAcquisitionReadableFile::Repair()
{
    m_file.Close();
    const std::string repairPath = m_fullPath + ".repair";
    const std::string corruptPath = m_fullPath + ".corrupt";
    int result = 0;
    if (!CopyToNewFile(m_fullPath, repairPath)) {
        result = kRepairMoveFailed;
    } else {
        bool rebuilt = true;
        if (m_kind != SideFileKind::Extension) {
            try {
                RebuildRepairCopy(repairPath);
            } catch (...) {
                QADOLog::Log("could not repair tqf file " + m_fullPath, kQADOLogWarning);
                ::unlink(repairPath.c_str());
                rebuilt = false;
                result = kRebuildFailed;
            }
        }
        if (rebuilt) {
            if (std::rename(m_fullPath.c_str(), corruptPath.c_str()) != 0) {
                ::unlink(repairPath.c_str());
                result = kRepairMoveFailed;
            } else if (std::rename(repairPath.c_str(), m_fullPath.c_str()) != 0) {
                // Put the damaged file back rather than leave the analysis without it.
                std::rename(corruptPath.c_str(), m_fullPath.c_str());
                result = kRepairMoveFailed;
            } else {
                QADOLog::Log("repaired tqf file " + m_fullPath + ", damaged file kept as " + corruptPath,
                             kQADOLogWarning);
            }
        }
    }
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        return kOpenFailed;
    }
    return result;
}

void CAcquisitionReadableFile::RebuildRepairCopy(const std::string& repairPath)
{
    CFileAccessLOWSTDIO copy;
    if (!copy.Open(repairPath, CFileAccessLOWSTDIO::ReadWrite)) {
        return;
    }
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
        return;
    }
    std::array<std::uint8_t, kIndexEntrySize> entry{};
    const auto entryParser = isIndex ? RawParser(entry.data(), entry.size()) : AnyPayloadParser();
    std::uint64_t end = GetFilePosition(copy);
    while (reader.ReadTolerant(copy, entryParser) == kRecordRead) {
        end = GetFilePosition(copy);
    }
    if (end == 0) {
        return;
    }
    SetFilePosition(copy, end);
    WriteFileEnd(copy);
    const std::uint64_t cut = GetFilePosition(copy);
    if (::ftruncate(copy.GetHandle(), static_cast<off_t>(cut)) != 0 || ::fsync(copy.GetHandle()) != 0) {
        throw CQADOFileException(112, kSource, 305, repairPath, "could not cut the repaired file");
    }
    if (!copy.Close()) {
        throw CQADOFileException(112, kSource, 308, repairPath, "could not close the repaired file");
    }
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
