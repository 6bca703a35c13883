#pragma once
// Byte builders and stream helpers for the archive tests of the data-access records.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qadodef/ISerializableData.h"
#include "ztl/Binary.h"
#include "ztl/ZtlException.h"

namespace qadotest {

using Bytes = std::vector<std::uint8_t>;

/// Appends little-endian values to a byte vector.
class ByteBuilder {
public:
    ByteBuilder& u8(std::uint8_t v) { m_bytes.push_back(v); return *this; }
    ByteBuilder& u16(std::uint16_t v) { return le(v, 2); }
    ByteBuilder& u32(std::uint32_t v) { return le(v, 4); }
    ByteBuilder& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    ByteBuilder& u64(std::uint64_t v) { return le(v, 8); }
    ByteBuilder& f32(float v) { return le(std::bit_cast<std::uint32_t>(v), 4); }
    ByteBuilder& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
    /// Record tag and version.
    ByteBuilder& head(std::uint32_t tag, std::uint16_t major, std::uint16_t minor) { return u32(tag).u16(major).u16(minor); }
    /// "CArray" tag and a count of 4 or 8 bytes.
    ByteBuilder& list(std::uint64_t count, bool wide = false)
    {
        u32(0xBFA00001);
        return wide ? u64(count) : u32(static_cast<std::uint32_t>(count));
    }
    /// "CString-ASCII" record (32-bit length).
    ByteBuilder& text(const std::string& s)
    {
        u32(0xBFAB271D).u32(static_cast<std::uint32_t>(s.size() + 1));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return u8(0);
    }
    ByteBuilder& raw(const Bytes& b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); return *this; }
    const Bytes& bytes() const { return m_bytes; }
    operator Bytes() const { return m_bytes; }

private:
    ByteBuilder& le(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes m_bytes;
};

inline Bytes Write(const std::function<void(KVRA::ZTL::GENERIC::OBinaryBase&)>& writer, std::uint32_t flags = 1)
{
    KVRA::ZTL::GENERIC::CBinary out;
    out.SetFlags(flags);
    writer(out);
    EXPECT_EQ(out.GetFlags(), flags) << "the stream's option word must be restored";
    return out.GetBuffer();
}

inline Bytes Serialize(const KVRA::QADO::ISerializableData& record, std::uint32_t flags = 1)
{
    return Write([&](KVRA::ZTL::GENERIC::OBinaryBase& s) { record.Serialize(s); }, flags);
}

/// Runs `action` and returns the foundation error code it raises (-1 for no or another exception).
inline long SuppCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KVRA::ZTL::GENERIC::CZtlSuppException& e) {
        return static_cast<long>(e.GetSuppCode());
    } catch (...) {
        return -2;
    }
    return -1;
}

}  // namespace qadotest
