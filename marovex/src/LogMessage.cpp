#include "marovex/LogMessage.h"
#include "marovex/PathText.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "ztl/ZtlException.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>

namespace KVRA::MRV {

MZXMLLogHandler::MZXMLLogHandler(int logLevel) : MZXMLLogHandler(logLevel, std::cout)
{
}

MZXMLLogHandler::MZXMLLogHandler(int logLevel, std::ostream& out) : m_logLevel(logLevel), m_out(&out)
{
}

namespace {

// How an error line begins; how the line of a conversion that failed for another error than the two families' own
// begins after it; and what an error of the machine out of memory says after its text.
const char* const kErrorLineStart = "XML conversion error : ";
const char* const kExportErrorStart = "An error has occured during export: ";
const char* const kShortageNote = " (not enough memory)";

}  // namespace

void MZXMLLogHandler::Log(const std::string& message, int type)
{
    if (!Shows(type)) {
        return;
    }
    if (type == LogError) {
        *m_out << kErrorLineStart;
    }
    *m_out << message << std::endl;
}

void MZXMLLogHandler::LogPieces(std::initializer_list<std::string_view> pieces, int type) noexcept
{
    if (!Shows(type)) {
        return;
    }
    try {
        if (type == LogError) {
            *m_out << kErrorLineStart;
        }
        for (const std::string_view piece : pieces) {
            *m_out << piece;
        }
        *m_out << std::endl;
    } catch (...) {
        // A stream that raises where it cannot write has nothing more to say.
    }
}

void ILogMessage::LogPieces(std::initializer_list<std::string_view> pieces, int type) noexcept
{
    try {
        std::string line;
        for (const std::string_view piece : pieces) {
            line += piece;
        }
        Log(line, type);
    } catch (...) {
        // No memory for the line: nothing is said.
    }
}

namespace {

class CTrivialLog : public ILogMessage {
public:
    void Log(const std::string&, int) override {}
};

}  // namespace

ILogMessagePtr CreateTrivialLog()
{
    return std::make_shared<CTrivialLog>();
}

namespace {

ILogMessagePtr& GlobalLogger()
{
    static ILogMessagePtr logger;
    return logger;
}

}  // namespace

void SetGlobalLogger(ILogMessagePtr logger)
{
    GlobalLogger() = std::move(logger);
}

const ILogMessagePtr& GetGlobalLogger()
{
    return GlobalLogger();
}

void LogThroughGlobal(const std::string& text, int type)
{
    if (const ILogMessagePtr& logger = GetGlobalLogger()) {
        logger->Log(text, type);
    }
}

GlobalLoggerScope::GlobalLoggerScope(ILogMessagePtr logger) : m_logger(std::move(logger))
{
    SetGlobalLogger(m_logger);
}

GlobalLoggerScope::~GlobalLoggerScope()
{
    if (GetGlobalLogger() == m_logger) {
        SetGlobalLogger(nullptr);
    }
}

void LogRawExportMode(const ILogMessagePtr& logger, const int& raw)
{
    if (!logger || raw == 0) {
        return;
    }
    logger->Log(raw == 1 ? " Exporting profile spectra." : " Exporting line spectra.", LogInfo);
}

void LogSpectrumProgress(const ILogMessagePtr& logger, const int& spectrumNumber, int total)
{
    if (!logger || spectrumNumber == 0 || (spectrumNumber != 1 && spectrumNumber % 100 != 1)) {
        return;
    }
    const auto first = static_cast<unsigned>(spectrumNumber);
    const auto last = std::min(first + 99u, static_cast<unsigned>(total));
    logger->Log(" Spectrum " + std::to_string(first) + " - " + std::to_string(last), LogInfo);
}

namespace {

// The text of an error line. Where memory runs short while it is made, the stream raises std::bad_alloc instead of
// leaving the line cut short where the shortage met it (a stream only marks itself failed otherwise).
class LineText : public std::ostringstream {
public:
    LineText() { exceptions(std::ios::badbit); }
};

// What a standard error of a foreign library means when it ends the reading of an analysis. An error of the
// foundation library is told by its message: its class name and the place in the program's source it was raised
// at mean nothing to a user.
std::string Explained(const std::exception& error)
{
    const auto* foundation = dynamic_cast<const ZTL::GENERIC::CZtlException*>(&error);
    std::string text = foundation != nullptr ? foundation->GetMessage() : std::string(error.what());
    if (dynamic_cast<const boost::numeric::bad_numeric_cast*>(&error) != nullptr) {
        text += " (a count or size stored in the analysis is out of range)";
    } else if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        text += kShortageNote;
    }
    return text;
}

// The texts of the exceptions nested in `error`, innermost last, each behind ": ".
void AppendNestedTexts(std::ostringstream& text, const std::exception& error)
{
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& nested) {
        text << ": " << Explained(nested);
        AppendNestedTexts(text, nested);
    } catch (...) {
        // a nested object that is no standard exception has no text
    }
}

// Whether `error`, or an error it wraps, is about a file of the program's settings rather than the analysis.
bool IsAboutSettingsFile(const std::exception& error)
{
    if (dynamic_cast<const ZTL::GENERIC::CSettingsFileError*>(&error) != nullptr) {
        return true;
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& nested) {
        return IsAboutSettingsFile(nested);
    } catch (...) {
        // a nested object that is no standard exception says nothing of a file
    }
    return false;
}

// What went wrong, for the converter's own ids; their messages are file names or internal texts.
void AppendExportErrorText(std::ostringstream& text, const MZXMLException& error)
{
    const std::string message = error.what();
    switch (error.GetId()) {
    case 1:
        if (error.GetProblem().empty()) {
            text << ": the analysis could not be opened";
        } else {
            // An analysis named by its folder (a file set) is named as that folder, without the "/" that marks it.
            text << ": the analysis " << QADO::DescribeFileProblem(WithoutTrailingSlashes(message), error.GetProblem());
        }
        break;
    case 2:
        if (error.GetProblem().empty()) {
            text << ": the output file could not be created (file: " << message << ")";
        } else {
            text << ": the output file " << QADO::DescribeFileProblem(message, error.GetProblem());
        }
        break;
    case 3:
        if (error.GetProblem().empty()) {
            text << ": no data set found or access denied";
        } else {
            text << ": the analysis " << WithoutTrailingSlashes(message) << " " << error.GetProblem();
        }
        break;
    case 4:
        text << ": the analysis has no meta information";
        break;
    case 5:
        text << ": the m/z and intensity arrays of a spectrum differ in length";
        break;
    case 6:
        text << ": the analysis has no spectra";
        if (!error.GetProblem().empty()) {
            text << ": " << error.GetProblem();
        }
        break;
    case 8:
        text << ": no spectra of the chosen kind can be exported (line spectra by default, profile spectra with "
                "-raw 1)";
        break;
    case kNoSpectrumToWriteId:
        text << ": no spectrum could be written";
        if (!error.GetProblem().empty()) {
            text << ": " << error.GetProblem();
        }
        break;
    case 65535:
        text << ": an unexpected error while reading the precursor masses";
        break;
    default:
        if (!message.empty()) {
            text << ": " << message;
        }
        break;
    }
}

// An analysis whose data file a writer still holds: the analysis file itself, or the container or record
// store inside an analysis directory. A question with no answer (a folder that cannot be listed, which may be what
// the line reports) is answered no: the line that reports the error is said whatever this finds. Out of memory is
// the machine's and is raised, as anywhere the line is made.
bool IsAnalysisBeingWritten(const std::string& analysisPath)
{
    try {
        if (!QADO::IsExistingDirectory(analysisPath)) {
            return QADO::IsHeldByWriter(analysisPath);
        }
        for (const char* name : {"analysis.tqf", "analysis.zek"}) {
            if (QADO::IsHeldByWriter(QADO::JoinPathNoCase(analysisPath, name))) {
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    return false;
}

// The analysis, unless the text names a file of its folder already (by the folder's absolute path, which the
// data-access layer's texts give; a relative one such as "." would be found in any text).
void AppendAnalysis(std::ostringstream& text, const std::string& analysisPath)
{
    if (analysisPath.empty()) {
        return;
    }
    std::string trimmed = WithoutTrailingSlashes(analysisPath);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(trimmed, error);
    if (!error) {
        trimmed = absolute.lexically_normal().string();
    }
    const std::size_t separator = trimmed.find_last_of('/');
    const std::string directory =
        separator == std::string::npos || separator == 0 ? trimmed : trimmed.substr(0, separator);
    if (text.str().find(directory) == std::string::npos) {
        text << " (analysis: " << analysisPath << ")";
    }
}

}  // namespace

std::string ExportErrorLine(const MZXMLException& error)
{
    LineText text;
    text << "An error has occured while exporting data. Error ID:  " << error.GetId();
    AppendExportErrorText(text, error);
    return text.str();
}

std::string NestedErrorTexts(const std::exception& error)
{
    LineText text;
    AppendNestedTexts(text, error);
    return text.str();
}

std::string ErrorText(const std::exception& error)
{
    LineText text;
    text << Explained(error);
    AppendNestedTexts(text, error);
    return text.str();
}

void ReportConversionError(const ILogMessagePtr& logger)
{
    ReportConversionError(logger, std::string());
}

void ReportConversionError(const ILogMessagePtr& logger, const std::string& analysisPath, const std::string& outcome)
{
    // Every line says what went wrong and names the file concerned: the numbers alone tell a user nothing.
    LineText text;
    try {
        throw;
    } catch (const MZXMLException& e) {
        text << ExportErrorLine(e);
        AppendAnalysis(text, analysisPath);
    } catch (const KVRA::QADO::CQADOBaseException& e) {
        // The error's own text follows its number, with the texts of the errors it wraps, the analysis when the
        // text does not name it, and whether the analysis is still written.
        text << "An error has occured while accessing input data. Error ID:  " << e.GetCode();
        if (const std::string what = e.what(); !what.empty()) {
            text << ": " << what;
        }
        AppendNestedTexts(text, e);
        if (!IsAboutSettingsFile(e)) {
            AppendAnalysis(text, analysisPath);
        }
        if (!analysisPath.empty() && IsAnalysisBeingWritten(analysisPath)) {
            text << "; the analysis is still being written";
        }
    } catch (const std::exception& e) {
        text << kExportErrorStart << ErrorText(e);
        if (!IsAboutSettingsFile(e)) {
            AppendAnalysis(text, analysisPath);
        }
    } catch (...) {
        text << "An unknown error has occurred.";
        AppendAnalysis(text, analysisPath);
    }
    if (!outcome.empty()) {
        text << "; " << outcome;
    }
    if (logger) {
        logger->Log(text.str(), LogError);
    }
}

void ReportShortage(ILogMessage& logger, std::string_view analysisPath, std::string_view outcome,
                    std::string_view after) noexcept
{
    const std::bad_alloc shortage;
    const bool named = !analysisPath.empty();
    logger.LogPieces({kExportErrorStart, shortage.what(), kShortageNote, named ? " (analysis: " : "", analysisPath,
                      named ? ")" : "", outcome.empty() ? "" : "; ", outcome, after.empty() ? "" : "; ", after},
                     LogError);
}

}  // namespace KVRA::MRV
