#pragma once
// The analysis-wide description of a TQF analysis: record 0x3001 (head and analysis name) with its children
// 0x3003 (analysis description), 0x3002 (parameter definitions) and 0x0006 (reference calibrators), and the map
// of "calib.bin" (spectrum type key -> calibration information).

#include "qadodef/CalibrationInformation.h"
#include "qadodef/ParameterDefinition.h"
#include "qadodef/QADOException.h"
#include "tqflib/TqfVariableTables.h"
#include "tqflib/TqfVisitor.h"
#include "ztl/BinaryStream.h"
#include "ztl/DateTime.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

/// Roles of the description texts (GetText / SetText); text 0 is the data file's path, text 7 has no role.
inline constexpr std::size_t kInstrumentTypeText = 1;
inline constexpr std::size_t kOperatorText = 2;
inline constexpr std::size_t kSoftwareText = 3;
inline constexpr std::size_t kSoftwareVersionText = 4;
inline constexpr std::size_t kMethodText = 5;
inline constexpr std::size_t kInstrumentNameText = 6;
inline constexpr std::size_t kSampleNameText = 8;
inline constexpr std::size_t kSampleDescriptionText = 9;

/// Description values of record 0x3003: {instrument id, value 54, value 56, value 60}.
struct DescriptionValues {
    std::uint16_t instrumentId = 0;
    std::uint16_t value54 = 0;
    std::uint32_t value56 = 0;
    std::uint32_t value60 = 0;
};

namespace WRITE {

class IAnalysisMetaInfo {
public:
    virtual void SetParameterDefinitions(const ParameterDefinitionCollectionAllTypes& definitions) = 0;
    virtual void SetAnalysisName(const std::string& name) = 0;
    /// value60 is stored in one byte.
    virtual void SetDescriptionValues(const DescriptionValues& values) = 0;
    virtual void SetAcquisitionDateTime(const std::string& text) = 0;
    virtual void SetAcquisitionDateTimeNow() = 0;
    virtual void SetValue28(std::uint32_t value) = 0;
    virtual void SetTickCount(std::uint64_t ticks) = 0;
    virtual void SetValue44(std::uint32_t value) = 0;
    /// Texts 1 to 9 of the analysis description (text 0 is the data file's path, set when written).
    virtual void SetText(std::size_t index, const std::string& text) = 0;
    virtual void SetDescriptionValue48(std::uint16_t value) = 0;
    virtual void SetDescriptionValue50(std::uint8_t value) = 0;
    virtual void WriteReferenceCalibratorMap(KVRA::ZTL::GENERIC::OBinaryBase& stream) const = 0;
    virtual void AddReferenceCalibrator(const ICalibrationInformationBasePtr& information) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~IAnalysisMetaInfo() = default;
};

}  // namespace WRITE

namespace READ {

class IAnalysisMetaInfo {
public:
    virtual void GetParameterDefinitions(std::map<std::string, std::uint16_t>& out) const = 0;
    virtual void GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& out) const = 0;
    virtual std::string GetAnalysisName() const = 0;
    virtual DescriptionValues GetDescriptionValues() const = 0;
    virtual KVRA::ZTL::GENERIC::CDateTimeTZI GetAcquisitionDateTime() const = 0;
    virtual std::uint32_t GetValue28() const = 0;
    virtual std::uint32_t GetTimeBase() const = 0;
    /// The stored tick count multiplied by the time base.
    virtual std::uint64_t GetTickCount() const = 0;
    virtual std::uint32_t GetValue44() const = 0;
    virtual std::string GetText(std::size_t index) const = 0;
    virtual std::uint16_t GetDescriptionValue48() const = 0;
    virtual std::uint32_t GetDescriptionValue50() const = 0;
    virtual bool HasReferenceCalibrators() const = 0;
    virtual void GetReferenceCalibrators(CalibrationInformationMap& out) const = 0;
    virtual ~IAnalysisMetaInfo() = default;
};

}  // namespace READ

class CAnalysisMetaInfoImpl : public WRITE::IAnalysisMetaInfo, public READ::IAnalysisMetaInfo {
public:
    explicit CAnalysisMetaInfoImpl(std::uint32_t timeBase = 0);

    void SetParameterDefinitions(const ParameterDefinitionCollectionAllTypes& definitions) override;
    void SetAnalysisName(const std::string& name) override { m_name = name; }
    void SetDescriptionValues(const DescriptionValues& values) override;
    void SetAcquisitionDateTime(const std::string& text) override;
    void SetAcquisitionDateTimeNow() override;
    void SetValue28(std::uint32_t value) override { m_value28 = value; }
    void SetTickCount(std::uint64_t ticks) override { m_tickCount = ticks; }
    void SetValue44(std::uint32_t value) override { m_value44 = value; }
    void SetText(std::size_t index, const std::string& text) override;
    void SetDescriptionValue48(std::uint16_t value) override { m_value48 = value; }
    void SetDescriptionValue50(std::uint8_t value) override { m_value50 = value; }
    void WriteReferenceCalibratorMap(KVRA::ZTL::GENERIC::OBinaryBase& stream) const override;
    void AddReferenceCalibrator(const ICalibrationInformationBasePtr& information) override;
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    void GetParameterDefinitions(std::map<std::string, std::uint16_t>& out) const override;
    void GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& out) const override;
    std::string GetAnalysisName() const override { return m_name; }
    DescriptionValues GetDescriptionValues() const override { return m_description; }
    KVRA::ZTL::GENERIC::CDateTimeTZI GetAcquisitionDateTime() const override;
    std::uint32_t GetValue28() const override { return m_value28; }
    std::uint32_t GetTimeBase() const override { return m_timeBase; }
    std::uint64_t GetTickCount() const override { return m_tickCount * m_timeBase; }
    std::uint32_t GetValue44() const override { return m_value44; }
    std::string GetText(std::size_t index) const override;
    std::uint16_t GetDescriptionValue48() const override { return m_value48; }
    std::uint32_t GetDescriptionValue50() const override { return m_value50; }
    bool HasReferenceCalibrators() const override { return !m_referenceBlocks.empty(); }
    /// Raises the failure set by SetReferenceCalibratorFailure when "calib.bin" could not be read.
    void GetReferenceCalibrators(CalibrationInformationMap& out) const override;

    /// Replaces the map with the one read from the stream; a doubled key raises std::runtime_error and keeps
    /// the old map.
    void LoadReferenceCalibratorMap(KVRA::ZTL::GENERIC::IBinaryBase& stream);
    /// Remembers that "calib.bin" could not be read: GetReferenceCalibrators raises `failure` from then on.
    void SetReferenceCalibratorFailure(const CQADOInputFileException& failure) { m_referenceFailure = failure; }
    /// The (id, type) list of the stored definitions, built on the first request after definitions exist;
    /// empty while there are none.
    ParameterTypeListPtr GetParameterTypeList();

    /// Head offset 20 (set when the record is written).
    std::uint32_t value20 = 0;
    /// Text 0 of the description: the data file's full path, set when the record is written.
    void SetDataFilePath(const std::string& path) { m_texts[0] = path; }

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    std::uint32_t DescriptionSize() const;

    std::string m_name;
    std::uint32_t m_value28 = 0;
    std::uint32_t m_timeBase;
    std::uint64_t m_tickCount = 0;
    std::uint32_t m_value44 = 0;
    // Acquisition date as stored: UTC fields and the offset beside them.
    std::uint8_t m_day = 0;
    std::uint8_t m_month = 0;
    std::uint16_t m_year = 0;
    std::int16_t m_offsetMinutes = 0;
    std::uint16_t m_milliseconds = 0;
    std::uint8_t m_second = 0;
    std::uint8_t m_minute = 0;
    std::uint8_t m_hour = 0;

    std::array<std::string, 10> m_texts;
    std::uint16_t m_value48 = 0;
    std::uint8_t m_value50 = 0;
    DescriptionValues m_description;

    std::shared_ptr<CVarTabDescBlock> m_definitions;
    std::vector<CCalibrationBlock> m_referenceBlocks;
    std::vector<SpectrumTypeKey> m_referenceKeys;
    CalibrationInformationMap m_referenceMap;
    std::optional<CQADOInputFileException> m_referenceFailure;
    ParameterTypeListPtr m_types;
    std::recursive_mutex m_mutex;
};

/// Reads the meta-info record at the file position into `object` under its lock.
void LoadAnalysisMetaInfo(CFileAccessLOWSTDIO& file, CAnalysisMetaInfoImpl& object);

}  // namespace KVRA::QADO::TQF
