#pragma once
// Serialisable records of the data-access layer carried by a TQF analysis: extension data (record 0x4004, one
// spectrum's records by type GUID) and anonymous data (record 0x4002 of "extension.tqf").

#include "qadodef/IAnonymousData.h"
#include "qadodef/ISerializableData.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfVisitor.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KVRA::QADO::TQF {

namespace WRITE {

class IExtension {
public:
    virtual void Reset() = 0;
    /// A second record of the same class raises CQADOContentException 2049.
    virtual void AddExtension(const ISerializableData& record) = 0;
    virtual void AddQuickInfoExtension(const ISerializableData& record) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~IExtension() = default;
};

}  // namespace WRITE

namespace READ {

class IExtension {
public:
    virtual bool HasExtension(const KVRA::ZTL::GENERIC::CGuid& type) const = 0;
    virtual bool GetExtension(const KVRA::ZTL::GENERIC::CGuid& type, ISerializableData& record) const = 0;
    virtual ~IExtension() = default;
};

}  // namespace READ

class CExtensionDataImpl : public WRITE::IExtension, public READ::IExtension {
public:
    CExtensionDataImpl();

    void Reset() override;
    void AddExtension(const ISerializableData& record) override;
    void AddQuickInfoExtension(const ISerializableData& record) override;
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }
    bool HasExtension(const KVRA::ZTL::GENERIC::CGuid& type) const override;
    bool GetExtension(const KVRA::ZTL::GENERIC::CGuid& type, ISerializableData& record) const override;

    /// Replaces `entries` with a copy of the quick-info list.
    void CopyQuickInfoExtensions(std::vector<CBlobEntry>& entries) const { entries = m_quickInfo; }

    /// Head fields as stored (offsets 12, 16, 20).
    std::uint16_t parentType = 0;
    std::uint32_t spectrumId = 0;
    std::uint32_t blockId = 0;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    std::vector<CBlobEntry> m_extensions;
    std::vector<CBlobEntry> m_quickInfo;
    std::recursive_mutex m_mutex;
};

void LoadExtensionData(CFileAccessLOWSTDIO& file, CExtensionDataImpl& object);

/// Record 0x4004: the 28-byte head (record size, head size 28, parent type, spectrum and block identifiers,
/// entry count) and the entries.
void EncodeExtensionRecord(CRecordWriter& out, std::uint16_t parentType, std::uint32_t spectrumId,
                           std::uint32_t blockId, const std::vector<CBlobEntry>& entries);

/// One anonymous-data record: the 36-byte head and the payload.
class CAnonymousDataImpl : public IAnonymousData {
public:
    CAnonymousDataImpl();

    KVRA::ZTL::GENERIC::CGuid GetTypeGuid() const override;
    KVRA::ZTL::GENERIC::OHeapBinary GetData() const override { return m_payload; }
    void Deserialize(ISerializableData& target) const override;

    std::uint32_t GetRecordNumber() const;
    /// Fills the object from the payload of one framed record (head checked for 0x4002; a payload offset
    /// outside the record is a content error).
    void Load(CrcBufferAccess& payload, std::uint64_t payloadOffset);

private:
    std::array<std::uint8_t, 36> m_head{};
    BinaryBlock m_payload;
};

}  // namespace KVRA::QADO::TQF
