/*
 * Encodes and decodes the side-file header as little-endian fields at fixed byte offsets, and
 * builds the header record that carries the library version text and an analysis GUID, which
 * HeaderRecordGuid reads back.
 */
#include "tqflib/TqfSideFile.h"

#include "qadodef/LibraryVersion.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::CGuid;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;
using KVRA::ZTL::GENERIC::EncodeLittleEndian;

// The fields sit at offsets 0, 4, 8, 12 and 20, so the two 64-bit fields are not 8-byte aligned;
// Decode reads the same offsets.
std::array<std::uint8_t, kSideFileHeaderSize> SideFileHeader::Encode() const noexcept
{
    std::array<std::uint8_t, kSideFileHeaderSize> bytes{};
    EncodeLittleEndian(size, bytes.data());
    EncodeLittleEndian(tag, bytes.data() + 4);
    EncodeLittleEndian(versionWord, bytes.data() + 8);
    EncodeLittleEndian(firstRecord, bytes.data() + 12);
    EncodeLittleEndian(reserved, bytes.data() + 20);
    return bytes;
}

// `bytes` must hold kSideFileHeaderSize bytes; no length is checked.
SideFileHeader SideFileHeader::Decode(const std::uint8_t* bytes) noexcept
{
    SideFileHeader header;
    header.size = DecodeLittleEndian<std::uint32_t>(bytes);
    header.tag = DecodeLittleEndian<std::uint32_t>(bytes + 4);
    header.versionWord = DecodeLittleEndian<std::uint32_t>(bytes + 8);
    header.firstRecord = DecodeLittleEndian<std::uint64_t>(bytes + 12);
    header.reserved = DecodeLittleEndian<std::uint64_t>(bytes + 20);
    return header;
}

std::array<std::uint8_t, kHeaderRecordSize> MakeHeaderRecord(const CGuid& guid, std::uint32_t size)
{
    std::array<std::uint8_t, kHeaderRecordSize> record{};
    EncodeLittleEndian(size, record.data());
    EncodeLittleEndian(MakeTag(kTypeHeader), record.data() + 4);
    // The version text is cut at kHeaderVersionTextMax, and no terminating zero is written when it
    // fills that room.
    const std::size_t textLength = std::min(std::strlen(LibraryVersion), kHeaderVersionTextMax);
    std::memcpy(record.data() + 8, LibraryVersion, textLength);
    const auto& guidBytes = guid.GetBytes();
    std::copy(guidBytes.begin(), guidBytes.end(), record.begin() + kHeaderGuidOffset);
    // Every byte from offset 72 to the record's end is set to 1.
    std::fill(record.begin() + 72, record.end(), std::uint8_t{1});
    return record;
}

// Reads the GUID from the offset where MakeHeaderRecord placed it.
CGuid HeaderRecordGuid(const std::array<std::uint8_t, kHeaderRecordSize>& record)
{
    CGuid::Bytes bytes{};
    std::copy_n(record.begin() + kHeaderGuidOffset, bytes.size(), bytes.begin());
    return CGuid::FromBytes(bytes);
}

}  // namespace KVRA::QADO::TQF
