#include "marovex/LogMessage.h"

#include "qadodef/QADOException.h"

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

void ReportConversionError(const ILogMessagePtr& logger)
{
    std::ostringstream text;
    try {
        throw;
    } catch (const MZXMLException& e) {
        text << "An error has occured while exporting data. Error ID:  " << e.GetId();
    } catch (const KVRA::QADO::CQADOBaseException& e) {
        text << "An error has occured while accessing input data. Error ID:  " << e.GetCode();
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
