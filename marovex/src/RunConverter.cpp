#include "marovex/CommandLine.h"
#include "marovex/ConvertLoops.h"
#include "marovex/LogMessage.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"

#include "logger/Logger.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadohelper/FileHelper.h"
#include "ztl/RegistryHelper.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace KVRA::MRV {

namespace {

using ZTL::GENERIC::CRegistryHelper;

/// Without a home directory the user's settings cannot be stored: the defaults serve, and the run
/// says so once, at DEBUG.
void NoteUnstoredSettings()
{
    try {
        if (CRegistryHelper::CanStoreValues(CRegistryHelper::kHiveCurrentUser)) {
            return;
        }
        const kvra::logging::Logger logger = kvra::logging::Logger::getLogger("kvra.marovex.settings");
        kvra::logging::LogStream(logger, kvra::logging::Level::DEBUG)
            << "The user settings are not stored: the home directory of "
            << CRegistryHelper::GetStorePath(CRegistryHelper::kHiveCurrentUser).string()
            << " does not exist; the defaults are used.";
    } catch (const std::exception&) {
        // Only a note: a store that cannot be located is reported where it is read.
    }
}

/// The line -a gives for the folder `root`, in which a -multi run found no analysis.
void NameRootWithoutAnalyses(const ILogMessagePtr& logger, const std::string& root)
{
    const std::string path = AbsoluteAnalysisPath(WithoutTrailingSlashes(QADO::NormalizePath(root)));
    try {
        QADO::READ::IAcquiredData::RaiseNoAnalysisIn(path);
    } catch (...) {
        ReportConversionError(logger, path);
    }
}

}  // namespace

int RunConverter(int argc, const char* const* argv)
{
    if (argc == 1) {
        CommandLineParameters::PrintBanner();
        return -1;
    }
    // Where the machine runs out of memory before the first conversion (the options read, a -multi root searched),
    // one line says so, at the level of -log where that was read, and nothing is converted.
    int level = MZXMLLogHandler::kDefaultLevel;
    std::optional<CommandLineParameters> parameters;
    ILogMessagePtr logger;
    bool walkedEverywhere = true;
    int mode = 0;
    try {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
        }
        NoteUnstoredSettings();
        parameters.emplace(arguments);
        level = parameters->GetLogLevel();
        if (parameters->MetShortage()) {
            throw std::bad_alloc();
        }
        logger = std::make_shared<MZXMLLogHandler>(level);
        // A run that could not look everywhere it was sent to does not report success, though it converts what it
        // found.
        walkedEverywhere = parameters->GetWalkErrors().empty();
        for (const std::string& error : parameters->GetWalkErrors()) {
            logger->Log(error, LogError);
        }
        // A spectrum left out costs the run nothing, as in a file set named with -a.
        for (const std::string& note : parameters->GetWalkNotes()) {
            logger->Log(note, LogInfo);
        }
        if (parameters->HasInput()) {
            mode = parameters->GetMode();
        }
    } catch (const std::bad_alloc&) {
        MZXMLLogHandler console(level);
        ReportShortage(console, {}, {}, "no analysis is converted");
        return -1;
    }

    bool result = false;
    if (parameters->HasInput()) {
        const int raw = parameters->GetRawMode();
        const bool rawFlag = parameters->GetRawFlag();
        const std::string& output = parameters->GetOutputFile();
        if (parameters->IsMultiConversion()) {
            result = ConvertMulti(logger, parameters->GetAnalysisList(), output, raw, mode, rawFlag,
                                  &parameters->GetAnalysisPlaces());
        } else {
            result = ConvertSingle(logger, parameters->GetInputFile(), output, raw, mode, rawFlag);
        }
    } else if (walkedEverywhere && !parameters->GetMultiRoots().empty()) {
        // Roots searched in vain: each is named as -a names it, a folder that holds no analysis or a path that is not
        // there.
        for (const std::string& root : parameters->GetMultiRoots()) {
            NameRootWithoutAnalyses(logger, root);
        }
    } else if (walkedEverywhere) {
        // Nothing to convert and nothing said about it: the command line is all there is to go by. After a line
        // that says why what was found is not converted, the usage would only bury it.
        CommandLineParameters::PrintUsage();
    }
    return result && walkedEverywhere ? 0 : -1;
}

}  // namespace KVRA::MRV
