#pragma once
// The converter's logger, its exception and the reporting of failed conversions.

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace KVRA::MRV {

/// Line types of the converter's logger.
enum LogType : int { LogInfo = 0, LogError = 1 };

class ILogMessage {
public:
    virtual void Log(const std::string& message, int type) = 0;
    virtual ~ILogMessage() = default;
};

using ILogMessagePtr = std::shared_ptr<ILogMessage>;

/// Console logger of the front end. Level 0 prints nothing, 1 error lines only, 2 everything.
class MZXMLLogHandler : public ILogMessage {
public:
    explicit MZXMLLogHandler(int logLevel);
    MZXMLLogHandler(int logLevel, std::ostream& out);
    void Log(const std::string& message, int type) override;
    int GetLogLevel() const { return m_logLevel; }

private:
    int m_logLevel;
    std::ostream* m_out;
};

/// Logger that drops every line; used when a converter is given none.
ILogMessagePtr CreateTrivialLog();

/// The converter's own error with its numeric id.
class MZXMLException : public std::exception {
public:
    MZXMLException(int id, const std::string& message) : m_id(id), m_message(message) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    int GetId() const noexcept { return m_id; }

private:
    int m_id;
    std::string m_message;
};

/// Both log nothing without a logger.
void LogRawExportMode(const ILogMessagePtr& logger, const int& raw);
void LogSpectrumProgress(const ILogMessagePtr& logger, const int& spectrumNumber, int total);

/// Reports the exception being handled as one error line. Call only inside a catch block.
void ReportConversionError(const ILogMessagePtr& logger);
/// The same for the conversion of `analysisPath`: a data-access error is reported with its number, its own
/// text (and those of the errors it wraps), the analysis when that text does not name it, and whether the
/// analysis is still being written.
void ReportConversionError(const ILogMessagePtr& logger, const std::string& analysisPath);

}  // namespace KVRA::MRV
