#pragma once
// Explicit little-endian encoding of plain numbers, independent of the machine's byte order.

#include <bit>
#include <cstddef>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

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
    if constexpr (std::endian::native == std::endian::little) {
        // The stored order is the machine's: one (unaligned) load.
        std::memcpy(&bits, bytes, sizeof(U));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits = static_cast<U>(bits | (static_cast<U>(bytes[i]) << (8 * i)));
        }
    }
    return std::bit_cast<T>(bits);
}

/// Stores `value` at `offset` of `bytes`; false (nothing written) when the value does not fit there.
template <LittleEndianValue T>
bool StoreLittleEndianAt(std::span<std::uint8_t> bytes, std::size_t offset, T value) noexcept
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    EncodeLittleEndian(value, bytes.data() + offset);
    return true;
}

/// Reads the value at `offset` of `bytes`; false (value unchanged) when it is not all there.
template <LittleEndianValue T>
bool LoadLittleEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& value) noexcept
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    value = DecodeLittleEndian<T>(bytes.data() + offset);
    return true;
}

/// Walks consecutive little-endian elements of a byte array as values of T (a random-access input iterator),
/// so that a vector is built from them in one pass, without filling it with zeros first.
template <LittleEndianValue T>
class LittleEndianValueIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    LittleEndianValueIterator() = default;
    explicit LittleEndianValueIterator(const std::uint8_t* bytes) noexcept : m_bytes(bytes) {}

    T operator*() const noexcept { return DecodeLittleEndian<T>(m_bytes); }
    T operator[](difference_type n) const noexcept { return DecodeLittleEndian<T>(m_bytes + n * Width); }
    LittleEndianValueIterator& operator++() noexcept { m_bytes += Width; return *this; }
    LittleEndianValueIterator operator++(int) noexcept { auto old = *this; ++*this; return old; }
    LittleEndianValueIterator& operator--() noexcept { m_bytes -= Width; return *this; }
    LittleEndianValueIterator operator--(int) noexcept { auto old = *this; --*this; return old; }
    LittleEndianValueIterator& operator+=(difference_type n) noexcept { m_bytes += n * Width; return *this; }
    LittleEndianValueIterator& operator-=(difference_type n) noexcept { m_bytes -= n * Width; return *this; }
    friend LittleEndianValueIterator operator+(LittleEndianValueIterator it, difference_type n) noexcept { return it += n; }
    friend LittleEndianValueIterator operator+(difference_type n, LittleEndianValueIterator it) noexcept { return it += n; }
    friend LittleEndianValueIterator operator-(LittleEndianValueIterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(LittleEndianValueIterator a, LittleEndianValueIterator b) noexcept
    {
        return (a.m_bytes - b.m_bytes) / Width;
    }
    friend bool operator==(LittleEndianValueIterator a, LittleEndianValueIterator b) noexcept = default;
    friend auto operator<=>(LittleEndianValueIterator a, LittleEndianValueIterator b) noexcept = default;

private:
    static constexpr difference_type Width = static_cast<difference_type>(sizeof(T));
    const std::uint8_t* m_bytes = nullptr;
};

/// The values of consecutive little-endian elements (a partial element at the end is ignored).
template <LittleEndianValue T>
std::vector<T> DecodeLittleEndianValues(std::span<const std::uint8_t> bytes)
{
    const LittleEndianValueIterator<T> first(bytes.data());
    return std::vector<T>(first, first + static_cast<std::ptrdiff_t>(bytes.size() / sizeof(T)));
}

/// The same into an existing vector, whose storage is reused when it is large enough.
template <LittleEndianValue T>
void DecodeLittleEndianValues(std::span<const std::uint8_t> bytes, std::vector<T>& values)
{
    const LittleEndianValueIterator<T> first(bytes.data());
    values.assign(first, first + static_cast<std::ptrdiff_t>(bytes.size() / sizeof(T)));
}

/// Appends the value's little-endian bytes.
template <LittleEndianValue T>
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, T value)
{
    std::uint8_t encoded[sizeof(T)];
    EncodeLittleEndian(value, encoded);
    bytes.insert(bytes.end(), encoded, encoded + sizeof(T));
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
