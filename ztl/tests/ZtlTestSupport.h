#pragma once
// Helpers shared by the foundation library's tests.

#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "ztl/ZtlException.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace ztltest {

using testsupport::ScopedEnv;
using testsupport::TempDir;

/// Code of the CZtlSuppException that `action` throws (0 when it throws none); its what text
/// and message are handed out when asked for.
inline std::uint32_t SuppCodeOf(const std::function<void()>& action, std::string* what = nullptr,
                                std::string* message = nullptr)
{
    try {
        action();
    } catch (const KVRA::ZTL::GENERIC::CZtlSuppException& e) {
        if (what != nullptr) {
            *what = e.what();
        }
        if (message != nullptr) {
            *message = e.GetMessage();
        }
        return e.GetSuppCode();
    }
    return 0;
}

}  // namespace ztltest
