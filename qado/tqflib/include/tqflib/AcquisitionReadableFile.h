#pragma once
// A side file read while an acquisition may still append to it. Opening waits a bounded time for the two
// leading records, checks the format version and, when no writer holds the file, that it ends with the
// file-end record. A side file left without that record is repaired: the damaged file is kept as
// "<name>.corrupt" (or "<name>.corrupt.<n>" when that name holds other bytes) and a copy cut back to its last
// complete entry takes its place. Repairs of one file by several processes take turns through the lock file
// "<name>.lock"; a repair that cannot rebuild the file leaves every file as it was. A repair rebuilds the file
// from every entry that reads whole: an entry damaged in the middle is left out, the entries after it are kept.
// When the repaired file cannot be written (a read-only folder, a lock file that cannot be had), the index and
// quick-info files are read as they stand, damaged entries passed over, and a warning says why.

#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSideFile.h"
#include "ztl/Guid.h"

#include <cstdint>
#include <string>

namespace KVRA::QADO::TQF {

/// How an open treats a side file whose opening records do not read.
enum class SideFileOpening {
    /// An acquisition may still be writing them: wait a bounded time, then raise (see Open).
    WaitForWriter,
    /// The analysis is closed and has its own tables to fall back on: no waiting and nothing raised; the open
    /// code says what is wrong (164 opening records that do not read, 304 another format version).
    AsItStands,
};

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
    /// With SideFileOpening::AsItStands nothing is waited for or raised: 164 and 304 are open codes then.
    /// A file that needed a repair that could not be written is open all the same (0), read as it stands
    /// (IsReadAsItStands); a repair that found nothing to keep gives its code and says why (GetFailure).
    int Open(const std::string& directory, const std::string& fileName,
             SideFileOpening opening = SideFileOpening::WaitForWriter);

    const KVRA::ZTL::GENERIC::CGuid& GetGuid() const noexcept { return m_guid; }
    /// True when the next record is the file-end record; waits for a writer that may still append.
    bool IsAtFileEnd();
    /// Sets the position to the header's first data record.
    void SeekToFirstRecord();

    CFileAccessLOWSTDIO& GetFile() noexcept { return m_file; }
    const std::string& GetDirectory() const noexcept { return m_directory; }
    const std::string& GetFullPath() const noexcept { return m_fullPath; }
    const SideFileHeader& GetHeader() const noexcept { return m_header; }
    /// The file lacks its file end and could not be repaired: nobody appends to it, and its entries are read
    /// passing over damaged ones (CFramedRecordReader::ReadNextIntact).
    bool IsReadAsItStands() const noexcept { return m_asItStands; }
    /// Why the last open failed, as "cannot repair <path>: <reason>"; empty when it did not fail in a repair.
    const std::string& GetFailure() const noexcept { return m_failure; }

    /// Waits of an open for the two leading records: retries and the sleep before each.
    static constexpr int kWaitRetries = 20;
    static constexpr int kWaitMilliseconds = 200;

private:
    /// A failed repair: its open code and why.
    struct RepairFailure {
        int code = 0;
        std::string reason;
    };

    int OpenAndCheck(const std::string& fileName, SideFileOpening opening);
    bool ReadLeadingRecords();
    bool HasFileEnd();
    /// Repairs the file and reopens it; the failure, when there is one, with its code 0 otherwise.
    RepairFailure Repair();
    RepairFailure ReplaceByRepairCopy(const std::string& repairPath);
    /// An empty reason when the copy was rebuilt; why not, when it lacks its leading or head records. Errors of
    /// the file raise.
    std::string RebuildRepairCopy(CFileAccessLOWSTDIO& copy);

    SideFileKind m_kind;
    std::string m_directory;
    std::string m_fullPath;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    CFileAccessLOWSTDIO m_file;
    SideFileHeader m_header;
    std::array<std::uint8_t, kHeaderRecordSize> m_headerRecord{};
    CFramedRecordReader m_reader;
    bool m_asItStands = false;
    std::string m_failure;
};

}  // namespace KVRA::QADO::TQF
