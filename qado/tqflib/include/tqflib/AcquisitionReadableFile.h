#pragma once
// A side file read while an acquisition may still append to it. Opening waits a bounded time for the two
// leading records, checks the format version and, when no writer holds the file, that it ends with the
// file-end record. A side file left without that record is repaired: the damaged file is kept as
// "<name>.corrupt" (or "<name>.corrupt.<n>" when that name holds other bytes) and a copy cut back to its last
// complete entry takes its place. Repairs of one file by several processes take turns through the lock file
// "<name>.lock"; a repair that cannot rebuild the file leaves every file as it was.

#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSideFile.h"
#include "ztl/Guid.h"

#include <cstdint>
#include <string>

namespace KVRA::QADO::TQF {

class CAcquisitionReadableFile {
public:
    /// Index or quick-info side file; nothing is opened yet (see Open).
    explicit CAcquisitionReadableFile(SideFileKind kind);
    /// "extension.tqf" (or another file of that kind), opened at once; a nonzero open code raises
    /// CQADOFileException <code> "opening <path> for reading failed".
    CAcquisitionReadableFile(const std::string& directory, const std::string& fileName);
    ~CAcquisitionReadableFile() = default;
    CAcquisitionReadableFile(const CAcquisitionReadableFile&) = delete;
    CAcquisitionReadableFile& operator=(const CAcquisitionReadableFile&) = delete;

    /// Opens `fileName` in `directory` (or the file that `directory` names). 0: open, checked (or repaired)
    /// and positioned at the first data record; 98 the file would not open; 112 the repair could not
    /// rebuild it; 124 copying or moving during the repair failed; 120, 123, 124 from the path check.
    /// Raises CQADOContentException 1537 (a writer holds it) or 164 when the leading records are still
    /// incomplete after the wait, CQADOVersionException 304 for another format version.
    int Open(const std::string& directory, const std::string& fileName);

    const KVRA::ZTL::GENERIC::CGuid& GetGuid() const noexcept { return m_guid; }
    /// True when the next record is the file-end record; waits for a writer that may still append.
    bool IsAtFileEnd();
    /// Sets the position to the header's first data record.
    void SeekToFirstRecord();

    CFileAccessLOWSTDIO& GetFile() noexcept { return m_file; }
    const std::string& GetDirectory() const noexcept { return m_directory; }
    const std::string& GetFullPath() const noexcept { return m_fullPath; }
    const SideFileHeader& GetHeader() const noexcept { return m_header; }

    /// Waits of an open for the two leading records: retries and the sleep before each.
    static constexpr int kWaitRetries = 20;
    static constexpr int kWaitMilliseconds = 200;

private:
    int OpenAndCheck(const std::string& fileName);
    bool ReadLeadingRecords();
    bool HasFileEnd();
    int Repair();
    int ReplaceByRepairCopy(const std::string& repairPath);
    /// False when the copy lacks its leading records; errors of the file raise.
    bool RebuildRepairCopy(CFileAccessLOWSTDIO& copy);

    SideFileKind m_kind;
    std::string m_directory;
    std::string m_fullPath;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    CFileAccessLOWSTDIO m_file;
    SideFileHeader m_header;
    std::array<std::uint8_t, kHeaderRecordSize> m_headerRecord{};
    CFramedRecordReader m_reader;
};

}  // namespace KVRA::QADO::TQF
