/*
 * Reads typed values from any IBinaryBase: fixed-width numbers and bools, tags and versions that
 * are either taken or checked, container sizes whose width follows the stream flag, "CArray"
 * headers and the two text records. Sizes read out of the data go through doCheckReadable before a
 * buffer is sized. The text reader fills a local string and swaps it in only at the end, so a
 * failed read leaves the target as it was.
 */
#include "binaryio/BinaryReaders.h"

#include <stdexcept>

#include <boost/format.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/throw_exception.hpp>

#include "binaryio/BinaryFailure.h"
#include "ztl/BinaryReadSupport.h"

namespace kvra::binaryio {

namespace {

const MagicNumber& stringMagic()
{
    static const MagicNumber tag("CString-ASCII");
    return tag;
}

std::uint32_t stdStringMagicValue()
{
    // The name is hashed but not put into this library's registry.
    static const MagicNumber tag("std_string_ascii", false);
    return tag.value();
}

template <class Container>
void readInto(IBinaryBase& stream, std::uint32_t count, Container& target)
{
    // Hands the foundation's bounded reader both the stream's readability check and its exact
    // read, so the length is checked against the stream before bytes are taken.
    KVRA::ZTL::GENERIC::ReadBounded(
        count, target, [&](std::uint64_t n) { return stream.doCheckReadable(n); },
        [&](void* destination, std::uint32_t n) { stream.doRead(destination, n); });
}

}  // namespace

IBinaryBase& operator>>(IBinaryBase& stream, bool& value)
{
    std::uint8_t byte = 0;
    stream.doRead(&byte, 1);
    value = byte != 0;
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, expected_type<MagicNumber> expectedTag)
{
    std::uint32_t found = 0;
    // The tag is consumed even when the check below fails.
    stream >> found;
    expectedTag.value.assertMagicIs(found);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, MagicNumber& tag)
{
    std::uint32_t found = 0;
    stream >> found;
    // An unset tag (value 0) takes whatever was read, and a set one only checks it, so one
    // variable can learn a tag once and check it on later reads.
    if (!tag.isSet()) {
        tag = MagicNumber::fromValue(found);
    } else {
        tag.assertMagicIs(found);
    }
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, VersionNumber& version)
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    stream >> major >> minor;
    version = VersionNumber(major, minor);
    return stream;
}

IBinaryBase& operator>>(IBinaryBase& stream, expected_type<VersionNumber> expectedVersion)
{
    const VersionNumber& wanted = expectedVersion.value;
    // Checked before any byte is read, so an empty expectation leaves the stream where it was.
    if (!wanted.isValid()) {
        BOOST_THROW_EXCEPTION(
            BinaryFailure("Invalid empty version", make_error_code(stream_errc::empty_version_number)));
    }
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    stream >> major >> minor;
    if (major != wanted.getMajor() || minor != wanted.getMinor()) {
        BOOST_THROW_EXCEPTION(BinaryFailure((boost::format("Found V%|1$d|.%|2$d| but expecting V%|3$d|.%|4$d|") %
                                             major % minor % wanted.getMajor() % wanted.getMinor())
                                                .str(),
                                            make_error_code(stream_errc::unexpected_version_number)));
    }
    return stream;
}

std::uint32_t readContainerSize(IBinaryBase& stream)
{
    if (stream.uses64BitLengths()) {
        std::uint64_t size = 0;
        stream >> size;
        // Values of 2^32 and above throw boost::numeric::positive_overflow rather than being
        // truncated.
        return boost::numeric_cast<std::uint32_t>(size);
    }
    std::uint32_t size = 0;
    stream >> size;
    return size;
}

const MagicNumber& arrayMagic()
{
    static const MagicNumber tag(0xBFA00001u, "CArray");
    return tag;
}

std::uint32_t readArrayHeader(IBinaryBase& stream, std::uint64_t minElementBytes)
{
    stream >> expected(arrayMagic());
    const std::uint32_t count = readContainerSize(stream);
    // Checks count times the smallest element size, saturated so the product cannot wrap. For
    // example, a count of 4294967295 with 8-byte elements asks for 34359738360 bytes and fails
    // here on a heap stream, before the narrowing cast in readArrayBytes.
    stream.doCheckReadable(KVRA::ZTL::GENERIC::SaturatingProduct(count, minElementBytes));
    return count;
}

std::uint32_t readArrayBytes(IBinaryBase& stream, std::uint32_t elementBytes, std::vector<std::uint8_t>& bytes)
{
    const std::uint32_t count = readArrayHeader(stream, elementBytes);
    // The product is formed in 64 bits; for example, 3 elements of 4 bytes read 12 bytes.
    readBytes(stream, boost::numeric_cast<std::uint32_t>(std::uint64_t{count} * elementBytes), bytes);
    return count;
}

void readBytes(IBinaryBase& stream, std::uint32_t count, std::vector<std::uint8_t>& bytes)
{
    readInto(stream, count, bytes);
}

void readBytes(IBinaryBase& stream, std::uint32_t count, std::string& text)
{
    readInto(stream, count, text);
}

IBinaryBase& operator>>(IBinaryBase& stream, std::string& text)
{
    std::uint32_t found = 0;
    stream >> found;
    std::string result;
    if (found == stringMagic().value()) {
        const std::uint32_t length = readContainerSize(stream);
        // The stored length counts the terminator, so 0 cannot be a valid record, and length - 1
        // would wrap.
        if (length == 0) {
            throw std::length_error("CString-ASCII record with length 0");
        }
        readBytes(stream, length - 1, result);
        std::uint8_t terminator = 0;
        // The terminator is consumed, but its value is not checked.
        stream >> terminator;
    } else if (found == stdStringMagicValue()) {
        // This record's count is always a u32, so a stream declaring 64-bit lengths refuses it
        // with code 1.
        if (stream.uses64BitLengths()) {
            BOOST_THROW_EXCEPTION(BinaryFailure("Incompatible container size alignment"));
        }
        std::uint32_t count = 0;
        stream >> count;
        readBytes(stream, count, result);
    } else {
        // found differs from the CString-ASCII tag here, so this always throws code 3 naming that
        // tag.
        stringMagic().assertMagicIs(found);
    }
    text.swap(result);
    return stream;
}

}  // namespace kvra::binaryio
