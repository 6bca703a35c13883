/*
 * Turns a seek request (origin, offset) into a position inside data of known size, reporting
 * whether it moved, left the range or had an unknown origin. Also keeps a mutex-guarded map from
 * tag values to names.
 */
#include "ztl/BinaryReadSupport.h"

namespace KVRA::ZTL::GENERIC {

ESeekResult ResolveSeek(std::uint32_t origin, std::int64_t offset, std::uint32_t current, std::uint32_t size,
                        std::uint32_t& result) noexcept
{
    std::int64_t target = 0;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        // Guards current + offset against 64-bit overflow.
        if (offset > std::numeric_limits<std::int64_t>::max() - current) {
            return ESeekResult::OutOfRange;
        }
        target = static_cast<std::int64_t>(current) + offset;
        break;
    case 2:
        // Origin 2 counts back from the end: size 100, offset 10 gives 90.
        if (offset < std::numeric_limits<std::int64_t>::min() + size) {
            return ESeekResult::OutOfRange;
        }
        target = static_cast<std::int64_t>(size) - offset;
        break;
    default:
        return ESeekResult::UnknownOrigin;
    }
    // Any position from 0 to size inclusive is valid; size 100 with origin 0 and offset 101 is
    // OutOfRange.
    if (target < 0 || target > static_cast<std::int64_t>(size)) {
        return ESeekResult::OutOfRange;
    }
    result = static_cast<std::uint32_t>(target);
    return ESeekResult::Moved;
}

void CTagNameRegistry::Register(std::uint32_t value, std::string_view name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Registering a value again replaces its name.
    m_names[value] = std::string(name);
}

std::string CTagNameRegistry::Lookup(std::uint32_t value) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_names.find(value);
    // Unregistered values get a placeholder text.
    return it != m_names.end() ? it->second : std::string("<unknown number>");
}

}  // namespace KVRA::ZTL::GENERIC
