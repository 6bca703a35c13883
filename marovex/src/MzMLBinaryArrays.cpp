#include "marovex/LogMessage.h"
#include "marovex/MzMLWriter.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"

#include "ztl/Binary.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace KVRA::MRV {

namespace {

namespace ZG = KVRA::ZTL::GENERIC;

template <class T>
std::vector<std::uint8_t> PackLittleEndian(const std::vector<double>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        ZG::EncodeLittleEndian(static_cast<T>(values[i]), bytes.data() + i * sizeof(T));
    }
    return bytes;
}

}  // namespace

std::string EncodeMzMLArray(const std::vector<double>& values, bool precision64)
{
    if (values.empty()) {
        return {};
    }
    const ZG::CBinary raw(precision64 ? PackLittleEndian<double>(values) : PackLittleEndian<float>(values));
    ZG::CBinary packed;
    // The array is declared zlib-compressed: the raw bytes must never stand in for a failed stream.
    if (!raw.Compress(packed, 9)) {
        throw std::runtime_error("mzML binary data array: zlib compression failed");
    }
    const std::vector<std::uint8_t>& bytes = packed.GetBuffer();
    return EncodeBase64(bytes.data(), bytes.size());
}

void EncodeMzMLBinaryArray(std::string& mzText, std::string& intensityText, std::vector<double>& mz,
                           std::vector<double>& intensities, const std::shared_ptr<QADO::READ::IMSSpectrumData>& data,
                           bool recalibrated, MzMLSpectrumInfo& info)
{
    mzText.clear();
    intensityText.clear();
    mz.clear();
    intensities.clear();

    ReadSpectrumPoints(data, recalibrated, info.calibrator, mz, intensities);
    if (mz.size() != intensities.size()) {
        ThrowCorruptedSpectrum();
    }
    const bool precision64 = GetPrecision64();
    mzText = EncodeMzMLArray(mz, precision64);
    intensityText = EncodeMzMLArray(intensities, precision64);
}

namespace {
unsigned g_encodeThreads = 0;
}

void SetEncodeThreads(unsigned threads)
{
    g_encodeThreads = threads;
}

unsigned GetEncodeThreads()
{
    return g_encodeThreads != 0 ? g_encodeThreads : std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace KVRA::MRV
