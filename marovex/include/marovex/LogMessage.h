#pragma once
// The converter's logger, its exception and the reporting of failed conversions.

#include <exception>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace KVRA::MRV {

/// Line types of the converter's logger.
enum LogType : int { LogInfo = 0, LogError = 1 };

class ILogMessage {
public:
    virtual void Log(const std::string& message, int type) = 0;
    /// Logs a line that reports the error `fault`. A logger that holds its lines back keeps the fault with the line,
    /// so that the fault, when it comes again and is reported by another line, is known as one already said; every
    /// other logger logs the line.
    virtual void LogFault(const std::string& message, int type, const std::exception& /*fault*/) { Log(message, type); }
    /// Logs the line made of `pieces` one after the other where no text may be made for it: the line of the machine
    /// out of memory. The console logger writes the pieces as they are, allocating nothing; this one joins them and
    /// logs the line, and says nothing where that fails.
    virtual void LogPieces(std::initializer_list<std::string_view> pieces, int type) noexcept;
    virtual ~ILogMessage() = default;
};

using ILogMessagePtr = std::shared_ptr<ILogMessage>;

/// Console logger of the front end. Level 0 prints nothing, 1 error lines only, 2 everything.
class MZXMLLogHandler : public ILogMessage {
public:
    /// The level without "-log": everything.
    static constexpr int kDefaultLevel = 2;

    explicit MZXMLLogHandler(int logLevel);
    MZXMLLogHandler(int logLevel, std::ostream& out);
    void Log(const std::string& message, int type) override;
    void LogPieces(std::initializer_list<std::string_view> pieces, int type) noexcept override;
    int GetLogLevel() const { return m_logLevel; }

private:
    bool Shows(int type) const { return m_logLevel == 2 || (m_logLevel == 1 && type == LogError); }

    int m_logLevel;
    std::ostream* m_out;
};

/// Logger that drops every line; used when a converter is given none.
ILogMessagePtr CreateTrivialLog();

/// The process-wide logger of the running conversion (each converter sets it again, GlobalLoggerScope), through
/// which the writers, the output files and the data-access layer's warnings log; none at first and between
/// conversions.
void SetGlobalLogger(ILogMessagePtr logger);
const ILogMessagePtr& GetGlobalLogger();
/// Logs the line through the process-wide logger, when there is one.
void LogThroughGlobal(const std::string& text, int type);

/// Makes a conversion's logger the process-wide one for as long as the conversion lives. When it ends, by success,
/// refusal or failure alike, the process-wide logger is let go unless another was set meanwhile: the logger may hold
/// the conversion's folder, which nothing that outlives the conversion may keep.
class GlobalLoggerScope {
public:
    explicit GlobalLoggerScope(ILogMessagePtr logger);
    ~GlobalLoggerScope();
    GlobalLoggerScope(const GlobalLoggerScope&) = delete;
    GlobalLoggerScope& operator=(const GlobalLoggerScope&) = delete;

private:
    ILogMessagePtr m_logger;
};

/// MZXMLException id of a writer that has no spectrum to write (the document would not be valid).
inline constexpr int kNoSpectrumToWriteId = 9;

/// The converter's own error with its numeric id.
class MZXMLException : public std::exception {
public:
    MZXMLException(int id, const std::string& message) : m_id(id), m_message(message) {}
    /// With what is wrong with the file that `message` names, said after its name ("could not be created:
    /// Permission denied").
    MZXMLException(int id, const std::string& message, std::string problem)
        : m_id(id), m_message(message), m_problem(std::move(problem))
    {
    }
    const char* what() const noexcept override { return m_message.c_str(); }
    int GetId() const noexcept { return m_id; }
    const std::string& GetProblem() const noexcept { return m_problem; }

private:
    int m_id;
    std::string m_message;
    std::string m_problem;
};

/// Both log nothing without a logger.
void LogRawExportMode(const ILogMessagePtr& logger, const int& raw);
void LogSpectrumProgress(const ILogMessagePtr& logger, const int& spectrumNumber, int total);

/// The texts of the errors that `error` wraps, innermost last, each behind ": " (empty when it wraps none): what
/// a foundation-library error tells of the file it could not use.
std::string NestedErrorTexts(const std::exception& error);

/// The line ReportConversionError gives for `error` (without the analysis it appends).
std::string ExportErrorLine(const MZXMLException& error);

/// What went wrong, as an error line says it: the error's text (a foundation-library error by its message alone,
/// without its class and place in the source) and the texts of the errors it wraps.
std::string ErrorText(const std::exception& error);

/// Reports the exception being handled as one error line. Call only inside a catch block.
void ReportConversionError(const ILogMessagePtr& logger);
/// The same for the conversion of `analysisPath`: a data-access error is reported with its number, its own
/// text (and those of the errors it wraps), the analysis when that text does not name it and the error is not
/// about a file of the program's settings (ZTL::GENERIC::CSettingsFileError, which names its file), and whether
/// the analysis is still being written. `outcome`, when given, ends the line: what the conversion wrote before it
/// failed and what it did not.
void ReportConversionError(const ILogMessagePtr& logger, const std::string& analysisPath,
                           const std::string& outcome = {});

/// Reports, allocating nothing, that the machine ran out of memory while the conversion of `analysisPath` ended:
/// the error line of a conversion that failed for want of memory ("An error has occured during export:
/// std::bad_alloc (not enough memory) (analysis: <path>)"), followed by "; " and `outcome` (what the conversion
/// wrote before it failed) and by "; " and `after` (what the run leaves unconverted), each when given. For a failure
/// whose own line could not be made.
void ReportShortage(ILogMessage& logger, std::string_view analysisPath, std::string_view outcome = {},
                    std::string_view after = {}) noexcept;

}  // namespace KVRA::MRV
