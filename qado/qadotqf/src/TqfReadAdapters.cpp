/*
 * Adapts four reader interfaces to the QADO read adapter classes: analysis meta information,
 * instrument information, analysis-wide conditions and segment conditions. Each constructor passes
 * its shared pointer through RequireHandle together with a code of its own, so the adapter keeps
 * only the handle that check returns. Every getter runs its body through QADOGuard and turns what
 * the reader returned into an Available value, mostly Yes when something non-empty or non-zero
 * came back. All parameter-value overloads forward to DETAIL::FetchValues, and the segment
 * overloads can also pass a spectrum type key.
 */
#include "qadotqf/TqfReadAdapters.h"

#include "TqfReadUtil.h"
#include "qadodef/QADOLog.h"

#include <limits>

namespace KVRA::QADO::TQF {

using DETAIL::RequireHandle;

namespace {

// Codes handed to RequireHandle by the constructors below, one per adapter class; their values are
// not interpreted in this file.
constexpr std::int32_t kEmptyMetaInfo = 144;
constexpr std::int32_t kEmptySegment = 145;
constexpr std::int32_t kEmptyInstrumentInfo = 147;
constexpr std::int32_t kEmptyAnalysisCondition = 148;

// Scale for GetTimeStampBase, which divides it by the reader's time base to get ticks per second.
constexpr std::uint32_t kMicrosecondsPerSecond = 1000000;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Meta information

CTqfReadAcqDataMetaInfo::CTqfReadAcqDataMetaInfo(std::shared_ptr<READ::IAnalysisMetaInfo> metaInfo)
    : m_metaInfo(RequireHandle(std::move(metaInfo), kEmptyMetaInfo, __FILE__, __LINE__,
                               "CTqfReadAcqDataMetaInfo::CTqfReadAcqDataMetaInfo"))
{
}

// Shared by the text getters below: the indexed text is always written to out, even when it is
// empty, and an empty string reports No.
Available CTqfReadAcqDataMetaInfo::Text(std::size_t index, std::string& out)
{
    return QADOGuard([&]() {
        out = m_metaInfo->GetText(index);
        return AvailableIf(!out.empty());
    });
}

// The reader fills a local map, which is then copied entry by entry into the caller's map type.
// Because clear() runs only after the reader call returns, a throwing reader leaves the caller's
// previous definitions untouched.
Available CTqfReadAcqDataMetaInfo::GetParameterDefinitions(QADO::READ::ParameterNameMap& definitions)
{
    return QADOGuard([&]() {
        std::map<std::string, std::uint16_t> stored;
        m_metaInfo->GetParameterDefinitions(stored);
        definitions.clear();
        for (const auto& [name, id] : stored) {
            definitions.emplace(name, id);
        }
        return AvailableIf(!definitions.empty());
    });
}

// The collection goes straight to the reader and is not cleared here first, so whatever the reader
// leaves in it decides availability.
Available CTqfReadAcqDataMetaInfo::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection)
{
    return QADOGuard([&]() {
        m_metaInfo->GetParameterDefinitionCollection(collection);
        return AvailableIf(!collection.empty());
    });
}

// Only a time base from 1 to 999999 is accepted, and the integer division truncates. For example,
// a time base of 1000 gives 1000000 / 1000 = 1000 ticks per second, and 3 gives 333333. A time
// base of 0, or 1000000 and above, writes -1 and reports No.
Available CTqfReadAcqDataMetaInfo::GetTimeStampBase(std::int32_t& ticksPerSecond)
{
    return QADOGuard([&]() {
        const std::uint32_t timeBase = m_metaInfo->GetTimeBase();
        if (timeBase >= 1 && timeBase < kMicrosecondsPerSecond) {
            ticksPerSecond = static_cast<std::int32_t>(kMicrosecondsPerSecond / timeBase);
            return Available::Yes;
        }
        ticksPerSecond = -1;
        return Available::No;
    });
}

Available CTqfReadAcqDataMetaInfo::GetAnalysisName(std::string& name)
{
    return QADOGuard([&]() {
        name = m_metaInfo->GetAnalysisName();
        return AvailableIf(!name.empty());
    });
}

// Forwards to Text with a fixed text index. The getters for instrument type and name, software,
// software version, method and sample follow the same pattern with their own index constants.
Available CTqfReadAcqDataMetaInfo::GetOperatorName(std::string& name)
{
    return Text(kOperatorText, name);
}

// isoText is written only for a valid time; an invalid time leaves it unchanged and reports No.
Available CTqfReadAcqDataMetaInfo::GetAcquisitionDateTime(std::string& isoText)
{
    return QADOGuard([&]() {
        const auto time = m_metaInfo->GetAcquisitionDateTime();
        if (!time.IsValid()) {
            return Available::No;
        }
        isoText = time.GetISOString(true);
        return Available::Yes;
    });
}

// All four fields are written even when the result is No; availability depends only on
// instrumentId being non-zero. lastWord keeps only the low eight bits of value60, so 0x1234
// becomes 0x34.
Available CTqfReadAcqDataMetaInfo::GetInstrumentId(InstrumentIdRecord& id)
{
    return QADOGuard([&]() {
        const DescriptionValues values = m_metaInfo->GetDescriptionValues();
        id.instrumentTypeCode = values.instrumentId;
        id.secondCode = values.value54;
        id.instrumentNumber = static_cast<float>(values.value56);
        id.lastWord = values.value60 & 0xFFu;
        return AvailableIf(values.instrumentId != 0);
    });
}

Available CTqfReadAcqDataMetaInfo::GetInstrumentType(std::string& type)
{
    return Text(kInstrumentTypeText, type);
}

Available CTqfReadAcqDataMetaInfo::GetInstrumentName(std::string& name)
{
    return Text(kInstrumentNameText, name);
}

// The value is written even when it is zero, in which case the result is No.
Available CTqfReadAcqDataMetaInfo::GetInstrumentClass(std::uint32_t& instrumentClass)
{
    return QADOGuard([&]() {
        instrumentClass = m_metaInfo->GetValue28();
        return AvailableIf(instrumentClass != 0);
    });
}

Available CTqfReadAcqDataMetaInfo::GetAcquisitionSoftware(std::string& software)
{
    return Text(kSoftwareText, software);
}

Available CTqfReadAcqDataMetaInfo::GetAcquisitionSoftwareVersion(std::string& version)
{
    return Text(kSoftwareVersionText, version);
}

Available CTqfReadAcqDataMetaInfo::GetMethodName(std::string& name)
{
    return Text(kMethodText, name);
}

Available CTqfReadAcqDataMetaInfo::GetSampleName(std::string& name)
{
    return Text(kSampleNameText, name);
}

Available CTqfReadAcqDataMetaInfo::GetSampleDescription(std::string& description)
{
    return Text(kSampleDescriptionText, description);
}

// The reader's value is cast to a signed 32-bit integer; a result of zero reports No.
Available CTqfReadAcqDataMetaInfo::GetIonSourceType(std::int32_t& ionSourceType)
{
    return QADOGuard([&]() {
        ionSourceType = static_cast<std::int32_t>(m_metaInfo->GetDescriptionValue50());
        return AvailableIf(ionSourceType != 0);
    });
}

// No output parameter: the reader's boolean is simply mapped to Yes or No.
Available CTqfReadAcqDataMetaInfo::HasReferenceCalibrators()
{
    return QADOGuard([&]() { return AvailableIf(m_metaInfo->HasReferenceCalibrators()); });
}

// Only entries that are non-null and that have a transformator are copied, keyed as stored. The
// caller's map is cleared only after the reader call returns, and the result is No when no entry
// qualifies.
Available CTqfReadAcqDataMetaInfo::GetReferenceCalibrators(QADO::READ::ReferenceCalibratorMap& calibrators)
{
    return QADOGuard([&]() {
        CalibrationInformationMap stored;
        m_metaInfo->GetReferenceCalibrators(stored);
        calibrators.clear();
        for (const auto& [key, information] : stored) {
            if (information && information->HasTransformator()) {
                calibrators.emplace(key, information->GetTransformator());
            }
        }
        return AvailableIf(!calibrators.empty());
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Instrument information

CTqfReadInstrumentInfo::CTqfReadInstrumentInfo(std::shared_ptr<READ::IInstrumentInfo> info)
    : m_info(RequireHandle(std::move(info), kEmptyInstrumentInfo, __FILE__, __LINE__,
                           "CTqfReadInstrumentInfo::CTqfReadInstrumentInfo"))
{
}

// The instrument-information getters return nothing and report no availability; their output is
// assigned only if the reader call inside QADOGuard returns.
void CTqfReadInstrumentInfo::GetInstrumentText1(std::string& text)
{
    QADOGuard([&]() { text = m_info->GetText1(); });
}

void CTqfReadInstrumentInfo::GetInstrumentText2(std::string& text)
{
    QADOGuard([&]() { text = m_info->GetText2(); });
}

void CTqfReadInstrumentInfo::GetInstrumentText3(std::string& text)
{
    QADOGuard([&]() { text = m_info->GetText3(); });
}

// The reader's value is cast to a signed 32-bit integer before it is stored; the second value
// getter does the same.
void CTqfReadInstrumentInfo::GetInstrumentValue1(std::int32_t& value)
{
    QADOGuard([&]() { value = static_cast<std::int32_t>(m_info->GetValue1()); });
}

void CTqfReadInstrumentInfo::GetInstrumentValue2(std::int32_t& value)
{
    QADOGuard([&]() { value = static_cast<std::int32_t>(m_info->GetValue2()); });
}

// ---------------------------------------------------------------------------------------------------------------
// Analysis-wide parameter values

CTqfReadAcquiredDataParameter::CTqfReadAcquiredDataParameter(std::shared_ptr<READ::IAnalysisCondition> condition)
    : m_condition(RequireHandle(std::move(condition), kEmptyAnalysisCondition, __FILE__, __LINE__,
                                "CTqfReadAcquiredDataParameter::CTqfReadAcquiredDataParameter"))
{
}

// These six overloads differ only in the value container type, and FetchValues picks the matching
// reader call for each.
Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesVecString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesVecReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesVecInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadAcquiredDataParameter::GetParameterValues(ParameterValuesInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

// ---------------------------------------------------------------------------------------------------------------
// Segments

CTqfReadSegment::CTqfReadSegment(std::shared_ptr<READ::ISegmentCondition> condition)
    : m_condition(RequireHandle(std::move(condition), kEmptySegment, __FILE__, __LINE__,
                                "CTqfReadSegment::CTqfReadSegment"))
{
}

// Same six container overloads as the analysis-wide adapter, but read from the segment condition
// without a spectrum type key.
Available CTqfReadSegment::GetParameterValues(ParameterValuesVecString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesVecReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesVecInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesString& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesReal64& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesInt32& values)
{
    return DETAIL::FetchValues(*m_condition, values);
}

// keys is passed straight to the reader and is not cleared first; it reports Yes when it is
// non-empty afterwards.
Available CTqfReadSegment::GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& keys)
{
    return QADOGuard([&]() {
        m_condition->GetSpectrumTypeKeys(keys);
        return AvailableIf(!keys.empty());
    });
}

// Keyed variants: the same six containers, restricted to the spectrum type given by key, which
// usually comes from GetSpectrumTypeKeys.
Available CTqfReadSegment::GetParameterValues(ParameterValuesVecString& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesVecReal64& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesVecInt32& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesString& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesReal64& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

Available CTqfReadSegment::GetParameterValues(ParameterValuesInt32& values, const SpectrumTypeKey& key)
{
    return DETAIL::FetchValues(*m_condition, values, key);
}

}  // namespace KVRA::QADO::TQF
