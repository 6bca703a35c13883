/*
 * Computes the MD5 digest incrementally: Update gathers bytes in a 64-byte buffer and runs
 * Transform on each full block, while m_byteCount keeps the total length needed for the final
 * padding. GetDigestBytes pads a copy of the object, so a digest can be taken partway through a
 * stream and Update can continue afterwards; GetDigest and Matches build on it.
 * CFileDigest::AddFile feeds a whole file into its m_md5, so successive calls digest the files'
 * contents one after another.
 */
#include "ztl/MD5.h"

#include "ztl/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace KVRA::ZTL::GENERIC {
namespace {

constexpr std::size_t kBlockSize = 64;

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr unsigned kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// Every entry in kShift lies between 4 and 23, so neither shift here reaches 32.
constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

}  // namespace

CMD5::CMD5() noexcept {
    Reset();
}

void CMD5::Reset() noexcept {
    // The constructor calls this so the buffer and byte count start at zero; calling it again
    // discards everything hashed so far.
    m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    m_byteCount = 0;
    m_buffer.fill(0);
}

void CMD5::Transform(const std::uint8_t* block) noexcept {
    std::uint32_t words[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // Each block is read as sixteen 32-bit words, least significant byte first.
        words[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
                   (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) |
                   (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
    }
    std::uint32_t a = m_state[0];
    std::uint32_t b = m_state[1];
    std::uint32_t c = m_state[2];
    std::uint32_t d = m_state[3];
    // Each of the four groups of 16 steps uses its own mixing function f and its own order g of
    // message words; after each step the registers rotate, and the mixed value is added into b.
    for (unsigned i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        unsigned g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t rotated = RotateLeft(a + f + kSine[i] + words[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5::Update(const void* data, std::size_t length) noexcept {
    if (length == 0 || data == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // filled counts the bytes of a partial block left in m_buffer by earlier calls; it must be
    // taken before m_byteCount grows.
    std::size_t filled = static_cast<std::size_t>(m_byteCount % kBlockSize);
    m_byteCount += length;

    // Example: with 10 bytes buffered and 200 arriving, 54 complete the buffered block, two blocks
    // of 64 are transformed straight from the input, and the last 18 are buffered.
    if (filled != 0) {
        const std::size_t take = std::min(length, kBlockSize - filled);
        std::memcpy(m_buffer.data() + filled, bytes, take);
        bytes += take;
        length -= take;
        filled += take;
        if (filled < kBlockSize) {
            return;
        }
        Transform(m_buffer.data());
    }
    for (; length >= kBlockSize; bytes += kBlockSize, length -= kBlockSize) {
        Transform(bytes);
    }
    if (length != 0) {
        std::memcpy(m_buffer.data(), bytes, length);
    }
}

void CMD5::Update(const std::vector<std::uint8_t>& bytes) noexcept {
    Update(bytes.data(), bytes.size());
}

CMD5::Digest CMD5::GetDigestBytes() const noexcept {
    // Padding runs on a copy, so this object keeps its state and can still take more data.
    CMD5 final = *this;
    const std::uint64_t bitCount = m_byteCount * 8;
    std::uint8_t padding[kBlockSize + 8] = {0x80};
    const std::size_t filled = static_cast<std::size_t>(m_byteCount % kBlockSize);
    // One 0x80 byte followed by zeros brings the length to 56 modulo 64, which leaves room for the
    // 8-byte bit count. Example: 3 pending bytes get 53 padding bytes and one final block, while
    // 60 pending bytes get 60 and two blocks. The 72-byte padding array covers the largest case,
    // 64.
    const std::size_t padLength = filled < 56 ? 56 - filled : 120 - filled;
    final.Update(padding, padLength);
    std::uint8_t length[8];
    for (std::size_t i = 0; i < 8; ++i) {
        length[i] = static_cast<std::uint8_t>(bitCount >> (8 * i));
    }
    final.Update(length, sizeof length);

    Digest digest{};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            // The digest is the four state words, each written least significant byte first.
            digest[4 * i + j] = static_cast<std::uint8_t>(final.m_state[i] >> (8 * j));
        }
    }
    return digest;
}

CBinary CMD5::GetDigest() const {
    const Digest digest = GetDigestBytes();
    return CBinary(std::vector<std::uint8_t>(digest.begin(), digest.end()));
}

bool CMD5::Matches(const std::uint8_t* expected, std::size_t length) const noexcept {
    // A length other than kDigestSize, or a null pointer, counts as a mismatch rather than an
    // error.
    if (length != kDigestSize || expected == nullptr) {
        return false;
    }
    const Digest digest = GetDigestBytes();
    return std::memcmp(digest.data(), expected, kDigestSize) == 0;
}

bool CFileDigest::AddFile(const std::string& path) {
    bool notRegular = false;
    const detail::FileDescriptor file(detail::OpenRegularFile(path.c_str(), O_RDONLY, notRegular));
    // If the path cannot be opened, false is returned and the digest is left unchanged.
    if (file.Get() < 0) {
        return false;
    }
    // The file joins the digest only once it has been read completely.
    CMD5 extended = m_md5;
    std::vector<std::uint8_t> buffer(64 * 1024);
    const bool read = detail::ReadToEnd(file.Get(), buffer.data(), buffer.size(),
                                        [&](const std::uint8_t* data, std::size_t size) {
                                            extended.Update(data, size);
                                            return true;
                                        });
    if (!read) {
        return false;
    }
    m_md5 = extended;
    return true;
}

}  // namespace KVRA::ZTL::GENERIC
