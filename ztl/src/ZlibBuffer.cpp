/*
 * Compresses and decompresses byte ranges with zlib into vectors. Both public functions pass
 * through Transform, which runs Deflate or Inflate into a fresh vector and falls back to a copy of
 * the input on failure. Each worker drives a z_stream in a loop. InputFeeder hands the input over
 * in pieces that fit zlib's counter, and a 100000-byte work buffer receives each round of output.
 * Append copies the filled part of that buffer, and a guard ends the stream on every return path.
 */
#include "ztl/ZlibBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace KVRA::ZTL::GENERIC {
namespace {

constexpr std::size_t kWorkBufferSize = 100000;
// This is the largest count avail_in can hold, so larger inputs are split into pieces of this
// size.
constexpr std::size_t kMaxZlibChunk = std::numeric_limits<uInt>::max();

/// Hands the next chunk of the input to the stream; zlib counts input in 32 bits.
class InputFeeder {
public:
    InputFeeder(const std::uint8_t* data, std::size_t size) : m_next(data), m_remaining(size) {}

    void Refill(z_stream& stream) {
        // Refills only once zlib has consumed the previous piece; otherwise its unread bytes would
        // be dropped.
        if (stream.avail_in != 0 || m_remaining == 0) {
            return;
        }
        const std::size_t chunk = std::min(m_remaining, kMaxZlibChunk);
        stream.next_in = const_cast<Bytef*>(m_next);
        stream.avail_in = static_cast<uInt>(chunk);
        m_next += chunk;
        m_remaining -= chunk;
    }

    bool Exhausted(const z_stream& stream) const { return m_remaining == 0 && stream.avail_in == 0; }

private:
    const std::uint8_t* m_next;
    std::size_t m_remaining;
};

struct DeflateGuard {
    z_stream& stream;
    ~DeflateGuard() { deflateEnd(&stream); }
};

struct InflateGuard {
    z_stream& stream;
    ~InflateGuard() { inflateEnd(&stream); }
};

void Append(std::vector<std::uint8_t>& result, const std::vector<std::uint8_t>& work, const z_stream& stream) {
    // avail_out counts the unused tail of work: 100000 bytes with 99000 still free means 1000
    // bytes were produced.
    const std::size_t produced = work.size() - stream.avail_out;
    result.insert(result.end(), work.begin(), work.begin() + static_cast<std::ptrdiff_t>(produced));
}

void ResetOutputArea(z_stream& stream, std::vector<std::uint8_t>& work) {
    stream.next_out = work.data();
    stream.avail_out = static_cast<uInt>(work.size());
}

bool Deflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& result, int level) {
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) {
        return false;
    }
    // The guard is created only after init succeeded, so deflateEnd pairs with a successful init
    // on every return below.
    DeflateGuard guard{stream};
    std::vector<std::uint8_t> work(kWorkBufferSize);
    InputFeeder input(data, size);

    input.Refill(stream);
    while (!input.Exhausted(stream)) {
        ResetOutputArea(stream, work);
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK) {
            return false;
        }
        Append(result, work, stream);
        input.Refill(stream);
    }

    // Once all input is consumed, Z_FINISH is repeated with a fresh work buffer while it returns
    // Z_OK; only Z_STREAM_END means the stream was completed.
    int rc = Z_OK;
    do {
        ResetOutputArea(stream, work);
        rc = deflate(&stream, Z_FINISH);
        if (rc == Z_OK || rc == Z_STREAM_END) {
            Append(result, work, stream);
        }
    } while (rc == Z_OK);
    return rc == Z_STREAM_END;
}

bool Inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& result, std::size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    InflateGuard guard{stream};
    std::vector<std::uint8_t> work(kWorkBufferSize);
    InputFeeder input(data, size);

    int rc = Z_OK;
    do {
        input.Refill(stream);
        ResetOutputArea(stream, work);
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END) {
            // result never exceeds limit because this check runs before each append, so the
            // subtraction cannot wrap. With limit 10, result 8 and 3 new bytes, 3 > 2 and the call
            // fails.
            if (work.size() - stream.avail_out > limit - result.size()) {
                return false;
            }
            Append(result, work, stream);
        }
    } while (rc == Z_OK);
    return rc == Z_STREAM_END;
}

/// Builds the result aside so that `out` may alias the input; on failure `out` gets the input.
template <class Operation>
bool Transform(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, Operation operation) {
    std::vector<std::uint8_t> result;
    // Null data or size 0 fails without running the operation, because the && chain stops before
    // calling it.
    const bool ok = data != nullptr && size != 0 && operation(result);
    if (!ok) {
        result.clear();
        if (data != nullptr) {
            result.assign(data, data + size);
        }
    }
    out = std::move(result);
    return ok;
}

}  // namespace

bool ZlibCompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, int level) {
    return Transform(data, size, out, [&](std::vector<std::uint8_t>& result) {
        return Deflate(data, size, result, level);
    });
}

bool ZlibUncompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, std::size_t limit) {
    return Transform(data, size, out, [&](std::vector<std::uint8_t>& result) {
        return Inflate(data, size, result, limit);
    });
}

}  // namespace KVRA::ZTL::GENERIC
