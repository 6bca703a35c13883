/*
 * Holds one scan spectrum's intensities in a ScanSpectrumBlock and writes or reads it as a record:
 * a 44-byte head followed by the values. The block keeps one typed buffer per value type plus a
 * compressed byte buffer, and dataType picks which of them counts. Setters either point a buffer
 * at the caller's memory (pointer ranges) or hand it a vector, and set type, width and count.
 * Getters convert whatever type is stored to the type asked for. Encode compresses on the way out
 * where the compressor supports the stored type; Load builds a fresh block from a record, takes
 * its arrays from a shared CScanBuffers pool, and gives the old block's arrays back to that pool.
 */
#include "tqflib/TqfScanSpectrum.h"

#include "qadodef/QADOException.h"
#include "ztl/LittleEndian.h"
#include "ztl/NumericConversion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;
using KVRA::ZTL::GENERIC::TruncateToInteger;

namespace {

constexpr const char* kSource = "tqfscanspectrum";
// Load reads the last head field, a float, at offset 40, so the values begin at byte 44; Encode,
// size() and the record size check all add this to the payload.
constexpr std::size_t kHeadSize = 44;

[[noreturn]] void RaiseType(const char* message)
{
    throw CQADOContentException(5, kSource, 27, message);
}

// A code outside the switch gives 0, so any caller that divides by the width must first rule such
// codes out with IsValueType, as GetNumberOfEntries does.
std::uint8_t WidthOf(std::uint8_t code)
{
    switch (code) {
    case kScanInt32:
    case kScanUInt32:
    case kScanReal32:
        return 4;
    case kScanInt64:
    case kScanReal64:
        return 8;
    case kScanCompressed:
        return 1;
    default:
        return 0;
    }
}

bool IsValueType(std::uint8_t code)
{
    return code == kScanInt32 || code == kScanUInt32 || code == kScanInt64 || code == kScanReal32 ||
           code == kScanReal64;
}

// Calls `fn` with the typed buffer of a value type code (5, 6, 7, 9, 10); false for any other code.
template <class Block, class Fn>
bool WithValueBuffer(Block& block, std::uint8_t code, Fn fn)
{
    switch (code) {
    case kScanInt32:
        fn(block.int32s);
        return true;
    case kScanUInt32:
        fn(block.uint32s);
        return true;
    case kScanInt64:
        fn(block.int64s);
        return true;
    case kScanReal32:
        fn(block.real32s);
        return true;
    case kScanReal64:
        fn(block.real64s);
        return true;
    default:
        return false;
    }
}


// Uncompressed values go through the writer's typed Put one by one, not as a raw copy of memory.
template <class T>
void PutValues(CRecordWriter& out, const T* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out.Put(values[i]);
    }
}

// One stored value as the requested type: bits for 32-bit integers, the low 32 bits of 64-bit integers, the
// defined truncation for floating values asked as integers, numeric conversion to floating types.
template <class Out, class In>
Out ConvertValue(In value)
{
    if constexpr (std::is_floating_point_v<Out>) {
        return static_cast<Out>(value);
    } else if constexpr (std::is_floating_point_v<In>) {
        return TruncateToInteger<Out>(value);
    } else {
        // Example: an int64 of 4294967301 keeps its low 32 bits, giving 5; a uint32 of 4294967295
        // asked for as int32 gives -1.
        return static_cast<Out>(static_cast<std::uint32_t>(value));
    }
}

// `out` is resized to the input, so an empty stored buffer yields an empty vector and earlier
// contents are replaced.
template <class Out, class In>
void ConvertAll(std::span<const In> in, std::vector<Out>& out)
{
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](In v) { return ConvertValue<Out>(v); });
}

}  // namespace

// Owned values win over a borrowed pointer range. The borrowed byte count is divided by the
// element size, so 40 bytes of doubles read as 5 values.
template <class T>
std::span<const T> ScanSpectrumBlock::Buffer<T>::Read() const
{
    if (!values.empty()) {
        return values;
    }
    if (data != nullptr && bytes != 0) {
        return {data, bytes / sizeof(T)};
    }
    return {};
}

// -1.0f marks smallest, largest and auxiliary as not stored, and GetIntensityRange then works the
// range out from the values.
void ScanSpectrumBlock::Reset()
{
    spectrumId = blockId = 0;
    dataType = kScanUnset;
    width = 0;
    uncompressedType = kScanUnset;
    count = 0;
    rawDataFlag = 0;
    smallest = largest = auxiliary = -1.0f;
    compressed.Clear();
    int32s.Clear();
    uint32s.Clear();
    int64s.Clear();
    real32s.Clear();
    real64s.Clear();
}

// Compressed blocks return their byte buffer. Otherwise the buffer of the current value type gives
// its data pointer and byte count, and an unset or unknown code throws.
std::pair<const void*, std::size_t> ScanSpectrumBlock::Payload() const
{
    if (dataType == kScanCompressed) {
        return {compressed.data, compressed.bytes};
    }
    std::pair<const void*, std::size_t> payload{nullptr, 0};
    if (!WithValueBuffer(*this, dataType, [&](const auto& buffer) { payload = {buffer.data, buffer.bytes}; })) {
        RaiseType("writing scan: unknown data type for intensities");
    }
    return payload;
}

std::uint32_t ScanSpectrumBlock::GetNumberOfEntries() const
{
    if (!IsValueType(dataType)) {
        RaiseType("ScanSpectrumBlock::GetNumberOfEntries");
    }
    // The entry count comes from the payload's byte size, not from the count field: 40 bytes of
    // Real64 give 5 entries.
    return static_cast<std::uint32_t>(Payload().second / WidthOf(dataType));
}

std::uint32_t ScanSpectrumBlock::size() const
{
    if (!IsValueType(dataType) && dataType != kScanCompressed) {
        RaiseType("ScanSpectrumBlock::size");
    }
    // The sum is taken in 64 bits, so the check against the 32-bit limit cannot itself overflow;
    // 100 floats give 44 + 400 = 444.
    const std::uint64_t total = kHeadSize + std::uint64_t{Payload().second};
    CheckFits(total, std::numeric_limits<std::uint32_t>::max(), "scan spectrum");
    return static_cast<std::uint32_t>(total);
}

// `manager` may be null, in which case SetCompressedIntensityData uses the process-wide
// CompressorManager instance.
CScanSpectrumImpl::CScanSpectrumImpl(kvra::calibration::ICalibrationTransformatorPtr transformator,
                                     const CompressorManager* manager)
    : m_transformator(std::move(transformator)), m_manager(manager)
{
}

CScanSpectrumImpl::~CScanSpectrumImpl()
{
    // Hands the block's arrays back to the pool, if the pool is still alive.
    GiveBack(m_block);
}

void CScanSpectrumImpl::GiveBack(ScanSpectrumBlock& block) const
{
    // m_buffers is weak: once the pool is gone, the arrays are simply freed along with the block.
    const std::shared_ptr<CScanBuffers> buffers = m_buffers.lock();
    if (!buffers) {
        return;
    }
    buffers->Give(std::move(block.compressed.values));
    buffers->Give(std::move(block.int32s.values));
    buffers->Give(std::move(block.uint32s.values));
    buffers->Give(std::move(block.int64s.values));
    buffers->Give(std::move(block.real32s.values));
    buffers->Give(std::move(block.real64s.values));
}

void CScanSpectrumImpl::Reset()
{
    m_block.Reset();
    // Dropping the calibrator makes GetMasses and GetRawValues throw afterwards.
    m_transformator.reset();
}

void CScanSpectrumImpl::SetCompressedIntensityData(const std::vector<std::uint8_t>& data,
                                                   std::uint8_t uncompressedType)
{
    KVRA::ZTL::GENERIC::CGuid selected;
    const CompressorManager& manager = m_manager != nullptr ? *m_manager : CompressorManager::Instance();
    // Compressed bytes are accepted only while a compressor is selected and its GUID is not nil.
    if (!manager.GetSelectedGuid(selected) || selected.IsNil()) {
        throw CQADOCompressionException(1797, kSource, 164, "CScanSpectrumImpl::SetCompressedIntensityData",
                                        KVRA::ZTL::GENERIC::CGuid().ToString());
    }
    CheckFits(data.size(), std::numeric_limits<std::uint32_t>::max(), "compressed scan bytes");
    // For compressed data the count field holds the byte count and the width is 1;
    // uncompressedType records what type the bytes decode to.
    m_block.count = static_cast<std::uint32_t>(data.size());
    m_block.dataType = kScanCompressed;
    m_block.width = 1;
    m_block.compressed.Own(data);
    m_block.uncompressedType = uncompressedType;
}

namespace {

// Borrows rather than copies: only the caller's pointer is kept, so the array must outlive every
// read or Encode of this spectrum. Buffers of other types are left as they were, and dataType
// alone picks which one is read.
template <class T>
void SetRange(ScanSpectrumBlock& block, ScanSpectrumBlock::Buffer<T>& buffer, std::uint8_t code, const T* first,
              const T* last)
{
    block.dataType = code;
    block.width = sizeof(T);
    buffer.data = first;
    // A null or reversed range leaves an empty spectrum of the given type.
    if (first == nullptr || last == nullptr || last < first) {
        buffer.bytes = 0;
        block.count = 0;
        return;
    }
    const auto count = static_cast<std::size_t>(last - first);
    buffer.bytes = count * sizeof(T);
    // The 32-bit count field is clamped, while the byte count keeps the full length.
    block.count = static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

template <class T>
void SetVector(ScanSpectrumBlock& block, ScanSpectrumBlock::Buffer<T>& buffer, std::uint8_t code,
               const std::vector<T>& values)
{
    block.dataType = code;
    block.width = sizeof(T);
    // Same type, width and clamped count as SetRange, but the values pass through the buffer's Own
    // rather than being borrowed.
    buffer.Own(values);
    block.count = static_cast<std::uint32_t>(std::min<std::size_t>(values.size(), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void CScanSpectrumImpl::SetIntensities(const double* first, const double* last)
{
    SetRange(m_block, m_block.real64s, kScanReal64, first, last);
}

void CScanSpectrumImpl::SetIntensities(const float* first, const float* last)
{
    SetRange(m_block, m_block.real32s, kScanReal32, first, last);
}

void CScanSpectrumImpl::SetIntensities(const std::uint32_t* first, const std::uint32_t* last)
{
    SetRange(m_block, m_block.uint32s, kScanUInt32, first, last);
}

void CScanSpectrumImpl::SetIntensities(const std::int32_t* first, const std::int32_t* last)
{
    SetRange(m_block, m_block.int32s, kScanInt32, first, last);
}

void CScanSpectrumImpl::SetIntensities(const std::vector<double>& values)
{
    SetVector(m_block, m_block.real64s, kScanReal64, values);
}

void CScanSpectrumImpl::SetIntensities(const std::vector<float>& values)
{
    SetVector(m_block, m_block.real32s, kScanReal32, values);
}

void CScanSpectrumImpl::SetIntensities(const std::vector<std::uint32_t>& values)
{
    SetVector(m_block, m_block.uint32s, kScanUInt32, values);
}

void CScanSpectrumImpl::SetIntensities(const std::vector<std::int32_t>& values)
{
    SetVector(m_block, m_block.int32s, kScanInt32, values);
}

// Stored as given; a -1 in either bound leaves GetIntensityRange computing the range from the
// values.
void CScanSpectrumImpl::SetIntensityRange(float smallest, float largest)
{
    m_block.smallest = smallest;
    m_block.largest = largest;
}

// Maps the internal codes to the reader's constants; compressed and unset blocks report unknown.
std::int32_t CScanSpectrumImpl::GetDataType() const
{
    switch (m_block.dataType) {
    case kScanUInt32:
        return READ::kScanTypeUInt32;
    case kScanReal32:
        return READ::kScanTypeReal32;
    case kScanReal64:
        return READ::kScanTypeReal64;
    case kScanInt64:
        return READ::kScanTypeInt64;
    case kScanInt32:
        return READ::kScanTypeInt32;
    default:
        return READ::kScanTypeUnknown;
    }
}

template <class Out>
void CScanSpectrumImpl::Convert(std::vector<Out>& out) const
{
    // Only value types convert, so a block still holding compressed bytes throws here; a
    // compressed record read through Load with a matching compressor holds decoded values instead.
    if (!WithValueBuffer(m_block, m_block.dataType, [&](const auto& buffer) { ConvertAll(buffer.Read(), out); })) {
        RaiseType("unknown scan data type");
    }
}

void CScanSpectrumImpl::GetIntensities(std::vector<double>& values) const
{
    Convert(values);
}

void CScanSpectrumImpl::GetIntensities(std::vector<float>& values) const
{
    Convert(values);
}

void CScanSpectrumImpl::GetIntensities(std::vector<std::uint32_t>& values) const
{
    Convert(values);
}

void CScanSpectrumImpl::GetIntensities(std::vector<std::int32_t>& values) const
{
    Convert(values);
}

void CScanSpectrumImpl::GetIndices(std::vector<double>& indices) const
{
    indices.resize(m_block.GetNumberOfEntries());
    // Indices run 0 to n-1 as doubles, with n taken from the payload size.
    std::iota(indices.begin(), indices.end(), 0.0);
}

void CScanSpectrumImpl::GetMasses(std::vector<double>& masses) const
{
    if (!m_transformator) {
        // The output is cleared before throwing, so a caller that catches the error never sees an
        // earlier result.
        masses.clear();
        throw CQADOCalibrationException(66, kSource, 308, "no valid calibrator", 5);
    }
    std::vector<int> indices(m_block.GetNumberOfEntries());
    std::iota(indices.begin(), indices.end(), 0);
    m_transformator->IndexToMass(indices, masses);
}

void CScanSpectrumImpl::GetRawValues(std::vector<double>& values) const
{
    if (!m_transformator) {
        values.clear();
        throw CQADOCalibrationException(66, kSource, 319, "no valid calibrator", 5);
    }
    std::vector<double> indices;
    GetIndices(indices);
    // Raw values come from the fractional-index transform applied to the same 0-based indices.
    m_transformator->DIndexToRaw(indices, values);
}

void CScanSpectrumImpl::GetIntensityRange(float& smallest, float& largest) const
{
    // Example: stored smallest 2.5 with largest -1 falls through and computes both bounds from the
    // values; with no values at all, the stored pair, -1 included, is returned.
    if (m_block.smallest != -1.0f && m_block.largest != -1.0f) {
        smallest = m_block.smallest;
        largest = m_block.largest;
        return;
    }
    std::vector<float> values;
    Convert(values);
    if (values.empty()) {
        smallest = m_block.smallest;
        largest = m_block.largest;
        return;
    }
    smallest = *std::min_element(values.begin(), values.end());
    largest = *std::max_element(values.begin(), values.end());
}

void CScanSpectrumImpl::Encode(CRecordWriter& out, ICompressor* compressor) const
{
    std::uint8_t code = m_block.dataType;
    std::uint8_t width = m_block.width;
    std::uint8_t uncompressed = m_block.uncompressedType;
    std::uint32_t count = m_block.count;
    std::pair<const void*, std::size_t> payload{nullptr, 0};
    // The block's values are compressed only if it holds no compressed bytes of its own and the
    // compressor supports the stored type.
    if (compressor != nullptr && m_block.compressed.bytes == 0 && compressor->IsSupported(m_block.dataType)) {
        const std::uint8_t* bytes = nullptr;
        std::uint32_t byteCount = 0;
        const std::uint32_t values = m_block.GetNumberOfEntries();
        if (!WithValueBuffer(m_block, m_block.dataType,
                             [&](const auto& buffer) { compressor->Compress(buffer.data, values, bytes, byteCount); })) {
            RaiseType("scan compression: unknown data type");
        }
        // The head then describes the compressed bytes: compressed code, width 1, count equal to
        // the byte count, and the original type in the uncompressed field.
        uncompressed = m_block.dataType;
        code = kScanCompressed;
        width = 1;
        count = byteCount;
        payload = {bytes, byteCount};
    } else {
        payload = m_block.Payload();
    }
    const std::uint64_t size = kHeadSize + std::uint64_t{payload.second};
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "scan spectrum");
    out.Put(static_cast<std::uint32_t>(size));
    out.Put(MakeTag(kTypeScanSpectrum));
    out.Put(static_cast<std::uint32_t>(kHeadSize));
    out.Put(m_block.spectrumId);
    out.Put(m_block.blockId);
    out.Put(code);
    out.Put(width);
    out.Put(uncompressed);
    // A pad byte keeps count at offset 24, where Load reads it.
    out.Put(std::uint8_t{0});
    out.Put(count);
    out.Put(m_block.rawDataFlag);
    out.Put(m_block.smallest);
    out.Put(m_block.largest);
    out.Put(m_block.auxiliary);
    // Values go out little-endian, element by element.
    const bool values = code == m_block.dataType && WithValueBuffer(m_block, code, [&](const auto& buffer) {
        PutValues(out, buffer.data, payload.second / sizeof(*buffer.data));
    });
    if (!values) {
        out.PutBytes(payload.first, payload.second);
    }
}

void CScanSpectrumImpl::Load(const CRecordView& record, ICompressor* compressor,
                             const std::shared_ptr<CScanBuffers>& buffers)
{
    // The new block is built apart and only moved in at the end, so a throw part-way through
    // leaves the current block as it was.
    std::lock_guard lock(m_mutex);
    // The values go into an array of `buffers` (emptied, its room kept) when there are any.
    const auto array = [&buffers](auto& buffer, std::size_t count) {
        using Values = std::remove_reference_t<decltype(buffer.values)>;
        // Without a pool, each array starts as a new empty vector.
        return buffers ? buffers->Take<typename Values::value_type>(count) : Values();
    };
    ScanSpectrumBlock block;
    block.spectrumId = record.U32(12);
    block.blockId = record.U32(16);
    block.dataType = record.U8(20);
    block.width = record.U8(21);
    block.uncompressedType = record.U8(22);
    block.count = record.U32(24);
    block.rawDataFlag = record.U32(28);
    block.smallest = record.F32(32);
    block.largest = record.F32(36);
    block.auxiliary = record.F32(40);
    std::uint64_t payload = 0;  // the bytes of values (or compressed bytes) the head counts
    // The record's uncompressed-type field decides whether the values are stored compressed: that
    // is the case when the compressor supports that type.
    if (compressor != nullptr && compressor->IsSupported(block.uncompressedType)) {
        const std::uint8_t type = block.uncompressedType;
        if (!IsValueType(type)) {
            RaiseType("reading scan: unknown data type for intensities");
        }
        // Compressed bytes are count single bytes after the head.
        const auto span = record.Part(kHeadSize, block.count, 1);
        const std::vector<std::uint8_t> bytes(span.begin(), span.end());
        std::size_t values = 0;
        WithValueBuffer(block, type, [&](auto& buffer) {
            // How many values the bytes give is not known before: the array with the most room.
            auto decoded = array(buffer, std::numeric_limits<std::size_t>::max());
            compressor->Decompress(bytes, decoded);
            values = decoded.size();
            buffer.Own(std::move(decoded));
        });
        CheckFits(values, std::numeric_limits<std::uint32_t>::max(), "decompressed scan values");
        // The head's count (the compressed byte count) is what the record's size must match, while
        // the block now counts decoded values.
        payload = block.count;
        block.dataType = type;
        block.width = WidthOf(type);
        block.count = static_cast<std::uint32_t>(values);
    } else {
        if (!IsValueType(block.dataType)) {
            RaiseType("reading scan: unknown data type for intensities");
        }
        block.width = WidthOf(block.dataType);
        const auto bytes = record.Part(kHeadSize, block.count, block.width);
        // The product is taken in 64 bits so a large count times width 8 cannot wrap.
        payload = std::uint64_t{block.count} * block.width;
        WithValueBuffer(block, block.dataType, [&](auto& buffer) {
            auto values = array(buffer, block.count);
            KVRA::ZTL::GENERIC::DecodeLittleEndianValues(bytes, values);
            buffer.Own(std::move(values));
        });
    }
    // The old arrays go back to the pool before m_block is replaced; until now they were still in
    // use.
    GiveBack(m_block);
    // Example: 10 floats give a payload of 40, so only a record of 84 bytes agrees; any trailing
    // bytes make this false, and ScanContradiction reports it.
    m_sizeAgrees = record.Size() == kHeadSize + payload;
    m_storedCompressed = compressor != nullptr && compressor->IsSupported(block.uncompressedType);
    m_buffers = buffers;
    m_block = std::move(block);  // moved vectors keep their storage, so the data pointers stay valid
}

void LoadScanSpectrum(CFileAccessLOWSTDIO& file, CScanSpectrumImpl& object, ICompressor* compressor,
                      const std::shared_ptr<CScanBuffers>& buffers)
{
    // Reads a record of the scan type that is at least as large as the head, then decodes it.
    const CRecordBytes bytes = ReadRecord(file, kTypeScanSpectrum, kHeadSize);
    object.Load(CRecordView(bytes, "scan spectrum"), compressor, buffers);
}

}  // namespace KVRA::QADO::TQF
