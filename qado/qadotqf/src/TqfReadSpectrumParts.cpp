/*
 * Wraps the container's read records for one spectrum as data-access objects:
 * CTQFReadSpectrumParameter over a spectrum condition plus a retention time given at construction,
 * CTQFReadSpectrumRawData over a scan (profile) spectrum, and CTQFReadSpectrumLineData over a line
 * spectrum. Each constructor refuses an empty handle. Each getter forwards to the held record
 * inside QADOGuard and turns the container's values into doubles, signed codes and Available
 * statuses. Unset sentinels, empty lists and null results map to No, while an Any mode in a
 * spectrum key or an unknown scan data type raises a content exception.
 */
#include "qadotqf/TqfReadSpectrumParts.h"

#include "TqfReadUtil.h"
#include "qadodef/QADOLog.h"
#include "ztl/NumericConversion.h"

namespace KVRA::QADO::TQF {

using DETAIL::RequireHandle;

namespace {

// Error code for an empty record handle passed to any of the three constructors.
constexpr std::int32_t kEmptySpectrumPart = 137;
// Error code that GetSpectrumKey raises when a mode reads as Any.
constexpr std::int32_t kAnyModeInKey = 25;
// Error code that ScanTypeCode raises for a scan type outside its five known cases.
constexpr std::int32_t kUnexpectedScanType = 257;

// SpectrumTypeKey sentinels: Unset marks a condition value that was never stored, and Any marks a
// wildcard that a concrete key must not hold.
constexpr std::uint32_t kUnsetCode = SpectrumTypeKey::Unset;
constexpr std::uint32_t kAnyCode = SpectrumTypeKey::Any;

// A byte-valued code of the spectrum condition: the value as it is, Yes unless it is unset.
template <class Getter>
Available ModeCode(std::int32_t& out, Getter&& getter)
{
    // The getter writes into a local preset to Unset, so a getter that leaves it untouched yields
    // No. Because the unsigned value is reinterpreted as signed, out receives the sentinel code as
    // well.
    return QADOGuard([&]() {
        std::uint32_t value = kUnsetCode;
        getter(value);
        out = static_cast<std::int32_t>(value);
        return AvailableIf(value != kUnsetCode);
    });
}

// Maps the scan's stored data type to the interface's DATA_TYPE code. Unlike the line data's
// GetDataType, an unknown type throws instead of yielding DATA_TYPE_UNKNOWN.
std::int32_t ScanTypeCode(std::int32_t scanType)
{
    switch (scanType) {
    case READ::kScanTypeUInt32:
        return DATA_TYPE_UINT32;
    case READ::kScanTypeReal32:
        return DATA_TYPE_REAL32;
    case READ::kScanTypeReal64:
        return DATA_TYPE_REAL64;
    case READ::kScanTypeInt64:
        return DATA_TYPE_INT64;
    case READ::kScanTypeInt32:
        return DATA_TYPE_INT32;
    default:
        throw CQADOContentException(kUnexpectedScanType, __FILE__, __LINE__, "Unexpected scan data type");
    }
}

// Both preset to 0, then the record's stored float range.
template <class Record>
void WidenedIntensityRange(const Record& record, double& minimum, double& maximum)
{
    // Used by both the scan and line adapters, whose records store the range as floats. Zeroing
    // first means that if GetIntensityRange throws, the outputs hold 0 rather than the caller's
    // earlier values.
    QADOGuard([&]() {
        minimum = 0.0;
        maximum = 0.0;
        float smallest = 0.0F;
        float largest = 0.0F;
        record.GetIntensityRange(smallest, largest);
        minimum = smallest;
        maximum = largest;
    });
}

// Turns an empty result list into No, so an empty vector from the record reads as absent data.
Available NotEmpty(const std::vector<double>& values)
{
    return AvailableIf(!values.empty());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Parameters

CTQFReadSpectrumParameter::CTQFReadSpectrumParameter(std::shared_ptr<READ::ISpectrumCondition> condition,
                                                     RetentionTimeRecord retentionTime)
    : m_condition(RequireHandle(std::move(condition), kEmptySpectrumPart, __FILE__, __LINE__,
                                "CTQFReadSpectrumParameter::CTQFReadSpectrumParameter")),
      m_retentionTime(retentionTime)
{
}

// Each GetParameterValues overload uses the collection's value type to pick the matching typed
// getter of the condition (strings, doubles, ints, or their array forms). The collection is
// cleared and refilled, and Yes means at least one (id, value) pair arrived.
Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesVecString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesVecReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesVecInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTQFReadSpectrumParameter::GetParameterValues(ParameterValuesInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

// Yes only when the condition hands back a non-null calibration transformer.
Available CTQFReadSpectrumParameter::GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration)
{
    return QADOGuard([&]() {
        m_condition->GetCalibration(calibration);
        return AvailableIf(calibration != nullptr);
    });
}

// The condition stores parent masses as floats. They are widened into the caller's vector, which
// is replaced, and No is returned when the list is empty.
Available CTQFReadSpectrumParameter::GetParentMasses(std::vector<double>& parentMasses)
{
    return QADOGuard([&]() {
        std::vector<float> stored;
        m_condition->GetParentMasses(stored);
        DETAIL::Widen(stored, parentMasses);
        return NotEmpty(parentMasses);
    });
}

// Served from the value captured at construction, not from the condition; when that value is
// invalid, seconds is left untouched.
Available CTQFReadSpectrumParameter::GetRetentionTime(double& seconds)
{
    if (!m_retentionTime.valid) {
        return Available::No;
    }
    seconds = m_retentionTime.seconds;
    return Available::Yes;
}

Available CTQFReadSpectrumParameter::GetSpectrumGuid(CGuid& guid)
{
    // Yes exactly when the condition reports that it filled guid.
    return QADOGuard([&]() { return AvailableIf(m_condition->GetSpectrumGuid(guid)); });
}

// Polarity, scan mode and acquisition mode all go through ModeCode, so each reports No while the
// condition holds the Unset code.
Available CTQFReadSpectrumParameter::GetPolarity(std::int32_t& polarity)
{
    return ModeCode(polarity, [&](std::uint32_t& value) { m_condition->GetPolarity(value); });
}

Available CTQFReadSpectrumParameter::GetScanMode(std::int32_t& scanMode)
{
    return ModeCode(scanMode, [&](std::uint32_t& value) { m_condition->GetScanMode(value); });
}

Available CTQFReadSpectrumParameter::GetAcquisitionMode(std::int32_t& acquisitionMode)
{
    return ModeCode(acquisitionMode, [&](std::uint32_t& value) { m_condition->GetAcquisitionMode(value); });
}

// Example: polarity 1, scan mode Unset, acquisition mode 2 and level 2 build a key containing the
// Unset scan mode and return No. A mode equal to Any throws, but only after key has already been
// overwritten.
Available CTQFReadSpectrumParameter::GetSpectrumKey(SpectrumTypeKey& key)
{
    return QADOGuard([&]() {
        std::uint32_t polarity = kUnsetCode;
        std::uint32_t scanMode = kUnsetCode;
        std::uint32_t acquisitionMode = kUnsetCode;
        // The MS/MS level starts at 0 and is left out of the availability test, so a missing level
        // gives level 0 in an otherwise available key.
        std::uint32_t level = 0;
        m_condition->GetPolarity(polarity);
        m_condition->GetScanMode(scanMode);
        m_condition->GetAcquisitionMode(acquisitionMode);
        m_condition->GetMSMSLevel(level);
        // The key's constructor takes acquisition mode before scan mode, the reverse of the order
        // in which they are read.
        key = SpectrumTypeKey(polarity, acquisitionMode, scanMode, static_cast<std::int32_t>(level));
        if (polarity == kAnyCode || scanMode == kAnyCode || acquisitionMode == kAnyCode) {
            throw CQADOContentException(kAnyModeInKey, __FILE__, __LINE__,
                                        "CTQFReadSpectrumParameter::GetSpectrumKey");
        }
        return AvailableIf(polarity != kUnsetCode && scanMode != kUnsetCode && acquisitionMode != kUnsetCode);
    });
}

Available CTQFReadSpectrumParameter::GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values)
{
    // The three GetSpectrumValues overloads pass the parameter id through and return Yes when the
    // condition reports a value for it.
    return QADOGuard([&]() { return AvailableIf(m_condition->GetSpectrumValues(parameterId, values)); });
}

Available CTQFReadSpectrumParameter::GetSpectrumValues(std::int32_t parameterId, double& value)
{
    return QADOGuard([&]() { return AvailableIf(m_condition->GetSpectrumValues(parameterId, value)); });
}

Available CTQFReadSpectrumParameter::GetSpectrumValues(std::int32_t parameterId, std::int32_t& value)
{
    return QADOGuard([&]() { return AvailableIf(m_condition->GetSpectrumValues(parameterId, value)); });
}

// ---------------------------------------------------------------------------------------------------------------
// Profile data

CTQFReadSpectrumRawData::CTQFReadSpectrumRawData(std::shared_ptr<READ::IScanSpectrum> scan)
    : m_scan(RequireHandle(std::move(scan), kEmptySpectrumPart, __FILE__, __LINE__,
                           "CTQFReadSpectrumRawData::CTQFReadSpectrumRawData"))
{
}

std::int32_t CTQFReadSpectrumRawData::GetDataType()
{
    return QADOGuard([&]() { return ScanTypeCode(m_scan->GetDataType()); });
}

void CTQFReadSpectrumRawData::GetIntensities(std::vector<double>& intensities)
{
    // Each intensity overload forwards to the scan getter for the same element type; this adapter
    // does no conversion.
    QADOGuard([&]() { m_scan->GetIntensities(intensities); });
}

void CTQFReadSpectrumRawData::GetIntensities(std::vector<float>& intensities)
{
    QADOGuard([&]() { m_scan->GetIntensities(intensities); });
}

void CTQFReadSpectrumRawData::GetIntensities(std::vector<std::uint32_t>& intensities)
{
    QADOGuard([&]() { m_scan->GetIntensities(intensities); });
}

void CTQFReadSpectrumRawData::GetIntensities(std::vector<std::int32_t>& intensities)
{
    QADOGuard([&]() { m_scan->GetIntensities(intensities); });
}

void CTQFReadSpectrumRawData::GetMasses(std::vector<double>& masses)
{
    QADOGuard([&]() { m_scan->GetMasses(masses); });
}

void CTQFReadSpectrumRawData::GetIndexPositions(std::vector<double>& positions)
{
    // Index positions come from the scan's GetIndices.
    QADOGuard([&]() { m_scan->GetIndices(positions); });
}

void CTQFReadSpectrumRawData::GetIntensityRange(double& minimum, double& maximum)
{
    WidenedIntensityRange(*m_scan, minimum, maximum);
}

// 0 doubles as "no flag": a stored 3 gives flag 3 and Yes, while a stored 0 gives flag 0 and No.
Available CTQFReadSpectrumRawData::GetRawDataFlag(std::int32_t& flag)
{
    return QADOGuard([&]() {
        flag = 0;
        std::uint32_t stored = 0;
        m_scan->GetRawDataFlag(stored);
        flag = static_cast<std::int32_t>(stored);
        return AvailableIf(stored != 0);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Line data

CTQFReadSpectrumLineData::CTQFReadSpectrumLineData(std::shared_ptr<READ::ILineSpectrum> line)
    : m_line(RequireHandle(std::move(line), kEmptySpectrumPart, __FILE__, __LINE__,
                           "CTQFReadSpectrumLineData::CTQFReadSpectrumLineData"))
{
}

std::int32_t CTQFReadSpectrumLineData::GetDataType()
{
    return QADOGuard([&]() -> std::int32_t {
        // Only the float/float and double/double line layouts map to a data type; any other layout
        // reports DATA_TYPE_UNKNOWN rather than throwing.
        switch (m_line->GetLineType()) {
        case kLineFloatFloat:
            return DATA_TYPE_REAL32;
        case kLineDoubleDouble:
            return DATA_TYPE_REAL64;
        default:
            return DATA_TYPE_UNKNOWN;
        }
    });
}

void CTQFReadSpectrumLineData::GetIntensities(std::vector<double>& intensities)
{
    QADOGuard([&]() {
        // The double overload clears the vector and reads straight into it; the other element
        // types go through CastIntensities.
        intensities.clear();
        m_line->GetIntensities(intensities);
    });
}

// Reads intensities as doubles and converts each one to Out: floating types by static_cast,
// integer types through TruncateToInteger. out is resized to match, so an empty read leaves out
// empty.
template <class Out>
void CTQFReadSpectrumLineData::CastIntensities(std::vector<Out>& out)
{
    QADOGuard([&]() {
        std::vector<double> values;
        m_line->GetIntensities(values);
        out.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if constexpr (std::is_floating_point_v<Out>) {
                out[i] = static_cast<Out>(values[i]);
            } else {
                out[i] = KVRA::ZTL::GENERIC::TruncateToInteger<Out>(values[i]);
            }
        }
    });
}

void CTQFReadSpectrumLineData::GetIntensities(std::vector<float>& intensities)
{
    CastIntensities(intensities);
}

void CTQFReadSpectrumLineData::GetIntensities(std::vector<std::uint32_t>& intensities)
{
    CastIntensities(intensities);
}

void CTQFReadSpectrumLineData::GetIntensities(std::vector<std::int32_t>& intensities)
{
    CastIntensities(intensities);
}

void CTQFReadSpectrumLineData::GetMasses(std::vector<double>& masses)
{
    QADOGuard([&]() { m_line->GetMasses(masses); });
}

void CTQFReadSpectrumLineData::GetIndexPositions(std::vector<double>& positions)
{
    QADOGuard([&]() { m_line->GetIndices(positions); });
}

void CTQFReadSpectrumLineData::GetIntensityRange(double& minimum, double& maximum)
{
    WidenedIntensityRange(*m_line, minimum, maximum);
}

Available CTQFReadSpectrumLineData::GetPeakType(std::int32_t& peakType)
{
    return QADOGuard([&]() {
        // Preset to Unset, so a line that stores no peak type reports the Unset code and No.
        std::uint32_t stored = kUnsetCode;
        m_line->GetPeakType(stored);
        peakType = static_cast<std::int32_t>(stored);
        return AvailableIf(stored != kUnsetCode);
    });
}

// The four GetPeakValues accessors read GetIndexWidths, GetPeakArray4, GetPeakArray5 and
// GetPeakArray6 in turn, and each returns No for an empty array.
Available CTQFReadSpectrumLineData::GetPeakValues1(std::vector<double>& values)
{
    return QADOGuard([&]() {
        m_line->GetIndexWidths(values);
        return NotEmpty(values);
    });
}

Available CTQFReadSpectrumLineData::GetPeakValues2(std::vector<double>& values)
{
    return QADOGuard([&]() {
        m_line->GetPeakArray4(values);
        return NotEmpty(values);
    });
}

Available CTQFReadSpectrumLineData::GetPeakValues3(std::vector<double>& values)
{
    return QADOGuard([&]() {
        m_line->GetPeakArray5(values);
        return NotEmpty(values);
    });
}

Available CTQFReadSpectrumLineData::GetPeakValues4(std::vector<double>& values)
{
    return QADOGuard([&]() {
        m_line->GetPeakArray6(values);
        return NotEmpty(values);
    });
}

// Fills first and second from the line's stored float position range and returns Yes whatever
// values were read.
Available CTQFReadSpectrumLineData::GetPeakWidths(double& first, double& second)
{
    return QADOGuard([&]() {
        float stored1 = 0.0F;
        float stored2 = 0.0F;
        m_line->GetPositionRange(stored1, stored2);
        first = stored1;
        second = stored2;
        return Available::Yes;
    });
}

}  // namespace KVRA::QADO::TQF
