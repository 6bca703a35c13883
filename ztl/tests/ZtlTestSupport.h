#pragma once
// Helpers shared by the foundation library's tests.

#include "ztl/ZtlException.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace ztltest {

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

/// Sets (or, with no value, removes) an environment variable until the object ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        Set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { Set(m_old); }

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

/// A fresh directory below the system's temporary directory, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix)
        : m_path(std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()())))
    {
        std::filesystem::create_directories(m_path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace ztltest
