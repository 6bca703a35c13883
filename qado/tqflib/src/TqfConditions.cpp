/*
 * Writes and reads the condition records of a record-based file: segment, analysis and spectrum
 * conditions and instrument info. CPlainTables creates its untyped, string and typed int, double
 * and text tables only on first use, and its getters prefer the untyped tables over the typed
 * ones. Segment conditions also keep tables per SpectrumTypeKey, with a sorted key index into
 * them. Each record's Size adds a fixed head to its children's sizes and checks that the total
 * fits 32 bits. Encode writes the size, tag, child offset and head fields, then the children, and
 * Load reads the head fields back and finds the children through a CChildMap.
 */
#include "tqflib/TqfConditions.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "calibration/ICalibrationTransformatorFactory.h"

#include <algorithm>
#include <limits>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "tqfconditions";
// Upper bound for the 16-bit length and count fields, checked before they are written.
constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();

template <class Table>
std::uint64_t SizeOf(const std::shared_ptr<Table>& table)
{
    // An absent table counts as zero bytes, so a table that was never created adds nothing to a
    // record size.
    return table ? table->Size() : 0;
}

template <class Table>
void EncodeIf(const std::shared_ptr<Table>& table, CRecordWriter& out)
{
    if (table) {
        table->Encode(out);
    }
}

template <class Table>
void LoadFirst(CChildMap& children, std::shared_ptr<Table>& table, bool extended = false)
{
    // A fresh table is built first only to learn its type code. The member is replaced only when a
    // child of that type exists and its header passes the check, so with no such child the
    // previous table, or null, stays in place.
    auto fresh = std::make_shared<Table>(extended);
    CRecordView child;
    if (children.TakeFirst(fresh->GetType(), child)) {
        CheckRecordHeader(child.Bytes().data(), fresh->GetType(), child.FileOffset());
        table = fresh;
        table->Load(child);
    }
}

template <class Table>
void ClearIf(const std::shared_ptr<Table>& table)
{
    if (table) {
        table->Clear();
    }
}

// The sizes are summed in 64 bits and only narrowed after CheckFits, so a sum such as 20 plus a 4
// GiB child is rejected instead of wrapping.
std::uint32_t FinalSize(std::uint64_t size, const char* what)
{
    CheckFits(size, std::numeric_limits<std::uint32_t>::max(), what);
    return static_cast<std::uint32_t>(size);
}

}  // namespace

// ---- plain tables

void CPlainTables::AddStrings(const AddList<std::string>& values)
{
    if (!m_strings) {
        m_strings = std::make_shared<CStringTable>();
    }
    m_strings->AddStrings(values);
}

void CPlainTables::AddDoubles(const AddList<double>& values)
{
    // Doubles and ints go into the same untyped table, which is shared with AddInts.
    if (!m_untyped) {
        m_untyped = std::make_shared<CUntypedTable>();
    }
    m_untyped->AddDoubles(values);
}

void CPlainTables::AddInts(const AddList<std::int32_t>& values)
{
    if (!m_untyped) {
        m_untyped = std::make_shared<CUntypedTable>();
    }
    m_untyped->AddInts(values);
}

// Returns a reference and creates the table when absent, so callers can always add through it.
CIntTable& CPlainTables::Int()
{
    if (!m_ints) {
        m_ints = std::make_shared<CIntTable>();
    }
    return *m_ints;
}

CDoubleTable& CPlainTables::Double()
{
    if (!m_doubles) {
        m_doubles = std::make_shared<CDoubleTable>();
    }
    return *m_doubles;
}

CTextTable& CPlainTables::Text()
{
    if (!m_texts) {
        m_texts = std::make_shared<CTextTable>();
    }
    return *m_texts;
}

void CPlainTables::GetStringArrays(GetList<std::vector<std::string>>& out) const
{
    if (m_texts) {
        m_texts->GetArrays(out);
    }
}

void CPlainTables::GetDoubleArrays(GetList<std::vector<double>>& out) const
{
    if (m_doubles) {
        m_doubles->GetArrays(out);
    }
}

void CPlainTables::GetIntArrays(GetList<std::vector<std::int32_t>>& out) const
{
    if (m_ints) {
        m_ints->GetArrays(out);
    }
}

// An existing untyped string table takes priority, and it is read only when a parameter type list
// is set. Otherwise out is left as it was. Typed text scalars are used only when no untyped string
// table exists, and out is never cleared here.
void CPlainTables::GetStrings(GetList<std::string>& out) const
{
    if (m_strings) {
        if (m_types) {
            m_strings->GetStrings(out);
        }
    } else if (m_texts) {
        m_texts->GetScalars(out);
    }
}

void CPlainTables::GetDoubles(GetList<double>& out) const
{
    // The untyped table needs the parameter type list to return doubles. Without that list, out is
    // left untouched and the typed table is not consulted.
    if (m_untyped) {
        if (m_types) {
            m_untyped->GetDoubles(out, *m_types);
        }
    } else if (m_doubles) {
        m_doubles->GetScalars(out);
    }
}

void CPlainTables::GetInts(GetList<std::int32_t>& out) const
{
    if (m_untyped) {
        if (m_types) {
            m_untyped->GetInts(out, *m_types);
        }
    } else if (m_ints) {
        m_ints->GetScalars(out);
    }
}

std::uint64_t CPlainTables::UntypedSize() const
{
    return SizeOf(m_untyped) + SizeOf(m_strings);
}

std::uint64_t CPlainTables::TypedSize() const
{
    return SizeOf(m_ints) + SizeOf(m_doubles) + SizeOf(m_texts);
}

// Untyped tables are written in the same order their sizes are summed in UntypedSize.
void CPlainTables::EncodeUntyped(CRecordWriter& out) const
{
    EncodeIf(m_untyped, out);
    EncodeIf(m_strings, out);
}

void CPlainTables::EncodeTyped(CRecordWriter& out) const
{
    EncodeIf(m_ints, out);
    EncodeIf(m_doubles, out);
    EncodeIf(m_texts, out);
}

void CPlainTables::LoadUntyped(CChildMap& children)
{
    LoadFirst(children, m_untyped);
    LoadFirst(children, m_strings);
}

void CPlainTables::LoadTyped(CChildMap& children)
{
    LoadFirst(children, m_ints);
    LoadFirst(children, m_doubles);
    LoadFirst(children, m_texts);
}

// Tables are emptied but not released. For example, after Clear, GetStrings still prefers the
// empty m_strings over m_texts.
void CPlainTables::Clear()
{
    ClearIf(m_untyped);
    ClearIf(m_strings);
    ClearIf(m_ints);
    ClearIf(m_doubles);
    ClearIf(m_texts);
}

// ---- segment condition

bool FindKeyIndex(const KeyIndexList& list, const SpectrumTypeKey& requested, std::uint32_t& index)
{
    // The first entry whose key merges validly with the requested key wins. The list is kept
    // sorted, so that is the smallest compatible key. On a miss, index is left unchanged.
    for (const auto& [key, position] : list) {
        if (SpectrumTypeKey::Merge(key, requested).IsValid()) {
            index = position;
            return true;
        }
    }
    return false;
}

template <class Table>
Table& CSegmentConditionImpl::Keyed<Table>::For(const SpectrumTypeKey& key)
{
    Table* table = nullptr;
    for (const auto& [stored, position] : keys) {
        if (stored == key) {
            table = tables[position].get();
            break;
        }
    }
    if (table == nullptr) {
        // New keyed tables are built with the extended flag. A table's position in tables never
        // changes, so each stored index stays valid.
        tables.push_back(std::make_shared<Table>(true));
        keys.emplace_back(key, static_cast<std::uint32_t>(tables.size() - 1));
        table = tables.back().get();
    }
    // The key is set again even on an existing table.
    table->SetKey(key);
    // Only the key index is re-sorted, to keep the order FindKeyIndex relies on. The tables keep
    // their insertion order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return *table;
}

template <class Table>
const Table* CSegmentConditionImpl::Keyed<Table>::Find(const SpectrumTypeKey& key) const
{
    std::uint32_t index = 0;
    // The index is bounds-checked, so a stale key entry yields null instead of an out-of-range
    // access.
    return FindKeyIndex(keys, key, index) && index < tables.size() ? tables[index].get() : nullptr;
}

CSegmentConditionImpl::CSegmentConditionImpl(ParameterTypeListPtr types) : m_plain(std::move(types))
{
    m_untypedExt.tables.reserve(4);
    m_stringExt.tables.reserve(4);
    m_intExt.tables.reserve(4);
    m_doubleExt.tables.reserve(4);
    m_textExt.tables.reserve(4);
}

// Keyed tables and their key index are kept and only emptied, so a later For with the same key
// reuses the same table.
void CSegmentConditionImpl::Clear()
{
    creationValue = 0;
    segmentId = 0;
    m_plain.Clear();
    const auto clearAll = [](auto& keyed) {
        for (const auto& table : keyed.tables) {
            table->Clear();
        }
    };
    clearAll(m_untypedExt);
    clearAll(m_stringExt);
    clearAll(m_intExt);
    clearAll(m_doubleExt);
    clearAll(m_textExt);
}

void CSegmentConditionImpl::AddStringArrays(const StringArrays& values, const SpectrumTypeKey& key)
{
    m_textExt.For(key).AddArrays(values);
}

void CSegmentConditionImpl::AddDoubleArrays(const DoubleArrays& values, const SpectrumTypeKey& key)
{
    m_doubleExt.For(key).AddArrays(values);
}

void CSegmentConditionImpl::AddIntArrays(const IntArrays& values, const SpectrumTypeKey& key)
{
    m_intExt.For(key).AddArrays(values);
}

void CSegmentConditionImpl::AddStrings(const AddList<std::string>& values, const SpectrumTypeKey& key)
{
    m_stringExt.For(key).AddStrings(values);
}

void CSegmentConditionImpl::AddDoubles(const AddList<double>& values, const SpectrumTypeKey& key)
{
    m_untypedExt.For(key).AddDoubles(values);
}

void CSegmentConditionImpl::AddInts(const AddList<std::int32_t>& values, const SpectrumTypeKey& key)
{
    m_untypedExt.For(key).AddInts(values);
}

void CSegmentConditionImpl::GetStringArrays(GetList<std::vector<std::string>>& out, const SpectrumTypeKey& key) const
{
    // Array getters clear out first, so an unknown key yields an empty list.
    out.clear();
    if (const auto* table = m_textExt.Find(key)) {
        table->GetArrays(out);
    }
}

void CSegmentConditionImpl::GetDoubleArrays(GetList<std::vector<double>>& out, const SpectrumTypeKey& key) const
{
    out.clear();
    if (const auto* table = m_doubleExt.Find(key)) {
        table->GetArrays(out);
    }
}

void CSegmentConditionImpl::GetIntArrays(GetList<std::vector<std::int32_t>>& out, const SpectrumTypeKey& key) const
{
    out.clear();
    if (const auto* table = m_intExt.Find(key)) {
        table->GetArrays(out);
    }
}

void CSegmentConditionImpl::GetStrings(GetList<std::string>& out, const SpectrumTypeKey& key) const
{
    // Prefers the keyed untyped string table and falls back to typed text scalars. Out is cleared
    // only when neither table exists for the key.
    if (const auto* table = m_stringExt.Find(key)) {
        table->GetStrings(out);
    } else if (const auto* typed = m_textExt.Find(key)) {
        typed->GetScalars(out);
    } else {
        out.clear();
    }
}

void CSegmentConditionImpl::GetDoubles(GetList<double>& out, const SpectrumTypeKey& key) const
{
    // When an untyped table matches but no parameter type list is set, out is left unchanged and
    // the typed table is not tried.
    if (const auto* table = m_untypedExt.Find(key)) {
        if (m_plain.Types()) {
            table->GetDoubles(out, *m_plain.Types());
        }
    } else if (const auto* typed = m_doubleExt.Find(key)) {
        typed->GetScalars(out);
    } else {
        out.clear();
    }
}

void CSegmentConditionImpl::GetInts(GetList<std::int32_t>& out, const SpectrumTypeKey& key) const
{
    if (const auto* table = m_untypedExt.Find(key)) {
        if (m_plain.Types()) {
            table->GetInts(out, *m_plain.Types());
        }
    } else if (const auto* typed = m_intExt.Find(key)) {
        typed->GetScalars(out);
    } else {
        out.clear();
    }
}

void CSegmentConditionImpl::GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& out) const
{
    out.clear();
    // Keys are gathered from all five indexes, then sorted and deduplicated. A key used by several
    // table kinds is therefore reported once.
    for (const KeyIndexList* list : {&m_untypedExt.keys, &m_stringExt.keys, &m_intExt.keys, &m_doubleExt.keys,
                                     &m_textExt.keys}) {
        for (const auto& pair : *list) {
            out.push_back(pair.first);
        }
    }
    std::stable_sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::uint32_t CSegmentConditionImpl::Size() const
{
    // The 20-byte head holds the size, the tag, the child offset at byte 8, the creation value at
    // byte 12 and the segment id at byte 16.
    std::uint64_t size = 20 + m_plain.UntypedSize() + m_plain.TypedSize();
    const auto add = [&size](const auto& keyed) {
        for (const auto& table : keyed.tables) {
            size += table->Size();
        }
    };
    add(m_untypedExt);
    add(m_stringExt);
    add(m_intExt);
    add(m_doubleExt);
    add(m_textExt);
    // The label names the record in the error raised when the size does not fit 32 bits.
    return FinalSize(size, "segment condition");
}

void CSegmentConditionImpl::Encode(CRecordWriter& out) const
{
    const std::uint32_t size = Size();
    out.Put(size);
    out.Put(MakeTag(kTypeSegmentCondition));
    // The child offset is 20 when children follow the head and 0 when the record is only its head.
    // For example, a condition with no tables has size 20 and offset 0.
    out.Put(std::uint32_t{size > 20 ? 20u : 0u});
    out.Put(creationValue);
    out.Put(segmentId);
    // Children are written as plain untyped, plain typed, then each keyed group in turn.
    m_plain.EncodeUntyped(out);
    m_plain.EncodeTyped(out);
    const auto encodeAll = [&out](const auto& keyed) {
        for (const auto& table : keyed.tables) {
            table->Encode(out);
        }
    };
    encodeAll(m_untypedExt);
    encodeAll(m_stringExt);
    encodeAll(m_intExt);
    encodeAll(m_doubleExt);
    encodeAll(m_textExt);
}

void CSegmentConditionImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    creationValue = record.U32(12);
    segmentId = record.U32(16);
    // The plain tables take the first child of each of their types before the keyed groups collect
    // all remaining children of theirs.
    CChildMap children(record, record.U32(8));
    m_plain.LoadUntyped(children);
    m_plain.LoadTyped(children);
    const auto loadAll = [&children](auto& keyed) {
        using Table = typename std::decay_t<decltype(keyed.tables)>::value_type::element_type;
        // Keyed tables are replaced wholesale, unlike plain tables, which keep their previous
        // table when no child exists.
        keyed.tables.clear();
        // A temporary extended table is built only to read its type code.
        const std::uint16_t type = Table(true).GetType();
        for (const CRecordView& child : children.TakeAll(type)) {
            CheckRecordHeader(child.Bytes().data(), type, child.FileOffset());
            auto table = std::make_shared<Table>(true);
            table->Load(child);
            keyed.tables.push_back(table);
        }
    };
    loadAll(m_untypedExt);
    loadAll(m_stringExt);
    loadAll(m_intExt);
    loadAll(m_doubleExt);
    loadAll(m_textExt);
    // The key index is rebuilt from the keys stored in the loaded tables, with positions in load
    // order.
    RebuildKeyIndex();
}

void CSegmentConditionImpl::RebuildKeyIndex()
{
    const auto rebuild = [](auto& keyed) {
        keyed.keys.clear();
        for (std::size_t i = 0; i < keyed.tables.size(); ++i) {
            keyed.keys.emplace_back(keyed.tables[i]->GetKey(), static_cast<std::uint32_t>(i));
        }
        std::stable_sort(keyed.keys.begin(), keyed.keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    };
    rebuild(m_untypedExt);
    rebuild(m_stringExt);
    rebuild(m_intExt);
    rebuild(m_doubleExt);
    rebuild(m_textExt);
}

// ---- analysis condition

std::uint32_t CAnalysisConditionImpl::Size() const
{
    // Only typed tables are written after the 20-byte head.
    return FinalSize(20 + m_plain.TypedSize(), "analysis condition");
}

void CAnalysisConditionImpl::Encode(CRecordWriter& out) const
{
    const std::uint32_t size = Size();
    out.Put(size);
    out.Put(MakeTag(kTypeAnalysisCondition));
    out.Put(std::uint32_t{size > 20 ? 20u : 0u});
    // Zero words fill the head fields at bytes 12 and 16.
    out.Put(std::uint32_t{0});
    out.Put(std::uint32_t{0});
    m_plain.EncodeTyped(out);
}

void CAnalysisConditionImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    // Only the typed children are read, and the head fields after the child offset are ignored.
    CChildMap children(record, record.U32(8));
    m_plain.LoadTyped(children);
}

// ---- blob entries and instrument info

KVRA::ZTL::GENERIC::CGuid CBlobEntry::Guid() const
{
    KVRA::ZTL::GENERIC::CGuid::Bytes bytes{};
    // The GUID occupies bytes 8 to 23 of the 24-byte entry head.
    std::copy_n(head.begin() + 8, 16, bytes.begin());
    return KVRA::ZTL::GENERIC::CGuid::FromBytes(bytes);
}

void CBlobEntry::Encode(CRecordWriter& out) const
{
    // The total entry size must fit the 16-bit field. The head is written as stored, then its
    // first four bytes are overwritten with the size and a data offset of 24, so the stored head
    // itself never changes.
    CheckFits(Size(), kU16, "blob entry size");
    const std::size_t start = out.Size();
    out.PutBytes(head.data(), head.size());
    out.PutAt(start, static_cast<std::uint16_t>(Size()));
    out.PutAt(start + 2, std::uint16_t{24});
    out.PutBytes(data.GetBuffer().data(), data.GetLength());
}

void CBlobEntry::Load(const CRecordView& entry)
{
    // The data offset at bytes 2 to 3 must lie between 24 and the entry size. The data runs from
    // that offset to the end, so any bytes between 24 and the offset are dropped. For example, a
    // 40-byte entry with offset 24 holds 16 data bytes.
    const std::uint64_t dataOffset = entry.U16(2);
    if (dataOffset < 24 || dataOffset > entry.Size()) {
        entry.Fail("blob entry of " + std::to_string(entry.Size()) + " bytes with its data at " +
                   std::to_string(dataOffset));
    }
    const auto headBytes = entry.Part(0, 24, 1);
    std::copy(headBytes.begin(), headBytes.end(), head.begin());
    const auto bytes = entry.Part(dataOffset, entry.Size() - dataOffset, 1);
    data.Clear();
    if (!bytes.empty()) {
        data.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
}

void CInstrumentInfoImpl::SetAll(const WRITE::InstrumentInfoValues& values)
{
    m_value1 = values.value1;
    m_value2 = values.value2;
    m_texts = {values.text1, values.text2, values.text3};
}

std::uint32_t CInstrumentInfoImpl::Size() const
{
    // The 40-byte head holds the size and tag, two values at bytes 8 and 12, three text offsets,
    // the block offset at 28, three 16-bit text lengths and the block count at 38. Each non-empty
    // text adds its length plus a terminator, and an empty text adds nothing.
    std::uint64_t size = 40;
    for (const auto& text : m_texts) {
        size += text.empty() ? 0 : text.size() + 1;
    }
    for (const auto& block : m_blocks) {
        size += block.Size();
    }
    return FinalSize(size, "instrument info");
}

void CInstrumentInfoImpl::Encode(CRecordWriter& out) const
{
    for (const auto& text : m_texts) {
        // All length and count limits are checked before the first byte is written.
        CheckFits(text.empty() ? 0 : text.size() + 1, kU16, "instrument text length");
    }
    CheckFits(m_blocks.size(), kU16, "number of instrument blocks");
    const std::uint32_t size = Size();
    out.Put(size);
    out.Put(MakeTag(kTypeInstrumentInfo));
    out.Put(m_value1);
    out.Put(m_value2);
    // Texts follow the head back to back, and an empty text gets offset 0. For example, texts
    // "ab", "" and "xyz" get offsets 40, 0 and 43, and the blocks start at 47.
    std::uint32_t offset = 40;
    for (const auto& text : m_texts) {
        out.Put(text.empty() ? 0u : offset);
        offset += text.empty() ? 0 : static_cast<std::uint32_t>(text.size() + 1);
    }
    out.Put(m_blocks.empty() ? 0u : offset);
    for (const auto& text : m_texts) {
        out.Put(static_cast<std::uint16_t>(text.empty() ? 0 : text.size() + 1));
    }
    out.Put(static_cast<std::uint16_t>(m_blocks.size()));
    for (const auto& text : m_texts) {
        out.PutText(text);
    }
    for (const auto& block : m_blocks) {
        block.Encode(out);
    }
}

void CInstrumentInfoImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    m_value1 = record.U32(8);
    m_value2 = record.U32(12);
    for (std::size_t i = 0; i < 3; ++i) {
        m_texts[i].clear();
        // Each text is read from the offset stored at 16 + 4i, with the length stored at 32 + 2i.
        record.ReadStringPart(m_texts[i], record.U32(16 + 4 * i), record.U16(32 + 2 * i));
    }
    m_blocks.clear();
    // Blocks are walked from the offset at byte 28, with the count at byte 38 and 24 as the entry
    // head size, each loaded as a CBlobEntry.
    record.WalkEntries(record.U32(28), record.U16(38), 24, "instrument block", [this](const CRecordView& entry) {
        m_blocks.emplace_back();
        m_blocks.back().Load(entry);
    });
}

// ---- spectrum condition

CSpectrumConditionImpl::CSpectrumConditionImpl(std::int32_t timeBase, ParameterTypeListPtr types)
    : m_timeBase(timeBase), m_plain(std::move(types))
{
}

void CSpectrumConditionImpl::Clear()
{
    segmentId = 0;
    spectrumId = 0;
    spectrumKind = 0;
    timeTicks = 0;
    // These one-byte fields reset to 255 and the spectrum value to -1.0, not to zero.
    polarity = acquisitionMode = scanMode = 255;
    spectrumValue = -1.0f;
    m_plain.Clear();
    // The calibration and MS/MS blocks are emptied but kept. After Clear, GetMSMSLevel therefore
    // returns 1 rather than 0.
    if (m_calibration) {
        m_calibration->data.clear();
    }
    if (m_msms) {
        m_msms->values.clear();
    }
}

void CSpectrumConditionImpl::SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& transformator)
{
    if (!m_calibration) {
        m_calibration = std::make_shared<CCalibrationBlock>();
    }
    // A null transformator still creates an empty calibration block, which is then encoded.
    if (transformator) {
        std::vector<unsigned char> blob;
        InternalTransformatorRegistry::GetFactory()->SerializeToBlob(transformator, blob);
        m_calibration->data.assign(blob.begin(), blob.end());
    }
}

void CSpectrumConditionImpl::SetParentMasses(const std::vector<float>& masses)
{
    if (!m_msms) {
        m_msms = std::make_shared<CMSMSParameterBlock>();
    }
    m_msms->values = masses;
}

void CSpectrumConditionImpl::GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& transformator) const
{
    if (!m_calibration) {
        // A missing calibration is only logged, and the transformator argument is left unchanged.
        QADOLog::LogException(CQADOCalibrationException(1, kSource, 640, "invalid calibration", 5), kQADOLogError);
        return;
    }
    const std::vector<unsigned char> blob(m_calibration->data.begin(), m_calibration->data.end());
    transformator = InternalTransformatorRegistry::GetFactory()->DeserializeFromBlob(blob);
}

void CSpectrumConditionImpl::GetMSMSLevel(std::uint32_t& level) const
{
    // The level is the number of parent masses plus one, so two masses give level 3. No MS/MS
    // block gives 0.
    level = m_msms ? static_cast<std::uint32_t>(m_msms->values.size() + 1) : 0;
}

void CSpectrumConditionImpl::GetParentMasses(std::vector<float>& masses) const
{
    masses = m_msms ? m_msms->values : std::vector<float>();
}

void CSpectrumConditionImpl::GetTimeTicks(std::int64_t& ticks) const
{
    // The product is taken in unsigned 64 bits, so it wraps instead of overflowing as a signed
    // value. For example, time base 100 and 5 ticks give 500.
    ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(m_timeBase)) * timeTicks);
}

std::uint32_t CSpectrumConditionImpl::Size() const
{
    // A 40-byte head, then the untyped tables, calibration and MS/MS blocks, then the typed
    // tables, in the same order Encode writes them.
    return FinalSize(40 + m_plain.UntypedSize() + (m_calibration ? m_calibration->Size() : 0) +
                         (m_msms ? m_msms->Size() : 0) + m_plain.TypedSize(),
                     "spectrum condition");
}

void CSpectrumConditionImpl::Encode(CRecordWriter& out) const
{
    const std::uint32_t size = Size();
    out.Put(size);
    out.Put(MakeTag(kTypeSpectrumCondition));
    out.Put(std::uint32_t{size > 40 ? 40u : 0u});
    out.Put(segmentId);
    out.Put(spectrumId);
    out.Put(spectrumKind);
    // Ticks take 8 bytes at offset 24, and the three mode bytes follow at 32, 33 and 34.
    out.Put(timeTicks);
    out.Put(polarity);
    out.Put(acquisitionMode);
    out.Put(scanMode);
    // A padding byte at 35 keeps the spectrum value at offset 36.
    out.Put(std::uint8_t{0});
    out.Put(spectrumValue);
    m_plain.EncodeUntyped(out);
    if (m_calibration) {
        m_calibration->Encode(out);
    }
    if (m_msms) {
        m_msms->Encode(out);
    }
    m_plain.EncodeTyped(out);
}

void CSpectrumConditionImpl::Load(const CRecordView& record)
{
    std::lock_guard lock(m_mutex);
    segmentId = record.U32(12);
    spectrumId = record.U32(16);
    spectrumKind = record.U32(20);
    timeTicks = record.U64(24);
    polarity = record.U8(32);
    acquisitionMode = record.U8(33);
    scanMode = record.U8(34);
    spectrumValue = record.F32(36);
    CChildMap children(record, record.U32(8));
    m_plain.LoadUntyped(children);
    CRecordView child;
    // Both blocks are reset before the search, so an absent child leaves them null, unlike the
    // plain tables.
    m_calibration.reset();
    if (children.TakeFirst(kTypeCalibrationBlock, child)) {
        CheckRecordHeader(child.Bytes().data(), kTypeCalibrationBlock, child.FileOffset() + kRecordHeadSize);
        m_calibration = std::make_shared<CCalibrationBlock>();
        m_calibration->Load(child);
    }
    m_msms.reset();
    // The MS/MS parent masses come from the first UInt32Array child left after the untyped tables.
    if (children.TakeFirst(kTypeUInt32Array, child)) {
        CheckRecordHeader(child.Bytes().data(), kTypeUInt32Array, child.FileOffset());
        m_msms = std::make_shared<CMSMSParameterBlock>();
        m_msms->Load(child);
    }
    m_plain.LoadTyped(children);
}

// ---- loading from the file

namespace {

template <class Object>
void LoadFromFile(CFileAccessLOWSTDIO& file, Object& object, std::uint16_t type, std::size_t headSize,
                  const char* what)
{
    // The record bytes are read before the object's lock is taken.
    const CRecordBytes bytes = ReadRecord(file, type, headSize);
    std::lock_guard lock(object.Mutex());
    object.Load(CRecordView(bytes, what));
}

}  // namespace

void LoadSegmentCondition(CFileAccessLOWSTDIO& file, CSegmentConditionImpl& object)
{
    LoadFromFile(file, object, kTypeSegmentCondition, 20, "segment condition");
}

void LoadAnalysisCondition(CFileAccessLOWSTDIO& file, CAnalysisConditionImpl& object)
{
    LoadFromFile(file, object, kTypeAnalysisCondition, 20, "analysis condition");
}

void LoadInstrumentInfo(CFileAccessLOWSTDIO& file, CInstrumentInfoImpl& object)
{
    LoadFromFile(file, object, kTypeInstrumentInfo, 40, "instrument info");
}

void LoadSpectrumCondition(CFileAccessLOWSTDIO& file, CSpectrumConditionImpl& object)
{
    LoadFromFile(file, object, kTypeSpectrumCondition, 40, "spectrum condition");
}

}  // namespace KVRA::QADO::TQF
