#pragma once
// Typed little-endian readers on the binaryio streams.

#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "binaryio/BinaryStream.h"
#include "binaryio/MagicNumber.h"

namespace kvra::binaryio {

namespace detail {

template <class T>
concept PlainValue = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <std::size_t N>
using UnsignedOfSize = std::conditional_t<
    N == 1, std::uint8_t,
    std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;

template <PlainValue T>
T decodeLittleEndian(const std::uint8_t* bytes) noexcept
{
    using U = UnsignedOfSize<sizeof(T)>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits = static_cast<U>(bits | (static_cast<U>(bytes[i]) << (8 * i)));
    }
    return std::bit_cast<T>(bits);
}

}  // namespace detail

/// 1, 2, 4 or 8 bytes, little-endian (doubles and floats as IEEE 754 as stored).
template <detail::PlainValue T>
IBinaryBase& operator>>(IBinaryBase& stream, T& value)
{
    std::uint8_t bytes[sizeof(T)];
    stream.doRead(bytes, sizeof(T));
    value = detail::decodeLittleEndian<T>(bytes);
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
template <detail::PlainValue T>
void readArray(IBinaryBase& stream, std::vector<T>& values)
{
    std::vector<std::uint8_t> bytes;
    const std::uint32_t count = readArrayBytes(stream, sizeof(T), bytes);
    std::vector<T> result(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        result[i] = detail::decodeLittleEndian<T>(bytes.data() + std::size_t{i} * sizeof(T));
    }
    values.swap(result);
}

}  // namespace kvra::binaryio
