/*
 * Writes and reads collections of parameter values, each a list of id and value pairs, with one
 * archive record name and one type GUID string for each value type. Serialize writes the type's
 * tag, version 1.0, an array header and then each id followed by its value. Deserialize reads into
 * a temporary list and swaps it in only once every pair has been read. Templates are instantiated
 * here only for int32, double and vector of double. Another part of the file returns fixed
 * initialization values from small tables by index, throwing on an index past the end.
 */
#include "qadodef/ParameterValueCollection.h"

#include "ArchiveSupport.h"
#include "qadodef/QADOException.h"
#include "ztl/BinaryArchive.h"

namespace KVRA::QADO {

using ZTL::GENERIC::CGuid;
using ZTL::GENERIC::CMagicNumber;
using ZTL::GENERIC::CVersionNumber;
using ZTL::GENERIC::IBinaryBase;
using ZTL::GENERIC::OBinaryBase;

template <>
const char* ParameterValueCollectionRecordName<std::int32_t>() { return "ParameterValueCollectionExInt32"; }
template <>
const char* ParameterValueCollectionRecordName<double>() { return "ParameterValueCollectionExReal64"; }
template <>
const char* ParameterValueCollectionRecordName<std::string>() { return "ParameterValueCollectionExString"; }
template <>
const char* ParameterValueCollectionRecordName<std::vector<std::int32_t>>() { return "ParameterValueCollectionExVecInt32"; }
template <>
const char* ParameterValueCollectionRecordName<std::vector<double>>() { return "ParameterValueCollectionExVecReal64"; }
template <>
const char* ParameterValueCollectionRecordName<std::vector<std::string>>() { return "ParameterValueCollectionExVecString"; }

namespace {

// The tag is a function-local static, built once for each type on first use.
template <class T>
const CMagicNumber& RecordTag()
{
    static const CMagicNumber tag(ParameterValueCollectionRecordName<T>());
    return tag;
}

// The six record names are registered when the program starts, so mismatch messages can name them.
const bool g_recordTagsRegistered = [] {
    RecordTag<std::int32_t>();
    RecordTag<double>();
    RecordTag<std::string>();
    RecordTag<std::vector<std::int32_t>>();
    RecordTag<std::vector<double>>();
    RecordTag<std::vector<std::string>>();
    return true;
}();

const CVersionNumber kVersion10(1, 0);

void WriteValue(OBinaryBase& stream, std::int32_t value) { stream << value; }
void WriteValue(OBinaryBase& stream, double value) { stream << value; }
void WriteValue(OBinaryBase& stream, const std::vector<double>& value) { archive::WriteNumberList(stream, value); }

void ReadValue(IBinaryBase& stream, std::int32_t& value) { stream >> value; }
void ReadValue(IBinaryBase& stream, double& value) { stream >> value; }
void ReadValue(IBinaryBase& stream, std::vector<double>& value) { value = archive::ReadNumberList<double>(stream); }

/// Fewest bytes one stored pair takes: the id and the value (or the inner list's tag and count).
template <class T>
constexpr std::uint64_t MinPairBytes()
{
    // Gives 8 for int32 and 12 for double; a double list takes 4 for the id plus 8 for the inner
    // list's tag and count.
    return std::is_same_v<T, std::vector<double>> ? 12 : 4 + sizeof(T);
}

}  // namespace

template <class T>
const char* SerializableParameterValues<T>::RecordName()
{
    return ParameterValueCollectionRecordName<T>();
}

template <>
const std::string& SerializableParameterValues<std::int32_t>::TypeGuidString()
{
    static const std::string text = "2A1B7298-02B6-4384-BC47-912342E9A59E";
    return text;
}

template <>
const std::string& SerializableParameterValues<double>::TypeGuidString()
{
    static const std::string text = "F5CA6623-AB07-4F35-9C53-0461C9140534";
    return text;
}

template <>
const std::string& SerializableParameterValues<std::vector<double>>::TypeGuidString()
{
    static const std::string text = "EC8600F5-471D-4233-A9D7-38EE94935E86";
    return text;
}

template <class T>
CGuid SerializableParameterValues<T>::GetTypeGuid() const
{
    return CGuid(TypeGuidString());
}

template <class T>
void SerializableParameterValues<T>::Serialize(OBinaryBase& stream) const
{
    // The flags guard lives for the whole call, including the option scope opened below.
    ZTL::GENERIC::CStreamFlagsGuard restore(stream);
    stream << RecordTag<T>() << kVersion10;
    archive::RecordOptionScope options(stream);
    ZTL::GENERIC::WriteArrayHeader(stream, this->size());
    for (const auto& pair : *this) {
        stream << pair.first;
        WriteValue(stream, pair.second);
    }
}

template <class T>
void SerializableParameterValues<T>::Deserialize(IBinaryBase& stream)
{
    ZTL::GENERIC::CStreamFlagsGuard restore(stream);
    stream >> RecordTag<T>();
    CVersionNumber version;
    stream >> version;
    // An older version returns right after the version is read, and the collection keeps its old
    // contents.
    if (version < kVersion10) {
        return;
    }
    archive::RecordOptionScope options(stream);
    // Each pair is checked against the smallest size its type can take, so a count too large for
    // the remaining stream can be caught before the loop.
    const std::uint32_t count = ZTL::GENERIC::ReadArrayHeader(stream, MinPairBytes<T>());
    ParameterValueList<T> pairs;
    pairs.reserve(archive::SafeReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::pair<std::int32_t, T> pair;
        stream >> pair.first;
        ReadValue(stream, pair.second);
        pairs.push_back(std::move(pair));
    }
    // Swapping only after the loop means a throw partway through leaves the previous contents in
    // place.
    static_cast<ParameterValueList<T>&>(*this).swap(pairs);
}

template class SerializableParameterValues<std::int32_t>;
template class SerializableParameterValues<double>;
template class SerializableParameterValues<std::vector<double>>;

bool FindParameterValue(std::int32_t& value, std::int32_t id, const ParameterValueCollectionExInt32& collection)
{
    return collection.Find(value, id);
}

bool FindParameterValue(double& value, std::int32_t id, const ParameterValueCollectionExReal64& collection)
{
    return collection.Find(value, id);
}

bool FindParameterValue(std::vector<double>& value, std::int32_t id,
                        const ParameterValueCollectionExVecReal64& collection)
{
    return collection.Find(value, id);
}

namespace {

template <class T>
const T& InitializationEntry(const std::vector<T>& table, std::uint32_t index)
{
    // Example: the int32 table has 8 entries, so index 8 throws, naming index 8 and a maximum of 8
    // entries.
    if (index >= table.size()) {
        throw CQADOInvalidIndexException(32, __FILE__, 24,
                                         "invalid index for initialization value: " + std::to_string(index) +
                                             " , maximum number of entries : " + std::to_string(table.size()));
    }
    // The reference points into a function-local static table, so it stays valid after the call
    // returns.
    return table[index];
}

}  // namespace

template <>
const std::int32_t& GetInitializationValue<std::int32_t>(std::uint32_t index)
{
    static const std::vector<std::int32_t> table{0, 0, 0, 0, 255, 255, 255, -1};
    return InitializationEntry(table, index);
}

template <>
const float& GetInitializationValue<float>(std::uint32_t index)
{
    static const std::vector<float> table(4, -1.0f);
    return InitializationEntry(table, index);
}

template <>
const std::pair<float, float>& GetInitializationValue<std::pair<float, float>>(std::uint32_t index)
{
    static const std::vector<std::pair<float, float>> table{{-1.0f, -1.0f}};
    return InitializationEntry(table, index);
}

template <>
const std::vector<float>& GetInitializationValue<std::vector<float>>(std::uint32_t index)
{
    // One entry, an empty list.
    static const std::vector<std::vector<float>> table(1);
    return InitializationEntry(table, index);
}

}  // namespace KVRA::QADO
