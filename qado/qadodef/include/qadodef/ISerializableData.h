#pragma once
// Records that write themselves to the foundation library's streams and name their kind by a type GUID.

#include "ztl/BinaryStream.h"
#include "ztl/Guid.h"

namespace KVRA::QADO {

class ISerializableData {
public:
    virtual ZTL::GENERIC::CGuid GetTypeGuid() const = 0;
    virtual void Serialize(ZTL::GENERIC::OBinaryBase& stream) const = 0;
    /// Reads the record, replacing the content.
    virtual void Deserialize(ZTL::GENERIC::IBinaryBase& stream) = 0;
    virtual ~ISerializableData() = default;

protected:
    ISerializableData() = default;
    ISerializableData(const ISerializableData&) = default;
    ISerializableData& operator=(const ISerializableData&) = default;
};

/// Reads any record by its Deserialize.
inline ZTL::GENERIC::IBinaryBase& operator>>(ZTL::GENERIC::IBinaryBase& stream, ISerializableData& record)
{
    record.Deserialize(stream);
    return stream;
}

inline ZTL::GENERIC::OBinaryBase& operator<<(ZTL::GENERIC::OBinaryBase& stream, const ISerializableData& record)
{
    record.Serialize(stream);
    return stream;
}

/// Stream option bits used by the data-access records.
inline constexpr std::uint32_t kStreamOption64BitCounts = 0x2;
inline constexpr std::uint32_t kStreamOptionTupleTags = 0x4;
inline constexpr std::uint32_t kStreamOptionRecord = 0x8;
inline constexpr std::uint32_t kStreamOptionOptionalTags = 0x10;

}  // namespace KVRA::QADO
