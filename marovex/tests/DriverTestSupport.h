#pragma once
// Helpers of the command-line and conversion-loop tests: environment overrides, captured standard output,
// files on disk and analyses served per path.

#include "marovex/CommandLine.h"
#include "testsupport/ProgramRuns.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KVRA::MRV::TEST {

/// The usage text as the program prints it.
inline const std::string kUsage =
    "Marovex command line utility 4.0.0.8\n"
    "------------------- command line usage -------------------------\n"
    "\n"
    "Required parameters:\n"
    "\n"
    "1) Convert a single raw data file into a single XML file.\n"
    "   If no output file name is specified the output is placed \n"
    "   next to the raw data file\n"
    "\n"
    "   [-a input file name] [-o output file name]\n"
    "\n"
    "2) Convert multiple raw data files into multiple XML files.\n"
    "   The output files are place next to the raw data files.\n"
    "   File name of output files can be specified with the -o parameter.\n"
    "\n"
    "   [-multi root path of analyses] [-o output file name]\n"
    "\n"
    "Optional Parameters:\n"
    "\n"
    "3) Export mode: mzXML (0), mzData (1), mzML (2), JCAMP (3) or CMD (4)\n"
    "   Default: 0\n"
    "   [-mode 0/1/2/3/4]\n"
    "\n"
    "4) Set log level:\n"
    "   where level can be: (non, error, all)\n"
    "   Default: all\n"
    "   [-log level]\n"
    "\n"
    "5) Switch to control raw data export:\n"
    "   X can be 1 (export profile data) or 0 (export line spectra)\n"
    "   Default: 0\n"
    "   [-raw X]\n"
    "\n"
    "Input file name can be:\n"
    "- Analysis.d directory\n"
    "- analysis.tqf acquisition data files\n"
    "- analysis.zek acquisition data files\n"
    "- Runvoy run file for Vestrim\n"
    "- trn acquisition data files\n"
    "\n"
    "6) -help displays this text.\n"
    "\n";


/// Collects what is written to std::cout while it lives.
class CapturedStdout {
public:
    CapturedStdout() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
    ~CapturedStdout() { std::cout.rdbuf(m_old); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

/// Runs the program body with the arguments (the program name is put in front); the printed text goes to
/// `printed`.
inline int RunProgram(std::vector<std::string> arguments, std::string& printed)
{
    arguments.insert(arguments.begin(), "marovex");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(a.c_str());
    }
    CapturedStdout out;
    const int code = RunConverter(static_cast<int>(argv.size()), argv.data());
    printed = out.Text();
    return code;
}

/// What the built program printed (standard output and error) and its exit code.
using testsupport::ProgramRun;

#ifdef MAROVEX_EXE
/// Starts the built program, or `program` (a copy of it); see testsupport::StartProgram.
inline testsupport::StartedProgram StartExecutable(const std::string& environment, const std::string& arguments,
                                                   int timeLimitSeconds = testsupport::kTimeLimitSeconds,
                                                   const std::string& program = MAROVEX_EXE)
{
    return testsupport::StartProgram(program, environment, arguments, timeLimitSeconds);
}

/// What a program started by StartExecutable printed, once it has ended.
inline ProgramRun FinishExecutable(testsupport::StartedProgram& program)
{
    return testsupport::FinishProgram(program);
}

inline ProgramRun FinishExecutable(testsupport::StartedProgram&& program)
{
    return testsupport::FinishProgram(program);
}

/// Runs the built program (see StartExecutable) to its end.
inline ProgramRun RunExecutable(const std::string& environment, const std::string& arguments,
                                int timeLimitSeconds = testsupport::kTimeLimitSeconds, const std::string& program = MAROVEX_EXE)
{
    return FinishExecutable(StartExecutable(environment, arguments, timeLimitSeconds, program));
}
#endif

using testsupport::AwaitHold;

/// The names and bytes of the entries directly in a directory: a directory as "<name>/" without bytes, a symbolic
/// link as "-> <target>".
inline std::map<std::string, std::string> DirectoryListing(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

/// The entries directly in `folder` (DirectoryListing), the completion time an mzML or mzData document carries (the
/// moment it was written) left out.
inline std::map<std::string, std::string> OutputsOf(const std::filesystem::path& folder)
{
    static const std::string kCompletionTimes[] = {"name=\"completion time\" value=\"", "<software completionTime=\""};
    std::map<std::string, std::string> outputs = DirectoryListing(folder);
    for (auto& [name, bytes] : outputs) {
        for (const std::string& time : kCompletionTimes) {
            for (std::size_t at = bytes.find(time); at != std::string::npos; at = bytes.find(time, at)) {
                at += time.size();
                bytes.erase(at, bytes.find('"', at) - at);
            }
        }
    }
    return outputs;
}

/// Every entry below `directory` (links not followed) with its bytes (a folder without, a link as "-> <target>"),
/// by its path relative to the directory.
inline std::map<std::string, std::string> TreeListing(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = std::filesystem::relative(entry.path(), directory).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (!entry.is_directory()) {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            entries[name] = "";
        }
    }
    return entries;
}

/// The descriptors of the process `process` ("self", or a process id) open on `folder` or on anything below it.
inline std::size_t DescriptorsOpenBelow(const std::filesystem::path& folder, const std::string& process = "self")
{
    const std::string path = folder.string();
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + process + "/fd", error)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(entry.path(), unread).string();
        if (!unread && target.compare(0, path.size(), path) == 0 &&
            (target.size() == path.size() || target[path.size()] == '/')) {
            ++count;
        }
    }
    return count;
}

/// Whether the directory holds a temporary file or set directory of an output (a name with ".tmp" in it).
inline bool HoldsTemporaryFile(const std::filesystem::path& directory)
{
    for (const auto& [name, bytes] : DirectoryListing(directory)) {
        if (name.find(".tmp") != std::string::npos) {
            return true;
        }
    }
    return false;
}

/// How every error line of a failed conversion begins, and how those of the converter's own errors go on.
inline const std::string kErrorLine = "XML conversion error : ";
inline const std::string kExportError = kErrorLine + "An error has occured while exporting data. Error ID:  ";

/// The machine settings store of the program's runs: the vocabularies of the mzML export where the system's
/// package installs them.
inline const std::string kMachineStore =
    "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV/psi-ms.obo\nUO=sz:/usr/share/openms/CV\n";

/// Creates the file (and its directories) with the given bytes; returns its path.
inline std::string MakeFile(const std::filesystem::path& path, const std::string& bytes = "analysis bytes")
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

}  // namespace KVRA::MRV::TEST
