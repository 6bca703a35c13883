/*
 * Holds the quick-info rows of an analysis in columns, one vector per field, filled either from a
 * loaded quick-info table or from the analysis.tqf_xtr side file. Update rereads that file as it
 * grows. AppendRow, ReplaceRow and InsertRow all go through PutRow, so every column gets the same
 * fields in the same order. Validate then empties any column whose length differs from m_count, so
 * readers see each column either complete or not at all. Extension blobs are decoded into four
 * Decoded stores whose rows vectors map each row to a record index or to kNone, and m_inOrder
 * tells FindRow and InsertRow whether m_spectrumIndices may be binary-searched.
 */
#include "tqflib/TqfQuickInfoCollection.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "ztl/BinaryStream.h"

#include <algorithm>
#include <bit>
#include <cctype>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "tqfquickinfocollection";
// Marks a row that has no extension record of that kind.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::size_t kReserve = 1000;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A column that is one row short, or was emptied before, ends up empty rather than misaligned with
// m_count.
template <class Column>
void EmptyUnlessComplete(Column& column, std::uint32_t count)
{
    if (column.size() != count) {
        column.clear();
    }
}

}  // namespace

template <class Record>
const Record* CQuickInfoCollectionImpl::Decoded<Record>::At(std::uint32_t row) const
{
    // Returns null when nothing was decoded, the row is beyond the map, the row has no record, or
    // the stored index is beyond the records.
    if (records.empty() || row >= rows.size() || rows[row] == kNone || rows[row] >= records.size()) {
        return nullptr;
    }
    return &records[rows[row]];
}

CQuickInfoCollectionImpl::CQuickInfoCollectionImpl(const QuickInfoTableHead& head,
                                                   const std::vector<QuickInfoEntry>& entries)
    : m_timeBase(head.timeBase)
{
    // Rows built from a table get no extension records, so the four extension maps stay empty and
    // every extension getter returns false.
    for (const auto& entry : entries) {
        AppendRow(entry);
        ++m_count;
    }
    Validate();
}

CQuickInfoCollectionImpl::CQuickInfoCollectionImpl(const std::string& directory, std::int32_t timeBase,
                                                   bool compatibility, SideFileOpening opening,
                                                   const KVRA::ZTL::GENERIC::CGuid& expectedGuid)
    : m_file(std::make_unique<CAcquisitionReadableFile>(SideFileKind::QuickInfo)), m_timeBase(timeBase),
      m_compatibility(compatibility)
{
    m_file->ExpectGuid(expectedGuid);
    m_openCode = m_file->Open(directory, "analysis.tqf_xtr", opening);
    // On failure the collection stays empty and m_openCode keeps the error, which makes Update
    // return false until ReadPastOpeningRecords succeeds; only a wait-for-writer opening logs it,
    // as a warning.
    if (m_openCode != 0) {
        if (opening == SideFileOpening::WaitForWriter) {
            QADOLog::LogException(
                CQADOFileException(m_openCode, kSource, 56, m_file->GetFullPath(), "table open failed"),
                kQADOLogWarning);
        }
        return;
    }
    ReadEntries();
}

void CQuickInfoCollectionImpl::ReadEntries()
{
    m_spectrumIndices.reserve(kReserve);
    std::array<std::uint8_t, 20> head{};
    // The 20-byte head goes into a local buffer that is then dropped; only whether it was read is
    // kept.
    m_headRead = m_reader.ReadTolerant(m_file->GetFile(), RecordParser(kTypeQuickInfoHead, head.data(),
                                                                       head.size())) == kRecordRead;
    // Nobody will complete a head record that does not read: the entries after it are read all the same.
    if (m_headRead || m_file->IsReadPastDamage()) {
        Update();
    }
}

bool CQuickInfoCollectionImpl::ReadPastOpeningRecords()
{
    // A retry is possible only for a collection opened from a file whose open failed, and only
    // when that file manages to skip its opening records.
    if (!m_file || m_openCode == 0 || !m_file->ReadPastOpeningRecords()) {
        return false;
    }
    m_openCode = 0;
    ReadEntries();
    return true;
}

bool CQuickInfoCollectionImpl::Update()
{
    if (!m_file || m_openCode != 0) {
        return false;
    }
    // Reads records until one fails, so a later call picks up the records a writer has appended
    // since.
    for (;;) {
        QuickInfoEntry entry;
        std::vector<CBlobEntry> extensions;
        // The parser fills this iteration's entry and extensions; a row is appended only when the
        // reader reports the record as read.
        const auto parser = [&](CrcBufferAccess& payload, std::uint64_t at) {
            LoadQuickInfoRecord(CRecordView(std::span<const std::uint8_t>(payload.GetData()), at, "quick-info record"),
                                entry, extensions);
        };
        // A file that nobody appends to any more is read past its damaged records.
        std::uint64_t start = 0;
        if (m_reader.ReadTolerant(m_file->GetFile(), parser) != kRecordRead &&
            (!m_file->IsReadPastDamage() || m_reader.ReadNextIntact(m_file->GetFile(), parser, start) != kRecordRead)) {
            break;
        }
        AppendRow(entry);
        DecodeExtensions(extensions);
        ++m_count;
    }
    // Validate runs after each pass. The method returns true even when no record was read; false
    // means only a missing or unopened file.
    Validate();
    return true;
}

void CQuickInfoCollectionImpl::AppendRow(const QuickInfoEntry& entry)
{
    // The indices must be strictly increasing: spectrum ids 1, 2, 2 give indices 0, 1, 1 and turn
    // m_inOrder off, and only InsertRow recomputes it.
    m_inOrder = m_inOrder && (m_spectrumIndices.empty() || m_spectrumIndices.back() < entry.spectrumId - 1);
    m_spectrumIndices.push_back(entry.spectrumId - 1);
    // One entry with segment id 0 clears m_segmentFlag, and nothing in this file sets the flag
    // again.
    if (entry.segmentId == 0) {
        m_segmentFlag = false;
    }
    // The spectrum index is pushed above rather than in PutRow, so ReplaceRow leaves a row's
    // spectrum index unchanged.
    PutRow(entry, [](auto& column, auto value) { column.push_back(std::move(value)); });
}

template <class Put>
void CQuickInfoCollectionImpl::PutRow(const QuickInfoEntry& entry, Put put)
{
    // Taking a put callback lets appending and overwriting share one field list; a column added
    // here reaches AppendRow, ReplaceRow and, through AppendRow, InsertRow.
    const QuickInfoSummary summary = SummaryOfEntry(entry, m_timeBase);
    put(m_times, summary.time);
    put(m_segmentIndices, summary.segmentIndex);
    put(m_partBits, summary.partBits);
    put(m_positionRanges, std::pair(summary.firstPosition, summary.lastPosition));
    put(m_firstIntensities, summary.firstIntensity);
    put(m_largestIntensities, summary.largestIntensity);
    put(m_intensitySums, summary.intensitySum);
    put(m_polarities, summary.polarity);
    put(m_acquisitionModes, summary.acquisitionMode);
    put(m_parentMassCounts, std::uint32_t{entry.parentMassCount});
    put(m_scanModes, summary.scanMode);
    put(m_spectrumValues, summary.spectrumValue);
    put(m_parentMasses, entry.parentMasses);
}

void CQuickInfoCollectionImpl::DecodeExtensions(const std::vector<CBlobEntry>& extensions)
{
    // Each row first gets kNone in all four maps, so the maps stay as long as the other columns
    // even when a record has no extensions.
    m_msms.rows.push_back(kNone);
    m_ints.rows.push_back(kNone);
    m_doubles.rows.push_back(kNone);
    m_vectors.rows.push_back(kNone);
    const auto decode = [](auto& decoded, const CBlobEntry& extension) {
        // Capacity grows in steps of kReserve records.
        if (decoded.records.capacity() - decoded.records.size() < kReserve) {
            decoded.records.reserve(decoded.records.size() + kReserve);
        }
        // The row points at the record about to be appended; a second extension of the same kind
        // in one record overwrites this pointer, so the last one wins.
        decoded.rows.back() = static_cast<std::uint32_t>(decoded.records.size());
        decoded.records.emplace_back();
        KVRA::ZTL::GENERIC::IHeapBinary stream(extension.data.GetBuffer());
        decoded.records.back().Deserialize(stream);
    };
    for (const auto& extension : extensions) {
        // Extension kinds are matched on the upper-case GUID string; unknown kinds are skipped and
        // their rows keep kNone.
        const std::string type = Upper(extension.Guid().ToString());
        if (type == EnhancedMSMSDataEx::TypeGuidString()) {
            decode(m_msms, extension);
        } else if (type == ParameterValueCollectionEx<std::int32_t>::TypeGuidString()) {
            decode(m_ints, extension);
        } else if (type == ParameterValueCollectionEx<double>::TypeGuidString()) {
            decode(m_doubles, extension);
        } else if (type == ParameterValueCollectionEx<std::vector<double>>::TypeGuidString()) {
            decode(m_vectors, extension);
        }
    }
}

void CQuickInfoCollectionImpl::Validate()
{
    // Validate runs after every change to m_count, so a getter can compare a column's length with
    // m_count to tell whether the column is usable.
    EmptyUnlessComplete(m_spectrumIndices, m_count);
    EmptyUnlessComplete(m_segmentIndices, m_count);
    EmptyUnlessComplete(m_times, m_count);
    EmptyUnlessComplete(m_partBits, m_count);
    EmptyUnlessComplete(m_positionRanges, m_count);
    EmptyUnlessComplete(m_firstIntensities, m_count);
    EmptyUnlessComplete(m_largestIntensities, m_count);
    EmptyUnlessComplete(m_intensitySums, m_count);
    EmptyUnlessComplete(m_polarities, m_count);
    EmptyUnlessComplete(m_acquisitionModes, m_count);
    EmptyUnlessComplete(m_scanModes, m_count);
    EmptyUnlessComplete(m_spectrumValues, m_count);
    EmptyUnlessComplete(m_parentMassCounts, m_count);
    EmptyUnlessComplete(m_parentMasses, m_count);
    EmptyUnlessComplete(m_msms.rows, m_count);
    EmptyUnlessComplete(m_ints.rows, m_count);
    EmptyUnlessComplete(m_doubles.rows, m_count);
    EmptyUnlessComplete(m_vectors.rows, m_count);
}

bool CQuickInfoCollectionImpl::AnyFloat(const std::vector<float>& column)
{
    // A float column counts as set once any value differs from -1.
    return std::any_of(column.begin(), column.end(), [](float value) { return value != -1.0f; });
}

bool CQuickInfoCollectionImpl::AnySet(const std::vector<std::uint32_t>& column)
{
    // An integer column counts as set once any value differs from 255.
    return std::any_of(column.begin(), column.end(), [](std::uint32_t value) { return value != 255; });
}

bool CQuickInfoCollectionImpl::HasTimes() const
{
    // Times also need a nonzero time base, because each time is the time base multiplied by the
    // ticks.
    return m_timeBase != 0 && std::any_of(m_times.begin(), m_times.end(), [](std::int64_t t) { return t != 0; });
}

bool CQuickInfoCollectionImpl::HasPartBits() const
{
    return std::any_of(m_partBits.begin(), m_partBits.end(), [](std::uint32_t bits) { return bits != 0; });
}

bool CQuickInfoCollectionImpl::HasPositionRanges() const
{
    return std::any_of(m_positionRanges.begin(), m_positionRanges.end(),
                       [](const auto& range) { return range.first != -1.0f || range.second != -1.0f; });
}

bool CQuickInfoCollectionImpl::HasParentMasses() const
{
    return std::any_of(m_parentMasses.begin(), m_parentMasses.end(), [](const auto& list) { return !list.empty(); });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSData(std::int32_t& index, EnhancedMSMSPair& second,
                                                   EnhancedMSMSPair& first, std::uint32_t row) const
{
    // When the row has no MSMS record, the output arguments are left untouched and false is
    // returned.
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) {
        record.GetIndex(index);
        record.GetValuePairB(second);
        record.GetValuePairA(first);
    });
}

namespace {

void OnesForUnset(std::vector<std::int32_t>& numbers)
{
    // In compatibility mode, -1 entries in the first two lists are reported as 1.
    std::replace(numbers.begin(), numbers.end(), -1, 1);
}

}  // namespace

template <class Fn>
bool CQuickInfoCollectionImpl::WithMSMS(std::uint32_t row, Fn fn) const
{
    const auto* record = m_msms.At(row);
    if (record == nullptr) {
        return false;
    }
    fn(*record);
    return true;
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSList1(std::vector<std::int32_t>& out, std::uint32_t row) const
{
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) {
        record.GetDoubles1(out);
        if (m_compatibility) {
            OnesForUnset(out);
        }
    });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSList2(std::vector<std::int32_t>& out, std::uint32_t row) const
{
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) {
        record.GetDoubles2(out);
        if (m_compatibility) {
            OnesForUnset(out);
        }
    });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSList3(std::vector<std::int32_t>& out, std::uint32_t row) const
{
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) { record.GetDoubles3(out); });
}

bool CQuickInfoCollectionImpl::ParentMassLists(std::vector<EnhancedMSMSValues>& out, std::uint32_t row) const
{
    if (row >= m_parentMasses.size() || m_parentMasses[row].empty()) {
        return false;
    }
    out.clear();
    for (const float mass : m_parentMasses[row]) {
        out.push_back({mass});
    }
    return true;
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSListOfLists1(std::vector<EnhancedMSMSValues>& out,
                                                           std::uint32_t row) const
{
    // In compatibility mode, lists 1 and 2 come from the parent-masses column, one single-value
    // list per mass, rather than from the MSMS record; a row without masses returns false and
    // leaves out unchanged.
    return m_compatibility ? ParentMassLists(out, row)
                           : WithMSMS(row, [&](const EnhancedMSMSDataEx& record) { record.GetVector1(out); });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSListOfLists2(std::vector<EnhancedMSMSValues>& out,
                                                           std::uint32_t row) const
{
    return m_compatibility ? ParentMassLists(out, row)
                           : WithMSMS(row, [&](const EnhancedMSMSDataEx& record) { record.GetVector2(out); });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSListOfLists3(std::vector<EnhancedMSMSValues>& out,
                                                           std::uint32_t row) const
{
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) { record.GetVector3(out); });
}

bool CQuickInfoCollectionImpl::GetEnhancedMSMSKeys(std::vector<EnhancedMSMSTuple>& out, std::uint32_t row) const
{
    return WithMSMS(row, [&](const EnhancedMSMSDataEx& record) { record.GetSpectrumTypeKeys(out); });
}

bool CQuickInfoCollectionImpl::HasParameter(std::int32_t id) const
{
    // Searches every decoded record of the three parameter kinds, whichever row it belongs to.
    const auto holds = [id](const auto& decoded) {
        return std::any_of(decoded.records.begin(), decoded.records.end(), [id](const auto& record) {
            return std::any_of(record.begin(), record.end(), [id](const auto& pair) { return pair.first == id; });
        });
    };
    return holds(m_ints) || holds(m_doubles) || holds(m_vectors);
}

void CQuickInfoCollectionImpl::CheckRow(std::uint32_t row) const
{
    // Unlike the MSMS getters, which return false, the parameter getters throw for a row outside
    // the collection.
    if (row >= m_count) {
        throw CQADOInvalidIndexException(32, kSource, 330,
                                         "invalid quick info index : " + std::to_string(row) +
                                             " , maximum number of entries : " + std::to_string(m_count));
    }
}

bool CQuickInfoCollectionImpl::GetParameterValue(std::vector<double>& out, std::int32_t id, std::uint32_t row) const
{
    CheckRow(row);
    const auto* record = m_vectors.At(row);
    // Returns false both when the row has no record of this kind and when the record lacks the id.
    return record != nullptr && record->Find(out, id);
}

bool CQuickInfoCollectionImpl::GetParameterValue(double& out, std::int32_t id, std::uint32_t row) const
{
    CheckRow(row);
    const auto* record = m_doubles.At(row);
    return record != nullptr && record->Find(out, id);
}

bool CQuickInfoCollectionImpl::GetParameterValue(std::int32_t& out, std::int32_t id, std::uint32_t row) const
{
    CheckRow(row);
    const auto* record = m_ints.At(row);
    return record != nullptr && record->Find(out, id);
}

namespace {

bool SameBits(float a, float b)
{
    // Compares bit patterns, so identical NaNs compare equal and 0.0 differs from -0.0, unlike
    // float ==.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

bool QuickInfoSummary::operator==(const QuickInfoSummary& other) const
{
    // parentMassCount is not part of the summary; parent masses compare element by element and
    // must have equal length.
    return time == other.time && segmentIndex == other.segmentIndex && partBits == other.partBits &&
           SameBits(firstPosition, other.firstPosition) && SameBits(lastPosition, other.lastPosition) &&
           SameBits(firstIntensity, other.firstIntensity) && SameBits(largestIntensity, other.largestIntensity) &&
           SameBits(intensitySum, other.intensitySum) && polarity == other.polarity &&
           acquisitionMode == other.acquisitionMode && scanMode == other.scanMode &&
           SameBits(spectrumValue, other.spectrumValue) &&
           std::equal(parentMasses.begin(), parentMasses.end(), other.parentMasses.begin(), other.parentMasses.end(),
                      SameBits);
}

std::int64_t QuickInfoTime(std::int32_t timeBase, std::uint64_t ticks)
{
    // The multiplication is done unsigned so overflow wraps instead of being undefined; a negative
    // time base still comes out signed, for example -2 and 3 ticks give -6.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(timeBase)) * ticks);
}

bool CQuickInfoCollectionImpl::FindRow(std::uint32_t spectrumIndex, std::uint32_t& row) const
{
    const auto& numbers = m_spectrumIndices;
    // Binary search relies on m_inOrder; otherwise a linear scan finds the first row with that
    // index.
    const auto found = m_inOrder ? std::lower_bound(numbers.begin(), numbers.end(), spectrumIndex)
                                 : std::find(numbers.begin(), numbers.end(), spectrumIndex);
    if (found == numbers.end() || *found != spectrumIndex) {
        return false;
    }
    row = static_cast<std::uint32_t>(found - numbers.begin());
    return true;
}

bool CQuickInfoCollectionImpl::GetSummary(std::uint32_t row, QuickInfoSummary& summary) const
{
    const auto complete = [this](const auto& column) { return column.size() == m_count; };
    // Any column emptied by Validate makes every summary unavailable; m_parentMassCounts is not
    // required.
    if (row >= m_count || !complete(m_times) || !complete(m_segmentIndices) || !complete(m_partBits) ||
        !complete(m_positionRanges) || !complete(m_firstIntensities) || !complete(m_largestIntensities) ||
        !complete(m_intensitySums) || !complete(m_polarities) || !complete(m_acquisitionModes) ||
        !complete(m_scanModes) || !complete(m_spectrumValues) || !complete(m_parentMasses)) {
        return false;
    }
    summary.time = m_times[row];
    summary.segmentIndex = m_segmentIndices[row];
    summary.partBits = m_partBits[row];
    summary.firstPosition = m_positionRanges[row].first;
    summary.lastPosition = m_positionRanges[row].second;
    summary.firstIntensity = m_firstIntensities[row];
    summary.largestIntensity = m_largestIntensities[row];
    summary.intensitySum = m_intensitySums[row];
    summary.polarity = m_polarities[row];
    summary.acquisitionMode = m_acquisitionModes[row];
    summary.scanMode = m_scanModes[row];
    summary.spectrumValue = m_spectrumValues[row];
    summary.parentMasses = m_parentMasses[row];
    return true;
}

QuickInfoSummary SummaryOfEntry(const QuickInfoEntry& entry, std::int32_t timeBase)
{
    QuickInfoSummary summary;
    summary.time = QuickInfoTime(timeBase, entry.ticks);
    // Segment and spectrum ids count from 1, while the collection's indices count from 0.
    summary.segmentIndex = entry.segmentId - 1;
    summary.partBits = entry.partBits;
    summary.firstPosition = entry.firstPosition;
    summary.lastPosition = entry.lastPosition;
    summary.firstIntensity = entry.firstIntensity;
    summary.largestIntensity = entry.largestIntensity;
    summary.intensitySum = entry.intensitySum;
    summary.polarity = entry.polarity;
    summary.acquisitionMode = entry.acquisitionMode;
    summary.scanMode = entry.scanMode;
    summary.spectrumValue = entry.spectrumValue;
    summary.parentMasses = entry.parentMasses;
    return summary;
}

QuickInfoSummary CQuickInfoCollectionImpl::SummaryOf(const QuickInfoEntry& entry) const
{
    return SummaryOfEntry(entry, m_timeBase);
}

void CQuickInfoCollectionImpl::ReplaceRow(std::uint32_t row, const QuickInfoEntry& entry)
{
    CheckRow(row);
    // A column already emptied by Validate is left empty rather than being given a single value.
    const auto set = [this, row](auto& column, auto value) {
        if (column.size() == m_count) {
            column[row] = std::move(value);
        }
    };
    PutRow(entry, set);
    // The row's extension records are detached, not updated; the records themselves stay in their
    // stores.
    for (auto* decoded : {&m_msms.rows, &m_ints.rows, &m_doubles.rows, &m_vectors.rows}) {
        set(*decoded, kNone);
    }
}

void CQuickInfoCollectionImpl::InsertRow(const QuickInfoEntry& entry)
{
    const std::uint32_t number = entry.spectrumId - 1;
    // The position is computed before AppendRow, which may clear m_inOrder; when the rows are out
    // of order, the new row stays at the end.
    const auto at = m_inOrder ? std::lower_bound(m_spectrumIndices.begin(), m_spectrumIndices.end(), number) -
                                    m_spectrumIndices.begin()
                              : static_cast<std::ptrdiff_t>(m_spectrumIndices.size());
    // Appended as a row, then moved to its place in every column.
    const std::size_t rows = m_count + 1;
    AppendRow(entry);
    for (auto* decoded : {&m_msms.rows, &m_ints.rows, &m_doubles.rows, &m_vectors.rows}) {
        // kNone is pushed only into complete maps, so an emptied map is not revived with a single
        // entry.
        if (decoded->size() == m_count) {
            decoded->push_back(kNone);
        }
    }
    ++m_count;
    // Only full-length columns are rotated. For example, indices 0, 2, 5 and spectrum id 4 give
    // position 2, and rotating the appended 3 into place gives 0, 2, 3, 5.
    const auto moveLast = [at, rows](auto& column) {
        if (column.size() == rows) {
            std::rotate(column.begin() + at, column.end() - 1, column.end());
        }
    };
    moveLast(m_times);
    moveLast(m_spectrumIndices);
    moveLast(m_segmentIndices);
    moveLast(m_partBits);
    moveLast(m_positionRanges);
    moveLast(m_firstIntensities);
    moveLast(m_largestIntensities);
    moveLast(m_intensitySums);
    moveLast(m_polarities);
    moveLast(m_acquisitionModes);
    moveLast(m_scanModes);
    moveLast(m_spectrumValues);
    moveLast(m_parentMassCounts);
    moveLast(m_parentMasses);
    moveLast(m_msms.rows);
    moveLast(m_ints.rows);
    moveLast(m_doubles.rows);
    moveLast(m_vectors.rows);
    // Recomputed from scratch: sorted with no equal neighbours means strictly increasing, which
    // can turn ordering back on after an insert.
    m_inOrder = std::is_sorted(m_spectrumIndices.begin(), m_spectrumIndices.end()) &&
                std::adjacent_find(m_spectrumIndices.begin(), m_spectrumIndices.end()) == m_spectrumIndices.end();
    Validate();
}

}  // namespace KVRA::QADO::TQF
