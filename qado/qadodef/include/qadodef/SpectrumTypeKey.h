#pragma once
// Names a kind of spectrum by polarity, acquisition mode, scan mode and MS/MS level; may hold wildcards.

#include <cstdint>
#include <string>

#include "ztl/BinaryStream.h"

namespace KVRA::QADO {

class SpectrumTypeKey {
public:
    /// Mode fields: 255 unset, 254 any. Level: -1 unset, 0 any.
    static constexpr std::uint32_t Unset = 255;
    static constexpr std::uint32_t Any = 254;
    static constexpr std::int32_t LevelUnset = -1;
    static constexpr std::int32_t LevelAny = 0;

    /// A new key matches every spectrum: {254, 254, 254, 0}.
    SpectrumTypeKey() = default;
    SpectrumTypeKey(std::uint32_t polarity, std::uint32_t acquisitionMode, std::uint32_t scanMode,
                    std::int32_t msmsLevel)
        : polarity(polarity), acquisitionMode(acquisitionMode), scanMode(scanMode), msmsLevel(msmsLevel)
    {
    }

    /// True when no mode field is unset (255) and the level is not unset (-1).
    bool IsValid() const;
    /// Number of wildcard fields (mode fields equal to 254, a level of 0).
    int WildcardCount() const;

    /// Field by field: equal values stay, a wildcard takes the other side, a conflict gives unset.
    static SpectrumTypeKey Merge(const SpectrumTypeKey& stored, const SpectrumTypeKey& requested);
    /// The ordering of keyed containers (same as operator<).
    static bool Matches(const SpectrumTypeKey& a, const SpectrumTypeKey& b) { return a < b; }

    bool operator==(const SpectrumTypeKey& other) const = default;
    /// Fewer wildcards first; then polarity, acquisition and scan mode as signed numbers, then the level as an
    /// unsigned number.
    bool operator<(const SpectrumTypeKey& other) const;

    std::string ToString() const;

    /// Record "SpectrumTypeKey" version 1.0 with the four fields as 32-bit values.
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const;
    /// A stored version below 1.0 reads nothing more and keeps the key as it was.
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream);

    std::uint32_t polarity = Any;
    std::uint32_t acquisitionMode = Any;
    std::uint32_t scanMode = Any;
    std::int32_t msmsLevel = LevelAny;
};

}  // namespace KVRA::QADO
