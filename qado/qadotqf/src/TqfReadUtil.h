#pragma once
// Small conversions shared by the TQF read adapters: typed value lists of the container records into the
// data-access collections, widened float lists, statuses and the constructor check over empty handles.

#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/QADOTypes.h"
#include "tqflib/TqfVariableTables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::TQF::DETAIL {

/// Replaces `out` with the (id, value) pairs of `list`; Yes when at least one pair was delivered.
template <class V>
Available FillParameterValues(const GetList<V>& list, ParameterValueCollectionEx<V>& out)
{
    out.clear();
    out.reserve(list.size());
    for (const auto& [id, value] : list) {
        out.Add(static_cast<std::int32_t>(id), value);
    }
    return AvailableIf(!out.empty());
}

/// The typed getters of the container's records (conditions), optionally with a spectrum type key.
template <class Record, class... Key>
void FetchList(const Record& record, GetList<std::vector<std::string>>& list, const Key&... key)
{
    record.GetStringArrays(list, key...);
}
template <class Record, class... Key>
void FetchList(const Record& record, GetList<std::vector<double>>& list, const Key&... key)
{
    record.GetDoubleArrays(list, key...);
}
template <class Record, class... Key>
void FetchList(const Record& record, GetList<std::vector<std::int32_t>>& list, const Key&... key)
{
    record.GetIntArrays(list, key...);
}
template <class Record, class... Key>
void FetchList(const Record& record, GetList<std::string>& list, const Key&... key)
{
    record.GetStrings(list, key...);
}
template <class Record, class... Key>
void FetchList(const Record& record, GetList<double>& list, const Key&... key)
{
    record.GetDoubles(list, key...);
}
template <class Record, class... Key>
void FetchList(const Record& record, GetList<std::int32_t>& list, const Key&... key)
{
    record.GetInts(list, key...);
}

/// The record's values of type V (for `key` when given) into `out`, under the data-access error funnel; Yes when
/// at least one pair was delivered.
template <class Record, class V, class... Key>
Available FetchValues(const Record& record, ParameterValueCollectionEx<V>& out, const Key&... key)
{
    return QADOGuard([&]() {
        GetList<V> list;
        FetchList(record, list, key...);
        return FillParameterValues(list, out);
    });
}

/// Each 32-bit float widened to double, `out` replaced.
inline void Widen(const std::vector<float>& values, std::vector<double>& out)
{
    out.assign(values.begin(), values.end());
}

/// Unsigned codes of the container as the interface's signed values (0xFFFFFFFF becomes -1, 255 stays 255).
inline void ToSigned(const std::vector<std::uint32_t>& values, std::vector<std::int32_t>& out)
{
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = static_cast<std::int32_t>(values[i]);
    }
}

/// The handle an adapter is built over; an empty one raises CQADOContentException `code` named after the
/// constructor.
template <class T>
std::shared_ptr<T> RequireHandle(std::shared_ptr<T> handle, std::int32_t code, const char* sourceFile,
                                 std::int32_t line, const char* constructor)
{
    return QADOGuard([&]() {
        if (!handle) {
            throw CQADOContentException(code, sourceFile, line, constructor);
        }
        return std::move(handle);
    });
}

}  // namespace KVRA::QADO::TQF::DETAIL
