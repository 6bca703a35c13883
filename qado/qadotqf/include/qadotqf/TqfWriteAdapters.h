#pragma once
// The TQF module's write objects: thin adapters of the data-access WRITE interfaces over one record object of the
// container library each. Setters only fill the record; the record reaches the file when the filled object is
// handed back to the analysis (TqfWriteAcqData.h), whose flush device takes the record out of the adapter.

#include "qadogeneric/WriteInterfaces.h"
#include "qadohelper/TimeHelper.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfScanSpectrum.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

class CTqfWriteAcqDataMetaInfo : public QADO::WRITE::IAcquiredDataMetaInfo {
public:
    /// An empty record raises CQADOContentException 144 named after the constructor.
    explicit CTqfWriteAcqDataMetaInfo(std::shared_ptr<WRITE::IAnalysisMetaInfo> metaInfo);

    Available SetParameterDefinitionCollection(const ParameterDefinitionCollectionAllTypes& collection) override;
    Available SetAnalysisName(const std::string& name) override;
    Available SetOperatorName(const std::string& name) override;
    /// ISO-8601 text; a text that reads neither as ISO-8601 nor as a plain date keeps the earlier value.
    Available SetAcquisitionDateTime(const std::string& isoText) override;
    Available SetAcquisitionDateTimeNow() override;
    Available SetInstrumentId(const InstrumentIdRecord& id) override;
    Available SetInstrumentType(const std::string& type) override;
    Available SetInstrumentName(const std::string& name) override;
    Available SetInstrumentClass(const std::uint32_t& instrumentClass) override;
    Available SetAcquisitionSoftware(const std::string& software) override;
    Available SetAcquisitionSoftwareVersion(const std::string& version) override;
    Available SetMethodName(const std::string& name) override;
    Available SetSampleName(const std::string& name) override;
    Available SetSampleDescription(const std::string& description) override;
    /// The first byte of the value.
    Available SetIonSourceType(const std::int32_t& ionSourceType) override;
    /// Each (key, transformator) becomes one reference calibrator.
    Available SetReferenceCalibrators(const QADO::WRITE::ReferenceCalibratorMap& calibrators) override;
    void Accept(QADO::WRITE::FlushDevice& device) override;

    const std::shared_ptr<WRITE::IAnalysisMetaInfo>& Record() const noexcept { return m_metaInfo; }

private:
    Available SetText(std::size_t index, const std::string& text);

    std::shared_ptr<WRITE::IAnalysisMetaInfo> m_metaInfo;
};

/// The typed value setters of a segment or spectrum parameter over its condition record: Yes when the
/// collection held values (all added), No for an empty one; an id beyond 16 bits raises 101.
template <class Interface, class Condition>
class CTqfParameterValueSetters : public Interface {
public:
    Available SetParameterValues(const ParameterValuesVecString& values) override;
    Available SetParameterValues(const ParameterValuesVecReal64& values) override;
    Available SetParameterValues(const ParameterValuesVecInt32& values) override;
    Available SetParameterValues(const ParameterValuesString& values) override;
    Available SetParameterValues(const ParameterValuesReal64& values) override;
    Available SetParameterValues(const ParameterValuesInt32& values) override;

    const std::shared_ptr<Condition>& Record() const noexcept { return m_condition; }

protected:
    explicit CTqfParameterValueSetters(std::shared_ptr<Condition> condition) : m_condition(std::move(condition)) {}

    std::shared_ptr<Condition> m_condition;
};

class CTqfWriteSegment : public CTqfParameterValueSetters<QADO::WRITE::ISegment, WRITE::ISegmentCondition> {
public:
    /// An empty record raises CQADOContentException 145 named after the constructor.
    explicit CTqfWriteSegment(std::shared_ptr<WRITE::ISegmentCondition> condition);

    void Accept(QADO::WRITE::FlushDevice& device) override;
};

class CTqfWriteSpectrumParameter
    : public CTqfParameterValueSetters<QADO::WRITE::IMSSpectrumParameter, WRITE::ISpectrumCondition> {
public:
    /// An empty record raises CQADOContentException 133 named after the constructor; a time-stamp base
    /// (microseconds per tick) of 0 raises 18 "invalid time stamp base".
    CTqfWriteSpectrumParameter(std::shared_ptr<WRITE::ISpectrumCondition> condition, std::int32_t timeStampBase);

    Available SetSpectrumGuid(const CGuid& guid) override;
    Available SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& calibration) override;
    /// The masses as 32-bit floats (nearest).
    Available SetParentMasses(const std::vector<double>& parentMasses, std::int32_t extra) override;
    /// Seconds as whole ticks of the time-stamp base, toward zero (negative or undefined: 0).
    Available SetParentMass(double retentionTimeSeconds) override;
    Available SetPolarity(std::int32_t polarity) override;
    Available SetScanMode(std::int32_t scanMode) override;
    Available SetAcquisitionMode(std::int32_t acquisitionMode) override;
    Available SetSpectrumValues(std::int32_t parameterId, const std::vector<double>& values) override;
    Available SetSpectrumValues(std::int32_t parameterId, double value) override;
    Available SetSpectrumValues(std::int32_t parameterId, std::int32_t value) override;
    void Accept(QADO::WRITE::FlushDevice& device) override;

private:
    CalcRetentionTimeInSeconds m_time;
};

class CTqfWriteSpectrumRawData : public QADO::WRITE::IMSSpectrumRawData {
public:
    /// An empty record raises CQADOContentException 133 named after the constructor.
    explicit CTqfWriteSpectrumRawData(std::shared_ptr<WRITE::IScanSpectrum> scan);

    /// An empty list keeps what the scan held; a non-empty one replaces the buffer of its type.
    void SetIntensities(const std::vector<double>& intensities) override;
    void SetIntensities(const std::vector<float>& intensities) override;
    void SetIntensities(const std::vector<std::uint32_t>& intensities) override;
    void SetIntensities(const std::vector<std::int32_t>& intensities) override;
    /// Stored as the scan's auxiliary value (float).
    Available SetDataType(std::int32_t dataType) override;
    /// The scan's intensity range, as floats.
    Available SetMasses(double first, double last) override;
    Available SetRawDataFlag(std::int32_t flag) override;
    void Accept(QADO::WRITE::FlushDevice& device) override;

    const std::shared_ptr<WRITE::IScanSpectrum>& Record() const noexcept { return m_scan; }

private:
    template <class T>
    void Intensities(const std::vector<T>& intensities);

    std::shared_ptr<WRITE::IScanSpectrum> m_scan;
};

class CTqfWriteSpectrumLineData : public QADO::WRITE::IMSSpectrumReducedData {
public:
    /// An empty record raises CQADOContentException 133 named after the constructor.
    explicit CTqfWriteSpectrumLineData(std::shared_ptr<WRITE::ILineSpectrum> line);

    Available SetPeakType(std::int32_t peakType) override;
    /// The next three are kept in the record as given (not recomputed from the peaks).
    Available SetIntensitySum(float sum) override;
    Available SetIntensityRange(float minimum, float maximum) override;
    /// The position range of the peaks.
    Available SetPeakWidths(float first, float second) override;
    void SetIntensities(const std::vector<double>& intensities) override;
    void SetIndexPositions(const std::vector<double>& positions) override;
    /// Index widths, then peak arrays 4 to 6.
    Available SetPeakValues1(const std::vector<double>& values) override;
    Available SetPeakValues2(const std::vector<double>& values) override;
    Available SetPeakValues3(const std::vector<double>& values) override;
    Available SetPeakValues4(const std::vector<double>& values) override;
    void Accept(QADO::WRITE::FlushDevice& device) override;

    const std::shared_ptr<WRITE::ILineSpectrum>& Record() const noexcept { return m_line; }

private:
    std::shared_ptr<WRITE::ILineSpectrum> m_line;
};

}  // namespace KVRA::QADO::TQF
