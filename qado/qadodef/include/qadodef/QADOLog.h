#pragma once
// Process-wide log facility of the data-access layer and the common rethrow step of its
// entry points.

#include "qadodef/QADOException.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace KVRA::QADO {

/// Log levels; a message is handed on when its level is at or above the threshold.
inline constexpr std::int32_t kQADOLogMessage = 1;
inline constexpr std::int32_t kQADOLogWarning = 16;
inline constexpr std::int32_t kQADOLogError = 256;

/// Receiver of the log lines. The base discards everything; install a derived handler with
/// SetHandler. Logging takes no lock, so a handler called from several threads protects itself.
class CQADOLogHandler {
public:
    virtual ~CQADOLogHandler() = default;

    /// Receives one finished line: "<local ISO time><prefix><text>".
    virtual void Log(const std::string& line, std::int32_t level);
    virtual void HandleEvent(std::int32_t event);

    /// Builds the line (local time with offset, the level's prefix, the text) and calls Log.
    void LogMessage(const std::string& text, std::int32_t level);

    /// Installs the handler of the facility; an empty pointer installs the discarding default.
    static void SetHandler(std::shared_ptr<CQADOLogHandler> handler);
    /// Sets the threshold of the facility.
    static void SetLevel(std::int32_t level);
};

/// The facility: threshold (256 when created) and the installed handler.
class QADOLog {
public:
    static QADOLog& Instance();

    /// Hands the text to the installed handler when level >= threshold. Never raises by itself.
    static void Log(const std::string& text, std::int32_t level);
    /// Logs the exception's text like Log; then, when level is exactly 256, raises the
    /// exception's copy with its own type, whatever the threshold.
    static void LogException(const CQADOBaseException& exception, std::int32_t level);

    std::int32_t GetLevel() const noexcept { return m_level.load(); }
    std::shared_ptr<CQADOLogHandler> GetHandler() const { return m_handler.load(); }

    QADOLog(const QADOLog&) = delete;
    QADOLog& operator=(const QADOLog&) = delete;

private:
    QADOLog();
    friend class CQADOLogHandler;

    std::atomic<std::int32_t> m_level;
    std::atomic<std::shared_ptr<CQADOLogHandler>> m_handler;
};

/// The prefix of a level: " QADO message: ", " QADO warning: ", " QADO error: ", else empty.
const char* QADOLogPrefix(std::int32_t level) noexcept;

/// Only inside a catch block: raises the exception in flight again after logging it at level
/// 256. Data-access exceptions go through QADOLog::LogException (their type is kept); other
/// standard exceptions are logged with their text and rethrown unchanged; anything else passes
/// unlogged.
[[noreturn]] void RethrowCurrentException();

/// Runs fn and passes whatever escapes it through RethrowCurrentException.
template <class Fn>
decltype(auto) QADOGuard(Fn&& fn)
{
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        RethrowCurrentException();
    }
}

}  // namespace KVRA::QADO
