#include "marovex/ConvertLoops.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"
#include "marovex/MZXMLConverter.h"

#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"

#include "OutputFile.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <string>

namespace KVRA::MRV {

namespace {

/// Raw mode 0 (not given) exports line spectra.
int ProfileChoice(int raw)
{
    return raw == 0 ? 2 : raw;
}

/// Converters that are destroyed in the reverse order of their construction.
struct ConverterSet {
    std::vector<std::unique_ptr<MZXMLConverter>> items;
    ~ConverterSet()
    {
        while (!items.empty()) {
            items.pop_back();
        }
    }
};

/// The lines of a conversion whose files are read through its folder's descriptor name them by the folder's path,
/// as every other line does (OutputFolder::WithFolderPath). Once a symbolic link was refused in the folder, the
/// conversion prints nothing more: the one line that names the link says all (ReportFailure).
class FolderPathLog : public ILogMessage {
public:
    FolderPathLog(ILogMessagePtr logger, OutputFolderPtr folder)
        : m_logger(std::move(logger)), m_folder(std::move(folder))
    {
    }

    void Log(const std::string& message, int type) override
    {
        if (m_folder->LinkRefusal().empty()) {
            m_logger->Log(m_folder->WithFolderPath(message), type);
        }
    }

private:
    ILogMessagePtr m_logger;
    OutputFolderPtr m_folder;
};

/// The logger of a conversion that reads through `folder`.
ILogMessagePtr LogOfFolder(const ILogMessagePtr& logger, const OutputFolderPtr& folder)
{
    return logger && folder && !folder->ReaderPrefix().empty() ? std::make_shared<FolderPathLog>(logger, folder)
                                                               : logger;
}

/// The failure of a later document of mode 100 once the documents before it are in place: `failure`, and the
/// formats written and not written.
struct LaterDocumentFailed {
    std::exception_ptr failure;
    std::string outcome;  ///< "the mzXML document is written, the mzData and mzML documents are not"
};

/// "mzXML", "mzXML and mzData", "mzXML, mzData and mzML": the formats of `modes`.
std::string FormatNames(const int* modes, std::size_t count)
{
    std::string names;
    for (std::size_t k = 0; k < count; ++k) {
        names += (k == 0 ? "" : k + 1 == count ? " and " : ", ") + GetOutputExtension(modes[k]).substr(1);
    }
    return names;
}

/// Reports the failed conversion of `analysisPath` (named `reported` in the line): one line with its error id, and
/// after it, where mode 100 had put documents in place before, which are written and which are not. When a
/// symbolic link was refused in the analysis' folder, that is what the line says, whatever the readers made of the
/// missing file.
void ReportFailure(const ILogMessagePtr& logger, const OutputFolderPtr& folder, const std::string& analysisPath,
                   const std::string& reported)
{
    std::exception_ptr failure = std::current_exception();
    std::string outcome;
    try {
        throw;
    } catch (const LaterDocumentFailed& later) {
        failure = later.failure;
        outcome = later.outcome;
    } catch (...) {
    }
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        try {
            RequireReadInsideFolder(folder.get(), AbsoluteAnalysisPath(analysisPath));
        } catch (...) {
            ReportConversionError(logger, std::string(), outcome);
            return;
        }
        ReportConversionError(LogOfFolder(logger, folder), reported, outcome);
    }
}

/// Converts one analysis: into the three XML formats beside it for mode 100 (all three converters open the
/// analysis before the first conversion starts), else into `output` with the given mode. Throws on failure;
/// under mode 100 a failure skips the remaining conversions. `folder`, when given, is the analysis' folder opened
/// from a multi run's root (see MZXMLConverter).
void ConvertAnalysis(const ILogMessagePtr& logger, const std::string& analysisPath, const std::string& output,
                     int profileChoice, int mode, bool rawFlag, AnalysisPathOrigin origin,
                     const OutputFolderPtr& folder = nullptr)
{
    if (mode == ModeAllXml) {
        static const int kModes[] = {ModeMzXML, ModeMzData, ModeMzML};
        ConverterSet converters;
        for (const int m : kModes) {
            // The three conversions read one opened analysis (its index and quick info are held once).
            converters.items.push_back(std::make_unique<MZXMLConverter>(
                analysisPath, m, logger, rawFlag,
                converters.items.empty() ? nullptr : converters.items.front()->analysis, origin, folder));
            ApplyRawMode(*converters.items.back(), profileChoice);
        }
        LogRawExportMode(logger, profileChoice);
        for (std::size_t i = 0; i < converters.items.size(); ++i) {
            try {
                // The input is read for its hash once, by the first conversion.
                converters.items[i]->inputSha1 = converters.items.front()->inputSha1;
                if (i > 0) {
                    converters.items[i]->leftOutNamed = converters.items[i - 1]->leftOutNamed;
                }
                converters.items[i]->Convert(std::string(), &kModes[i]);
            } catch (...) {
                if (i == 0) {
                    throw;
                }
                // The documents before it are in place: the line says which are written and which are not.
                const std::size_t left = std::size(kModes) - i;
                throw LaterDocumentFailed{std::current_exception(),
                                          "the " + FormatNames(kModes, i) + " document" + (i > 1 ? "s are" : " is") +
                                              " written, the " + FormatNames(kModes + i, left) + " document" +
                                              (left > 1 ? "s are" : " is") + " not"};
            }
            converters.items[i]->ReleaseSpectra();
        }
        return;
    }
    MZXMLConverter converter(analysisPath, mode, logger, rawFlag, nullptr, origin, folder);
    ApplyRawMode(converter, profileChoice);
    LogRawExportMode(logger, profileChoice);
    converter.Convert(WithSlashes(output), &mode);
}

}  // namespace

bool ConvertSingle(ILogMessagePtr& logger, std::string input, std::string output, int raw, int mode, bool rawFlag)
{
    bool result = true;
    const int profileChoice = ProfileChoice(raw);
    std::string analysisPath;
    OutputFolderPtr folder;
    try {
        input = WithSlashes(input);
        std::string extension = QADO::GetFileExtension(input);
        QADO::ToUpper(extension);
        if (extension == "XML") {
            return result;
        }
        analysisPath = input;
        ResolveAnalysisPath(analysisPath, input);
        // The folder is opened once, following the links of the path as the user gave it; the analysis is read
        // and the outputs beside it written through it.
        folder = OpenNamedAnalysisFolder(AbsoluteAnalysisPath(analysisPath));
        ConvertAnalysis(LogOfFolder(logger, folder), analysisPath, output, profileChoice, mode, rawFlag,
                        AnalysisPathOrigin::NamedByUser, folder);
    } catch (...) {
        // Named as the readers named it: the line's paths are the folder's path again (FolderPathLog).
        const std::string absolute = AbsoluteAnalysisPath(analysisPath);
        const bool inFolder = folder && !folder->ReaderPrefix().empty() &&
                              absolute.compare(0, folder->Path().size(), folder->Path()) == 0;
        const std::string reported =
            inFolder ? folder->ReaderPath(absolute.substr(folder->Path().size())) : analysisPath;
        ReportFailure(logger, folder, analysisPath, reported);
        result = false;
    }
    return result;
}

bool ConvertMulti(ILogMessagePtr& logger, const std::vector<std::string>& analysisList, std::string output, int raw,
                  int mode, bool rawFlag, const std::vector<AnalysisPlace>* places)
{
    bool result = true;
    const int profileChoice = ProfileChoice(raw);
    unsigned number = 0;
    for (std::size_t k = 0; k < analysisList.size(); ++k) {
        ++number;
        if (logger) {
            logger->Log("----- multi conversion - input file : " + std::to_string(number) + " -----", LogInfo);
        }
        const std::string analysisPath = QADO::NormalizePath(analysisList[k]);
        // The analysis' folder is reached from the root the walk started at, now, just before the analysis is
        // opened; the analysis and its outputs are reached through it from then on.
        OutputFolderPtr folder;
        std::string reported = analysisPath;
        if (places != nullptr && k < places->size() && (*places)[k].root) {
            const std::string absolute = AbsoluteAnalysisPath(analysisPath);
            folder = std::make_shared<const OutputFolder>((*places)[k], absolute.substr(0, absolute.rfind('/') + 1));
            if (!folder->ReaderPrefix().empty()) {
                reported = folder->ReaderPath(absolute.substr(absolute.rfind('/') + 1));
            }
        }
        try {
            ConvertAnalysis(LogOfFolder(logger, folder), analysisPath, output, profileChoice, mode, rawFlag,
                            AnalysisPathOrigin::FoundUnderRoot, folder);
        } catch (...) {
            ReportFailure(logger, folder, analysisPath, reported);
            result = false;
        }
    }
    return result;
}

}  // namespace KVRA::MRV
