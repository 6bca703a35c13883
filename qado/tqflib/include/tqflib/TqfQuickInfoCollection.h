#pragma once
// The quick-info table read back column by column, from the table 0x0008 of "analysis.tqf" or from the side
// file "analysis.tqf_xtr" (which an acquisition may still be appending to).

#include "calibration/ICalibrationTransformator.h"
#include "qadodef/EnhancedMSMSData.h"
#include "qadodef/ParameterValueCollection.h"
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/TqfQuickInfo.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

namespace READ {

class IQuickInfoCollection {
public:
    virtual bool Update() = 0;
    virtual std::uint32_t GetNumberOfEntries() const = 0;
    virtual bool HasTimes() const = 0;
    virtual bool HasSegmentIndices() const = 0;
    virtual bool HasPartBits() const = 0;
    virtual bool HasPositionRanges() const = 0;
    virtual bool HasFirstIntensities() const = 0;
    virtual bool HasLargestIntensities() const = 0;
    virtual bool HasIntensitySums() const = 0;
    virtual bool HasPolarities() const = 0;
    virtual bool HasAcquisitionModes() const = 0;
    virtual bool HasScanModes() const = 0;
    virtual bool HasSpectrumValues() const = 0;
    virtual bool HasParentMassCounts() const = 0;
    virtual bool HasParentMasses() const = 0;
    virtual bool HasTransformators() const = 0;
    virtual void GetSpectrumIndices(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetSegmentIndices(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetTimes(std::vector<std::int64_t>& out) const = 0;
    virtual void GetPartBits(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetPositionRanges(std::vector<std::pair<float, float>>& out) const = 0;
    virtual void GetFirstIntensities(std::vector<float>& out) const = 0;
    virtual void GetLargestIntensities(std::vector<float>& out) const = 0;
    virtual void GetIntensitySums(std::vector<float>& out) const = 0;
    virtual void GetPolarities(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetAcquisitionModes(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetScanModes(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetSpectrumValues(std::vector<float>& out) const = 0;
    virtual void GetParentMassCounts(std::vector<std::uint32_t>& out) const = 0;
    virtual void GetParentMasses(std::vector<std::vector<float>>& out) const = 0;
    virtual void GetTransformators(std::vector<kvra::calibration::ICalibrationTransformatorPtr>& out) const = 0;
    virtual bool HasEnhancedMSMSData() const = 0;
    virtual bool GetEnhancedMSMSData(std::int32_t& index, EnhancedMSMSPair& second, EnhancedMSMSPair& first,
                                     std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSList1(std::vector<std::int32_t>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSListOfLists1(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSList2(std::vector<std::int32_t>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSListOfLists2(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSList3(std::vector<std::int32_t>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSListOfLists3(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const = 0;
    virtual bool GetEnhancedMSMSKeys(std::vector<EnhancedMSMSTuple>& out, std::uint32_t row) const = 0;
    virtual bool HasParameter(std::int32_t id) const = 0;
    /// A row not below the number of entries raises CQADOInvalidIndexException 32.
    virtual bool GetParameterValue(std::vector<double>& out, std::int32_t id, std::uint32_t row) const = 0;
    virtual bool GetParameterValue(double& out, std::int32_t id, std::uint32_t row) const = 0;
    virtual bool GetParameterValue(std::int32_t& out, std::int32_t id, std::uint32_t row) const = 0;
    virtual ~IQuickInfoCollection() = default;
};

}  // namespace READ

/// What one row of the table says of its spectrum, as stored (the calibration bytes aside). Rows compare equal
/// when every value has the same bits. The parent masses are those of the row or entry it was taken from, valid
/// while that is.
struct QuickInfoSummary {
    std::int64_t time = 0;  ///< the tick count times the time base
    std::uint32_t segmentIndex = 0;
    std::uint32_t partBits = 0;
    float firstPosition = -1.0f;
    float lastPosition = -1.0f;
    float firstIntensity = -1.0f;
    float largestIntensity = -1.0f;
    float intensitySum = -1.0f;
    std::uint32_t polarity = 255;
    std::uint32_t acquisitionMode = 255;
    std::uint32_t scanMode = 255;
    float spectrumValue = -1.0f;
    std::span<const float> parentMasses;

    bool operator==(const QuickInfoSummary& other) const;
};

/// The time a row shows for `ticks` of a time base `timeBase` (their product, as 64-bit integers).
std::int64_t QuickInfoTime(std::int32_t timeBase, std::uint64_t ticks);

/// What `entry` says of its spectrum, as a row of a collection of the time base `timeBase` shows it, valid while
/// `entry` is.
QuickInfoSummary SummaryOfEntry(const QuickInfoEntry& entry, std::int32_t timeBase);

class CQuickInfoCollectionImpl : public READ::IQuickInfoCollection {
public:
    /// From the in-file table: complete at once, no extension records, Update does nothing.
    CQuickInfoCollectionImpl(const QuickInfoTableHead& head, const std::vector<QuickInfoEntry>& entries);
    /// From "analysis.tqf_xtr" in `directory`; a file that does not open is warned about ("table open failed",
    /// level 16) and leaves the collection empty for good. Opened without waiting for a writer
    /// (SideFileOpening::NoWriter, AsItStands) nothing is waited for, the side file must name `expectedGuid`
    /// (unless nil; CAcquisitionReadableFile::ExpectGuid), and the reader says what is wrong instead of the warning.
    CQuickInfoCollectionImpl(const std::string& directory, std::int32_t timeBase, bool compatibility,
                             SideFileOpening opening = SideFileOpening::WaitForWriter,
                             const KVRA::ZTL::GENERIC::CGuid& expectedGuid = KVRA::ZTL::GENERIC::CGuid());

    bool Update() override;
    std::uint32_t GetNumberOfEntries() const override { return m_count; }
    bool HasTimes() const override;
    bool HasSegmentIndices() const override { return m_segmentFlag; }
    bool HasPartBits() const override;
    bool HasPositionRanges() const override;
    bool HasFirstIntensities() const override { return AnyFloat(m_firstIntensities); }
    bool HasLargestIntensities() const override { return AnyFloat(m_largestIntensities); }
    bool HasIntensitySums() const override { return AnyFloat(m_intensitySums); }
    bool HasPolarities() const override { return AnySet(m_polarities); }
    bool HasAcquisitionModes() const override { return AnySet(m_acquisitionModes); }
    bool HasScanModes() const override { return AnySet(m_scanModes); }
    bool HasSpectrumValues() const override { return AnyFloat(m_spectrumValues); }
    bool HasParentMassCounts() const override { return true; }
    bool HasParentMasses() const override;
    bool HasTransformators() const override { return false; }
    void GetSpectrumIndices(std::vector<std::uint32_t>& out) const override { out = m_spectrumIndices; }
    void GetSegmentIndices(std::vector<std::uint32_t>& out) const override { out = m_segmentIndices; }
    void GetTimes(std::vector<std::int64_t>& out) const override { out = m_times; }
    void GetPartBits(std::vector<std::uint32_t>& out) const override { out = m_partBits; }
    void GetPositionRanges(std::vector<std::pair<float, float>>& out) const override { out = m_positionRanges; }
    void GetFirstIntensities(std::vector<float>& out) const override { out = m_firstIntensities; }
    void GetLargestIntensities(std::vector<float>& out) const override { out = m_largestIntensities; }
    void GetIntensitySums(std::vector<float>& out) const override { out = m_intensitySums; }
    void GetPolarities(std::vector<std::uint32_t>& out) const override { out = m_polarities; }
    void GetAcquisitionModes(std::vector<std::uint32_t>& out) const override { out = m_acquisitionModes; }
    void GetScanModes(std::vector<std::uint32_t>& out) const override { out = m_scanModes; }
    void GetSpectrumValues(std::vector<float>& out) const override { out = m_spectrumValues; }
    void GetParentMassCounts(std::vector<std::uint32_t>& out) const override { out = m_parentMassCounts; }
    void GetParentMasses(std::vector<std::vector<float>>& out) const override { out = m_parentMasses; }
    void GetTransformators(std::vector<kvra::calibration::ICalibrationTransformatorPtr>& out) const override
    {
        out.clear();
    }
    bool HasEnhancedMSMSData() const override { return !m_msms.records.empty(); }
    bool GetEnhancedMSMSData(std::int32_t& index, EnhancedMSMSPair& second, EnhancedMSMSPair& first,
                             std::uint32_t row) const override;
    bool GetEnhancedMSMSList1(std::vector<std::int32_t>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSListOfLists1(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSList2(std::vector<std::int32_t>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSListOfLists2(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSList3(std::vector<std::int32_t>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSListOfLists3(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const override;
    bool GetEnhancedMSMSKeys(std::vector<EnhancedMSMSTuple>& out, std::uint32_t row) const override;
    bool HasParameter(std::int32_t id) const override;
    bool GetParameterValue(std::vector<double>& out, std::int32_t id, std::uint32_t row) const override;
    bool GetParameterValue(double& out, std::int32_t id, std::uint32_t row) const override;
    bool GetParameterValue(std::int32_t& out, std::int32_t id, std::uint32_t row) const override;

    /// The time base the times of the rows were computed with.
    std::int32_t GetTimeBase() const noexcept { return m_timeBase; }
    /// The open code of the side file (0 for the in-file table).
    int GetOpenCode() const noexcept { return m_openCode; }
    /// The container GUID of the side file (nil for the in-file table).
    KVRA::ZTL::GENERIC::CGuid GetGuid() const { return m_file ? m_file->GetGuid() : KVRA::ZTL::GENERIC::CGuid(); }
    /// Why the side file failed to open in a repair ("cannot repair <path>: <reason>"); empty otherwise.
    std::string GetFailure() const { return m_file ? m_file->GetFailure() : std::string(); }
    /// What is wrong with the side file, in words that follow its path (CAcquisitionReadableFile::GetProblem).
    std::string GetProblem() const { return m_file ? m_file->GetProblem() : std::string(); }
    /// The format version word of the side file's header as read (0 for the in-file table).
    std::uint32_t GetVersionWord() const { return m_file ? m_file->GetHeader().versionWord : 0; }
    /// Opened as it stands, the side file lacks its file end.
    bool LacksFileEnd() const { return m_file && m_file->LacksFileEnd(); }
    /// Whether the head record of the side file was read (true for the in-file table).
    bool HeadRecordRead() const noexcept { return m_headRead; }
    /// After an open with SideFileOpening::NoWriter whose opening records did not read (open code 164): the
    /// entries are read past them (CAcquisitionReadableFile::ReadPastOpeningRecords); the open code becomes 0.
    bool ReadPastOpeningRecords();

    /// The row of the spectrum at `spectrumIndex` (its number - 1); false when the table has none.
    bool FindRow(std::uint32_t spectrumIndex, std::uint32_t& row) const;
    /// What row `row` says of its spectrum; false when the row or one of its columns is missing. The summary is
    /// valid until rows are added.
    bool GetSummary(std::uint32_t row, QuickInfoSummary& summary) const;
    /// What `entry` says of its spectrum, in the terms of GetSummary (the collection's time base), valid while
    /// `entry` is.
    QuickInfoSummary SummaryOf(const QuickInfoEntry& entry) const;
    /// Adds a row for `entry` where its spectrum number belongs among the rows (which follow the spectrum
    /// numbers), without extension records: a row of the table inside "analysis.tqf" for a spectrum whose entry
    /// the side file lacks.
    void InsertRow(const QuickInfoEntry& entry);
    /// Replaces row `row` by the row of `entry` (a row of the same spectrum from the table inside "analysis.tqf"
    /// that the spectrum's records confirm), without extension records.
    void ReplaceRow(std::uint32_t row, const QuickInfoEntry& entry);

private:
    /// Records of one kind and, per row, the position of that row's record (0xFFFFFFFF for none).
    template <class Record>
    struct Decoded {
        std::vector<Record> records;
        std::vector<std::uint32_t> rows;
        const Record* At(std::uint32_t row) const;
    };

    template <class Fn>
    bool WithMSMS(std::uint32_t row, Fn fn) const;
    /// One single-element list per parent mass of the row (the compatibility form); false without masses.
    bool ParentMassLists(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const;
    void ReadEntries();
    void AppendRow(const QuickInfoEntry& entry);
    /// Hands each column of a row and its value for `entry` to `put(column, value)` (the spectrum index aside).
    template <class Put>
    void PutRow(const QuickInfoEntry& entry, Put put);
    void DecodeExtensions(const std::vector<CBlobEntry>& extensions);
    void Validate();
    void CheckRow(std::uint32_t row) const;
    static bool AnyFloat(const std::vector<float>& column);
    static bool AnySet(const std::vector<std::uint32_t>& column);

    std::unique_ptr<CAcquisitionReadableFile> m_file;
    CFramedRecordReader m_reader;
    int m_openCode = 0;
    bool m_headRead = true;
    std::uint32_t m_count = 0;
    std::int32_t m_timeBase = 0;
    bool m_compatibility = false;
    /// The rows follow the spectrum numbers (FindRow searches them by halves then).
    bool m_inOrder = true;
    bool m_segmentFlag = true;
    std::vector<std::uint32_t> m_spectrumIndices;
    std::vector<std::uint32_t> m_segmentIndices;
    std::vector<std::int64_t> m_times;
    std::vector<std::uint32_t> m_partBits;
    std::vector<std::pair<float, float>> m_positionRanges;
    std::vector<float> m_firstIntensities;
    std::vector<float> m_largestIntensities;
    std::vector<float> m_intensitySums;
    std::vector<std::uint32_t> m_polarities;
    std::vector<std::uint32_t> m_acquisitionModes;
    std::vector<std::uint32_t> m_scanModes;
    std::vector<float> m_spectrumValues;
    std::vector<std::uint32_t> m_parentMassCounts;
    std::vector<std::vector<float>> m_parentMasses;
    Decoded<EnhancedMSMSDataEx> m_msms;
    Decoded<ParameterValueCollectionEx<std::int32_t>> m_ints;
    Decoded<ParameterValueCollectionEx<double>> m_doubles;
    Decoded<ParameterValueCollectionEx<std::vector<double>>> m_vectors;
};

}  // namespace KVRA::QADO::TQF
