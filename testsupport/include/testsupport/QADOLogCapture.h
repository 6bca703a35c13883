#pragma once
// Captured lines of the data-access log facility (shared test-support library; for suites that link
// qadodef). While the object lives it is the facility's handler; the earlier handler and threshold come
// back when it ends.

#include "qadodef/QADOLog.h"
#include "testsupport/CapturedLines.h"

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class QADOLogCapture {
public:
    explicit QADOLogCapture(std::int32_t threshold = KVRA::QADO::kQADOLogMessage)
        : m_savedHandler(KVRA::QADO::QADOLog::Instance().GetHandler()),
          m_savedLevel(KVRA::QADO::QADOLog::Instance().GetLevel())
    {
        KVRA::QADO::CQADOLogHandler::SetHandler(m_recorder);
        KVRA::QADO::CQADOLogHandler::SetLevel(threshold);
    }
    ~QADOLogCapture()
    {
        KVRA::QADO::CQADOLogHandler::SetHandler(m_savedHandler);
        KVRA::QADO::CQADOLogHandler::SetLevel(m_savedLevel);
    }
    QADOLogCapture(const QADOLogCapture&) = delete;
    QADOLogCapture& operator=(const QADOLogCapture&) = delete;

    /// The finished lines ("<time><prefix><text>") with their levels.
    const CapturedLines& Lines() const { return m_recorder->lines; }
    CapturedLines& Lines() { return m_recorder->lines; }

private:
    struct Recorder : KVRA::QADO::CQADOLogHandler {
        CapturedLines lines;
        void Log(const std::string& line, std::int32_t level) override { lines.Add(line, level); }
    };

    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<KVRA::QADO::CQADOLogHandler> m_savedHandler;
    std::int32_t m_savedLevel;
};

}  // namespace testsupport
