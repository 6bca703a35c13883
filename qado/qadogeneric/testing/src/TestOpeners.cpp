#include "qadotesting/TestOpeners.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace KVRA::QADO::TESTING {

namespace {

struct Handlers {
    std::mutex mutex;
    std::set<std::int32_t> registered;
    std::map<std::int32_t, AcquiredDataOpener> openers;
};

Handlers& GetHandlers()
{
    static Handlers handlers;
    return handlers;
}

}  // namespace

void SetTestOpener(std::int32_t formatId, AcquiredDataOpener opener)
{
    auto& handlers = GetHandlers();
    bool registerForwarder = false;
    {
        const std::lock_guard lock(handlers.mutex);
        handlers.openers[formatId] = std::move(opener);
        registerForwarder = handlers.registered.insert(formatId).second;
    }
    if (registerForwarder) {
        ReadRegistry::Instance().RegisterAcquiredData(
            [formatId](const std::string& path) -> READ::IAcquiredDataPtr {
                AcquiredDataOpener current;
                {
                    auto& h = GetHandlers();
                    const std::lock_guard lock(h.mutex);
                    const auto it = h.openers.find(formatId);
                    if (it != h.openers.end()) {
                        current = it->second;
                    }
                }
                return current ? current(path) : READ::IAcquiredDataPtr();
            },
            formatId);
    }
}

void ClearTestOpeners()
{
    auto& handlers = GetHandlers();
    const std::lock_guard lock(handlers.mutex);
    handlers.openers.clear();
}

}  // namespace KVRA::QADO::TESTING
