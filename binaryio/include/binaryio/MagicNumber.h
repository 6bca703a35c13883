#pragma once
// Record tags and versions of the typed binary reading library. The tag hash is the foundation
// library's; the name registry is this library's own.

#include <cstdint>
#include <string>
#include <string_view>

namespace kvra::binaryio {

class MagicNumber {
public:
    /// Unset (value 0).
    MagicNumber() noexcept = default;
    /// A fixed value, registered under `name`.
    MagicNumber(std::uint32_t value, const char* name);
    MagicNumber(std::uint32_t value, const std::string& name);
    /// The hash of `name`, registered under it.
    explicit MagicNumber(const char* name);
    explicit MagicNumber(const std::string& name);
    /// The hash of `name`; registered only when `registerName` is true.
    MagicNumber(const char* name, bool registerName);

    /// A tag holding `value`, without touching the registry.
    static MagicNumber fromValue(std::uint32_t value) noexcept
    {
        MagicNumber tag;
        tag.m_value = value;
        return tag;
    }

    static std::uint32_t hashName(const char* name) noexcept;
    static void registerName(std::uint32_t value, std::string_view name);
    /// Registered name of a value, or "<unknown number>".
    static std::string getName(std::uint32_t value);

    std::uint32_t value() const noexcept { return m_value; }
    bool isSet() const noexcept { return m_value != 0; }

    /// Nothing when `found` equals this tag; otherwise BinaryFailure code 3.
    void assertMagicIs(std::uint32_t found) const;

    bool operator==(const MagicNumber& other) const noexcept { return m_value == other.m_value; }
    bool operator!=(const MagicNumber& other) const noexcept { return m_value != other.m_value; }

private:
    std::uint32_t m_value = 0;
};

class VersionNumber {
public:
    /// Empty (not valid).
    VersionNumber() noexcept = default;
    VersionNumber(std::uint16_t major, std::uint16_t minor) noexcept : m_major(major), m_minor(minor), m_valid(true) {}

    std::uint16_t getMajor() const noexcept { return m_major; }
    std::uint16_t getMinor() const noexcept { return m_minor; }
    bool isValid() const noexcept { return m_valid; }

    /// "major.minor"; the empty text for an empty version.
    std::string toString() const;

    /// Equal when both are empty, or both valid with equal numbers.
    bool operator==(const VersionNumber& other) const noexcept;
    bool operator!=(const VersionNumber& other) const noexcept { return !(*this == other); }
    /// Empty versions come first, then by major, then by minor.
    bool operator<(const VersionNumber& other) const noexcept;

private:
    std::uint16_t m_major = 0;
    std::uint16_t m_minor = 0;
    bool m_valid = false;
};

/// Makes the stream reader compare what it reads with the wrapped value instead of storing it.
template <class T>
struct expected_type {
    T value;
};

template <class T>
expected_type<T> expected(const T& value)
{
    return expected_type<T>{value};
}

}  // namespace kvra::binaryio
