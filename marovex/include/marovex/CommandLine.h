#pragma once
// The console front end: parsed command line, usage and banner texts, the registry default of the
// target format and the run body behind main.

#include "marovex/ConvertLoops.h"
#include "marovex/ProgramInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVRA::MRV {

/// Follows the program name in the first line of the banner and the usage text.
inline constexpr const char* kProgramTitleSuffix = " command line utility";

inline constexpr const char* kValueDefaultTargetFormat = "DefaultTargetFormat";
inline constexpr const char* kValueUseEnhancedMSMS = "UseEnhancedMSMS";
inline constexpr const char* kValueUseRecalibratedSpectra = "UseRecalibratedSpectra";
inline constexpr const char* kValueUseRecalibratedPrecursor = "UseRecalibratedPrecursor";
inline constexpr const char* kValueExportPrecision64Bit = "ExportPrecision64Bit";

class CommandLineParameters {
public:
    /// `arguments` holds every argument, the program path first; parses them at once.
    explicit CommandLineParameters(const std::vector<std::string>& arguments);

    const std::string& GetInputFile() const { return m_inputFile; }
    const std::vector<std::string>& GetAnalysisList() const { return m_analysisList; }
    /// Where each analysis of the list was found (its "-multi" root, held open, and the folders down to it).
    const std::vector<AnalysisPlace>& GetAnalysisPlaces() const { return m_analysisPlaces; }
    /// The roots given with "-multi", in their order.
    const std::vector<std::string>& GetMultiRoots() const { return m_multiRoots; }
    /// One error line for each place under a "-multi" root that could not be read.
    const std::vector<std::string>& GetWalkErrors() const { return m_walkErrors; }
    /// One warning line for each KORIN spectrum under a "-multi" root that is not converted for want of its raw data
    /// file (and that no analysis of the list names).
    const std::vector<std::string>& GetWalkNotes() const { return m_walkNotes; }
    const std::string& GetOutputFile() const { return m_outputFile; }
    const std::string& GetMultiName() const { return m_multiName; }
    int GetLogLevel() const { return m_logLevel; }
    int GetRawMode() const { return m_raw; }
    bool GetRawFlag() const { return m_rawFlag; }
    /// The given export mode, or the registry default when none (or an unknown one) was given.
    int GetMode() const;
    /// The mode as parsed: 255 when "-mode" was not given or had an unknown value.
    int GetParsedMode() const { return m_mode; }
    bool IsMultiConversion() const { return !m_analysisList.empty(); }
    bool HasInput() const { return !m_inputFile.empty() || !m_analysisList.empty(); }
    /// Whether the machine ran out of memory while a "-multi" root was searched: the analysis list is not whole, and
    /// no later root was searched. The options after it are read.
    bool MetShortage() const { return m_shortage; }

    static void PrintUsage();
    static void PrintBanner();
    /// "DefaultTargetFormat" of the current user (created with 0 when missing); 0 for any value
    /// that is not an export mode and when the registry cannot be read.
    static int ReadDefaultTargetFormat();

private:
    void Parse(const std::vector<std::string>& arguments);

    std::string m_inputFile;
    std::vector<std::string> m_analysisList;
    std::vector<AnalysisPlace> m_analysisPlaces;
    std::vector<std::string> m_multiRoots;
    std::vector<std::string> m_walkErrors;
    std::vector<std::string> m_walkNotes;
    std::string m_outputFile;
    std::string m_multiName;
    std::int32_t m_logLevel = MZXMLLogHandler::kDefaultLevel;
    std::int32_t m_mode = 255;
    std::int32_t m_raw = 0;
    bool m_rawFlag = false;
    bool m_shortage = false;
};

/// The run body of the program: banner without arguments, else one single or one multi
/// conversion. Returns 0 when every conversion succeeded, -1 otherwise.
int RunConverter(int argc, const char* const* argv);

}  // namespace KVRA::MRV
