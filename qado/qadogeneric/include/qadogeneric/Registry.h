#pragma once
// Process-wide registries through which the format modules are found. Each module registers, at program start,
// an opener per format id in the read registry (and a creator in the write registry); READ::IAcquiredData::Open
// detects the format id of a path and calls the opener registered for it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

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

/// Openers of acquired and processed data by format id. The first registration of an id stays.
class ReadRegistry {
public:
    static ReadRegistry& Instance();

    void RegisterAcquiredData(AcquiredDataOpener opener, std::int32_t formatId);
    void RegisterProcessedData(ProcessedDataOpener opener, std::int32_t formatId);

    /// The opener registered for the id; empty when none.
    AcquiredDataOpener GetAcquiredDataOpener(std::int32_t formatId) const;
    ProcessedDataOpener GetProcessedDataOpener(std::int32_t formatId) const;

    ReadRegistry(const ReadRegistry&) = delete;
    ReadRegistry& operator=(const ReadRegistry&) = delete;

private:
    ReadRegistry() = default;

    mutable std::mutex m_mutex;
    std::map<std::int32_t, AcquiredDataOpener> m_acquiredData;
    std::map<std::int32_t, ProcessedDataOpener> m_processedData;
};

/// Creators of writable acquired and processed data by format id. The first registration of an id stays.
class WriteRegistry {
public:
    static WriteRegistry& Instance();

    void RegisterAcquiredData(AcquiredDataCreator creator, std::int32_t formatId);
    void RegisterProcessedData(ProcessedDataCreator creator, std::int32_t formatId);

    AcquiredDataCreator GetAcquiredDataCreator(std::int32_t formatId) const;
    ProcessedDataCreator GetProcessedDataCreator(std::int32_t formatId) const;

    WriteRegistry(const WriteRegistry&) = delete;
    WriteRegistry& operator=(const WriteRegistry&) = delete;

private:
    WriteRegistry() = default;

    mutable std::mutex m_mutex;
    std::map<std::int32_t, AcquiredDataCreator> m_acquiredData;
    std::map<std::int32_t, ProcessedDataCreator> m_processedData;
};

}  // namespace KVRA::QADO
