#pragma once
// Record versions (major.minor) written after a record's tag.

#include <cstdint>

namespace KVRA::ZTL::GENERIC {

class CVersionNumber {
public:
    /// Not initialised.
    CVersionNumber() noexcept = default;
    CVersionNumber(std::uint16_t major, std::uint16_t minor) noexcept
        : m_major(major), m_minor(minor), m_initialized(true)
    {
    }

    bool IsInitialized() const noexcept { return m_initialized; }
    /// (major << 16) | minor; code 27 when not initialised.
    std::uint32_t AsLong() const;
    /// Code 28 / 29 when not initialised.
    std::uint16_t GetMajorNumber() const;
    std::uint16_t GetMinorNumber() const;

    /// Becomes initialised with the given numbers.
    void Set(std::uint16_t major, std::uint16_t minor) noexcept;

    /// Code 30 unless both sides are initialised.
    bool operator==(const CVersionNumber& other) const;
    bool operator!=(const CVersionNumber& other) const { return !(*this == other); }
    /// Code 27 when a side is not initialised.
    bool operator>(const CVersionNumber& other) const;
    bool operator<(const CVersionNumber& other) const { return other > *this; }

    /// The fields as they are, without the initialisation check.
    std::uint16_t RawMajor() const noexcept { return m_major; }
    std::uint16_t RawMinor() const noexcept { return m_minor; }

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
    bool m_initialized = false;
};

}  // namespace KVRA::ZTL::GENERIC
