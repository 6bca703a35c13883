#pragma once
// Explicit little-endian encoding of plain numbers, independent of the machine's byte order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KVRA::ZTL::GENERIC {

/// Numbers stored as 1, 2, 4 or 8 little-endian bytes (bool has a form of its own).
template <class T>
concept LittleEndianValue = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

namespace detail {
template <std::size_t N>
using UnsignedOfSize = std::conditional_t<
    N == 1, std::uint8_t,
    std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;
}  // namespace detail

template <LittleEndianValue T>
void EncodeLittleEndian(T value, std::uint8_t* bytes) noexcept
{
    const auto bits = std::bit_cast<detail::UnsignedOfSize<sizeof(T)>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

template <LittleEndianValue T>
T DecodeLittleEndian(const std::uint8_t* bytes) noexcept
{
    using U = detail::UnsignedOfSize<sizeof(T)>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits = static_cast<U>(bits | (static_cast<U>(bytes[i]) << (8 * i)));
    }
    return std::bit_cast<T>(bits);
}

/// The same value stored most significant byte first (big-endian files of older acquisition systems).
template <LittleEndianValue T>
T DecodeBigEndian(const std::uint8_t* bytes) noexcept
{
    using U = detail::UnsignedOfSize<sizeof(T)>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits = static_cast<U>((bits << 8) | static_cast<U>(bytes[i]));
    }
    return std::bit_cast<T>(bits);
}

}  // namespace KVRA::ZTL::GENERIC
