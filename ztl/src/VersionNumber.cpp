/*
 * Holds a major and minor number that stay unusable until Set stores them. Every getter and the
 * equality test first check the initialized flag and throw a CZtlSuppException whose code selects
 * a row of the message table; ordering goes through AsLong.
 */
#include "ztl/VersionNumber.h"

#include "ztl/ZtlException.h"

namespace KVRA::ZTL::GENERIC {

std::uint32_t CVersionNumber::AsLong() const
{
    if (!m_initialized) {
        throw CZtlSuppException(27, ZTL_SOURCE_LOCATION, "");
    }
    // Major goes in the high 16 bits and minor in the low 16, so 1.1 gives 0x00010001 and numeric
    // order compares major first, then minor.
    return (static_cast<std::uint32_t>(m_major) << 16) | m_minor;
}

std::uint16_t CVersionNumber::GetMajorNumber() const
{
    if (!m_initialized) {
        throw CZtlSuppException(28, ZTL_SOURCE_LOCATION, "");
    }
    return m_major;
}

std::uint16_t CVersionNumber::GetMinorNumber() const
{
    if (!m_initialized) {
        throw CZtlSuppException(29, ZTL_SOURCE_LOCATION, "");
    }
    return m_minor;
}

void CVersionNumber::Set(std::uint16_t major, std::uint16_t minor) noexcept
{
    m_major = major;
    m_minor = minor;
    m_initialized = true;
}

bool CVersionNumber::operator==(const CVersionNumber& other) const
{
    if (!m_initialized || !other.m_initialized) {
        throw CZtlSuppException(30, ZTL_SOURCE_LOCATION, "");
    }
    return AsLong() == other.AsLong();
}

bool CVersionNumber::operator>(const CVersionNumber& other) const
{
    // Has no check of its own: AsLong on an uninitialized operand, on either side, throws code 27.
    return AsLong() > other.AsLong();
}

}  // namespace KVRA::ZTL::GENERIC
