/*
 * Reads the converter's argument vector into CommandLineParameters and prints its usage text and
 * startup banner. Parse fills the input, output, -multi roots, log level, raw switches and mode in
 * one pass. Each -multi value starts a search for analyses under it at once, which collects
 * analyses, places, errors and notes. GetMode falls back to the default target format in the
 * per-user settings store when no accepted mode was given, and the banner reads the converter's
 * settings from that same key.
 */
#include "marovex/CommandLine.h"

#include "marovex/ConvertLoops.h"
#include "marovex/LogMessage.h"
#include "marovex/MZXMLConverter.h"
#include "qadohelper/FileHelper.h"
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"

#include <algorithm>
#include <iostream>
#include <new>

namespace KVRA::MRV {

namespace {

using KVRA::ZTL::GENERIC::CRegistryHelper;
using KVRA::ZTL::GENERIC::ZTLBaseException;

const std::string kOptionHelp = "-help";
const std::string kOptionInput = "-a";
const std::string kOptionOutput = "-o";
const std::string kOptionMultiName = "-multiName";
const std::string kOptionMulti = "-multi";
const std::string kOptionLog = "-log";
const std::string kOptionRaw = "-raw";
const std::string kOptionMode = "-mode";

const char* const kRegistryErrorLabel = "  Error Reading Registry Settings: ";

// The accepted modes are 0 through 4 and 100; any other value, a negative one included, makes
// GetMode consult the settings store.
bool IsExportMode(std::int32_t mode)
{
    return (mode >= 0 && mode <= 4) || mode == 100;
}

/// A value follows the option: not empty and not itself an option.
bool IsOptionValue(const std::string& value)
{
    // So "-o -log" leaves -o without a value, and a negative number can never be a value.
    return !value.empty() && value.front() != '-';
}

void PrintRegistryError(const std::exception& error)
{
    // The foundation library's text, then what is wrong with the settings store it could not use.
    std::cout << kRegistryErrorLabel << error.what() << NestedErrorTexts(error) << std::endl << std::endl;
}

}  // namespace

CommandLineParameters::CommandLineParameters(const std::vector<std::string>& arguments)
{
    Parse(arguments);
}

void CommandLineParameters::Parse(const std::vector<std::string>& arguments)
{
    // No pair of option and value fits in fewer than two arguments; for the same reason an option
    // given last is never examined.
    if (arguments.size() < 2) {
        return;
    }
    // Every argument but the last is tested as an option name with its successor as value; the
    // walk moves on by one, so a value is tested as an option name in the next step too.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        // -help prints the usage and stops the walk, so options after it are ignored while those
        // before it keep their values.
        if (option == kOptionHelp) {
            PrintUsage();
            break;
        }
        const bool known = option == kOptionInput || option == kOptionOutput || option == kOptionMultiName ||
                           option == kOptionMulti || option == kOptionLog || option == kOptionRaw ||
                           option == kOptionMode;
        if (!known) {
            continue;
        }
        // A known option without a value prints the usage and the walk goes on, so the text it
        // lacked is tested as an option in the next step.
        if (!IsOptionValue(value)) {
            PrintUsage();
            continue;
        }
        if (option == kOptionInput) {
            // Paths are kept with "/" separators; a bare name is taken relative to the working directory.
            m_inputFile = value;
            std::replace(m_inputFile.begin(), m_inputFile.end(), '\\', '/');
            // For example "run.d" becomes "./run.d", while "C:\data\run.d" becomes "C:/data/run.d"
            // and gets no prefix.
            if (m_inputFile.find('/') == std::string::npos) {
                m_inputFile = "./" + m_inputFile;
            }
        } else if (option == kOptionOutput) {
            // As with -a, a later -o replaces an earlier one.
            m_outputFile = value;
            std::replace(m_outputFile.begin(), m_outputFile.end(), '\\', '/');
        } else if (option == kOptionMultiName) {
            m_multiName = value;
        } else if (option == kOptionMulti) {
            // Out of memory, the search stops; the options after it are read, so the run says so at their level.
            try {
                // After one shortage every later -multi is skipped. The root is listed before its
                // search, so a root whose search ran out of memory stays in m_multiRoots, and a
                // root given twice is listed and searched twice.
                if (!m_shortage) {
                    m_multiRoots.push_back(value);
                    FindAnalysesUnderRoot(m_analysisList, value, &m_walkErrors, &m_analysisPlaces, &m_walkNotes);
                }
            } catch (const std::bad_alloc&) {
                m_shortage = true;
            }
        } else if (option == kOptionLog) {
            // A level word that is not recognised leaves the level as it was.
            if (value == "non") {
                m_logLevel = 0;
            } else if (value == "error") {
                m_logLevel = 1;
            } else if (value == "all") {
                m_logLevel = 2;
            }
        } else if (option == kOptionRaw) {
            // Both "1" and "2" set m_raw to 1, and "2" also sets m_rawFlag; "0" sets m_raw to 2,
            // and any other value changes nothing.
            if (value == "1") {
                m_raw = 1;
            } else if (value == "0") {
                m_raw = 2;
            } else if (value == "2") {
                m_raw = 1;
                m_rawFlag = true;
            }
        } else if (option == kOptionMode) {
            static const char* const kModes[] = {"0", "1", "2", "3", "4"};
            // Exact text match only: "01" or "+1" sets no mode.
            for (std::int32_t mode = 0; mode < 5; ++mode) {
                if (value == kModes[mode]) {
                    m_mode = mode;
                }
            }
            if (value == "100") {
                m_mode = 100;
            }
        }
    }
    // Runs once after the walk, even when no -a was given.
    m_inputFile = QADO::NormalizePath(m_inputFile);
}

int CommandLineParameters::GetMode() const
{
    // The settings store is read on every call for as long as m_mode holds no accepted mode.
    return IsExportMode(m_mode) ? m_mode : ReadDefaultTargetFormat();
}

int CommandLineParameters::ReadDefaultTargetFormat()
{
    try {
        const auto value = static_cast<std::int32_t>(CRegistryHelper::ReadDWORDWithDefault(
            CRegistryHelper::kHiveCurrentUser, GetConverterRegistryKey(), kValueDefaultTargetFormat, 0, true));
        // A stored value outside the accepted modes yields mode 0, as does a read that throws.
        return IsExportMode(value) ? value : 0;
    } catch (const ZTLBaseException& error) {
        PrintRegistryError(error);
        return 0;
    }
}

void CommandLineParameters::PrintUsage()
{
    static const char* const kLines[] = {
        "------------------- command line usage -------------------------",
        "",
        "Required parameters:",
        "",
        "1) Convert a single raw data file into a single XML file.",
        "   If no output file name is specified the output is placed ",
        "   next to the raw data file",
        "",
        "   [-a input file name] [-o output file name]",
        "",
        "2) Convert multiple raw data files into multiple XML files.",
        "   The output files are place next to the raw data files.",
        "   File name of output files can be specified with the -o parameter.",
        "",
        "   [-multi root path of analyses] [-o output file name]",
        "",
        "Optional Parameters:",
        "",
        "3) Export mode: mzXML (0), mzData (1), mzML (2), JCAMP (3) or CMD (4)",
        "   Default: 0",
        "   [-mode 0/1/2/3/4]",
        "",
        "4) Set log level:",
        "   where level can be: (non, error, all)",
        "   Default: all",
        "   [-log level]",
        "",
        "5) Switch to control raw data export:",
        "   X can be 1 (export profile data) or 0 (export line spectra)",
        "   Default: 0",
        "   [-raw X]",
        "",
        "Input file name can be:",
        "- Analysis.d directory",
        "- analysis.tqf acquisition data files",
        "- analysis.zek acquisition data files",
        "- Runvoy run file for Vestrim",
        "- trn acquisition data files",
        "",
        "6) -help displays this text.",
        "",
    };
    std::cout << kProgramName << kProgramTitleSuffix << ' ' << kProgramVersion << std::endl;
    for (const char* line : kLines) {
        std::cout << line << std::endl;
    }
}

void CommandLineParameters::PrintBanner()
{
    static const std::pair<const char*, const char*> kSettings[] = {
        {"  Default Target Format: ", kValueDefaultTargetFormat},
        {"  Use Enhanced MSMS: ", kValueUseEnhancedMSMS},
        {"  Export Latest Recalibrated Spectra: ", kValueUseRecalibratedSpectra},
        {"  Export Recalibrated Precursor: ", kValueUseRecalibratedPrecursor},
        {"  Export With 64Bit Precision: ", kValueExportPrecision64Bit},
    };
    std::cout << kProgramName << kProgramTitleSuffix << ' ' << kProgramVersion << std::endl;
    std::cout << "(c) Tarvel Fennorak. All rights reserved." << std::endl << std::endl;
    // One key serves all five values. The first read that throws ends the list and prints its
    // error, and the -help hint below is still printed.
    try {
        const std::string key = GetConverterRegistryKey();
        for (const auto& [label, name] : kSettings) {
            const std::uint32_t value = CRegistryHelper::ReadDWORD(CRegistryHelper::kHiveCurrentUser, key, name);
            std::cout << label << value << std::endl;
        }
        std::cout << std::endl;
    } catch (const ZTLBaseException& error) {
        PrintRegistryError(error);
    }
    std::cout << "Type Marovex.exe -help for all parameters." << std::endl << std::endl;
}

}  // namespace KVRA::MRV
