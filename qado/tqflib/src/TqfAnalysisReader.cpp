#include "tqflib/TqfAnalysisReader.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfFileHelper.h"
#include "tqflib/TqfRecordReader.h"
#include "ztl/FileBinary.h"
#include "ztl/FileHelper.h"
#include "ztl/LittleEndian.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CGuid;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

constexpr const char* kSource = "tqfanalysisread";
constexpr const char* kIndexFileName = "analysis.tqf_idx";

// Offsets of the signature record: meta-information head, quick-info table, index table.
constexpr std::size_t kSignatureMetaInfo = 12;
constexpr std::size_t kSignatureQuickInfo = 20;
constexpr std::size_t kSignatureIndexTable = 28;
constexpr std::size_t kHeaderCompressionFlag = 74;

// The type half of the record head at the file position; the position is left where it was.
std::uint16_t PeekRecordType(CFileAccessLOWSTDIO& file)
{
    const std::uint64_t position = GetFilePosition(file);
    std::uint8_t head[kRecordHeadSize] = {};
    ReadFromFile(file, head, sizeof head);
    SetFilePosition(file, position);
    return DecodeLittleEndian<std::uint16_t>(head + 4);
}

// The transformator a part of the spectrum converts its positions with: none without a calibration block.
kvra::calibration::ICalibrationTransformatorPtr TransformatorOf(const CSpectrumConditionImpl& condition)
{
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    if (condition.GetCalibrationBlock() != nullptr) {
        condition.GetCalibration(transformator);
    }
    return transformator;
}

// Loads the line or scan part at `offset` under the new object's own lock; an absent part (offset 0) is a warning
// and gives an empty handle with both indices 0.
template <class Part, class Load>
std::shared_ptr<Part> LoadSpectrumPart(CFileAccessLOWSTDIO& file, std::uint64_t offset, const char* kind,
                                       std::uint32_t pos, const CSpectrumConditionImpl& condition,
                                       std::uint32_t& spectrumIndex, std::uint32_t& block, Load load)
{
    if (offset == 0) {
        spectrumIndex = 0;
        block = 0;
        QADOLog::LogException(CQADOContentException(135, kSource, 60, std::string("no tqf ") + kind +
                                                                          " spectrum with index: " + std::to_string(pos)),
                              kQADOLogWarning);
        return nullptr;
    }
    SetFilePosition(file, offset);
    auto part = std::make_shared<Part>(TransformatorOf(condition));
    std::lock_guard objectLock(part->Mutex());
    const auto [spectrum, blockNumber] = load(file, *part);
    spectrumIndex = spectrum - 1;
    block = blockNumber - 1;
    return part;
}

// A single record loaded anew at `offset`; without an offset `out` is left as it was.
template <class Record, class Out>
void LoadRecordAt(CFileAccessLOWSTDIO& file, std::uint64_t offset, Out& out,
                  void (*load)(CFileAccessLOWSTDIO&, Record&))
{
    if (offset == 0) {
        return;
    }
    SetFilePosition(file, offset);
    auto loaded = std::make_shared<Record>();
    load(file, *loaded);
    out = loaded;
}

void CheckSameSpectrum(std::uint32_t reference, std::uint32_t other)
{
    if (reference != other) {
        throw CQADOContentException(32, kSource, 60, "identifier mismatch");
    }
}

}  // namespace

bool IsCompatibilitySoftware(const std::string& software, const std::string& version)
{
    if (software != kCompatibleAcquisitionSoftware) {
        return false;
    }
    int major = 0;
    char separator = 0;
    int minor = 0;
    return std::sscanf(version.c_str(), "%d%c%d", &major, &separator, &minor) == 3 && major == 2 &&
           separator == '.' && minor < 3;
}

CAnalysisReadImpl::CAnalysisReadImpl(const std::string& path, CompressorManager* manager) : m_directory(path)
{
    std::lock_guard lock(m_mutex);
    m_header = MakeHeaderRecord(CGuid(), 0);
    Open(manager != nullptr ? *manager : CompressorManager::Instance());
}

void CAnalysisReadImpl::Open(CompressorManager& manager)
{
    const bool beingWritten = CheckForReading(m_fullPath, m_directory, "analysis.tqf");
    if (!m_file.Open(m_fullPath, CFileAccessLOWSTDIO::ReadShared)) {
        throw CQADOFileException(129, kSource, 95, m_fullPath, "opening TQF analysis error");
    }
    OpenIndexFile(beingWritten);
    if (PeekRecordType(m_file) != kTypeSignature) {
        throw CQADOContentException(133, kSource, 99, m_fullPath + " not a TQF analysis");
    }
    ReadOpeningRecords(manager);
    m_index.SetAnalysisFileLength(GetFileLength(m_file));
    if (m_indexOpenCode == 0) {
        if (m_indexFile.GetGuid() != m_guid) {
            throw CQADOContentException(131, kSource, 105, "container index guid mismatch");
        }
        m_indexHeadRead = ReadIndexFileHeader(m_indexFile.GetFile(), m_indexReader);
        ReadNewIndexEntries();
    } else {
        UseInFileIndex();
    }
    if (!LoadMetaInfo()) {
        throw CQADOContentException(144, kSource, 114, m_fullPath + " could not open analysis meta info");
    }
}

void CAnalysisReadImpl::OpenIndexFile(bool beingWritten)
{
    const auto open = [this] {
        m_indexOpenCode = m_indexFile.Open(m_directory, kIndexFileName);
        return m_indexOpenCode == 0;
    };
    if (!open()) {
        QADOLog::LogException(
            CQADOFileException(m_indexOpenCode, kSource, 123, m_directory + "/" + kIndexFileName, "index open failed"),
            kQADOLogMessage);
    }
    if (!beingWritten || m_indexOpenCode == 0) {
        return;
    }
    for (int retry = 0; retry < kWaitRetries; ++retry) {
        Sleep(std::chrono::milliseconds(kWaitMilliseconds));
        if (open()) {
            return;
        }
    }
    throw CQADOContentException(1796, kSource, 136, m_fullPath + " reading during acquistion not possible");
}

void CAnalysisReadImpl::ReadOpeningRecords(CompressorManager& manager)
{
    ReadFromFile(m_file, m_signature.data(), m_signature.size());
    CheckRecordHeader(m_signature.data(), kTypeSignature, m_signature.size());
    if (PeekRecordType(m_file) == kTypeHeader) {
        ReadFromFile(m_file, m_header.data(), m_header.size());
        CheckRecordHeader(m_header.data(), kTypeHeader, GetFilePosition(m_file));
        m_guid = HeaderRecordGuid(m_header);
    }
    if (m_header[kHeaderCompressionFlag] != 2 || PeekRecordType(m_file) != kTypeResourceDescriptors) {
        return;
    }
    const CRecordBytes descriptors = ReadRecord(m_file, kTypeResourceDescriptors, 12);
    LoadResourceDescriptors(CRecordView(descriptors, "resource descriptors"), m_descriptors);
    for (const auto& descriptor : m_descriptors) {
        if (descriptor.resourceType != kTypeScanSpectrum) {
            continue;
        }
        if (!manager.HasCompressor(descriptor.guid)) {
            throw CQADOCompressionException(1798, kSource, 157,
                                            "the following compressor is missing to read scan data : " +
                                                descriptor.text,
                                            descriptor.guid.ToString());
        }
        m_compressor = manager.GetCompressor(descriptor.guid);
        break;
    }
}

void CAnalysisReadImpl::UseInFileIndex()
{
    const auto offset = [this](std::size_t at) { return DecodeLittleEndian<std::uint64_t>(m_signature.data() + at); };
    if (offset(kSignatureIndexTable) == 0) {
        throw CQADOContentException(133, kSource, 170, m_fullPath + " missing index");
    }
    SetFilePosition(m_file, offset(kSignatureIndexTable));
    IndexTable table;
    table.Load(CRecordView(ReadRecord(m_file, kTypeIndexTable, 64), "index table"));
    m_index.BuildFromTable(table);
    if (offset(kSignatureQuickInfo) == 0) {
        throw CQADOContentException(133, kSource, 177, m_fullPath + " missing q-information");
    }
    SetFilePosition(m_file, offset(kSignatureQuickInfo));
    QuickInfoTableHead head;
    std::vector<QuickInfoEntry> entries;
    LoadQuickInfoTable(CRecordView(ReadRecord(m_file, kTypeQuickInfoTable, 20), "quick-info table"), head, entries);
    m_quickInfo = std::make_shared<CQuickInfoCollectionImpl>(head, entries);
    if (offset(kSignatureMetaInfo) == 0) {
        throw CQADOContentException(133, kSource, 186, m_fullPath + " missing analysis header");
    }
    m_index.SetMetaInfoOffset(offset(kSignatureMetaInfo));
}

void CAnalysisReadImpl::ReadNewIndexEntries()
{
    if (m_indexOpenCode != 0 || !m_indexHeadRead) {
        return;
    }
    IndexFileEntry entry;
    while (ReadIndexFileEntry(m_indexFile.GetFile(), m_indexReader, entry)) {
        m_index.AddIndexEntry(entry.resourceType, entry.identifier, entry.offset);
    }
}

bool CAnalysisReadImpl::LoadMetaInfo()
{
    if (m_index.MetaInfoOffset() == 0) {
        if (m_indexOpenCode != 0) {
            return false;
        }
        for (int retry = 0; retry < kWaitRetries && m_index.MetaInfoOffset() == 0; ++retry) {
            Sleep(std::chrono::milliseconds(kWaitMilliseconds));
            // The file has grown since it was opened: the index may now name records beyond the old length.
            m_index.SetAnalysisFileLength(GetFileLength(m_file));
            ReadNewIndexEntries();
        }
        if (m_index.MetaInfoOffset() == 0) {
            return false;
        }
    }
    SetFilePosition(m_file, m_index.MetaInfoOffset());
    auto metaInfo = std::make_shared<CAnalysisMetaInfoImpl>();
    {
        std::lock_guard metaLock(metaInfo->Mutex());
        LoadAnalysisMetaInfo(m_file, *metaInfo);
        const std::string calibration = JoinPathNoCase(m_directory, "calib.bin");
        if (KVRA::ZTL::GENERIC::CFileHelper::CheckExists(calibration)) {
            // A FIFO or device in its place would make the reading wait for ever.
            if (!IsExistingFile(calibration)) {
                throw CQADOFileException(98, kSource, 256, calibration, "calib.bin is not a regular file");
            }
            KVRA::ZTL::GENERIC::IFileBinary stream(calibration);
            metaInfo->LoadReferenceCalibratorMap(stream);
        }
    }
    m_metaInfo = metaInfo;
    m_timeBase = static_cast<std::int32_t>(m_metaInfo->GetTimeBase());
    m_compatibility =
        IsCompatibilitySoftware(m_metaInfo->GetText(kSoftwareText), m_metaInfo->GetText(kSoftwareVersionText));
    return true;
}

std::array<std::int32_t, 4> CAnalysisReadImpl::GetAnalysisDescriptor()
{
    return QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        return std::array<std::int32_t, 4>{0, m_index.Spectra().size() > 1 ? 2 : 1, 0, 0};
    });
}

bool CAnalysisReadImpl::IsAcquisitionRunning()
{
    return QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        return IsFileBeingWritten(m_fullPath);
    });
}

void CAnalysisReadImpl::Refresh()
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        if (m_indexOpenCode == 0) {
            m_index.SetAnalysisFileLength(GetFileLength(m_file));
            ReadNewIndexEntries();
        }
    });
}

void CAnalysisReadImpl::GetInstrumentInfo(READ::InstrumentInfoPtr& info)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadRecordAt<CInstrumentInfoImpl>(m_file, m_index.InstrumentInfoOffset(), info, LoadInstrumentInfo);
    });
}

void CAnalysisReadImpl::GetAnalysisCondition(READ::AnalysisConditionPtr& condition)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadRecordAt<CAnalysisConditionImpl>(m_file, m_index.AnalysisConditionOffset(), condition, LoadAnalysisCondition);
    });
}

void CAnalysisReadImpl::GetQuickInfoCollection(READ::QuickInfoCollectionPtr& collection)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        if (!m_quickInfo) {
            m_quickInfo = std::make_shared<CQuickInfoCollectionImpl>(m_directory, m_timeBase, m_compatibility);
        }
        collection = m_quickInfo;
    });
}

void CAnalysisReadImpl::GetNumberOfSegments(std::uint32_t& count)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        count = static_cast<std::uint32_t>(m_index.Segments().size());
    });
}

void CAnalysisReadImpl::GetSegment(std::uint32_t& segmentIndex, READ::SegmentConditionPtr& condition,
                                   std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.Segments().size(), "CAnalysisReadImpl::GetSegment");
        SetFilePosition(m_file, m_index.Segments()[pos]);
        auto loaded = std::make_shared<CSegmentConditionImpl>(m_metaInfo->GetParameterTypeList());
        LoadSegmentCondition(m_file, *loaded);
        segmentIndex = loaded->segmentId - 1;
        condition = loaded;
    });
}

void CAnalysisReadImpl::GetNumberOfSpectra(std::uint32_t& count)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        count = static_cast<std::uint32_t>(m_index.Spectra().size());
    });
}

void CAnalysisReadImpl::HasPart(bool& present, std::uint32_t pos, std::uint64_t SpectrumIndexEntry::*part,
                                const char* text)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.Spectra().size(), text);
        present = m_index.Spectra()[pos].*part != 0;
    });
}

void CAnalysisReadImpl::HasScanSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::scan, "CAnalysisReadImpl::HasScanSpectrum");
}

void CAnalysisReadImpl::HasLineSpectrum(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::line, "CAnalysisReadImpl::HasLineSpectrum");
}

void CAnalysisReadImpl::HasSpectrumExtension(bool& present, std::uint32_t pos)
{
    HasPart(present, pos, &SpectrumIndexEntry::extension, "CAnalysisReadImpl::HasSpectrumExtension");
}

std::shared_ptr<CSpectrumConditionImpl> CAnalysisReadImpl::LoadCondition(std::uint32_t pos,
                                                                                 std::uint32_t& spectrumIndex,
                                                                                 std::uint32_t& segmentIndex)
{
    const std::uint64_t offset = m_index.Spectra()[pos].condition;
    if (offset == 0) {
        spectrumIndex = 0;
        segmentIndex = 0;
        throw CQADOContentException(133, kSource, 337, "missing spectrum condition");
    }
    SetFilePosition(m_file, offset);
    auto condition = std::make_shared<CSpectrumConditionImpl>(m_timeBase, m_metaInfo->GetParameterTypeList());
    LoadSpectrumCondition(m_file, *condition);
    spectrumIndex = condition->spectrumId - 1;
    segmentIndex = condition->segmentId - 1;
    return condition;
}

std::shared_ptr<CLineSpectrumImpl> CAnalysisReadImpl::LoadLine(std::uint32_t pos,
                                                               const CSpectrumConditionImpl& condition,
                                                               std::uint32_t& spectrumIndex, std::uint32_t& block)
{
    return LoadSpectrumPart<CLineSpectrumImpl>(m_file, m_index.Spectra()[pos].line, "line", pos, condition,
                                               spectrumIndex, block, [](CFileAccessLOWSTDIO& file, auto& line) {
                                                   LoadLineSpectrum(file, line);
                                                   return std::pair(line.spectrumId, line.blockId);
                                               });
}

std::shared_ptr<CScanSpectrumImpl> CAnalysisReadImpl::LoadScan(std::uint32_t pos,
                                                               const CSpectrumConditionImpl& condition,
                                                               std::uint32_t& spectrumIndex, std::uint32_t& block)
{
    return LoadSpectrumPart<CScanSpectrumImpl>(
        m_file, m_index.Spectra()[pos].scan, "scan", pos, condition, spectrumIndex, block,
        [this](CFileAccessLOWSTDIO& file, auto& scan) {
            LoadScanSpectrum(file, scan, m_compressor.get());
            return std::pair(scan.Block().spectrumId, scan.Block().blockId);
        });
}

bool CAnalysisReadImpl::LoadExtension(std::uint32_t pos, READ::ExtensionPtr& extension, std::uint32_t& spectrumIndex,
                                      std::uint32_t& block)
{
    const std::uint64_t offset = m_index.Spectra()[pos].extension;
    if (offset == 0) {
        return false;
    }
    SetFilePosition(m_file, offset);
    auto loaded = std::make_shared<CExtensionDataImpl>();
    {
        std::lock_guard objectLock(loaded->Mutex());
        LoadExtensionData(m_file, *loaded);
    }
    spectrumIndex = loaded->spectrumId - 1;
    block = loaded->blockId - 1;
    extension = loaded;
    return true;
}

void CAnalysisReadImpl::LoadParts(std::uint32_t pos, READ::SpectrumConditionPtr& condition,
                                  std::uint32_t& spectrumIndex, std::uint32_t& segmentIndex,
                                  const PartRequest& request)
{
    CheckIndex(pos, m_index.Spectra().size(), "CAnalysisReadImpl::GetSpectrumCondition");
    const auto loaded = LoadCondition(pos, spectrumIndex, segmentIndex);
    condition = loaded;
    const std::uint32_t reference = spectrumIndex;
    std::uint32_t partSpectrum = 0;
    if (request.line != nullptr) {
        *request.line = LoadLine(pos, *loaded, partSpectrum, *request.lineBlock);
        if (*request.line) {
            CheckSameSpectrum(reference, partSpectrum);
        }
    }
    if (request.scan != nullptr) {
        *request.scan = LoadScan(pos, *loaded, partSpectrum, *request.scanBlock);
        if (*request.scan) {
            CheckSameSpectrum(reference, partSpectrum);
        }
    }
    if (request.extension != nullptr) {
        std::uint32_t extensionSpectrum = reference;
        LoadExtension(pos, *request.extension, extensionSpectrum, *request.extensionBlock);
        CheckSameSpectrum(reference, extensionSpectrum);
    }
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {nullptr, nullptr, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrum(READ::ExtensionPtr& extension, std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.Spectra().size(), "CAnalysisReadImpl::GetSpectrum");
        std::uint32_t spectrumIndex = 0;
        LoadExtension(pos, extension, spectrumIndex, extensionBlock);
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {nullptr, nullptr, &scan, &scanBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::LineSpectrumPtr& line, std::uint32_t& lineBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        LoadParts(pos, condition, spectrumIndex, segmentIndex, {&line, &lineBlock});
    });
}

void CAnalysisReadImpl::GetSpectrum(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                    std::uint32_t& segmentIndex, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        CheckIndex(pos, m_index.Spectra().size(), "CAnalysisReadImpl::GetSpectrum");
        condition = LoadCondition(pos, spectrumIndex, segmentIndex);
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {&line, &lineBlock, nullptr, nullptr, &extension, &extensionBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {nullptr, nullptr, &scan, &scanBlock, &extension, &extensionBlock});
    });
}

void CAnalysisReadImpl::GetSpectrumParts(READ::SpectrumConditionPtr& condition, std::uint32_t& spectrumIndex,
                                         READ::LineSpectrumPtr& line, std::uint32_t& lineBlock,
                                         READ::ScanSpectrumPtr& scan, std::uint32_t& scanBlock,
                                         std::uint32_t& segmentIndex, READ::ExtensionPtr& extension,
                                         std::uint32_t& extensionBlock, std::uint32_t pos)
{
    QADOGuard([&] {
        std::lock_guard lock(m_mutex);
        LoadParts(pos, condition, spectrumIndex, segmentIndex,
                  {&line, &lineBlock, &scan, &scanBlock, &extension, &extensionBlock});
    });
}

}  // namespace KVRA::QADO::TQF
