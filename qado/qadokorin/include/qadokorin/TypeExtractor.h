#pragma once
// Type extractors: while a definition table is read, each parameter element yields one typed definition.
// The extractor owns the record under construction, converts the table's texts (default and allowed
// values) into its value type and files the finished record into the typed maps and its name into the
// name index.

#include "qadodef/ParameterDefinition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace KVRA::QADO::KORIN {

template <class T>
using KorinDefinitionMap = std::map<std::int32_t, ParameterDefinitionRecord<T>>;

/// The six typed definition maps, in the order int, double, string, vector of int, vector of double,
/// vector of string.
struct KorinDefinitionMaps {
    std::tuple<KorinDefinitionMap<std::int32_t>, KorinDefinitionMap<double>, KorinDefinitionMap<std::string>,
               KorinDefinitionMap<std::vector<std::int32_t>>, KorinDefinitionMap<std::vector<double>>,
               KorinDefinitionMap<std::vector<std::string>>>
        maps;

    template <class T>
    KorinDefinitionMap<T>& Of()
    {
        return std::get<KorinDefinitionMap<T>>(maps);
    }
    template <class T>
    const KorinDefinitionMap<T>& Of() const
    {
        return std::get<KorinDefinitionMap<T>>(maps);
    }
};

/// (parameter name, parameter id)
using KorinNameIndexEntry = std::pair<std::string, std::int32_t>;

/// Parameter names by value type, in the order of the typed maps; each list reserves 100 entries.
struct KorinNameIndex {
    enum Slot : std::size_t { Int32 = 0, Real64, String, VecInt32, VecReal64, VecString, SlotCount };

    KorinNameIndex();

    std::vector<KorinNameIndexEntry> entries[SlotCount];

    template <class T>
    static constexpr Slot SlotOf();
    template <class T>
    std::vector<KorinNameIndexEntry>& Of()
    {
        return entries[SlotOf<T>()];
    }
    template <class T>
    const std::vector<KorinNameIndexEntry>& Of() const
    {
        return entries[SlotOf<T>()];
    }
};

template <class T>
constexpr KorinNameIndex::Slot KorinNameIndex::SlotOf()
{
    using Type = ParameterValueTraits<T>;
    switch (Type::Type) {
    case ParameterValueType::Int32:
        return Int32;
    case ParameterValueType::Real64:
        return Real64;
    case ParameterValueType::String:
        return String;
    case ParameterValueType::VecInt32:
        return VecInt32;
    case ParameterValueType::VecReal64:
        return VecReal64;
    case ParameterValueType::VecString:
        return VecString;
    }
    return SlotCount;
}

/// Allowed values of a table element: (running index, text).
using KorinAllowedValues = std::vector<std::pair<int, std::string>>;

class ITypeExtractor;
using ITypeExtractorPtr = std::shared_ptr<ITypeExtractor>;

class ITypeExtractor {
public:
    virtual ~ITypeExtractor() = default;
    /// Inserts a copy of the record into the map of its type unless the id is present.
    virtual void AddToCollection(KorinDefinitionMaps& maps) = 0;
    /// Appends (name, id) to the name list of its type.
    virtual void AddToNameIndex(KorinNameIndex& index) = 0;
    /// 1 int, 2 double, 3 string, 16 int vector, 32 double vector, 48 string vector.
    virtual int GetType() const = 0;
    // Setters answer the record's status: 0 set, 2 already set, 3 invalid.
    virtual std::uint32_t SetDisplayName(const std::string& text) = 0;
    virtual std::uint32_t SetGroup(const std::string& text) = 0;
    virtual std::uint32_t SetUnit(const std::string& text) = 0;
    virtual std::uint32_t SetDefault(const std::string& text) = 0;
    /// Kept by the int extractor only; the others ignore the list (status 0).
    virtual std::uint32_t SetAllowedValues(const KorinAllowedValues& values) = 0;
    virtual std::uint32_t SetDescription(const std::string& text) = 0;
    virtual std::uint32_t SetDisplayOrder(int order) = 0;

    /// The extractor of a table's "basetype" and "dimension" (0 scalar, 1 vector). An unknown scalar
    /// basetype raises CQADOFactoryException 3 "ITypeExtractor::Factory"; an unknown vector basetype or any
    /// other dimension CQADOFactoryException 3 "could not determine type of parameter".
    static ITypeExtractorPtr Factory(const std::string& basetype, int dimension, const std::int32_t& id,
                                     const std::string& name);
};

/// Shared part of the six extractors: the record and its text setters.
template <class T>
class CTypeExtractorBase : public ITypeExtractor {
public:
    CTypeExtractorBase(std::int32_t id, const std::string& name) : m_record(id, name) {}

    void AddToCollection(KorinDefinitionMaps& maps) override { maps.Of<T>().emplace(m_record.GetId(), m_record); }
    void AddToNameIndex(KorinNameIndex& index) override { index.Of<T>().emplace_back(m_record.GetName(), m_record.GetId()); }
    int GetType() const override { return static_cast<int>(ParameterValueTraits<T>::Type); }
    std::uint32_t SetDisplayName(const std::string& text) override { return m_record.SetOptionalText3(text); }
    std::uint32_t SetGroup(const std::string& text) override { return m_record.SetOptionalText2(text); }
    std::uint32_t SetUnit(const std::string& text) override { return m_record.SetOptionalText1(text); }
    std::uint32_t SetAllowedValues(const KorinAllowedValues&) override { return ParameterStatusOk; }
    std::uint32_t SetDescription(const std::string& text) override { return m_record.SetOptionalText5(text); }
    std::uint32_t SetDisplayOrder(int order) override { return m_record.SetOptionalNumber2(order); }

    const ParameterDefinitionRecord<T>& GetRecord() const { return m_record; }

protected:
    ParameterDefinitionRecord<T> m_record;
};

/// Scalar definitions: int ("bool", "enum", "int"), double ("float", "double") and string.
template <class T>
class CTypeExtractor : public CTypeExtractorBase<T> {
public:
    CTypeExtractor(std::int32_t id, const std::string& name);
    std::uint32_t SetDefault(const std::string& text) override;
    std::uint32_t SetAllowedValues(const KorinAllowedValues& values) override;
};

/// Vector definitions; defaults are array texts "(0..n) v0 v1 ...".
template <class T>
class CVectorTypeExtractor : public CTypeExtractorBase<std::vector<T>> {
public:
    using CTypeExtractorBase<std::vector<T>>::CTypeExtractorBase;
    std::uint32_t SetDefault(const std::string& text) override;
};

// Defined for std::int32_t, double and std::string.
template <>
CTypeExtractor<std::int32_t>::CTypeExtractor(std::int32_t id, const std::string& name);
template <>
std::uint32_t CTypeExtractor<std::int32_t>::SetDefault(const std::string& text);
template <>
std::uint32_t CTypeExtractor<std::int32_t>::SetAllowedValues(const KorinAllowedValues& values);
template <>
CTypeExtractor<double>::CTypeExtractor(std::int32_t id, const std::string& name);
template <>
std::uint32_t CTypeExtractor<double>::SetDefault(const std::string& text);
template <>
std::uint32_t CTypeExtractor<double>::SetAllowedValues(const KorinAllowedValues& values);
template <>
CTypeExtractor<std::string>::CTypeExtractor(std::int32_t id, const std::string& name);
template <>
std::uint32_t CTypeExtractor<std::string>::SetDefault(const std::string& text);
template <>
std::uint32_t CTypeExtractor<std::string>::SetAllowedValues(const KorinAllowedValues& values);

extern template class CVectorTypeExtractor<std::int32_t>;
extern template class CVectorTypeExtractor<double>;
extern template class CVectorTypeExtractor<std::string>;

}  // namespace KVRA::QADO::KORIN
