#include "marovex/LogMessage.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace KVRA::MRV {

MZXMLLogHandler::MZXMLLogHandler(int logLevel) : MZXMLLogHandler(logLevel, std::cout)
{
}

MZXMLLogHandler::MZXMLLogHandler(int logLevel, std::ostream& out) : m_logLevel(logLevel), m_out(&out)
{
}

void MZXMLLogHandler::Log(const std::string& message, int type)
{
    if (!(m_logLevel == 2 || (m_logLevel == 1 && type == LogError))) {
        return;
    }
    if (type == LogError) {
        *m_out << "XML conversion error : ";
    }
    *m_out << message << std::endl;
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

// The texts of the exceptions nested in `error`, innermost last, each behind ": ".
void AppendNestedTexts(std::ostringstream& text, const std::exception& error)
{
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& nested) {
        text << ": " << nested.what();
        AppendNestedTexts(text, nested);
    } catch (...) {
        // a nested object that is no standard exception has no text
    }
}

// An analysis whose data file a writer still holds: the analysis file itself, or the container or record
// store inside an analysis directory.
bool IsAnalysisBeingWritten(const std::string& analysisPath)
{
    if (!QADO::IsExistingDirectory(analysisPath)) {
        return QADO::IsHeldByWriter(analysisPath);
    }
    for (const char* name : {"analysis.tqf", "analysis.zek"}) {
        if (QADO::IsHeldByWriter(QADO::JoinPathNoCase(analysisPath, name))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ReportConversionError(const ILogMessagePtr& logger)
{
    ReportConversionError(logger, std::string());
}

void ReportConversionError(const ILogMessagePtr& logger, const std::string& analysisPath)
{
    std::ostringstream text;
    try {
        throw;
    } catch (const MZXMLException& e) {
        text << "An error has occured while exporting data. Error ID:  " << e.GetId();
    } catch (const KVRA::QADO::CQADOBaseException& e) {
        // The number alone tells a user nothing: the error's own text follows, with the texts of the errors
        // it wraps, the analysis when the text does not name it, and whether the analysis is still written.
        text << "An error has occured while accessing input data. Error ID:  " << e.GetCode();
        if (const std::string what = e.what(); !what.empty()) {
            text << ": " << what;
        }
        AppendNestedTexts(text, e);
        if (!analysisPath.empty()) {
            const std::size_t separator = analysisPath.find_last_of('/');
            const std::string directory =
                separator == std::string::npos || separator == 0 ? analysisPath : analysisPath.substr(0, separator);
            if (text.str().find(directory) == std::string::npos) {
                text << " (analysis: " << analysisPath << ")";
            }
            if (IsAnalysisBeingWritten(analysisPath)) {
                text << "; the analysis is still being written";
            }
        }
    } catch (const std::exception& e) {
        text << "An error has occured during export: " << e.what();
    } catch (...) {
        text << "An unknown error has occurred.";
    }
    if (logger) {
        logger->Log(text.str(), LogError);
    }
}

}  // namespace KVRA::MRV
