#pragma once
// A side file written while an acquisition runs ("analysis.tqf_idx" or "analysis.tqf_xtr"): it opens with
// the framed side-file header and the framed copy of the analysis header, the owner appends framed records
// after a free-space check, and it closes with the file-end record. While it is open the writer holds the
// file's exclusive lock, so readers see it as being written.

#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSideFile.h"
#include "ztl/Guid.h"

#include <cstdint>
#include <string>

namespace KVRA::QADO::TQF {

class CAcquisitionWritableFile {
public:
    /// Index (0x7001) or quick-info (0x7003) side file; closed until Create.
    explicit CAcquisitionWritableFile(SideFileKind kind);
    /// Writes the file end (errors are swallowed) and closes the file.
    ~CAcquisitionWritableFile();
    CAcquisitionWritableFile(const CAcquisitionWritableFile&) = delete;
    CAcquisitionWritableFile& operator=(const CAcquisitionWritableFile&) = delete;

    /// Creates `fileName` in `directory` and writes its 152 opening bytes. CheckForWriting's errors (119,
    /// 125, 128) pass through; a file that will not open raises CQADOFileException 98; a short write 101.
    void Create(const std::string& directory, const std::string& fileName, const KVRA::ZTL::GENERIC::CGuid& guid);
    /// Returns when the volume has room for `count` bytes and a reserve of 1,000,000; otherwise writes the
    /// file end and raises CQADOFileException 121 (the check's message) or 127 "GetDiskFreeSpaceEx failed".
    void EnsureDiskSpace(std::uint64_t count);
    /// Writes {12, 0xBFA05003, 0} at the current position.
    void WriteFileEnd();

    /// The file the owner appends its framed records to.
    CFileAccessLOWSTDIO& GetFile() noexcept { return m_file; }
    const std::string& GetDirectory() const noexcept { return m_directory; }
    const KVRA::ZTL::GENERIC::CGuid& GetGuid() const noexcept { return m_guid; }

    /// Free space kept beyond every append.
    static constexpr std::uint64_t kDiskSpaceReserve = 1000000;

private:
    std::string m_directory;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    CFileAccessLOWSTDIO m_file;
    SideFileHeader m_header;
    std::array<std::uint8_t, kHeaderRecordSize> m_headerRecord{};
    CrcBufferAccess m_headerBuffer;
    CrcBufferAccess m_headerRecordBuffer;
};

}  // namespace KVRA::QADO::TQF
