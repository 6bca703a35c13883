#pragma once
// The quick-info table of a TQF analysis (one summary entry per spectrum) as the data-access summary table.

#include "qadogeneric/ReadInterfaces.h"
#include "tqflib/TqfQuickInfoCollection.h"

#include <memory>

namespace KVRA::QADO::TQF {

/// The rows of the quick-info table that an analysis' spectrum list holds, in list order. Only set (`selecting`)
/// when the list leaves rows out: the rows of spectra whose index entries were lost. Element k of the list is then
/// row `rows[k]` of the table, and the summary table shows those rows only.
struct QuickInfoRowSelection {
    bool selecting = false;
    std::vector<std::uint32_t> rows;
};

class CTqfReadQuickInfo : public QADO::READ::IQuickInfo {
public:
    /// An empty handle raises CQADOContentException 136. With a selection that is `selecting`, the columns, the
    /// number of entries and the rows asked for are those of the selected rows.
    explicit CTqfReadQuickInfo(std::shared_ptr<READ::IQuickInfoCollection> collection,
                               std::shared_ptr<const QuickInfoRowSelection> selection = nullptr);

    /// Reads the entries added since the last read; always Yes.
    Available Refresh() override;
    std::uint32_t GetNumberOfEntries() override;

    /// Retention times in seconds (stored microseconds / 1,000,000).
    Available HasQuickInfoColumn1() override;
    void GetQuickInfoColumn1(std::vector<double>& column) override;
    /// Segment index per entry; -1 for none.
    Available HasQuickInfoColumn2() override;
    void GetQuickInfoColumn2(std::vector<std::int32_t>& column) override;
    Available HasQuickInfoColumn3() override;
    void GetQuickInfoColumn3(std::vector<std::int32_t>& column) override;
    /// First and last peak position in index units.
    Available HasQuickInfoColumn4() override;
    void GetQuickInfoColumn4(std::vector<QADO::READ::DoublePair>& column) override;
    /// The peak position range through each entry's transformator; needs the position ranges and the
    /// transformators. An entry without a transformator raises CQADOCalibrationException 66.
    Available HasQuickInfoColumn5() override;
    void GetQuickInfoColumn5(std::vector<QADO::READ::DoublePair>& column) override;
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
    /// The table has no column of this form: NotSupported, the output untouched.
    Available HasQuickInfoColumn14() override;
    void GetQuickInfoColumn14(std::vector<QADO::READ::UInt32Pair>& column) override;

    Available HasEnhancedMSMSData() override;
    Available GetEnhancedMSMSData(std::int32_t& recordIndex, QADO::READ::Int32Pair& secondPair,
                                  QADO::READ::Int32Pair& firstPair, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList1(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList2(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList3(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList4(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList5(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSList6(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) override;
    Available GetEnhancedMSMSTuples(std::vector<QADO::READ::FloatPair>& tuples, std::uint32_t spectrumIndex) override;

    Available GetQuickInfoExtra(std::int32_t parameterId) override;
    Available GetQuickInfoExtra(std::vector<double>& value, std::int32_t parameterId, std::uint32_t row) override;
    Available GetQuickInfoExtra(double& value, std::int32_t parameterId, std::uint32_t row) override;
    Available GetQuickInfoExtra(std::int32_t& value, std::int32_t parameterId, std::uint32_t row) override;

private:
    /// The selected rows of a column (the column itself without a selection).
    template <class T>
    void Select(std::vector<T>& column) const;
    /// The table row of list element `k`.
    std::uint32_t Row(std::uint32_t k) const;

    std::shared_ptr<READ::IQuickInfoCollection> m_collection;
    std::shared_ptr<const QuickInfoRowSelection> m_selection;
};

/// Retention times of the collection in seconds; empty when it holds none.
std::vector<double> RetentionTimesInSeconds(const READ::IQuickInfoCollection& collection);

}  // namespace KVRA::QADO::TQF
