#include "marovex/ConvertLoops.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"
#include "marovex/MZXMLConverter.h"

#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"

#include "OutputFile.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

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
/// formats written and not written (made of constant texts: nothing is allocated to say it).
struct LaterDocumentFailed {
    std::exception_ptr failure;
    const char* outcome = "";  ///< "the mzXML document is written, the mzData and mzML documents are not"
};

/// The formats of mode 100 in the order they are written, and what its line says where the document at each place
/// fails after those before it were put in place.
const int kAllXmlModes[] = {ModeMzXML, ModeMzData, ModeMzML};
const char* const kAllXmlOutcomes[] = {
    "",
    "the mzXML document is written, the mzData and mzML documents are not",
    "the mzXML and mzData documents are written, the mzML document is not",
};

/// The failure being handled, when it is that of a later document of mode 100; else none.
const LaterDocumentFailed* LaterDocument() noexcept
{
    try {
        throw;
    } catch (const LaterDocumentFailed& later) {
        return &later;
    } catch (...) {
    }
    return nullptr;
}

/// Reports the failed conversion of `analysisPath` (named `reported` in the line): one line with its error id, and
/// after it, where mode 100 had put documents in place before, which are written and which are not. When a
/// symbolic link was refused in the analysis' folder, that is what the line says, whatever the readers made of the
/// missing file. Raises std::bad_alloc where the machine has no memory left for the line, before saying anything.
void ReportFailure(const ILogMessagePtr& logger, const OutputFolderPtr& folder, const std::string& analysisPath,
                   const std::string& reported)
{
    const LaterDocumentFailed* later = LaterDocument();
    const std::string outcome = later != nullptr ? later->outcome : "";
    try {
        std::rethrow_exception(later != nullptr ? later->failure : std::current_exception());
    } catch (...) {
        try {
            RequireReadInsideFolder(folder.get(), AbsoluteAnalysisPath(analysisPath));
        } catch (const std::bad_alloc&) {
            throw;  // the machine's shortage, not a refused link
        } catch (...) {
            ReportConversionError(logger, std::string(), outcome);
            return;
        }
        ReportConversionError(LogOfFolder(logger, folder), reported, outcome);
    }
}

/// What the line of a -multi run says after the analysis at which the machine ran out of memory.
const char* const kLaterAnalysesNotConverted = "the analyses after it are not converted";

/// Reports the failed conversion of `analysisPath` as ReportFailure does. Where the machine has no memory left for
/// that line, the line says the shortage instead, naming the analysis by `named` (its absolute path, else `given`,
/// as the run was given it), with what mode 100 wrote before and `after`. False then: the shortage ends the run.
bool ReportFailureOrShortage(const ILogMessagePtr& logger, const OutputFolderPtr& folder,
                             const std::string& analysisPath, const std::string& reported, const std::string& named,
                             const std::string& given, std::string_view after)
{
    try {
        ReportFailure(logger, folder, analysisPath, reported);
        return true;
    } catch (const std::bad_alloc&) {
    }
    if (logger) {
        const LaterDocumentFailed* later = LaterDocument();
        ReportShortage(*logger, named.empty() ? given : named, later != nullptr ? later->outcome : "", after);
    }
    return false;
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
        ConverterSet converters;
        for (const int m : kAllXmlModes) {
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
                converters.items[i]->Convert(std::string(), &kAllXmlModes[i]);
            } catch (...) {
                if (i == 0) {
                    throw;
                }
                // The documents before it are in place: the line says which are written and which are not.
                throw LaterDocumentFailed{std::current_exception(), kAllXmlOutcomes[i]};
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
    const int profileChoice = ProfileChoice(raw);
    std::string slashed;
    std::string analysisPath;
    std::string named;  // the analysis' absolute path, once known
    OutputFolderPtr folder;
    try {
        slashed = WithSlashes(input);
        std::string extension = QADO::GetFileExtension(slashed);
        QADO::ToUpper(extension);
        if (extension == "XML") {
            return true;
        }
        analysisPath = slashed;
        ResolveAnalysisPath(analysisPath, slashed);
        named = AbsoluteAnalysisPath(analysisPath);
        // The folder is opened once, following the links of the path as the user gave it; the analysis is read
        // and the outputs beside it written through it.
        folder = OpenNamedAnalysisFolder(named);
        ConvertAnalysis(LogOfFolder(logger, folder), analysisPath, output, profileChoice, mode, rawFlag,
                        AnalysisPathOrigin::NamedByUser, folder);
        return true;
    } catch (...) {
        // Named as the readers named it: the line's paths are the folder's path again (FolderPathLog).
        std::string reported;
        try {
            reported = folder ? folder->ReaderPathOf(named) : std::string();
            if (reported.empty()) {
                reported = analysisPath;
            }
        } catch (const std::bad_alloc&) {
            // The line names the analysis as the run was given it, if memory is left for the line at all.
        }
        ReportFailureOrShortage(logger, folder, analysisPath, reported.empty() ? input : reported, named, input, {});
    }
    return false;
}

bool ConvertMulti(ILogMessagePtr& logger, const std::vector<std::string>& analysisList, std::string output, int raw,
                  int mode, bool rawFlag, const std::vector<AnalysisPlace>* places)
{
    bool result = true;
    const int profileChoice = ProfileChoice(raw);
    for (std::size_t k = 0; k < analysisList.size(); ++k) {
        const std::string& given = analysisList[k];
        std::string analysisPath;
        std::string named;  // the analysis' absolute path, once known
        std::string reported;
        OutputFolderPtr folder;
        try {
            if (logger) {
                logger->Log("----- multi conversion - input file : " + std::to_string(k + 1) + " -----", LogInfo);
            }
            analysisPath = QADO::NormalizePath(given);
            named = AbsoluteAnalysisPath(analysisPath);
            reported = analysisPath;
            // The analysis' folder is reached from the root the walk started at, now, just before the analysis is
            // opened; the analysis and its outputs are reached through it from then on.
            if (places != nullptr && k < places->size() && (*places)[k].root) {
                folder = std::make_shared<const OutputFolder>((*places)[k], named.substr(0, named.rfind('/') + 1));
                if (!folder->ReaderPrefix().empty()) {
                    reported = folder->ReaderPath(named.substr(named.rfind('/') + 1));
                }
            }
            ConvertAnalysis(LogOfFolder(logger, folder), analysisPath, output, profileChoice, mode, rawFlag,
                            AnalysisPathOrigin::FoundUnderRoot, folder);
        } catch (...) {
            result = false;
            // Where the machine runs out of memory while the failure is reported, the run ends with the line that
            // says so: the later analyses are not converted.
            if (!ReportFailureOrShortage(logger, folder, analysisPath, reported.empty() ? given : reported, named,
                                         given, k + 1 < analysisList.size() ? kLaterAnalysesNotConverted : "")) {
                break;
            }
        }
    }
    return result;
}

}  // namespace KVRA::MRV
