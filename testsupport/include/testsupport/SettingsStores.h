#pragma once
// Temporary settings stores (shared test-support library): while the object lives, the user store is
// "user.ini" and the machine store "machine.ini" of a fresh temporary directory.

#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

#include <string>

namespace testsupport {

class SettingsStores {
public:
    SettingsStores() = default;
    SettingsStores(const SettingsStores&) = delete;
    SettingsStores& operator=(const SettingsStores&) = delete;

    const TempDir& Dir() const { return m_dir; }
    std::string UserStore() const { return m_dir.File("user.ini"); }
    std::string MachineStore() const { return m_dir.File("machine.ini"); }

private:
    TempDir m_dir{"marovex-settings"};
    ScopedEnv m_user{"MAROVEX_REGISTRY_USER", m_dir.File("user.ini")};
    ScopedEnv m_machine{"MAROVEX_REGISTRY_MACHINE", m_dir.File("machine.ini")};
};

}  // namespace testsupport
