#pragma once
// Captures for the logger library (shared test-support library; for suites that link logger): a sink
// that keeps the events it receives, and a capture of the library's own reports.

#include "logger/InternalError.h"
#include "logger/Logger.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class CapturingSink : public kvra::logging::impl::ISink {
public:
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
        previous_ = kvra::logging::impl::setInternalErrorObserver([this](int severity, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.emplace_back(severity, text);
        });
    }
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

}  // namespace testsupport
