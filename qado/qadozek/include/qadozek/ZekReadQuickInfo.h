#pragma once
// The quick info of a ZEK analysis: per-spectrum columns built once from the summary table, and
// the enhanced MS/MS records of the side file "extension.tqf".

#include <cstdint>
#include <string>
#include <vector>

#include "qadodef/EnhancedMSMSData.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadozek/ZekReadSpectrum.h"

namespace KVRA::QADO::ZEK {

/// The enhanced MS/MS records of the analysis in `directory` with the spectrum id of each, in
/// stored order. False (no records) when "extension.tqf" is missing or cannot be read.
bool ReadEnhancedMSMSRecords(const std::string& directory, std::vector<EnhancedMSMSDataEx>& records,
                             std::vector<std::uint32_t>& spectrumIds);

/// The record index of each entry: one cursor walks the records; an entry whose spectrum number
/// equals the spectrum id at the cursor takes the cursor's index (and the cursor advances), every
/// other entry gets -1.
std::vector<std::int32_t> AssignRecordsToEntries(const std::vector<std::uint32_t>& entrySpectrumNumbers,
                                                 const std::vector<std::uint32_t>& recordSpectrumIds);

class CZekReadQuickInfo : public READ::IQuickInfo {
public:
    CZekReadQuickInfo(QuickInfoTablePtr table, std::string analysisDirectory);

    Available Refresh() override;
    std::uint32_t GetNumberOfEntries() override;

    Available HasQuickInfoColumn1() override;
    void GetQuickInfoColumn1(std::vector<double>& column) override;
    Available HasQuickInfoColumn2() override;
    void GetQuickInfoColumn2(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn3() override;
    void GetQuickInfoColumn3(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn4() override;
    void GetQuickInfoColumn4(std::vector<READ::DoublePair>& column) override;
    Available HasQuickInfoColumn5() override;
    void GetQuickInfoColumn5(std::vector<READ::DoublePair>& column) override;
    Available HasQuickInfoColumn6() override;
    void GetQuickInfoColumn6(std::vector<double>& column) override;
    Available HasQuickInfoColumn7() override;
    void GetQuickInfoColumn7(std::vector<double>& column) override;
    Available HasQuickInfoColumn8() override;
    void GetQuickInfoColumn8(std::vector<double>& column) override;
    Available HasQuickInfoColumn9() override;
    void GetQuickInfoColumn9(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn10() override;
    void GetQuickInfoColumn10(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn11() override;
    void GetQuickInfoColumn11(std::vector<double>& column) override;
    Available HasQuickInfoColumn12() override;
    void GetQuickInfoColumn12(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn13() override;
    void GetQuickInfoColumn13(std::vector<std::vector<double>>& column) override;
    Available HasQuickInfoColumn14() override;
    void GetQuickInfoColumn14(std::vector<READ::UInt32Pair>& column) override;

    Available HasEnhancedMSMSData() override;
    Available GetEnhancedMSMSData(std::int32_t& recordIndex, READ::Int32Pair& secondPair, READ::Int32Pair& firstPair,
                                  std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList1(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList2(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList3(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList4(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList5(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList6(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSTuples(std::vector<READ::FloatPair>& tuples, std::uint32_t spectrumIndex) override;

    Available GetQuickInfoExtra(std::int32_t parameterId) override;
    Available GetQuickInfoExtra(std::vector<double>& value, std::int32_t parameterId, std::uint32_t row) override;
    Available GetQuickInfoExtra(double& value, std::int32_t parameterId, std::uint32_t row) override;
    Available GetQuickInfoExtra(std::int32_t& value, std::int32_t parameterId, std::uint32_t row) override;

private:
    /// The record of entry `spectrumIndex`; CQADOInvalidIndexException 32 for an index past the table.
    const EnhancedMSMSDataEx* RecordOf(std::uint32_t spectrumIndex) const;
    template <class Out>
    Available RecordField(Out& out, std::uint32_t spectrumIndex,
                          void (EnhancedMSMSDataEx::*getter)(Out&) const) const;

    QuickInfoTablePtr m_table;
    std::vector<double> m_retentionTimes;
    std::vector<double> m_valuesA;
    std::vector<READ::DoublePair> m_intervals;
    std::vector<double> m_valuesE;
    std::vector<double> m_valuesF;
    std::vector<std::vector<double>> m_valueLists;
    std::vector<std::int32_t> m_summaryCodes;
    std::vector<std::int32_t> m_polarities;
    std::vector<std::int32_t> m_scanModes;
    std::vector<double> m_furtherValues;
    std::vector<std::int32_t> m_msLevels;
    std::array<bool, 6> m_available{};
    std::string m_analysisDirectory;
    std::vector<EnhancedMSMSDataEx> m_records;
    std::vector<std::int32_t> m_recordIndex;
};

}  // namespace KVRA::QADO::ZEK
