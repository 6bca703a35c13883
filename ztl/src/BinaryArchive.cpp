/*
 * Serialises values to and from the binary streams. Composite records open with a tag
 * (CMagicNumber), some with a version, then lengths whose width, 32 or 64 bits, follows the
 * stream's Uses64BitLengths, then the payload. Readers either check the tag or version they
 * expect, throwing on mismatch, or fill an uninitialised tag or version from what they find.
 * Counts read from the stream are first offered to CheckReadable. The readers of strings, string
 * arrays, byte buffers and dates build their result in a local and hand it to the target only
 * after every read succeeded.
 */
#include "ztl/BinaryArchive.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <boost/numeric/conversion/cast.hpp>

#include "ztl/ZtlException.h"

namespace KVRA::ZTL::GENERIC {

namespace {

constexpr std::uint32_t kInvalidAlignment = 22;
constexpr std::uint32_t kVersionNotInitialized = 31;
constexpr std::uint32_t kWrongVersion = 32;
constexpr const char* kVariableNotInitialized = "Variable not initialized";

// Counts of elements reserved ahead when the stream cannot confirm them.
constexpr std::uint32_t kBlindReserve = 1024;

// Values above 2^31-1 throw positive_overflow, e.g. 0x80000000.
void CheckBelow2Pow31(std::uint32_t value)
{
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw boost::numeric::positive_overflow();
    }
}

template <class Container>
void ReadInto(IBinaryBase& stream, std::uint32_t count, Container& target)
{
    // Couples ReadBounded to this stream: its size probe is CheckReadable and its copy step is
    // Read.
    ReadBounded(
        count, target, [&](std::uint64_t n) { return stream.CheckReadable(n); },
        [&](void* destination, std::uint32_t n) { stream.Read(destination, n); });
}

std::uint32_t LengthFieldWidth(const IBinaryBase& stream) noexcept
{
    // Width of one length field, used to size the smallest string record.
    return stream.Uses64BitLengths() ? 8 : 4;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tags

const CMagicNumber& StringTag()
{
    // A function-local static, built once on first call; every caller gets the same object.
    static const CMagicNumber tag("CString-ASCII");
    return tag;
}

const CMagicNumber& StdStringTag()
{
    static const CMagicNumber tag("std_string_ascii", false);
    return tag;
}

const CMagicNumber& StringArrayTag()
{
    static const CMagicNumber tag(0xBFA00003u, "CStringArray");
    return tag;
}

const CMagicNumber& DateTimeTag()
{
    static const CMagicNumber tag("CDateTime");
    return tag;
}

const CMagicNumber& DateTimeTZITag()
{
    static const CMagicNumber tag("CDateTimeTZI");
    return tag;
}

namespace {
// The date record names are known from start-up on, so that mismatch messages name them.
[[maybe_unused]] const bool kDateTagsRegistered = (DateTimeTag(), DateTimeTZITag(), true);
}  // namespace

const CMagicNumber& ArrayTag()
{
    static const CMagicNumber tag(0xBFA00001u, "CArray");
    return tag;
}

const CMagicNumber& MapTag()
{
    static const CMagicNumber tag(0xBFA00004u, "CMap");
    return tag;
}

const CMagicNumber& OptionalTag()
{
    static const CMagicNumber tag("Optional");
    return tag;
}

// ---------------------------------------------------------------------------------------------
// Plain values

OBinaryBase& operator<<(OBinaryBase& stream, bool value)
{
    // A bool takes one byte, 0 or 1.
    const std::uint8_t byte = value ? 1 : 0;
    stream.Write(&byte, 1);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, bool& value)
{
    std::uint8_t byte = 0;
    stream.Read(&byte, 1);
    // Any non-zero byte reads as true, e.g. 0x02.
    value = byte != 0;
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Tags and versions

OBinaryBase& operator<<(OBinaryBase& stream, const CMagicNumber& tag)
{
    // Only the 32-bit value is stored; the tag's name is not.
    return stream << tag.GetValue();
}

IBinaryBase& operator>>(IBinaryBase& stream, const CMagicNumber& expected)
{
    std::uint32_t found = 0;
    stream >> found;
    // The const overload only checks; the mismatch is reported by AssertMagicIs.
    expected.AssertMagicIs(found);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CMagicNumber& tag)
{
    std::uint32_t found = 0;
    stream >> found;
    // An uninitialised tag adopts whatever value is found; an initialised one acts as the expected
    // value.
    if (!tag.IsInitialized()) {
        tag = CMagicNumber::FromValue(found);
    } else {
        tag.AssertMagicIs(found);
    }
    return stream;
}

std::string FormatVersionMismatch(const CVersionNumber& found, const CVersionNumber& expected)
{
    char text[96];
    // For found 1.2 and expected 1.0 this gives "Found V1.2 but expecting V1.0"; four ints and the
    // fixed text fit in 96 chars.
    std::snprintf(text, sizeof text, "Found V%d.%d but expecting V%d.%d", static_cast<int>(found.RawMajor()),
                  static_cast<int>(found.RawMinor()), static_cast<int>(expected.RawMajor()),
                  static_cast<int>(expected.RawMinor()));
    return text;
}

OBinaryBase& operator<<(OBinaryBase& stream, const CVersionNumber& version)
{
    if (!version.IsInitialized()) {
        // Thrown before anything is written, so the stream is left unchanged.
        throw CZtlSuppException(kVersionNotInitialized, ZTL_SOURCE_LOCATION, kVariableNotInitialized);
    }
    // Major then minor, the order ReadVersionFields reads them back.
    return stream << version.RawMajor() << version.RawMinor();
}

namespace {
CVersionNumber ReadVersionFields(IBinaryBase& stream)
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    stream >> major >> minor;
    return CVersionNumber(major, minor);
}

void AssertVersionIs(const CVersionNumber& found, const CVersionNumber& expected)
{
    // Both fields must match exactly: found 1.1 against expected 1.0 throws kWrongVersion.
    if (found.RawMajor() != expected.RawMajor() || found.RawMinor() != expected.RawMinor()) {
        throw CZtlSuppException(kWrongVersion, ZTL_SOURCE_LOCATION, FormatVersionMismatch(found, expected));
    }
}
}  // namespace

IBinaryBase& operator>>(IBinaryBase& stream, const CVersionNumber& expected)
{
    // Checked before reading, so nothing is consumed when the expected version is missing.
    if (!expected.IsInitialized()) {
        throw CZtlSuppException(kVersionNotInitialized, ZTL_SOURCE_LOCATION, kVariableNotInitialized);
    }
    AssertVersionIs(ReadVersionFields(stream), expected);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CVersionNumber& version)
{
    // The fields are consumed in both cases; an uninitialised target adopts them.
    const CVersionNumber found = ReadVersionFields(stream);
    if (!version.IsInitialized()) {
        version = found;
    } else {
        AssertVersionIs(found, version);
    }
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Lengths and counts

void WriteContainerSize(OBinaryBase& stream, std::uint64_t size)
{
    if (stream.Uses64BitLengths()) {
        stream << size;
    } else {
        // In 32-bit mode numeric_cast throws for sizes above 2^32-1 before anything is written.
        stream << boost::numeric_cast<std::uint32_t>(size);
    }
}

std::uint32_t ReadContainerSize(IBinaryBase& stream)
{
    if (stream.Uses64BitLengths()) {
        std::uint64_t size = 0;
        stream >> size;
        // A 64-bit field is still narrowed to 32 bits; a larger value throws after its 8 bytes
        // were consumed.
        return boost::numeric_cast<std::uint32_t>(size);
    }
    std::uint32_t size = 0;
    stream >> size;
    return size;
}

void WriteArrayHeader(OBinaryBase& stream, std::uint64_t count)
{
    stream << ArrayTag();
    WriteContainerSize(stream, count);
}

bool CheckElementsReadable(IBinaryBase& stream, std::uint64_t count, std::uint64_t elementBytes)
{
    // True means the stream confirmed the bytes; the base stream answers false, meaning it cannot
    // tell.
    return stream.CheckReadable(SaturatingProduct(count, elementBytes));
}

std::uint32_t ReadArrayHeader(IBinaryBase& stream, std::uint64_t minElementBytes)
{
    stream >> ArrayTag();
    const std::uint32_t count = ReadContainerSize(stream);
    // Only an exception counts here: a heap stream throws when the bytes are missing, a stream
    // that cannot tell returns false and reading goes on.
    CheckElementsReadable(stream, count, minElementBytes);
    return count;
}

void ReadBytes(IBinaryBase& stream, std::uint32_t count, std::vector<std::uint8_t>& bytes)
{
    ReadInto(stream, count, bytes);
}

void ReadBytes(IBinaryBase& stream, std::uint32_t count, std::string& text)
{
    ReadInto(stream, count, text);
}

// ---------------------------------------------------------------------------------------------
// Byte buffers

OBinaryBase& operator<<(OBinaryBase& stream, const CBinary& binary)
{
    // Writing a binary into itself appends to the buffer being read, so a copy is written instead.
    if (static_cast<const OBinaryBase*>(&binary) == &stream) {
        const CBinary copy(binary);
        return stream << copy;
    }
    const std::vector<std::uint8_t>& bytes = binary.GetBuffer();
    // A byte buffer is its length then its raw bytes, with no tag; an empty one writes only the
    // length.
    WriteContainerSize(stream, bytes.size());
    if (!bytes.empty()) {
        stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CBinary& binary)
{
    const std::uint32_t length = ReadContainerSize(stream);
    std::vector<std::uint8_t> bytes;
    ReadBytes(stream, length, bytes);
    CBinary result(std::move(bytes));
    // The target keeps its own flags; only its bytes are replaced.
    result.SetFlags(binary.GetFlags());
    binary = std::move(result);
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Texts

void WriteCString(OBinaryBase& stream, const std::string& text)
{
    stream << StringTag();
    // The length counts the terminating zero byte: "abc" gives length 4, three bytes, then 0.
    WriteContainerSize(stream, static_cast<std::uint64_t>(text.size()) + 1);
    if (!text.empty()) {
        stream.Write(text.data(), boost::numeric_cast<std::uint32_t>(text.size()));
    }
    stream << std::uint8_t{0};
}

OBinaryBase& operator<<(OBinaryBase& stream, const std::string& text)
{
    WriteCString(stream, text);
    return stream;
}

OBinaryBase& operator<<(OBinaryBase& stream, const char* text)
{
    // A null pointer is written as an empty string.
    WriteCString(stream, text != nullptr ? std::string(text) : std::string());
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, std::string& text)
{
    std::uint32_t found = 0;
    stream >> found;
    std::string result;
    // Two record forms are accepted: the CString form, whose length includes the terminator, and
    // the std_string form, with a plain 32-bit count.
    if (found == StringTag().GetValue()) {
        const std::uint32_t length = ReadContainerSize(stream);
        if (length == 0) {
            // A length of 0 leaves no room for the terminator and would turn length - 1 into
            // 4294967295.
            throw std::length_error("CString-ASCII record with length 0");
        }
        ReadBytes(stream, length - 1, result);
        std::uint8_t terminator = 0;
        // The terminator byte is consumed but not checked.
        stream >> terminator;
    } else if (found == StdStringTag().GetValue()) {
        if (stream.Uses64BitLengths()) {
            // The std_string form is taken only in 32-bit length mode; otherwise code
            // kInvalidAlignment.
            throw CZtlSuppException(kInvalidAlignment, ZTL_SOURCE_LOCATION, "");
        }
        std::uint32_t count = 0;
        stream >> count;
        ReadBytes(stream, count, result);
    } else {
        // Any other tag is reported as a mismatch against the CString tag.
        StringTag().AssertMagicIs(found);
    }
    text.swap(result);
    return stream;
}

void ReadCString(IBinaryBase& stream, std::string& text)
{
    stream >> StringTag();
    const std::uint32_t length = ReadContainerSize(stream);
    // Unlike operator>>, this reads the whole length, terminator included, then cuts at the first
    // zero byte.
    CheckBelow2Pow31(length);
    std::string result;
    ReadBytes(stream, length, result);
    // E.g. length 4 with bytes "ab\0c" yields "ab".
    const std::size_t nul = result.find('\0');
    if (nul != std::string::npos) {
        result.resize(nul);
    }
    text.swap(result);
}

std::string ReadCString(IBinaryBase& stream)
{
    std::string text;
    ReadCString(stream, text);
    return text;
}

OBinaryBase& operator<<(OBinaryBase& stream, const std::vector<std::string>& texts)
{
    stream << StringArrayTag();
    WriteContainerSize(stream, texts.size());
    for (const std::string& text : texts) {
        WriteCString(stream, text);
    }
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, std::vector<std::string>& texts)
{
    stream >> StringArrayTag();
    const std::uint32_t count = ReadContainerSize(stream);
    CheckBelow2Pow31(count);
    // Every element holds at least its tag and its length field.
    const bool confirmed = CheckElementsReadable(stream, count, 4 + LengthFieldWidth(stream));
    std::vector<std::string> result;
    // When the stream cannot confirm the count, at most 1024 entries are reserved, so a damaged
    // count cannot force a huge allocation; the vector still grows as elements arrive.
    result.reserve(confirmed ? count : std::min(count, kBlindReserve));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Elements go through ReadCString, so a std_string record inside an array is refused.
        result.push_back(ReadCString(stream));
    }
    texts.swap(result);
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Dates and identifiers

namespace {
const CVersionNumber& DateRecordVersion()
{
    // Both date records carry version 1.0.
    static const CVersionNumber version(1, 0);
    return version;
}

// Stored dates are taken as they are: assignment of the date classes checks the fields, so the
// target is rebuilt in place from the unchecked value instead (a prvalue, so nothing is copied).
template <class T, class Make>
void ReplaceUnchecked(T& target, Make make)
{
    // Destroying and rebuilding in place is only valid when there is no destructor to skip, which
    // this assertion enforces.
    static_assert(std::is_trivially_destructible_v<T>);
    std::destroy_at(&target);
    ::new (static_cast<void*>(&target)) T(make());
}
}  // namespace

OBinaryBase& operator<<(OBinaryBase& stream, const CDateTime& time)
{
    // Field order: tag, version, milliseconds of minute, minute, hour, day, month, year; the
    // reader uses the same order.
    return stream << DateTimeTag() << DateRecordVersion() << time.GetMillisecondsOfMinute() << time.GetMinute()
                  << time.GetHour() << time.GetDay() << time.GetMonth() << time.GetYear();
}

IBinaryBase& operator>>(IBinaryBase& stream, CDateTime& time)
{
    std::uint16_t milliseconds = 0;
    std::uint8_t minute = 0;
    std::uint8_t hour = 0;
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint16_t year = 0;
    // Milliseconds and year are 16-bit, the other fields 8-bit; a wrong tag or version throws
    // before any field is read.
    stream >> DateTimeTag() >> DateRecordVersion() >> milliseconds >> minute >> hour >> day >> month >> year;
    // The fields reach FromFields as stored, with no range check here.
    ReplaceUnchecked(time, [&] { return CDateTime::FromFields(milliseconds, minute, hour, day, month, year); });
    return stream;
}

OBinaryBase& operator<<(OBinaryBase& stream, const CDateTimeTZI& time)
{
    // The UTC time is a full nested date record with its own tag and version; the offset is
    // written even when the flag is false.
    return stream << DateTimeTZITag() << DateRecordVersion() << time.GetUTC() << time.HasOffset() << time.GetOffset();
}

IBinaryBase& operator>>(IBinaryBase& stream, CDateTimeTZI& time)
{
    CDateTime utc;
    bool offsetPresent = false;
    std::int16_t offset = 0;
    // The offset is read as a signed 16-bit value.
    stream >> DateTimeTZITag() >> DateRecordVersion() >> utc >> offsetPresent >> offset;
    ReplaceUnchecked(time, [&] { return CDateTimeTZI::FromFields(utc, offsetPresent, offset); });
    return stream;
}

OBinaryBase& operator<<(OBinaryBase& stream, const CGuid& guid)
{
    const CGuid::Bytes& bytes = guid.GetBytes();
    // Raw identifier bytes with no tag or length; the reader takes exactly the size of Bytes.
    stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, CGuid& guid)
{
    CGuid::Bytes bytes{};
    stream.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The GUID changes only after all its bytes were read.
    guid = CGuid::FromBytes(bytes);
    return stream;
}

}  // namespace KVRA::ZTL::GENERIC
