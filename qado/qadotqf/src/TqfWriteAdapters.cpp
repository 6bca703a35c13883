/*
 * Adapts the QADO write interfaces onto TQF record objects: each adapter holds one shared record
 * handle, checked by RequireHandle with an error code and the constructor's name, and forwards
 * each setter to it. Setters run inside QADOGuard, so an exception from the record goes through
 * the error funnel. Done turns a plain call into Available::Yes, while AvailableIf turns the
 * record's own result into the status. Parameter value collections of six value types become
 * 16-bit id lists handed to the record's matching typed adder. Each adapter's Accept hands itself
 * to a FlushDevice, whose Visit overload is chosen by the adapter's static type.
 */
#include "qadotqf/TqfWriteAdapters.h"

#include "TqfReadUtil.h"
#include "qadodef/CalibrationInformation.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "tqflib/TqfRecordReader.h"

#include <limits>

namespace KVRA::QADO::TQF {

using DETAIL::RequireHandle;

namespace {

// Runs `set` through the error funnel and answers Yes.
template <class Set>
Available Done(Set set)
{
    // The callable is captured by reference and runs inside QADOGuard; Yes is returned only when
    // set() comes back normally, so every caller of Done reports Yes for any call that completes.
    return QADOGuard([&]() {
        set();
        return Available::Yes;
    });
}

// The data-access values as the record's list: the ids are stored in 16 bits, so an id outside 0..65535 is
// refused before anything is added (it would name another parameter).
template <class V>
AddList<V> ToAddList(const ParameterValueCollectionEx<V>& values)
{
    AddList<V> list;
    list.reserve(values.size());
    for (const auto& [id, value] : values) {
        // A negative id is mapped to the largest uint64 so the same upper-bound check refuses it:
        // -1 and 70000 both fail, 65535 passes and is then cast to uint16 unchanged.
        CheckFits(id < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(id),
                  std::numeric_limits<std::uint16_t>::max(), "parameter id");
        // The narrowing cast runs only after the id passed its check, so it never wraps.
        list.emplace_back(static_cast<std::uint16_t>(id), value);
    }
    return list;
}

// The record's adder of the value type.
template <class Record>
void AddTo(Record& record, const AddList<std::vector<std::string>>& list) { record.AddStringArrays(list); }
template <class Record>
void AddTo(Record& record, const AddList<std::vector<double>>& list) { record.AddDoubleArrays(list); }
template <class Record>
void AddTo(Record& record, const AddList<std::vector<std::int32_t>>& list) { record.AddIntArrays(list); }
template <class Record>
void AddTo(Record& record, const AddList<std::string>& list) { record.AddStrings(list); }
template <class Record>
void AddTo(Record& record, const AddList<double>& list) { record.AddDoubles(list); }
template <class Record>
void AddTo(Record& record, const AddList<std::int32_t>& list) { record.AddInts(list); }

// Yes when the collection held values (all added), No for an empty one.
template <class Record, class V>
Available AddValues(Record& record, const ParameterValueCollectionEx<V>& values)
{
    return QADOGuard([&]() {
        // An empty collection returns No before ToAddList runs, so the record is not touched at
        // all.
        if (values.empty()) {
            return Available::No;
        }
        // The AddTo overload is picked from the list's value type, e.g. a collection of doubles
        // ends in AddDoubles; the record only sees the list once every id has passed its check.
        AddTo(record, ToAddList(values));
        return Available::Yes;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Parameter values of segments and spectra

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesVecString& values)
{
    // All six overloads forward to the same AddValues on the held condition; the caller's
    // collection type alone decides which typed adder the record receives.
    return AddValues(*m_condition, values);
}

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesVecReal64& values)
{
    return AddValues(*m_condition, values);
}

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesVecInt32& values)
{
    return AddValues(*m_condition, values);
}

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesString& values)
{
    return AddValues(*m_condition, values);
}

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesReal64& values)
{
    return AddValues(*m_condition, values);
}

template <class Interface, class Condition>
Available CTqfParameterValueSetters<Interface, Condition>::SetParameterValues(const ParameterValuesInt32& values)
{
    return AddValues(*m_condition, values);
}

// The member templates are defined in this file, so these two explicit instantiations are the only
// interface and condition pairings other files can link against; another pairing needs its own
// line here.
template class CTqfParameterValueSetters<QADO::WRITE::ISegment, WRITE::ISegmentCondition>;
template class CTqfParameterValueSetters<QADO::WRITE::IMSSpectrumParameter, WRITE::ISpectrumCondition>;

// ---------------------------------------------------------------------------------------------------------------
// Meta information

CTqfWriteAcqDataMetaInfo::CTqfWriteAcqDataMetaInfo(std::shared_ptr<WRITE::IAnalysisMetaInfo> metaInfo)
    : m_metaInfo(RequireHandle(std::move(metaInfo), 144, __FILE__, __LINE__,
                               "CTqfWriteAcqDataMetaInfo::CTqfWriteAcqDataMetaInfo"))
{
}

// The text setters below differ only in the index constant they pass here; the index is forwarded
// as given.
Available CTqfWriteAcqDataMetaInfo::SetText(std::size_t index, const std::string& text)
{
    return Done([&] { m_metaInfo->SetText(index, text); });
}

Available CTqfWriteAcqDataMetaInfo::SetParameterDefinitionCollection(
    const ParameterDefinitionCollectionAllTypes& collection)
{
    return Done([&] { m_metaInfo->SetParameterDefinitions(collection); });
}

Available CTqfWriteAcqDataMetaInfo::SetAnalysisName(const std::string& name)
{
    return Done([&] { m_metaInfo->SetAnalysisName(name); });
}

Available CTqfWriteAcqDataMetaInfo::SetOperatorName(const std::string& name)
{
    return SetText(kOperatorText, name);
}

Available CTqfWriteAcqDataMetaInfo::SetAcquisitionDateTime(const std::string& isoText)
{
    // The ISO text is forwarded as given; this adapter does not check its form.
    return Done([&] { m_metaInfo->SetAcquisitionDateTime(isoText); });
}

Available CTqfWriteAcqDataMetaInfo::SetAcquisitionDateTimeNow()
{
    return Done([&] { m_metaInfo->SetAcquisitionDateTimeNow(); });
}

Available CTqfWriteAcqDataMetaInfo::SetInstrumentId(const InstrumentIdRecord& id)
{
    return Done([&] {
        DescriptionValues values;
        values.instrumentId = id.instrumentTypeCode;
        values.value54 = id.secondCode;
        // The record keeps the instrument number as a whole number (the read side widens it back to float).
        const float number = id.instrumentNumber;
        // Only values in [0, 2^32) are cast; anything else becomes 0, including negatives and NaN,
        // which fails both comparisons. E.g. 1234.7f is stored as 1234 and -3.0f as 0.
        values.value56 = number >= 0.0f && number < 4294967296.0f ? static_cast<std::uint32_t>(number) : 0u;
        values.value60 = id.lastWord;
        // Done still reports Yes when the number was replaced by 0.
        m_metaInfo->SetDescriptionValues(values);
    });
}

Available CTqfWriteAcqDataMetaInfo::SetInstrumentType(const std::string& type)
{
    return SetText(kInstrumentTypeText, type);
}

Available CTqfWriteAcqDataMetaInfo::SetInstrumentName(const std::string& name)
{
    return SetText(kInstrumentNameText, name);
}

Available CTqfWriteAcqDataMetaInfo::SetInstrumentClass(const std::uint32_t& instrumentClass)
{
    return Done([&] { m_metaInfo->SetValue28(instrumentClass); });
}

Available CTqfWriteAcqDataMetaInfo::SetAcquisitionSoftware(const std::string& software)
{
    return SetText(kSoftwareText, software);
}

Available CTqfWriteAcqDataMetaInfo::SetAcquisitionSoftwareVersion(const std::string& version)
{
    return SetText(kSoftwareVersionText, version);
}

Available CTqfWriteAcqDataMetaInfo::SetMethodName(const std::string& name)
{
    return SetText(kMethodText, name);
}

Available CTqfWriteAcqDataMetaInfo::SetSampleName(const std::string& name)
{
    return SetText(kSampleNameText, name);
}

Available CTqfWriteAcqDataMetaInfo::SetSampleDescription(const std::string& description)
{
    return SetText(kSampleDescriptionText, description);
}

Available CTqfWriteAcqDataMetaInfo::SetIonSourceType(const std::int32_t& ionSourceType)
{
    // Only the low byte is kept: 0x1FF and -1 are both stored as 0xFF, and 300 as 44.
    return Done([&] { m_metaInfo->SetDescriptionValue50(static_cast<std::uint8_t>(ionSourceType & 0xFF)); });
}

Available CTqfWriteAcqDataMetaInfo::SetReferenceCalibrators(const QADO::WRITE::ReferenceCalibratorMap& calibrators)
{
    return Done([&] {
        // Each map entry gets its own new calibration information object carrying its key and
        // transformator; an empty map adds nothing and still reports Yes.
        for (const auto& [key, transformator] : calibrators) {
            auto information = CreateCalibrationInformationCommon();
            information->SetSpectrumTypeKey(key);
            information->SetTransformator(transformator);
            m_metaInfo->AddReferenceCalibrator(information);
        }
    });
}

void CTqfWriteAcqDataMetaInfo::Accept(QADO::WRITE::FlushDevice& device)
{
    // Visit is resolved on the static type of *this, so each adapter class needs its own Accept
    // for the device to reach its matching overload.
    device.Visit(*this);
}

// ---------------------------------------------------------------------------------------------------------------
// Segment

CTqfWriteSegment::CTqfWriteSegment(std::shared_ptr<WRITE::ISegmentCondition> condition)
    : CTqfParameterValueSetters(
          RequireHandle(std::move(condition), 145, __FILE__, __LINE__, "CTqfWriteSegment::CTqfWriteSegment"))
{
}

void CTqfWriteSegment::Accept(QADO::WRITE::FlushDevice& device)
{
    device.Visit(*this);
}

// ---------------------------------------------------------------------------------------------------------------
// Spectrum parameter

CTqfWriteSpectrumParameter::CTqfWriteSpectrumParameter(std::shared_ptr<WRITE::ISpectrumCondition> condition,
                                                       std::int32_t timeStampBase)
    : CTqfParameterValueSetters(RequireHandle(std::move(condition), 133, __FILE__, __LINE__,
                                              "CTqfWriteSpectrumParameter::CTqfWriteSpectrumParameter")),
      m_time(QADOGuard([&] { return CalcRetentionTimeInSeconds(timeStampBase); }))
{
}

Available CTqfWriteSpectrumParameter::SetSpectrumGuid(const CGuid& guid)
{
    // The status comes from the condition's own result through AvailableIf rather than from Done,
    // so it can differ from Yes without an exception.
    return QADOGuard([&] { return AvailableIf(m_condition->SetSpectrumGuid(guid)); });
}

Available CTqfWriteSpectrumParameter::SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& calibration)
{
    return Done([&] { m_condition->SetCalibration(calibration); });
}

Available CTqfWriteSpectrumParameter::SetParentMasses(const std::vector<double>& parentMasses, std::int32_t extra)
{
    return Done([&] {
        // The masses are narrowed to float, keeping only about seven significant digits; the done
        // mark with extra is written after the masses.
        m_condition->SetParentMasses(std::vector<float>(parentMasses.begin(), parentMasses.end()));
        m_condition->SetParentMassesDone(extra);
    });
}

Available CTqfWriteSpectrumParameter::SetParentMass(double retentionTimeSeconds)
{
    // This setter takes a retention time in seconds and stores it as ticks through m_time, which
    // the constructor built from timeStampBase.
    return Done([&] { m_condition->SetTimeTicks(m_time.SecondsToTicks(retentionTimeSeconds)); });
}

Available CTqfWriteSpectrumParameter::SetPolarity(std::int32_t polarity)
{
    // The cast keeps the low 8 bits: 257 is stored as 1 and -1 as 255. Scan and acquisition mode
    // below are narrowed the same way.
    return Done([&] { m_condition->SetPolarity(static_cast<std::uint8_t>(polarity)); });
}

Available CTqfWriteSpectrumParameter::SetScanMode(std::int32_t scanMode)
{
    return Done([&] { m_condition->SetScanMode(static_cast<std::uint8_t>(scanMode)); });
}

Available CTqfWriteSpectrumParameter::SetAcquisitionMode(std::int32_t acquisitionMode)
{
    return Done([&] { m_condition->SetAcquisitionMode(static_cast<std::uint8_t>(acquisitionMode)); });
}

Available CTqfWriteSpectrumParameter::SetSpectrumValues(std::int32_t parameterId, const std::vector<double>& values)
{
    // The parameter id is passed on as int32 here, without the 16-bit check that ToAddList applies
    // to collection values.
    return QADOGuard([&] { return AvailableIf(m_condition->SetSpectrumValues(parameterId, values)); });
}

Available CTqfWriteSpectrumParameter::SetSpectrumValues(std::int32_t parameterId, double value)
{
    return QADOGuard([&] { return AvailableIf(m_condition->SetSpectrumValues(parameterId, value)); });
}

Available CTqfWriteSpectrumParameter::SetSpectrumValues(std::int32_t parameterId, std::int32_t value)
{
    return QADOGuard([&] { return AvailableIf(m_condition->SetSpectrumValues(parameterId, value)); });
}

void CTqfWriteSpectrumParameter::Accept(QADO::WRITE::FlushDevice& device)
{
    device.Visit(*this);
}

// ---------------------------------------------------------------------------------------------------------------
// Profile data

CTqfWriteSpectrumRawData::CTqfWriteSpectrumRawData(std::shared_ptr<WRITE::IScanSpectrum> scan)
    : m_scan(RequireHandle(std::move(scan), 133, __FILE__, __LINE__,
                           "CTqfWriteSpectrumRawData::CTqfWriteSpectrumRawData"))
{
}

template <class T>
void CTqfWriteSpectrumRawData::Intensities(const std::vector<T>& intensities)
{
    // An empty vector leaves the scan untouched; the guard's result is dropped, so callers get no
    // status from any SetIntensities overload.
    QADOGuard([&] {
        if (!intensities.empty()) {
            m_scan->SetIntensities(intensities);
        }
    });
}

void CTqfWriteSpectrumRawData::SetIntensities(const std::vector<double>& intensities)
{
    // Each of the four overloads instantiates Intensities for its own element type, so the scan
    // receives the vector in the type the caller gave.
    Intensities(intensities);
}

void CTqfWriteSpectrumRawData::SetIntensities(const std::vector<float>& intensities)
{
    Intensities(intensities);
}

void CTqfWriteSpectrumRawData::SetIntensities(const std::vector<std::uint32_t>& intensities)
{
    Intensities(intensities);
}

void CTqfWriteSpectrumRawData::SetIntensities(const std::vector<std::int32_t>& intensities)
{
    Intensities(intensities);
}

Available CTqfWriteSpectrumRawData::SetDataType(std::int32_t dataType)
{
    // The data type is written as the scan's float auxiliary value, e.g. 3 becomes 3.0f.
    return Done([&] { m_scan->SetAuxiliaryValue(static_cast<float>(dataType)); });
}

Available CTqfWriteSpectrumRawData::SetMasses(double first, double last)
{
    // Both values are narrowed to float and written as the scan's intensity range.
    return Done([&] { m_scan->SetIntensityRange(static_cast<float>(first), static_cast<float>(last)); });
}

Available CTqfWriteSpectrumRawData::SetRawDataFlag(std::int32_t flag)
{
    // A negative flag wraps on the cast: -1 is stored as 4294967295.
    return Done([&] { m_scan->SetRawDataFlag(static_cast<std::uint32_t>(flag)); });
}

void CTqfWriteSpectrumRawData::Accept(QADO::WRITE::FlushDevice& device)
{
    device.Visit(*this);
}

// ---------------------------------------------------------------------------------------------------------------
// Line data

CTqfWriteSpectrumLineData::CTqfWriteSpectrumLineData(std::shared_ptr<WRITE::ILineSpectrum> line)
    : m_line(RequireHandle(std::move(line), 133, __FILE__, __LINE__,
                           "CTqfWriteSpectrumLineData::CTqfWriteSpectrumLineData"))
{
}

Available CTqfWriteSpectrumLineData::SetPeakType(std::int32_t peakType)
{
    return Done([&] { m_line->SetPeakType(static_cast<std::uint32_t>(peakType)); });
}

Available CTqfWriteSpectrumLineData::SetIntensitySum(float sum)
{
    return Done([&] { m_line->SetIntensitySum(sum); });
}

Available CTqfWriteSpectrumLineData::SetIntensityRange(float minimum, float maximum)
{
    return Done([&] { m_line->SetIntensityRange(minimum, maximum); });
}

Available CTqfWriteSpectrumLineData::SetPeakWidths(float first, float second)
{
    // The two widths go to the line's position range; the read side's GetPeakWidths returns that
    // range, as the line test with 3.5 and 9.25 shows.
    return Done([&] { m_line->SetPositionRange(first, second); });
}

void CTqfWriteSpectrumLineData::SetIntensities(const std::vector<double>& intensities)
{
    // Unlike the profile intensities, an empty vector is passed on here as well, and no status is
    // returned; positions below behave the same.
    QADOGuard([&] { m_line->SetIntensities(intensities); });
}

void CTqfWriteSpectrumLineData::SetIndexPositions(const std::vector<double>& positions)
{
    QADOGuard([&] { m_line->SetPositions(positions); });
}

Available CTqfWriteSpectrumLineData::SetPeakValues1(const std::vector<double>& values)
{
    // The four peak value setters write four different line arrays: 1 goes to the index widths, 2
    // to 4 go to the arrays numbered 4 to 6.
    return Done([&] { m_line->SetIndexWidths(values); });
}

Available CTqfWriteSpectrumLineData::SetPeakValues2(const std::vector<double>& values)
{
    return Done([&] { m_line->SetPeakArray4(values); });
}

Available CTqfWriteSpectrumLineData::SetPeakValues3(const std::vector<double>& values)
{
    return Done([&] { m_line->SetPeakArray5(values); });
}

Available CTqfWriteSpectrumLineData::SetPeakValues4(const std::vector<double>& values)
{
    return Done([&] { m_line->SetPeakArray6(values); });
}

void CTqfWriteSpectrumLineData::Accept(QADO::WRITE::FlushDevice& device)
{
    device.Visit(*this);
}

}  // namespace KVRA::QADO::TQF
