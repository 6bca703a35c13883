#pragma once
// Variable tables of the condition records: untyped value tables (0x0001 / 0x000D), string tables (0x0002 /
// 0x000E), typed tables of Int32, Real64 and string values (0x0011-0x0013 / 0x0021-0x0023), the MS/MS
// parameter block 0x0005, the calibration block 0x0006, and the stored parameter definitions of record 0x3002
// with their conversion to and from the data-access layer's definition entries.
//
// The extended form of a table (the second type of each pair) carries a spectrum type key in four bytes after
// its 16-byte head: polarity, acquisition mode, the MS level's low byte, scan mode.

#include "qadodef/ParameterDefinition.h"
#include "qadodef/SpectrumTypeKey.h"
#include "tqflib/TqfRecordReader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF {

/// Stored value types of the tables and definitions.
enum VarDataType : std::uint8_t { kVarInt32 = 5, kVarReal64 = 10, kVarString = 11, kVarUnknown = 255 };
/// Entry kinds of typed tables and definitions.
enum VarEntryKind : std::uint8_t { kVarScalar = 0, kVarArray = 1 };

/// (parameter id, stored value type) of every stored definition, sorted by id.
using ParameterTypeList = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
using ParameterTypeListPtr = std::shared_ptr<const ParameterTypeList>;

/// Lists handed to the adders (u16 ids) and filled by the getters (u32 ids).
template <class V>
using AddList = std::vector<std::pair<std::uint16_t, V>>;
template <class V>
using GetList = std::vector<std::pair<std::uint32_t, V>>;

/// Key bytes of an extended table: {polarity, acquisition mode, MS level low byte, scan mode}.
std::array<std::uint8_t, 4> EncodeKeyBytes(const SpectrumTypeKey& key);
/// The key of four stored bytes, starting from the default key {254, 254, 254, 0}.
SpectrumTypeKey DecodeKeyBytes(const std::array<std::uint8_t, 4>& bytes);

/// Common head of the tables: type, the stored key bytes of an extended table, and what a loaded table read.
class CVarTable {
public:
    explicit CVarTable(std::uint16_t type) : m_type(type) {}
    virtual ~CVarTable() = default;

    std::uint16_t GetType() const noexcept { return m_type; }
    bool IsExtended() const noexcept;
    std::size_t HeadSize() const noexcept { return IsExtended() ? 20 : 16; }
    const std::array<std::uint8_t, 4>& GetKeyBytes() const noexcept { return m_key; }
    void SetKey(const SpectrumTypeKey& key) { m_key = EncodeKeyBytes(key); }
    SpectrumTypeKey GetKey() const { return DecodeKeyBytes(m_key); }

    /// Bytes of the record as it would be written.
    virtual std::uint32_t Size() const = 0;
    /// Appends the record; a value that does not fit its stored width raises before anything is appended.
    virtual void Encode(CRecordWriter& out) const = 0;
    /// Replaces the content with the record of `view` (head already checked).
    virtual void Load(const CRecordView& view) = 0;
    /// Empties the table (and zeroes its key bytes); the table object stays.
    virtual void Clear() = 0;

protected:
    void EncodeHead(CRecordWriter& out, std::uint32_t size, std::size_t count, std::uint8_t valueType) const;
    /// (offset of the first entry, entry count) of a loaded head; the key bytes of an extended table.
    std::pair<std::uint32_t, std::uint16_t> LoadHead(const CRecordView& view);

    std::uint16_t m_type;
    std::array<std::uint8_t, 4> m_key{};
};

/// Untyped values (0x0001 / 0x000D): parameter id and 8 value bytes, typed on reading by the definitions.
class CUntypedTable : public CVarTable {
public:
    struct Entry {
        std::uint16_t id = 0;
        std::array<std::uint8_t, 8> value{};
    };
    explicit CUntypedTable(bool extended = false) : CVarTable(extended ? 0x000D : 0x0001) {}

    void AddInts(const AddList<std::int32_t>& values);
    void AddDoubles(const AddList<double>& values);
    /// Entries whose id has type 5 (ints) or 10 (doubles) in `types`; entries come out in table order.
    void GetInts(GetList<std::int32_t>& out, const ParameterTypeList& types) const;
    void GetDoubles(GetList<double>& out, const ParameterTypeList& types) const;

    const std::vector<Entry>& Entries() const noexcept { return m_entries; }
    std::uint32_t Size() const override;
    void Encode(CRecordWriter& out) const override;
    void Load(const CRecordView& view) override;
    void Clear() override;

private:
    template <class V>
    void Typed(GetList<V>& out, const ParameterTypeList& types, std::uint32_t wanted) const;
    std::vector<Entry> m_entries;
};

/// Texts (0x0002 / 0x000E): parameter id and one text.
class CStringTable : public CVarTable {
public:
    explicit CStringTable(bool extended = false) : CVarTable(extended ? 0x000E : 0x0002) {}

    void AddStrings(const AddList<std::string>& values);
    void GetStrings(GetList<std::string>& out) const;

    std::uint32_t Size() const override;
    void Encode(CRecordWriter& out) const override;
    void Load(const CRecordView& view) override;
    void Clear() override;

private:
    std::vector<std::pair<std::uint16_t, std::string>> m_entries;
};

/// Typed values (Int32 0x0011 / 0x0021, Real64 0x0012 / 0x0022, String 0x0013 / 0x0023): entries of one value
/// (scalar, kind 0) or a list (array, kind 1).
template <class T>
class CTypedTable : public CVarTable {
public:
    struct Entry {
        std::uint16_t id = 0;
        std::uint8_t kind = kVarScalar;
        std::uint16_t count = 0;  ///< the stored value count (a string entry may keep fewer texts)
        std::vector<T> values;
    };
    explicit CTypedTable(bool extended = false);
    static constexpr std::uint8_t ValueType();

    void AddScalars(const AddList<T>& values);
    void AddArrays(const AddList<std::vector<T>>& values);
    /// Entries of kind 0 with exactly one value.
    void GetScalars(GetList<T>& out) const;
    /// Entries of kind 1, any count.
    void GetArrays(GetList<std::vector<T>>& out) const;

    const std::vector<Entry>& Entries() const noexcept { return m_entries; }
    std::uint32_t Size() const override;
    void Encode(CRecordWriter& out) const override;
    void Load(const CRecordView& view) override;
    void Clear() override;

private:
    static std::uint64_t ValueBytes(const Entry& entry);
    std::vector<Entry> m_entries;
};

using CIntTable = CTypedTable<std::int32_t>;
using CDoubleTable = CTypedTable<double>;
using CTextTable = CTypedTable<std::string>;

/// MS/MS parameter block 0x0005: the parent masses of an MS/MS spectrum (at most 255).
class CMSMSParameterBlock {
public:
    std::vector<float> values;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& view);
};

/// Calibration block 0x0006: a serialised calibration transformator.
class CCalibrationBlock {
public:
    std::vector<std::uint8_t> data;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& view);
};

/// One stored parameter definition (`VarTabDescEntryBlock`): id, value type, value property, kind and six
/// texts (0 the name; 1 the text of flag 2; 2 flag 1; 3 the allowed values; 4 flag 8; 5 flag 4).
class CVarTabDescEntry {
public:
    std::uint16_t id = 65535;
    std::uint8_t valueType = kVarUnknown;
    std::uint8_t valueProperty = 0;
    std::uint8_t kind = kVarScalar;
    std::array<std::string, 6> texts;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    /// Reads the entry that `entry` holds exactly.
    void Load(const CRecordView& entry);
};

/// Definition record 0x3002 (`VarTabDescBlock`).
class CVarTabDescBlock {
public:
    std::vector<CVarTabDescEntry> entries;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& view);
    /// (id, value type) of every entry, sorted by id.
    ParameterTypeList BuildParameterTypeList() const;
};

/// Stored (value type, kind) of a data-access value type; value type 255 for a type that is not stored.
std::pair<std::uint8_t, std::uint8_t> StoredTypeOf(ParameterValueType type);
/// Fills `stored` from the data-access entry; false (entry unfilled) for the type code 255.
bool FillDefinitionEntry(CVarTabDescEntry& stored, const IParameterDefinitionEntry& entry, std::uint8_t valueType,
                         std::uint8_t kind);
/// Builds the data-access entry of a stored definition and inserts it under its id. A missing entry, the id
/// 65535 or an empty name raise CQADOContentException 18; an id already in the map 25.
void ConvertDefinitionEntry(ParameterDefinitionCollectionAllTypes& map, const CVarTabDescEntry* stored);
/// Every stored definition in storage order: the map is emptied first; other kinds are skipped, other types
/// warned about (level 16, code 5 "parameter type not supported") and skipped.
void ConvertDefinitions(ParameterDefinitionCollectionAllTypes& map, const CVarTabDescBlock& block);

}  // namespace KVRA::QADO::TQF
