#pragma once
// Helpers for the archive forms of the data-access records: number blocks, lists and option words.

#include <cstdint>
#include <limits>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "qadodef/ISerializableData.h"
#include "ztl/BinaryArchive.h"

namespace KVRA::QADO::archive {

using ZTL::GENERIC::IBinaryBase;
using ZTL::GENERIC::OBinaryBase;

/// Clears the tuple-tag option and sets the record option until the scope ends, then restores the caller's word.
class RecordOptionScope {
public:
    explicit RecordOptionScope(ZTL::GENERIC::BinaryBase& stream) : m_guard(stream)
    {
        stream.SetFlags((stream.GetFlags() & ~kStreamOptionTupleTags) | kStreamOptionRecord);
    }

private:
    ZTL::GENERIC::CStreamFlagsGuard m_guard;
};

/// Writes the values as consecutive little-endian numbers in one block.
template <class T>
void WriteBlock(OBinaryBase& stream, const std::vector<T>& values)
{
    if (values.empty()) {
        return;
    }
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint8_t encoded[sizeof(T)];
        ZTL::GENERIC::EncodeLittleEndian(values[i], encoded);
        std::copy(encoded, encoded + sizeof(T), bytes.begin() + static_cast<std::ptrdiff_t>(i * sizeof(T)));
    }
    stream.Write(bytes.data(), boost::numeric_cast<std::uint32_t>(bytes.size()));
}

/// Reads `count` numbers written by WriteBlock; ReadBytes checks the byte count against the stream before allocating.
template <class T>
std::vector<T> ReadBlock(IBinaryBase& stream, std::uint32_t count)
{
    const std::uint64_t byteCount = static_cast<std::uint64_t>(count) * sizeof(T);
    std::vector<std::uint8_t> bytes;
    ZTL::GENERIC::ReadBytes(stream, boost::numeric_cast<std::uint32_t>(byteCount), bytes);
    std::vector<T> values(count);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint8_t encoded[sizeof(T)];
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i * sizeof(T)),
                  bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * sizeof(T)), encoded);
        values[i] = ZTL::GENERIC::DecodeLittleEndian<T>(encoded);
    }
    return values;
}

/// "CArray" tag, count, then the numbers in one block.
template <class T>
void WriteNumberList(OBinaryBase& stream, const std::vector<T>& values)
{
    ZTL::GENERIC::WriteArrayHeader(stream, values.size());
    WriteBlock(stream, values);
}

template <class T>
std::vector<T> ReadNumberList(IBinaryBase& stream)
{
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, sizeof(T));
    return ReadBlock<T>(stream, count);
}

/// Capacity to reserve for `count` elements read one by one: never more than a small step ahead of the data.
inline std::size_t SafeReserve(std::uint32_t count)
{
    return std::min<std::size_t>(count, 4096);
}

}  // namespace KVRA::QADO::archive
