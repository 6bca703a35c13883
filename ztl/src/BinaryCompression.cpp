#include <limits>

#include "ztl/Binary.h"
#include "ztl/ZlibBuffer.h"

namespace KVRA::ZTL::GENERIC {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Runs `operation` over all bytes of `input`; on success `out` is emptied and receives the result
/// through Write, on failure it becomes a copy of `input`. `out` may be `input`.
template <class Operation>
bool Produce(const CBinary& input, CBinary& out, Operation operation) {
    const Bytes& bytes = input.GetBuffer();
    Bytes result;
    const bool ok =
        operation(bytes.data(), bytes.size(), result) && result.size() <= std::numeric_limits<std::uint32_t>::max();
    if (!ok) {
        if (&out != &input) {
            out = input;
        }
        return false;
    }
    out.Clear();
    out.Write(result.data(), static_cast<std::uint32_t>(result.size()));
    return true;
}

}  // namespace

bool CBinary::Compress(CBinary& out, std::int32_t level) const {
    return Produce(*this, out, [level](const std::uint8_t* data, std::size_t size, Bytes& result) {
        return ZlibCompress(data, size, result, level);
    });
}

bool CBinary::Uncompress(CBinary& out, std::size_t limit) const {
    return Produce(*this, out, [limit](const std::uint8_t* data, std::size_t size, Bytes& result) {
        return ZlibUncompress(data, size, result, limit);
    });
}

}  // namespace KVRA::ZTL::GENERIC
