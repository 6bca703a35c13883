#pragma once
// Process-wide registries through which the format modules are found. Each module registers, at program start,
// an opener per format id in the read registry (and a creator in the write registry); READ::IAcquiredData::Open
// detects the format id of a path and calls the opener registered for it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "qadogeneric/ReadInterfaces.h"
#include "qadogeneric/WriteInterfaces.h"

namespace KVRA::QADO {

using AcquiredDataOpener = std::function<READ::IAcquiredDataPtr(const std::string& path)>;
using ProcessedDataOpener = std::function<READ::IProcessedDataPtr(const std::string& path)>;
/// Write creators take the target path and two values whose meaning the module defines.
using AcquiredDataCreator =
    std::function<WRITE::IAcquiredDataPtr(const std::string& path, std::int32_t option1, std::int32_t option2)>;
using ProcessedDataCreator =
    std::function<WRITE::IProcessedDataPtr(const std::string& path, std::int32_t option1, std::int32_t option2)>;

/// Entries by format id, guarded for concurrent use; the first entry of an id stays.
template <class Entry>
class FormatIdMap {
public:
    void Insert(Entry entry, std::int32_t formatId)
    {
        const std::lock_guard lock(m_mutex);
        m_entries.try_emplace(formatId, std::move(entry));
    }
    /// The entry of the id; an empty entry when none.
    Entry Find(std::int32_t formatId) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(formatId);
        return it == m_entries.end() ? Entry() : it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::int32_t, Entry> m_entries;
};

/// A process-wide registry of module entries for acquired and processed data by format id, created on first use.
/// The first registration of an id stays.
template <class AcquiredEntry, class ProcessedEntry>
class ModuleRegistry {
public:
    static ModuleRegistry& Instance()
    {
        static ModuleRegistry registry;
        return registry;
    }

    void RegisterAcquiredData(AcquiredEntry entry, std::int32_t formatId) { m_acquiredData.Insert(std::move(entry), formatId); }
    void RegisterProcessedData(ProcessedEntry entry, std::int32_t formatId)
    {
        m_processedData.Insert(std::move(entry), formatId);
    }

    /// The entry registered for the id; empty when none.
    AcquiredEntry GetAcquiredData(std::int32_t formatId) const { return m_acquiredData.Find(formatId); }
    ProcessedEntry GetProcessedData(std::int32_t formatId) const { return m_processedData.Find(formatId); }

    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

private:
    ModuleRegistry() = default;

    FormatIdMap<AcquiredEntry> m_acquiredData;
    FormatIdMap<ProcessedEntry> m_processedData;
};

/// Openers of the read side; READ::IAcquiredData::Open uses the acquired-data openers.
using ReadRegistry = ModuleRegistry<AcquiredDataOpener, ProcessedDataOpener>;
/// Creators of the write side.
using WriteRegistry = ModuleRegistry<AcquiredDataCreator, ProcessedDataCreator>;

// Instantiated once, in the library.
extern template class ModuleRegistry<AcquiredDataOpener, ProcessedDataOpener>;
extern template class ModuleRegistry<AcquiredDataCreator, ProcessedDataCreator>;

}  // namespace KVRA::QADO
