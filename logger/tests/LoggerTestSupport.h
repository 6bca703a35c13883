/*
 * CapturingSink and ReportCapture each guard a vector with their own mutex, and their getters
 * return copies, so a test can read them while other threads still write. ReportCapture installs
 * its observer in the constructor and puts the earlier one back in the destructor, so only reports
 * made during its lifetime are collected. TempDir creates a fresh directory on construction and
 * deletes it with everything inside on destruction. readFile and writeFile use binary mode, so
 * line endings pass through unchanged.
 */
#pragma once
// Helpers shared by the logger tests: a sink that keeps what it receives, a capture of the
// library's own reports and a temporary directory.

#include "logger/InternalError.h"
#include "logger/Logger.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace logger_test {

class CapturingSink : public kvra::logging::impl::ISink {
public:
    // Keeps a full copy of each event in arrival order, so a test can check text and level after
    // the logger returns.
    void write(const kvra::logging::impl::LogEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::vector<kvra::logging::impl::LogEvent> events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<kvra::logging::impl::LogEvent> events_;
};

/// Collects the library's own reports instead of printing them while alive.
class ReportCapture {
public:
    ReportCapture()
    {
        // The lambda captures this, so copying is deleted, and the observer must not be called
        // after this object is gone.
        previous_ = kvra::logging::impl::setInternalErrorObserver([this](int severity, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.emplace_back(severity, text);
        });
    }
    // Nested captures must be destroyed in reverse order of creation; otherwise an outer capture's
    // restore is undone by an inner one that puts back the outer's lambda.
    ~ReportCapture() { kvra::logging::impl::setInternalErrorObserver(std::move(previous_)); }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::pair<int, std::string>> reports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    std::string all() const
    {
        std::string text;
        // Texts are joined with no separator and severities are dropped, so tests can only match
        // substrings.
        for (const auto& report : reports()) {
            text += report.second;
        }
        return text;
    }

private:
    kvra::logging::impl::InternalErrorObserver previous_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> reports_;
};

class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        // The random number and the clock count make parallel test runs unlikely to share a
        // directory. The throwing create_directories lets a failure end the test.
        path_ = std::filesystem::temp_directory_path() /
                ("kvra-logger-test-" + std::to_string(random()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // An existing file is truncated, not appended to.
    std::ofstream file(path, std::ios::binary);
    file << text;
}

}  // namespace logger_test
