/*
 * Declares the in-memory objects for four acquisition-parameter records, each implementing a
 * write-side and a read-side interface so that one object can be filled by a producer and queried
 * by a consumer. The segment, analysis and spectrum condition objects keep their parameter values
 * in a CPlainTables member. The segment condition also keeps per-SpectrumTypeKey tables, found
 * through a sorted key index. Every implementation class exposes Size, Encode and Load for
 * serialisation and a recursive mutex, and Accept hands the concrete object to the matching
 * CVisitor overload.
 */
#pragma once
// Record objects of the acquisition parameters: segment condition (0x2001), analysis condition (0x2003),
// instrument info (0x0024) and spectrum condition (0x2002). Each implements a WRITE interface (filled before
// the record is written) and a READ interface (filled by its loader).

#include "calibration/ICalibrationTransformator.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfVariableTables.h"
#include "tqflib/TqfVisitor.h"
#include "ztl/Guid.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KVRA::QADO::TQF {

using StringArrays = AddList<std::vector<std::string>>;
using DoubleArrays = AddList<std::vector<double>>;
using IntArrays = AddList<std::vector<std::int32_t>>;

namespace WRITE {

// Write side of the segment condition. Each adder comes twice: without a key it feeds the
// condition's plain tables, and with a SpectrumTypeKey it feeds a separate set of tables held for
// that key.
class ISegmentCondition {
public:
    virtual void Clear() = 0;
    virtual void AddStringArrays(const StringArrays& values) = 0;
    virtual void AddDoubleArrays(const DoubleArrays& values) = 0;
    virtual void AddIntArrays(const IntArrays& values) = 0;
    virtual void AddStrings(const AddList<std::string>& values) = 0;
    virtual void AddDoubles(const AddList<double>& values) = 0;
    virtual void AddInts(const AddList<std::int32_t>& values) = 0;
    // In CSegmentConditionImpl the keyed overloads are defined out of line, while the unkeyed ones
    // above simply forward to its CPlainTables member.
    virtual void AddStringArrays(const StringArrays& values, const SpectrumTypeKey& key) = 0;
    virtual void AddDoubleArrays(const DoubleArrays& values, const SpectrumTypeKey& key) = 0;
    virtual void AddIntArrays(const IntArrays& values, const SpectrumTypeKey& key) = 0;
    virtual void AddStrings(const AddList<std::string>& values, const SpectrumTypeKey& key) = 0;
    virtual void AddDoubles(const AddList<double>& values, const SpectrumTypeKey& key) = 0;
    virtual void AddInts(const AddList<std::int32_t>& values, const SpectrumTypeKey& key) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~ISegmentCondition() = default;
};

// Write side of the analysis condition. Unlike the segment condition it has no keyed overloads, so
// every value lands in a single set of tables.
class IAnalysisCondition {
public:
    virtual void Clear() = 0;
    virtual void AddStringArrays(const StringArrays& values) = 0;
    virtual void AddDoubleArrays(const DoubleArrays& values) = 0;
    virtual void AddIntArrays(const IntArrays& values) = 0;
    virtual void AddStrings(const AddList<std::string>& values) = 0;
    virtual void AddDoubles(const AddList<double>& values) = 0;
    virtual void AddInts(const AddList<std::int32_t>& values) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~IAnalysisCondition() = default;
};

/// Member order {value 1, value 2, text 3, text 1, text 2}.
struct InstrumentInfoValues {
    // Both numbers default to zero and the three texts to empty, so fields left unset in a SetAll
    // argument carry those values.
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::string text3;
    std::string text1;
    std::string text2;
};

// Write side of the instrument info: three texts and two unsigned numbers, set one at a time or
// all together through InstrumentInfoValues.
class IInstrumentInfo {
public:
    virtual void SetAll(const InstrumentInfoValues& values) = 0;
    virtual void SetText1(const std::string& text) = 0;
    virtual void SetText2(const std::string& text) = 0;
    virtual void SetText3(const std::string& text) = 0;
    virtual void SetValue1(std::uint32_t value) = 0;
    virtual void SetValue2(std::uint32_t value) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~IInstrumentInfo() = default;
};

// Write side of the spectrum condition: head values such as ticks, polarity and modes, calibration
// and parent masses, plus the same plain-table adders as the other conditions.
class ISpectrumCondition {
public:
    virtual void Clear() = 0;
    virtual bool SetSpectrumGuid(const KVRA::ZTL::GENERIC::CGuid& guid) = 0;
    virtual void SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& transformator) = 0;
    virtual void SetParentMasses(const std::vector<float>& masses) = 0;
    virtual void SetParentMassesDone(std::int32_t value) = 0;
    // Ticks are passed unsigned here, while GetTimeTicks on the read side returns a signed count
    // derived from the stored value.
    virtual void SetTimeTicks(std::uint64_t ticks) = 0;
    // Polarity, acquisition mode and scan mode are taken as single bytes, while the read interface
    // returns each widened to 32 bits.
    virtual void SetPolarity(std::uint8_t polarity) = 0;
    virtual void SetAcquisitionMode(std::uint8_t mode) = 0;
    virtual void SetScanMode(std::uint8_t mode) = 0;
    virtual void SetSpectrumValue(float value) = 0;
    virtual bool SetSpectrumValues(std::int32_t id, const std::vector<double>& values) = 0;
    virtual bool SetSpectrumValues(std::int32_t id, double value) = 0;
    virtual bool SetSpectrumValues(std::int32_t id, std::int32_t value) = 0;
    virtual void AddStringArrays(const StringArrays& values) = 0;
    virtual void AddDoubleArrays(const DoubleArrays& values) = 0;
    virtual void AddIntArrays(const IntArrays& values) = 0;
    virtual void AddStrings(const AddList<std::string>& values) = 0;
    virtual void AddDoubles(const AddList<double>& values) = 0;
    virtual void AddInts(const AddList<std::int32_t>& values) = 0;
    virtual void Accept(CVisitor& visitor) = 0;
    virtual ~ISpectrumCondition() = default;
};

}  // namespace WRITE

namespace READ {

// Read side of the segment condition, mirroring the writer: each getter exists with and without a
// SpectrumTypeKey, and results come back through GetList out-parameters.
class ISegmentCondition {
public:
    virtual void GetStringArrays(GetList<std::vector<std::string>>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetDoubleArrays(GetList<std::vector<double>>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetIntArrays(GetList<std::vector<std::int32_t>>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetStrings(GetList<std::string>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetDoubles(GetList<double>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetInts(GetList<std::int32_t>& out, const SpectrumTypeKey& key) const = 0;
    virtual void GetStringArrays(GetList<std::vector<std::string>>& out) const = 0;
    virtual void GetDoubleArrays(GetList<std::vector<double>>& out) const = 0;
    virtual void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const = 0;
    virtual void GetStrings(GetList<std::string>& out) const = 0;
    virtual void GetDoubles(GetList<double>& out) const = 0;
    virtual void GetInts(GetList<std::int32_t>& out) const = 0;
    virtual void GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& out) const = 0;
    virtual ~ISegmentCondition() = default;
};

// Read side of the analysis condition: the six plain getters only, with no keyed forms.
class IAnalysisCondition {
public:
    virtual void GetStringArrays(GetList<std::vector<std::string>>& out) const = 0;
    virtual void GetDoubleArrays(GetList<std::vector<double>>& out) const = 0;
    virtual void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const = 0;
    virtual void GetStrings(GetList<std::string>& out) const = 0;
    virtual void GetDoubles(GetList<double>& out) const = 0;
    virtual void GetInts(GetList<std::int32_t>& out) const = 0;
    virtual ~IAnalysisCondition() = default;
};

// Read side of the instrument info. In CInstrumentInfoImpl each text getter returns its own copy
// of the stored string.
class IInstrumentInfo {
public:
    virtual std::string GetText1() const = 0;
    virtual std::string GetText2() const = 0;
    virtual std::string GetText3() const = 0;
    virtual std::uint32_t GetValue1() const = 0;
    virtual std::uint32_t GetValue2() const = 0;
    virtual ~IInstrumentInfo() = default;
};

// Read side of the spectrum condition. Almost every value is returned through an out-parameter,
// and some widen the types used by the writer.
class ISpectrumCondition {
public:
    virtual bool GetSpectrumGuid(KVRA::ZTL::GENERIC::CGuid& guid) const = 0;
    /// Raises CQADOCalibrationException 1 "invalid calibration" (logged at 256) without a calibration block.
    virtual void GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& transformator) const = 0;
    virtual void GetMSMSLevel(std::uint32_t& level) const = 0;
    virtual void GetParentMasses(std::vector<float>& masses) const = 0;
    // Signed, while SetTimeTicks takes an unsigned count; the implementation scales the stored
    // count by its time base.
    virtual void GetTimeTicks(std::int64_t& ticks) const = 0;
    virtual void GetPolarity(std::uint32_t& polarity) const = 0;
    virtual void GetAcquisitionMode(std::uint32_t& mode) const = 0;
    virtual void GetScanMode(std::uint32_t& mode) const = 0;
    virtual void GetSpectrumValue(float& value) const = 0;
    virtual bool GetSpectrumValues(std::int32_t id, std::vector<double>& values) const = 0;
    virtual bool GetSpectrumValues(std::int32_t id, double& value) const = 0;
    virtual bool GetSpectrumValues(std::int32_t id, std::int32_t& value) const = 0;
    virtual void GetStringArrays(GetList<std::vector<std::string>>& out) const = 0;
    virtual void GetDoubleArrays(GetList<std::vector<double>>& out) const = 0;
    virtual void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const = 0;
    virtual void GetStrings(GetList<std::string>& out) const = 0;
    virtual void GetDoubles(GetList<double>& out) const = 0;
    virtual void GetInts(GetList<std::int32_t>& out) const = 0;
    virtual ~ISpectrumCondition() = default;
};

}  // namespace READ

/// The plain tables of a condition: untyped 0x0001, strings 0x0002 and the typed tables 0x0011 to 0x0013, each
/// created on the first value added; reads fall back from the untyped and string tables to the scalars of the
/// typed ones.
class CPlainTables {
public:
    // Takes the type list by value and moves it in. CAnalysisConditionImpl constructs its tables
    // with nullptr, so any use of Types() must allow an empty pointer.
    explicit CPlainTables(ParameterTypeListPtr types) : m_types(std::move(types)) {}

    // Arrays go to the typed tables through Text(), Double() and Int() for every owner: the
    // segment, analysis and spectrum conditions all forward their array adders here.
    void AddStringArrays(const StringArrays& values) { Text().AddArrays(values); }
    void AddDoubleArrays(const DoubleArrays& values) { Double().AddArrays(values); }
    void AddIntArrays(const IntArrays& values) { Int().AddArrays(values); }
    // Used by the segment and spectrum conditions for scalars; the analysis condition calls the
    // AddTyped* forms below instead.
    void AddStrings(const AddList<std::string>& values);
    void AddDoubles(const AddList<double>& values);
    void AddInts(const AddList<std::int32_t>& values);
    /// The analysis condition's adders: scalars go into the typed tables.
    void AddTypedStrings(const AddList<std::string>& values) { Text().AddScalars(values); }
    void AddTypedDoubles(const AddList<double>& values) { Double().AddScalars(values); }
    void AddTypedInts(const AddList<std::int32_t>& values) { Int().AddScalars(values); }

    void GetStringArrays(GetList<std::vector<std::string>>& out) const;
    void GetDoubleArrays(GetList<std::vector<double>>& out) const;
    void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const;
    void GetStrings(GetList<std::string>& out) const;
    void GetDoubles(GetList<double>& out) const;
    void GetInts(GetList<std::int32_t>& out) const;

    /// Sizes and encodings of the untyped and string tables, and of the typed tables, each when present.
    std::uint64_t UntypedSize() const;
    std::uint64_t TypedSize() const;
    void EncodeUntyped(CRecordWriter& out) const;
    void EncodeTyped(CRecordWriter& out) const;
    void LoadUntyped(CChildMap& children);
    void LoadTyped(CChildMap& children);
    void Clear();

    // Returns a reference to the stored pointer, which is empty for the analysis condition.
    const ParameterTypeListPtr& Types() const noexcept { return m_types; }

private:
    // Each accessor creates its typed table on first use. They are non-const, so none of the const
    // getters or encoders can create a table.
    CIntTable& Int();
    CDoubleTable& Double();
    CTextTable& Text();

    // May be empty; see the constructor.
    ParameterTypeListPtr m_types;
    // Each table pointer stays empty until something creates the table; the absent case is what
    // the size and encoding methods must handle.
    std::shared_ptr<CUntypedTable> m_untyped;
    std::shared_ptr<CStringTable> m_strings;
    std::shared_ptr<CIntTable> m_ints;
    std::shared_ptr<CDoubleTable> m_doubles;
    std::shared_ptr<CTextTable> m_texts;
};

/// (key, index into an extended table list), kept sorted by the key ordering (fewer wildcards first).
using KeyIndexList = std::vector<std::pair<SpectrumTypeKey, std::uint32_t>>;
/// The index of the first stored key that merges validly with `requested`; false when none does.
bool FindKeyIndex(const KeyIndexList& list, const SpectrumTypeKey& requested, std::uint32_t& index);

// One object serves both segment-condition interfaces. Unkeyed calls go to m_plain, and keyed
// calls go to one Keyed<> member per table kind.
class CSegmentConditionImpl : public WRITE::ISegmentCondition, public READ::ISegmentCondition {
public:
    // With the default argument the type list is an empty pointer.
    explicit CSegmentConditionImpl(ParameterTypeListPtr types = {});

    void Clear() override;
    void AddStringArrays(const StringArrays& values) override { m_plain.AddStringArrays(values); }
    void AddDoubleArrays(const DoubleArrays& values) override { m_plain.AddDoubleArrays(values); }
    void AddIntArrays(const IntArrays& values) override { m_plain.AddIntArrays(values); }
    void AddStrings(const AddList<std::string>& values) override { m_plain.AddStrings(values); }
    void AddDoubles(const AddList<double>& values) override { m_plain.AddDoubles(values); }
    void AddInts(const AddList<std::int32_t>& values) override { m_plain.AddInts(values); }
    void AddStringArrays(const StringArrays& values, const SpectrumTypeKey& key) override;
    void AddDoubleArrays(const DoubleArrays& values, const SpectrumTypeKey& key) override;
    void AddIntArrays(const IntArrays& values, const SpectrumTypeKey& key) override;
    void AddStrings(const AddList<std::string>& values, const SpectrumTypeKey& key) override;
    void AddDoubles(const AddList<double>& values, const SpectrumTypeKey& key) override;
    void AddInts(const AddList<std::int32_t>& values, const SpectrumTypeKey& key) override;
    // Passes the concrete type, so overload resolution in CVisitor selects the segment-condition
    // Visit.
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    void GetStringArrays(GetList<std::vector<std::string>>& out, const SpectrumTypeKey& key) const override;
    void GetDoubleArrays(GetList<std::vector<double>>& out, const SpectrumTypeKey& key) const override;
    void GetIntArrays(GetList<std::vector<std::int32_t>>& out, const SpectrumTypeKey& key) const override;
    void GetStrings(GetList<std::string>& out, const SpectrumTypeKey& key) const override;
    void GetDoubles(GetList<double>& out, const SpectrumTypeKey& key) const override;
    void GetInts(GetList<std::int32_t>& out, const SpectrumTypeKey& key) const override;
    void GetStringArrays(GetList<std::vector<std::string>>& out) const override { m_plain.GetStringArrays(out); }
    void GetDoubleArrays(GetList<std::vector<double>>& out) const override { m_plain.GetDoubleArrays(out); }
    void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const override { m_plain.GetIntArrays(out); }
    void GetStrings(GetList<std::string>& out) const override { m_plain.GetStrings(out); }
    void GetDoubles(GetList<double>& out) const override { m_plain.GetDoubles(out); }
    void GetInts(GetList<std::int32_t>& out) const override { m_plain.GetInts(out); }
    // Fills `out` with SpectrumTypeKey values, which are the kind of argument the keyed getters
    // take.
    void GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& out) const override;

    /// Head fields (offsets 12 and 16), as stored.
    std::uint32_t creationValue = 0;
    // Stored and returned as read, with no checks in this class.
    std::uint32_t segmentId = 0;

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    /// Loads the record (head checked by the caller) and rebuilds the key lists; holds the object's lock.
    void Load(const CRecordView& record);
    /// Fills the key lists from the extended tables, each list sorted.
    void RebuildKeyIndex();
    // Lets callers such as LoadSegmentCondition lock the same mutex that Load also takes. The
    // mutex is recursive, so a thread that already holds it can still call Load.
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    // Per table kind: the tables, plus a KeyIndexList whose numbers index into `tables`. For
    // returns a table to add to, reached by reference; Find returns a pointer so that it can
    // report no match with a null result.
    template <class Table>
    struct Keyed {
        std::vector<std::shared_ptr<Table>> tables;
        // Must stay sorted for FindKeyIndex to prefer the most specific key; RebuildKeyIndex
        // restores that order after loading.
        KeyIndexList keys;
        Table& For(const SpectrumTypeKey& key);
        const Table* Find(const SpectrumTypeKey& key) const;
    };

    // Holds the values added without a key, sharing the plain-table logic with the other two
    // conditions.
    CPlainTables m_plain;
    Keyed<CUntypedTable> m_untypedExt;
    Keyed<CStringTable> m_stringExt;
    Keyed<CIntTable> m_intExt;
    Keyed<CDoubleTable> m_doubleExt;
    Keyed<CTextTable> m_textExt;
    std::recursive_mutex m_mutex;
};

// Both analysis-condition interfaces on one object, with a single set of plain tables and no keyed
// tables.
class CAnalysisConditionImpl : public WRITE::IAnalysisCondition, public READ::IAnalysisCondition {
public:
    // A null type list is passed, so this condition's tables work without parameter types.
    CAnalysisConditionImpl() : m_plain(nullptr) {}

    void Clear() override { m_plain.Clear(); }
    void AddStringArrays(const StringArrays& values) override { m_plain.AddStringArrays(values); }
    void AddDoubleArrays(const DoubleArrays& values) override { m_plain.AddDoubleArrays(values); }
    void AddIntArrays(const IntArrays& values) override { m_plain.AddIntArrays(values); }
    // Scalars go to the typed tables through AddTyped*, unlike the segment and spectrum
    // conditions, whose scalar adders call CPlainTables::AddStrings and its siblings.
    void AddStrings(const AddList<std::string>& values) override { m_plain.AddTypedStrings(values); }
    void AddDoubles(const AddList<double>& values) override { m_plain.AddTypedDoubles(values); }
    void AddInts(const AddList<std::int32_t>& values) override { m_plain.AddTypedInts(values); }
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    void GetStringArrays(GetList<std::vector<std::string>>& out) const override { m_plain.GetStringArrays(out); }
    void GetDoubleArrays(GetList<std::vector<double>>& out) const override { m_plain.GetDoubleArrays(out); }
    void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const override { m_plain.GetIntArrays(out); }
    void GetStrings(GetList<std::string>& out) const override { m_plain.GetStrings(out); }
    void GetDoubles(GetList<double>& out) const override { m_plain.GetDoubles(out); }
    void GetInts(GetList<std::int32_t>& out) const override { m_plain.GetInts(out); }

    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    // Recursive, as in the segment condition, so a caller holding it can still invoke methods that
    // lock it again.
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    CPlainTables m_plain;
    std::recursive_mutex m_mutex;
};

/// A blob carried in a record (instrument info, extension data): its 24-byte head and its data bytes.
struct CBlobEntry {
    // Fixed 24 bytes, matching the constant added in Size.
    std::array<std::uint8_t, 24> head{};
    BinaryBlock data;

    KVRA::ZTL::GENERIC::CGuid Guid() const;
    // Head plus data length, widened to 64 bits before adding; for example, 100 data bytes give
    // 124.
    std::uint64_t Size() const { return 24 + std::uint64_t{data.GetLength()}; }
    /// Writes the head (size and head size filled) and the data.
    void Encode(CRecordWriter& out) const;
    /// Reads the entry that `entry` holds exactly (its data offset checked against its size).
    void Load(const CRecordView& entry);
};

// Both instrument-info interfaces on one object. Texts are stored by number, not in the member
// order of InstrumentInfoValues.
class CInstrumentInfoImpl : public WRITE::IInstrumentInfo, public READ::IInstrumentInfo {
public:
    // Defined out of line; note that the source struct lists text3 before text1 and text2.
    void SetAll(const WRITE::InstrumentInfoValues& values) override;
    // Index 0 holds text 1, index 1 text 2 and index 2 text 3, for both setters and getters.
    void SetText1(const std::string& text) override { m_texts[0] = text; }
    void SetText2(const std::string& text) override { m_texts[1] = text; }
    void SetText3(const std::string& text) override { m_texts[2] = text; }
    void SetValue1(std::uint32_t value) override { m_value1 = value; }
    void SetValue2(std::uint32_t value) override { m_value2 = value; }
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    std::string GetText1() const override { return m_texts[0]; }
    std::string GetText2() const override { return m_texts[1]; }
    std::string GetText3() const override { return m_texts[2]; }
    std::uint32_t GetValue1() const override { return m_value1; }
    std::uint32_t GetValue2() const override { return m_value2; }

    // Read-only view of the blob entries; none of the setters above changes this list.
    const std::vector<CBlobEntry>& Blocks() const noexcept { return m_blocks; }
    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    std::uint32_t m_value1 = 0;
    std::uint32_t m_value2 = 0;
    // Index n holds the text set by SetText(n+1).
    std::array<std::string, 3> m_texts;
    // Blob entries held by this record, exposed through Blocks().
    std::vector<CBlobEntry> m_blocks;
    std::recursive_mutex m_mutex;
};

// Both spectrum-condition interfaces on one object. Most setters write straight into the public
// head fields below, which Encode and the getters then use.
class CSpectrumConditionImpl : public WRITE::ISpectrumCondition, public READ::ISpectrumCondition {
public:
    /// `timeBase` multiplies the stored tick count on reading.
    explicit CSpectrumConditionImpl(std::int32_t timeBase = 0, ParameterTypeListPtr types = {});

    // Defined out of line, so whether it resets the head fields to their defaults is not decided
    // here.
    void Clear() override;
    bool SetSpectrumGuid(const KVRA::ZTL::GENERIC::CGuid&) override { return false; }
    // Stored in m_calibration; GetCalibration reads it back and raises the documented exception
    // when no block is held.
    void SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& transformator) override;
    void SetParentMasses(const std::vector<float>& masses) override;
    void SetParentMassesDone(std::int32_t) override {}
    // Kept unsigned in the head field; the time base is applied only when reading.
    void SetTimeTicks(std::uint64_t ticks) override { timeTicks = ticks; }
    // The parameter has the same name as the member, so `this->` is needed to reach the field.
    void SetPolarity(std::uint8_t polarity) override { this->polarity = polarity; }
    void SetAcquisitionMode(std::uint8_t mode) override { acquisitionMode = mode; }
    void SetScanMode(std::uint8_t mode) override { scanMode = mode; }
    void SetSpectrumValue(float value) override { spectrumValue = value; }
    bool SetSpectrumValues(std::int32_t, const std::vector<double>&) override { return false; }
    bool SetSpectrumValues(std::int32_t, double) override { return false; }
    bool SetSpectrumValues(std::int32_t, std::int32_t) override { return false; }
    void AddStringArrays(const StringArrays& values) override { m_plain.AddStringArrays(values); }
    void AddDoubleArrays(const DoubleArrays& values) override { m_plain.AddDoubleArrays(values); }
    void AddIntArrays(const IntArrays& values) override { m_plain.AddIntArrays(values); }
    void AddStrings(const AddList<std::string>& values) override { m_plain.AddStrings(values); }
    void AddDoubles(const AddList<double>& values) override { m_plain.AddDoubles(values); }
    void AddInts(const AddList<std::int32_t>& values) override { m_plain.AddInts(values); }
    void Accept(CVisitor& visitor) override { visitor.Visit(*this); }

    bool GetSpectrumGuid(KVRA::ZTL::GENERIC::CGuid&) const override { return false; }
    void GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& transformator) const override;
    void GetMSMSLevel(std::uint32_t& level) const override;
    void GetParentMasses(std::vector<float>& masses) const override;
    // Example: a stored count of 1000 with a time base of 10 is returned as 10000.
    void GetTimeTicks(std::int64_t& ticks) const override;
    // Widens the one-byte field; until it is set or loaded this returns 255, the field default.
    void GetPolarity(std::uint32_t& value) const override { value = polarity; }
    void GetAcquisitionMode(std::uint32_t& value) const override { value = acquisitionMode; }
    void GetScanMode(std::uint32_t& value) const override { value = scanMode; }
    // Returns -1.0 until a value is set or loaded.
    void GetSpectrumValue(float& value) const override { value = spectrumValue; }
    bool GetSpectrumValues(std::int32_t, std::vector<double>&) const override { return false; }
    bool GetSpectrumValues(std::int32_t, double&) const override { return false; }
    bool GetSpectrumValues(std::int32_t, std::int32_t&) const override { return false; }
    void GetStringArrays(GetList<std::vector<std::string>>& out) const override { m_plain.GetStringArrays(out); }
    void GetDoubleArrays(GetList<std::vector<double>>& out) const override { m_plain.GetDoubleArrays(out); }
    void GetIntArrays(GetList<std::vector<std::int32_t>>& out) const override { m_plain.GetIntArrays(out); }
    void GetStrings(GetList<std::string>& out) const override { m_plain.GetStrings(out); }
    void GetDoubles(GetList<double>& out) const override { m_plain.GetDoubles(out); }
    void GetInts(GetList<std::int32_t>& out) const override { m_plain.GetInts(out); }

    /// Head fields as stored (offsets 12, 16, 20, 24, 32 to 34, 36).
    std::uint32_t segmentId = 0;
    std::uint32_t spectrumId = 0;
    std::uint32_t spectrumKind = 0;
    std::uint64_t timeTicks = 0;
    // The three one-byte fields default to 255 and the float to -1, distinct from values a caller
    // would normally set.
    std::uint8_t polarity = 255;
    std::uint8_t acquisitionMode = 255;
    std::uint8_t scanMode = 255;
    float spectrumValue = -1.0f;

    std::int32_t GetTimeBase() const noexcept { return m_timeBase; }
    // Null when no calibration block is held; the block stays owned by this object's shared
    // pointer.
    const CCalibrationBlock* GetCalibrationBlock() const noexcept { return m_calibration.get(); }
    std::uint32_t Size() const;
    void Encode(CRecordWriter& out) const;
    void Load(const CRecordView& record);
    std::recursive_mutex& Mutex() { return m_mutex; }

private:
    // Fixed at construction; GetTimeBase exposes it and GetTimeTicks multiplies by it.
    std::int32_t m_timeBase;
    CPlainTables m_plain;
    // Set through SetCalibration or by Load; empty means GetCalibration raises its exception.
    std::shared_ptr<CCalibrationBlock> m_calibration;
    // Separate from the calibration block; GetParentMasses and GetMSMSLevel are declared alongside
    // it and defined out of line.
    std::shared_ptr<CMSMSParameterBlock> m_msms;
    std::recursive_mutex m_mutex;
};

/// Reads the record at the file position into `object` (head checked for its type) under the object's lock.
void LoadSegmentCondition(CFileAccessLOWSTDIO& file, CSegmentConditionImpl& object);
void LoadAnalysisCondition(CFileAccessLOWSTDIO& file, CAnalysisConditionImpl& object);
void LoadInstrumentInfo(CFileAccessLOWSTDIO& file, CInstrumentInfoImpl& object);
void LoadSpectrumCondition(CFileAccessLOWSTDIO& file, CSpectrumConditionImpl& object);

}  // namespace KVRA::QADO::TQF
