#pragma once
// The data-access layer's log handler of the converter. Warnings of the data-access layer (a side file read from
// the tables inside a closed analysis, a repair, a file that cannot be read, spectra that are left out) are things
// a user should know: each is printed once per conversion of an analysis through the program's own log as a
// "WARNING: " line, which "-log all" shows and "-log error" and "-log non" hide, as the converter's other warnings.
// Everything else the data-access layer logs is dropped (its errors reach the user as the conversion's error line).

#include "marovex/LogMessage.h"
#include "qadodef/QADOLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace KVRA::MRV {

class ConsoleHandler : public QADO::CQADOLogHandler {
public:
    ~ConsoleHandler() override;
    void Log(const std::string& line, std::int32_t level) override;

private:
    std::mutex m_mutex;
    /// Texts already printed in the conversion of one analysis: a warning repeated for every spectrum is printed
    /// once. The readers of another analysis (of a -multi run) may name its files by the same text (the path
    /// through a folder descriptor of the same number), and say every line of their own.
    std::unordered_set<std::string> m_printed;
    /// The logger of the conversion the texts were printed in (GetGlobalLogger: one per analysis converted, the
    /// documents of one analysis alike); held weakly, so that another logger is never taken for it.
    std::weak_ptr<ILogMessage> m_conversion;
};

}  // namespace KVRA::MRV
