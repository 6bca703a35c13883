#pragma once
// zlib (RFC 1950) compression of whole byte buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVRA::ZTL::GENERIC {

/// Default bound on the size ZlibUncompress produces (1 GiB).
inline constexpr std::size_t kZlibUncompressLimit = std::size_t{1} << 30;

/// Compresses `size` bytes at `data` into one complete zlib stream in `out`, with `level` 0 to 9
/// or -1 for zlib's default. Returns false when the input is empty, the level is invalid or zlib
/// fails; `out` then holds an unchanged copy of the input. `data` may point into `out`.
/// Running out of memory escapes as std::bad_alloc.
bool ZlibCompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, int level);

/// Inflates the zlib stream at the start of `data` into `out`; bytes after the stream's end are
/// ignored. Returns false when the input is empty, is not a zlib stream, is damaged or ends early,
/// or would inflate to more than `limit` bytes; `out` then holds an unchanged copy of the input.
/// `data` may point into `out`. Running out of memory escapes as std::bad_alloc.
bool ZlibUncompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t limit = kZlibUncompressLimit);

}  // namespace KVRA::ZTL::GENERIC
