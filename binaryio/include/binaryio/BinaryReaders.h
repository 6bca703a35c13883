#pragma once
// Typed little-endian readers on the binaryio streams.

#include <cstdint>
#include <string>
#include <vector>

#include "binaryio/BinaryStream.h"
#include "binaryio/MagicNumber.h"
#include "ztl/LittleEndian.h"

namespace kvra::binaryio {


/// 1, 2, 4 or 8 bytes, little-endian (doubles and floats as IEEE 754 as stored).
template <KVRA::ZTL::GENERIC::LittleEndianValue T>
IBinaryBase& operator>>(IBinaryBase& stream, T& value)
{
    std::uint8_t bytes[sizeof(T)];
    stream.doRead(bytes, sizeof(T));
    value = KVRA::ZTL::GENERIC::DecodeLittleEndian<T>(bytes);
    return stream;
}

/// One byte; any non-zero byte is true.
IBinaryBase& operator>>(IBinaryBase& stream, bool& value);

/// Reads a tag and asserts it (code 3).
IBinaryBase& operator>>(IBinaryBase& stream, expected_type<MagicNumber> expectedTag);
/// Reads a tag: an unset variable takes it, a set one asserts it.
IBinaryBase& operator>>(IBinaryBase& stream, MagicNumber& tag);
/// Reads major and minor and marks the version valid; never fails by itself.
IBinaryBase& operator>>(IBinaryBase& stream, VersionNumber& version);
/// Code 4 (nothing read) for an empty expected version, code 5 on a mismatch.
IBinaryBase& operator>>(IBinaryBase& stream, expected_type<VersionNumber> expectedVersion);

/// A container size: u32, or u64 when the stream uses 64-bit lengths (a value beyond 32 bits
/// fails with a numeric positive overflow).
std::uint32_t readContainerSize(IBinaryBase& stream);

/// The fixed list tag "CArray" (0xBFA00001).
const MagicNumber& arrayMagic();

/// Reads the "CArray" tag and the element count. When the stream can tell, a count whose
/// elements (at least `minElementBytes` each) cannot all be there fails before anything is sized.
std::uint32_t readArrayHeader(IBinaryBase& stream, std::uint64_t minElementBytes = 1);

/// Reads exactly `count` raw bytes, checking the length against what the stream holds first.
void readBytes(IBinaryBase& stream, std::uint32_t count, std::vector<std::uint8_t>& bytes);
void readBytes(IBinaryBase& stream, std::uint32_t count, std::string& text);

/// The "CArray" header and the raw bytes of `count` elements of `elementBytes` each; returns the count.
std::uint32_t readArrayBytes(IBinaryBase& stream, std::uint32_t elementBytes, std::vector<std::uint8_t>& bytes);

/// A text record: "CString-ASCII" (length n with the terminator, n - 1 characters, the
/// terminator read and dropped) or "std_string_ascii" (u32 count, the characters; refused with
/// "Incompatible container size alignment" on a stream with 64-bit lengths). Any other tag fails
/// naming "CString-ASCII" as the expected one.
IBinaryBase& operator>>(IBinaryBase& stream, std::string& text);

/// A list of plain values: the "CArray" header, then the elements. The target is replaced only
/// when all elements were read.
template <KVRA::ZTL::GENERIC::LittleEndianValue T>
void readArray(IBinaryBase& stream, std::vector<T>& values)
{
    std::vector<std::uint8_t> bytes;
    const std::uint32_t count = readArrayBytes(stream, sizeof(T), bytes);
    std::vector<T> result(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        result[i] = KVRA::ZTL::GENERIC::DecodeLittleEndian<T>(bytes.data() + std::size_t{i} * sizeof(T));
    }
    values.swap(result);
}

}  // namespace kvra::binaryio
