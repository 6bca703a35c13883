/*
 * Manages extension data records, which are lists of GUID-tagged blob entries that hold serialized
 * ISerializableData objects, and reads anonymous data records out of a CRC buffer. AddTo
 * serializes an object into a new entry and rejects a GUID already in the list.
 * EncodeExtensionRecord writes a 28-byte head followed by the entries, and Load walks the entries
 * back into m_extensions. CAnonymousDataImpl keeps a 36-byte head and a payload that it hands to a
 * target object's Deserialize.
 */
#include "tqflib/TqfExtensionData.h"

#include "qadodef/QADOException.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <limits>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CGuid;

namespace {

constexpr const char* kSource = "tqfextensiondata";

void AddTo(std::vector<CBlobEntry>& list, const ISerializableData& record)
{
    const CGuid type = record.GetTypeGuid();
    // A GUID already in the list causes a throw, so entries added here are unique per list. Load
    // does not repeat this check.
    if (std::any_of(list.begin(), list.end(), [&](const CBlobEntry& entry) { return entry.Guid() == type; })) {
        throw CQADOContentException(2049, kSource, 24,
                                    "an extension with the guid " + type.ToString() + " already exists");
    }
    CBlobEntry entry;
    const auto& bytes = type.GetBytes();
    // The GUID goes into head bytes 8 to 23, and the size and data offset are filled in at Encode
    // time.
    std::copy(bytes.begin(), bytes.end(), entry.head.begin() + 8);
    record.Serialize(entry.data);
    list.push_back(std::move(entry));
}

}  // namespace

CExtensionDataImpl::CExtensionDataImpl()
{
    m_extensions.reserve(3);
    m_quickInfo.reserve(3);
}

void CExtensionDataImpl::Reset()
{
    parentType = 0;
    spectrumId = 0;
    blockId = 0;
    m_extensions.clear();
    m_quickInfo.clear();
}

void CExtensionDataImpl::AddExtension(const ISerializableData& record)
{
    AddTo(m_extensions, record);
}

void CExtensionDataImpl::AddQuickInfoExtension(const ISerializableData& record)
{
    AddTo(m_quickInfo, record);
}

bool CExtensionDataImpl::HasExtension(const CGuid& type) const
{
    return std::any_of(m_extensions.begin(), m_extensions.end(),
                       [&](const CBlobEntry& entry) { return entry.Guid() == type; });
}

bool CExtensionDataImpl::GetExtension(const CGuid& type, ISerializableData& record) const
{
    const auto it = std::find_if(m_extensions.begin(), m_extensions.end(),
                                 [&](const CBlobEntry& entry) { return entry.Guid() == type; });
    if (it == m_extensions.end()) {
        return false;
    }
    // The record is deserialized from the stored buffer. When the GUID is absent, the method
    // returns false and leaves the record untouched.
    KVRA::ZTL::GENERIC::IHeapBinary stream(it->data.GetBuffer());
    record.Deserialize(stream);
    return true;
}

namespace {

std::uint64_t RecordSizeOf(const std::vector<CBlobEntry>& entries)
{
    // The 28-byte head holds the size, the tag, the entry offset at 8, the parent type at 12, the
    // spectrum id at 16, the block id at 20 and the entry count at 24.
    std::uint64_t size = 28;
    for (const auto& entry : entries) {
        size += entry.Size();
    }
    return size;
}

}  // namespace

void EncodeExtensionRecord(CRecordWriter& out, std::uint16_t parentType, std::uint32_t spectrumId,
                           std::uint32_t blockId, const std::vector<CBlobEntry>& entries)
{
    const std::uint64_t size = RecordSizeOf(entries);
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "extension data");
    out.Put(static_cast<std::uint32_t>(size));
    out.Put(MakeTag(kTypeExtensionData));
    // Entries always start right after the head, so the offset stays 28 even with no entries.
    out.Put(std::uint32_t{28});
    out.Put(parentType);
    out.Put(std::uint16_t{0});
    out.Put(spectrumId);
    out.Put(blockId);
    out.Put(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        entry.Encode(out);
    }
}

std::uint32_t CExtensionDataImpl::Size() const
{
    const std::uint64_t size = RecordSizeOf(m_extensions);
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "extension data");
    return static_cast<std::uint32_t>(size);
}

void CExtensionDataImpl::Encode(CRecordWriter& out) const
{
    EncodeExtensionRecord(out, parentType, spectrumId, blockId, m_extensions);
}

void CExtensionDataImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    parentType = record.U16(12);
    spectrumId = record.U32(16);
    blockId = record.U32(20);
    m_extensions.clear();
    // Entries are walked from the offset at byte 8 with the count at byte 24, each with a 24-byte
    // head.
    record.WalkEntries(record.U32(8), record.U32(24), 24, "extension entry", [this](const CRecordView& entry) {
        m_extensions.emplace_back();
        m_extensions.back().Load(entry);
    });
}

void LoadExtensionData(CFileAccessLOWSTDIO& file, CExtensionDataImpl& object)
{
    const CRecordBytes bytes = ReadRecord(file, kTypeExtensionData, 28);
    object.Load(CRecordView(bytes, "extension data"));
}

CAnonymousDataImpl::CAnonymousDataImpl()
{
    // The tag is placed in head bytes 4 to 7 at construction. The GUID sits at bytes 16 to 31 and
    // the record number at byte 12.
    KVRA::ZTL::GENERIC::EncodeLittleEndian(MakeTag(kTypeAnonymousData), m_head.data() + 4);
}

CGuid CAnonymousDataImpl::GetTypeGuid() const
{
    CGuid::Bytes bytes{};
    std::copy_n(m_head.begin() + 16, 16, bytes.begin());
    return CGuid::FromBytes(bytes);
}

std::uint32_t CAnonymousDataImpl::GetRecordNumber() const
{
    return KVRA::ZTL::GENERIC::DecodeLittleEndian<std::uint32_t>(m_head.data() + 12);
}

void CAnonymousDataImpl::Deserialize(ISerializableData& target) const
{
    // An empty payload leaves the target untouched.
    if (m_payload.GetLength() == 0) {
        return;
    }
    KVRA::ZTL::GENERIC::IHeapBinary stream(m_payload.GetBuffer());
    target.Deserialize(stream);
}

void CAnonymousDataImpl::Load(CrcBufferAccess& payload, std::uint64_t payloadOffset)
{
    const auto& bytes = payload.GetData();
    const CRecordView record(std::span<const std::uint8_t>(bytes), payloadOffset, "anonymous data");
    const auto head = record.Part(0, 36, 1);
    CheckRecordHeader(head.data(), kTypeAnonymousData, payloadOffset);
    const std::uint32_t size = record.U32(0);
    const std::uint32_t dataOffset = record.U32(8);
    // The size at byte 0 must not exceed the available bytes, and the data offset at byte 8 must
    // lie between 36 and the size. For example, size 50 with offset 36 gives a 14-byte payload.
    if (size > record.Size() || dataOffset < 36 || dataOffset > size) {
        record.Fail("payload at " + std::to_string(dataOffset) + " of a record of " + std::to_string(size) +
                    " bytes");
    }
    std::copy(head.begin(), head.end(), m_head.begin());
    const auto data = record.Part(dataOffset, size - dataOffset, 1);
    m_payload.Clear();
    if (!data.empty()) {
        m_payload.Write(data.data(), static_cast<std::uint32_t>(data.size()));
    }
    // The buffer position is moved to the record's size value.
    payload.SetPosition(size);
}

}  // namespace KVRA::QADO::TQF
