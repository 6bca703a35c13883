/*
 * Lets tests swap the opener for a format id while the read registry keeps one fixed forwarding
 * opener per id. SetTestOpener stores the test opener in a process-wide map under a mutex and
 * registers a Forwarder with ReadRegistry only the first time an id is seen. Each Forwarder call
 * looks up the current opener for its id. ClearTestOpeners empties the map, so forwarders return
 * empty pointers but stay registered.
 */
#include "qadotesting/TestOpeners.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace KVRA::QADO::TESTING {

namespace {

struct Handlers {
    std::mutex mutex;
    // Ids are never removed from this set, so clearing and setting again reuses the existing
    // forwarder.
    std::set<std::int32_t> registered;
    std::map<std::int32_t, AcquiredDataOpener> openers;
};

Handlers& GetHandlers()
{
    static Handlers handlers;
    return handlers;
}

// The opener registered per id; its type tells whether the registry holds it.
struct Forwarder {
    std::int32_t formatId;

    READ::IAcquiredDataPtr operator()(const std::string& path) const
    {
        AcquiredDataOpener current;
        {
            auto& handlers = GetHandlers();
            const std::lock_guard lock(handlers.mutex);
            const auto it = handlers.openers.find(formatId);
            if (it != handlers.openers.end()) {
                // The opener is copied and the lock released before calling it, so the mutex is
                // not held during the open.
                current = it->second;
            }
        }
        return current ? current(path) : READ::IAcquiredDataPtr();
    }
};

}  // namespace

bool SetTestOpener(std::int32_t formatId, AcquiredDataOpener opener)
{
    auto& handlers = GetHandlers();
    bool registerForwarder = false;
    {
        const std::lock_guard lock(handlers.mutex);
        handlers.openers[formatId] = std::move(opener);
        registerForwarder = handlers.registered.insert(formatId).second;
    }
    if (registerForwarder) {
        // The registry call runs outside the lock.
        ReadRegistry::Instance().RegisterAcquiredData(Forwarder{formatId}, formatId);
    }
    const AcquiredDataOpener registered = ReadRegistry::Instance().GetAcquiredData(formatId);
    // True only if the registry's current opener for this id is a Forwarder, so it reports false
    // when some other opener has since replaced it.
    return registered.target<Forwarder>() != nullptr;
}

void ClearTestOpeners()
{
    auto& handlers = GetHandlers();
    const std::lock_guard lock(handlers.mutex);
    handlers.openers.clear();
}

}  // namespace KVRA::QADO::TESTING
