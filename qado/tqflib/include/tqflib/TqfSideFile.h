#pragma once
// The opening records of the side files "analysis.tqf_idx", "analysis.tqf_xtr" and "extension.tqf":
// the 28-byte side-file header and the copy of the analysis header record (0x4001, 76 bytes).

#include "tqflib/TqfRecord.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>

namespace KVRA::QADO::TQF {

/// The three side files, by the resource type of their side-file header.
enum class SideFileKind : std::uint16_t {
    Extension = kTypeExtensionFileHeader,
    Index = kTypeIndexFileHeader,
    QuickInfo = kTypeQuickInfoFileHeader,
};

inline constexpr std::size_t kSideFileHeaderSize = 28;
inline constexpr std::size_t kHeaderRecordSize = 76;
/// Offset of the first data record in a side file: the two framed opening records.
inline constexpr std::uint64_t kSideFileFirstRecord = 152;
/// Where the container GUID stands in the header record.
inline constexpr std::size_t kHeaderGuidOffset = 56;
/// Longest library version text a header record keeps.
inline constexpr std::size_t kHeaderVersionTextMax = 31;

/// Side-file header: {u32 size, u32 tag, u32 format version word, u64 first data record, u64 reserved}.
struct SideFileHeader {
    std::uint32_t size = 0;
    std::uint32_t tag = 0;
    std::uint32_t versionWord = kFormatVersionWord;
    std::uint64_t firstRecord = 0;
    std::uint64_t reserved = 0;

    std::array<std::uint8_t, kSideFileHeaderSize> Encode() const noexcept;
    static SideFileHeader Decode(const std::uint8_t* bytes) noexcept;
};

/// The analysis header record as a new analysis writes it: size `size`, tag 0xBFA04001, the library version
/// text from offset 8, the GUID at offset 56, the flags 1, 1, 1, 1 at offsets 72 to 75.
std::array<std::uint8_t, kHeaderRecordSize> MakeHeaderRecord(const KVRA::ZTL::GENERIC::CGuid& guid,
                                                             std::uint32_t size = kHeaderRecordSize);
/// The GUID stored in a header record.
KVRA::ZTL::GENERIC::CGuid HeaderRecordGuid(const std::array<std::uint8_t, kHeaderRecordSize>& record);

}  // namespace KVRA::QADO::TQF
