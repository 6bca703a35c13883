/*
 * Supplies the default readability answer and the buffer-backed stream. The buffer stream's reads,
 * skips and seeks are carried out by a foundation cursor, and its range failures become
 * BinaryFailure code 2 with the size and offset in the text.
 */
#include "binaryio/BinaryStream.h"

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include "binaryio/BinaryFailure.h"

namespace kvra::binaryio {

using KVRA::ZTL::GENERIC::ESeekResult;

bool IBinaryBase::doCheckReadable(std::uint64_t /*count*/)
{
    // The base stream cannot tell how much is left, so callers fall back to growing step by step.
    return false;
}

// BinaryBase is a virtual base, so this constructor sets the flags on it directly in its
// initialiser list.
IHeapBinary::IHeapBinary(const void* data, std::uint32_t size, std::uint32_t flags)
    : BinaryBase(flags), m_cursor(static_cast<const std::uint8_t*>(data), size)
{
}

void IHeapBinary::throwOutOfBounds(std::uint64_t count) const
{
    BOOST_THROW_EXCEPTION(
        BinaryFailure((boost::format("Trying to read %1% bytes from buffer of size %2% at offset %3%") % count %
                       m_cursor.Size() % m_cursor.Position())
                          .str(),
                      make_error_code(stream_errc::position_out_of_bounds)));
}

void IHeapBinary::doRead(void* destination, std::uint32_t count)
{
    // Checked before the copy, so a failed read leaves the position unchanged.
    if (!m_cursor.Fits(count)) {
        throwOutOfBounds(count);
    }
    m_cursor.Copy(destination, count);
}

std::uint32_t IHeapBinary::doReadSome(void* destination, std::uint32_t count)
{
    return m_cursor.CopySome(destination, count);
}

std::int64_t IHeapBinary::doSkip(std::uint32_t count)
{
    return m_cursor.Skip(count);
}

bool IHeapBinary::doIsEof()
{
    return m_cursor.AtEnd();
}

bool IHeapBinary::doCheckReadable(std::uint64_t count)
{
    // Same check and message as doRead; returning true tells the caller the bytes are there and a
    // buffer may be sized at once.
    if (!m_cursor.Fits(count)) {
        throwOutOfBounds(count);
    }
    return true;
}

std::int64_t IHeapBinary::doGetReadPos()
{
    return m_cursor.Position();
}

void IHeapBinary::doSetReadPos(origin::type from, std::int64_t offset)
{
    // On an out-of-range seek, the cursor position is left as it was; the test checks this.
    if (m_cursor.Seek(from, offset) == ESeekResult::OutOfRange) {
        BOOST_THROW_EXCEPTION(BinaryFailure("Read position", make_error_code(stream_errc::position_out_of_bounds)));
    }
}

std::int64_t IHeapBinary::doGetSize()
{
    return m_cursor.Size();
}

}  // namespace kvra::binaryio
