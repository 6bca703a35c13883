/*
 * Presents a reader's per-spectrum quick-info collection as the numbered quick-info columns of the
 * QADO read interface, optionally narrowed to a shared row selection. Each HasQuickInfoColumnN
 * asks the collection whether it holds that column. Each GetQuickInfoColumnN fetches the whole
 * column, narrows it with Select, and then converts it to the interface type: microsecond times to
 * seconds, unsigned to signed, floats to doubles, or index ranges to masses through calibration
 * transformators. Per-row queries map their row through Row, so they address the same rows that
 * the column getters return. With no selection, or with selecting off, rows pass through
 * unchanged.
 */
#include "qadotqf/TqfReadQuickInfo.h"

#include "TqfReadUtil.h"
#include "qadodef/QADOLog.h"

namespace KVRA::QADO::TQF {

using DETAIL::RequireHandle;
using DETAIL::ToSigned;
using DETAIL::Widen;

namespace {

// Code handed to RequireHandle by the constructor; its value is not interpreted here.
constexpr std::int32_t kEmptyCollection = 136;
// Error code and column number carried by the exception that GetQuickInfoColumn5 throws when a row
// has no transformator.
constexpr std::int32_t kNoIntervalCalibration = 66;
constexpr std::int32_t kIntervalColumn = 5;
constexpr double kMicrosecondsPerSecond = 1000000.0;

std::vector<double> ToSeconds(const std::vector<std::int64_t>& microseconds)
{
    std::vector<double> seconds(microseconds.size());
    for (std::size_t i = 0; i < microseconds.size(); ++i) {
        seconds[i] = static_cast<double>(static_cast<std::uint64_t>(microseconds[i])) / kMicrosecondsPerSecond;
    }
    return seconds;
}

// Resizes out to match pairs and widens each float pair to doubles; an empty input empties out.
void WidenPairs(const std::vector<std::pair<float, float>>& pairs, std::vector<QADO::READ::DoublePair>& out)
{
    out.resize(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out[i] = {pairs[i].first, pairs[i].second};
    }
}

// Thin wrapper over AvailableIf, used by every Has and per-row query to map the collection's
// boolean to Yes or No.
Available Status(bool answer)
{
    return AvailableIf(answer);
}

}  // namespace

// Returns all retention times in seconds without applying any row selection, or an empty vector
// when the collection has no times.
std::vector<double> RetentionTimesInSeconds(const READ::IQuickInfoCollection& collection)
{
    if (!collection.HasTimes()) {
        return {};
    }
    std::vector<std::int64_t> times;
    collection.GetTimes(times);
    return ToSeconds(times);
}

// selection may be null, which Select, Row and GetNumberOfEntries treat the same as selecting
// being off.
CTqfReadQuickInfo::CTqfReadQuickInfo(std::shared_ptr<READ::IQuickInfoCollection> collection,
                                     std::shared_ptr<const QuickInfoRowSelection> selection)
    : m_collection(RequireHandle(std::move(collection), kEmptyCollection, __FILE__, __LINE__,
                                 "CTqfReadQuickInfo::CTqfReadQuickInfo")),
      m_selection(std::move(selection))
{
}

// Narrows a full column to the selected rows in list order; duplicate rows repeat. For example,
// rows {2, 0} on column {a, b, c} give {c, a}. A column without a selection, with selecting off,
// or that is empty is left as is. If any listed row is past the column's end, the whole column is
// cleared. Elements are moved out of column, which is then replaced.
template <class T>
void CTqfReadQuickInfo::Select(std::vector<T>& column) const
{
    if (!m_selection || !m_selection->selecting || column.empty()) {
        return;
    }
    std::vector<T> selected;
    selected.reserve(m_selection->rows.size());
    for (const std::uint32_t row : m_selection->rows) {
        if (row >= column.size()) {
            // The table has not caught up with the list: a column only when it is complete.
            column.clear();
            return;
        }
        selected.push_back(std::move(column[row]));
    }
    column = std::move(selected);
}

// Maps a caller's row k to the collection's row. For example, with rows {4, 7} and 10 entries in
// the collection, Row(1) = 7 and Row(3) = 10 + (3 - 2) = 11.
std::uint32_t CTqfReadQuickInfo::Row(std::uint32_t k) const
{
    if (!m_selection || !m_selection->selecting) {
        return k;
    }
    const auto& rows = m_selection->rows;
    // Beyond the list: a row beyond the table, which the collection answers as it answers any such row.
    const auto listed = static_cast<std::uint32_t>(rows.size());
    return k < listed ? rows[k] : m_collection->GetNumberOfEntries() + (k - listed);
}

// Asks the collection to update itself; any later column fetch reads from the updated collection.
Available CTqfReadQuickInfo::Refresh()
{
    return QADOGuard([&]() {
        m_collection->Update();
        return Available::Yes;
    });
}

// While selecting, the count is the length of the row list and not the collection size, which
// keeps it consistent with the columns that Select returns.
std::uint32_t CTqfReadQuickInfo::GetNumberOfEntries()
{
    return QADOGuard([&]() {
        return m_selection && m_selection->selecting ? static_cast<std::uint32_t>(m_selection->rows.size())
                                                     : m_collection->GetNumberOfEntries();
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn1()
{
    return QADOGuard([&]() { return Status(m_collection->HasTimes()); });
}

// Selection runs on the raw microsecond values before conversion, so the number of seconds matches
// the number of selected rows.
void CTqfReadQuickInfo::GetQuickInfoColumn1(std::vector<double>& column)
{
    QADOGuard([&]() {
        std::vector<std::int64_t> times;
        m_collection->GetTimes(times);
        Select(times);
        column = ToSeconds(times);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn2()
{
    return QADOGuard([&]() { return Status(m_collection->HasSegmentIndices()); });
}

// ToSigned converts the selected unsigned values into the caller's signed column; columns 3, 9, 10
// and 12 follow the same path.
void CTqfReadQuickInfo::GetQuickInfoColumn2(std::vector<std::int32_t>& column)
{
    QADOGuard([&]() {
        std::vector<std::uint32_t> values;
        m_collection->GetSegmentIndices(values);
        Select(values);
        ToSigned(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn3()
{
    return QADOGuard([&]() { return Status(m_collection->HasPartBits()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn3(std::vector<std::int32_t>& column)
{
    QADOGuard([&]() {
        std::vector<std::uint32_t> values;
        m_collection->GetPartBits(values);
        Select(values);
        ToSigned(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn4()
{
    return QADOGuard([&]() { return Status(m_collection->HasPositionRanges()); });
}

// Position ranges are returned as index pairs widened to double, without calibration; column 5
// converts the same ranges to masses.
void CTqfReadQuickInfo::GetQuickInfoColumn4(std::vector<QADO::READ::DoublePair>& column)
{
    QADOGuard([&]() {
        std::vector<std::pair<float, float>> ranges;
        m_collection->GetPositionRanges(ranges);
        Select(ranges);
        WidenPairs(ranges, column);
    });
}

// Needs both position ranges and transformators, because column 5 is computed from the pair of
// them.
Available CTqfReadQuickInfo::HasQuickInfoColumn5()
{
    return QADOGuard(
        [&]() { return Status(m_collection->HasPositionRanges() && m_collection->HasTransformators()); });
}

// Ranges and transformators are selected separately. If either one comes back empty or the two
// counts differ, column is left untouched.
void CTqfReadQuickInfo::GetQuickInfoColumn5(std::vector<QADO::READ::DoublePair>& column)
{
    QADOGuard([&]() {
        std::vector<std::pair<float, float>> ranges;
        m_collection->GetPositionRanges(ranges);
        Select(ranges);
        if (ranges.empty()) {
            return;
        }
        std::vector<kvra::calibration::ICalibrationTransformatorPtr> transformators;
        m_collection->GetTransformators(transformators);
        Select(transformators);
        if (transformators.size() != ranges.size()) {
            return;
        }
        column.resize(ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const auto& transformator = transformators[i];
            if (!transformator) {
                // A null transformator for any row aborts the whole column with a calibration
                // exception. Because column was already resized, rows before the failing one hold
                // new masses and the rest keep their old contents.
                throw CQADOCalibrationException(kNoIntervalCalibration, __FILE__, __LINE__,
                                                "MZ measurement intervals not available", kIntervalColumn);
            }
            // Both bounds of the index range are converted to mass separately by that row's own
            // transformator.
            column[i] = {transformator->DIndexToMass(static_cast<double>(ranges[i].first)),
                         transformator->DIndexToMass(static_cast<double>(ranges[i].second))};
        }
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn6()
{
    return QADOGuard([&]() { return Status(m_collection->HasFirstIntensities()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn6(std::vector<double>& column)
{
    QADOGuard([&]() {
        std::vector<float> values;
        m_collection->GetFirstIntensities(values);
        Select(values);
        Widen(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn7()
{
    return QADOGuard([&]() { return Status(m_collection->HasLargestIntensities()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn7(std::vector<double>& column)
{
    QADOGuard([&]() {
        std::vector<float> values;
        m_collection->GetLargestIntensities(values);
        Select(values);
        Widen(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn8()
{
    return QADOGuard([&]() { return Status(m_collection->HasIntensitySums()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn8(std::vector<double>& column)
{
    QADOGuard([&]() {
        std::vector<float> values;
        m_collection->GetIntensitySums(values);
        Select(values);
        Widen(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn9()
{
    return QADOGuard([&]() { return Status(m_collection->HasPolarities()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn9(std::vector<std::int32_t>& column)
{
    QADOGuard([&]() {
        std::vector<std::uint32_t> values;
        m_collection->GetPolarities(values);
        Select(values);
        ToSigned(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn10()
{
    return QADOGuard([&]() { return Status(m_collection->HasScanModes()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn10(std::vector<std::int32_t>& column)
{
    QADOGuard([&]() {
        std::vector<std::uint32_t> values;
        m_collection->GetScanModes(values);
        Select(values);
        ToSigned(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn11()
{
    return QADOGuard([&]() { return Status(m_collection->HasSpectrumValues()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn11(std::vector<double>& column)
{
    QADOGuard([&]() {
        std::vector<float> values;
        m_collection->GetSpectrumValues(values);
        Select(values);
        Widen(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn12()
{
    return QADOGuard([&]() { return Status(m_collection->HasParentMassCounts()); });
}

void CTqfReadQuickInfo::GetQuickInfoColumn12(std::vector<std::int32_t>& column)
{
    QADOGuard([&]() {
        std::vector<std::uint32_t> values;
        m_collection->GetParentMassCounts(values);
        Select(values);
        ToSigned(values, column);
    });
}

Available CTqfReadQuickInfo::HasQuickInfoColumn13()
{
    return QADOGuard([&]() { return Status(m_collection->HasParentMasses()); });
}

// Each row holds a list of any length; the outer list is selected and then each inner list is
// widened on its own.
void CTqfReadQuickInfo::GetQuickInfoColumn13(std::vector<std::vector<double>>& column)
{
    QADOGuard([&]() {
        std::vector<std::vector<float>> values;
        m_collection->GetParentMasses(values);
        Select(values);
        column.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            Widen(values[i], column[i]);
        }
    });
}

// Column 14 is always reported as NotSupported, and its getter leaves the caller's vector
// untouched.
Available CTqfReadQuickInfo::HasQuickInfoColumn14()
{
    return Available::NotSupported;
}

void CTqfReadQuickInfo::GetQuickInfoColumn14(std::vector<QADO::READ::UInt32Pair>&) {}

Available CTqfReadQuickInfo::HasEnhancedMSMSData()
{
    return QADOGuard([&]() { return Status(m_collection->HasEnhancedMSMSData()); });
}

// spectrumIndex is mapped through Row, so it refers to the same row as index spectrumIndex in the
// selected columns.
Available CTqfReadQuickInfo::GetEnhancedMSMSData(std::int32_t& recordIndex, QADO::READ::Int32Pair& secondPair,
                                                 QADO::READ::Int32Pair& firstPair, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() {
        return Status(m_collection->GetEnhancedMSMSData(recordIndex, secondPair, firstPair, Row(spectrumIndex)));
    });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSList1(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSList1(numbers, Row(spectrumIndex))); });
}

// The numbered list getters pair with the collection's calls in turn: odd numbers go to
// GetEnhancedMSMSList1 to 3, even numbers to GetEnhancedMSMSListOfLists1 to 3.
Available CTqfReadQuickInfo::GetEnhancedMSMSList2(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSListOfLists1(values, Row(spectrumIndex))); });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSList3(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSList2(numbers, Row(spectrumIndex))); });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSList4(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSListOfLists2(values, Row(spectrumIndex))); });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSList5(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSList3(numbers, Row(spectrumIndex))); });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSList6(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSListOfLists3(values, Row(spectrumIndex))); });
}

Available CTqfReadQuickInfo::GetEnhancedMSMSTuples(std::vector<QADO::READ::FloatPair>& tuples,
                                                   std::uint32_t spectrumIndex)
{
    return QADOGuard([&]() { return Status(m_collection->GetEnhancedMSMSKeys(tuples, Row(spectrumIndex))); });
}

// This overload only asks whether the collection holds parameterId; nothing is read.
Available CTqfReadQuickInfo::GetQuickInfoExtra(std::int32_t parameterId)
{
    return QADOGuard([&]() { return Status(m_collection->HasParameter(parameterId)); });
}

// The value overloads map row through Row and return Yes only when the collection reports that it
// wrote a value.
Available CTqfReadQuickInfo::GetQuickInfoExtra(std::vector<double>& value, std::int32_t parameterId, std::uint32_t row)
{
    return QADOGuard([&]() { return Status(m_collection->GetParameterValue(value, parameterId, Row(row))); });
}

Available CTqfReadQuickInfo::GetQuickInfoExtra(double& value, std::int32_t parameterId, std::uint32_t row)
{
    return QADOGuard([&]() { return Status(m_collection->GetParameterValue(value, parameterId, Row(row))); });
}

Available CTqfReadQuickInfo::GetQuickInfoExtra(std::int32_t& value, std::int32_t parameterId, std::uint32_t row)
{
    return QADOGuard([&]() { return Status(m_collection->GetParameterValue(value, parameterId, Row(row))); });
}

}  // namespace KVRA::QADO::TQF
