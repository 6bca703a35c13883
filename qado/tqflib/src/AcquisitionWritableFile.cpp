/*
 * Creates a side file for writing and guards its growth. Create normalises the directory, opens
 * the file, takes the writer lock and writes the framed side-file header and the framed header
 * record carrying the analysis GUID. Create must come first, since every other method works on the
 * file and directory it sets. EnsureDiskSpace and the destructor both end the file with its
 * file-end record: the first before it throws on a shortage, the second before it closes.
 */
#include "tqflib/AcquisitionWritableFile.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfFileHelper.h"

#include <limits>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "acquisitionwritablefile";

}  // namespace

CAcquisitionWritableFile::CAcquisitionWritableFile(SideFileKind kind)
    : m_headerRecord(MakeHeaderRecord(KVRA::ZTL::GENERIC::CGuid(), 0))
{
    m_header.tag = MakeTag(static_cast<std::uint16_t>(kind));
}

CAcquisitionWritableFile::~CAcquisitionWritableFile()
{
    if (m_file.IsOpen()) {
        try {
            WriteFileEnd();
        } catch (...) {
            // The file is closed whatever happens; a reader repairs a file without its end record.
        }
        m_file.Close();
    }
}

void CAcquisitionWritableFile::Create(const std::string& directory, const std::string& fileName,
                                      const KVRA::ZTL::GENERIC::CGuid& guid)
{
    m_directory = NormalizePath(directory);
    m_guid = guid;
    CheckForWriting(m_directory, fileName);
    const std::string path = JoinPathNoCase(m_directory, fileName);
    if (!m_file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate)) {
        throw CQADOFileException(98, kSource, 52, path, "CAcquisitionWritableFile::CAcquisitionWritableFile");
    }
    // Without the writer lock the file is closed before the throw, so no open handle is left
    // behind.
    if (!HoldWriterLock(m_file)) {
        m_file.Close();
        throw CQADOFileException(128, kSource, 56, m_directory, "CheckForWriting failed");
    }
    // Replaces the nil-GUID header record from the constructor with one carrying the caller's
    // GUID.
    m_headerRecord = MakeHeaderRecord(guid, kHeaderRecordSize);
    SetFilePosition(m_file, 0);
    m_header.size = kSideFileHeaderSize;
    m_header.firstRecord = kSideFileFirstRecord;
    const auto header = m_header.Encode();
    WriteFramedRecord(m_file, m_headerBuffer, header.data(), header.size());
    WriteFramedRecord(m_file, m_headerRecordBuffer, m_headerRecord.data(), m_headerRecord.size());
}

void CAcquisitionWritableFile::EnsureDiskSpace(std::uint64_t count)
{
    // Saturating add: a count within the reserve of the maximum asks for the maximum instead of
    // wrapping round to a small, satisfiable number.
    const std::uint64_t required = count > std::numeric_limits<std::uint64_t>::max() - kDiskSpaceReserve
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : count + kDiskSpaceReserve;
    std::string message;
    switch (CheckDiskSpace(m_directory, required, message)) {
    case kDiskSpaceEnough:
        return;
    case kDiskSpaceTooLittle:
        // The file-end record goes out before the throw, so the file written so far stays closed
        // off.
        WriteFileEnd();
        throw CQADOFileException(121, kSource, 78, m_directory, message);
    default:
        WriteFileEnd();
        throw CQADOFileException(127, kSource, 81, m_directory, "GetDiskFreeSpaceEx failed");
    }
}

void CAcquisitionWritableFile::WriteFileEnd()
{
    TQF::WriteFileEnd(m_file);
}

}  // namespace KVRA::QADO::TQF
