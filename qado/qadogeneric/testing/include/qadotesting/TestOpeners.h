#pragma once
// Lets tests decide what READ::IAcquiredData::Open returns for a format id. The read registry keeps the first
// opener of an id for the whole process, so a forwarding opener is registered once per id and hands each call
// to the handler that the running test installed.

#include <cstdint>

#include "qadogeneric/Registry.h"

namespace KVRA::QADO::TESTING {

/// Installs `opener` as the handler of `formatId`. Without a handler the forwarding opener returns an empty
/// pointer. Returns false when another opener was registered for the id before, so Open does not reach the
/// handler.
bool SetTestOpener(std::int32_t formatId, AcquiredDataOpener opener);

/// Removes every installed handler.
void ClearTestOpeners();

/// Installs a handler in its constructor and removes all handlers when it goes out of scope.
class ScopedTestOpener {
public:
    ScopedTestOpener(std::int32_t formatId, AcquiredDataOpener opener) { SetTestOpener(formatId, std::move(opener)); }
    ~ScopedTestOpener() { ClearTestOpeners(); }
    ScopedTestOpener(const ScopedTestOpener&) = delete;
    ScopedTestOpener& operator=(const ScopedTestOpener&) = delete;
};

}  // namespace KVRA::QADO::TESTING
