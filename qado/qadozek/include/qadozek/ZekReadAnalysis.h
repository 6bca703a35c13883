#pragma once
// The ZEK module: one ZEK analysis (a directory holding the record store "analysis.zek")
// presented through the data-access read interfaces.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <map>

#include "plax/krs_structs/DataManagerRecords.h"
#include "qadodef/ParameterDefinition.h"
#include "qadodef/QADOQuickInfo.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadozek/ZekReadSpectrum.h"
#include "qadozek/ZekRecordReaders.h"

namespace KVRA::QADO::ZEK {

/// Registers the ZEK opener (format id 256) for acquired data; false when that fails.
bool RegisterZekModule();

class CZekReadAnalysis : public READ::IAcquiredData, public READ::IAcquiredDataMetaInfo {
public:
    /// Opens the analysis of `path`: a directory, or any file in it. A missing path is
    /// CQADOFileException 120 "opening ZEK analysis error".
    static READ::IAcquiredDataPtr Create(const std::string& path);

    explicit CZekReadAnalysis(const std::string& directory);
    ~CZekReadAnalysis() override = default;

    /// Third key of the analysis's module block; 0 when none is found or anything fails.
    std::uint32_t GetModuleID() const;

    const Dorvel::CAnalysisDataEntry& GetAnalysisEntry() const noexcept { return m_analysisEntry; }
    const Dorvel::CGenericVarTab& GetVariableTable() const noexcept { return m_variableTable; }
    QuickInfoTablePtr GetQuickInfoTable() const noexcept { return m_quickInfo; }
    const DorvelPtr& GetStore() const noexcept { return m_store; }

    // Readers of single records (the store handle first).
    static void ReadAnalysisDataEntry(const DorvelPtr& store, Dorvel::CAnalysisDataEntry& entry);
    static void ReadMethodEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                Dorvel::CMethodDataEntry& entry);
    static void ReadInstrumentEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                    Dorvel::CInstrumentDataEntry& entry);
    static void ReadComponentEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                   Dorvel::CComponentDataEntry& entry);
    static void ReadRegistrationEntry(const DorvelPtr& store, std::uint32_t key4, std::uint32_t key5,
                                      std::string& softwareName, std::string& softwareVersion, std::string& text1,
                                      std::string& text2);
    /// The payload of the analysis data block (a, b, c, kind, module id), falling back to the
    /// older block type of the kind; empty when neither exists.
    static void FindSpectrumDataBlock(const DorvelPtr& store, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                      std::uint32_t kind, std::uint32_t moduleId, CBinary& out);

    static void ReadSampleEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                Dorvel::CSampleDataEntry& entry);
    /// Every user record of the store, in store order.
    static void ReadUserEntries(const DorvelPtr& store, std::vector<Dorvel::CUserEntry>& users);

    // Meta-information helpers.
    /// Builds the definition maps and the parameter-type map from the variable table when both maps
    /// are empty. A group index outside the group names raises std::invalid_argument.
    void BuildParameterDefinitions();
    /// Instrument type: tag 18 of the global data, the "iInstrType"/"Instrument" value, else the
    /// instrument record's type text cut before its last "_" (or blank).
    std::string FillInstrumentType();
    /// Ion source code of the "iSourceType"/"Ion Source Type" value; 0 when anything is missing.
    std::int32_t FillIonSourceType();
    /// The instrument number of the component record; a text that is no number raises CQADOContentException 304
    /// naming it and the analysis.
    float GetComponentNumber();
    /// The global data (kind 1000) without its version word; empty when there is none.
    CBinary GetGlobalDataRecords() const;
    /// Directories named "*.ms", else "*.m" (any letter case) in the analysis directory, in byte order.
    std::vector<std::string> ListMsFiles() const;

    /// Loads every summary into the quick-info table.
    void LoadSummaries();
    /// Decodes summary record `index` of `version` and appends it to the table.
    void AddSummary(std::uint32_t index, std::uint32_t version, std::uint32_t moduleId, const CBinary& record);

    // READ::IAcquiredData
    CGuid GetGuid() override;
    Available GetAnalysisFlag(std::int32_t flag) override;
    Available GetRunGuid(CGuid& runGuid) override;
    bool IsAcquisitionRunning() override;
    Available UpdateQuickInfo() override;
    READ::IAcquiredDataMetaInfoPtr GetMetaInfo() override;
    READ::IInstrumentInfoPtr GetInstrumentInfo() override;
    READ::IAcquiredDataParameterPtr GetAcquiredDataParameter() override;
    READ::IQuickInfoPtr GetQuickInfo() override;
    READ::IAnalysisExtensionPtr GetAnalysisExtension() override;
    Available GetSegments(READ::SegmentList& segments) override;
    Available GetSegmentsEx(READ::SegmentList& segments) override;
    /// One spectrum per summary, in table order: Yes when the list is not empty, else No. A failure (the
    /// parameter definitions of the store cannot be built, for instance) empties the list and raises the
    /// module's translated error (TranslateException) rather than answering a bare failure status: the
    /// caller learns what went wrong, and an empty list is never mistaken for an analysis without spectra.
    Available GetSpectra(READ::SpectrumList& spectra) override;
    /// The same list as GetSpectra.
    Available GetSpectraEx(READ::SpectrumList& spectra) override;
    Available AppendSpectra(READ::SpectrumList& spectra) override;
    Available GetSpectrumByRetentionTime(READ::RetentionTimeIndex& index) override;
    Available GetSpectrumByGuid(READ::SpectrumGuidMap& spectra) override;
    AnalysisDescriptor GetAnalysisDescriptor() override;

    // READ::IParameterDefinitionCollection
    Available GetParameterDefinitions(READ::ParameterNameMap& definitions) override;
    Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) override;
    // READ::IAcquiredDataMetaInfo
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
    Available GetReferenceCalibrators(READ::ReferenceCalibratorMap& calibrators) override;

private:
    void Open();
    void FillVarTab();
    void LoadSummariesOnce();
    /// The single integer value of the first of `names` found in the variable table, with its definition.
    bool FindIntegerValue(std::initializer_list<const char*> names, std::int32_t& value,
                          const ParameterDefinitionRecord<std::int32_t>*& definition);

    std::string m_analysisPath;
    DorvelPtr m_store;
    std::string m_analysisDirectory;
    QuickInfoTablePtr m_quickInfo;
    READ::IQuickInfoPtr m_quickInfoObject;
    Dorvel::CAnalysisDataEntry m_analysisEntry;
    std::weak_ptr<CZekReadAnalysis> m_self;
    Dorvel::CGenericVarTab m_variableTable;
    ParameterTypeMapPtr m_parameterTypes;
    bool m_summariesLoaded = false;
    std::map<std::int32_t, ParameterDefinitionRecord<double>> m_realDefinitions;
    std::map<std::int32_t, ParameterDefinitionRecord<std::int32_t>> m_intDefinitions;
};

}  // namespace KVRA::QADO::ZEK
