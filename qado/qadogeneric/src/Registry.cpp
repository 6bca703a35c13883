#include "qadogeneric/Registry.h"

#include <utility>

namespace KVRA::QADO {

namespace {

template <class Map, class Value>
void InsertFirstWins(std::mutex& mutex, Map& map, Value value, std::int32_t formatId)
{
    const std::lock_guard lock(mutex);
    map.try_emplace(formatId, std::move(value));
}

template <class Map>
typename Map::mapped_type Find(std::mutex& mutex, const Map& map, std::int32_t formatId)
{
    const std::lock_guard lock(mutex);
    const auto it = map.find(formatId);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

}  // namespace

ReadRegistry& ReadRegistry::Instance()
{
    static ReadRegistry registry;
    return registry;
}

void ReadRegistry::RegisterAcquiredData(AcquiredDataOpener opener, std::int32_t formatId)
{
    InsertFirstWins(m_mutex, m_acquiredData, std::move(opener), formatId);
}

void ReadRegistry::RegisterProcessedData(ProcessedDataOpener opener, std::int32_t formatId)
{
    InsertFirstWins(m_mutex, m_processedData, std::move(opener), formatId);
}

AcquiredDataOpener ReadRegistry::GetAcquiredDataOpener(std::int32_t formatId) const
{
    return Find(m_mutex, m_acquiredData, formatId);
}

ProcessedDataOpener ReadRegistry::GetProcessedDataOpener(std::int32_t formatId) const
{
    return Find(m_mutex, m_processedData, formatId);
}

WriteRegistry& WriteRegistry::Instance()
{
    static WriteRegistry registry;
    return registry;
}

void WriteRegistry::RegisterAcquiredData(AcquiredDataCreator creator, std::int32_t formatId)
{
    InsertFirstWins(m_mutex, m_acquiredData, std::move(creator), formatId);
}

void WriteRegistry::RegisterProcessedData(ProcessedDataCreator creator, std::int32_t formatId)
{
    InsertFirstWins(m_mutex, m_processedData, std::move(creator), formatId);
}

AcquiredDataCreator WriteRegistry::GetAcquiredDataCreator(std::int32_t formatId) const
{
    return Find(m_mutex, m_acquiredData, formatId);
}

ProcessedDataCreator WriteRegistry::GetProcessedDataCreator(std::int32_t formatId) const
{
    return Find(m_mutex, m_processedData, formatId);
}

}  // namespace KVRA::QADO
