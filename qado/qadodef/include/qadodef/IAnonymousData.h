#pragma once
// An anonymous-data record: an opaque payload tagged with the type GUID of the serialisable record it holds.

#include <memory>

#include "qadodef/ISerializableData.h"
#include "ztl/BinaryStream.h"
#include "ztl/Guid.h"

namespace KVRA::QADO {

class IAnonymousData {
public:
    /// The type GUID of the payload.
    virtual ZTL::GENERIC::CGuid GetTypeGuid() const = 0;
    /// A copy of the payload bytes, with the buffer's stream flags.
    virtual ZTL::GENERIC::OHeapBinary GetData() const = 0;
    /// Lets `target` read itself from the start of the payload; an empty payload leaves it untouched.
    virtual void Deserialize(ISerializableData& target) const = 0;
    virtual ~IAnonymousData() = default;
};

using IAnonymousDataPtr = std::shared_ptr<IAnonymousData>;

}  // namespace KVRA::QADO
