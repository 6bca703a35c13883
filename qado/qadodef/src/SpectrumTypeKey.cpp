/*
 * Holds a four-part key made of polarity, acquisitionMode, scanMode and msmsLevel. Each part may
 * be Unset or a wildcard (Any, or LevelAny for the level). Merge combines a stored key with a
 * requested key one part at a time. The ordering puts keys with fewer wildcards first. Serialize
 * and Deserialize write and read a tagged record with version 1.0 that carries the four parts in
 * that order.
 */
#include "qadodef/SpectrumTypeKey.h"

#include <tuple>

#include "ztl/BinaryArchive.h"

namespace KVRA::QADO {

namespace {

// Equal parts are kept, and a wildcard yields the other side. Two different concrete values
// conflict and give Unset, so the merged key fails IsValid. For example, MergeMode(1, Any) is 1
// and MergeMode(1, 2) is Unset.
std::uint32_t MergeMode(std::uint32_t a, std::uint32_t b)
{
    if (a == b) {
        return a;
    }
    if (a == SpectrumTypeKey::Any) {
        return b;
    }
    if (b == SpectrumTypeKey::Any) {
        return a;
    }
    return SpectrumTypeKey::Unset;
}

}  // namespace

bool SpectrumTypeKey::IsValid() const
{
    return polarity != Unset && acquisitionMode != Unset && scanMode != Unset && msmsLevel != LevelUnset;
}

int SpectrumTypeKey::WildcardCount() const
{
    return (polarity == Any) + (acquisitionMode == Any) + (scanMode == Any) + (msmsLevel == LevelAny);
}

SpectrumTypeKey SpectrumTypeKey::Merge(const SpectrumTypeKey& stored, const SpectrumTypeKey& requested)
{
    SpectrumTypeKey merged(MergeMode(stored.polarity, requested.polarity),
                           MergeMode(stored.acquisitionMode, requested.acquisitionMode),
                           MergeMode(stored.scanMode, requested.scanMode), LevelUnset);
    // The level is handled apart because it uses its own LevelAny and LevelUnset values. It stays
    // LevelUnset when both levels are concrete and differ.
    if (stored.msmsLevel == requested.msmsLevel || requested.msmsLevel == LevelAny) {
        merged.msmsLevel = stored.msmsLevel;
    } else if (stored.msmsLevel == LevelAny) {
        merged.msmsLevel = requested.msmsLevel;
    }
    return merged;
}

bool SpectrumTypeKey::operator<(const SpectrumTypeKey& other) const
{
    // Keys with fewer wildcards sort first, so in an ordered container the most specific keys come
    // first. Ties are broken part by part, with the level compared as unsigned, so a level of -1
    // sorts after every non-negative level.
    const int mine = WildcardCount();
    const int theirs = other.WildcardCount();
    if (mine != theirs) {
        return mine < theirs;
    }
    const auto order = [](const SpectrumTypeKey& k) {
        return std::make_tuple(static_cast<std::int32_t>(k.polarity), static_cast<std::int32_t>(k.acquisitionMode),
                               static_cast<std::int32_t>(k.scanMode), static_cast<std::uint32_t>(k.msmsLevel));
    };
    return order(*this) < order(other);
}

namespace {

const ZTL::GENERIC::CMagicNumber& RecordTag()
{
    static const ZTL::GENERIC::CMagicNumber tag("SpectrumTypeKey");
    return tag;
}

}  // namespace

void SpectrumTypeKey::Serialize(ZTL::GENERIC::OBinaryBase& stream) const
{
    stream << RecordTag() << ZTL::GENERIC::CVersionNumber(1, 0) << polarity << acquisitionMode << scanMode << msmsLevel;
}

void SpectrumTypeKey::Deserialize(ZTL::GENERIC::IBinaryBase& stream)
{
    stream >> RecordTag();
    ZTL::GENERIC::CVersionNumber version;
    stream >> version;
    // A version below 1.0 leaves the key unchanged. The parts are read into a temporary and
    // assigned only after all four reads, so a read that throws midway leaves *this as it was.
    if (version < ZTL::GENERIC::CVersionNumber(1, 0)) {
        return;
    }
    SpectrumTypeKey read;
    stream >> read.polarity >> read.acquisitionMode >> read.scanMode >> read.msmsLevel;
    *this = read;
}

std::string SpectrumTypeKey::ToString() const
{
    // The raw numbers are printed, wildcards included, for example "{1, 254, 2, 3}".
    std::string text = "{";
    text += std::to_string(polarity);
    text += ", ";
    text += std::to_string(acquisitionMode);
    text += ", ";
    text += std::to_string(scanMode);
    text += ", ";
    text += std::to_string(msmsLevel);
    text += '}';
    return text;
}

}  // namespace KVRA::QADO
