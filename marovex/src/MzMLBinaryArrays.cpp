#include "marovex/LogMessage.h"
#include "marovex/MzMLWriter.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "platform/Platform.h"
#include "platform/ThreadOwn.h"

#include "ztl/LittleEndian.h"
#include "ztl/ZlibBuffer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

namespace KVRA::MRV {

namespace {

namespace ZG = KVRA::ZTL::GENERIC;

constexpr int kArrayLevel = 9;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

struct ThreadDeflater {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
};

// The calling thread's compressor, made on its first array and kept until the thread ends: its tables are
// set up once, not once per array.
libdeflate_compressor* ThreadCompressor()
{
    std::unique_ptr<libdeflate_compressor, CompressorDeleter>& compressor =
        platform::ThreadOwn<ThreadDeflater>().compressor;
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(kArrayLevel));
        if (!compressor) {
            throw std::bad_alloc();
        }
    }
    return compressor.get();
}

// The packed values and their stream live on between arrays (each thread its own): no buffer is allocated per array,
// unless it is longer than this.
constexpr std::size_t kKeptArrayBufferBytes = std::size_t{1} << 20;
struct ArrayBuffers {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> deflated;
};

template <class T>
void PackLittleEndian(const std::vector<double>& values, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(values.size() * sizeof(T));
    std::uint8_t* out = bytes.data();
    for (const double value : values) {
        ZG::EncodeLittleEndian(static_cast<T>(value), out);
        out += sizeof(T);
    }
}

std::atomic<ArrayDeflater> g_arrayDeflater{ArrayDeflater::BySize};

}  // namespace

void SetArrayDeflater(ArrayDeflater deflater)
{
    g_arrayDeflater.store(deflater, std::memory_order_relaxed);
}

ArrayDeflater GetArrayDeflater()
{
    return g_arrayDeflater.load(std::memory_order_relaxed);
}

void DeflateArrayBytes(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                       ArrayDeflater deflater)
{
    out.clear();
    if (size == 0) {
        return;
    }
    if (deflater == ArrayDeflater::BySize) {
        deflater = size < kLibdeflateFromBytes ? ArrayDeflater::Zlib : ArrayDeflater::Libdeflate;
    }
    // The array is declared zlib-compressed: the raw bytes must never stand in for a failed stream.
    if (deflater == ArrayDeflater::Zlib) {
        if (!ZG::ZlibCompress(data, size, out, kArrayLevel)) {
            throw std::runtime_error("mzML binary data array: zlib compression failed");
        }
        return;
    }
    libdeflate_compressor* const compressor = ThreadCompressor();
    out.resize(libdeflate_zlib_compress_bound(compressor, size));
    const std::size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
    if (written == 0) {
        out.clear();
        throw std::runtime_error("mzML binary data array: compression failed");
    }
    out.resize(written);
}

std::string EncodeMzMLArray(const std::vector<double>& values, bool precision64)
{
    return EncodeMzMLArray(values, precision64, GetArrayDeflater());
}

namespace {

/// Packs the values (little-endian, 4 or 8 bytes each) into the calling thread's buffer.
std::vector<std::uint8_t>& Packed(const std::vector<double>& values, bool precision64)
{
    std::vector<std::uint8_t>& packed = platform::ThreadOwn<ArrayBuffers>().packed;
    if (precision64) {
        PackLittleEndian<double>(values, packed);
    } else {
        PackLittleEndian<float>(values, packed);
    }
    return packed;
}

/// Deflates the packed values and encodes the stream in Base64.
std::string DeflatedText(std::vector<std::uint8_t>& packed, ArrayDeflater deflater)
{
    std::vector<std::uint8_t>& deflated = platform::ThreadOwn<ArrayBuffers>().deflated;
    DeflateArrayBytes(packed.data(), packed.size(), deflated, deflater);
    // The buffers of long arrays are let go as soon as they are used: each worker would otherwise keep those of
    // the longest array it met, megabytes each, for the whole run.
    if (packed.capacity() > kKeptArrayBufferBytes) {
        std::vector<std::uint8_t>().swap(packed);
    }
    std::string text = EncodeBase64(deflated.data(), deflated.size());
    if (deflated.capacity() > kKeptArrayBufferBytes) {
        std::vector<std::uint8_t>().swap(deflated);
    }
    return text;
}

}  // namespace

std::string EncodeMzMLArray(const std::vector<double>& values, bool precision64, ArrayDeflater deflater)
{
    if (values.empty()) {
        return {};
    }
    return DeflatedText(Packed(values, precision64), deflater);
}

std::string EncodeMzMLArrayReleasing(std::vector<double>& values, bool precision64, ArrayDeflater deflater)
{
    if (values.empty()) {
        return {};
    }
    std::vector<std::uint8_t>& packed = Packed(values, precision64);
    std::vector<double>().swap(values);
    return DeflatedText(packed, deflater);
}

void EncodeMzMLBinaryArray(std::string& mzText, std::string& intensityText, std::vector<double>& mz,
                           std::vector<double>& intensities, const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                           bool recalibrated, MzMLSpectrumInfo& info)
{
    mzText.clear();
    intensityText.clear();
    mz.clear();
    intensities.clear();

    if (UncalibratedValues fault = ReadSpectrumPoints(data, recalibrated, info.calibrator, mz, intensities)) {
        throw std::move(*fault);
    }
    if (mz.size() != intensities.size()) {
        ThrowCorruptedSpectrum();
    }
    const bool precision64 = GetPrecision64();
    mzText = EncodeMzMLArray(mz, precision64);
    intensityText = EncodeMzMLArray(intensities, precision64);
}

namespace {
unsigned g_encodeThreads = 0;
std::size_t g_encodeWindowBytes = 0;
}

void SetEncodeWindowBytes(std::size_t bytes)
{
    g_encodeWindowBytes = bytes;
}

std::size_t GetEncodeWindowBytes()
{
    return g_encodeWindowBytes != 0 ? g_encodeWindowBytes : kEncodeWindowBytes;
}

void SetEncodeThreads(unsigned threads)
{
    g_encodeThreads = threads;
}

unsigned GetEncodeThreads()
{
    // A pool sized by the machine's processors would run eight threads on the one core taskset left: each holds
    // the arrays of a spectrum in flight, for no time gained.
    return g_encodeThreads != 0 ? g_encodeThreads : platform::AllowedCores();
}


}  // namespace KVRA::MRV
