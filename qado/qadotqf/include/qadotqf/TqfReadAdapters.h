#pragma once
// Thin read adapters of a TQF analysis: the meta information, the instrument information, the analysis-wide
// parameter values and the segments, each over one record object that the container reader supplies.

#include "qadogeneric/ReadInterfaces.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfMetaInfo.h"

#include <memory>

namespace KVRA::QADO::TQF {

/// The analysis meta information (records 0x3001-0x3003, calibration blocks) as meta information of the
/// data-access layer.
class CTqfReadAcqDataMetaInfo : public QADO::READ::IAcquiredDataMetaInfo {
public:
    /// An empty handle raises CQADOContentException 144.
    explicit CTqfReadAcqDataMetaInfo(std::shared_ptr<READ::IAnalysisMetaInfo> metaInfo);

    Available GetParameterDefinitions(QADO::READ::ParameterNameMap& definitions) override;
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override;
    /// 1,000,000 / time base for a time base of 1 to 999,999; else -1 and No.
    Available GetTimeStampBase(std::int32_t& ticksPerSecond) override;
    Available GetAnalysisName(std::string& name) override;
    Available GetOperatorName(std::string& name) override;
    Available GetAcquisitionDateTime(std::string& isoText) override;
    Available GetInstrumentId(InstrumentIdRecord& id) override;
    Available GetInstrumentType(std::string& type) override;
    Available GetInstrumentName(std::string& name) override;
    Available GetInstrumentClass(std::uint32_t& instrumentClass) override;
    Available GetAcquisitionSoftware(std::string& software) override;
    Available GetAcquisitionSoftwareVersion(std::string& version) override;
    Available GetMethodName(std::string& name) override;
    Available GetSampleName(std::string& name) override;
    Available GetSampleDescription(std::string& description) override;
    Available GetIonSourceType(std::int32_t& ionSourceType) override;
    Available HasReferenceCalibrators() override;
    /// The transformator of every stored reference calibration, by its spectrum type key.
    Available GetReferenceCalibrators(QADO::READ::ReferenceCalibratorMap& calibrators) override;

private:
    Available Text(std::size_t index, std::string& out);

    std::shared_ptr<READ::IAnalysisMetaInfo> m_metaInfo;
};

/// The instrument-information record 0x0024; every value is copied as stored.
class CTqfReadInstrumentInfo : public QADO::READ::IInstrumentInfo {
public:
    /// An empty handle raises CQADOContentException 147.
    explicit CTqfReadInstrumentInfo(std::shared_ptr<READ::IInstrumentInfo> info);

    void GetInstrumentText1(std::string& text) override;
    void GetInstrumentText2(std::string& text) override;
    void GetInstrumentText3(std::string& text) override;
    void GetInstrumentValue1(std::int32_t& value) override;
    void GetInstrumentValue2(std::int32_t& value) override;

private:
    std::shared_ptr<READ::IInstrumentInfo> m_info;
};

/// The analysis condition record 0x2003 as analysis-wide parameter values.
class CTqfReadAcquiredDataParameter : public QADO::READ::IAcquiredDataParameter {
public:
    /// An empty handle raises CQADOContentException 148.
    explicit CTqfReadAcquiredDataParameter(std::shared_ptr<READ::IAnalysisCondition> condition);

    Available GetParameterValues(ParameterValuesVecString& values) override;
    Available GetParameterValues(ParameterValuesVecReal64& values) override;
    Available GetParameterValues(ParameterValuesVecInt32& values) override;
    Available GetParameterValues(ParameterValuesString& values) override;
    Available GetParameterValues(ParameterValuesReal64& values) override;
    Available GetParameterValues(ParameterValuesInt32& values) override;

private:
    std::shared_ptr<READ::IAnalysisCondition> m_condition;
};

/// One segment condition record 0x2001: segment-wide values and values per spectrum type.
class CTqfReadSegment : public QADO::READ::ISegment {
public:
    /// An empty handle raises CQADOContentException 145.
    explicit CTqfReadSegment(std::shared_ptr<READ::ISegmentCondition> condition);

    Available GetParameterValues(ParameterValuesVecString& values) override;
    Available GetParameterValues(ParameterValuesVecReal64& values) override;
    Available GetParameterValues(ParameterValuesVecInt32& values) override;
    Available GetParameterValues(ParameterValuesString& values) override;
    Available GetParameterValues(ParameterValuesReal64& values) override;
    Available GetParameterValues(ParameterValuesInt32& values) override;
    Available GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& keys) override;
    Available GetParameterValues(ParameterValuesVecString& values, const SpectrumTypeKey& key) override;
    Available GetParameterValues(ParameterValuesVecReal64& values, const SpectrumTypeKey& key) override;
    Available GetParameterValues(ParameterValuesVecInt32& values, const SpectrumTypeKey& key) override;
    Available GetParameterValues(ParameterValuesString& values, const SpectrumTypeKey& key) override;
    Available GetParameterValues(ParameterValuesReal64& values, const SpectrumTypeKey& key) override;
    Available GetParameterValues(ParameterValuesInt32& values, const SpectrumTypeKey& key) override;

private:
    std::shared_ptr<READ::ISegmentCondition> m_condition;
};

}  // namespace KVRA::QADO::TQF
