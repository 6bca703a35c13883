#include "marovex/CommandLine.h"
#include "marovex/ConvertLoops.h"

namespace KVRA::MRV {

int RunConverter(int argc, const char* const* argv)
{
    if (argc == 1) {
        CommandLineParameters::PrintBanner();
        return -1;
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    const CommandLineParameters parameters(arguments);
    ILogMessagePtr logger = std::make_shared<MZXMLLogHandler>(parameters.GetLogLevel());
    const int raw = parameters.GetRawMode();

    bool result = false;
    if (parameters.HasInput()) {
        const bool rawFlag = parameters.GetRawFlag();
        const int mode = parameters.GetMode();
        const std::string& output = parameters.GetOutputFile();
        if (parameters.IsMultiConversion()) {
            result = ConvertMulti(logger, parameters.GetAnalysisList(), output, raw, mode, rawFlag);
        } else {
            result = ConvertSingle(logger, parameters.GetInputFile(), output, raw, mode, rawFlag);
        }
    } else {
        CommandLineParameters::PrintUsage();
    }
    return result ? 0 : -1;
}

}  // namespace KVRA::MRV
