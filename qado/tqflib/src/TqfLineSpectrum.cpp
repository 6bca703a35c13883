/*
 * Holds one line spectrum (a peak list) in memory and converts it to and from its binary record.
 * The peak arrays live in an ExtendedLineBlock whose position and value element types are
 * float/float, double/double or double/float, and the spectrum owns at most one block, chosen by
 * the line type. Get/SetArray address the arrays by index (0 is positions, k is value array k - 1)
 * and convert element types on the way. Encode writes a 52-byte record head followed by the block,
 * and Load reads the same offsets back and rebuilds the matching block. The summary ranges and sum
 * are filled by the Update methods unless a caller already set them.
 */
#include "tqflib/TqfLineSpectrum.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <limits>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

constexpr const char* kSource = "tqflinespectrum";
// Both the record head and each block head take 52 bytes.
constexpr std::size_t kHeadSize = 52;
// Block code written when the spectrum holds no block; codes 1 to 3 name the three block types.
constexpr std::uint32_t kNoBlock = 255;

[[noreturn]] void RaiseLineType()
{
    throw CQADOBaseException(256, kSource, 25, "invalid line spectrum type");
}

// Element-wise conversion between vector types, e.g. double positions stored into a float block
// are narrowed to float.
template <class Out, class In>
std::vector<Out> Converted(const std::vector<In>& in)
{
    return std::vector<Out>(in.begin(), in.end());
}


}  // namespace

template <class P, class V>
void ExtendedLineBlock<P, V>::Reset()
{
    peaks = 0;
    // value36 is the value stored at byte 36 of the block head; -1 marks it as unset.
    value36 = static_cast<V>(-1);
    positions.clear();
    for (auto& array : values) {
        array.clear();
    }
    offsets.fill(0);
    valid = false;
}

template <class P, class V>
std::uint32_t ExtendedLineBlock<P, V>::ValidPeaks() const
{
    // All non-empty arrays must share one length, otherwise the block counts as having 0 peaks.
    // For example positions of 3 and one value array of 3 give 3, while value arrays of 3 and 4
    // give 0; empty arrays are ignored.
    std::size_t length = positions.size();
    for (const auto& array : values) {
        if (array.empty()) {
            continue;
        }
        if (length != 0 && array.size() != length) {
            return 0;
        }
        length = array.size();
    }
    if (!positions.empty() && positions.size() != length) {
        return 0;
    }
    CheckFits(length, std::numeric_limits<std::uint32_t>::max(), "number of peaks");
    return static_cast<std::uint32_t>(length);
}

template <class P, class V>
std::uint64_t ExtendedLineBlock<P, V>::Size() const
{
    const std::uint64_t n = ValidPeaks();
    if (n == 0) {
        return kHeadSize;
    }
    // Each present array adds its element width times the peak count: a float/float block with
    // positions and one value array of 3 peaks takes 52 + 12 + 12 = 76 bytes.
    std::uint64_t size = kHeadSize + (positions.empty() ? 0 : sizeof(P) * n);
    for (const auto& array : values) {
        size += array.empty() ? 0 : sizeof(V) * n;
    }
    return size;
}

template <class P, class V>
void ExtendedLineBlock<P, V>::Encode(CRecordWriter& out) const
{
    const std::uint32_t n = ValidPeaks();
    out.Put(n);
    // Offsets are relative to the block start and assigned in the order the bodies are written
    // below. With 3 float peaks, positions get 52 and the next present value array 64; absent
    // arrays get 0.
    std::uint64_t offset = kHeadSize;
    const auto putOffset = [&](bool present, std::size_t width) {
        if (n == 0 || !present) {
            out.Put(std::uint32_t{0});
            return;
        }
        out.Put(static_cast<std::uint32_t>(offset));
        offset += width * n;
    };
    putOffset(!positions.empty(), sizeof(P));
    for (const auto& array : values) {
        putOffset(!array.empty(), sizeof(V));
    }
    // The two zero words fill the head up to byte 36, where Load expects value36.
    out.Put(std::uint32_t{0});
    out.Put(std::uint32_t{0});
    out.Put(value36);
    if (n == 0) {
        return;
    }
    // Empty arrays contribute no elements here, matching the 0 offset written for them.
    for (const P value : positions) {
        out.Put(value);
    }
    for (const auto& array : values) {
        for (const V value : array) {
            out.Put(value);
        }
    }
}

template <class P, class V>
void ExtendedLineBlock<P, V>::Load(const CRecordView& block)
{
    Reset();
    // The stored peak count is trusted as the array length; an array is only read when both its
    // offset and the count are non-zero.
    peaks = block.U32(0);
    if constexpr (sizeof(V) == 8) {
        value36 = block.F64(36);
    } else {
        value36 = block.F32(36);
    }
    const std::uint32_t first = block.U32(4);
    // offsets keeps every stored offset (slot 0 for positions, slot i + 1 for value array i) so
    // PlaceOfArray can locate arrays in the file later.
    offsets[0] = first;
    if (first != 0 && peaks != 0) {
        positions = KVRA::ZTL::GENERIC::DecodeLittleEndianValues<P>(block.Part(first, peaks, sizeof(P)));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t offset = block.U32(8 + 4 * i);
        offsets[i + 1] = offset;
        if (offset != 0 && peaks != 0) {
            values[i] = KVRA::ZTL::GENERIC::DecodeLittleEndianValues<V>(block.Part(offset, peaks, sizeof(V)));
        }
    }
    valid = peaks != 0;
}

template struct ExtendedLineBlock<float, float>;
template struct ExtendedLineBlock<double, double>;
template struct ExtendedLineBlock<double, float>;

CLineSpectrumImpl::CLineSpectrumImpl(std::int32_t lineType) : m_lineType(lineType)
{
    // Exactly one block, matching the line type, is created; an unknown type throws.
    switch (lineType) {
    case kLineFloatFloat:
        m_floatFloat = std::make_shared<ExtendedLineBlock<float, float>>();
        break;
    case kLineDoubleDouble:
        m_doubleDouble = std::make_shared<ExtendedLineBlock<double, double>>();
        break;
    case kLineDoubleFloat:
        m_doubleFloat = std::make_shared<ExtendedLineBlock<double, float>>();
        break;
    default:
        RaiseLineType();
    }
}

CLineSpectrumImpl::CLineSpectrumImpl(kvra::calibration::ICalibrationTransformatorPtr transformator)
    : m_transformator(std::move(transformator))
{
}

void CLineSpectrumImpl::Reset()
{
    spectrumId = blockId = 0;
    peakType = 255;
    // Reset keeps the block objects but clears their contents, sets ids to 0 and the summary
    // values to -1, and drops the transformator, so ConvertPositions afterwards logs a warning and
    // returns nothing.
    m_firstPosition = m_lastPosition = m_smallestIntensity = m_largestIntensity = m_intensitySum = -1.0f;
    if (m_floatFloat) {
        m_floatFloat->Reset();
    }
    if (m_doubleDouble) {
        m_doubleDouble->Reset();
    }
    if (m_doubleFloat) {
        m_doubleFloat->Reset();
    }
    m_transformator.reset();
}

// Templated on Self so const and non-const callers share one dispatch. The choice follows
// m_lineType, not which pointer is set; if the matching block is absent the visitor is not called,
// and an unknown type throws.
template <class Self, class Visit>
void CLineSpectrumImpl::WithBlockOf(Self& self, Visit visit)
{
    switch (self.m_lineType) {
    case kLineFloatFloat:
        if (self.m_floatFloat) {
            visit(*self.m_floatFloat);
        }
        break;
    case kLineDoubleDouble:
        if (self.m_doubleDouble) {
            visit(*self.m_doubleDouble);
        }
        break;
    case kLineDoubleFloat:
        if (self.m_doubleFloat) {
            visit(*self.m_doubleFloat);
        }
        break;
    default:
        RaiseLineType();
    }
}

template <class T>
void CLineSpectrumImpl::SetArray(std::size_t index, const std::vector<T>& input)
{
    WithBlockOf(*this, [&](auto& block) {
        using Block = std::remove_reference_t<decltype(block)>;
        // Index 0 replaces positions, index k replaces value array k - 1, each converted to the
        // block's element type.
        if (index == 0) {
            block.positions = Converted<typename decltype(Block::positions)::value_type>(input);
        } else {
            block.values[index - 1] = Converted<typename decltype(Block::values)::value_type::value_type>(input);
        }
    });
}

template <class T>
void CLineSpectrumImpl::GetArray(std::size_t index, std::vector<T>& output) const
{
    WithBlockOf(*this, [&](const auto& block) {
        output = index == 0 ? Converted<T>(block.positions) : Converted<T>(block.values[index - 1]);
    });
}

template void CLineSpectrumImpl::SetArray(std::size_t, const std::vector<double>&);
template void CLineSpectrumImpl::SetArray(std::size_t, const std::vector<float>&);
template void CLineSpectrumImpl::GetArray(std::size_t, std::vector<double>&) const;
template void CLineSpectrumImpl::GetArray(std::size_t, std::vector<float>&) const;

void CLineSpectrumImpl::SetIntensityRange(float smallest, float largest)
{
    m_smallestIntensity = smallest;
    m_largestIntensity = largest;
    // Marking the value as given stops UpdateIntensityRange from overwriting it with values
    // derived from the arrays.
    m_rangeGiven = true;
}

void CLineSpectrumImpl::SetIntensitySum(float sum)
{
    m_intensitySum = sum;
    m_sumGiven = true;
}

void CLineSpectrumImpl::SetPositionRange(float first, float last)
{
    m_firstPosition = first;
    m_lastPosition = last;
    m_positionsGiven = true;
}

void CLineSpectrumImpl::GetIntensityRange(float& smallest, float& largest) const
{
    smallest = m_smallestIntensity;
    largest = m_largestIntensity;
}

void CLineSpectrumImpl::GetPositionRange(float& first, float& last) const
{
    first = m_firstPosition;
    last = m_lastPosition;
}

void CLineSpectrumImpl::ConvertPositions(std::vector<double>& values, bool toMass) const
{
    // Without a calibration transformator the output is emptied and a warning is logged instead of
    // throwing.
    if (!m_transformator) {
        values.clear();
        QADOLog::LogException(CQADOCalibrationException(66, kSource, 262, "no calibrator", 5), kQADOLogWarning);
        return;
    }
    std::vector<double> positions;
    GetIndices(positions);
    if (toMass) {
        m_transformator->DIndexToMass(positions, values);
    } else {
        m_transformator->DIndexToRaw(positions, values);
    }
}

void CLineSpectrumImpl::GetMassWidths(std::vector<double>& values) const
{
    std::vector<double> widths;
    GetIndexWidths(widths);
    std::vector<double> masses;
    GetMasses(masses);
    // Results are appended to values, which is not cleared; nothing is added when there is no
    // transformator or the width and mass counts differ.
    if (!m_transformator || widths.size() != masses.size()) {
        return;
    }
    values.reserve(values.size() + masses.size());
    for (std::size_t i = 0; i < masses.size(); ++i) {
        values.push_back(m_transformator->IndexWidthToMassWidth(masses[i], widths[i]));
    }
}

void CLineSpectrumImpl::UpdateIntensitySum()
{
    if (m_sumGiven || m_lineType == kLineUnset) {
        return;
    }
    std::vector<float> intensities;
    // Value array 0 (index 1) is treated as the intensities here and in the other Update and
    // GetFirstIntensity methods. The sum is accumulated in float.
    GetArray(1, intensities);
    float sum = 0.0f;
    for (const float value : intensities) {
        sum += value;
    }
    m_intensitySum = sum;
}

void CLineSpectrumImpl::UpdateIntensityRange()
{
    if (m_rangeGiven || m_lineType == kLineUnset) {
        return;
    }
    std::vector<float> intensities;
    GetArray(1, intensities);
    // An empty intensity array yields 0 for both bounds instead of the -1 left by Reset.
    m_smallestIntensity = intensities.empty() ? 0.0f : *std::min_element(intensities.begin(), intensities.end());
    m_largestIntensity = intensities.empty() ? 0.0f : *std::max_element(intensities.begin(), intensities.end());
}

void CLineSpectrumImpl::UpdatePositionRange()
{
    if (m_positionsGiven || m_lineType == kLineUnset) {
        return;
    }
    std::vector<float> positions;
    GetArray(0, positions);
    // The first and last elements are used, not the minimum and maximum, so the result assumes
    // positions are stored in order.
    m_firstPosition = positions.empty() ? 0.0f : positions.front();
    m_lastPosition = positions.empty() ? 0.0f : positions.back();
}

void CLineSpectrumImpl::GetFirstIntensity(float& value) const
{
    std::vector<float> intensities;
    GetArray(1, intensities);
    // With no intensities, value is left as the caller passed it.
    if (!intensities.empty()) {
        value = intensities.front();
    }
}

std::uint32_t CLineSpectrumImpl::Size() const
{
    // The record head plus the block, which carries its own 52-byte head: 3 float peaks with
    // positions and one value array give 52 + 76 = 128. Without a block the size is 52.
    std::uint64_t size = kHeadSize;
    if (m_floatFloat) {
        size += m_floatFloat->Size();
    } else if (m_doubleDouble) {
        size += m_doubleDouble->Size();
    } else if (m_doubleFloat) {
        size += m_doubleFloat->Size();
    }
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), "line spectrum");
    return static_cast<std::uint32_t>(size);
}

void CLineSpectrumImpl::Encode(CRecordWriter& out) const
{
    // Codes 1, 2 and 3 must match the switch in Load; the block is chosen by which pointer is set,
    // checked in the same order as below.
    std::uint32_t code = kNoBlock;
    std::uint32_t peaks = 0;
    if (m_floatFloat) {
        code = 1;
        peaks = m_floatFloat->ValidPeaks();
    } else if (m_doubleDouble) {
        code = 2;
        peaks = m_doubleDouble->ValidPeaks();
    } else if (m_doubleFloat) {
        code = 3;
        peaks = m_doubleFloat->ValidPeaks();
    }
    // Field order sets the byte offsets Load reads back (spectrumId at 12, blockId at 16, code at
    // 20, peaks at 24, peakType at 28, floats from 32 to 48), so reordering breaks round trips.
    out.Put(Size());
    out.Put(MakeTag(kTypeLineSpectrum));
    // The block starts right after the head, so its offset is 52, or 0 when no block follows.
    out.Put(std::uint32_t{code == kNoBlock ? 0u : static_cast<std::uint32_t>(kHeadSize)});
    out.Put(spectrumId);
    out.Put(blockId);
    out.Put(code);
    out.Put(peaks);
    out.Put(peakType);
    out.Put(m_firstPosition);
    out.Put(m_lastPosition);
    out.Put(m_smallestIntensity);
    out.Put(m_largestIntensity);
    out.Put(m_intensitySum);
    if (m_floatFloat) {
        m_floatFloat->Encode(out);
    } else if (m_doubleDouble) {
        m_doubleDouble->Encode(out);
    } else if (m_doubleFloat) {
        m_doubleFloat->Encode(out);
    }
}

void CLineSpectrumImpl::Load(const CRecordView& record)
{
    // Loading takes the object mutex, so it does not run alongside other locked users of this
    // object.
    std::lock_guard lock(m_mutex);
    spectrumId = record.U32(12);
    blockId = record.U32(16);
    storedPeaks = record.U32(24);
    peakType = record.U32(28);
    m_firstPosition = record.F32(32);
    m_lastPosition = record.F32(36);
    m_smallestIntensity = record.F32(40);
    m_largestIntensity = record.F32(44);
    m_intensitySum = record.F32(48);
    // Every existing block is dropped first so a record with an unknown code leaves the spectrum
    // with no block rather than stale data.
    m_floatFloat.reset();
    m_doubleDouble.reset();
    m_doubleFloat.reset();
    // The block view covers everything after the 52-byte head; its internal offsets are relative
    // to that start.
    const CRecordView block = record.Sub(kHeadSize, record.Size() - kHeadSize, "line block");
    switch (record.U32(20)) {
    case 1:
        m_floatFloat = std::make_shared<ExtendedLineBlock<float, float>>();
        m_floatFloat->Load(block);
        break;
    case 2:
        m_doubleDouble = std::make_shared<ExtendedLineBlock<double, double>>();
        m_doubleDouble->Load(block);
        break;
    case 3:
        m_doubleFloat = std::make_shared<ExtendedLineBlock<double, float>>();
        m_doubleFloat->Load(block);
        break;
    default:
        break;
    }
    // The line type is derived from the block just built, becoming kLineUnset when the code was
    // not 1 to 3.
    m_lineType = m_doubleFloat ? kLineDoubleFloat
                 : m_doubleDouble ? kLineDoubleDouble
                 : m_floatFloat ? kLineFloatFloat
                                : kLineUnset;
}

bool CLineSpectrumImpl::PeakCountsAgree() const
{
    // The block's own peak count must equal the count in the record head, and a non-zero count
    // needs at least one loaded array.
    const auto agree = [this](const auto& block) {
        const bool anyArray = !block->positions.empty() ||
                              std::any_of(block->values.begin(), block->values.end(),
                                          [](const auto& array) { return !array.empty(); });
        return block->peaks == storedPeaks && (block->peaks == 0 || anyArray);
    };
    if (m_floatFloat) {
        return agree(m_floatFloat);
    }
    if (m_doubleDouble) {
        return agree(m_doubleDouble);
    }
    if (m_doubleFloat) {
        return agree(m_doubleFloat);
    }
    // Without a block the record head must claim no peaks.
    return storedPeaks == 0;
}

bool CLineSpectrumImpl::PositionsFallBackToZero() const
{
    // True when a non-zero position is directly followed by zero: {1.5, 2.0, 0, 0} gives true, {0,
    // 0, 1} gives false.
    const auto fallsBack = [](const auto& positions) {
        return std::adjacent_find(positions.begin(), positions.end(),
                                  [](auto before, auto after) { return after == 0 && before != 0; }) !=
               positions.end();
    };
    return (m_floatFloat && fallsBack(m_floatFloat->positions)) ||
           (m_doubleDouble && fallsBack(m_doubleDouble->positions)) ||
           (m_doubleFloat && fallsBack(m_doubleFloat->positions));
}

CLineSpectrumImpl::ArrayPlace CLineSpectrumImpl::PlaceOfArray(std::size_t index) const
{
    ArrayPlace place;
    const auto of = [&](const auto& block) {
        const auto fill = [&](const auto& array) {
            if (!array.empty() && block->offsets[index] != 0) {
                // The place is relative to the record start: the 52-byte record head plus the
                // block offset. A float block's positions at offset 52 give place 104 with width
                // 4.
                place = {kHeadSize + block->offsets[index], sizeof(array.front()), array.size()};
            }
        };
        // Indexes from 6 up, empty arrays and arrays with offset 0 leave the default ArrayPlace.
        if (index == 0) {
            fill(block->positions);
        } else if (index < 6) {
            fill(block->values[index - 1]);
        }
    };
    if (m_floatFloat) {
        of(m_floatFloat);
    } else if (m_doubleDouble) {
        of(m_doubleDouble);
    } else if (m_doubleFloat) {
        of(m_doubleFloat);
    }
    return place;
}

void LoadLineSpectrum(CFileAccessLOWSTDIO& file, CLineSpectrumImpl& object)
{
    // kHeadSize is passed to ReadRecord along with the line-spectrum type, and the bytes it
    // returns are parsed by Load.
    const CRecordBytes bytes = ReadRecord(file, kTypeLineSpectrum, kHeadSize);
    object.Load(CRecordView(bytes, "line spectrum"));
}

}  // namespace KVRA::QADO::TQF
