#pragma once
// Typed parameter definitions: id, name, value type, optional texts, default and allowed values.
//
// A module fills a ParameterDefinitionRecord<T> through its set-once setters, copies it into a
// ParameterDefinitionEntryImpl<T> and inserts the shared entry into a ParameterDefinitionCollectionAllTypes.
// Everyone else reads definitions through IParameterDefinitionEntry.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVRA::QADO {

/// Value type codes; a list type is its element type's code shifted left by four bits.
enum class ParameterValueType : std::uint32_t {
    Int32 = 1,
    Real64 = 2,
    String = 3,
    VecInt32 = 0x10,
    VecReal64 = 0x20,
    VecString = 0x30,
};

/// Presence bits of the optional members of a definition.
enum ParameterDefinitionFlag : std::uint32_t {
    ParameterFlagOptionalText1 = 0x1,
    ParameterFlagOptionalText2 = 0x2,
    ParameterFlagOptionalText3 = 0x4,
    ParameterFlagOptionalText4 = 0x8,
    ParameterFlagAllowedValues = 0x10,
    ParameterFlagDefaultValue = 0x20,
    ParameterFlagOptionalNumber1 = 0x40,
    ParameterFlagOptionalText5 = 0x80,
    ParameterFlagOptionalNumber2 = 0x100,
};

/// Status results of definition setters and getters.
enum ParameterDefinitionStatus : std::uint32_t {
    ParameterStatusOk = 0,
    ParameterStatusNotPresent = 1,
    ParameterStatusAlreadySet = 2,
    ParameterStatusInvalid = 3,  ///< allowed-values text that does not parse, or a getter of the wrong type
};

template <class T>
class ParameterValueTraits;

#define KVRA_QADO_PARAMETER_TRAITS(T, E, Code)                          \
    template <>                                                         \
    class ParameterValueTraits<T> {                                     \
    public:                                                             \
        using ElementType = E;                                          \
        static constexpr ParameterValueType Type = ParameterValueType::Code; \
    }

KVRA_QADO_PARAMETER_TRAITS(std::int32_t, std::int32_t, Int32);
KVRA_QADO_PARAMETER_TRAITS(double, double, Real64);
KVRA_QADO_PARAMETER_TRAITS(std::string, std::string, String);
KVRA_QADO_PARAMETER_TRAITS(std::vector<std::int32_t>, std::int32_t, VecInt32);
KVRA_QADO_PARAMETER_TRAITS(std::vector<double>, double, VecReal64);
KVRA_QADO_PARAMETER_TRAITS(std::vector<std::string>, std::string, VecString);

#undef KVRA_QADO_PARAMETER_TRAITS

template <class E>
using AllowedValueList = std::vector<std::pair<E, std::string>>;

/// Text form of allowed values: "value:label;value:label" (doubles as printf "%g").
/// Returns false for an empty list.
bool FormatAllowedValues(const AllowedValueList<std::int32_t>& values, std::string& text);
bool FormatAllowedValues(const AllowedValueList<double>& values, std::string& text);
bool FormatAllowedValues(const AllowedValueList<std::string>& values, std::string& text);

/// Parses the text form into `values` (cleared first). Entries whose value does not read are skipped; an entry
/// that is not exactly "value:label" fails at once, keeping the pairs read before it. An empty text succeeds.
bool ParseAllowedValues(const std::string& text, AllowedValueList<std::int32_t>& values);
bool ParseAllowedValues(const std::string& text, AllowedValueList<double>& values);
bool ParseAllowedValues(const std::string& text, AllowedValueList<std::string>& values);

/// A mutable definition, filled once by a module. Each optional member is written at most once.
template <class T>
class ParameterDefinitionRecord {
public:
    using ValueType = T;
    using ElementType = typename ParameterValueTraits<T>::ElementType;
    using AllowedValues = AllowedValueList<ElementType>;

    ParameterDefinitionRecord(std::int32_t id, std::string name) : m_id(id), m_name(std::move(name)) {}

    /// Sets the four texts and the default value; the allowed values only when their text parses.
    ParameterDefinitionRecord(std::int32_t id, std::string name, std::string text1, std::string text2,
                              std::string text3, std::string text4, const std::string& allowedValues,
                              T defaultValue)
        requires(std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>)
        : m_id(id), m_name(std::move(name)), m_optionalText1(std::move(text1)), m_optionalText2(std::move(text2)),
          m_optionalText3(std::move(text3)), m_optionalText4(std::move(text4)), m_defaultValue(defaultValue)
    {
        m_flags = ParameterFlagOptionalText1 | ParameterFlagOptionalText2 | ParameterFlagOptionalText3 |
                  ParameterFlagOptionalText4 | ParameterFlagDefaultValue;
        if (ParseAllowedValues(allowedValues, m_allowedValues)) {
            m_flags |= ParameterFlagAllowedValues;
        }
    }

    std::int32_t GetId() const { return m_id; }
    std::string GetName() const { return m_name; }
    std::uint32_t GetFlags() const { return m_flags; }
    bool Has(std::uint32_t flag) const { return (m_flags & flag) != 0; }

    std::uint32_t SetOptionalText1(const std::string& v) { return SetOnce(m_optionalText1, v, ParameterFlagOptionalText1); }
    std::uint32_t SetOptionalText2(const std::string& v) { return SetOnce(m_optionalText2, v, ParameterFlagOptionalText2); }
    std::uint32_t SetOptionalText3(const std::string& v) { return SetOnce(m_optionalText3, v, ParameterFlagOptionalText3); }
    std::uint32_t SetOptionalText4(const std::string& v) { return SetOnce(m_optionalText4, v, ParameterFlagOptionalText4); }
    std::uint32_t SetAllowedValues(const std::string& text)
    {
        if (Has(ParameterFlagAllowedValues)) {
            return ParameterStatusAlreadySet;
        }
        if (!ParseAllowedValues(text, m_allowedValues)) {
            return ParameterStatusInvalid;
        }
        m_flags |= ParameterFlagAllowedValues;
        return ParameterStatusOk;
    }
    std::uint32_t SetAllowedValues(const AllowedValues& v) { return SetOnce(m_allowedValues, v, ParameterFlagAllowedValues); }
    std::uint32_t SetDefaultValue(const T& v) { return SetOnce(m_defaultValue, v, ParameterFlagDefaultValue); }
    std::uint32_t SetOptionalNumber1(const std::int32_t& v) { return SetOnce(m_optionalNumber1, v, ParameterFlagOptionalNumber1); }
    std::uint32_t SetOptionalText5(const std::string& v) { return SetOnce(m_optionalText5, v, ParameterFlagOptionalText5); }
    std::uint32_t SetOptionalNumber2(const std::int32_t& v) { return SetOnce(m_optionalNumber2, v, ParameterFlagOptionalNumber2); }

    std::uint32_t GetOptionalText1(std::string& v) const { return GetIf(m_optionalText1, v, ParameterFlagOptionalText1); }
    std::uint32_t GetOptionalText2(std::string& v) const { return GetIf(m_optionalText2, v, ParameterFlagOptionalText2); }
    std::uint32_t GetOptionalText3(std::string& v) const { return GetIf(m_optionalText3, v, ParameterFlagOptionalText3); }
    std::uint32_t GetOptionalText4(std::string& v) const { return GetIf(m_optionalText4, v, ParameterFlagOptionalText4); }
    std::uint32_t GetAllowedValues(AllowedValues& v) const { return GetIf(m_allowedValues, v, ParameterFlagAllowedValues); }
    std::uint32_t GetDefaultValue(T& v) const { return GetIf(m_defaultValue, v, ParameterFlagDefaultValue); }
    std::uint32_t GetOptionalNumber1(std::int32_t& v) const { return GetIf(m_optionalNumber1, v, ParameterFlagOptionalNumber1); }
    std::uint32_t GetOptionalText5(std::string& v) const { return GetIf(m_optionalText5, v, ParameterFlagOptionalText5); }
    std::uint32_t GetOptionalNumber2(std::int32_t& v) const { return GetIf(m_optionalNumber2, v, ParameterFlagOptionalNumber2); }

    /// Members as stored, whether or not their flag is set (for equality and copying).
    const std::string& OptionalText1() const { return m_optionalText1; }
    const std::string& OptionalText2() const { return m_optionalText2; }
    const std::string& OptionalText3() const { return m_optionalText3; }
    const std::string& OptionalText4() const { return m_optionalText4; }
    const AllowedValues& StoredAllowedValues() const { return m_allowedValues; }
    const T& DefaultValue() const { return m_defaultValue; }
    std::int32_t OptionalNumber1() const { return m_optionalNumber1; }
    const std::string& OptionalText5() const { return m_optionalText5; }
    std::int32_t OptionalNumber2() const { return m_optionalNumber2; }

private:
    template <class M>
    std::uint32_t SetOnce(M& member, const M& value, std::uint32_t flag)
    {
        if (Has(flag)) {
            return ParameterStatusAlreadySet;
        }
        member = value;
        m_flags |= flag;
        return ParameterStatusOk;
    }

    template <class M>
    std::uint32_t GetIf(const M& member, M& out, std::uint32_t flag) const
    {
        if (!Has(flag)) {
            return ParameterStatusNotPresent;
        }
        out = member;
        return ParameterStatusOk;
    }

    std::int32_t m_id;
    std::string m_name;
    std::uint32_t m_flags = 0;
    std::string m_optionalText1;
    std::string m_optionalText2;
    std::string m_optionalText3;
    std::string m_optionalText4;
    AllowedValues m_allowedValues;
    T m_defaultValue{};
    std::int32_t m_optionalNumber1 = 255;
    std::string m_optionalText5;
    std::int32_t m_optionalNumber2 = 0;
};

class IParameterDefinitionEntry;
using IParameterDefinitionEntryPtr = std::shared_ptr<IParameterDefinitionEntry>;

/// Read-only view of one definition, whatever its type. Status results: 0 delivered, 1 not present,
/// 3 wrong value type (the output is then unchanged).
class IParameterDefinitionEntry {
public:
    virtual ParameterValueType GetValueType() const = 0;
    virtual std::int32_t GetParameterId() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::uint32_t GetOptionalText1(std::string& text) const = 0;
    virtual std::uint32_t GetOptionalText2(std::string& text) const = 0;
    virtual std::uint32_t GetOptionalText3(std::string& text) const = 0;
    virtual std::uint32_t GetOptionalText4(std::string& text) const = 0;
    /// 1 when no allowed values are set or the list is empty.
    virtual std::uint32_t GetAllowedValuesAsString(std::string& text) const = 0;
    /// Real64 and VecReal64 only.
    virtual std::uint32_t GetAllowedValues(AllowedValueList<double>& values) const = 0;
    /// Int32 and VecInt32 only.
    virtual std::uint32_t GetAllowedValues(AllowedValueList<std::int32_t>& values) const = 0;
    /// The default value of the matching type (the empty value when none is set).
    virtual std::uint32_t GetValue(std::vector<std::string>& value) const = 0;
    virtual std::uint32_t GetValue(std::vector<double>& value) const = 0;
    virtual std::uint32_t GetValue(std::vector<std::int32_t>& value) const = 0;
    virtual std::uint32_t GetValue(std::string& value) const = 0;
    virtual std::uint32_t GetValue(double& value) const = 0;
    virtual std::uint32_t GetValue(std::int32_t& value) const = 0;
    virtual std::uint32_t GetOptionalNumber1(std::int32_t& number) const = 0;
    virtual std::uint32_t GetOptionalText5(std::string& text) const = 0;
    virtual std::uint32_t GetOptionalNumber2(std::int32_t& number) const = 0;
    /// True when `other` is of the same implementation type and equal in every member but OptionalNumber1.
    virtual bool IsEqual(const IParameterDefinitionEntryPtr& other) const = 0;
    virtual ~IParameterDefinitionEntry() = default;
};

/// An immutable definition holding its own copy of a record.
template <class T, class TId = std::int32_t>
class ParameterDefinitionEntryImpl : public IParameterDefinitionEntry {
public:
    using Record = ParameterDefinitionRecord<T>;
    using ElementType = typename Record::ElementType;

    explicit ParameterDefinitionEntryImpl(const Record& record) : m_record(record) {}

    ParameterValueType GetValueType() const override { return ParameterValueTraits<T>::Type; }
    std::int32_t GetParameterId() const override { return m_record.GetId(); }
    std::string GetName() const override { return m_record.GetName(); }
    std::uint32_t GetOptionalText1(std::string& text) const override { return m_record.GetOptionalText1(text); }
    std::uint32_t GetOptionalText2(std::string& text) const override { return m_record.GetOptionalText2(text); }
    std::uint32_t GetOptionalText3(std::string& text) const override { return m_record.GetOptionalText3(text); }
    std::uint32_t GetOptionalText4(std::string& text) const override { return m_record.GetOptionalText4(text); }
    std::uint32_t GetAllowedValuesAsString(std::string& text) const override
    {
        if (!m_record.Has(ParameterFlagAllowedValues)) {
            return ParameterStatusNotPresent;
        }
        return FormatAllowedValues(m_record.StoredAllowedValues(), text) ? ParameterStatusOk : ParameterStatusNotPresent;
    }
    std::uint32_t GetAllowedValues(AllowedValueList<double>& values) const override { return AllowedAs(values); }
    std::uint32_t GetAllowedValues(AllowedValueList<std::int32_t>& values) const override { return AllowedAs(values); }
    std::uint32_t GetValue(std::vector<std::string>& value) const override { return ValueAs(value); }
    std::uint32_t GetValue(std::vector<double>& value) const override { return ValueAs(value); }
    std::uint32_t GetValue(std::vector<std::int32_t>& value) const override { return ValueAs(value); }
    std::uint32_t GetValue(std::string& value) const override { return ValueAs(value); }
    std::uint32_t GetValue(double& value) const override { return ValueAs(value); }
    std::uint32_t GetValue(std::int32_t& value) const override { return ValueAs(value); }
    std::uint32_t GetOptionalNumber1(std::int32_t& number) const override { return m_record.GetOptionalNumber1(number); }
    std::uint32_t GetOptionalText5(std::string& text) const override { return m_record.GetOptionalText5(text); }
    std::uint32_t GetOptionalNumber2(std::int32_t& number) const override { return m_record.GetOptionalNumber2(number); }

    bool IsEqual(const IParameterDefinitionEntryPtr& other) const override
    {
        const auto* that = dynamic_cast<const ParameterDefinitionEntryImpl*>(other.get());
        if (that == nullptr) {
            return false;
        }
        const Record& a = m_record;
        const Record& b = that->m_record;
        return a.GetId() == b.GetId() && a.GetName() == b.GetName() && a.GetFlags() == b.GetFlags() &&
               a.OptionalText1() == b.OptionalText1() && a.OptionalText2() == b.OptionalText2() &&
               a.OptionalText3() == b.OptionalText3() && a.OptionalText4() == b.OptionalText4() &&
               a.StoredAllowedValues() == b.StoredAllowedValues() && a.DefaultValue() == b.DefaultValue() &&
               a.OptionalText5() == b.OptionalText5() && a.OptionalNumber2() == b.OptionalNumber2();
    }

    const Record& GetRecord() const { return m_record; }

private:
    template <class E>
    std::uint32_t AllowedAs(AllowedValueList<E>& values) const
    {
        if constexpr (std::is_same_v<E, ElementType>) {
            values = m_record.Has(ParameterFlagAllowedValues) ? m_record.StoredAllowedValues() : AllowedValueList<E>();
            return ParameterStatusOk;
        } else {
            return ParameterStatusInvalid;
        }
    }

    template <class V>
    std::uint32_t ValueAs(V& value) const
    {
        if constexpr (std::is_same_v<V, T>) {
            value = m_record.Has(ParameterFlagDefaultValue) ? m_record.DefaultValue() : V{};
            return ParameterStatusOk;
        } else {
            return ParameterStatusInvalid;
        }
    }

    Record m_record;
};

/// Definitions of all value types keyed by parameter id; a second entry for an id keeps the first.
class ParameterDefinitionCollectionAllTypes : public std::map<std::int32_t, IParameterDefinitionEntryPtr> {
public:
    /// Inserts the entry under its own id; false (and nothing changes) when the id is present or the entry empty.
    bool Add(const IParameterDefinitionEntryPtr& entry)
    {
        return entry && emplace(entry->GetParameterId(), entry).second;
    }
};

/// Makes a shared entry from a filled record.
template <class T>
IParameterDefinitionEntryPtr MakeParameterDefinitionEntry(const ParameterDefinitionRecord<T>& record)
{
    return std::make_shared<ParameterDefinitionEntryImpl<T>>(record);
}

}  // namespace KVRA::QADO
