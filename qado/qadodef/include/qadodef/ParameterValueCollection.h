#pragma once
// Parameter values as lists of (parameter id, value) pairs, one list per value type, and the initial values of
// the summary-table columns.
//
// Typed families of the data-access layer always run VecString, VecReal64, VecInt32, String, Real64, Int32.
// The Int32, Real64 and VecReal64 collections are serialisable records.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qadodef/ISerializableData.h"

namespace KVRA::QADO {

/// Pairs in insertion order; ids need not be unique. An empty list means no values are available.
template <class T>
class ParameterValueList : public std::vector<std::pair<std::int32_t, T>> {
public:
    using ValueType = T;
    using Pair = std::pair<std::int32_t, T>;
    using std::vector<Pair>::vector;

    void Add(std::int32_t id, T value) { this->emplace_back(id, std::move(value)); }

    /// The value of the first pair with the id; false (output unchanged) when there is none.
    bool Find(T& value, std::int32_t id) const
    {
        for (const Pair& pair : *this) {
            if (pair.first == id) {
                value = pair.second;
                return true;
            }
        }
        return false;
    }
};

/// The serialisable form of a value list (Int32, Real64 and VecReal64).
template <class T>
class SerializableParameterValues : public ISerializableData, public ParameterValueList<T> {
public:
    using ParameterValueList<T>::ParameterValueList;
    SerializableParameterValues() = default;

    /// Record name written as the record tag, e.g. "ParameterValueCollectionExInt32".
    static const char* RecordName();
    /// Type GUID in text form.
    static const std::string& TypeGuidString();

    ZTL::GENERIC::CGuid GetTypeGuid() const override;
    void Serialize(ZTL::GENERIC::OBinaryBase& stream) const override;
    void Deserialize(ZTL::GENERIC::IBinaryBase& stream) override;
};

/// A typed (id, value) list. String, VecInt32 and VecString lists are plain values.
template <class T>
class ParameterValueCollectionEx : public ParameterValueList<T> {
public:
    using ParameterValueList<T>::ParameterValueList;
};

template <>
class ParameterValueCollectionEx<std::int32_t> : public SerializableParameterValues<std::int32_t> {
public:
    using SerializableParameterValues<std::int32_t>::SerializableParameterValues;
};

template <>
class ParameterValueCollectionEx<double> : public SerializableParameterValues<double> {
public:
    using SerializableParameterValues<double>::SerializableParameterValues;
};

template <>
class ParameterValueCollectionEx<std::vector<double>> : public SerializableParameterValues<std::vector<double>> {
public:
    using SerializableParameterValues<std::vector<double>>::SerializableParameterValues;
};

template <>
const std::string& SerializableParameterValues<std::int32_t>::TypeGuidString();
template <>
const std::string& SerializableParameterValues<double>::TypeGuidString();
template <>
const std::string& SerializableParameterValues<std::vector<double>>::TypeGuidString();

extern template class SerializableParameterValues<std::int32_t>;
extern template class SerializableParameterValues<double>;
extern template class SerializableParameterValues<std::vector<double>>;

using ParameterValueCollectionExInt32 = ParameterValueCollectionEx<std::int32_t>;
using ParameterValueCollectionExReal64 = ParameterValueCollectionEx<double>;
using ParameterValueCollectionExString = ParameterValueCollectionEx<std::string>;
using ParameterValueCollectionExVecInt32 = ParameterValueCollectionEx<std::vector<std::int32_t>>;
using ParameterValueCollectionExVecReal64 = ParameterValueCollectionEx<std::vector<double>>;
using ParameterValueCollectionExVecString = ParameterValueCollectionEx<std::vector<std::string>>;

/// Record name of a value type's collection (all six types).
template <class T>
const char* ParameterValueCollectionRecordName();
template <>
const char* ParameterValueCollectionRecordName<std::int32_t>();
template <>
const char* ParameterValueCollectionRecordName<double>();
template <>
const char* ParameterValueCollectionRecordName<std::string>();
template <>
const char* ParameterValueCollectionRecordName<std::vector<std::int32_t>>();
template <>
const char* ParameterValueCollectionRecordName<std::vector<double>>();
template <>
const char* ParameterValueCollectionRecordName<std::vector<std::string>>();

/// Looks up the first pair with the id; false (output unchanged) when none has it.
bool FindParameterValue(std::int32_t& value, std::int32_t id, const ParameterValueCollectionExInt32& collection);
bool FindParameterValue(double& value, std::int32_t id, const ParameterValueCollectionExReal64& collection);
bool FindParameterValue(std::vector<double>& value, std::int32_t id,
                        const ParameterValueCollectionExVecReal64& collection);

/// Initial value of a summary-table column, by column kind: std::int32_t (8 columns), float (4),
/// std::pair<float, float> (1) and std::vector<float> (1). An index past the table raises
/// CQADOInvalidIndexException code 32.
template <class T>
const T& GetInitializationValue(std::uint32_t index);

template <>
const std::int32_t& GetInitializationValue<std::int32_t>(std::uint32_t index);
template <>
const float& GetInitializationValue<float>(std::uint32_t index);
template <>
const std::pair<float, float>& GetInitializationValue<std::pair<float, float>>(std::uint32_t index);
template <>
const std::vector<float>& GetInitializationValue<std::vector<float>>(std::uint32_t index);

}  // namespace KVRA::QADO
