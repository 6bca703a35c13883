#pragma once
// Record tags: the 32-bit value written ahead of each serialised record, computed from the
// record's type name, and the process-wide registry of tag names used in mismatch messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace KVRA::ZTL::GENERIC {

class CMagicNumber {
public:
    /// Not initialised (value 0).
    CMagicNumber() noexcept = default;
    /// A fixed value, registered under `name`.
    CMagicNumber(std::uint32_t value, const char* name);
    CMagicNumber(std::uint32_t value, const std::string& name);
    /// The hash of `name`, registered under it.
    explicit CMagicNumber(const char* name);
    explicit CMagicNumber(const std::string& name);
    /// The hash of `name`; registered only when `registerName` is true.
    CMagicNumber(const char* name, bool registerName);

    /// A tag holding `value`, without touching the registry.
    static CMagicNumber FromValue(std::uint32_t value) noexcept
    {
        CMagicNumber tag;
        tag.m_value = value;
        return tag;
    }

    /// Tag of a type name: 0xBFA followed by a rotated XOR sum of the characters, mixed with the length.
    static std::uint32_t HashName(const char* name) noexcept;
    static std::uint32_t HashName(std::string_view name) noexcept;

    /// Registers (or renames) a tag value.
    static void RegisterName(std::uint32_t value, std::string_view name);
    /// Registered name of a value, or "<unknown number>".
    static std::string GetName(std::uint32_t value);
    std::string GetName() const { return GetName(m_value); }

    std::uint32_t GetValue() const noexcept { return m_value; }
    bool IsInitialized() const noexcept { return m_value != 0; }

    /// Nothing when `found` equals this tag; otherwise code 25 naming both tags.
    void AssertMagicIs(std::uint32_t found) const;

    bool operator==(const CMagicNumber& other) const noexcept { return m_value == other.m_value; }
    bool operator!=(const CMagicNumber& other) const noexcept { return m_value != other.m_value; }

private:
    std::uint32_t m_value = 0;
};

/// The tag-mismatch argument text "Found 0x.. (name) but expected 0x.. (name)".
std::string FormatMagicMismatch(std::uint32_t found, std::uint32_t expected);

}  // namespace KVRA::ZTL::GENERIC
