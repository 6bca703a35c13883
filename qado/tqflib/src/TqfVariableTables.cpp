/*
 * Serializes variable tables and related blocks to and from binary records, and turns stored
 * parameter definitions into definition entries. Each table computes its total Size() first, and
 * Encode writes that value as the record's first field. Encode then writes a common head through
 * EncodeHead, followed by fixed-layout entries. Load reverses this: LoadHead returns the entry
 * offset and count, and the entries are read from there, either directly or through WalkEntries.
 * Untyped tables hold raw 8-byte values that are only read as int32 or double through a
 * ParameterTypeList, which BuildParameterTypeList derives from a definition block, sorted by id.
 */
#include "tqflib/TqfVariableTables.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "ztl/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KVRA::QADO::TQF {

using KVRA::ZTL::GENERIC::DecodeLittleEndian;
using KVRA::ZTL::GENERIC::EncodeLittleEndian;

namespace {

constexpr const char* kSource = "tqfvariabletables";
// Limits for the 16-bit and 32-bit size, count and id fields written below.
constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

// Narrows a 64-bit byte total to the 32-bit record size field after CheckFits has checked it
// against kU32.
std::uint32_t RecordSize(std::uint64_t size, const char* what)
{
    CheckFits(size, kU32, what);
    return static_cast<std::uint32_t>(size);
}

// Stored length of an optional text including its terminating NUL: "" takes 0 bytes, "abc" takes
// 4.
std::uint64_t TextBytes(const std::string& text)
{
    return text.empty() ? 0 : text.size() + 1;
}

}  // namespace

// Packs the four key fields in the order polarity, acquisition mode, MS/MS level, scan mode,
// keeping only the low 8 bits of each; DecodeKeyBytes reads them back in the same order.
std::array<std::uint8_t, 4> EncodeKeyBytes(const SpectrumTypeKey& key)
{
    return {static_cast<std::uint8_t>(key.polarity), static_cast<std::uint8_t>(key.acquisitionMode),
            static_cast<std::uint8_t>(key.msmsLevel), static_cast<std::uint8_t>(key.scanMode)};
}

SpectrumTypeKey DecodeKeyBytes(const std::array<std::uint8_t, 4>& bytes)
{
    SpectrumTypeKey key;
    key.polarity = bytes[0];
    key.acquisitionMode = bytes[1];
    key.msmsLevel = bytes[2];
    key.scanMode = bytes[3];
    return key;
}

// Extended tables carry the 4-byte spectrum type key after the head; typed tables built with
// extended=true get types 0x21–0x23 and so fall in this range.
bool CVarTable::IsExtended() const noexcept
{
    return m_type == 0x000D || m_type == 0x000E || (m_type >= 0x0021 && m_type <= 0x0023);
}

// Head layout: record size, tag, head size, entry count, value type, a zero pad byte, then the key
// for extended types; LoadHead reads the head size back at offset 8, the count at 12 and the key
// at 16.
void CVarTable::EncodeHead(CRecordWriter& out, std::uint32_t size, std::size_t count, std::uint8_t valueType) const
{
    CheckFits(count, kU16, "number of table entries");
    out.Put(size);
    out.Put(MakeTag(m_type));
    out.Put(static_cast<std::uint32_t>(HeadSize()));
    out.Put(static_cast<std::uint16_t>(count));
    out.Put(valueType);
    out.Put(std::uint8_t{0});
    if (IsExtended()) {
        out.PutBytes(m_key.data(), m_key.size());
    }
}

// The head size written at offset 8 is returned as the offset of the first entry, paired with the
// 16-bit entry count.
std::pair<std::uint32_t, std::uint16_t> CVarTable::LoadHead(const CRecordView& view)
{
    view.Part(0, HeadSize(), 1);
    if (IsExtended()) {
        const auto key = view.Part(16, 4, 1);
        std::copy(key.begin(), key.end(), m_key.begin());
    }
    return {view.U32(8), view.U16(12)};
}

// ---- untyped values

void CUntypedTable::AddInts(const AddList<std::int32_t>& values)
{
    // Each value goes into a zero-initialised 8-byte slot, so an int32 fills the first 4 bytes
    // little-endian and leaves the rest zero.
    for (const auto& [id, value] : values) {
        Entry entry{id, {}};
        EncodeLittleEndian(value, entry.value.data());
        m_entries.push_back(entry);
    }
}

void CUntypedTable::AddDoubles(const AddList<double>& values)
{
    for (const auto& [id, value] : values) {
        Entry entry{id, {}};
        EncodeLittleEndian(value, entry.value.data());
        m_entries.push_back(entry);
    }
}

// Matches entries against the id-sorted type list like a merge and keeps only entries whose listed
// type equals wanted. When an entry's id is below the current list position, the scan restarts
// once from the list front, which handles unsorted or duplicate entry ids. Example with types
// {1,3,5} and entries {3,1}: id 3 matches at position 1, then id 1 sees 5 > 1, wraps to position 0
// and matches.
template <class V>
void CUntypedTable::Typed(GetList<V>& out, const ParameterTypeList& types, std::uint32_t wanted) const
{
    out.clear();
    if (types.empty()) {
        return;
    }
    std::size_t position = 0;
    bool wrapped = false;
    for (std::size_t e = 0; e < m_entries.size();) {
        const Entry& entry = m_entries[e];
        // List exhausted: the first time, restart from the front; if a restart has already
        // happened without a match, the entry has no definition and is skipped.
        if (position >= types.size()) {
            position = 0;
            if (wrapped) {
                ++e;
                continue;
            }
            wrapped = true;
        }
        const auto& [id, type] = types[position];
        if (id > entry.id) {
            // Only restart when the list can still contain this id, i.e. the smallest listed id is
            // not above it; otherwise the entry is dropped.
            if (!wrapped && types.front().first <= entry.id) {
                position = 0;
                wrapped = true;
                continue;
            }
            ++e;
        } else if (id == entry.id) {
            if (type == wanted) {
                out.emplace_back(entry.id, DecodeLittleEndian<V>(entry.value.data()));
            }
            // A match clears the restart flag so the next entry may wrap again.
            wrapped = false;
            ++position;
            ++e;
        } else {
            ++position;
        }
    }
}

void CUntypedTable::GetInts(GetList<std::int32_t>& out, const ParameterTypeList& types) const
{
    Typed(out, types, kVarInt32);
}

void CUntypedTable::GetDoubles(GetList<double>& out, const ParameterTypeList& types) const
{
    Typed(out, types, kVarReal64);
}

std::uint32_t CUntypedTable::Size() const
{
    // Fixed 10-byte entries (2-byte id plus 8-byte value); for example, 3 entries take HeadSize()
    // + 30 bytes.
    return RecordSize(HeadSize() + 10ull * m_entries.size(), "untyped table");
}

void CUntypedTable::Encode(CRecordWriter& out) const
{
    EncodeHead(out, Size(), m_entries.size(), 0);
    for (const Entry& entry : m_entries) {
        out.Put(entry.id);
        out.PutBytes(entry.value.data(), entry.value.size());
    }
}

void CUntypedTable::Load(const CRecordView& view)
{
    const auto [offset, count] = LoadHead(view);
    m_entries.clear();
    // A zero offset or zero count means an empty table, and no entry bytes are read.
    if (offset == 0 || count == 0) {
        return;
    }
    const auto bytes = view.Part(offset, count, 10);
    m_entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Entry i starts at byte 10*i of the entry area: the id is at +0 and the raw value at +2.
        m_entries[i].id = DecodeLittleEndian<std::uint16_t>(bytes.data() + 10 * i);
        std::memcpy(m_entries[i].value.data(), bytes.data() + 10 * i + 2, 8);
    }
}

void CUntypedTable::Clear()
{
    m_entries.clear();
    // Clearing also zeroes the spectrum type key.
    m_key = {};
}

// ---- strings

void CStringTable::AddStrings(const AddList<std::string>& values)
{
    // Appends the values in the given order, with no check for duplicate ids.
    m_entries.insert(m_entries.end(), values.begin(), values.end());
}

void CStringTable::GetStrings(GetList<std::string>& out) const
{
    out.assign(m_entries.begin(), m_entries.end());
}

std::uint32_t CStringTable::Size() const
{
    std::uint64_t size = HeadSize();
    for (const auto& entry : m_entries) {
        // Each entry has an 8-byte header plus its text; an empty text adds no bytes.
        size += 8 + TextBytes(entry.second);
    }
    return RecordSize(size, "string table");
}

void CStringTable::Encode(CRecordWriter& out) const
{
    // Every entry's size is checked against the 16-bit entry size field before any byte of the
    // record is written.
    for (const auto& entry : m_entries) {
        CheckFits(8 + TextBytes(entry.second), kU16, "string table entry size");
    }
    EncodeHead(out, Size(), m_entries.size(), 0);
    for (const auto& [id, text] : m_entries) {
        // For example, "abc" gives length 4 (with the NUL) and an entry size field of 12.
        const auto length = static_cast<std::uint16_t>(TextBytes(text));
        out.Put(static_cast<std::uint16_t>(8 + length));
        out.Put(id);
        out.Put(length);
        out.Put(std::uint16_t{0});
        out.PutText(text);
    }
}

void CStringTable::Load(const CRecordView& view)
{
    const auto [offset, count] = LoadHead(view);
    m_entries.clear();
    // Each entry needs at least its 8-byte header; the id is at +2, the text length at +4 and the
    // text at +8.
    view.WalkEntries(offset, count, 8, "string entry", [this](const CRecordView& entry) {
        std::string text;
        entry.ReadStringPart(text, 8, entry.U16(4));
        m_entries.emplace_back(entry.U16(2), std::move(text));
    });
}

void CStringTable::Clear()
{
    m_entries.clear();
    m_key = {};
}

// ---- typed values

template <class T>
constexpr std::uint8_t CTypedTable<T>::ValueType()
{
    // int32 and double map to their own value codes; any other T, which here is only std::string,
    // is stored as string.
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return kVarInt32;
    } else if constexpr (std::is_same_v<T, double>) {
        return kVarReal64;
    } else {
        return kVarString;
    }
}

// The type code is 0x10, or 0x20 when extended, plus 1 for int32, 2 for double and 3 for string;
// for example, an extended double table gets 0x22.
template <class T>
CTypedTable<T>::CTypedTable(bool extended) : CVarTable(static_cast<std::uint16_t>(
                                                 (extended ? 0x0020 : 0x0010) + (ValueType() == kVarInt32    ? 1
                                                                                 : ValueType() == kVarReal64 ? 2
                                                                                                             : 3)))
{
}

template <class T>
void CTypedTable<T>::AddScalars(const AddList<T>& values)
{
    for (const auto& [id, value] : values) {
        m_entries.push_back(Entry{id, kVarScalar, 1, {value}});
    }
}

template <class T>
void CTypedTable<T>::AddArrays(const AddList<std::vector<T>>& values)
{
    for (const auto& [id, list] : values) {
        // Only the stored count is clamped to 65535; the values keep their full length, and Encode
        // checks that length again.
        m_entries.push_back(Entry{id, kVarArray, static_cast<std::uint16_t>(std::min<std::size_t>(list.size(), kU16)),
                                  list});
    }
}

template <class T>
void CTypedTable<T>::GetScalars(GetList<T>& out) const
{
    out.clear();
    for (const Entry& entry : m_entries) {
        // An entry counts as a scalar only if its kind, count and actual number of values all
        // agree, so entries whose string values failed to load are left out.
        if (entry.kind == kVarScalar && entry.count == 1 && entry.values.size() == 1) {
            out.emplace_back(entry.id, entry.values.front());
        }
    }
}

template <class T>
void CTypedTable<T>::GetArrays(GetList<std::vector<T>>& out) const
{
    out.clear();
    for (const Entry& entry : m_entries) {
        if (entry.kind == kVarArray) {
            out.emplace_back(entry.id, entry.values);
        }
    }
}

template <class T>
std::uint64_t CTypedTable<T>::ValueBytes(const Entry& entry)
{
    // Every string takes its length plus one NUL, even when empty; this differs from TextBytes, so
    // that Load can recover empty elements by splitting.
    if constexpr (std::is_same_v<T, std::string>) {
        std::uint64_t bytes = 0;
        for (const auto& text : entry.values) {
            bytes += text.size() + 1;
        }
        return bytes;
    } else {
        return sizeof(T) * entry.values.size();
    }
}

template <class T>
std::uint32_t CTypedTable<T>::Size() const
{
    std::uint64_t size = HeadSize();
    for (const Entry& entry : m_entries) {
        size += 8 + ValueBytes(entry);
    }
    return RecordSize(size, "typed table");
}

template <class T>
void CTypedTable<T>::Encode(CRecordWriter& out) const
{
    for (const Entry& entry : m_entries) {
        // Both the value count and the entry byte size must fit the 16-bit fields before anything
        // is written.
        CheckFits(entry.values.size(), kU16, "number of values of a table entry");
        CheckFits(8 + ValueBytes(entry), kU16, "typed table entry size");
    }
    EncodeHead(out, Size(), m_entries.size(), ValueType());
    for (const Entry& entry : m_entries) {
        out.Put(static_cast<std::uint16_t>(8 + ValueBytes(entry)));
        out.Put(entry.id);
        out.Put(static_cast<std::uint16_t>(entry.values.size()));
        out.Put(entry.kind);
        out.Put(std::uint8_t{0});
        for (const T& value : entry.values) {
            if constexpr (std::is_same_v<T, std::string>) {
                out.PutBytes(value.data(), value.size());
                out.Put(std::uint8_t{0});
            } else {
                out.Put(value);
            }
        }
    }
}

template <class T>
void CTypedTable<T>::Load(const CRecordView& view)
{
    const auto [offset, count] = LoadHead(view);
    m_entries.clear();
    view.WalkEntries(offset, count, 8, "typed entry", [this](const CRecordView& entryView) {
        // The kind is read from byte 6 and the count from byte 4, matching the order Encode
        // writes.
        Entry entry{entryView.U16(2), entryView.U8(6), entryView.U16(4), {}};
        if constexpr (std::is_same_v<T, std::string>) {
            // The value area runs to the end of the entry and is split on NUL bytes; bytes after
            // the last NUL form no element.
            const auto bytes = entryView.Part(8, entryView.Size() - 8, 1);
            std::vector<std::string> texts;
            std::size_t begin = 0;
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                if (bytes[k] == 0) {
                    texts.emplace_back(reinterpret_cast<const char*>(bytes.data()) + begin, k - begin);
                    begin = k + 1;
                }
            }
            // Values are kept only if the element count matches the stored count; otherwise the
            // entry is stored with no values but with its id, kind and count.
            if (texts.size() == entry.count) {
                entry.values = std::move(texts);
            }
        } else {
            entry.values = KVRA::ZTL::GENERIC::DecodeLittleEndianValues<T>(entryView.Part(8, entry.count, sizeof(T)));
        }
        m_entries.push_back(std::move(entry));
    });
}

template <class T>
void CTypedTable<T>::Clear()
{
    m_entries.clear();
    m_key = {};
}

// Explicit instantiations for the three value types used by the tables.
template class CTypedTable<std::int32_t>;
template class CTypedTable<double>;
template class CTypedTable<std::string>;

// ---- MS/MS parameters and calibration blocks

std::uint32_t CMSMSParameterBlock::Size() const
{
    // A 16-byte head plus 4 bytes per float value.
    return RecordSize(16 + 4ull * values.size(), "MS/MS parameter block");
}

void CMSMSParameterBlock::Encode(CRecordWriter& out) const
{
    // The count is written as a single byte, so at most 255 values fit.
    CheckFits(values.size(), 255, "number of parent masses");
    out.Put(Size());
    out.Put(MakeTag(kTypeUInt32Array));
    out.Put(std::uint32_t{16});
    out.Put(static_cast<std::uint8_t>(values.size()));
    out.PutZeros(3);
    for (const float value : values) {
        out.Put(value);
    }
}

void CMSMSParameterBlock::Load(const CRecordView& view)
{
    values.clear();
    const std::uint32_t offset = view.U32(8);
    // The offset is read from byte 8 and the one-byte count from byte 12; a zero in either leaves
    // values empty.
    const std::uint8_t count = view.U8(12);
    if (offset != 0 && count != 0) {
        values = KVRA::ZTL::GENERIC::DecodeLittleEndianValues<float>(view.Part(offset, count, 4));
    }
}

std::uint32_t CCalibrationBlock::Size() const
{
    return RecordSize(12 + std::uint64_t{data.size()}, "calibration block");
}

void CCalibrationBlock::Encode(CRecordWriter& out) const
{
    out.Put(Size());
    out.Put(MakeTag(kTypeCalibrationBlock));
    out.Put(std::uint16_t{16});
    out.Put(std::uint16_t{0});
    out.PutBytes(data.data(), data.size());
}

void CCalibrationBlock::Load(const CRecordView& view)
{
    // The header fields take the first 12 bytes; a shorter record is passed to view.Fail.
    if (view.Size() < 12) {
        view.Fail("calibration block of " + std::to_string(view.Size()) + " bytes");
    }
    // Everything after the 12-byte header is kept as opaque data.
    const auto bytes = view.Part(12, view.Size() - 12, 1);
    data.assign(bytes.begin(), bytes.end());
}

// ---- parameter definitions

std::uint32_t CVarTabDescEntry::Size() const
{
    // A 20-byte fixed part (size, id, type, property, kind, pad, six 16-bit text offsets), then
    // the non-empty texts.
    std::uint64_t size = 20;
    for (const auto& text : texts) {
        size += TextBytes(text);
    }
    return RecordSize(size, "parameter definition");
}

void CVarTabDescEntry::Encode(CRecordWriter& out) const
{
    const std::uint32_t size = Size();
    CheckFits(size, kU16, "parameter definition entry size");
    out.Put(static_cast<std::uint16_t>(size));
    out.Put(id);
    out.Put(valueType);
    out.Put(valueProperty);
    out.Put(kind);
    out.Put(std::uint8_t{0});
    // Text offsets are relative to the entry start. For example, texts "Mass", "", "Da" get
    // offsets 20, 0, 25, because an empty text is written as offset 0 and takes no bytes.
    std::uint16_t offset = 20;
    for (const auto& text : texts) {
        out.Put(static_cast<std::uint16_t>(text.empty() ? 0 : offset));
        offset = static_cast<std::uint16_t>(offset + TextBytes(text));
    }
    for (const auto& text : texts) {
        out.PutText(text);
    }
}


void CVarTabDescEntry::Load(const CRecordView& entry)
{
    id = entry.U16(2);
    valueType = entry.U8(4);
    valueProperty = entry.U8(5);
    kind = entry.U8(6);
    std::vector<std::uint64_t> offsets(6);
    for (std::size_t i = 0; i < 6; ++i) {
        offsets[i] = entry.U16(8 + 2 * i);
    }
    // The length of each text is not stored; DerivedPartSizes derives it from the six offsets and
    // the entry size.
    const auto sizes = DerivedPartSizes(offsets, entry.Size());
    for (std::size_t i = 0; i < 6; ++i) {
        texts[i].clear();
        entry.ReadStringPart(texts[i], offsets[i], sizes[i]);
    }
}

std::uint32_t CVarTabDescBlock::Size() const
{
    std::uint64_t size = 12;
    for (const auto& entry : entries) {
        size += entry.Size();
    }
    return RecordSize(size, "parameter definitions");
}

void CVarTabDescBlock::Encode(CRecordWriter& out) const
{
    CheckFits(entries.size(), kU16, "number of parameter definitions");
    out.Put(Size());
    out.Put(MakeTag(kTypeParameterDefinitions));
    out.Put(std::uint16_t{12});
    out.Put(static_cast<std::uint16_t>(entries.size()));
    for (const auto& entry : entries) {
        entry.Encode(out);
    }
}

void CVarTabDescBlock::Load(const CRecordView& view)
{
    entries.clear();
    // The first entry offset is read from byte 8 and the entry count from byte 10; each entry must
    // have at least its 20-byte fixed part.
    view.WalkEntries(view.U16(8), view.U16(10), 20, "parameter definition", [this](const CRecordView& entry) {
        entries.emplace_back();
        entries.back().Load(entry);
    });
}

ParameterTypeList CVarTabDescBlock::BuildParameterTypeList() const
{
    ParameterTypeList list;
    for (const auto& entry : entries) {
        list.emplace_back(entry.id, entry.valueType);
    }
    // The stable sort by id keeps definitions with equal ids in block order; CUntypedTable::Typed
    // relies on this ascending id order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return list;
}

std::pair<std::uint8_t, std::uint8_t> StoredTypeOf(ParameterValueType type)
{
    switch (type) {
    case ParameterValueType::Int32:
        return {kVarInt32, kVarScalar};
    case ParameterValueType::Real64:
        return {kVarReal64, kVarScalar};
    case ParameterValueType::String:
        return {kVarString, kVarScalar};
    case ParameterValueType::VecInt32:
        return {kVarInt32, kVarArray};
    case ParameterValueType::VecReal64:
        return {kVarReal64, kVarArray};
    case ParameterValueType::VecString:
        return {kVarString, kVarArray};
    }
    // Enum values not listed in the switch map to kVarUnknown, which makes FillDefinitionEntry
    // return false.
    return {kVarUnknown, kVarScalar};
}

bool FillDefinitionEntry(CVarTabDescEntry& stored, const IParameterDefinitionEntry& entry, std::uint8_t valueType,
                         std::uint8_t kind)
{
    if (valueType == kVarUnknown) {
        return false;
    }
    const std::int32_t id = entry.GetParameterId();
    // The cast to uint32 turns a negative id into a large value, so it fails the 16-bit check
    // along with ids above 65535.
    CheckFits(static_cast<std::uint32_t>(id), kU16, "parameter id");
    stored.id = static_cast<std::uint16_t>(id);
    stored.valueType = valueType;
    stored.kind = kind;
    stored.texts = {};
    // The text slots are not in accessor order: slot 1 holds OptionalText2, slot 2 OptionalText1,
    // slot 4 OptionalText4 and slot 5 OptionalText3. BuildDefinition reads them back with the same
    // mapping.
    stored.texts[0] = entry.GetName();
    entry.GetOptionalText2(stored.texts[1]);
    entry.GetOptionalText1(stored.texts[2]);
    entry.GetAllowedValuesAsString(stored.texts[3]);
    entry.GetOptionalText4(stored.texts[4]);
    entry.GetOptionalText3(stored.texts[5]);
    std::int32_t property = 0;
    stored.valueProperty = 0;
    // Only property values 1, 2 and 255 are kept; a missing or different value is stored as 0.
    if (entry.GetOptionalNumber1(property) == ParameterStatusOk && (property == 1 || property == 2 || property == 255)) {
        stored.valueProperty = static_cast<std::uint8_t>(property);
    }
    return true;
}

namespace {

template <class T>
IParameterDefinitionEntryPtr BuildDefinition(const CVarTabDescEntry& stored)
{
    ParameterDefinitionRecord<T> record(stored.id, stored.texts[0]);
    if (!stored.texts[1].empty()) {
        record.SetOptionalText2(stored.texts[1]);
    }
    if (!stored.texts[2].empty()) {
        record.SetOptionalText1(stored.texts[2]);
    }
    if (!stored.texts[3].empty()) {
        record.SetAllowedValues(stored.texts[3]);
    }
    if (!stored.texts[4].empty()) {
        record.SetOptionalText4(stored.texts[4]);
    }
    if (!stored.texts[5].empty()) {
        record.SetOptionalText3(stored.texts[5]);
    }
    record.SetDefaultValue(T{});
    // A stored property of 0 or any other value leaves OptionalNumber1 unset.
    if (stored.valueProperty == 1 || stored.valueProperty == 2 || stored.valueProperty == 255) {
        record.SetOptionalNumber1(stored.valueProperty);
    }
    return MakeParameterDefinitionEntry(record);
}

}  // namespace

void ConvertDefinitionEntry(ParameterDefinitionCollectionAllTypes& map, const CVarTabDescEntry* stored)
{
    // An entry is rejected if it is null, has id 65535 or has an empty name.
    if (stored == nullptr || stored->id == 65535 || stored->texts[0].empty()) {
        throw CQADOContentException(18, kSource, 560, "invalid parameter definition entry");
    }
    IParameterDefinitionEntryPtr entry;
    const bool array = stored->kind == kVarArray;
    switch (stored->valueType) {
    case kVarInt32:
        entry = array ? BuildDefinition<std::vector<std::int32_t>>(*stored) : BuildDefinition<std::int32_t>(*stored);
        break;
    case kVarReal64:
        entry = array ? BuildDefinition<std::vector<double>>(*stored) : BuildDefinition<double>(*stored);
        break;
    // Any value type other than int32 or real64 is built as a string definition;
    // ConvertDefinitions only lets kVarString reach this branch.
    default:
        entry = array ? BuildDefinition<std::vector<std::string>>(*stored) : BuildDefinition<std::string>(*stored);
        break;
    }
    // An entry that map.Add refuses is reported by throwing, not by skipping it.
    if (!map.Add(entry)) {
        throw CQADOContentException(25, kSource, 577, "invalid key for parameter definition entry");
    }
}

void ConvertDefinitions(ParameterDefinitionCollectionAllTypes& map, const CVarTabDescBlock& block)
{
    // The map is cleared first. An exception from ConvertDefinitionEntry leaves it holding only
    // the entries converted before the failure.
    map.clear();
    for (const auto& stored : block.entries) {
        // Kinds other than scalar and array are skipped silently, while unsupported value types
        // are logged as a warning and then skipped.
        if (stored.kind != kVarScalar && stored.kind != kVarArray) {
            continue;
        }
        if (stored.valueType != kVarInt32 && stored.valueType != kVarReal64 && stored.valueType != kVarString) {
            QADOLog::LogException(CQADOContentException(5, kSource, 590, "parameter type not supported"),
                                  kQADOLogWarning);
            continue;
        }
        ConvertDefinitionEntry(map, &stored);
    }
}

}  // namespace KVRA::QADO::TQF
