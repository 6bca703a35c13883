/*
 * Encodes and decodes the store's on-disk structures. File, session and data-block headers are
 * fixed little-endian word layouts. Key sets are packed as a flag word plus a value array.
 * Directory payloads come in a 2.1 form and a 3.0 form, and summary collections are a count
 * followed by length-prefixed blobs. Readers check stored counts against the remaining bytes
 * before they reserve or copy, and any value written into a 32-bit field passes through
 * ToStoredU32 so it cannot wrap silently.
 */
#include "plax/krs_dorvel/DorvelFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include <boost/numeric/conversion/cast.hpp>

#include "ztl/BinaryArchive.h"
#include "ztl/LittleEndian.h"
#include "ztl/MagicNumber.h"
#include "ztl/VersionNumber.h"
#include "ztl/ZtlException.h"

namespace Dorvel {

namespace G = KVRA::ZTL::GENERIC;

namespace {

// The caller must guarantee that offset + 4 bytes lie inside the buffer; nothing is checked here.
std::uint32_t U32At(const std::uint8_t* bytes, std::size_t offset) noexcept
{
    return G::DecodeLittleEndian<std::uint32_t>(bytes + offset);
}

// Same precondition as U32At: four writable bytes at offset.
void PutU32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) noexcept
{
    G::EncodeLittleEndian(value, bytes + offset);
}

struct TypeName {
    std::uint32_t type;
    const char* name;
};

// Searched linearly by GetDataBlockTypeName. If a type appeared twice, the first row would win. A
// type with no row gets the UNKNOWN text instead.
constexpr TypeName kTypeNames[] = {
    {DATABLOCK_NONE, "DATABLOCK_NONE"},
    {DATABLOCK_CONTENTS, "DATABLOCK_CONTENTS"},
    {DATABLOCK_FREE, "DATABLOCK_FREE"},
    {DATABLOCK_MISC, "DATABLOCK_MISC"},
    {DATABLOCK_SCRATCH, "DATABLOCK_SCRATCH"},
    {DATABLOCK_COMMENT, "DATABLOCK_COMMENT"},
    {DATABLOCK_OLD_LINESPEC, "DATABLOCK_OLD_LINESPEC"},
    {DATABLOCK_OLD_SCANSPEC, "DATABLOCK_OLD_SCANSPEC"},
    {DATABLOCK_OLD_MSCALTABLE, "DATABLOCK_OLD_MSCALTABLE"},
    {DATABLOCK_OLD_MSMSCALTABLE, "DATABLOCK_OLD_MSMSCALTABLE"},
    {DATABLOCK_OLD_VARARRAYS, "DATABLOCK_OLD_VARARRAYS"},
    {DATABLOCK_OLD_VARVALUES, "DATABLOCK_OLD_VARVALUES"},
    {DATABLOCK_OLD_GLOBALDATA, "DATABLOCK_OLD_GLOBALDATA"},
    {DATABLOCK_OLD_VARTABLE, "DATABLOCK_OLD_VARTABLE"},
    {DATABLOCK_OLD_STARTMEASUREMENT, "DATABLOCK_OLD_STARTMEASUREMENT"},
    {DATABLOCK_OLD_STOPMEASUREMENT, "DATABLOCK_OLD_STOPMEASUREMENT"},
    {DATABLOCK_OLD_LINESPECQUICK, "DATABLOCK_OLD_LINESPECQUICK"},
    {DATABLOCK_OLD_SCANSPECQUICK, "DATABLOCK_OLD_SCANSPECQUICK"},
    {DATABLOCK_OLD_LINESPECQUICKCOLLECTION, "DATABLOCK_OLD_LINESPECQUICKCOLLECTION"},
    {DATABLOCK_OLD_SCANSPECQUICKCOLLECTION, "DATABLOCK_OLD_SCANSPECQUICKCOLLECTION"},
    {DATABLOCK_RESULTFILE, "DATABLOCK_RESULTFILE"},
    {DATABLOCK_DS_LS_USER, "DATABLOCK_DS_LS_USER"},
    {DATABLOCK_DS_USER_CLASS, "DATABLOCK_DS_USER_CLASS"},
    {DATABLOCK_DS_USER_CLASS_RIGHT, "DATABLOCK_DS_USER_CLASS_RIGHT"},
    {DATABLOCK_DS_USER_RIGHT, "DATABLOCK_DS_USER_RIGHT"},
    {DATABLOCK_DS_ICON, "DATABLOCK_DS_ICON"},
    {DATABLOCK_DS_ANALYSIS, "DATABLOCK_DS_ANALYSIS"},
    {DATABLOCK_DS_ANALYSIS_TYPE, "DATABLOCK_DS_ANALYSIS_TYPE"},
    {DATABLOCK_DS_RESULT, "DATABLOCK_DS_RESULT"},
    {DATABLOCK_DS_ANALYSIS_EXTENSION, "DATABLOCK_DS_ANALYSIS_EXTENSION"},
    {DATABLOCK_DS_TASK, "DATABLOCK_DS_TASK"},
    {DATABLOCK_DS_TASK_CLASS, "DATABLOCK_DS_TASK_CLASS"},
    {DATABLOCK_DS_BATCH, "DATABLOCK_DS_BATCH"},
    {DATABLOCK_DS_INSTRUMENT, "DATABLOCK_DS_INSTRUMENT"},
    {DATABLOCK_DS_INSTRUMENT_CLASS, "DATABLOCK_DS_INSTRUMENT_CLASS"},
    {DATABLOCK_DS_COMPONENT, "DATABLOCK_DS_COMPONENT"},
    {DATABLOCK_DS_COMPONENT_CLASS, "DATABLOCK_DS_COMPONENT_CLASS"},
    {DATABLOCK_DS_PART, "DATABLOCK_DS_PART"},
    {DATABLOCK_DS_PART_CLASS, "DATABLOCK_DS_PART_CLASS"},
    {DATABLOCK_DS_METHOD, "DATABLOCK_DS_METHOD"},
    {DATABLOCK_DS_METHOD_CLASS, "DATABLOCK_DS_METHOD_CLASS"},
    {DATABLOCK_DS_MODULE, "DATABLOCK_DS_MODULE"},
    {DATABLOCK_DS_MODULE_CLASS, "DATABLOCK_DS_MODULE_CLASS"},
    {DATABLOCK_DS_METHOD_ITEM, "DATABLOCK_DS_METHOD_ITEM"},
    {DATABLOCK_DS_METHOD_ITEM_CLASS, "DATABLOCK_DS_METHOD_ITEM_CLASS"},
    {DATABLOCK_DS_SAMPLE, "DATABLOCK_DS_SAMPLE"},
    {DATABLOCK_DS_SAMPLE_FORM, "DATABLOCK_DS_SAMPLE_FORM"},
    {DATABLOCK_DS_SAMPLE_ITEM, "DATABLOCK_DS_SAMPLE_ITEM"},
    {DATABLOCK_DS_SAMPLE_ITEM_CLASS, "DATABLOCK_DS_SAMPLE_ITEM_CLASS"},
    {DATABLOCK_DS_SAMPLE_VALUE, "DATABLOCK_DS_SAMPLE_VALUE"},
    {DATABLOCK_DS_SEQUENCE, "DATABLOCK_DS_SEQUENCE"},
    {DATABLOCK_DS_SEQUENCE_STATEMENT, "DATABLOCK_DS_SEQUENCE_STATEMENT"},
    {DATABLOCK_DS_SEQUENCE_SAMPLE, "DATABLOCK_DS_SEQUENCE_SAMPLE"},
    {DATABLOCK_DS_SAMPLE_TRAY, "DATABLOCK_DS_SAMPLE_TRAY"},
    {DATABLOCK_DS_SAMPLE_POSITION, "DATABLOCK_DS_SAMPLE_POSITION"},
    {DATABLOCK_DS_UNIQUE_ID, "DATABLOCK_DS_UNIQUE_ID"},
    {DATABLOCK_DS_REGISTRATION, "DATABLOCK_DS_REGISTRATION"},
    {DATABLOCK_DS_SAMPLE_TRAY_CLASS, "DATABLOCK_DS_SAMPLE_TRAY_CLASS"},
    {DATABLOCK_DS_RESULT_CLASS, "DATABLOCK_DS_RESULT_CLASS"},
    {DATABLOCK_DS_ANALYSIS_DATA_CLASS, "DATABLOCK_DS_ANALYSIS_DATA_CLASS"},
    {DATABLOCK_DS_ANALYSIS_DATA, "DATABLOCK_DS_ANALYSIS_DATA"},
    {DATABLOCK_ANALYSIS_DATA_DATA, "DATABLOCK_ANALYSIS_DATA_DATA"},
    {DATABLOCK_ANALYSIS_DATA_SUMMARY, "DATABLOCK_ANALYSIS_DATA_SUMMARY"},
    {DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION, "DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION"},
};

// Version 2.1 directories: the variable-length entries behind a "CArray" tag.
constexpr std::uint16_t kOldMajor = 2;
constexpr std::uint16_t kOldMinor = 1;
constexpr std::uint16_t kCurrentMajor = 3;
constexpr std::uint16_t kCurrentMinor = 0;
// Smallest stored entry of either form: 25 bytes (2.1, no key present).
constexpr std::uint64_t kSmallestOldEntry = 25;
// Smallest amount of spare room that PlannedDirectoryPayloadSize adds to a padded directory.
constexpr std::uint32_t kPaddingStep = 5000;

}  // namespace

std::string GetDataBlockTypeName(std::uint32_t type)
{
    const auto* found = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                     [type](const TypeName& row) { return row.type == type; });
    if (found != std::end(kTypeNames)) {
        return found->name;
    }
    // The type is printed in decimal, for example "UNKNOWN (" + value + ")".
    return "UNKNOWN (" + std::to_string(type) + ")";
}

// Both numbers print as "0x" plus eight lowercase hex digits, which fits the 16-byte buffers with
// room for the terminator. For example, found = 0xAB gives "... is: 0x000000ab but should be: ..."
// followed by the expected magic.
std::string FormatSessionMagicMismatch(const std::string& what, std::uint64_t start, std::uint32_t found)
{
    char foundText[16];
    char expectedText[16];
    std::snprintf(foundText, sizeof(foundText), "0x%08lx", static_cast<unsigned long>(found));
    std::snprintf(expectedText, sizeof(expectedText), "0x%08lx", static_cast<unsigned long>(kSessionMagic));
    return what + " @ " + std::to_string(start) + " is: " + foundText + " but should be: " + expectedText;
}

// Each byte becomes a space and two lowercase hex digits, so {0x0A, 0xFF} gives " 0a ff". A count
// of 0 gives an empty string.
std::string FormatDigestBytes(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char part[8];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof(part), " %02x", bytes[i]);
        text += part;
    }
    return text;
}

// boost::numeric_cast throws bad_numeric_cast for values above 0xFFFFFFFF, so an oversized count
// or size raises instead of being truncated into a stored field.
std::uint32_t ToStoredU32(std::uint64_t value)
{
    return boost::numeric_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------------------------
// Keys

bool CKey::Matches(const CKey& other) const noexcept
{
    // A null key matches only another null key. Otherwise a wildcard on either side matches any
    // value, and two exact keys match only on equal values.
    if (IsNull() || other.IsNull()) {
        return IsNull() && other.IsNull();
    }
    return any != 0 || other.any != 0 || value == other.value;
}

// Bit i marks key i as null and bit 8 + i marks it as a wildcard; null takes precedence. Example:
// key 0 null, key 1 wildcard, the rest exact gives 0x201.
std::uint32_t EncodeKeyFlags(const CKeys& keys) noexcept
{
    std::uint32_t flags = 0;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (keys[i].IsNull()) {
            flags |= 1u << i;
        } else if (keys[i].any != 0) {
            flags |= 1u << (8 + i);
        }
    }
    return flags;
}

// Inverse of EncodeKeyFlags: the null bit wins over the wildcard bit. A non-null key takes
// values[i] whether or not it is a wildcard.
CKeys DecodeKeyFlags(std::uint32_t flags, const std::array<std::uint32_t, kKeyCount>& values) noexcept
{
    CKeys keys;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if ((flags & (1u << i)) != 0) {
            keys[i] = CKey::Null();
        } else {
            keys[i] = CKey{0, static_cast<std::uint8_t>((flags >> (8 + i)) & 1u), values[i]};
        }
    }
    return keys;
}

namespace {
// Values as stored: 0 for an absent key.
std::array<std::uint32_t, kKeyCount> StoredValues(const CKeys& keys) noexcept
{
    // Absent keys are stored as 0, so the value array of two equal key sets is always identical.
    // Equality and hashing rely on this.
    std::array<std::uint32_t, kKeyCount> values{};
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        values[i] = keys[i].IsNull() ? 0 : keys[i].value;
    }
    return values;
}
}  // namespace

// Compares on type and keys by default and excludes hidden entries. Keys are packed immediately,
// so GetKeys later rebuilds them from the stored form.
CSearchOptions::CSearchOptions(std::uint32_t blockType, const CKey& k1, const CKey& k2, const CKey& k3,
                               const CKey& k4, const CKey& k5) noexcept
    : compareType(1), compareKeys(1), includeHidden(0), type(blockType)
{
    const CKeys keys{k1, k2, k3, k4, k5};
    keyFlags = EncodeKeyFlags(keys);
    keyValues = StoredValues(keys);
}

// Decodes every key on each call. The index must be below kKeyCount because std::array's
// operator[] does not check it.
CKey CSearchOptions::GetKey(std::size_t index) const noexcept
{
    return GetKeys()[index];
}

CKeys CSearchOptions::GetKeys() const noexcept
{
    return DecodeKeyFlags(keyFlags, keyValues);
}

std::size_t CSearchOptionsHash::operator()(const CSearchOptions& options) const noexcept
{
    // A hash-combine step seeded with the type. It mixes the flag word, the packed compare
    // settings and then each key value, so reordering the mix calls changes every hash.
    std::size_t hash = options.type;
    auto mix = [&hash](std::size_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    mix(options.keyFlags);
    // compareType is shifted to bits 16 and up, compareKeys to bits 8 and up, and includeHidden
    // fills the low byte, packing the three settings into one mixed value.
    mix((static_cast<std::size_t>(options.compareType) << 16) | (options.compareKeys << 8) | options.includeHidden);
    for (std::uint32_t value : options.keyValues) {
        mix(value);
    }
    return hash;
}

// ---------------------------------------------------------------------------------------------
// Headers

void FileHeader::Encode(std::uint8_t* bytes) const noexcept
{
    // Layout: the magic bytes, then nextUniqueId at offset 10 and the reserved word at offset 14,
    // so the buffer needs at least 18 bytes.
    std::memcpy(bytes, kFileMagic, kFileMagicSize);
    PutU32(bytes, 10, nextUniqueId);
    PutU32(bytes, 14, reserved);
}

bool FileHeader::Decode(const std::uint8_t* bytes, FileHeader& header) noexcept
{
    // On a magic mismatch or a non-zero reserved word the function answers false and leaves header
    // untouched.
    if (std::memcmp(bytes, kFileMagic, kFileMagicSize) != 0 || U32At(bytes, 14) != 0) {
        return false;
    }
    header.nextUniqueId = U32At(bytes, 10);
    // Already known to be 0 from the check above.
    header.reserved = 0;
    return true;
}

void SessionHeader::Encode(std::uint8_t* bytes) const noexcept
{
    // Four words at offsets 0, 4, 8 and 12, then one word per reserved slot starting at offset 16.
    PutU32(bytes, 0, magic);
    PutU32(bytes, 4, length);
    PutU32(bytes, 8, directoryOffset);
    PutU32(bytes, 12, userValue);
    for (std::size_t i = 0; i < reserved.size(); ++i) {
        PutU32(bytes, 16 + 4 * i, reserved[i]);
    }
}

// Performs no validation; magic and length come back exactly as stored.
SessionHeader SessionHeader::Decode(const std::uint8_t* bytes) noexcept
{
    SessionHeader header;
    header.magic = U32At(bytes, 0);
    header.length = U32At(bytes, 4);
    header.directoryOffset = U32At(bytes, 8);
    header.userValue = U32At(bytes, 12);
    for (std::size_t i = 0; i < header.reserved.size(); ++i) {
        header.reserved[i] = U32At(bytes, 16 + 4 * i);
    }
    return header;
}

// A set mask bit yields an exact key. The block header has no wildcard bit, so a wildcard passed
// to SetKeys comes back as an exact key with the same value.
CKeys DataBlockHeader::GetKeys() const noexcept
{
    CKeys keys;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        keys[i] = (keyMask & (1u << i)) != 0 ? CKey::Exact(keyValues[i]) : CKey::Null();
    }
    return keys;
}

// Only presence survives here; any wildcard flag on a key is dropped.
void DataBlockHeader::SetKeys(const CKeys& keys) noexcept
{
    keyMask = 0;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (!keys[i].IsNull()) {
            keyMask |= 1u << i;
        }
    }
    keyValues = StoredValues(keys);
}

void DataBlockHeader::Encode(std::uint8_t* bytes) const noexcept
{
    // Seven words at offsets 0..24, then the key values from offset 28. Decode mirrors this order
    // exactly.
    const std::uint32_t words[7] = {magic, payloadSize, reserve, type, uniqueId, userValue, keyMask};
    for (std::size_t i = 0; i < 7; ++i) {
        PutU32(bytes, 4 * i, words[i]);
    }
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        PutU32(bytes, 28 + 4 * i, keyValues[i]);
    }
}

// Nothing is checked; callers judge magic and sizes themselves.
DataBlockHeader DataBlockHeader::Decode(const std::uint8_t* bytes) noexcept
{
    DataBlockHeader header;
    header.magic = U32At(bytes, 0);
    header.payloadSize = U32At(bytes, 4);
    header.reserve = U32At(bytes, 8);
    header.type = U32At(bytes, 12);
    header.uniqueId = U32At(bytes, 16);
    header.userValue = U32At(bytes, 20);
    header.keyMask = U32At(bytes, 24);
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        header.keyValues[i] = U32At(bytes, 28 + 4 * i);
    }
    return header;
}

// ---------------------------------------------------------------------------------------------
// Directory payloads

void DirEntry::SetKeys(const CKeys& keys) noexcept
{
    // Unlike DataBlockHeader, a directory entry keeps both the null and the wildcard bits.
    keyFlags = EncodeKeyFlags(keys);
    keyValues = StoredValues(keys);
}

std::uint32_t DirectoryTag()
{
    // Built once from the name string as a function-local static and reused by both the writer and
    // the reader.
    static const G::CMagicNumber tag("CDorvel::CDirectory");
    return tag.GetValue();
}

// Planned size is the serialized size plus the larger of half of it and kPaddingStep. For example,
// 4000 gives 4000 + 5000 = 9000, and 20000 gives 20000 + 10000 = 30000. A sum above 32 bits raises
// through ToStoredU32.
std::uint32_t PlannedDirectoryPayloadSize(std::uint32_t serializedSize)
{
    const std::uint32_t half = serializedSize / 2;
    return ToStoredU32(static_cast<std::uint64_t>(serializedSize) + (half >= kPaddingStep ? half : kPaddingStep));
}

CBinary WriteDirectoryPayload(const std::vector<DirEntry>& entries, bool oldFormat, bool padded)
{
    CBinary out;
    // Payload order: tag, version, entry count, then entries. ReadDirectoryPayload expects this
    // same order.
    out << G::CMagicNumber::FromValue(DirectoryTag());
    out << (oldFormat ? G::CVersionNumber(kOldMajor, kOldMinor) : G::CVersionNumber(kCurrentMajor, kCurrentMinor));
    if (oldFormat) {
        // The 2.1 form counts entries with an array header; the 3.0 form uses a plain 32-bit
        // count.
        G::WriteArrayHeader(out, entries.size());
    } else {
        out << ToStoredU32(entries.size());
    }
    for (const DirEntry& entry : entries) {
        out << entry.type << entry.position << entry.uniqueId << entry.userValue;
        if (oldFormat) {
            for (std::size_t i = 0; i < kKeyCount; ++i) {
                // The 2.1 form stores one byte per key, 1 for absent with no value following.
                // Wildcard bits are not written, so they do not survive a round trip in this form.
                const bool absent = (entry.keyFlags & (1u << i)) != 0;
                out << static_cast<std::uint8_t>(absent ? 1 : 0);
                if (!absent) {
                    out << entry.keyValues[i];
                }
            }
        } else {
            // The 3.0 form writes the whole flag word and every value, including 0 for absent
            // keys.
            out << entry.keyFlags;
            for (std::uint32_t value : entry.keyValues) {
                out << value;
            }
        }
        out << entry.capacity;
    }
    if (!padded) {
        return out;
    }
    // The gap is at least kPaddingStep bytes, so the subtraction cannot underflow. The gap is
    // filled with kBlankByte.
    const std::uint32_t planned = PlannedDirectoryPayloadSize(out.GetLength());
    const std::vector<std::uint8_t> blanks(planned - out.GetLength(), kBlankByte);
    out.Write(blanks.data(), static_cast<std::uint32_t>(blanks.size()));
    return out;
}

DirectoryPayload ReadDirectoryPayload(const CBinary& payload)
{
    G::CBinaryReader reader(payload);
    reader >> G::CMagicNumber::FromValue(DirectoryTag());
    G::CVersionNumber version;
    reader >> version;
    DirectoryPayload result;
    // Only exactly 2.1 selects the old layout; every other version is read as the current form.
    result.oldFormat = version.RawMajor() == kOldMajor && version.RawMinor() == kOldMinor;
    std::uint32_t count = 0;
    if (result.oldFormat) {
        // The count is checked against the remaining bytes using the smallest old entry size, so a
        // corrupt count raises before the reserve below.
        count = G::ReadArrayHeader(reader, kSmallestOldEntry);
    } else {
        reader >> count;
        G::CheckElementsReadable(reader, count, DirEntry::kStoredSize);
    }
    result.entries.reserve(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        DirEntry entry;
        reader >> entry.type >> entry.position >> entry.uniqueId >> entry.userValue;
        if (result.oldFormat) {
            // Rebuilt from the absent bytes alone, so wildcard bits always come back clear.
            entry.keyFlags = 0;
            for (std::size_t i = 0; i < kKeyCount; ++i) {
                std::uint8_t absent = 0;
                reader >> absent;
                if (absent != 0) {
                    entry.keyFlags |= 1u << i;
                    // Matches the 0 that StoredValues writes for an absent key.
                    entry.keyValues[i] = 0;
                } else {
                    reader >> entry.keyValues[i];
                }
            }
        } else {
            reader >> entry.keyFlags;
            for (std::uint32_t& value : entry.keyValues) {
                reader >> value;
            }
        }
        // Padding after the last entry is never read.
        reader >> entry.capacity;
        result.entries.push_back(entry);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Summary collections

void CSummaryContainer::Append(const CBinary& summary)
{
    // Each summary is a length word followed by its bytes; an empty summary is just a 0 word.
    data << summary.GetLength();
    if (summary.GetLength() != 0) {
        data.Write(summary.GetBuffer().data(), summary.GetLength());
    }
    ++count;
}

CBinary WriteSummaryCollection(const CSummaryContainer& container)
{
    CBinary out;
    // count first, then the length-prefixed blobs exactly as Append accumulated them.
    out << container.count;
    if (container.data.GetLength() != 0) {
        out.Write(container.data.GetBuffer().data(), container.data.GetLength());
    }
    return out;
}

CSummaryContainer ReadSummaryCollection(const CBinary& payload)
{
    G::CBinaryReader reader(payload);
    CSummaryContainer container;
    reader >> container.count;
    // Every summary is at least its length word; walk the lengths before keeping the bytes.
    G::CheckElementsReadable(reader, container.count, 4);
    // Start of the raw region copied below once every length has been checked.
    const auto start = reader.GetReadPos();
    for (std::uint32_t i = 0; i < container.count; ++i) {
        std::uint32_t length = 0;
        reader >> length;
        // Each length is checked before skipping, so a truncated payload raises instead of reading
        // past the end.
        reader.CheckReadable(length);
        reader.Skip(length);
    }
    const auto end = reader.GetReadPos();
    // Only the walked summaries are kept; bytes after the last one are dropped. Writing the
    // container back therefore reproduces the payload minus any trailing bytes.
    if (end > start) {
        container.data.Write(payload.GetBuffer().data() + start, static_cast<std::uint32_t>(end - start));
    }
    return container;
}

}  // namespace Dorvel
