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
#include <optional>
#include <string>

namespace KVRA::QADO::TQF {

/// How an open treats a side file that a writer may no longer be appending to.
enum class SideFileOpening {
    /// An acquisition may still be writing it: wait a bounded time for opening records that do not read yet,
    /// then raise (see Open); a file nobody writes any more that lacks its file end is repaired.
    WaitForWriter,
    /// No writer holds the analysis, and the file is the only source of what it holds (an analysis whose
    /// acquisition stopped without closing it): nothing is waited for or raised, the open code and GetProblem
    /// say what is wrong (164 opening records that do not read, 304 another format version). A file without its
    /// file end is repaired, unless its head record does not read either; then, as when the repair cannot be
    /// written, it is read as it stands. Opening records that do not read leave the file open at code 164, to be
    /// read past them when the caller trusts its entries (ReadPastOpeningRecords).
    NoWriter,
    /// The analysis is closed and has its own tables to fall back on: nothing is waited for, raised or repaired;
    /// the open code and GetProblem say what is wrong, and a file without its file end is read as it stands
    /// (LacksFileEnd).
    AsItStands,
};

/// What is wrong with a side file whose header holds the format version word `found`, in words that follow its path:
/// "is of another format version (expected version : <the expected word as a signed number> got : <found>)".
std::string OtherVersionText(std::uint32_t found);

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
    /// With SideFileOpening::NoWriter and AsItStands nothing is waited for or raised: 164 and 304 are open codes
    /// then. A file that needed a repair that could not be written is open all the same (0), read as it stands
    /// (IsReadAsItStands); a repair that found nothing to keep gives its code and says why (GetFailure).
    int Open(const std::string& directory, const std::string& fileName,
             SideFileOpening opening = SideFileOpening::WaitForWriter);
    /// The container GUID the file must name when it is opened without waiting for a writer
    /// (SideFileOpening::NoWriter, AsItStands): a file of another analysis gives the open code 131 and is not
    /// repaired. Nil (the default) checks nothing.
    void ExpectGuid(const KVRA::ZTL::GENERIC::CGuid& guid) { m_expectedGuid = guid; }
    /// After an open with SideFileOpening::NoWriter that gave 164: the data records are read from where they
    /// follow the opening records of every side file (kSideFileFirstRecord), passing over what does not read.
    /// False when the file is not open.
    bool ReadPastOpeningRecords();

    /// The container GUID of the opening records; after opening records that do not read, the bytes where it
    /// stands (nil when the file is too short to hold them).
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
    /// Nobody appended to the file when it was opened: its data records are read passing over those that do not
    /// read (CFramedRecordReader::ReadNextIntact), whatever its file end says.
    bool IsReadPastDamage() const noexcept { return m_pastDamage; }
    /// Opened with SideFileOpening::AsItStands, the file lacks its file end.
    bool LacksFileEnd() const noexcept { return m_lacksFileEnd; }
    /// Why the last open failed, as "cannot repair <path>: <reason>"; empty when it did not fail in a repair.
    const std::string& GetFailure() const noexcept { return m_failure; }
    /// What is wrong with the file, in words that follow its path ("is missing", "is empty", "has opening records
    /// that do not read", ...): why the last open gave its code, or why the file is read as it stands; empty
    /// when nothing is.
    const std::string& GetProblem() const noexcept { return m_problem; }

    /// Waits of an open for the two leading records: retries and the sleep before each.
    static constexpr int kWaitRetries = 20;
    static constexpr int kWaitMilliseconds = 200;

private:
    /// A failed repair: its open code and why.
    struct RepairFailure {
        int code;
        std::string reason;
    };

    int OpenAndCheck(const std::string& fileName, SideFileOpening opening);
    bool ReadLeadingRecords();
    /// Says in m_problem why the opening records do not read; the GUID is taken from where it stands.
    void DescribeUnreadableOpening();
    /// Whether the head record of the index or quick-info file reads after the opening records.
    bool HeadRecordReads();
    bool HasFileEnd();
    /// Repairs the file that lacks its file end; a repair that cannot be written leaves it to be read as it
    /// stands, one that finds nothing to keep fails (m_failure, m_failureCode).
    void RepairOrReadAsItStands();
    /// Repairs the file and reopens it; the failure, when there is one (none: the file has its file end).
    std::optional<RepairFailure> Repair();
    /// Keeps the damaged file under a free name and puts the repair copy in its place; the failure, when there is
    /// one (everything is then as it was before).
    std::optional<RepairFailure> ReplaceByRepairCopy(const std::string& repairPath);
    /// An empty reason when the copy was rebuilt; why not, when it lacks its leading or head records. Errors of
    /// the file raise.
    std::string RebuildRepairCopy(CFileAccessLOWSTDIO& copy);

    SideFileKind m_kind;
    std::string m_directory;
    std::string m_fullPath;
    KVRA::ZTL::GENERIC::CGuid m_guid;
    KVRA::ZTL::GENERIC::CGuid m_expectedGuid;
    CFileAccessLOWSTDIO m_file;
    SideFileHeader m_header;
    std::array<std::uint8_t, kHeaderRecordSize> m_headerRecord{};
    CFramedRecordReader m_reader;
    bool m_asItStands = false;
    bool m_pastDamage = false;
    bool m_lacksFileEnd = false;
    std::string m_failure;
    int m_failureCode = 0;
    std::string m_problem;
};

}  // namespace KVRA::QADO::TQF
