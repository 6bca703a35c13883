#pragma once
// Helpers of the command-line and conversion-loop tests: environment overrides, captured standard output,
// files on disk and analyses served per path.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace KVRA::MRV::TEST {

/// Sets an environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvOverride()
    {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

/// Collects what is written to std::cout while it lives.
class CapturedStdout {
public:
    CapturedStdout() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
    ~CapturedStdout() { std::cout.rdbuf(m_old); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

/// Creates the file (and its directories) with the given bytes; returns its path.
inline std::string MakeFile(const std::filesystem::path& path, const std::string& bytes = "analysis bytes")
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

}  // namespace KVRA::MRV::TEST
