#include "marovex/ConsoleHandler.h"

#include "marovex/LogMessage.h"

namespace KVRA::MRV {

ConsoleHandler::~ConsoleHandler() = default;

void ConsoleHandler::Log(const std::string& line, std::int32_t level)
{
    if (level != QADO::kQADOLogWarning) {
        return;
    }
    // The line is the time, the level's prefix and the text: the text alone is printed.
    const std::string prefix = QADO::QADOLogPrefix(level);
    const std::size_t at = line.find(prefix);
    const std::string text = at == std::string::npos ? line : line.substr(at + prefix.size());
    std::lock_guard lock(m_mutex);
    const ILogMessagePtr& conversion = GetGlobalLogger();
    if (m_conversion.owner_before(conversion) || conversion.owner_before(m_conversion)) {
        // Another analysis's conversion: its lines are its own.
        m_printed.clear();
        m_conversion = conversion;
    }
    if (m_printed.insert(text).second) {
        LogThroughGlobal("WARNING: " + text, LogInfo);
    }
}

}  // namespace KVRA::MRV
