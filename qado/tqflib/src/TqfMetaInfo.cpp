/*
 * Holds the analysis meta information record (analysis name, acquisition time, description texts,
 * parameter definitions and reference calibrators) and converts it to and from its binary form.
 * Encode writes a 60-byte head with the name, then a description child with a 64-byte head and its
 * texts, then the optional definition block and one block per reference calibrator. Load reads the
 * same head offsets and finds the children through a CChildMap. Reference calibrators are kept
 * both as information objects keyed by spectrum type and as serialised blobs; the blobs are what
 * Encode writes and what GetReferenceCalibrators rebuilds from. The parameter type list is built
 * lazily and cached under the mutex.
 */
#include "tqflib/TqfMetaInfo.h"

#include "calibration/ICalibrationTransformatorFactory.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadohelper/TimeHelper.h"
#include "ztl/ZtlException.h"

#include <limits>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CDateTime;
using KVRA::ZTL::GENERIC::CDateTimeTZI;

namespace {

constexpr const char* kSource = "tqfmetainfo";
constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();

std::uint64_t TextBytes(const std::string& text)
{
    // Texts are stored with a terminating zero and empty texts take no space: "abc" needs 4 bytes,
    // "" needs 0.
    return text.empty() ? 0 : text.size() + 1;
}

}  // namespace

CAnalysisMetaInfoImpl::CAnalysisMetaInfoImpl(std::uint32_t timeBase) : m_timeBase(timeBase)
{
    m_referenceKeys.reserve(10);
}

void CAnalysisMetaInfoImpl::SetParameterDefinitions(const ParameterDefinitionCollectionAllTypes& definitions)
{
    // New definitions are appended to any already present; null entries and entries that
    // FillDefinitionEntry rejects are skipped.
    if (!m_definitions) {
        m_definitions = std::make_shared<CVarTabDescBlock>();
    }
    try {
        for (const auto& [id, entry] : definitions) {
            if (!entry) {
                continue;
            }
            const auto [type, kind] = StoredTypeOf(entry->GetValueType());
            CVarTabDescEntry stored;
            if (FillDefinitionEntry(stored, *entry, type, kind)) {
                m_definitions->entries.push_back(std::move(stored));
            }
        }
    } catch (...) {
        // Any exception, whatever its type, is passed to RethrowCurrentException.
        RethrowCurrentException();
    }
}

void CAnalysisMetaInfoImpl::SetDescriptionValues(const DescriptionValues& values)
{
    m_description = values;
    // value60 is written as a single byte by Encode, so only its low 8 bits are kept.
    m_description.value60 &= 0xFF;
}

void CAnalysisMetaInfoImpl::SetAcquisitionDateTime(const std::string& text)
{
    // ISO text is tried first; otherwise it is parsed with '-', ':' and 'T' separators and given a
    // 0-minute offset. Unparseable text leaves the stored time unchanged.
    CDateTimeTZI time = CDateTimeTZI::FromISOString(text);
    if (!time.IsValid()) {
        CDateTime parsed;
        ParseDateTimeWithZone(parsed, text, '-', ':', 'T');
        if (parsed.IsValid()) {
            time = CDateTimeTZI(parsed, 0);
        }
    }
    if (!time.IsValid()) {
        return;
    }
    const CDateTime& utc = time.GetUTC();
    m_day = utc.GetDay();
    m_month = utc.GetMonth();
    m_year = utc.GetYear();
    m_offsetMinutes = time.GetOffset();
    // The UTC components are stored together with the local offset; 37250 milliseconds of the
    // minute become second 37 and 250 ms.
    m_milliseconds = static_cast<std::uint16_t>(utc.GetMillisecondsOfMinute() % 1000);
    m_second = static_cast<std::uint8_t>(utc.GetMillisecondsOfMinute() / 1000);
    m_minute = utc.GetMinute();
    m_hour = utc.GetHour();
}

void CAnalysisMetaInfoImpl::SetAcquisitionDateTimeNow()
{
    SetAcquisitionDateTime(CDateTimeTZI::NowLocal().GetISOString(true));
}

CDateTimeTZI CAnalysisMetaInfoImpl::GetAcquisitionDateTime() const
{
    try {
        // Components that do not form a valid time, such as the unset defaults, make the
        // constructor throw, which is turned into a default CDateTimeTZI.
        return CDateTimeTZI(m_year, m_month, m_day, m_hour, m_minute, m_second, m_milliseconds, m_offsetMinutes,
                            CDateTimeTZI::kComponentsUTC);
    } catch (const std::exception&) {
        return CDateTimeTZI();
    }
}

void CAnalysisMetaInfoImpl::SetText(std::size_t index, const std::string& text)
{
    // Index 0 cannot be set or read through these methods; out-of-range indexes are ignored or
    // give an empty string.
    if (index >= 1 && index < m_texts.size()) {
        m_texts[index] = text;
    }
}

std::string CAnalysisMetaInfoImpl::GetText(std::size_t index) const
{
    return index >= 1 && index < m_texts.size() ? m_texts[index] : std::string();
}

void CAnalysisMetaInfoImpl::GetParameterDefinitions(std::map<std::string, std::uint16_t>& out) const
{
    out.clear();
    if (m_definitions) {
        for (const auto& entry : m_definitions->entries) {
            // Maps the first text of each definition to its id; with duplicate names the first
            // entry wins.
            out.emplace(entry.texts[0], entry.id);
        }
    }
}

void CAnalysisMetaInfoImpl::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& out) const
{
    if (m_definitions) {
        ConvertDefinitions(out, *m_definitions);
    }
}

ParameterTypeListPtr CAnalysisMetaInfoImpl::GetParameterTypeList()
{
    std::lock_guard lock(m_mutex);
    // Built once from the definitions and cached; Load clears the cache when it reads new
    // definitions.
    if (!m_types && m_definitions) {
        m_types = std::make_shared<const ParameterTypeList>(m_definitions->BuildParameterTypeList());
    }
    return m_types;
}

void CAnalysisMetaInfoImpl::AddReferenceCalibrator(const ICalibrationInformationBasePtr& information)
{
    const SpectrumTypeKey key = information ? information->GetSpectrumTypeKey() : SpectrumTypeKey();
    // A null information object, a missing transformator and an already used spectrum-type key all
    // raise the same exception.
    if (!information || !information->GetTransformator() ||
        std::find(m_referenceKeys.begin(), m_referenceKeys.end(), key) != m_referenceKeys.end()) {
        throw CQADOContentException(25, kSource, 160, "reference calibrator key already used");
    }
    std::vector<unsigned char> blob;
    // The key's four components are narrowed to bytes and embedded in the serialised blob.
    InternalTransformatorRegistry::GetFactory()->SerializeReferenceToBlob(
        information->GetTransformator(), blob, static_cast<unsigned char>(key.polarity),
        static_cast<unsigned char>(key.acquisitionMode), static_cast<unsigned char>(key.scanMode),
        static_cast<unsigned char>(key.msmsLevel));
    // The information object, the blob block and the key are recorded together, so the three
    // collections grow in step.
    m_referenceMap[key] = information;
    CCalibrationBlock block;
    block.data.assign(blob.begin(), blob.end());
    m_referenceBlocks.push_back(std::move(block));
    m_referenceKeys.push_back(key);
}

void CAnalysisMetaInfoImpl::GetReferenceCalibrators(CalibrationInformationMap& out) const
{
    out.clear();
    // A failure stored earlier is raised before any blob is read.
    if (m_referenceFailure) {
        m_referenceFailure->Raise();
    }
    const auto factory = InternalTransformatorRegistry::GetFactory();
    for (const auto& block : m_referenceBlocks) {
        const std::vector<unsigned char> blob(block.data.begin(), block.data.end());
        // Each blob is deserialised once just to read its measurement mode; blobs without a
        // defined mode are skipped and, for a repeated key, the first blob wins.
        const auto probe = factory->DeserializeFromBlob(blob);
        const auto mode = probe ? probe->GetMeasurementModeInfo() : nullptr;
        if (!mode || !mode->IsDefined()) {
            continue;
        }
        const SpectrumTypeKey key(mode->GetPolarity(), mode->GetAcquisitionMode(), mode->GetScanMode(),
                                  mode->GetMSMSLevel());
        if (out.count(key) != 0) {
            continue;
        }
        // A second deserialisation supplies the transformator handed out, separate from the probe
        // used for the key.
        const auto transformator = factory->DeserializeFromBlob(blob);
        ICalibrationInformationBasePtr information;
        if (const auto found = m_referenceMap.find(key); found != m_referenceMap.end()) {
            information = found->second;
        } else {
            // Keys with no stored information get a new common information object carrying the
            // key.
            information = CreateCalibrationInformationCommon();
            information->SetSpectrumTypeKey(key);
        }
        information->SetTransformator(transformator);
        out.emplace(key, information);
    }
}

void CAnalysisMetaInfoImpl::WriteReferenceCalibratorMap(KVRA::ZTL::GENERIC::OBinaryBase& stream) const
{
    WriteCalibrationInformationMap(stream, m_referenceMap);
}

void CAnalysisMetaInfoImpl::LoadReferenceCalibratorMap(KVRA::ZTL::GENERIC::IBinaryBase& stream)
{
    CalibrationInformationMap map = ReadCalibrationInformation(stream);
    m_referenceMap.swap(map);
}

std::uint32_t CAnalysisMetaInfoImpl::DescriptionSize() const
{
    // 64-byte description head plus the texts.
    std::uint64_t size = 64;
    for (const auto& text : m_texts) {
        size += TextBytes(text);
    }
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "analysis description");
    return static_cast<std::uint32_t>(size);
}

std::uint32_t CAnalysisMetaInfoImpl::Size() const
{
    // 60-byte record head, the name, the description child, then the optional definition block and
    // each calibration block.
    std::uint64_t size = 60 + TextBytes(m_name) + DescriptionSize();
    if (m_definitions) {
        size += m_definitions->Size();
    }
    for (const auto& block : m_referenceBlocks) {
        size += block.Size();
    }
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "meta info");
    return static_cast<std::uint32_t>(size);
}

void CAnalysisMetaInfoImpl::Encode(CRecordWriter& out) const
{
    // The name length is stored in a 16-bit field, so it must fit 65535 bytes including its
    // terminator.
    CheckFits(TextBytes(m_name), kU16, "analysis name length");
    const std::uint32_t size = Size();
    const auto nameBytes = static_cast<std::uint32_t>(TextBytes(m_name));
    out.Put(size);
    out.Put(MakeTag(kTypeMetaInfo));
    out.Put(kFormatVersionWord);
    // The name follows the head at byte 60; offset 0 marks an empty name.
    out.Put(std::uint32_t{m_name.empty() ? 0u : 60u});
    out.Put(60 + nameBytes);  // the description is always written
    out.Put(value20);
    out.Put(static_cast<std::uint16_t>(nameBytes));
    out.Put(std::uint16_t{0});
    out.Put(m_value28);
    out.Put(m_timeBase);
    // Bytes 36 to 43 carry the 64-bit tick count, as Load reads it.
    out.Put(m_tickCount);
    out.Put(m_value44);
    out.Put(m_day);
    out.Put(m_month);
    out.Put(m_year);
    out.Put(m_offsetMinutes);
    out.Put(m_milliseconds);
    out.Put(m_second);
    out.Put(m_minute);
    out.Put(m_hour);
    // One padding byte brings the head to 60 bytes before the name.
    out.Put(std::uint8_t{0});
    out.PutText(m_name);

    out.Put(DescriptionSize());
    out.Put(MakeTag(kTypeAnalysisDescription));
    // Text offsets start after the 64-byte description head and skip empty texts: "ab", "" and "x"
    // get 64, 0 and 67.
    std::uint32_t offset = 64;
    for (const auto& text : m_texts) {
        out.Put(text.empty() ? 0u : offset);
        offset += static_cast<std::uint32_t>(TextBytes(text));
    }
    out.Put(m_value48);
    out.Put(m_value50);
    out.Put(std::uint8_t{0});
    out.Put(m_description.instrumentId);
    out.Put(m_description.value54);
    out.Put(m_description.value56);
    out.Put(static_cast<std::uint8_t>(m_description.value60));
    out.PutZeros(3);
    for (const auto& text : m_texts) {
        out.PutText(text);
    }
    if (m_definitions) {
        m_definitions->Encode(out);
    }
    for (const auto& block : m_referenceBlocks) {
        block.Encode(out);
    }
}

void CAnalysisMetaInfoImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    m_name.clear();
    // The name offset is at byte 12 and its length at byte 24; the children start at the offset
    // stored at byte 16.
    record.ReadStringPart(m_name, record.U32(12), record.U16(24));
    value20 = record.U32(20);
    m_value28 = record.U32(28);
    m_timeBase = record.U32(32);
    m_tickCount = record.U64(36);
    m_value44 = record.U32(44);
    m_day = record.U8(48);
    m_month = record.U8(49);
    m_year = record.U16(50);
    m_offsetMinutes = static_cast<std::int16_t>(record.U16(52));
    m_milliseconds = record.U16(54);
    m_second = record.U8(56);
    m_minute = record.U8(57);
    m_hour = record.U8(58);

    CChildMap children(record, record.U32(16));
    CRecordView child;
    if (children.TakeFirst(kTypeAnalysisDescription, child)) {
        CheckRecordHeader(child.Bytes().data(), kTypeAnalysisDescription, child.FileOffset());
        std::vector<std::uint64_t> offsets(10);
        for (std::size_t i = 0; i < 10; ++i) {
            offsets[i] = child.U32(8 + 4 * i);
        }
        // Only offsets are stored, so each text's size is derived from the offsets and the child
        // size. A missing description child leaves the texts as they were.
        const auto sizes = DerivedPartSizes(offsets, child.Size());
        for (std::size_t i = 0; i < 10; ++i) {
            m_texts[i].clear();
            child.ReadStringPart(m_texts[i], offsets[i], sizes[i]);
        }
        m_value48 = child.U16(48);
        m_value50 = child.U8(50);
        m_description = {child.U16(52), child.U16(54), child.U32(56), child.U8(60)};
    }
    if (children.TakeFirst(kTypeParameterDefinitions, child)) {
        CheckRecordHeader(child.Bytes().data(), kTypeParameterDefinitions, child.FileOffset());
        m_definitions = std::make_shared<CVarTabDescBlock>();
        m_definitions->Load(child);
        // New definitions make any cached type list stale.
        m_types.reset();
    }
    // Calibration blocks are replaced completely by those found in the record.
    m_referenceBlocks.clear();
    for (const CRecordView& block : children.TakeAll(kTypeCalibrationBlock)) {
        CheckRecordHeader(block.Bytes().data(), kTypeCalibrationBlock, block.FileOffset() + kRecordHeadSize);
        CCalibrationBlock loaded;
        loaded.Load(block);
        m_referenceBlocks.push_back(std::move(loaded));
    }
}

void LoadAnalysisMetaInfo(CFileAccessLOWSTDIO& file, CAnalysisMetaInfoImpl& object)
{
    // The meta-info type and the 60-byte head size are passed to ReadRecord, and the bytes it
    // returns are parsed by Load.
    const CRecordBytes bytes = ReadRecord(file, kTypeMetaInfo, 60);
    object.Load(CRecordView(bytes, "meta info"));
}

}  // namespace KVRA::QADO::TQF
