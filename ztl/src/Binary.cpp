/*
 * CBinary owns a byte vector whose write position starts at the end of the bytes it is built from,
 * so later writes append. CBinaryReader reads a CBinary's buffer through the heap reading stream
 * and adds null checks on both sides. GetData refuses an empty buffer with code
 * kDataNotAccessible. The reader's Read and CheckReadable throw kNullPointer when the cursor has
 * no data, while ReadSome reports 0 instead.
 */
#include "ztl/Binary.h"

#include <algorithm>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "ztl/ZtlException.h"

namespace KVRA::ZTL::GENERIC {

namespace {
constexpr std::uint32_t kNullPointer = 2;
constexpr std::uint32_t kDataNotAccessible = 20;
}  // namespace

// Each char of the string becomes one byte of the buffer.
CBinary::CBinary(const std::string& bytes) : CBinary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
{
}

CBinary::CBinary(std::vector<std::uint8_t> bytes)
{
    // numeric_cast throws for more than 2^32-1 bytes before any member changes; the position sits
    // at the end so that writes append.
    m_writePosition = boost::numeric_cast<std::uint32_t>(bytes.size());
    m_buffer = std::move(bytes);
}

std::uint8_t* CBinary::GetData()
{
    if (m_buffer.empty()) {
        throw CZtlSuppException(kDataNotAccessible, ZTL_SOURCE_LOCATION, "");
    }
    return m_buffer.data();
}

const std::uint8_t* CBinary::GetData() const
{
    if (m_buffer.empty()) {
        throw CZtlSuppException(kDataNotAccessible, ZTL_SOURCE_LOCATION, "");
    }
    return m_buffer.data();
}

void CBinary::Reserve(std::uint32_t n)
{
    if (m_buffer.capacity() < n) {
        // Growth is at least doubling plus 8192, e.g. capacity 1000 and n 1500 reserves max(1500,
        // 10192) = 10192.
        m_buffer.reserve(std::max<std::size_t>(n, 2 * m_buffer.capacity() + 8192));
    }
}

std::vector<std::uint8_t> CBinary::GetAsByteArray() const
{
    // Buffers above 2^31-1 bytes are refused with boost's positive_overflow.
    if (m_buffer.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw boost::numeric::positive_overflow();
    }
    return m_buffer;
}

// The reader keeps pointers into binary's vector, so that CBinary must outlive it and its buffer
// must not reallocate meanwhile.
CBinaryReader::CBinaryReader(const CBinary& binary, std::uint32_t flags)
    : BinaryBase(flags), IHeapBinary(binary.GetBuffer(), flags)
{
}

void CBinaryReader::Read(void* destination, std::uint32_t count)
{
    if (destination == nullptr || m_cursor.Data() == nullptr) {
        throw CZtlSuppException(kNullPointer, ZTL_SOURCE_LOCATION, "");
    }
    IHeapBinary::Read(destination, count);
}

std::uint32_t CBinaryReader::ReadSome(void* destination, std::uint32_t count)
{
    if (destination == nullptr || m_cursor.Data() == nullptr) {
        return 0;
    }
    return IHeapBinary::ReadSome(destination, count);
}

bool CBinaryReader::CheckReadable(std::uint64_t count)
{
    // A count of 0 passes even on an empty reader.
    if (m_cursor.Data() == nullptr && count != 0) {
        throw CZtlSuppException(kNullPointer, ZTL_SOURCE_LOCATION, "");
    }
    return IHeapBinary::CheckReadable(count);
}

}  // namespace KVRA::ZTL::GENERIC
