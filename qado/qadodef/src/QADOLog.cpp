#include "qadodef/QADOLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace KVRA::QADO {

namespace {

// Current local time as "YYYY-MM-DDThh:mm:ss+hh:mm" (no milliseconds, offset always present).
std::string LocalIsoTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return "<illegal time>";
    }
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
        return "<illegal time>";
    }
    // A zone offset is always less than a day; anything else is a broken clock setting.
    const long offset = local.tm_gmtoff / 60;
    if (offset <= -24 * 60 || offset >= 24 * 60) {
        return "<illegal time>";
    }
    const int magnitude = static_cast<int>(std::labs(offset));
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return std::string(text) + zone;
}

}  // namespace

void CQADOLogHandler::Log(const std::string&, std::int32_t) {}

void CQADOLogHandler::HandleEvent(std::int32_t) {}

void CQADOLogHandler::LogMessage(const std::string& text, std::int32_t level)
{
    Log(LocalIsoTimeNow() + QADOLogPrefix(level) + text, level);
}

void CQADOLogHandler::SetHandler(std::shared_ptr<CQADOLogHandler> handler)
{
    if (!handler) {
        handler = std::make_shared<CQADOLogHandler>();
    }
    QADOLog::Instance().m_handler.store(std::move(handler));
}

void CQADOLogHandler::SetLevel(std::int32_t level)
{
    QADOLog::Instance().m_level.store(level);
}

QADOLog::QADOLog() : m_level(kQADOLogError), m_handler(std::make_shared<CQADOLogHandler>()) {}

QADOLog& QADOLog::Instance()
{
    static QADOLog instance;
    return instance;
}

void QADOLog::Log(const std::string& text, std::int32_t level)
{
    QADOLog& log = Instance();
    if (level < log.GetLevel()) {
        return;
    }
    if (const auto handler = log.GetHandler()) {
        handler->LogMessage(text, level);
    }
}

void QADOLog::LogException(const CQADOBaseException& exception, std::int32_t level)
{
    const char* text = exception.what();
    Log(text != nullptr ? std::string(text) : std::string(), level);
    if (level == kQADOLogError) {
        exception.Raise();
    }
}

const char* QADOLogPrefix(std::int32_t level) noexcept
{
    switch (level) {
    case kQADOLogMessage:
        return " QADO message: ";
    case kQADOLogWarning:
        return " QADO warning: ";
    case kQADOLogError:
        return " QADO error: ";
    default:
        return "";
    }
}

void RethrowCurrentException()
{
    if (!std::current_exception()) {
        throw std::logic_error("RethrowCurrentException called outside a catch block");
    }
    try {
        throw;
    } catch (const CQADOBaseException& exception) {
        QADOLog::LogException(exception, kQADOLogError);
        exception.Raise();  // not reached: LogException raises at the error level
    } catch (const std::exception& exception) {
        const char* text = exception.what();
        QADOLog::Log(text != nullptr ? std::string(text) : std::string(), kQADOLogError);
        throw;
    }
    throw;  // not reached: every branch above leaves by an exception
}

}  // namespace KVRA::QADO
