/*
 * Writes one analysis as a .tqf data file plus two side files, analysis.tqf_idx and
 * analysis.tqf_xtr, created in the same directory. The constructor opens and locks the data file,
 * chooses a compressor, writes the opening signature, header and resource descriptors, then starts
 * each side file with a head record. Every record then goes through WriteRecord, which runs the
 * set, quick-info and write visitors in that order and returns the data-file position taken before
 * they ran. AddIndexEntry logs that position in the index side file and in an in-memory table.
 * Close appends the quick-info and index tables and then rewrites the signature at offset 0 so it
 * points at them.
 */
#include "tqflib/TqfAnalysisWriter.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfFileHelper.h"
#include "ztl/FileBinary.h"

#include <boost/core/demangle.hpp>

#include <limits>
#include <typeinfo>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CGuid;
using KVRA::ZTL::GENERIC::EncodeLittleEndian;

namespace {

// Source name passed to every exception and log entry raised in this file.
constexpr const char* kSource = "tqfanalysiswriter";
// Fixed byte allowance added to each spectrum's disk-space estimate before the estimate is
// doubled.
constexpr std::uint64_t kSpectrumMargin = 500000;

}  // namespace

// The unnamed int32_t argument is ignored. The header is built here from the new guid before
// SetupCompression, which may patch it. SetupCompression also runs before WriteOpeningRecords, so
// the patched header and any compressor descriptor are what reach the file. Open and lock failures
// throw, so a constructed writer always holds an open, locked data file.
CAnalysisWriteImpl::CAnalysisWriteImpl(std::uint32_t creationValue, const std::string& directory,
                                       const std::string& stem, std::int32_t, CompressorManager* manager)
    : m_directory(directory), m_guid(CGuid::Create()), m_setVisitor(JoinPath(directory, stem + ".tqf"), creationValue)
{
    m_header = MakeHeaderRecord(m_guid);
    CheckForWriting(m_directory, stem + ".tqf");
    const std::string path = JoinPath(m_directory, stem + ".tqf");
    // The file is opened for read-write so that Close and WriteAnalysisMetaInfo can seek back to
    // offset 0 and overwrite the signature.
    if (!m_data.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate)) {
        throw CQADOFileException(98, kSource, 41, path, "CAnalysisWriteImpl::CAnalysisWriteImpl");
    }
    if (!HoldWriterLock(m_data)) {
        throw CQADOFileException(128, kSource, 44, m_directory, "CheckForWriting failed");
    }
    // With no manager supplied, the process-wide CompressorManager instance is used.
    SetupCompression(manager != nullptr ? *manager : CompressorManager::Instance());
    // These calls only reserve capacity as a sizing hint; the containers still start empty.
    m_quickInfoEntries.reserve(10000);
    m_indexTable.lists[0].reserve(100);
    m_indexTable.lists[1].reserve(10000);
    m_indexTable.lists[2].reserve(10000);
    m_indexTable.lists[3].reserve(10000);
    m_indexTable.lists[4].reserve(100);
    // The signature written now carries whatever positions are held at this point. It is
    // overwritten later, once the meta-info, quick-info and index positions are known.
    WriteOpeningRecords();
    CreateIndexFiles();
}

// Close can throw, for example from file writes, and a destructor must not let that escape, so any
// failure is swallowed here.
CAnalysisWriteImpl::~CAnalysisWriteImpl()
{
    try {
        Close();
    } catch (...) {
        // The side files still get their file-end records when they are released.
    }
}

// Uses the manager's selected compressor. When none is selected, it enables the standard one and
// uses that instead. It returns without any change when the guid is nil, compression is disabled
// or no compressor is found. Otherwise the write visitor gets the compressor, header byte 74
// becomes 2, and a scan-spectrum resource descriptor records the compressor's guid and
// description.
void CAnalysisWriteImpl::SetupCompression(CompressorManager& manager)
{
    CGuid guid;
    if (!manager.GetSelectedGuid(guid)) {
        CGuid standard;
        if (manager.GetStandardGuid(standard)) {
            manager.EnableCompression(standard, true);
            guid = standard;
        }
    }
    if (guid.IsNil() || !manager.IsCompressionEnabled()) {
        return;
    }
    const ICompressorPtr compressor = manager.GetCompressor(guid);
    if (!compressor) {
        return;
    }
    m_writeVisitor.SetCompressor(compressor);
    m_header[74] = 2;
    ResourceDescriptor descriptor;
    descriptor.resourceType = kTypeScanSpectrum;
    std::string text;
    compressor->GetGuid(text);
    descriptor.guid = CGuid(text);
    compressor->GetDescription(descriptor.text);
    m_descriptors.push_back(std::move(descriptor));
}

// Layout is the length 36 at offset 0, the type tag at 4 and the format word at 8. Three 8-byte
// positions follow: meta info at 12, quick info at 20 and index at 28. The last one ends at 12 + 3
// × 8 = 36.
std::array<std::uint8_t, 36> CAnalysisWriteImpl::Signature() const
{
    std::array<std::uint8_t, 36> bytes{};
    EncodeLittleEndian(std::uint32_t{36}, bytes.data());
    EncodeLittleEndian(MakeTag(kTypeSignature), bytes.data() + 4);
    EncodeLittleEndian(kFormatVersionWord, bytes.data() + 8);
    EncodeLittleEndian(m_metaInfoPosition, bytes.data() + 12);
    EncodeLittleEndian(m_quickInfoPosition, bytes.data() + 20);
    EncodeLittleEndian(m_indexPosition, bytes.data() + 28);
    return bytes;
}

// Writes signature, header and descriptors from offset 0 in that order. The data file then sits at
// the position where the first content record will start.
void CAnalysisWriteImpl::WriteOpeningRecords()
{
    SetFilePosition(m_data, 0);
    const auto signature = Signature();
    WriteFileAll(m_data, signature.data(), signature.size());
    WriteFileAll(m_data, m_header.data(), m_header.size());
    CRecordWriter descriptors;
    EncodeResourceDescriptors(descriptors, m_descriptors);
    WriteFileAll(m_data, descriptors.Bytes().data(), descriptors.Size());
}

// Each side file is created under a fixed name tagged with this analysis's guid. Disk space is
// ensured before its framed head record is written.
void CAnalysisWriteImpl::CreateIndexFiles()
{
    m_indexFile.Create(m_directory, "analysis.tqf_idx", m_guid);
    const auto indexHead = IndexHeadRecord();
    m_indexFile.EnsureDiskSpace(indexHead.size());
    WriteFramedRecord(m_indexFile.GetFile(), m_scratch, indexHead.data(), indexHead.size());
    m_quickInfoFile.Create(m_directory, "analysis.tqf_xtr", m_guid);
    const auto quickInfoHead = QuickInfoHeadRecord();
    m_quickInfoFile.EnsureDiskSpace(quickInfoHead.size());
    WriteFramedRecord(m_quickInfoFile.GetFile(), m_scratch, quickInfoHead.data(), quickInfoHead.size());
}

// A null record throws with the demangled record type name; the const char* argument is unused.
// The position is read before the visitors run, so it marks where this record begins. The set
// visitor runs first, and callers read the numbers it assigns, such as lastSpectrum, once
// WriteRecord returns.
template <class Record>
std::uint64_t CAnalysisWriteImpl::WriteRecord(const std::shared_ptr<Record>& record, const char*)
{
    if (!record) {
        throw CQADOBaseException(1, kSource, 139, boost::core::demangle(typeid(Record).name()));
    }
    const std::uint64_t position = GetFilePosition(m_data);
    record->Accept(m_setVisitor);
    record->Accept(m_quickInfoVisitor);
    record->Accept(m_writeVisitor);
    return position;
}

// The per-type counter is post-incremented, so entries of one type are numbered 0, 1, 2 in write
// order. Each entry is framed into the index side file. Only segment, spectrum-condition, scan,
// line and extension entries are mirrored into the in-memory table, under slots 0, 1, 2, 3 and 5.
// Instrument info, analysis condition and meta info reach only the side file.
void CAnalysisWriteImpl::AddIndexEntry(std::uint16_t type, std::uint32_t identifier, std::uint64_t position)
{
    IndexFileEntry entry{type, identifier, m_indexCounters[type]++, position};
    const auto bytes = entry.Encode();
    m_indexFile.EnsureDiskSpace(bytes.size());
    WriteFramedRecord(m_indexFile.GetFile(), m_scratch, bytes.data(), bytes.size());
    switch (type) {
    case kTypeSegmentCondition:
        m_indexTable.lists[0].emplace_back(identifier, position);
        break;
    case kTypeSpectrumCondition:
        m_indexTable.lists[1].emplace_back(identifier, position);
        break;
    case kTypeScanSpectrum:
        m_indexTable.lists[2].emplace_back(identifier, position);
        break;
    case kTypeLineSpectrum:
        m_indexTable.lists[3].emplace_back(identifier, position);
        break;
    case kTypeExtensionData:
        m_indexTable.lists[5].emplace_back(identifier, position);
        break;
    default:
        break;
    }
}

// Every write path calls this, so any write after Close, including the Close forced by a
// disk-space failure, throws instead of appending.
void CAnalysisWriteImpl::RefuseWhenClosed() const
{
    if (m_closed) {
        throw CQADOContentException(1281, kSource, 178, "analysis already finished");
    }
}

// A null info and a second call both log the same warning and return without writing. The entry
// uses identifier 0 because only one is allowed.
void CAnalysisWriteImpl::WriteInstrumentInfo(const WRITE::InstrumentInfoPtr& info)
{
    QADOGuard([&] {
        RefuseWhenClosed();
        if (!info || m_instrumentWritten) {
            QADOLog::Log("TQF: attempted to write instrument info twice", kQADOLogWarning);
            return;
        }
        const std::uint64_t position = WriteRecord(info, "IInstrumentInfo");
        m_instrumentWritten = true;
        AddIndexEntry(kTypeInstrumentInfo, 0, position);
    });
}

// Same rules as instrument info: at most one condition, null is skipped with a warning, and the
// index identifier is 0.
void CAnalysisWriteImpl::WriteAnalysisCondition(const WRITE::AnalysisConditionPtr& condition)
{
    QADOGuard([&] {
        RefuseWhenClosed();
        if (!condition || m_conditionWritten) {
            QADOLog::Log("TQF: attempted to write analysis condition twice", kQADOLogWarning);
            return;
        }
        const std::uint64_t position = WriteRecord(condition, "IAnalysisCondition");
        m_conditionWritten = true;
        AddIndexEntry(kTypeAnalysisCondition, 0, position);
    });
}

// There is no null check here; a null metaInfo throws inside WriteRecord.
void CAnalysisWriteImpl::WriteAnalysisMetaInfo(const WRITE::AnalysisMetaInfoPtr& metaInfo)
{
    QADOGuard([&] {
        RefuseWhenClosed();
        if (m_metaInfoWritten) {
            QADOLog::Log("TQF: attempted to write analysis meta information twice", kQADOLogWarning);
            return;
        }
        m_metaInfoPosition = WriteRecord(metaInfo, "IAnalysisMetaInfo");
        m_metaInfoWritten = true;
        // The signature is rewritten at offset 0 so that it holds the new meta-info position. The
        // saved end position is then restored so later records append rather than overwrite.
        const std::uint64_t end = GetFilePosition(m_data);
        SetFilePosition(m_data, 0);
        const auto signature = Signature();
        WriteFileAll(m_data, signature.data(), signature.size());
        SetFilePosition(m_data, end);
        AddIndexEntry(kTypeMetaInfo, 0, m_metaInfoPosition);
        // The reference calibrator map goes to calib.bin in the same directory. Any std::exception
        // from creating or writing it is rethrown as a file exception carrying its message.
        try {
            KVRA::ZTL::GENERIC::OFileBinary file(JoinPath(m_directory, "calib.bin"), 2);
            metaInfo->WriteReferenceCalibratorMap(file);
        } catch (const std::exception& e) {
            throw CQADOFileException(98, kSource, 236, m_directory,
                                     std::string("could not create calibration information file: ") + e.what());
        }
    });
}

// Segment numbers start at 0 and count up with each call, and the index identifier is the number
// plus 1. For example, the first segment is 0 and is indexed as 1. The set visitor learns the
// segment before the record is written, and the caller's output is set only after both writes
// succeed.
void CAnalysisWriteImpl::AddSegment(std::uint32_t& segment, const WRITE::SegmentConditionPtr& condition)
{
    QADOGuard([&] {
        RefuseWhenClosed();
        const std::uint32_t number = m_segments++;
        m_setVisitor.currentSegment = number;
        const std::uint64_t position = WriteRecord(condition, "ISegmentCondition");
        AddIndexEntry(kTypeSegmentCondition, number + 1, position);
        segment = number;
    });
}

// The estimate sums the measured condition, scan and line sizes plus 20, every stored quick-info
// entry, the current index table and the margin, then doubles it. For example, 1000 + 50000 + 20 +
// 0 + 0 + 500000 = 551020 gives a requirement of 1102040 bytes.
void CAnalysisWriteImpl::CheckDiskSpace(const SpectrumParts& parts)
{
    RefuseWhenClosed();
    std::uint64_t pending = 0;
    const auto measure = [&](const auto& record) {
        if (record) {
            record->Accept(m_sizeVisitor);
            pending += m_sizeVisitor.size;
        }
    };
    measure(parts.condition);
    measure(parts.scan);
    measure(parts.line);
    pending += 20;
    for (const auto& entry : m_quickInfoEntries) {
        pending += entry.Size();
    }
    pending += m_indexTable.Size() + kSpectrumMargin;
    // When doubling would overflow, the requirement saturates at the largest uint64_t value.
    const std::uint64_t required =
        pending > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : 2 * pending;
    std::string message;
    // On too little or unknown space, the analysis is closed first, writing its tables and final
    // signature. Then it throws, and later writes are refused by RefuseWhenClosed.
    switch (TQF::CheckDiskSpace(m_directory, required, message)) {
    case kDiskSpaceTooLittle:
        Close();
        throw CQADOFileException(121, kSource, 286, m_directory, message);
    case kDiskSpaceUnknown:
        Close();
        throw CQADOFileException(127, kSource, 289, m_directory, "GetDiskFreeSpaceEx failed");
    default:
        break;
    }
}

// The spectrum output pointer is always written, and each other output pointer is written only
// when its part is present. A segment above the segment count is logged as a warning but still
// used.
void CAnalysisWriteImpl::AddSpectrumParts(const SpectrumNumbers& numbers, std::uint32_t segment,
                                          const SpectrumParts& parts)
{
    QADOGuard([&] {
        CheckDiskSpace(parts);
        if (segment > m_segments) {
            QADOLog::LogException(CQADOContentException(32, kSource, 302, " invalid segment"), kQADOLogWarning);
        }
        m_setVisitor.currentSegment = segment;
        // Bit 1 marks a scan part and bit 2 a line part, so a spectrum with both gets 3 and one
        // with neither gets 0.
        m_setVisitor.spectrumKind = (parts.scan ? 1u : 0u) | (parts.line ? 2u : 0u);
        // The reset ensures the quick-info entry collects only this spectrum's records.
        m_quickInfoVisitor.Reset();
        const std::uint64_t conditionAt = WriteRecord(parts.condition, "ISpectrumCondition");
        const std::uint32_t spectrum = m_setVisitor.lastSpectrum;
        *numbers.spectrum = spectrum;
        std::uint64_t scanAt = 0;
        std::uint64_t lineAt = 0;
        std::uint64_t extensionAt = 0;
        if (parts.scan) {
            scanAt = WriteRecord(parts.scan, "IScanSpectrum");
            *numbers.scan = m_setVisitor.lastScan;
        }
        if (parts.line) {
            lineAt = WriteRecord(parts.line, "ILineSpectrum");
            *numbers.line = m_setVisitor.lastLine;
        }
        if (parts.extension) {
            extensionAt = WriteRecord(parts.extension, "IExtension");
            *numbers.extension = m_setVisitor.lastExtension;
        }
        // The entry is kept in memory for the table Close writes and is also framed into the
        // quick-info side file at once. It is reset afterwards.
        m_quickInfoEntries.push_back(m_quickInfoVisitor.entry);
        CRecordWriter record;
        EncodeQuickInfoRecord(record, m_quickInfoVisitor.entry, m_quickInfoVisitor.extensions);
        m_quickInfoFile.EnsureDiskSpace(record.Size());
        WriteFramedRecord(m_quickInfoFile.GetFile(), m_scratch, record.Bytes().data(), record.Size());
        m_quickInfoVisitor.Reset();
        // All parts of one spectrum share one identifier, the spectrum number plus 1. For example,
        // spectrum 0 gets index entries with identifier 1, one for each part that is present.
        const std::uint32_t identifier = spectrum + 1;
        AddIndexEntry(kTypeSpectrumCondition, identifier, conditionAt);
        if (parts.scan) {
            AddIndexEntry(kTypeScanSpectrum, identifier, scanAt);
        }
        if (parts.line) {
            AddIndexEntry(kTypeLineSpectrum, identifier, lineAt);
        }
        if (parts.extension) {
            AddIndexEntry(kTypeExtensionData, identifier, extensionAt);
        }
    });
}

// Each overload forwards to AddSpectrumParts, passing null output pointers and null parts for
// whatever it does not take.
void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t segment,
                                     const WRITE::SpectrumConditionPtr& condition)
{
    AddSpectrumParts({&spectrum, nullptr, nullptr, nullptr}, segment, {condition, nullptr, nullptr, nullptr});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t segment,
                                     const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::LineSpectrumPtr& lineSpectrum)
{
    AddSpectrumParts({&spectrum, nullptr, &line, nullptr}, segment, {condition, nullptr, lineSpectrum, nullptr});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t segment,
                                     const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::ScanSpectrumPtr& scanSpectrum)
{
    AddSpectrumParts({&spectrum, &scan, nullptr, nullptr}, segment, {condition, scanSpectrum, nullptr, nullptr});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line,
                                     std::uint32_t segment, const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::ScanSpectrumPtr& scanSpectrum,
                                     const WRITE::LineSpectrumPtr& lineSpectrum)
{
    AddSpectrumParts({&spectrum, &scan, &line, nullptr}, segment, {condition, scanSpectrum, lineSpectrum, nullptr});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& extension, std::uint32_t segment,
                                     const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::ExtensionPtr& extensionData)
{
    AddSpectrumParts({&spectrum, nullptr, nullptr, &extension}, segment, {condition, nullptr, nullptr, extensionData});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& line, std::uint32_t& extension,
                                     std::uint32_t segment, const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::LineSpectrumPtr& lineSpectrum,
                                     const WRITE::ExtensionPtr& extensionData)
{
    AddSpectrumParts({&spectrum, nullptr, &line, &extension}, segment, {condition, nullptr, lineSpectrum, extensionData});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& extension,
                                     std::uint32_t segment, const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::ScanSpectrumPtr& scanSpectrum,
                                     const WRITE::ExtensionPtr& extensionData)
{
    AddSpectrumParts({&spectrum, &scan, nullptr, &extension}, segment, {condition, scanSpectrum, nullptr, extensionData});
}

void CAnalysisWriteImpl::AddSpectrum(std::uint32_t& spectrum, std::uint32_t& scan, std::uint32_t& line,
                                     std::uint32_t& extension, std::uint32_t segment,
                                     const WRITE::SpectrumConditionPtr& condition,
                                     const WRITE::ScanSpectrumPtr& scanSpectrum,
                                     const WRITE::LineSpectrumPtr& lineSpectrum,
                                     const WRITE::ExtensionPtr& extensionData)
{
    AddSpectrumParts({&spectrum, &scan, &line, &extension}, segment,
                     {condition, scanSpectrum, lineSpectrum, extensionData});
}

// A second call returns at once. The quick-info table is appended at the current end, then the
// index table, and both start positions are recorded. The signature at offset 0 is then rewritten
// with them. A failed file close is only logged, and the writer is still marked closed.
void CAnalysisWriteImpl::Close()
{
    if (m_closed) {
        return;
    }
    m_quickInfoPosition = GetFilePosition(m_data);
    CRecordWriter quickInfo;
    EncodeQuickInfoTable(quickInfo, m_quickInfoHead, m_quickInfoEntries);
    WriteFileAll(m_data, quickInfo.Bytes().data(), quickInfo.Size());
    m_indexPosition = GetFilePosition(m_data);
    CRecordWriter index;
    m_indexTable.Encode(index);
    WriteFileAll(m_data, index.Bytes().data(), index.Size());
    const std::uint64_t end = GetFilePosition(m_data);
    SetFilePosition(m_data, 0);
    const auto signature = Signature();
    WriteFileAll(m_data, signature.data(), signature.size());
    SetFilePosition(m_data, end);
    if (!m_data.Close()) {
        QADOLog::Log("TQF: could not close file in : " + m_directory, kQADOLogWarning);
    }
    m_closed = true;
}

}  // namespace KVRA::QADO::TQF
