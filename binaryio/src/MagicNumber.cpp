/*
 * Implements tags and versions. Tag values either come from the foundation hash or are given
 * outright, and names go into a registry private to this library, where they are used to word
 * mismatch messages. Versions compare with the empty version ahead of every valid one, then by
 * major and minor.
 */
#include "binaryio/MagicNumber.h"

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>

#include "binaryio/BinaryFailure.h"
#include "ztl/BinaryReadSupport.h"
#include "ztl/MagicNumber.h"

namespace kvra::binaryio {

namespace {

// This library's own names, apart from the foundation library's.
KVRA::ZTL::GENERIC::CTagNameRegistry& registry()
{
    // Kept apart from the foundation library's registry, so names registered there are unknown to
    // getName here.
    static KVRA::ZTL::GENERIC::CTagNameRegistry instance;
    return instance;
}

}  // namespace

std::uint32_t MagicNumber::hashName(const char* name) noexcept
{
    return KVRA::ZTL::GENERIC::CMagicNumber::HashName(name);
}

void MagicNumber::registerName(std::uint32_t value, std::string_view name)
{
    registry().Register(value, name);
}

std::string MagicNumber::getName(std::uint32_t value)
{
    return registry().Lookup(value);
}

MagicNumber::MagicNumber(std::uint32_t value, const char* name) : m_value(value)
{
    // A null name is registered as the empty text.
    registerName(value, name != nullptr ? name : "");
}

MagicNumber::MagicNumber(std::uint32_t value, const std::string& name) : m_value(value)
{
    registerName(value, name);
}

MagicNumber::MagicNumber(const char* name) : m_value(hashName(name))
{
    registerName(m_value, name != nullptr ? name : "");
}

MagicNumber::MagicNumber(const std::string& name) : m_value(hashName(name.c_str()))
{
    registerName(m_value, name);
}

MagicNumber::MagicNumber(const char* name, bool registerIt) : m_value(hashName(name))
{
    if (registerIt) {
        registerName(m_value, name != nullptr ? name : "");
    }
}

void MagicNumber::assertMagicIs(std::uint32_t found) const
{
    if (found == m_value) {
        return;
    }
    const std::string foundName = getName(found);
    const std::string expectedName = getName(m_value);
    // Each value prints in lower-case hex followed by a literal x, e.g. "Found bfae4569x (<unknown
    // number>) but expected bfa02463x (abc)".
    BOOST_THROW_EXCEPTION(BinaryFailure(
        (boost::format("Found %|1$x|x (%2%) but expected %|3$x|x (%4%)") % found % foundName % m_value % expectedName)
            .str(),
        make_error_code(stream_errc::unexpected_magic_number)));
}

std::string VersionNumber::toString() const
{
    if (!m_valid) {
        return std::string();
    }
    return (boost::format("%|1$d|.%|2$d|") % m_major % m_minor).str();
}

bool VersionNumber::operator==(const VersionNumber& other) const noexcept
{
    // When either side is empty, the two are equal only if both are empty.
    if (!m_valid || !other.m_valid) {
        return m_valid == other.m_valid;
    }
    return m_major == other.m_major && m_minor == other.m_minor;
}

bool VersionNumber::operator<(const VersionNumber& other) const noexcept
{
    // Nothing is below an empty version, and an empty version is below every valid one, e.g. empty
    // < 0.0.
    if (!other.m_valid) {
        return false;
    }
    if (!m_valid) {
        return true;
    }
    if (m_major != other.m_major) {
        return m_major < other.m_major;
    }
    return m_minor < other.m_minor;
}

}  // namespace kvra::binaryio
