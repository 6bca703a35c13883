#pragma once
// MD5 digests (RFC 1321) of buffers and files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztl/Binary.h"
#include "ztl/Guid.h"

namespace KVRA::ZTL::GENERIC {

/// Incremental MD5 digest.
class CMD5 {
public:
    static constexpr std::size_t kDigestSize = 16;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    CMD5() noexcept;

    /// Adds `length` bytes; length 0 adds nothing.
    void Update(const void* data, std::size_t length) noexcept;
    void Update(const std::vector<std::uint8_t>& bytes) noexcept;
    void Update(const CBinary& bytes) noexcept { Update(bytes.GetBuffer()); }

    /// The digest of everything added so far, bytes in digest order. The context stays usable:
    /// later additions extend the same message.
    Digest GetDigestBytes() const noexcept;
    /// The same 16 bytes as a buffer.
    CBinary GetDigest() const;

    /// True when `length` is 16 and the bytes equal the current digest.
    bool Matches(const std::uint8_t* expected, std::size_t length) const noexcept;
    bool Matches(const CBinary& expected) const noexcept {
        return Matches(expected.GetBuffer().data(), expected.GetBuffer().size());
    }

    /// Starts a new message.
    void Reset() noexcept;

private:
    void Transform(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 4> m_state{};
    std::uint64_t m_byteCount = 0;
    std::array<std::uint8_t, 64> m_buffer{};
};

/// MD5 digest over the contents of files.
class CFileDigest {
public:
    /// Adds the whole content of the file at `path`. Returns false, leaving the digest unchanged,
    /// when the file cannot be opened, is a directory or a read fails part way.
    bool AddFile(const std::string& path);

    CMD5::Digest GetDigestBytes() const noexcept { return m_md5.GetDigestBytes(); }
    /// The 16 digest bytes, in digest order, as the bytes of a GUID.
    void GetDigest(CGuid& out) const noexcept { out = CGuid::FromBytes(m_md5.GetDigestBytes()); }

private:
    CMD5 m_md5;
};

}  // namespace KVRA::ZTL::GENERIC
