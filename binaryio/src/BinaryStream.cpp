#include "binaryio/BinaryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <boost/format.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/throw_exception.hpp>

#include "binaryio/BinaryFailure.h"

namespace kvra::binaryio {

bool IBinaryBase::doCheckReadable(std::uint64_t /*count*/)
{
    return false;
}

IHeapBinary::IHeapBinary(const void* data, std::uint32_t size, std::uint32_t flags)
    : BinaryBase(flags), m_data(data != nullptr ? static_cast<const std::uint8_t*>(data) : nullptr),
      m_size(data != nullptr ? size : 0)
{
}

void IHeapBinary::throwOutOfBounds(std::uint64_t count) const
{
    BOOST_THROW_EXCEPTION(BinaryFailure(
        (boost::format("Trying to read %1% bytes from buffer of size %2% at offset %3%") % count % m_size % m_position)
            .str(),
        make_error_code(stream_errc::position_out_of_bounds)));
}

void IHeapBinary::doRead(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    if (static_cast<std::uint64_t>(m_position) + count > m_size) {
        throwOutOfBounds(count);
    }
    std::memcpy(destination, m_data + m_position, count);
    m_position += count;
}

std::uint32_t IHeapBinary::doReadSome(void* destination, std::uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    const std::uint32_t n = std::min(count, m_size - m_position);
    if (n != 0) {
        std::memcpy(destination, m_data + m_position, n);
        m_position += n;
    }
    return n;
}

std::int64_t IHeapBinary::doSkip(std::uint32_t count)
{
    if (count != kSkipToEnd && static_cast<std::uint64_t>(m_position) + count <= m_size) {
        m_position += count;
    } else {
        m_position = m_size;
    }
    return m_position;
}

bool IHeapBinary::doIsEof()
{
    return m_position == m_size;
}

bool IHeapBinary::doCheckReadable(std::uint64_t count)
{
    if (count > static_cast<std::uint64_t>(m_size - m_position)) {
        throwOutOfBounds(count);
    }
    return true;
}

std::int64_t IHeapBinary::doGetReadPos()
{
    return m_position;
}

void IHeapBinary::doSetReadPos(origin::type from, std::int64_t offset)
{
    std::int64_t target = 0;
    bool inRange = true;
    switch (from) {
    case origin::begin:
        target = offset;
        break;
    case origin::current:
        inRange = offset <= std::numeric_limits<std::int64_t>::max() - m_position;
        target = inRange ? m_position + offset : 0;
        break;
    case origin::end:
        inRange = offset >= std::numeric_limits<std::int64_t>::min() + m_size;
        target = inRange ? static_cast<std::int64_t>(m_size) - offset : 0;
        break;
    default:
        return;
    }
    if (!inRange || target < 0 || target > static_cast<std::int64_t>(m_size)) {
        BOOST_THROW_EXCEPTION(BinaryFailure("Read position", make_error_code(stream_errc::position_out_of_bounds)));
    }
    m_position = static_cast<std::uint32_t>(target);
}

std::int64_t IHeapBinary::doGetSize()
{
    return m_size;
}

}  // namespace kvra::binaryio
