/*
 * Builds a column-oriented view of a quick info table and joins it with the enhanced MS/MS records
 * kept in the analysis directory's extension file. The constructor walks the table once, copying
 * each entry's values into one vector per column, deriving availability from the entry flags, and
 * matching entries to records by spectrum number. Each HasQuickInfoColumn method reports
 * availability from those flags or from the copied codes, and the matching getter copies the
 * column out. The per-spectrum record getters resolve an entry index to its record through
 * RecordOf, which throws for an index beyond the table.
 */
#include "qadozek/ZekReadQuickInfo.h"

#include <algorithm>
#include <cmath>

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "tqflib/TqfAnalysisExtension.h"
#include "ztl/NumericConversion.h"

namespace KVRA::QADO::ZEK {

namespace {

// The file name is checked for in the analysis directory before the container's extension reader
// is opened.
constexpr const char* kExtensionFileName = "extension.tqf";
// Error code passed with the invalid index exception that RecordOf throws.
constexpr std::int32_t kInvalidIndex = 32;
// Marks a code that was out of range; the polarity and scan mode availability checks look for any
// entry with a different value.
constexpr std::int32_t kUnknownCode = 255;

// A stored code rounded to the nearest integer; 255 outside 0..`highest`.
std::int32_t RoundedCode(double value, std::int32_t highest)
{
    // Adding 0.5 before truncating rounds half up for non-negative values. With highest 3, a
    // stored 2.6 becomes 3, while 3.7 becomes 4 and is reported as 255.
    const auto rounded = KVRA::ZTL::GENERIC::TruncateToInteger<std::int32_t>(value + 0.5);
    return rounded >= 0 && rounded <= highest ? rounded : kUnknownCode;
}

// Maps a flag to Yes or No, so callers of this helper never report NotSupported.
Available HasIf(bool flag)
{
    return flag ? Available::Yes : Available::No;
}

// The enhanced MS/MS records of "extension.tqf", read through the container's extension reader, each
// with the spectrum id (record number) it belongs to.
bool ReadExtensionFile(const std::string& directory, std::vector<EnhancedMSMSDataEx>& records,
                       std::vector<std::uint32_t>& spectrumIds)
{
    // No reader means no records; the caller has already checked that the file exists.
    const auto reader = TQF::CreateAnalysisReadExtension(directory);
    if (!reader) {
        return false;
    }
    TQF::AnonymousDataList list;
    // Only data stored under the enhanced MS/MS type GUID is taken.
    if (!reader->GetAnonymousData(list, EnhancedMSMSData::TypeGuidString())) {
        return false;
    }
    records.reserve(list.size());
    spectrumIds.reserve(list.size());
    // Records and spectrum ids are appended in list order, so position k of one vector pairs with
    // position k of the other.
    for (const auto& [spectrumId, record] : list) {
        EnhancedMSMSData data;
        // Each record is deserialized into a plain EnhancedMSMSData, which is then stored as the
        // extended type.
        record->Deserialize(data);
        records.emplace_back(data);
        spectrumIds.push_back(spectrumId);
    }
    return true;
}

}  // namespace

// Both outputs are emptied first and again on any failure, so false always leaves them empty and
// true leaves them the same length.
bool ReadEnhancedMSMSRecords(const std::string& directory, std::vector<EnhancedMSMSDataEx>& records,
                             std::vector<std::uint32_t>& spectrumIds)
{
    records.clear();
    spectrumIds.clear();
    // A missing file returns false before any reader is created.
    if (!IsExistingFile(JoinPathNoCase(directory, kExtensionFileName))) {
        return false;
    }
    try {
        // A read that succeeds but gives unequal lengths is treated like a failure.
        if (ReadExtensionFile(directory, records, spectrumIds) && records.size() == spectrumIds.size()) {
            return true;
        }
    } catch (const std::exception&) {
        // An extension file that cannot be opened or read holds no records.
    }
    records.clear();
    spectrumIds.clear();
    return false;
}

// Pairs each entry with a record index by walking both lists in step, so they must be in the same
// order. A record matches only when its id equals the entry's spectrum number at the cursor. For
// entries [1,2,3] and records [2,3] the result is [-1,0,1]. For entries [2,2] and records [2] it
// is [0,-1]. A record id that equals no entry number holds the cursor, so every later entry gets
// -1.
std::vector<std::int32_t> AssignRecordsToEntries(const std::vector<std::uint32_t>& entrySpectrumNumbers,
                                                 const std::vector<std::uint32_t>& recordSpectrumIds)
{
    std::vector<std::int32_t> indices;
    indices.reserve(entrySpectrumNumbers.size());
    std::size_t cursor = 0;
    for (const std::uint32_t number : entrySpectrumNumbers) {
        if (cursor < recordSpectrumIds.size() && recordSpectrumIds[cursor] == number) {
            indices.push_back(static_cast<std::int32_t>(cursor));
            ++cursor;
        } else {
            indices.push_back(-1);
        }
    }
    return indices;
}

// A null table is replaced by an empty one, so m_table can be dereferenced everywhere without a
// check.
CZekReadQuickInfo::CZekReadQuickInfo(QuickInfoTablePtr table, std::string analysisDirectory)
    : m_table(table ? std::move(table) : std::make_shared<QuickInfoTable>()),
      m_analysisDirectory(std::move(analysisDirectory))
{
    const std::size_t count = m_table->size();
    m_retentionTimes.reserve(count);
    m_valuesA.reserve(count);
    m_intervals.reserve(count);
    m_valuesE.reserve(count);
    m_valuesF.reserve(count);
    m_valueLists.reserve(count);
    m_msLevels.reserve(count);
    m_summaryCodes.reserve(count);
    std::vector<std::uint32_t> spectrumNumbers;
    spectrumNumbers.reserve(count);
    for (const QADOQuickInfo& entry : *m_table) {
        const auto& data = entry.data;
        m_retentionTimes.push_back(data.retentionTime);
        spectrumNumbers.push_back(data.spectrumNumber);
        m_valuesA.push_back(data.valueA);
        // The valueB/valueC pair is stored once and served as both column 4 and column 5.
        m_intervals.emplace_back(data.valueB, data.valueC);
        m_valuesE.push_back(data.valueE);
        m_valuesF.push_back(data.valueF);
        m_valueLists.push_back(data.valueList1);
        // The MS level is valueList1's length plus one: an entry with two values in valueList1
        // reports level 3.
        m_msLevels.push_back(static_cast<std::int32_t>(data.valueList1.size()) + 1);
        m_summaryCodes.push_back(static_cast<std::int32_t>(data.summaryCode));

        // The flags of the last entry remain.
        const auto& flags = entry.flags;
        // Slot 0 needs both of the first two flags1 bits and serves columns 4 and 5. Slot 2 serves
        // column 7, slot 3 column 6, slot 4 columns 12 and 13, and slot 5 column 2.
        m_available = {flags.flags1[0] && flags.flags1[1], flags.flags1[2], flags.flags1[3],
                       flags.flags2[0], flags.flags2[1], flags.flag3};

        // These three columns skip entries whose second list is too short.
        const auto& list = data.valueList2;
        if (list.size() > 2) {
            // Polarity accepts only 0 or 1 after rounding, and scan mode accepts 0..3. Any other
            // value is stored as 255.
            m_polarities.push_back(RoundedCode(list[2], 1));
        }
        if (list.size() > 3) {
            m_scanModes.push_back(RoundedCode(list[3], 3));
        }
        if (list.size() > 4) {
            m_furtherValues.push_back(list[4]);
        }
    }

    std::vector<std::uint32_t> recordSpectrumIds;
    // On failure m_records stays empty and m_recordIndex is never assigned, which RecordOf and
    // HasEnhancedMSMSData treat as no records.
    if (ReadEnhancedMSMSRecords(m_analysisDirectory, m_records, recordSpectrumIds)) {
        m_recordIndex = AssignRecordsToEntries(spectrumNumbers, recordSpectrumIds);
    }
}

// Everything is read in the constructor, and nothing here re-reads it.
Available CZekReadQuickInfo::Refresh()
{
    return Available::NotSupported;
}

// Counts table entries, so the result can exceed the length of columns 9 to 11.
std::uint32_t CZekReadQuickInfo::GetNumberOfEntries()
{
    return static_cast<std::uint32_t>(m_table->size());
}

Available CZekReadQuickInfo::HasQuickInfoColumn1()
{
    return Available::Yes;
}

void CZekReadQuickInfo::GetQuickInfoColumn1(std::vector<double>& column)
{
    column = m_retentionTimes;
}

Available CZekReadQuickInfo::HasQuickInfoColumn2()
{
    return HasIf(m_available[5]);
}

void CZekReadQuickInfo::GetQuickInfoColumn2(std::vector<std::int32_t>& column)
{
    column = m_summaryCodes;
}

Available CZekReadQuickInfo::HasQuickInfoColumn3()
{
    return Available::NotSupported;
}

// Leaves the output untouched.
void CZekReadQuickInfo::GetQuickInfoColumn3(std::vector<std::int32_t>&)
{
}

Available CZekReadQuickInfo::HasQuickInfoColumn4()
{
    return HasIf(m_available[0]);
}

void CZekReadQuickInfo::GetQuickInfoColumn4(std::vector<READ::DoublePair>& column)
{
    column = m_intervals;
}

Available CZekReadQuickInfo::HasQuickInfoColumn5()
{
    return HasIf(m_available[0]);
}

void CZekReadQuickInfo::GetQuickInfoColumn5(std::vector<READ::DoublePair>& column)
{
    column = m_intervals;
}

Available CZekReadQuickInfo::HasQuickInfoColumn6()
{
    return HasIf(m_available[3]);
}

void CZekReadQuickInfo::GetQuickInfoColumn6(std::vector<double>& column)
{
    column = m_valuesF;
}

Available CZekReadQuickInfo::HasQuickInfoColumn7()
{
    return HasIf(m_available[2]);
}

void CZekReadQuickInfo::GetQuickInfoColumn7(std::vector<double>& column)
{
    column = m_valuesE;
}

Available CZekReadQuickInfo::HasQuickInfoColumn8()
{
    return Available::Yes;
}

void CZekReadQuickInfo::GetQuickInfoColumn8(std::vector<double>& column)
{
    column = m_valuesA;
}

// Yes as soon as one entry holds a valid polarity; entries with 255 are still returned by the
// getter.
Available CZekReadQuickInfo::HasQuickInfoColumn9()
{
    return HasIf(std::any_of(m_polarities.begin(), m_polarities.end(), [](auto c) { return c != kUnknownCode; }));
}

void CZekReadQuickInfo::GetQuickInfoColumn9(std::vector<std::int32_t>& column)
{
    column = m_polarities;
}

// Yes as soon as one entry holds a scan mode in 0..3.
Available CZekReadQuickInfo::HasQuickInfoColumn10()
{
    return HasIf(std::any_of(m_scanModes.begin(), m_scanModes.end(), [](auto c) { return c != kUnknownCode; }));
}

void CZekReadQuickInfo::GetQuickInfoColumn10(std::vector<std::int32_t>& column)
{
    column = m_scanModes;
}

Available CZekReadQuickInfo::HasQuickInfoColumn11()
{
    // A NaN counts as a value.
    return HasIf(std::any_of(m_furtherValues.begin(), m_furtherValues.end(), [](double v) { return !(v == 0.0); }));
}

void CZekReadQuickInfo::GetQuickInfoColumn11(std::vector<double>& column)
{
    column = m_furtherValues;
}

Available CZekReadQuickInfo::HasQuickInfoColumn12()
{
    return HasIf(m_available[4]);
}

void CZekReadQuickInfo::GetQuickInfoColumn12(std::vector<std::int32_t>& column)
{
    column = m_msLevels;
}

Available CZekReadQuickInfo::HasQuickInfoColumn13()
{
    return HasIf(m_available[4]);
}

void CZekReadQuickInfo::GetQuickInfoColumn13(std::vector<std::vector<double>>& column)
{
    column = m_valueLists;
}

Available CZekReadQuickInfo::HasQuickInfoColumn14()
{
    return Available::NotSupported;
}

void CZekReadQuickInfo::GetQuickInfoColumn14(std::vector<READ::UInt32Pair>&)
{
}

// Yes when at least one entry was matched to a record. No when the extension file was missing or
// unreadable, or when no ids matched.
Available CZekReadQuickInfo::HasEnhancedMSMSData()
{
    return HasIf(std::any_of(m_recordIndex.begin(), m_recordIndex.end(), [](std::int32_t i) { return i != -1; }));
}

// Throws for any index at or beyond the table size, even when no records were loaded, and returns
// nullptr for an unmatched entry. The pointer refers into m_records and stays valid while that
// vector is unchanged.
const EnhancedMSMSDataEx* CZekReadQuickInfo::RecordOf(std::uint32_t spectrumIndex) const
{
    if (spectrumIndex >= m_table->size()) {
        throw CQADOInvalidIndexException(kInvalidIndex, __FILE__, __LINE__,
                                         "invalid quick info index : " + std::to_string(spectrumIndex) +
                                             " , maximum number of entries : " + std::to_string(m_table->size()));
    }
    if (m_recordIndex.empty() || m_recordIndex[spectrumIndex] == -1) {
        return nullptr;
    }
    return &m_records[static_cast<std::size_t>(m_recordIndex[spectrumIndex])];
}

// On No the three outputs are left untouched.
Available CZekReadQuickInfo::GetEnhancedMSMSData(std::int32_t& recordIndex, READ::Int32Pair& secondPair,
                                                 READ::Int32Pair& firstPair, std::uint32_t spectrumIndex)
{
    const EnhancedMSMSDataEx* record = RecordOf(spectrumIndex);
    if (record == nullptr) {
        return Available::No;
    }
    record->GetIndex(recordIndex);
    record->GetValuePairB(secondPair);
    record->GetValuePairA(firstPair);
    return Available::Yes;
}

// Shared path of the list getters: it resolves the record once and calls the given const getter on
// it, so the index check and the No for unmatched entries apply to every list alike.
template <class Out>
Available CZekReadQuickInfo::RecordField(Out& out, std::uint32_t spectrumIndex,
                                         void (EnhancedMSMSDataEx::*getter)(Out&) const) const
{
    const EnhancedMSMSDataEx* record = RecordOf(spectrumIndex);
    if (record == nullptr) {
        return Available::No;
    }
    (record->*getter)(out);
    return Available::Yes;
}

Available CZekReadQuickInfo::GetEnhancedMSMSList1(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return RecordField(numbers, spectrumIndex, &EnhancedMSMSDataEx::GetDoubles1);
}

Available CZekReadQuickInfo::GetEnhancedMSMSList2(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return RecordField(values, spectrumIndex, &EnhancedMSMSDataEx::GetVector1);
}

Available CZekReadQuickInfo::GetEnhancedMSMSList3(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return RecordField(numbers, spectrumIndex, &EnhancedMSMSDataEx::GetDoubles2);
}

Available CZekReadQuickInfo::GetEnhancedMSMSList4(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return RecordField(values, spectrumIndex, &EnhancedMSMSDataEx::GetVector2);
}

Available CZekReadQuickInfo::GetEnhancedMSMSList5(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex)
{
    return RecordField(numbers, spectrumIndex, &EnhancedMSMSDataEx::GetDoubles3);
}

Available CZekReadQuickInfo::GetEnhancedMSMSList6(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex)
{
    return RecordField(values, spectrumIndex, &EnhancedMSMSDataEx::GetVector3);
}

Available CZekReadQuickInfo::GetEnhancedMSMSTuples(std::vector<READ::FloatPair>& tuples, std::uint32_t spectrumIndex)
{
    return RecordField(tuples, spectrumIndex, &EnhancedMSMSDataEx::GetSpectrumTypeKeys);
}

// Every GetQuickInfoExtra overload reports NotSupported without touching its outputs.
Available CZekReadQuickInfo::GetQuickInfoExtra(std::int32_t)
{
    return Available::NotSupported;
}

Available CZekReadQuickInfo::GetQuickInfoExtra(std::vector<double>&, std::int32_t, std::uint32_t)
{
    return Available::NotSupported;
}

Available CZekReadQuickInfo::GetQuickInfoExtra(double&, std::int32_t, std::uint32_t)
{
    return Available::NotSupported;
}

Available CZekReadQuickInfo::GetQuickInfoExtra(std::int32_t&, std::int32_t, std::uint32_t)
{
    return Available::NotSupported;
}

}  // namespace KVRA::QADO::ZEK
