/*
 * Turns names into 32-bit tags and keeps a process-wide registry from tag value to name, so a
 * wrong tag found while reading can be reported with both names. Each constructor registers its
 * name unless told not to. AssertMagicIs compares a value read elsewhere against the tag and
 * throws with the text built by FormatMagicMismatch.
 */
#include "ztl/MagicNumber.h"

#include <cstdio>

#include "ztl/BinaryReadSupport.h"
#include "ztl/ZtlException.h"

namespace KVRA::ZTL::GENERIC {

namespace {

constexpr std::uint32_t kWrongMagic = 25;

CTagNameRegistry& Registry()
{
    // The registry is created on first use, so constructors of static objects that register names
    // find it ready.
    static CTagNameRegistry registry;
    return registry;
}

}  // namespace

std::uint32_t CMagicNumber::HashName(std::string_view name) noexcept
{
    // Only the part before the first NUL counts, so a name and the same name with trailing NULs
    // hash alike.
    const std::size_t nul = name.find('\0');
    if (nul != std::string_view::npos) {
        name = name.substr(0, nul);
    }
    const auto length = static_cast<std::uint32_t>(name.size());
    if (length == 0) {
        return 0xBFA00000u;
    }
    // A 16-bit xor-and-rotate hash is placed in bits 4 to 19, and the length is xored into the low
    // bits. Example: "A" gives h = 0x82 and the result 0xBFA00821.
    std::uint16_t h = 0;
    for (const char c : name) {
        const auto v = static_cast<std::uint16_t>(h ^ static_cast<unsigned char>(c));
        h = static_cast<std::uint16_t>((v << 1) | (v >> 15));
    }
    return (0xBFA00000u | (static_cast<std::uint32_t>(h) << 4)) ^ length;
}

std::uint32_t CMagicNumber::HashName(const char* name) noexcept
{
    return HashName(name != nullptr ? std::string_view(name) : std::string_view());
}

void CMagicNumber::RegisterName(std::uint32_t value, std::string_view name)
{
    Registry().Register(value, name);
}

std::string CMagicNumber::GetName(std::uint32_t value)
{
    return Registry().Lookup(value);
}

CMagicNumber::CMagicNumber(std::uint32_t value, const char* name) : m_value(value)
{
    RegisterName(value, name != nullptr ? name : "");
}

CMagicNumber::CMagicNumber(std::uint32_t value, const std::string& name) : m_value(value)
{
    RegisterName(value, name);
}

CMagicNumber::CMagicNumber(const char* name) : m_value(HashName(name))
{
    RegisterName(m_value, name != nullptr ? name : "");
}

CMagicNumber::CMagicNumber(const std::string& name) : m_value(HashName(std::string_view(name)))
{
    RegisterName(m_value, name);
}

CMagicNumber::CMagicNumber(const char* name, bool registerName) : m_value(HashName(name))
{
    if (registerName) {
        RegisterName(m_value, name != nullptr ? name : "");
    }
}

std::string FormatMagicMismatch(std::uint32_t found, std::uint32_t expected)
{
    const std::string foundName = CMagicNumber::GetName(found);
    const std::string expectedName = CMagicNumber::GetName(expected);
    const char* format = "Found 0x%lx (%s) but expected 0x%lx (%s)";
    // The first call measures the text and the second writes it; size + 1 allows for the
    // terminator the string already reserves. A negative length yields an empty text.
    const int length = std::snprintf(nullptr, 0, format, static_cast<unsigned long>(found), foundName.c_str(),
                                     static_cast<unsigned long>(expected), expectedName.c_str());
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, static_cast<unsigned long>(found), foundName.c_str(),
                  static_cast<unsigned long>(expected), expectedName.c_str());
    return text;
}

void CMagicNumber::AssertMagicIs(std::uint32_t found) const
{
    if (found != m_value) {
        throw CZtlSuppException(kWrongMagic, ZTL_SOURCE_LOCATION, FormatMagicMismatch(found, m_value));
    }
}

}  // namespace KVRA::ZTL::GENERIC
