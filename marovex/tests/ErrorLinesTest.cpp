// Damaged inputs of every family as a user meets them: the one error line of the program names the file
// concerned and says what is wrong with it, instead of a bare number or a function name (a table of damaged inputs,
// one row each); what the user asked to be silent stays silent; a KORIN set named by its folder converts in every
// mode and its documents name the file whose digest they carry; many incomplete spectrum folders are one warning.

#include "calibration/TransformatorFactories.h"
#include "marovex/ConversionDriver.h"
#include "marovex/WriterCommon.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "plaxtesting/ZekAnalysisBuilder.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecord.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace error_lines_tests {

using namespace testsupport::program_runs;
namespace dorvel = testsupport::dorvel;

const std::string kAccessError = "XML conversion error : An error has occured while accessing input data. Error ID:  ";

/// The line of a KORIN set of the one spectrum in `folder`, which its files cannot make: its file below the folder
/// and what is wrong with it in `problem` ("/mpars holds ...").
std::string NothingLeft(const std::string& folder, const std::string& problem)
{
    return TEST::kExportError + "9: no spectrum could be written: " + folder +
           ": spectrum 1 whose files do not read as a spectrum (" + folder + problem + "): not converted";
}
using TEST::kExportError;

/// TOF constants under which no flight time of the sample analysis has a real mass: t = c0 + c1 sqrt(m) + c2 m
/// with c2 far below 0 has no root beyond a fraction of a nanosecond.
const kvra::calibration::ICalibrationTransformatorPtr kNoRealMasses =
    kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(0.0, 1.0, 0.0, 1.25e6, -1e12);

using TEST::kFourPoints;

class ErrorLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("machine.ini", TEST::kMachineStore);
    }

    /// Runs the program on the test's settings stores; `more` follows their assignments (further assignments,
    /// which win over them, or a command that runs the program).
    ProgramRun Run(const std::string& arguments, const std::string& more = {}) const
    {
        const std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                        "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "' " + more;
        return TEST::RunExecutable(environment, arguments, kTimeLimitSeconds);
    }

    std::string TqfAnalysis(const std::string& name) const
    {
        const std::string analysis = dir.MakeDir(name);
        TEST::BuildProgramTqfAnalysis(analysis);
        return analysis;
    }

    /// The sample ZEK analysis as `edit` leaves it; its directory.
    std::string ZekAnalysis(const std::string& name, const std::function<void(dorvel::ZekAnalysis&)>& edit) const
    {
        dorvel::ZekAnalysis analysis = dorvel::SampleZekAnalysis();
        edit(analysis);
        const std::string directory = dir.MakeDir(name);
        analysis.WriteTo(directory);
        return directory;
    }

    /// A KORIN set of two TOF spectra with peak-free data: "<name>/run/1" and below it "<name>/run/1/2".
    std::string KorinSet(const std::string& name) const
    {
        for (const fs::path& spectrum : {dir.Path() / name / "run" / "1", dir.Path() / name / "run" / "1" / "2"}) {
            TEST::BuildProgramKorinSpectrum(spectrum);
        }
        return (dir.Path() / name).string();
    }

    static std::vector<std::pair<std::string, std::string>> AcquisitionParameters()
    {
        return TEST::KorinTofParameters();
    }

    /// KorinSet with the acquisition parameters of its first spectrum changed as `changed` says (a key not among
    /// them is added); the first spectrum's directory.
    std::string KorinSetWith(const std::string& name, const std::vector<std::pair<std::string, std::string>>& changed)
    {
        const std::string first = KorinSet(name) + "/run/1";
        std::vector<std::pair<std::string, std::string>> parameters = AcquisitionParameters();
        for (const auto& [key, value] : changed) {
            const auto found = std::find_if(parameters.begin(), parameters.end(),
                                            [&key = key](const auto& parameter) { return parameter.first == key; });
            if (found != parameters.end()) {
                found->second = value;
            } else {
                parameters.emplace_back(key, value);
            }
        }
        testsupport::KorinSpectrumDirectory(first).Mpars(parameters);
        return first;
    }

    /// The analysis "<name>" with "calib.bin" replaced by what `plant` makes at its path; the analysis.
    std::string TqfAnalysisWithCalibrationFile(const std::string& name,
                                               const std::function<void(const fs::path&)>& plant) const
    {
        const std::string analysis = TqfAnalysis(name);
        const fs::path calibration = fs::path(analysis) / "calib.bin";
        fs::remove(calibration);
        plant(calibration);
        return analysis;
    }

    static void Truncate(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

    /// Writes a recalibration file whose reference calibrator (positive spectra) has the functional constants of
    /// `reference`.
    static void WriteReferenceCalibrator(const std::string& path,
                                         const kvra::calibration::ICalibrationTransformatorPtr& reference)
    {
        namespace B = testsupport::cbx;
        const std::vector<unsigned char> blob =
            B::Blob(kvra::calibration::createCalibrationTransformatorFactorySerialization(), reference);
        const B::Content references =
            B::ReferenceCalibrators({0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, blob))});
        B::WriteFile(path, B::FileBytes(B::RecordBytes(
                               B::Organizer(B::Spec({1, 2}, references, B::LockMassManager({1, 1}, {}), false)))));
    }

    TEST::TempDir dir;
};

TEST_F(ErrorLinesTest, EachLineNamesTheDamagedFileAndSaysWhatIsWrong)
{
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the input given with -a
        std::string arguments;
        std::function<std::string()> line;  // the one line printed
    };
    std::string input;
    const Case cases[] = {
        {"TQF: a container cut inside its opening records",
         [&] {
             input = TqfAnalysis("cut.d");
             Truncate(fs::path(input) / "analysis.tqf", 100);
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError + "100: reading incomplete: " + input +
                    "/analysis.tqf ends inside the 76 bytes at offset 36";
         }},
        {"ZEK: a count beyond any array",
         [&] {
             input = ZekAnalysis("count.d", [](dorvel::ZekAnalysis& analysis) {
                 dorvel::Bytes table = dorvel::Serialize(*analysis.variableTable);
                 dorvel::PutU32(table, 12, 0x80000000u);  // the count of its group names
                 analysis.variableTable.reset();
                 dorvel::Block block;
                 block.type = Dorvel::DATABLOCK_ANALYSIS_DATA_DATA;
                 block.keys = dorvel::MakeKeys(
                     {analysis.entry.analysisKey1, analysis.entry.analysisKey2, 0, 1010, analysis.ModuleKey()});
                 block.payload = table;
                 analysis.extraBlocks.push_back(block);
             });
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError + "0: READ::IAcquiredData::Open: bad numeric conversion: positive overflow (a count "
                                   "or size stored in the analysis is out of range) (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"ZEK: a store without the analysis' variable table",
         [&] {
             input = ZekAnalysis("table.d", [](dorvel::ZekAnalysis& analysis) { analysis.variableTable.reset(); });
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError +
                    "144: CZekReadAnalysis::FillVarTab: the store holds no variable table of the analysis (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"ZEK: a store without the analysis' entry",
         [&] {
             const dorvel::ZekAnalysis analysis = dorvel::SampleZekAnalysis();
             dorvel::StoreBuilder builder;
             analysis.AddTo(builder);
             auto& blocks = builder.Sessions().front().blocks;
             blocks.erase(blocks.begin());  // the analysis entry comes first
             input = dir.MakeDir("entry.d");
             builder.WriteTo(input + "/analysis.zek");
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError +
                    "6: CZekAnalysis::CZekAnalysis code: C4000038, m1: '', m2: '', m3: '', m4: '', m5: '': a block "
                    "the reader needs is not in the store (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"KORIN: a spectrum alone whose acquisition parameters are cut before their end record",
         [&] {
             input = KorinSet("mpars");
             const fs::path mpars = fs::path(input) / "run/1/2/mpars";
             Truncate(mpars, TEST::ReadText(mpars).find("##END="));
             return input + "/run/1/2";
         },
         "-mode 1 -raw 1",
         [&] { return NothingLeft(input + "/run/1/2", "/mpars holds no parameter record or no end record"); }},
        {"KORIN: a spectrum alone whose processing parameters are empty",
         [&] {
             input = KorinSet("zpars");
             Truncate(fs::path(input) / "run/1/2/wdat/1/zpars", 0);
             return input + "/run/1/2";
         },
         "-mode 1 -raw 1", [&] { return NothingLeft(input + "/run/1/2", "/wdat/1/zpars is empty"); }},
        {"KORIN: a spectrum alone whose raw data are shorter than its point count",
         [&] {
             input = KorinSet("trn");
             Truncate(fs::path(input) / "run/1/2/trn", 8);
             return input + "/run/1/2";
         },
         "-mode 1 -raw 1",
         [&] {
             return NothingLeft(input + "/run/1/2",
                                "/trn holds fewer values than its point count (expected 16 | read 8)");
         }},
        {"KORIN: a spectrum alone whose type nothing tells",
         [&] {
             input = KorinSet("type");
             testsupport::KorinSpectrumDirectory(fs::path(input) / "run/1/2").Marker("").Mpars({{"TD", "4"}});
             return input + "/run/1/2";
         },
         "-mode 1 -raw 1",
         [&] {
             const std::string folder = input + "/run/1/2";
             return kExportError + "9: no spectrum could be written: " + folder +
                    ": spectrum 1 whose files do not read as a spectrum (neither the marker nor the parameter files "
                    "of " + folder + " tell the spectrum type): not converted";
         }},
        {"KORIN: line spectra asked of a set without peak lists",
         [&] {
             input = KorinSet("lines");
             return input + "/run/1";
         },
         "-mode 1",
         [&] {
             return kExportError +
                    "8: no spectra of the chosen kind can be exported (line spectra by default, profile spectra with "
                    "-raw 1) (analysis: " +
                    input + "/run/1/trn)";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string analysis = c.prepare();
        const ProgramRun run = Run("-a '" + analysis + "' " + c.arguments + " -log error");
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.output, c.line() + "\n");
    }
}

/// A damaged input as a row of the table below: how the program is run on it, the file that is wrong, and what the
/// line about it says in words.
struct DamagedRun {
    DamagedRun(std::string arguments_, std::string file_, std::vector<std::string> fragments_, bool warning_ = false,
               std::string environment_ = {}, bool namesAnalysis_ = false)
        : arguments(std::move(arguments_)),
          file(std::move(file_)),
          fragments(std::move(fragments_)),
          warning(warning_),
          environment(std::move(environment_)),
          namesAnalysis(namesAnalysis_)
    {
    }

    std::string arguments;               ///< the program's arguments, the input included
    std::string file;                    ///< the file (or folder) that is wrong: named once in the line
    std::vector<std::string> fragments;  ///< what the line says is wrong with it
    bool warning;                        ///< a warning line and a conversion that goes on, instead of an error
    std::string environment;             ///< further assignments, or a command the program runs under
    /// The line names the analysis too: an output that cannot be written is named with the analysis whose output it
    /// is. Every other line names the file that is wrong and no analysis that is not.
    bool namesAnalysis;
};

/// Whether the line's text after its error id (or after "WARNING: ") is a function name alone, with at most a remark
/// in parentheses after it.
bool IsFunctionNameAlone(const std::string& line)
{
    static const std::regex kAlone(R"((Error ID:  -?[0-9]+: |WARNING: ))"
                                   R"([A-Za-z_][A-Za-z_0-9]*(::[A-Za-z_0-9]+)+( \(.*\))?$)");
    return std::regex_search(line, kAlone);
}

/// The lines of `output` that hold `part`.
std::vector<std::string> LinesWith(const std::string& output, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

/// What the program runs under so that file permissions hold for it: nothing for an ordinary account; for root a
/// command that takes away its power to pass them by; none when root has no such command here.
std::optional<std::string> WherePermissionsHold()
{
    if (::geteuid() != 0) {
        return std::string();
    }
    const std::string command = "setpriv --bounding-set=-dac_override,-dac_read_search --";
    if (testsupport::FinishProgram(testsupport::StartProgram("true", command, "")).exitCode != 0) {
        return std::nullopt;
    }
    return command;
}

// Each row makes one damaged input; the program's one line about it names the file that is wrong and says in words
// what is wrong with it: no bare number, no function name alone, no place in the program's source. Inputs that do
// not stop the conversion ("calib.bin", needed only for a recalibration) give one warning line of that kind. A file in
// an analysis folder, which the program reads through the folder it opened, is named by the path the user knows, with
// -a and below a -multi root alike.
TEST_F(ErrorLinesTest, EveryLineNamesTheFileThatIsWrongAndSaysWhatIsWrongInWords)
{
    const auto korin = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& changed,
                           std::vector<std::string> fragments) {
        const std::string first = KorinSetWith(name, changed);
        // The spectrum is left out, named in a warning; the other spectrum of the set converts.
        return DamagedRun{"-a '" + first + "' -mode 1 -raw 1", first + "/mpars", std::move(fragments), true};
    };
    // With `option` "-multi", the analysis' folder is named as the root.
    const auto calibration = [&](const std::string& name, const std::function<void(const fs::path&)>& plant,
                                 std::vector<std::string> fragments, const std::string& option = "-a") {
        const std::string analysis = TqfAnalysisWithCalibrationFile(name, plant);
        return DamagedRun{option + " '" + analysis + "' -mode 1", analysis + "/calib.bin", std::move(fragments), true};
    };
    // A TQF analysis beside the recalibration file that `write` makes, named with `option` as `calibration` names
    // its analysis. The readers reach the file through the folder either way; the line names it by the path the user
    // knows.
    const auto recalibration = [&](const std::string& name, const std::string& option,
                                   const std::function<void(const std::string&)>& write,
                                   std::vector<std::string> fragments) {
        const std::string analysis = TqfAnalysis(name);
        write(analysis + "/Calibrator.cbx");
        return DamagedRun{option + " '" + analysis + "' -mode 1", analysis + "/Calibrator.cbx", std::move(fragments)};
    };
    const auto noRealMasses = [](const std::string& path) { WriteReferenceCalibrator(path, kNoRealMasses); };
    // Every spectrum is left out for it: nothing is left to write, and the error line says why.
    const std::vector<std::string> notConverted = {
        "9: no spectrum could be written: ", ": spectra 1, 2, 3, 4, 5, 6 whose recalibration in this file does not "
        "convert the points to m/z (complex valued solution in computation due to invalid calibration constants/value "
        "range): not converted"};
    const std::vector<std::string> lockMassesEnd = {" holds lock-mass calibrations for 2 spectra, none for spectrum 3"};
    // A healthy analysis converted in `mode` with `store` as the machine settings store.
    const auto machineStore = [&](const std::string& name, const std::string& mode, const std::string& store,
                                  std::vector<std::string> fragments) {
        fragments.insert(fragments.begin(), "the machine settings store ");
        return DamagedRun{"-a '" + TqfAnalysis(name) + "' -mode " + mode, store, std::move(fragments), false,
                          "MAROVEX_REGISTRY_MACHINE='" + store + "'"};
    };
    // A lease the test holds on a file while the program runs (-1: none). The program is refused the file at once
    // (its opens never wait for a lease to be given up); the notice that it asked is no signal that ends the test.
    int lease = -1;
    const auto noticeBefore = ::signal(SIGIO, SIG_IGN);
    // The file `name` of the first spectrum of a KORIN set under a lease; its line says why it cannot be opened,
    // after `lead` (a warning that leaves the spectrum out, with `warning`).
    const auto leasedKorinFile = [&](const std::string& set, const std::string& name, const std::string& lead,
                                     bool warning = false) -> std::optional<DamagedRun> {
        const std::string first = KorinSet(set) + "/run/1";
        const std::string file = first + "/" + name;
        lease = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (lease < 0 || ::fcntl(lease, F_SETLEASE, F_WRLCK) != 0) {
            return std::nullopt;
        }
        return DamagedRun{"-a '" + first + "' -mode 1 -raw 1", file,
                          {lead, " cannot be opened: Resource temporarily unavailable"}, warning};
    };
    const struct {
        const char* what;
        std::function<std::optional<DamagedRun>()> make;  // nothing: the input cannot be made here
    } rows[] = {
        {"machine settings store that is a folder",
         [&] { return machineStore("store.d", "1", dir.MakeDir("machine-store"), {" is a folder, not a file"}); }},
        {"machine settings store that is a FIFO",
         [&] {
             const std::string store = dir.File("machine-fifo.ini");
             EXPECT_EQ(::mkfifo(store.c_str(), 0600), 0);
             return machineStore("store-fifo.d", "1", store, {" is a FIFO, not a regular file"});
         }},
        {"machine settings store of 2 GB",
         [&] {
             const std::string store = dir.Write("machine-large.ini", "");
             fs::resize_file(store, 2ULL * 1024 * 1024 * 1024);
             return machineStore("store-large.d", "1", store, {" is larger than 16777216 bytes"});
         }},
        {"machine settings store that does not exist, mzML export",
         [&] {
             return machineStore("no-store.d", "2", dir.File("no-machine.ini"),
                                 {"could not be read from \"psi-ms.obo\"",
                                  "Cannot open key SOFTWARE\\Tarvel Fennorak\\Marovex\\CV", " does not exist"});
         }},
        {"machine settings store without the vocabulary key, mzML export",
         [&] {
             return machineStore("no-key.d", "2", dir.Write("machine-no-key.ini", "[SOFTWARE\\Tarvel Fennorak]\n"),
                                 {"Cannot open key SOFTWARE\\Tarvel Fennorak\\Marovex\\CV", " holds no such key"});
         }},
        {"machine settings store without the PSI-MS vocabulary, mzML export",
         [&] {
             return machineStore("no-value.d", "2",
                                 dir.Write("machine-no-value.ini",
                                           "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nUO=sz:/usr/share/openms/CV\n"),
                                 {"Cannot get value for key SOFTWARE\\Tarvel Fennorak\\Marovex\\CV\\MS",
                                  " holds no text value of that name"});
         }},
        {"analysis folder without its analysis file",
         [&] {
             const std::string folder = dir.MakeDir("empty.d");
             TEST::MakeFile(fs::path(folder) / "analysis.tqf_idx", "index");
             return DamagedRun{"-a '" + folder + "' -mode 1", folder, {" holds no analysis"}};
         }},
        {"\"analysis.tqf\" that is a folder",
         [&] {
             const std::string file = dir.MakeDir("folder.d/analysis.tqf");
             return DamagedRun{"-a '" + file + "' -mode 1", file, {" is a folder, not a file"}};
         }},
        {"analysis folder whose \"analysis.tqf\" is a folder",
         [&] {
             const std::string file = dir.MakeDir("tqf-folder.d/analysis.tqf");
             return DamagedRun{"-a '" + dir.File("tqf-folder.d") + "' -mode 1", file,
                               {" holds no analysis", "/analysis.tqf is a folder, not a file"}};
         }},
        {"analysis folder whose \"analysis.zek\" is a folder",
         [&] {
             const std::string file = dir.MakeDir("zek-folder.d/analysis.zek");
             return DamagedRun{"-a '" + dir.File("zek-folder.d") + "' -mode 1", file,
                               {" holds no analysis", "/analysis.zek is a folder, not a file"}};
         }},
        {"analysis folder whose \"analysis.tqf\" is a FIFO",
         [&] {
             const std::string file = dir.MakeDir("fifo-analysis.d") + "/analysis.tqf";
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
             return DamagedRun{"-a '" + dir.File("fifo-analysis.d") + "' -mode 1", file,
                               {" holds no analysis", "/analysis.tqf is a FIFO, not a regular file"}};
         }},
        {"KORIN set whose only \"trn\" is a folder",
         [&] {
             const std::string file = dir.MakeDir("trn-folder/run/1/trn");
             TEST::MakeFile(fs::path(file).parent_path() / "mpars", "##TITLE= parameters\n##END=\n");
             return DamagedRun{"-a '" + dir.File("trn-folder") + "' -mode 1", file,
                               {" holds no analysis", "/trn is a folder, not a file"}};
         }},
        {"folder whose only file is a user's CSV file",
         [&] {
             const std::string file = dir.File("notes/notes.csv");
             TEST::MakeFile(file, "");
             return DamagedRun{"-a '" + dir.File("notes") + "' -mode 1", file,
                               {" holds no analysis", " is a CSV file", "that no module of this program reads"}};
         }},
        {"CSV file named as the analysis",
         [&] {
             const std::string file = dir.File("peaks/peaks.csv");
             TEST::MakeFile(file, "1,2\n");
             return DamagedRun{"-a '" + file + "' -mode 1", file,
                               {" is a CSV file", "that no module of this program reads"}};
         }},
        {"mistyped path",
         [&] {
             const std::string file = dir.File("no-such.d/analysis.tqf");
             return DamagedRun{"-a '" + file + "' -mode 1", file, {" does not exist"}};
         }},
        {"KORIN point count -1",
         [&] { return korin("td-negative", {{"TD", "-1"}}, {"TD= -1", "at least one point"}); }},
        {"KORIN point count inf",
         [&] { return korin("td-inf", {{"TD", "inf"}}, {"TD= inf", "which is no whole number"}); }},
        {"KORIN calibration text that does not read",
         [&] {
             return korin("vlqcal", {{"VLQCal", "<no calibration>"}},
                          {" holds a calibration text VLQCal that does not read"});
         }},
        {"KORIN QPX correction of an order beyond the bound",
         [&] {
             return korin("qpx", {{"QPXal", "(0..1)\n1 2"}, {"QPXlOrd", "5000"}, {"Qpxgc2", "0"}, {"Qpxgc0", "0"},
                                  {"QPXlBLo", "100"}, {"QPXlBHi", "200"}, {"QPXlUse", "yes"}},
                          {"QPX correction of order 5000", "1024"});
         }},
        {"KORIN acquisition parameters on which another program holds a lease",
         [&] {
             return leasedKorinFile("lease", "mpars", ": spectrum 1 whose files do not read as a spectrum (", true);
         }},
        {"KORIN raw data on which another program holds a lease",
         [&] { return leasedKorinFile("trn-lease", "trn", "opening Korin data error: "); }},
        {"KORIN set whose first spectrum is a DRIM segment",
         [&] {
             const std::string first = KorinSetWith("drim", {{"SPType", "3"}});
             return DamagedRun{"-a '" + first + "' -mode 1 -raw 1", first, {" holds a DRIM segment spectrum"}};
         }},
        {"output folder that cannot be written",
         [&]() -> std::optional<DamagedRun> {
             const std::optional<std::string> wrapper = WherePermissionsHold();
             if (!wrapper) {
                 return std::nullopt;
             }
             const std::string folder = dir.MakeDir("read-only");
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             const std::string output = folder + "/out.mzData";
             return DamagedRun{"-a '" + TqfAnalysis("output.d") + "' -o '" + output + "' -mode 1",
                               output,
                               {"could not be created: Permission denied"},
                               false,
                               *wrapper,
                               true};
         }},
        {"\"calib.bin\", a symbolic link in a circle",
         [&] {
             return calibration("loop.d", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
                                {" is a symbolic link that leads in a circle"});
         }},
        {"\"calib.bin\" of 2 GB",
         [&] {
             return calibration("large.d",
                                [](const fs::path& file) {
                                    TEST::MakeFile(file, "");
                                    fs::resize_file(file, 2ULL * 1024 * 1024 * 1024);
                                },
                                {" does not read as reference calibrators"});
         }},
        {"\"calib.bin\" that is a FIFO",
         [&] {
             return calibration("fifo.d", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                                {" is a FIFO, not a regular file"});
         }},
        {"\"Calibrator.cbx\" whose reference calibrator does not convert the spectra",
         [&] { return recalibration("recalibrated.d", "-a", noRealMasses, notConverted); }},
        {"\"Calibrator.cbx\" whose reference calibrator does not convert the spectra, below a -multi root",
         [&] { return recalibration("recalibrated-multi.d", "-multi", noRealMasses, notConverted); }},
        {"\"Calibrator.cbx\" whose lock-mass calibrations end before the analysis",
         [&] { return recalibration("lock-masses.d", "-a", TEST::WriteShortLockMassRecalibration, lockMassesEnd); }},
        {"\"Calibrator.cbx\" whose lock-mass calibrations end before the analysis, below a -multi root",
         [&] {
             return recalibration("lock-masses-multi.d", "-multi", TEST::WriteShortLockMassRecalibration,
                                  lockMassesEnd);
         }},
        {"\"calib.bin\" that is a FIFO, below a -multi root",
         [&] {
             return calibration(
                 "fifo-multi.d", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                 {" is a FIFO, not a regular file"}, "-multi");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<DamagedRun> damaged = row.make();
        if (!damaged) {
            std::cout << "[ SKIPPED  ] " << row.what << ": the input cannot be made here\n";
            continue;
        }
        // Every line is shown: a fault said twice (a warning before its error, a note of the settings before the
        // error it leads to) is seen.
        const ProgramRun run = Run(damaged->arguments + " -log all", damaged->environment);
        if (lease >= 0) {
            ::close(lease);
            lease = -1;
        }
        EXPECT_EQ(run.exitCode, damaged->warning ? 0 : 255) << run.output;
        const std::vector<std::string> errors = LinesWith(run.output, "XML conversion error : ");
        std::vector<std::string> lines = errors;
        if (damaged->warning) {
            EXPECT_TRUE(errors.empty()) << run.output;
            lines = LinesWith(run.output, "WARNING: ");
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) {
                                           return line.find(damaged->file) == std::string::npos;
                                       }),
                        lines.end());
        } else {
            for (const char* other : {"WARNING: ", "Error Reading Registry Settings"}) {
                const std::vector<std::string> more = LinesWith(run.output, other);
                lines.insert(lines.end(), more.begin(), more.end());
            }
        }
        if (lines.size() != 1) {
            ADD_FAILURE() << "not one line about the damaged file:\n" << run.output;
            continue;
        }
        const std::string& line = lines.front();
        EXPECT_EQ(TEST::CountOf(line, damaged->file), 1u) << line;
        EXPECT_EQ(line.find("(analysis: ") != std::string::npos, damaged->namesAnalysis) << line;
        for (const std::string& fragment : damaged->fragments) {
            EXPECT_NE(line.find(fragment), std::string::npos) << fragment << " in " << line;
        }
        // Files are named by the paths the user knows, never by the way the program reached them.
        EXPECT_EQ(run.output.find("/proc/self/fd/"), std::string::npos) << run.output;
        EXPECT_FALSE(IsFunctionNameAlone(line)) << line;
        EXPECT_FALSE(std::regex_search(line, std::regex("format -?[0-9]"))) << "a kind said by its number: " << line;
        for (const char* place : {".cpp", " in line ", " in function "}) {
            EXPECT_EQ(run.output.find(place), std::string::npos) << run.output;
        }
    }
    ::signal(SIGIO, noticeBefore);
}

// A set named by its root folder, which holds no raw data file of its own, is fingerprinted by the raw data file of
// its first spectrum, so the modes that fingerprint their input convert it as the others do. What sits beside its
// spectra changes nothing: the program's own outputs (a CSV set first, then the documents of every mode) and a user's
// empty ".csv" file; a folder with raw data below it is a file set whatever else it holds.
TEST_F(ErrorLinesTest, AKorinSetNamedByItsFolderConvertsInEveryMode)
{
    const std::string set = KorinSet("set");
    const struct {
        std::string mode;
        std::vector<std::string> outputs;
    } modes[] = {
        {"4", {"Analysis_00000.csv", "Analysis_00001.csv"}},
        {"0", {"Analysis.mzXML"}},
        {"1", {"Analysis.mzData"}},
        {"2", {"Analysis.mzML"}},
        {"3", {"Analysis.dx"}},
        {"100", {"Analysis.mzXML", "Analysis.mzData", "Analysis.mzML"}},
    };
    for (const bool notes : {false, true}) {
        SCOPED_TRACE(notes ? "beside a user's empty notes.csv too" : "beside the outputs of the modes before");
        if (notes) {
            TEST::MakeFile(fs::path(set) / "notes.csv", "");
        }
        for (const auto& m : modes) {
            SCOPED_TRACE("mode " + m.mode);
            for (const std::string& output : m.outputs) {
                fs::remove(fs::path(set) / output);
            }
            const ProgramRun run = Run("-a '" + set + "' -mode " + m.mode + " -raw 1 -log error");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.output, "");
            for (const std::string& output : m.outputs) {
                EXPECT_TRUE(fs::is_regular_file(fs::path(set) / output)) << output;
            }
        }
    }
    EXPECT_NE(TEST::ReadText(fs::path(set) / "Analysis.mzXML")
                  .find("fileSha1=\"" + ComputeFileSha1(set + "/run/1/trn") + "\""),
              std::string::npos);
}

// Named by its root folder, a set's documents name the file whose SHA-1 they carry, the raw data file of its first
// spectrum, in each of the three formats: they describe their source exactly as when that spectrum is named.
TEST_F(ErrorLinesTest, AKorinSetNamedByItsFolderNamesTheFileWhoseDigestItsDocumentsCarry)
{
    const std::string set = KorinSet("described");
    const std::string first = set + "/run/1";
    const std::string trn = first + "/trn";
    // The lines of the three documents that describe their source, in order.
    const auto descriptions = [](const std::string& folder) {
        std::vector<std::string> lines;
        for (const char* extension : {".mzXML", ".mzData", ".mzML"}) {
            for (const std::string& line : LinesWith(TEST::ReadText(folder + "/Analysis" + extension), "")) {
                for (const char* start : {"<parentFile ", "<nameOfFile", "<pathToFile", "<sourceFile id=",
                                          "<cvParam cvRef=\"MS\" accession=\"MS:1000569\""}) {
                    if (line.rfind(start, 0) == 0) {
                        lines.push_back(line);
                    }
                }
            }
        }
        return lines;
    };
    for (const std::string& input : {set, first}) {
        const ProgramRun run = Run("-a '" + input + "' -mode 100 -raw 1 -log error");
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
    const std::vector<std::string> byFolder = descriptions(set);
    EXPECT_EQ(byFolder, descriptions(first));
    const std::string sha1 = ComputeFileSha1(trn);
    // The documents name the file and its folder as URIs (a blank in the path is "%20").
    const std::vector<std::string> expected = {
        "<parentFile fileName=\"" + PathToFileURI(trn) + "\" fileType=\"RAWData\" fileSha1=\"" + sha1 + "\"/>\r",
        "<nameOfFile>trn</nameOfFile>\r",
        "<pathToFile>" + PathToFileURI(first) + "/</pathToFile>\r",
        "<sourceFile id=\"sourceFile\" location=\"" + PathToFileURI(first) + "\" name=\"trn\">\r",
        "<cvParam cvRef=\"MS\" accession=\"MS:1000569\" name=\"SHA-1\" value=\"" + sha1 + "\"/>\r",
    };
    EXPECT_EQ(byFolder, expected);
}

// A set whose spectrum folders lack their files gives one warning for all of them: the first folders named, each with
// the first file it lacks, then how many more there are; the complete spectra convert.
TEST_F(ErrorLinesTest, ManyIncompleteSpectrumFoldersAreOneWarning)
{
    const std::string set = KorinSet("incomplete");
    std::vector<std::string> incomplete;
    for (int i = 3; i <= 10; ++i) {
        const fs::path spectrum = fs::path(set) / "run" / "1" / std::to_string(i);
        testsupport::KorinSpectrumDirectory(spectrum).Marker("TOF").Mpars(AcquisitionParameters()).Trn(kFourPoints);
        incomplete.push_back(spectrum.string());
    }
    const ProgramRun run = Run("-a '" + set + "/run/1' -mode 1 -raw 1 -log all");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesWith(run.output, "WARNING: ").size(), 1u) << run.output;
    const std::string lacks = " (no wdat/1/k1)";
    const std::string warning = "\nWARNING: Could not load spectra : " + incomplete[0] + lacks + ", " + incomplete[1] +
                                lacks + ", " + incomplete[2] + lacks + ", " + incomplete[3] + lacks + ", " +
                                incomplete[4] + lacks + " and 3 more\n";
    EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
    EXPECT_EQ(TEST::CountOf(TEST::ReadText(set + "/run/1/Analysis.mzData"), "<spectrum id="), 2u);
}

// A folder of a KORIN set that cannot be listed (the descriptor limit reached in a deep tree) is named with the
// system's reason, not with the name of a function.
TEST_F(ErrorLinesTest, AFolderOfASetThatCannotBeListedIsNamedWithTheSystemsReason)
{
    const std::string set = KorinSet("limited");
    // Thirty levels of two folders each: the walk holds a folder while the second one in it waits.
    fs::path level = fs::path(set) / "run" / "1" / "deep";
    for (int i = 0; i < 30; ++i) {
        fs::create_directories(level / "b");
        level /= "a";
    }
    fs::create_directories(level);
    const ProgramRun run =
        Run("-a '" + set + "/run/1' -mode 1 -raw 1", "sh -c 'ulimit -n 16 && exec \"$0\" \"$@\"'");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    const std::vector<std::string> lines = LinesWith(run.output, "Error ID:  97: " + set + "/run/1/deep/a/");
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_TRUE(lines.front().ends_with(" cannot be listed: Too many open files")) << run.output;
}

// Nothing reaches the console that the log level silences: neither the calibration library's note on an unusable
// recalibration file nor a spectrum's unreadable precursor masses. At the level "all" each is one warning line,
// ending its line, before the error line of a conversion that fails for another reason; precursor masses that cannot
// be read for the reason that then ends the conversion are said once, by the error line.
TEST_F(ErrorLinesTest, WhatTheLogLevelSilencesStaysSilent)
{
    const std::string tqf = TqfAnalysis("recalibrated.d");
    fs::create_directory(fs::path(tqf) / "Calibrator.cbx");
    const std::string korin = KorinSet("precursors");
    Truncate(fs::path(korin) / "run/1/2/wdat/1/zpars", 0);
    const std::string zpars = korin + "/run/1/2/wdat/1/zpars";
    // Spectrum 2 is left out: the line that names it is a warning.
    const std::string spectrum2 = "WARNING: " + korin + "/run/1/2: spectrum 2 whose files do not read as a spectrum (" +
                                  zpars + " is empty): not converted\n";
    const struct {
        std::string arguments;
        int exitCode;
        std::string errorLines;  // printed at the level "error", and last at the level "all"
        std::string warning;     // a line printed at the level "all"; empty: no warning line
    } cases[] = {
        {"-a '" + tqf + "' -mode 1", 0, "",
         "WARNING: the recalibration file " + tqf +
             "/Calibrator.cbx is not used: it is not a regular file; the spectra keep their own calibrations\n"},
        {"-a '" + korin + "/run/1' -mode 1 -raw 1", 0, "", spectrum2},
        {"-a '" + korin + "/run/1' -mode 1", 255,
         kExportError +
             "8: no spectra of the chosen kind can be exported (line spectra by default, profile spectra with -raw 1) "
             "(analysis: " +
             korin + "/run/1/trn)\n",
         spectrum2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun silent = Run(c.arguments + " -log non");
        EXPECT_EQ(silent.exitCode, c.exitCode);
        EXPECT_EQ(silent.output, "");
        const ProgramRun errors = Run(c.arguments + " -log error");
        EXPECT_EQ(errors.output, c.errorLines);
        const ProgramRun all = Run(c.arguments + " -log all");
        if (c.warning.empty()) {
            EXPECT_EQ(all.output.find("WARNING: "), std::string::npos) << all.output;
        } else {
            EXPECT_NE(all.output.find("\n" + c.warning), std::string::npos) << all.output;
        }
        EXPECT_EQ(all.output.find("[INFO ]"), std::string::npos) << all.output;
        ASSERT_GE(all.output.size(), c.errorLines.size());
        EXPECT_EQ(all.output.substr(all.output.size() - c.errorLines.size()), c.errorLines) << all.output;
    }
}

// A -multi run that finds no analysis below any of its roots names each root in the line that -a gives for it (a
// folder that holds nothing, a KORIN set whose spectra all lost their "trn", a path that is not there), in the order
// given, with status 255 and no usage text; a root that is there but no folder is said to be none. A root that holds
// nothing beside one whose analysis converts costs the run nothing.
TEST_F(ErrorLinesTest, AMultiRunThatFindsNoAnalysisNamesEachRootAsTheSameFolderNamedWithASays)
{
    const std::string empty = dir.MakeDir("empty-root");
    const std::string noTrn = KorinSet("no-trn-root");
    for (const char* file : {"/run/1/trn", "/run/1/2/trn"}) {
        fs::remove(noTrn + file);
    }
    const std::string missing = dir.File("missing-root");
    const std::string file = dir.Write("file-root", "no folder\n");
    TqfAnalysis("converting-root/x.d");
    const std::string converting = dir.File("converting-root");
    const std::string line = TEST::kErrorLine + "An error has occured while accessing input data. Error ID:  ";
    const std::string holdsNothing =
        " holds no analysis (neither analysis.tqf nor analysis.zek in it, no trn below it)\n";
    const struct {
        const char* what;
        std::vector<std::string> roots;
        std::string output;
        bool asWithA;  ///< each root named as -a names it
    } cases[] = {
        {"an empty folder", {empty}, line + "48: " + empty + holdsNothing, true},
        {"KORIN spectra without their trn", {noTrn + "/"}, line + "48: " + noTrn + holdsNothing, true},
        {"a path that is not there", {missing}, line + "120: " + missing + " does not exist\n", true},
        {"two roots",
         {missing, empty},
         line + "120: " + missing + " does not exist\n" + line + "48: " + empty + holdsNothing,
         true},
        {"a file", {file}, line + "48: " + file + " is not a folder\n", false},
        {"beside a root whose analysis converts", {empty, converting}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string roots;
        std::string withA;
        for (const std::string& root : c.roots) {
            roots += "-multi '" + root + "' ";
            if (c.asWithA) {
                withA += Run("-a '" + root + "' -mode 1 -log error").output;
            }
        }
        const ProgramRun run = Run(roots + "-mode 1 -log error");
        EXPECT_EQ(run.exitCode, c.output.empty() ? 0 : 255) << run.output;
        EXPECT_EQ(run.output, c.output);
        if (c.asWithA) {
            EXPECT_EQ(run.output, withA);
        }
    }
}

}  // namespace error_lines_tests
}  // namespace KVRA::MRV

#endif
