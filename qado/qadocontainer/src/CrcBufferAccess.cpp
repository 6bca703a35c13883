/*
 * Keeps a growable byte buffer with a cursor, moves it to and from a CFileAccessLOWSTDIO, and
 * checksums its whole content with a table-driven CRC. Write overwrites from the cursor and
 * extends the content but never leaves a gap; Read is all or nothing; both refuse a cursor past
 * the end. ReadFromFile checks the bytes left in the file before it allocates and empties the
 * buffer on every failure, so a caller gets either all requested bytes or none.
 */
#include "qadocontainer/CrcBufferAccess.h"

#include "qadocontainer/FileAccessLOWSTDIO.h"
#include "qadodef/QADOException.h"

#include <cstring>
#include <stdexcept>

namespace KVRA::QADO::CONTAINER {

namespace {

constexpr const char* kSourceFile = "CrcBufferAccess.cpp";

}  // namespace

std::uint32_t CrcTable::Compute(const void* data, std::size_t count) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Most significant bit first, with the register starting at all ones and returned without a
    // final inversion, so no bytes at all give 0xFFFFFFFF.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        reg = (reg << 8) ^ kTable[((reg >> 24) ^ bytes[i]) & 0xFFu];
    }
    return reg;
}

void CrcBufferAccess::Reset()
{
    m_data.clear();
    m_position = 0;
}

void CrcBufferAccess::Reserve(std::uint64_t count)
{
    if (count > MaxSize) {
        throw std::length_error("CrcBufferAccess::Reserve: more than 0x7FFFFFFF bytes");
    }
    m_data.reserve(static_cast<std::size_t>(count));
}

bool CrcBufferAccess::Write(const void* source, std::uint64_t count)
{
    if (count == 0 || source == nullptr || m_position > m_data.size()) {
        return false;
    }
    // Compared as a difference so that a huge count cannot wrap the sum m_position + count.
    if (count > MaxSize - m_position) {
        throw std::length_error("CrcBufferAccess::Write: content beyond 0x7FFFFFFF bytes");
    }
    const std::uint64_t end = m_position + count;
    if (end > m_data.size()) {
        // resize grows the capacity geometrically; reserving exactly `end` here would reallocate on every append.
        m_data.resize(static_cast<std::size_t>(end));
    }
    std::memcpy(m_data.data() + m_position, source, static_cast<std::size_t>(count));
    m_position = end;
    return true;
}

void CrcBufferAccess::Assign(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > MaxSize) {
        throw std::length_error("CrcBufferAccess::Assign: more than 0x7FFFFFFF bytes");
    }
    m_data.assign(bytes.begin(), bytes.end());
    m_position = 0;
}

bool CrcBufferAccess::Read(void* destination, std::uint64_t count)
{
    if (count == 0 || destination == nullptr || m_position > m_data.size() ||
        count > m_data.size() - m_position) {
        return false;
    }
    std::memcpy(destination, m_data.data() + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return true;
}

std::uint32_t CrcBufferAccess::GetCrc() const
{
    // Empty content gives 0 rather than the 0xFFFFFFFF that Compute returns for no bytes.
    return m_data.empty() ? 0u : m_table.Compute(m_data.data(), m_data.size());
}

void CrcBufferAccess::WriteToFile(CFileAccessLOWSTDIO& file) const
{
    std::size_t written = 0;
    while (written < m_data.size()) {
        const std::int64_t result = file.Write(m_data.data() + written, m_data.size() - written);
        // A zero or negative result (closed or read-only file, failed write) ends the transfer;
        // bytes already written stay in the file.
        if (result <= 0) {
            throw CQADOContentException(101, kSourceFile, 86, "writing incomplete");
        }
        written += static_cast<std::size_t>(result);
    }
}

bool CrcBufferAccess::ReadFromFile(CFileAccessLOWSTDIO& file, std::uint64_t count)
{
    // Emptied first, so every false return leaves no content and the cursor at 0; a success also
    // leaves the cursor at 0, ready to read what came in.
    Reset();
    if (!file.IsOpen() || count > MaxSize) {
        return false;
    }
    std::uint64_t left = 0;
    try {
        left = file.BytesLeft();
    } catch (const CQADOFileException&) {
        return false;
    }
    // Checked before resize, so a size read from damaged bytes allocates nothing larger than the
    // rest of the file.
    if (count > left) {
        return false;
    }
    m_data.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < m_data.size()) {
        const std::int64_t result = file.Read(m_data.data() + done, m_data.size() - done);
        if (result <= 0) {
            Reset();
            return false;
        }
        done += static_cast<std::size_t>(result);
    }
    return true;
}

}  // namespace KVRA::QADO::CONTAINER
