#pragma once
// Helpers shared by the KORIN module's test suites.

#include "qadodef/QADOLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korintest {

/// Expects fn to raise Exception with the given code and message.
template <class Exception>
void ExpectError(const std::function<void()>& fn, int code, const std::string& message)
{
    try {
        fn();
        FAIL() << "no error: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(e.GetMessage(), message);
    }
}

/// Records the lines of the data-access log facility while it lives (threshold: every message).
class ScopedLogRecorder {
public:
    ScopedLogRecorder()
        : m_savedHandler(KVRA::QADO::QADOLog::Instance().GetHandler()),
          m_savedLevel(KVRA::QADO::QADOLog::Instance().GetLevel())
    {
        KVRA::QADO::CQADOLogHandler::SetHandler(m_recorder);
        KVRA::QADO::CQADOLogHandler::SetLevel(KVRA::QADO::kQADOLogMessage);
    }
    ~ScopedLogRecorder()
    {
        KVRA::QADO::CQADOLogHandler::SetHandler(m_savedHandler);
        KVRA::QADO::CQADOLogHandler::SetLevel(m_savedLevel);
    }
    ScopedLogRecorder(const ScopedLogRecorder&) = delete;
    ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

    std::vector<std::pair<std::string, std::int32_t>>& Lines() { return m_recorder->lines; }

private:
    struct Recorder : KVRA::QADO::CQADOLogHandler {
        std::vector<std::pair<std::string, std::int32_t>> lines;
        void Log(const std::string& line, std::int32_t level) override { lines.emplace_back(line, level); }
    };
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<KVRA::QADO::CQADOLogHandler> m_savedHandler;
    std::int32_t m_savedLevel;
};

}  // namespace korintest
