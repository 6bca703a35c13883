#pragma once
// Serialised basic forms on the foundation library's streams: little-endian numbers, record tags
// and versions, byte buffers, texts, text arrays, element counts and the fixed list tags.

#include <cstdint>
#include <string>
#include <vector>

#include "ztl/Binary.h"
#include "ztl/BinaryStream.h"
#include "ztl/DateTime.h"
#include "ztl/Guid.h"
#include "ztl/LittleEndian.h"
#include "ztl/MagicNumber.h"
#include "ztl/VersionNumber.h"

namespace KVRA::ZTL::GENERIC {

// ---------------------------------------------------------------------------------------------
// Fixed and well-known record tags.

/// "CString-ASCII" (0xBFAB271D), registered on first use.
const CMagicNumber& StringTag();
/// "std_string_ascii" (0xBFA29610), never registered.
const CMagicNumber& StdStringTag();
/// "CStringArray", the fixed value 0xBFA00003.
const CMagicNumber& StringArrayTag();
/// "CDateTime" (0xBFAE4569) and "CDateTimeTZI" (0xBFA21EDC), registered at start-up.
const CMagicNumber& DateTimeTag();
const CMagicNumber& DateTimeTZITag();
/// "CArray", the fixed value 0xBFA00001, ahead of every list.
const CMagicNumber& ArrayTag();
/// "CMap", the fixed value 0xBFA00004, ahead of every keyed map.
const CMagicNumber& MapTag();
/// "Optional", the hash of that name, ahead of every optional member.
const CMagicNumber& OptionalTag();

// ---------------------------------------------------------------------------------------------
// Plain values: 1, 2, 4 or 8 bytes, little-endian; bool as one byte.


template <LittleEndianValue T>
OBinaryBase& operator<<(OBinaryBase& stream, T value)
{
    std::uint8_t bytes[sizeof(T)];
    EncodeLittleEndian(value, bytes);
    stream.Write(bytes, sizeof(T));
    return stream;
}

template <LittleEndianValue T>
IBinaryBase& operator>>(IBinaryBase& stream, T& value)
{
    std::uint8_t bytes[sizeof(T)];
    stream.Read(bytes, sizeof(T));
    value = DecodeLittleEndian<T>(bytes);
    return stream;
}

OBinaryBase& operator<<(OBinaryBase& stream, bool value);
/// Any non-zero byte is true.
IBinaryBase& operator>>(IBinaryBase& stream, bool& value);

// ---------------------------------------------------------------------------------------------
// Tags and versions.

OBinaryBase& operator<<(OBinaryBase& stream, const CMagicNumber& tag);
/// Reads a tag and asserts that it is the expected one (code 25).
IBinaryBase& operator>>(IBinaryBase& stream, const CMagicNumber& expected);
/// Reads a tag: an uninitialised variable takes it, an initialised one asserts it.
IBinaryBase& operator>>(IBinaryBase& stream, CMagicNumber& tag);

/// Major then minor; code 31 when not initialised.
OBinaryBase& operator<<(OBinaryBase& stream, const CVersionNumber& version);
/// Against a constant: code 31 (nothing read) when it is not initialised, code 32 on a mismatch.
IBinaryBase& operator>>(IBinaryBase& stream, const CVersionNumber& expected);
/// Into a variable: an uninitialised one takes the stored version, an initialised one must match (code 32).
IBinaryBase& operator>>(IBinaryBase& stream, CVersionNumber& version);

/// The version-mismatch argument text "Found V%d.%d but expecting V%d.%d".
std::string FormatVersionMismatch(const CVersionNumber& found, const CVersionNumber& expected);

// ---------------------------------------------------------------------------------------------
// Lengths and element counts: 32-bit, or 64-bit when the stream has kStreamFlag64BitLengths.

void WriteContainerSize(OBinaryBase& stream, std::uint64_t size);
/// A 64-bit size whose high word is not zero fails with a numeric positive overflow.
std::uint32_t ReadContainerSize(IBinaryBase& stream);

/// The "CArray" tag and the element count.
void WriteArrayHeader(OBinaryBase& stream, std::uint64_t count);
/// Reads and checks the "CArray" tag and the count. When the stream can tell, a count whose
/// elements (at least `minElementBytes` each) cannot all be there fails with the stream's
/// short-read error before the caller sizes anything.
std::uint32_t ReadArrayHeader(IBinaryBase& stream, std::uint64_t minElementBytes = 1);

/// Throws the stream's short-read error when fewer than count x elementBytes bytes are left.
/// Returns false when the stream cannot tell; the caller must then grow as it reads.
bool CheckElementsReadable(IBinaryBase& stream, std::uint64_t count, std::uint64_t elementBytes);

/// Reads exactly `count` raw bytes into `bytes` (replacing its content), checking the length
/// against what the stream holds before allocating.
void ReadBytes(IBinaryBase& stream, std::uint32_t count, std::vector<std::uint8_t>& bytes);
void ReadBytes(IBinaryBase& stream, std::uint32_t count, std::string& text);

// ---------------------------------------------------------------------------------------------
// Byte buffers: the length, then the bytes; no tag.

OBinaryBase& operator<<(OBinaryBase& stream, const CBinary& binary);
/// The resulting buffer's write position is at its end.
IBinaryBase& operator>>(IBinaryBase& stream, CBinary& binary);

// ---------------------------------------------------------------------------------------------
// Texts.

/// "CString-ASCII" record: tag, length + 1, the characters, one NUL byte.
OBinaryBase& operator<<(OBinaryBase& stream, const std::string& text);
OBinaryBase& operator<<(OBinaryBase& stream, const char* text);
void WriteCString(OBinaryBase& stream, const std::string& text);

/// Reads a text record of either form: "CString-ASCII" (length L, L - 1 characters kept as read,
/// the terminator dropped; L = 0 is a length error) or "std_string_ascii" (32-bit count and the
/// characters; code 22 on a stream with 64-bit lengths). Any other tag: code 25.
IBinaryBase& operator>>(IBinaryBase& stream, std::string& text);

/// Reads a "CString-ASCII" record only (code 25 for any other tag); the text ends at the first
/// NUL among the stored characters; a length of 0 gives the empty text.
std::string ReadCString(IBinaryBase& stream);
void ReadCString(IBinaryBase& stream, std::string& text);

/// "CStringArray" record: tag 0xBFA00003, element count, each element as a "CString-ASCII" record.
OBinaryBase& operator<<(OBinaryBase& stream, const std::vector<std::string>& texts);
/// Elements are read with ReadCString; the array is replaced only when all were read.
IBinaryBase& operator>>(IBinaryBase& stream, std::vector<std::string>& texts);

// ---------------------------------------------------------------------------------------------
// Dates and identifiers.

/// "CDateTime" record (16 bytes): tag, version 1.0, u16 milliseconds of the minute, u8 minute,
/// u8 hour, u8 day, u8 month, u16 year.
OBinaryBase& operator<<(OBinaryBase& stream, const CDateTime& time);
/// The version must be 1.0 (code 32); the fields are taken as stored, without validation.
IBinaryBase& operator>>(IBinaryBase& stream, CDateTime& time);

/// "CDateTimeTZI" record (27 bytes): tag, version 1.0, a complete "CDateTime" record, u8 offset
/// present (non-zero is true), i16 offset from UTC in minutes.
OBinaryBase& operator<<(OBinaryBase& stream, const CDateTimeTZI& time);
IBinaryBase& operator>>(IBinaryBase& stream, CDateTimeTZI& time);

/// The 16 bytes of the identifier as the platform keeps them in memory (Data1 to Data3
/// little-endian, then Data4); no tag.
OBinaryBase& operator<<(OBinaryBase& stream, const CGuid& guid);
IBinaryBase& operator>>(IBinaryBase& stream, CGuid& guid);

}  // namespace KVRA::ZTL::GENERIC
