/*
 * Reads one spectrum of a quick info table entry from the store and serves it through three
 * interfaces: parameters, profile (scan) data and line data. CZekReadSpectrum holds the inputs and
 * only a weak reference to a CZekReadSpectrumImpl, which it creates under a mutex when a face is
 * requested; each face is an aliasing pointer that keeps that impl alive. The impl fetches the
 * line and scan blocks lazily and marks each as not read, read or not stored. It parses them with
 * bounds checks that raise out-of-bounds errors, and takes masses from an ion-trap calibration
 * transformator made by the registered compatibility factory.
 */
#include "qadozek/ZekReadSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <string>

#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/SpectrumTypeKey.h"
#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadozek/ZekHandler.h"
#include "qadozek/ZekReadAnalysis.h"
#include "ztl/NumericConversion.h"

namespace KVRA::QADO::ZEK {

namespace {

// Error code of the content exception thrown when the table is missing or the entry index does not
// exist in it.
constexpr std::int32_t kNoQuickInfo = 136;
// Tag of the record in the line block's tagged area that holds parent masses.
constexpr std::uint16_t kParentMassTag = 10;
// Format word value that selects the run layout decoded in ParseScanBlock; any other value means
// one word per point.
constexpr std::uint32_t kZeroRunFormat = 0x80030001u;
// Bytes of fixed scan header; offsets into the variable area count from here.
constexpr std::size_t kScanHeader = 96;
// Minimum line block size; the float at offset 68 is the last fixed field.
constexpr std::size_t kLineFixedFields = 72;

std::int32_t TruncateToInt32(double value)
{
    return KVRA::ZTL::GENERIC::TruncateToInteger<std::int32_t>(value);
}

// Converts the cached doubles to the requested element type. The output is cleared first, so an
// empty source yields an empty output.
template <class Out>
void ConvertTo(const std::vector<double>& source, std::vector<Out>& out)
{
    out.clear();
    out.reserve(source.size());
    for (double value : source) {
        if constexpr (std::is_same_v<Out, float>) {
            out.push_back(static_cast<float>(value));
        } else if constexpr (std::is_same_v<Out, double>) {
            out.push_back(value);
        } else {
            // Signed truncation toward zero for both integer types.
            out.push_back(static_cast<Out>(TruncateToInt32(value)));
        }
    }
}

// Empty input writes 0 to both outputs rather than leaving them untouched.
void Range(const std::vector<double>& values, double& minimum, double& maximum)
{
    if (values.empty()) {
        minimum = 0.0;
        maximum = 0.0;
        return;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    minimum = *low;
    maximum = *high;
}

// The registered compatibility factory, or none when the front end installed none.
kvra::calibration::ICalibrationTransformatorFactoryPtr FactoryIfRegistered()
{
    try {
        return InternalTransformatorRegistry::GetCompatibilityFactory();
    } catch (const CQADOFactoryException&) {
        return {};
    }
}

// The payload bytes a block's total-size word claims; the out-of-bounds error when the word
// promises more than was read or less than the fixed fields.
std::size_t CheckedBlockSize(const CBinary& block, std::size_t fixedFields, const char* what)
{
    // The total-size word is the first word of the block.
    const std::uint32_t total = ValueAt<std::uint32_t>(block, 0, what);
    if (block.GetLength() < fixedFields || total < fixedFields || total > block.GetLength()) {
        ThrowOutOfBounds(std::string(what) + " size");
    }
    return total;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Block parsing

float CZekReadSpectrumImpl::CheckLineBlock(const CBinary& block)
{
    // Validates the block before any pair is read and returns the float at offset 68, which serves
    // as the calibration constant. The pairs start at the sum of the words at offsets 8 and 32,
    // and the word at offset 56 counts the 8-byte pairs. For a total of 200 with 72 and 48 in
    // those words, the pairs start at 120 and at most 10 fit.
    const std::size_t total = CheckedBlockSize(block, kLineFixedFields, "line block");
    // Adding in 64 bits keeps two large 32-bit words from wrapping around.
    const std::uint64_t areaEnd =
        std::uint64_t{ValueAt<std::uint32_t>(block, 8, "line block")} + ValueAt<std::uint32_t>(block, 32, "line block");
    const std::uint64_t pairs = ValueAt<std::uint32_t>(block, 56, "line block");
    // areaEnd is compared first, so total - areaEnd cannot underflow in the second test.
    if (areaEnd > total || pairs * 8 > total - areaEnd) {
        ThrowOutOfBounds("line block pairs");
    }
    return ValueAt<float>(block, 68, "line block");
}

// Each pair is a float position followed by a float intensity. The block is validated again, so
// this can run on its own.
void CZekReadSpectrumImpl::ParseLinePairs(const CBinary& block,
                                          const kvra::calibration::ICalibrationTransformator* calibration,
                                          std::vector<double>& masses, std::vector<double>& intensities)
{
    CheckLineBlock(block);
    const std::size_t first = std::size_t{ValueAt<std::uint32_t>(block, 8, "line block")} +
                              ValueAt<std::uint32_t>(block, 32, "line block");
    const std::uint32_t count = ValueAt<std::uint32_t>(block, 56, "line block");
    masses.clear();
    intensities.clear();
    masses.reserve(count);
    intensities.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Pair i starts at first + 8i, with its intensity 4 bytes later.
        const std::size_t at = first + 8 * std::size_t{i};
        const double raw = ValueAt<float>(block, at, "line pair");
        // Without a transformator the positions are kept: the ion-trap transformator made for line
        // data (begin raw mass 0, c0 = 0, c1 = 1) maps raw positions to themselves.
        masses.push_back(calibration != nullptr ? calibration->RawToMass(raw) : raw);
        intensities.push_back(ValueAt<float>(block, at + 4, "line pair"));
    }
}

// Decodes a scan block into one mass and one intensity per point and returns the first point
// index. Points run over the indices first..last, read from offsets 80 and 84. First 10 and last
// 19 give 10 points, and last = first - 1 gives none.
double CZekReadSpectrumImpl::ParseScanBlock(
    const CBinary& block,
    const std::function<kvra::calibration::ICalibrationTransformatorPtr(double, double)>& makeTransformator,
    std::vector<double>& masses, std::vector<double>& intensities)
{
    const std::size_t total = CheckedBlockSize(block, kScanHeader, "scan block");
    const std::uint32_t format = ValueAt<std::uint32_t>(block, 4, "scan block");
    // The word at offset 48 gives the length of the variable area that precedes the intensity
    // words.
    const std::uint64_t dataStart = kScanHeader + std::uint64_t{ValueAt<std::uint32_t>(block, 48, "scan block")};
    const auto constant = ValueAt<std::int32_t>(block, 72, "scan block");
    // Read into 64 bits, so last - first + 1 cannot overflow.
    const std::int64_t first = ValueAt<std::int32_t>(block, 80, "scan block");
    const std::int64_t last = ValueAt<std::int32_t>(block, 84, "scan block");
    if (dataStart > total) {
        ThrowOutOfBounds("scan block variable area");
    }
    const std::int64_t points = last - first + 1;
    // kMaxScanPoints caps the point count before any vector is sized.
    if (points < 0 || points > kMaxScanPoints) {
        ThrowOutOfBounds("scan block point range " + std::to_string(first) + ".." + std::to_string(last));
    }
    const std::int64_t words = static_cast<std::int64_t>(total - dataStart) / 4;
    const auto n = static_cast<std::size_t>(points);
    // The plain layout needs one word per point. The run layout encodes skipped points, so it may
    // hold fewer words and is checked point by point below.
    if (format != kZeroRunFormat && points > words) {
        ThrowOutOfBounds("scan block data of " + std::to_string(points) + " points");
    }

    masses.clear();
    intensities.clear();
    // The transformator is built from the first index and the constant at offset 72. Without one,
    // both vectors stay empty and only the first index is returned.
    const auto transformator = makeTransformator(static_cast<double>(first), static_cast<double>(constant));
    if (!transformator) {
        return static_cast<double>(first);
    }
    const auto wordAt = [&](std::int64_t k) {
        return ValueAt<std::int32_t>(block, static_cast<std::size_t>(dataStart) + 4 * static_cast<std::size_t>(k),
                                     "scan block data");
    };
    // Run layout: a non-negative word is the intensity of the current point, and a negative word
    // -j moves the current point to absolute index j. Skipped points keep intensity 0 but still
    // get a mass. For first 10, last 14 and words 5, -13, 7, the intensities are 5, 0, 0, 7, 0.
    if (format == kZeroRunFormat) {
        masses.assign(n, 0.0);
        intensities.assign(n, 0.0);
        std::int64_t i = first;
        const auto setMasses = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t p = from; p < to; ++p) {
                // Masses are indexed by the relative position p, and IndexToMass receives p rather
                // than first + p.
                masses[static_cast<std::size_t>(p)] = transformator->IndexToMass(static_cast<int>(p));
            }
        };
        for (std::int64_t k = 0; k < words; ++k) {
            const std::int64_t w = wordAt(k);
            if (w >= 0) {
                const std::int64_t p = i - first;
                if (p < 0 || p >= points) {
                    ThrowOutOfBounds("scan block point " + std::to_string(p));
                }
                masses[static_cast<std::size_t>(p)] = transformator->IndexToMass(static_cast<int>(p));
                intensities[static_cast<std::size_t>(p)] = static_cast<double>(w);
                ++i;
            } else {
                const std::int64_t jump = -w;
                // A jump may go backward, but never below first or beyond last + 1.
                if (jump > last + 1 || jump < first) {
                    ThrowOutOfBounds("scan block zero run to " + std::to_string(jump));
                }
                if (i < jump) {
                    setMasses(i - first, jump - first);
                }
                i = jump;
            }
        }
        // Points after the final word keep intensity 0 but still get masses.
        if (i - first < points) {
            setMasses(std::max<std::int64_t>(i - first, 0), points);
        }
    } else {
        masses.reserve(n);
        intensities.reserve(n);
        for (std::int64_t p = 0; p < points; ++p) {
            masses.push_back(transformator->IndexToMass(static_cast<int>(p)));
            intensities.push_back(static_cast<double>(wordAt(p)));
        }
    }
    return static_cast<double>(first);
}

// Returns the parent masses from the tagged record. The result is empty when the record is absent
// or when its layout code, the top 16 bits of the word at offset + 4, is neither of the two
// handled below.
std::vector<double> CZekReadSpectrumImpl::DecodeParentMasses(const CBinary& lineBlock)
{
    std::vector<double> masses;
    const auto record = FindTaggedRecordInArea(lineBlock, kParentMassTag);
    if (!record) {
        return masses;
    }
    // Each float is checked against the record's end, not only against the block.
    const auto floatAt = [&](std::size_t offset) {
        if (offset + 4 > record->end) {
            ThrowOutOfBounds("parent mass record");
        }
        return ValueAt<float>(lineBlock, offset, "parent mass record");
    };
    const auto layout = ValueAt<std::uint32_t>(lineBlock, record->offset + 4, "parent mass record") >> 16;
    if (layout == 0xBFA0u) {
        // First layout: up to four floats from offset + 8, stopping at the first zero.
        for (std::size_t k = 0; k < 4; ++k) {
            const float value = floatAt(record->offset + 8 + 4 * k);
            if (value == 0.0f) {
                break;
            }
            masses.push_back(value);
        }
    } else if (layout == 0xBFA1u) {
        // Second layout: a count at offset + 12 followed by that many floats; a count of zero or
        // less yields none.
        if (record->offset + 16 > record->end) {
            ThrowOutOfBounds("parent mass record");
        }
        const std::int64_t count = ValueAt<std::int32_t>(lineBlock, record->offset + 12, "parent mass record");
        if (count > 0 && static_cast<std::uint64_t>(count) * 4 > record->end - (record->offset + 16)) {
            ThrowOutOfBounds("parent mass record of " + std::to_string(count) + " values");
        }
        for (std::int64_t k = 0; k < count; ++k) {
            masses.push_back(floatAt(record->offset + 16 + 4 * static_cast<std::size_t>(k)));
        }
    }
    return masses;
}

// ---------------------------------------------------------------------------------------------
// CZekReadSpectrumImpl

CZekReadSpectrumImpl::CZekReadSpectrumImpl(QuickInfoTablePtr table, std::uint32_t index, DorvelPtr store,
                                           ParameterTypeMapPtr types)
    : m_table(std::move(table)), m_index(index), m_store(std::move(store)), m_types(std::move(types))
{
    if (!m_table || m_index >= m_table->size()) {
        throw CQADOContentException(kNoQuickInfo, __FILE__, __LINE__, "CZekReadSpectrumImpl::CZekReadSpectrumImpl");
    }
}

// Construct only through Create: the faces share ownership through m_self, and only Create sets
// it.
std::shared_ptr<CZekReadSpectrumImpl> CZekReadSpectrumImpl::Create(QuickInfoTablePtr table, std::uint32_t index,
                                                                   DorvelPtr store, ParameterTypeMapPtr types)
{
    auto impl = std::make_shared<CZekReadSpectrumImpl>(std::move(table), index, std::move(store), std::move(types));
    impl->m_self = impl;
    return impl;
}

// The block is looked up by the entry's analysis keys, spectrum number and module id; an empty
// block means none of this kind is stored.
void CZekReadSpectrumImpl::FindBlock(std::uint32_t kind, CBinary& block) const
{
    const QADOQuickInfo& entry = Entry();
    CZekReadAnalysis::FindSpectrumDataBlock(m_store, entry.analysisKey1, entry.analysisKey2, entry.data.spectrumNumber,
                                            kind, entry.moduleId, block);
}

void CZekReadSpectrumImpl::ReadLineBlock()
{
    CBinary block;
    FindBlock(kLineSpectrum, block);
    if (block.GetLength() == 0) {
        m_lineState = kNotStored;
        return;
    }
    // The block is validated before the factory is asked, so the constant comes from a checked
    // block.
    const float constant = CheckLineBlock(block);
    const auto factory = FactoryIfRegistered();
    const auto calibration =
        factory ? factory->createTransformatorTrap(0.0, static_cast<double>(constant)) : nullptr;
    m_lineMasses.clear();
    m_lineIntensities.clear();
    // A factory that makes no transformator leaves the line data empty.
    if (calibration || !factory) {
        ParseLinePairs(block, calibration.get(), m_lineMasses, m_lineIntensities);
    }
    // m_calibration may be null here, which makes GetCalibration read the block again on its next
    // call.
    m_calibration = calibration;
    m_lineBlock = block;
    m_lineState = kRead;
}

void CZekReadSpectrumImpl::ReadScanBlock()
{
    CBinary block;
    FindBlock(kScanSpectrum, block);
    // Counts every lookup, including those that find nothing.
    ++m_scanReads;
    if (block.GetLength() == 0) {
        m_scanState = kNotStored;
        return;
    }
    // The first index is kept for ProfileGetIndexPositions.
    m_firstIndex = ParseScanBlock(
        block,
        [](double first, double constant) {
            // Profile data need the ion-trap transformator: a missing factory is the registry's error.
            return InternalTransformatorRegistry::GetCompatibilityFactory()->createTransformatorTrap(first, constant);
        },
        m_profileMasses, m_profileIntensities);
    m_scanState = kRead;
}

READ::IMSSpectrumParameterPtr CZekReadSpectrumImpl::GetParameterFace()
{
    // Served even when no block is stored; its getters then report No.
    return READ::IMSSpectrumParameterPtr(m_self.lock(), static_cast<READ::IMSSpectrumParameter*>(this));
}

READ::IMSSpectrumRawDataPtr CZekReadSpectrumImpl::GetProfileFace()
{
    // The scan block is fetched at most once per impl, and a missing block yields a null pointer
    // from then on.
    if (m_scanState == kNotRead) {
        ReadScanBlock();
    }
    if (m_scanState != kRead) {
        return {};
    }
    // The aliasing constructor shares ownership of the impl while pointing at its raw data
    // interface.
    return READ::IMSSpectrumRawDataPtr(m_self.lock(), static_cast<READ::IMSSpectrumRawData*>(this));
}

READ::IMSSpectrumReducedDataPtr CZekReadSpectrumImpl::GetLineFace()
{
    if (m_lineState == kNotRead) {
        ReadLineBlock();
    }
    if (m_lineState != kRead) {
        return {};
    }
    return READ::IMSSpectrumReducedDataPtr(m_self.lock(), static_cast<READ::IMSSpectrumReducedData*>(this));
}

// Parameter face ------------------------------------------------------------------------------

Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesVecString&)
{
    return Available::No;
}

Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesVecReal64&)
{
    return Available::No;
}

Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesVecInt32&)
{
    return Available::No;
}

Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesString&)
{
    return Available::No;
}

// Both value maps come from the same tagged area; nothing is read when no line block is stored.
void CZekReadSpectrumImpl::FillParameterValues()
{
    if (m_lineState == kNotRead) {
        ReadLineBlock();
    }
    if (m_lineState == kRead) {
        ReadTaggedVariableValuesInArea(m_lineBlock, m_doubleValues, m_intValues, m_types);
    }
}

// An empty cache triggers a new fill on each call, but the line block itself is read only once.
Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesReal64& values)
{
    try {
        values.clear();
        if (m_doubleValues.empty()) {
            FillParameterValues();
        }
        for (const auto& [id, value] : m_doubleValues) {
            values.Add(id, value);
        }
        return AvailableIf(!values.empty());
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadSpectrumImpl::GetParameterValues(ParameterValuesInt32& values)
{
    try {
        values.clear();
        if (m_intValues.empty()) {
            FillParameterValues();
        }
        for (const auto& [id, value] : m_intValues) {
            values.Add(id, value);
        }
        return AvailableIf(!values.empty());
    } catch (...) {
        TranslateException();
    }
}

// Errors are passed to TranslateException.
Available CZekReadSpectrumImpl::GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration)
{
    try {
        if (!m_calibration) {
            // Looked up again as long as no calibration exists.
            ReadLineBlock();
        }
        calibration = m_calibration;
        return AvailableIf(calibration != nullptr);
    } catch (...) {
        TranslateException();
    }
}

// When the entry's flags2[1] is set, valueList1 from the quick info is used directly and the line
// block is not read.
Available CZekReadSpectrumImpl::GetParentMasses(std::vector<double>& parentMasses)
{
    try {
        const QADOQuickInfo& entry = Entry();
        if (entry.flags.flags2[1]) {
            parentMasses = entry.data.valueList1;
        } else {
            parentMasses.clear();
            if (m_lineState == kNotRead) {
                ReadLineBlock();
            }
            if (m_lineState == kRead) {
                parentMasses = DecodeParentMasses(m_lineBlock);
            }
        }
        return AvailableIf(!parentMasses.empty());
    } catch (...) {
        TranslateException();
    }
}

// A retention time of exactly zero is still written, but reports No.
Available CZekReadSpectrumImpl::GetRetentionTime(double& seconds)
{
    seconds = Entry().data.retentionTime;
    return AvailableIf(seconds != 0.0);
}

Available CZekReadSpectrumImpl::GetSpectrumGuid(CGuid& guid)
{
    guid = CGuid();
    return Available::No;
}

// A value of 255 means not yet determined, so a missing or invalid code is looked up again on each
// call. The code is truncated without rounding: 1.9 becomes 1, and 2.0 is rejected.
Available CZekReadSpectrumImpl::GetPolarity(std::int32_t& polarity)
{
    const auto& values = Entry().data.valueList2;
    if (m_polarity == 255 && values.size() > 2) {
        const auto code = TruncateToInt32(values[2]);
        m_polarity = code == 0 || code == 1 ? code : 255;
    }
    polarity = m_polarity;
    return AvailableIf(polarity != 255);
}

// Here the code is rounded: 2.6 becomes 3, and any result outside 0..3 leaves 255.
Available CZekReadSpectrumImpl::GetScanMode(std::int32_t& scanMode)
{
    const auto& values = Entry().data.valueList2;
    if (m_scanMode == 255 && values.size() > 3) {
        const auto code = TruncateToInt32(values[3] + 0.5);
        if (code >= 0 && code <= 3) {
            m_scanMode = code;
        }
    }
    scanMode = m_scanMode;
    return AvailableIf(scanMode != 255);
}

Available CZekReadSpectrumImpl::GetAcquisitionMode(std::int32_t& acquisitionMode)
{
    acquisitionMode = 255;
    return Available::No;
}

Available CZekReadSpectrumImpl::GetSpectrumKey(SpectrumTypeKey& key)
{
    key = SpectrumTypeKey(255, 255, 255, -1);
    return Available::No;
}

Available CZekReadSpectrumImpl::GetSpectrumValues(std::int32_t, std::vector<double>&)
{
    return Available::No;
}

Available CZekReadSpectrumImpl::GetSpectrumValues(std::int32_t, double&)
{
    return Available::No;
}

Available CZekReadSpectrumImpl::GetSpectrumValues(std::int32_t, std::int32_t&)
{
    return Available::No;
}

// Profile face --------------------------------------------------------------------------------

std::int32_t CZekReadSpectrumImpl::ProfileGetDataType()
{
    return DATA_TYPE_INT32;
}

void CZekReadSpectrumImpl::ProfileGetIntensities(std::vector<double>& values)
{
    // Empty until the scan block has been parsed, which GetProfileFace does before handing out
    // this face.
    ConvertTo(m_profileIntensities, values);
}

void CZekReadSpectrumImpl::ProfileGetIntensities(std::vector<float>& values)
{
    ConvertTo(m_profileIntensities, values);
}

void CZekReadSpectrumImpl::ProfileGetIntensities(std::vector<std::uint32_t>& values)
{
    ConvertTo(m_profileIntensities, values);
}

void CZekReadSpectrumImpl::ProfileGetIntensities(std::vector<std::int32_t>& values)
{
    values.clear();
}

void CZekReadSpectrumImpl::ProfileGetMasses(std::vector<double>& masses)
{
    masses = m_profileMasses;
}

// Positions count up from the first index: a first index of 10 gives 10, 11, 12, and so on, one
// per profile mass.
void CZekReadSpectrumImpl::ProfileGetIndexPositions(std::vector<double>& positions)
{
    positions.clear();
    positions.reserve(m_profileMasses.size());
    for (std::size_t p = 0; p < m_profileMasses.size(); ++p) {
        positions.push_back(m_firstIndex + static_cast<double>(p));
    }
}

void CZekReadSpectrumImpl::ProfileGetIntensityRange(double& minimum, double& maximum)
{
    Range(m_profileIntensities, minimum, maximum);
}

Available CZekReadSpectrumImpl::GetRawDataFlag(std::int32_t& flag)
{
    flag = 0;
    return Available::No;
}

// Line face -----------------------------------------------------------------------------------

std::int32_t CZekReadSpectrumImpl::LineGetDataType()
{
    return DATA_TYPE_INT32;
}

void CZekReadSpectrumImpl::LineGetIntensities(std::vector<double>& values)
{
    ConvertTo(m_lineIntensities, values);
}

void CZekReadSpectrumImpl::LineGetIntensities(std::vector<float>& values)
{
    ConvertTo(m_lineIntensities, values);
}

void CZekReadSpectrumImpl::LineGetIntensities(std::vector<std::uint32_t>& values)
{
    values.clear();
}

void CZekReadSpectrumImpl::LineGetIntensities(std::vector<std::int32_t>& values)
{
    ConvertTo(m_lineIntensities, values);
}

void CZekReadSpectrumImpl::LineGetMasses(std::vector<double>& masses)
{
    masses = m_lineMasses;
}

// Line data has no index positions, so the output is only emptied.
void CZekReadSpectrumImpl::LineGetIndexPositions(std::vector<double>& positions)
{
    positions.clear();
}

void CZekReadSpectrumImpl::LineGetIntensityRange(double& minimum, double& maximum)
{
    Range(m_lineIntensities, minimum, maximum);
}

Available CZekReadSpectrumImpl::GetPeakType(std::int32_t& peakType)
{
    peakType = 255;
    return Available::No;
}

Available CZekReadSpectrumImpl::GetPeakValues1(std::vector<double>& values)
{
    values.clear();
    return Available::No;
}

Available CZekReadSpectrumImpl::GetPeakValues2(std::vector<double>& values)
{
    values.clear();
    return Available::No;
}

Available CZekReadSpectrumImpl::GetPeakValues3(std::vector<double>& values)
{
    values.clear();
    return Available::No;
}

Available CZekReadSpectrumImpl::GetPeakValues4(std::vector<double>& values)
{
    values.clear();
    return Available::No;
}

// Converts valueB and valueC to fractional indices through the loaded calibration. With no
// calibration loaded, the outputs are left untouched.
Available CZekReadSpectrumImpl::GetPeakWidths(double& first, double& second)
{
    try {
        if (m_calibration) {
            first = m_calibration->MassToDIndex(Entry().data.valueB);
            second = m_calibration->MassToDIndex(Entry().data.valueC);
        }
        return Available::No;
    } catch (...) {
        TranslateException();
    }
}

// ---------------------------------------------------------------------------------------------
// CZekReadSpectrum

CZekReadSpectrum::CZekReadSpectrum(QuickInfoTablePtr table, std::uint32_t index, DorvelPtr store,
                                   ParameterTypeMapPtr types)
    : m_table(std::move(table)),
      m_index(index),
      m_store(std::move(store)),
      m_create([this] { return CreateImpl(); }),
      m_types(std::move(types))
{
}

// Passes the stored inputs to Create, so each new impl starts with nothing read.
std::shared_ptr<CZekReadSpectrumImpl> CZekReadSpectrum::CreateImpl() const
{
    return CZekReadSpectrumImpl::Create(m_table, m_index, m_store, m_types);
}

// Returns the live impl or creates one. Only a weak pointer is held, so an impl lives only while a
// face keeps it, and after all faces are released the next request reads the blocks again. The
// lock makes concurrent callers share one impl.
std::shared_ptr<CZekReadSpectrumImpl> CZekReadSpectrum::GetImplLocked()
{
    const std::lock_guard lock(m_mutex);
    auto impl = m_impl.lock();
    if (!impl) {
        impl = m_create();
        m_impl = impl;
    }
    return impl;
}

Available CZekReadSpectrum::GetSegmentIndex(std::int32_t&)
{
    return Available::NotSupported;
}

READ::IMSSpectrumParameterPtr CZekReadSpectrum::GetSpectrumParameter()
{
    try {
        return GetImplLocked()->GetParameterFace();
    } catch (...) {
        TranslateException();
    }
}

// Null when the spectrum stores no scan block.
READ::IMSSpectrumRawDataPtr CZekReadSpectrum::GetSpectrumRawData()
{
    try {
        return GetImplLocked()->GetProfileFace();
    } catch (...) {
        TranslateException();
    }
}

// Null when the spectrum stores no line block.
READ::IMSSpectrumReducedDataPtr CZekReadSpectrum::GetSpectrumReducedData()
{
    try {
        return GetImplLocked()->GetLineFace();
    } catch (...) {
        TranslateException();
    }
}

}  // namespace KVRA::QADO::ZEK
