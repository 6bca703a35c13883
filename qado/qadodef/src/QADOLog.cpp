/*
 * Sends log text through one process-wide QADOLog object that holds a minimum level and a shared
 * handler, and both can be replaced at run time. QADOLog::Log drops any message whose level is
 * below the stored one and passes the rest to the handler's LogMessage. LogMessage puts a local
 * ISO time and a level tag in front of the text and hands the result to the handler's Log hook.
 * The base handler ignores messages and events, so text only appears once SetHandler installs a
 * handler of another kind. LogException and RethrowCurrentException log an exception's text and
 * then raise it again at the error level.
 */
#include "qadodef/QADOLog.h"

#include "ztl/DateTime.h"

#include <stdexcept>

namespace KVRA::QADO {

namespace {

// Current local time with its offset from UTC, without milliseconds.
std::string LocalIsoTimeNow()
{
    try {
        return ZTL::GENERIC::CDateTimeTZI::NowLocal().GetISOString(false);
    } catch (...) {
        return "<illegal time>";  // an unreadable clock or zone never stops logging
    }
}

}  // namespace

// The base hook discards every message and event, and the default handler is of this type, so
// nothing is written until SetHandler installs another handler.
void CQADOLogHandler::Log(const std::string&, std::int32_t) {}

void CQADOLogHandler::HandleEvent(std::int32_t) {}

void CQADOLogHandler::LogMessage(const std::string& text, std::int32_t level)
{
    // For example, a warning "x" becomes "<time> QADO warning: x". The prefix starts with a space
    // to separate it from the time. An unknown level gets no prefix, so the time and the text run
    // together.
    Log(LocalIsoTimeNow() + QADOLogPrefix(level) + text, level);
}

void CQADOLogHandler::SetHandler(std::shared_ptr<CQADOLogHandler> handler)
{
    // A null handler is replaced by a base handler, so the stored handler stays non-null on this
    // path.
    if (!handler) {
        handler = std::make_shared<CQADOLogHandler>();
    }
    QADOLog::Instance().m_handler.store(std::move(handler));
}

void CQADOLogHandler::SetLevel(std::int32_t level)
{
    QADOLog::Instance().m_level.store(level);
}

// Messages below the error level are dropped until SetLevel lowers the threshold.
QADOLog::QADOLog() : m_level(kQADOLogError), m_handler(std::make_shared<CQADOLogHandler>()) {}

QADOLog& QADOLog::Instance()
{
    // A function-local static is built on first use, once, even when threads race. Every setter
    // and logger reaches this same object.
    static QADOLog instance;
    return instance;
}

void QADOLog::Log(const std::string& text, std::int32_t level)
{
    QADOLog& log = Instance();
    // A message passes when its level is at least the stored threshold.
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
    // Only the error level raises the exception again; messages and warnings return normally.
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
    // A bare `throw;` with no exception in flight calls std::terminate, so that case is turned
    // into a logic_error here.
    if (!std::current_exception()) {
        throw std::logic_error("RethrowCurrentException called outside a catch block");
    }
    try {
        throw;
    } catch (const CQADOBaseException& exception) {
        QADOLog::LogException(exception, kQADOLogError);
        exception.Raise();  // not reached: LogException raises at the error level
    } catch (const std::exception& exception) {
        // Other standard exceptions are logged at the error level and rethrown unchanged, keeping
        // their dynamic type.
        const char* text = exception.what();
        QADOLog::Log(text != nullptr ? std::string(text) : std::string(), kQADOLogError);
        throw;
    }
    throw;  // not reached: every branch above leaves by an exception
}

}  // namespace KVRA::QADO
