// The program itself on TQF analyses written by the container library, as a user meets its outputs: no output is
// written through a symbolic link at a name made from the analysis, a CSV set is replaced whole or not at all, a
// conversion interrupted, left by the reader of its standard output or stopped by the file size limit leaves
// neither a temporary file nor a changed output, an analysis folder replaced while it is converted takes no output
// and leads none elsewhere, an output path that a failed conversion left free serves a later analysis, the counts
// of the XML documents are those of the spectra they hold, a multi run that could not look everywhere fails, and a
// CSV set of many spectra converts under a tight limit of open descriptors.

#include "marovex/WriterCommon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"
#include "XmlWriterTestSupport.h"
#include "calibration/TransformatorFactories.h"
#include "marovex/ConversionDriver.h"
#include "marovex/MZXMLConverter.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/Affinity.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#ifdef MAROVEX_EXE
namespace KVRA::MRV {
namespace program_outputs_tests {

namespace fs = std::filesystem;
using testsupport::TqfAnalysisSpec;
using testsupport::TqfSpectrumSpec;
using namespace testsupport::program_runs;

/// Six MS1 spectra 1.5 s apart with a time-of-flight calibration that the program reads through its own
/// factory; `scale` sets the intensities, so analyses of different scales give different bytes.
TqfAnalysisSpec SixSpectra(float scale)
{
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    TqfAnalysisSpec spec;
    spec.spectra.clear();
    for (int i = 0; i < 6; ++i) {
        TqfSpectrumSpec spectrum;
        spectrum.ticks = static_cast<std::uint64_t>(i + 1) * 1500000;
        spectrum.transformator = tof;
        spectrum.intensities = {scale * (1.0F + i), scale * 5.0F, scale * 2.5F, scale * 8.0F};
        spectrum.peakPositions = {1.25 + 0.25 * i, 2.75};
        spectrum.peakIntensities = {scale * (5.0 + i), scale * 8.0};
        spec.spectra.push_back(spectrum);
    }
    return spec;
}

using TEST::DirectoryListing;
using TEST::HoldsTemporaryFile;
using TEST::TreeListing;

/// The names of a listing, for a failure message that leaves out the bytes.
std::string NamesOf(const std::map<std::string, std::string>& listing)
{
    std::string names;
    for (const auto& [name, bytes] : listing) {
        names += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    }
    return names;
}

class ProgramOutputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("machine.ini", TEST::kMachineStore);
        // Calibrations are stored as the program's own factory reads them.
        QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
    }
    void TearDown() override { QADO::TESTING::InstallTestSerializationFactory(); }

    std::vector<std::string> EnvironmentVariables() const
    {
        return {"MAROVEX_REGISTRY_USER=" + dir.File("user.ini"), "MAROVEX_REGISTRY_MACHINE=" + dir.File("machine.ini")};
    }

    /// The variable assignments of EnvironmentVariables, quoted for the shell.
    std::string Environment() const
    {
        std::string environment;
        for (const std::string& variable : EnvironmentVariables()) {
            const std::size_t equals = variable.find('=');
            environment += variable.substr(0, equals + 1) + "'" + variable.substr(equals + 1) + "' ";
        }
        return environment;
    }

    ProgramRun Program(const std::string& arguments) const { return TEST::RunExecutable(Environment(), arguments); }

    /// Builds the analysis in the directory `relative`; its directory.
    std::string Analysis(const std::string& relative, const TqfAnalysisSpec& spec = SixSpectra(1.0F)) const
    {
        const std::string directory = dir.MakeDir(relative);
        testsupport::TqfAnalysisBuilder(true).Build(directory, spec);
        return directory;
    }

    /// An analysis whose acquisition still runs (while the writer lives), its third spectrum's line record named
    /// as that of the first: a reader of a live acquisition refuses what it cannot read, so the conversion fails
    /// while it writes that spectrum. (Once nobody writes the analysis, such a record costs only its spectrum.)
    std::unique_ptr<QADO::TQF::CAnalysisWriteImpl> LiveAnalysisFailingAtItsThirdSpectrum(
        const std::string& directory, const TqfAnalysisSpec& spec = SixSpectra(1.0F)) const
    {
        auto writer = testsupport::TqfAnalysisBuilder(true).Start(dir.MakeDir(directory), spec);
        testsupport::MisdirectTqfLineRecord(dir.File(directory), 3, 1);
        return writer;
    }

    /// Starts the program with `arguments`, its standard output going to `output`, its standard error nowhere,
    /// and the terminating signals at their defaults (in `workingDirectory` when given), with the one time limit;
    /// `reader`, when given, the read end of its output for the run to own.
    StartedProgram Spawn(const std::vector<std::string>& arguments, int output, int reader = -1,
                         const std::string& workingDirectory = "") const
    {
        std::vector<std::string> words{MAROVEX_EXE};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return SpawnCommand(words, output, reader, workingDirectory);
    }

    /// Starts `words` (the program's path first) as Spawn starts the program.
    StartedProgram SpawnCommand(const std::vector<std::string>& words, int output, int reader = -1,
                                const std::string& workingDirectory = "") const
    {
        testsupport::ProgramStart start;
        start.words = words;
        start.environment = EnvironmentVariables();
        start.output = output;
        start.errors = testsupport::kNowhere;
        start.workingDirectory = workingDirectory;
        return testsupport::SpawnProgram(start, reader);
    }

    /// What the program prints when it runs with `arguments` to its end, which must be a success.
    std::string PrintedByRun(const std::vector<std::string>& arguments) const
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        StartedProgram run = Spawn(arguments, pipe[1], pipe[0]);
        ::close(pipe[1]);
        std::string printed;
        const int status = run.Finish(printed);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
        return printed;
    }

    /// Runs the program with `arguments` under "ulimit -f 32" (16 KiB in the shell's 512-byte blocks, 32 KiB where
    /// they are of 1 KiB), its output discarded: with SIGXFSZ at its default it must end with 128 + SIGXFSZ, started
    /// with the signal ignored with `exitWhenIgnored`. `check` runs after each.
    void ExpectEndUnderFileSizeLimit(const std::vector<std::string>& arguments, int exitWhenIgnored,
                                     const std::function<void()>& check) const
    {
        const std::pair<const char*, int> cases[] = {{"", 128 + SIGXFSZ}, {"trap '' XFSZ; ", exitWhenIgnored}};
        for (const auto& [prepare, exitCode] : cases) {
            SCOPED_TRACE(*prepare == '\0' ? "the signal at its default" : "the signal ignored");
            std::vector<std::string> words{"/bin/sh", "-c",
                                           "ulimit -f 32 && " + std::string(prepare) + "exec \"$0\" \"$@\"",
                                           MAROVEX_EXE};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::string printed;
            const int status = SpawnCommand(words, testsupport::kNowhere).Finish(printed);
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), exitCode);
            check();
        }
    }

    /// Starts the program with `arguments` (in `workingDirectory` when given), its standard output a pipe that takes
    /// just `printable` more bytes: the program stops at the line it prints after them until the pipe is read or
    /// closed. Returns once it stopped there (the pipe is full); the run owns the read end of the pipe.
    StartedProgram StartHeld(const std::vector<std::string>& arguments, std::size_t printable,
                             const std::string& workingDirectory = "") const
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        const int capacity = ::fcntl(pipe[1], F_GETPIPE_SZ);
        EXPECT_GT(capacity, static_cast<int>(printable));
        const std::string fill(static_cast<std::size_t>(capacity) - printable, 'x');
        EXPECT_EQ(::write(pipe[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
        StartedProgram run = Spawn(arguments, pipe[1], pipe[0], workingDirectory);
        ::close(pipe[1]);
        EXPECT_GT(run.Pid(), 0);
        int held = 0;
        for (int wait = 0; wait < 2000 && held < capacity && run.Reader() >= 0; ++wait) {
            ::ioctl(run.Reader(), FIONREAD, &held);
            if (held < capacity) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(held, capacity) << "the program did not stop at the line";
        return run;
    }

    TEST::TempDir dir;
};

TEST_F(ProgramOutputsTest, NoOutputIsWrittenThroughALinkAtANameMadeFromTheAnalysis)
{
    // In each root, a.d holds a link at the output's name to a file outside the tree, b.d a dangling link there,
    // c.d nothing: a.d and b.d are reported, c.d converts, and neither link target changes or appears.
    struct Case {
        std::string arguments;
        std::string name;  ///< the output name the links take
    };
    const Case cases[] = {
        {"-mode 0", "Analysis.mzXML"},
        {"-mode 100", "Analysis.mzData"},
        {"-mode 3 -o .d", "{analysis}.dx"},
        {"-mode 4", "Analysis_00001_3.00.csv"},
        // A bare name given with -o names a file in each analysis' folder, which the tree's owner controls.
        {"-mode 1 -o out.mzData", "out.mzData"},
    };
    const std::string secret = dir.Write("outside/secret", "root's own bytes");
    ::chmod(secret.c_str(), 0600);
    const std::string ghost = dir.File("outside/ghost");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string root = "root" + std::to_string(++number);
        auto nameIn = [&c](const std::string& analysis) {
            std::string name = c.name;
            if (const std::size_t at = name.find("{analysis}"); at != std::string::npos) {
                name.replace(at, 10, analysis);
            }
            return name;
        };
        const fs::path a = Analysis(root + "/a.d");
        const fs::path b = Analysis(root + "/b.d");
        const fs::path clean = Analysis(root + "/c.d");
        fs::create_symlink(secret, a / nameIn("a"));
        fs::create_symlink(ghost, b / nameIn("b"));

        const ProgramRun run = Program("-multi '" + dir.File(root) + "' " + c.arguments + " -log error");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        for (const fs::path& link : {a / nameIn("a"), b / nameIn("b")}) {
            // One line, the error line, names the link.
            EXPECT_EQ(TEST::CountOf(run.output, link.string()), 1u) << run.output;
            EXPECT_NE(run.output.find("Error ID:  2: the output file " + link.string() +
                                      " is a symbolic link and is not written through"),
                      std::string::npos)
                << run.output;
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_FALSE(HoldsTemporaryFile(link.parent_path()));
        }
        EXPECT_EQ(TEST::TempDir::Read(secret), "root's own bytes");
        EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(ghost));
        EXPECT_TRUE(fs::is_regular_file(clean / nameIn("c"))) << run.output;
        // A set with a link among its names is not written at all.
        for (const fs::path& refused : {a, b}) {
            for (const auto& entry : fs::directory_iterator(refused)) {
                EXPECT_FALSE(entry.symlink_status().type() == fs::file_type::regular &&
                             entry.path().extension() == ".csv")
                    << entry.path();
            }
        }
    }

    // A single conversion without "-o" refuses the link as well; a path the user named may be one, and the file
    // it leads to is replaced.
    const fs::path single = Analysis("single.d");
    fs::create_symlink(secret, single / "Analysis.mzML");
    ProgramRun run = Program("-a '" + single.string() + "' -mode 2 -log error");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::TempDir::Read(secret), "root's own bytes");
    const std::string named = dir.File("outside/named.mzML");
    fs::create_symlink(dir.File("outside/chosen.mzML"), named);
    run = Program("-a '" + single.string() + "' -mode 2 -o '" + named + "' -log error");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(named));
    EXPECT_NE(TEST::TempDir::Read(dir.File("outside/chosen.mzML")).find("</mzML>"), std::string::npos);
}

TEST_F(ProgramOutputsTest, ACsvSetIsReplacedWholeOrNotAtAll)
{
    // An earlier run left a complete set; a later run to the same names fails at its third spectrum, because the
    // spectrum's line data cannot be read (of an acquisition still running) or because its file's name is taken by
    // a directory. The earlier set stays byte for byte, and no file of the failed run appears.
    struct Case {
        const char* name;
        double thirdTime;  ///< retention time of the failing run's third spectrum, seconds
        bool live;         ///< the third spectrum's line data cannot be read
        std::function<void(const std::string& out)> spoil;
    };
    const Case cases[] = {
        {"unreadable data", 4.5, true, [](const std::string&) {}},
        {"name taken", 4.25, false, [](const std::string& out) { fs::create_directory(out + "/run_00002_4.25.csv"); }},
    };
    const std::string earlier = Analysis("earlier.d");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.MakeDir("out" + std::to_string(++number));
        TqfAnalysisSpec spec = SixSpectra(3.0F);
        spec.spectra[2].ticks = static_cast<std::uint64_t>(c.thirdTime * 1e6);
        const std::string name = "later" + std::to_string(number) + ".d";
        const auto writer = c.live ? LiveAnalysisFailingAtItsThirdSpectrum(name, spec) : nullptr;
        const std::string later = c.live ? dir.File(name) : Analysis(name, spec);
        c.spoil(out);

        ProgramRun run = Program("-a '" + earlier + "' -mode 4 -o '" + out + "/run' -log error");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto before = DirectoryListing(out);
        ASSERT_GE(before.size(), 6u);

        run = Program("-a '" + later + "' -mode 4 -o '" + out + "/run' -log error");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(DirectoryListing(out), before);
    }
}

TEST_F(ProgramOutputsTest, AnInterruptedConversionLeavesNothingBehind)
{
    // The conversion is held after it created its temporary file: its standard output is a pipe that fills up
    // with the next line it prints after "Writing header data...". Interrupted there, it removes the file, keeps
    // the earlier output and ends with 128 + the signal.
    const std::string analysis = Analysis("x.d");
    const std::string out = dir.MakeDir("out");
    const std::vector<std::string> arguments{"-a", analysis, "-mode", "0", "-o", out + "/run.mzXML"};

    // The same run to completion, twice (the second as the interrupted ones find things): what it prints up to
    // the held line.
    PrintedByRun(arguments);
    const std::string printed = PrintedByRun(arguments);
    const std::string marker = "Writing header data...\n";
    const std::size_t held = printed.find(marker);
    ASSERT_NE(held, std::string::npos) << printed;
    const auto before = DirectoryListing(out);
    ASSERT_EQ(before.size(), 1u);

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        StartedProgram run = StartHeld(arguments, held + marker.size());
        const bool writing = HoldsTemporaryFile(out);
        EXPECT_TRUE(writing) << "no temporary file appeared";
        ::kill(run.Pid(), writing ? signal : SIGKILL);
        std::string rest;
        const int status = run.Finish(rest);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(DirectoryListing(out), before);
    }
}

TEST_F(ProgramOutputsTest, AConversionWhoseReaderWentAwayLeavesNothingBehind)
{
    // As in "marovex ... | head -n 1": the reader of the standard output goes away while the output is written
    // (the program held at the line after "Writing header data...", its temporary file beside the analysis).
    // The program ends with 128 + SIGPIPE, without its temporary file, the earlier output as it was.
    const std::string analysis = Analysis("x.d");
    for (const int mode : {ModeMzXML, ModeMzData, ModeMzML, ModeJcamp}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> arguments{"-a", analysis, "-mode", std::to_string(mode)};
        const std::string printed = PrintedByRun(arguments);
        const std::string marker = "Writing header data...\n";
        const std::size_t held = printed.find(marker);
        ASSERT_NE(held, std::string::npos) << printed;
        const auto before = DirectoryListing(analysis);

        StartedProgram run = StartHeld(arguments, held + marker.size());
        EXPECT_TRUE(HoldsTemporaryFile(analysis));
        run.CloseReader();
        std::string rest;
        const int status = run.Finish(rest);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
        const auto after = DirectoryListing(analysis);
        EXPECT_TRUE(after == before) << NamesOf(after);
    }
}

TEST_F(ProgramOutputsTest, AConversionBeyondTheFileSizeLimitLeavesNothingBehind)
{
    // Under "ulimit -f" the output grows beyond the limit. With SIGXFSZ at its default the program ends with
    // 128 + SIGXFSZ; started with it ignored, the failed write fails the conversion. Either way the temporary
    // file is removed and the earlier output stays as it was.
    TqfAnalysisSpec spec = SixSpectra(1.0F);
    for (TqfSpectrumSpec& spectrum : spec.spectra) {
        spectrum.intensities.resize(4000, 3.0F);
    }
    const std::string analysis = Analysis("large.d", spec);
    const std::vector<std::string> arguments{"-a", analysis, "-mode", "0", "-raw", "1"};
    PrintedByRun(arguments);
    const auto before = DirectoryListing(analysis);
    // The limit is 32 blocks (ExpectEndUnderFileSizeLimit).
    ASSERT_GT(fs::file_size(fs::path(analysis) / "Analysis.mzXML"), 64U * 1024U);
    ExpectEndUnderFileSizeLimit(arguments, 255, [&] {
        const auto after = DirectoryListing(analysis);
        EXPECT_TRUE(after == before) << NamesOf(after);
    });
}

TEST_F(ProgramOutputsTest, ASettingsStoreRewrittenBeyondTheFileSizeLimitLeavesNothingBehind)
{
    // The user's settings store lacks the converter's values, which every run writes with their defaults; the store
    // (200 KiB of other values) is rewritten beyond the limit of "ulimit -f". With SIGXFSZ at its default the program
    // ends with 128 + SIGXFSZ, started with it ignored the defaults serve unwritten; either way the store stays as
    // it was and no temporary file is left beside it.
    const std::string analysis = Analysis("small.d");
    std::string store = "[SOFTWARE\\Other]\n";
    for (int i = 0; store.size() < 200U * 1024U; ++i) {
        store += "Value" + std::to_string(i) + "=dword:" + std::to_string(i) + "\n";
    }
    dir.Write("user.ini", store);
    const std::vector<std::string> arguments{"-a", analysis, "-mode", "3"};
    ExpectEndUnderFileSizeLimit(arguments, 0, [&] {
        EXPECT_EQ(TEST::TempDir::Read(dir.File("user.ini")), store);
        std::string left;
        for (const auto& [name, bytes] : DirectoryListing(dir.Path())) {
            if (name.rfind(".user.ini", 0) == 0) {
                left += name + " ";
            }
        }
        EXPECT_EQ(left, "");
    });
}

TEST_F(ProgramOutputsTest, ACsvSetBeyondTheFileSizeLimitLeavesTheEarlierSet)
{
    // The last file of the set grows beyond the limit after the files before it were written and closed (they are
    // stored on disk only with the whole set). Every file of the set goes with its temporary directory, and the set
    // of an earlier run stays as it was.
    const auto spec = [](float scale) {
        TqfAnalysisSpec large = SixSpectra(scale);
        large.spectra.back().intensities.resize(4000, 3.0F);
        return large;
    };
    const std::string earlier = Analysis("earlier.d", spec(2.0F));
    const std::string later = Analysis("later.d", spec(1.0F));
    const std::string out = dir.MakeDir("out");
    PrintedByRun({"-a", earlier, "-mode", "4", "-raw", "1", "-o", out + "/run"});
    const auto before = DirectoryListing(out);
    ASSERT_EQ(before.size(), 6u) << NamesOf(before);
    ASSERT_GT(before.rbegin()->second.size(), 64U * 1024U);

    ExpectEndUnderFileSizeLimit({"-a", later, "-mode", "4", "-raw", "1", "-o", out + "/run"}, 255, [&] {
        const auto after = DirectoryListing(out);
        EXPECT_TRUE(after == before) << NamesOf(after);
    });
}

TEST_F(ProgramOutputsTest, AnAnalysisFolderReplacedWhileItIsConvertedTakesNoOutput)
{
    // A multi run over a tree of another account: while the first analysis is converted (held at the line after
    // " Analysis opened successfully.", before its output is named), that account replaces its folder. Nothing
    // is written outside the tree or into the working directory, the analysis is reported, the other converts.
    const fs::path victim = dir.Path() / "outside" / "victim.d";  // a folder of root's own, an analysis in it
    TEST::MakeFile(victim / "analysis.tqf", "root's own analysis");
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& away)> replace;
    };
    const Case cases[] = {
        {"by a link to a folder outside the tree",
         [&](const fs::path& folder, const fs::path& away) {
             fs::rename(folder, away);
             fs::create_directory_symlink(victim, folder);
         }},
        {"by another folder",
         [](const fs::path& folder, const fs::path& away) {
             fs::rename(folder, away);
             fs::create_directory(folder);
         }},
        {"by nothing", [](const fs::path& folder, const fs::path& away) { fs::rename(folder, away); }},
    };
    const auto outsideBefore = DirectoryListing(victim);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.File("root" + std::to_string(++number));
        const fs::path first = Analysis("root" + std::to_string(number) + "/a.d");
        const fs::path second = Analysis("root" + std::to_string(number) + "/b.d");
        const fs::path away = dir.Path() / ("away" + std::to_string(number) + ".d");
        const std::string work = dir.MakeDir("work" + std::to_string(number));
        const std::vector<std::string> arguments{"-multi", root, "-mode", "1"};

        const std::string printed = PrintedByRun(arguments);
        const std::string opened = " Analysis opened successfully.\n";
        const std::size_t held = printed.find(opened);
        ASSERT_NE(held, std::string::npos) << printed;
        const fs::path output = first / "Analysis.mzData";
        fs::remove(output);
        fs::remove(second / "Analysis.mzData");

        StartedProgram run = StartHeld(arguments, held + opened.size(), work);
        c.replace(first, away);
        std::string rest;
        const int status = run.Finish(rest);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status << rest;
        EXPECT_EQ(TEST::CountOf(rest, "XML conversion error : "), 1u) << rest;
        EXPECT_EQ(TEST::CountOf(rest, "Error ID:  2: the output file " + output.string() +
                                          " is not written: the analysis folder " + first.string() +
                                          "/ was removed or replaced while the analysis was converted"),
                  1u)
            << rest;
        const auto outside = DirectoryListing(victim);
        EXPECT_TRUE(outside == outsideBefore) << NamesOf(outside);
        EXPECT_EQ(NamesOf(DirectoryListing(work)), "");
        EXPECT_FALSE(fs::exists(away / "Analysis.mzData"));
        EXPECT_FALSE(HoldsTemporaryFile(away));
        EXPECT_TRUE(fs::is_regular_file(second / "Analysis.mzData")) << rest;
    }
}

/// Waits until the process is blocked writing to a full pipe (it may still be working on its way to the write when
/// the pipe has just filled); false when it never gets there.
bool WaitUntilBlockedInWrite(pid_t pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    for (int wait = 0; wait < 20000; ++wait) {
        const std::string channel = TEST::TempDir::Read(process + "/wchan");
        const std::string call = TEST::TempDir::Read(process + "/syscall");
        if (channel.find("pipe_write") != std::string::npos ||
            call.rfind(std::to_string(SYS_write) + " ", 0) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(ProgramOutputsTest, AFolderOnTheWayToAnAnalysisSwappedForALinkLeadsNowhere)
{
    // A multi run over a tree of another account, held before its second analysis (sub/vict) is opened, while that
    // account swaps a folder on the way to it for a link to a folder outside the tree holding an analysis of the same
    // name (root's own). Nothing is read from or written there: the analysis is refused with one line naming it and
    // the folder that changed, and the run goes on with the analyses still in place.
    const fs::path outside = dir.Path() / "outside";
    struct Case {
        const char* what;
        const char* swapped;  ///< the folder replaced by a link, relative to the root ("" for the root itself)
        const char* problem;  ///< after "is not converted: ", with <root> for the root's path
    };
    const Case cases[] = {
        {"the parent folder", "sub", "<root>/sub is now a symbolic link, which is not followed below a -multi root"},
        {"the analysis folder", "sub/vict",
         "<root>/sub/vict is now a symbolic link, which is not followed below a -multi root"},
        {"the root", "", "the -multi root <root> was removed or replaced after its analyses were found"},
    };
    const std::vector<std::string> argumentSets[] = {{"-mode", "1"}, {"-mode", "4"}, {"-mode", "0", "-o", "bare"}};
    int number = 0;
    for (const Case& c : cases) {
        for (const std::vector<std::string>& extra : argumentSets) {
            SCOPED_TRACE(std::string(c.what) + ", -mode " + extra[1]);
            const std::string name = "root" + std::to_string(++number);
            const fs::path root = dir.Path() / name;
            Analysis(name + "/a.d");
            Analysis(name + "/sub/vict", SixSpectra(2.0F));
            Analysis(name + "/z.d");
            // What the link leads to: the same folders outside the tree, an analysis where the run expects one.
            const fs::path target = outside / name;
            Analysis("outside/" + name + "/sub/vict", SixSpectra(3.0F));
            Analysis("outside/" + name + "/a.d", SixSpectra(3.0F));
            Analysis("outside/" + name + "/z.d", SixSpectra(3.0F));
            const auto outsideBefore = TreeListing(outside);

            std::vector<std::string> arguments{"-multi", root.string()};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            const auto built = TreeListing(root);
            const std::string printed = PrintedByRun(arguments);
            const std::string header = "----- multi conversion - input file : 2 -----\n";
            const std::size_t held = printed.find(header);
            ASSERT_NE(held, std::string::npos) << printed;
            for (const auto& [entry, bytes] : TreeListing(root)) {
                if (built.count(entry) == 0) {
                    fs::remove(root / entry);
                }
            }
            const std::string swappedName = c.swapped;
            const auto swappedBefore = TreeListing(root / (swappedName.empty() ? "sub" : swappedName));
            const auto firstBefore = DirectoryListing(root / "a.d");
            const auto lastBefore = DirectoryListing(root / "z.d");

            // Held where it prints the second analysis' first line: the first one is converted, the second not
            // opened yet.
            StartedProgram run = StartHeld(arguments, held);
            ASSERT_TRUE(WaitUntilBlockedInWrite(run.Pid()));
            const fs::path swapped = swappedName.empty() ? root : root / swappedName;
            const fs::path away = dir.Path() / (name + ".away");
            fs::rename(swapped, away);
            fs::create_directory_symlink(swappedName.empty() ? target : target / swappedName, swapped);
            std::string rest;
            const int status = run.Finish(rest);
            rest.erase(0, rest.find_first_not_of('x'));  // what filled the pipe
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status << rest;

            std::string problem = c.problem;
            problem.replace(problem.find("<root>"), 6, root.string());
            // One line says it all: the analysis, the folder that changed and the error id.
            const std::string analysis = (root / "sub" / "vict" / "analysis.tqf").string();
            const std::string refusal =
                "XML conversion error : An error has occured while exporting data. Error ID:  1: the analysis " +
                analysis + " is not converted: " + problem + "\n";
            EXPECT_EQ(TEST::CountOf(rest, refusal), 1u) << rest;
            EXPECT_EQ(TEST::CountOf(rest, "XML conversion error : "), swappedName.empty() ? 2u : 1u) << rest;
            EXPECT_EQ(rest.find(outside.string()), std::string::npos) << rest;
            const auto outsideAfter = TreeListing(outside);
            EXPECT_TRUE(outsideAfter == outsideBefore) << NamesOf(outsideAfter);

            // The first analysis was converted before the swap. The second's own folder took nothing. The third
            // converts while the way to it is still the walk's; with the root swapped it is refused as well.
            const fs::path original = swappedName.empty() ? away : root;
            EXPECT_GT(DirectoryListing(original / "a.d").size(), firstBefore.size()) << rest;
            EXPECT_TRUE(TreeListing(swappedName.empty() ? away / "sub" : away) == swappedBefore);
            if (swappedName.empty()) {
                EXPECT_TRUE(DirectoryListing(away / "z.d") == lastBefore);
                EXPECT_EQ(TEST::CountOf(rest, "is not converted: " + problem + "\n"), 2u) << rest;
            } else {
                EXPECT_GT(DirectoryListing(root / "z.d").size(), lastBefore.size()) << rest;
            }
        }
    }
}

TEST_F(ProgramOutputsTest, AFolderSwappedForALinkWhileTheTreeIsWalkedIsNotListed)
{
    // A multi run held by the program's test hook MAROVEX_TEST_HOLD_AFTER_LISTING_ROOT once it has listed its root,
    // while a folder it found there is swapped for a link to a private folder outside the tree that holds an
    // analysis. The walk goes on from the folders it holds, not by their paths: nothing of the private folder is
    // listed (its analysis is neither named nor converted), one line says that the folder is now a link, and the
    // other analyses of the tree convert.
    const fs::path root = dir.Path() / "root";
    Analysis("root/a.d");
    Analysis("root/swapped/x.d");
    Analysis("root/z.d");
    const fs::path secret = dir.Path() / "private";
    Analysis("private/secret-run.d");
    fs::permissions(secret, fs::perms::owner_all);
    const auto secretBefore = TreeListing(secret);
    const fs::path fifo = dir.Path() / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string environment = "MAROVEX_TEST_HOLD_AFTER_LISTING_ROOT='" + fifo.string() + "' " + Environment();
    StartedProgram program =
        TEST::StartExecutable(environment, "-multi '" + root.string() + "' -mode 3 -log error", kTimeLimitSeconds);
    const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
    EXPECT_GE(hold, 0) << "the run did not hold after listing its root";
    const fs::path away = dir.Path() / "swapped.away";
    fs::rename(root / "swapped", away);
    fs::create_directory_symlink(secret, root / "swapped");
    if (hold >= 0) {
        ::close(hold);
    }
    const ProgramRun run = TEST::FinishExecutable(program);

    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(run.output, "XML conversion error : ERROR: " + (root / "swapped").string() +
                              " is now a symbolic link, which is not followed below a -multi root; analyses in it "
                              "are not converted\n");
    EXPECT_TRUE(TreeListing(secret) == secretBefore) << NamesOf(TreeListing(secret));
    EXPECT_FALSE(fs::exists(away / "x.d" / "Analysis.dx"));
    for (const char* converted : {"a.d", "z.d"}) {
        EXPECT_TRUE(fs::is_regular_file(root / converted / "Analysis.dx")) << converted;
    }
}

TEST_F(ProgramOutputsTest, AMultiRootThatIsTheUsersOwnLinkConverts)
{
    // The user names a link as the root, to a tree or to an analysis folder itself: it is followed, as "-a" follows
    // it, and what is found below converts.
    Analysis("trees/t/a.d");
    Analysis("trees/t/b.d");
    Analysis("folders/x.d");
    fs::create_directory_symlink(dir.Path() / "trees" / "t", dir.Path() / "tree-link");
    fs::create_directory_symlink(dir.Path() / "folders" / "x.d", dir.Path() / "folder-link");
    for (const char* link : {"tree-link", "folder-link"}) {
        SCOPED_TRACE(link);
        const ProgramRun run = Program("-multi '" + dir.File(link) + "' -mode 3 -log error");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "");
    }
    for (const char* output : {"trees/t/a.d/Analysis.dx", "trees/t/b.d/Analysis.dx", "folders/x.d/Analysis.dx"}) {
        EXPECT_TRUE(fs::is_regular_file(dir.Path() / output)) << output;
    }
}

TEST_F(ProgramOutputsTest, AnOutputPathLeftFreeByAFailedConversionServesTheNextAnalysis)
{
    // The first analysis of the multi run fails while its document is written (its third spectrum's line data
    // cannot be read: an acquisition still running); the second, written to the same "-o" path, converts.
    const auto writer = LiveAnalysisFailingAtItsThirdSpectrum("root/a.d");
    Analysis("root/b.d");
    const std::string output = dir.File("one.mzData");
    const ProgramRun run = Program("-multi '" + dir.File("root") + "' -mode 1 -o '" + output + "' -log error");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "XML conversion error : "), 1u) << run.output;
    EXPECT_NE(run.output.find("/root/a.d"), std::string::npos) << run.output;
    const std::string text = TEST::TempDir::Read(output);
    EXPECT_NE(text.find("<pathToFile>" + PathToFileURI(dir.File("root/b.d")) + "/</pathToFile>"), std::string::npos)
        << text.substr(0, 600);
    EXPECT_NE(text.find("</mzData>"), std::string::npos);
}

TEST_F(ProgramOutputsTest, DocumentCountsAreThoseOfTheSpectraWritten)
{
    // The index names six spectra, the sixth without its line record (the acquisition stopped before it was
    // written): each document counts the five spectra it holds and says once which spectrum is missing. The
    // mzXML index and checksum still fit the bytes.
    const std::string analysis = Analysis("x.d");
    testsupport::RewriteTqfIndex(analysis, [](QADO::TQF::IndexFileEntry& entry) {
        return !(entry.resourceType == QADO::TQF::kTypeLineSpectrum && entry.identifier == 6);
    });
    testsupport::ForgetTqfClosingTables(analysis);
    struct Format {
        const char* mode;
        const char* extension;
        const char* schema;
        const char* count;    ///< the count attribute
        const char* element;  ///< the start of an element per spectrum
    };
    const Format formats[] = {
        {"0", ".mzXML", "mzXML_2_1.xsd", "<msRun scanCount=\"5\">", "<scan num="},
        {"1", ".mzData", "mzData_1_05.xsd", "<spectrumList count=\"5\">", "<spectrum id="},
        {"2", ".mzML", "mzML_1_10.xsd", "<spectrumList count=\"5\"", "<spectrum index="},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        const fs::path output = dir.Path() / (std::string("counted") + format.extension);
        const ProgramRun run = Program("-a '" + analysis + "' -mode " + format.mode + " -o '" + output.string() + "'");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string warning = "WARNING: no line data for spectrum 6 of analysis.tqf: it is not written\n";
        EXPECT_EQ(TEST::CountOf(run.output, "WARNING: "), 1u) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, warning), 1u) << run.output;
        const std::string text = TEST::TempDir::Read(output);
        EXPECT_EQ(TEST::CountOf(text, format.count), 1u) << text.substr(0, 800);
        EXPECT_EQ(TEST::CountOf(text, format.element), 5u);
        bool skipped = false;
        EXPECT_EQ(TEST::ValidateWithSchema(output, format.schema, skipped), "");
    }

    // mzXML: every scan offset points at its scan, the index offset at the index, the checksum covers the bytes.
    TEST::ExpectMzXmlIndexHolds(TEST::TempDir::Read(dir.Path() / "counted.mzXML"), 5, dir);
}

TEST_F(ProgramOutputsTest, AMultiRunThatCouldNotLookEverywhereFails)
{
    // An entry below the root that cannot be read (a link to itself) is named in an error line, also under
    // "-log error"; the analyses found are converted, and the run does not report success.
    Analysis("root/in.d");
    fs::create_symlink("loop", dir.Path() / "root" / "loop");
    const ProgramRun run = Program("-multi '" + dir.File("root") + "' -mode 3 -log error");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(run.output, "XML conversion error : ERROR: cannot read " + dir.File("root/loop") +
                              " (Too many levels of symbolic links); analyses in it are not converted\n");
    EXPECT_TRUE(fs::exists(dir.Path() / "root" / "in.d" / "Analysis.dx"));
}

TEST_F(ProgramOutputsTest, ACsvSetOfManySpectraConvertsUnderATightLimitOfOpenFiles)
{
    // A set holds its files open until they are stored, within a quarter of the descriptors the process may have
    // open, the files waiting for the thread that writes them out included. A TQF analysis and a KORIN file set of
    // 300 spectra each convert to the files they give without a limit, under a hard limit (soft = hard, so the
    // program cannot raise it) of 128 descriptors on two cores (one where the test has no more) and of 64 on one.
    TqfAnalysisSpec many = SixSpectra(1.0F);
    many.spectra.resize(300, many.spectra.back());
    for (std::size_t k = 0; k < many.spectra.size(); ++k) {
        many.spectra[k].ticks = static_cast<std::uint64_t>(k + 1) * 1500000;
    }
    const std::string tqf = Analysis("many.d", many) + "/analysis.tqf";
    const fs::path korin = dir.Path() / "set" / "1";
    TEST::BuildProgramKorinSpectrum(korin);
    for (int k = 2; k <= 300; ++k) {
        TEST::BuildProgramKorinSpectrum(korin / std::to_string(k));
    }
    const testsupport::Affinity affinity;
    const std::size_t processors = affinity.Allowed().size();
    ASSERT_GE(processors, 1u);
    int number = 0;
    for (const std::string& analysis : {tqf, korin.string()}) {
        SCOPED_TRACE(analysis);
        const std::string expected = dir.MakeDir("expected" + std::to_string(++number));
        ProgramRun run = Program("-a '" + analysis + "' -mode 4 -raw 1 -o '" + expected + "/run' -log error");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto files = DirectoryListing(expected);
        ASSERT_EQ(files.size(), 300u) << run.output;
        const struct {
            int openFiles;
            std::size_t cores;
        } limits[] = {{128, 2}, {64, 1}};
        for (const auto& limit : limits) {
            const std::size_t cores = std::min(limit.cores, processors);
            SCOPED_TRACE("a limit of " + std::to_string(limit.openFiles) + ", " + std::to_string(cores) + " core(s)");
            ASSERT_TRUE(affinity.Narrow(cores));
            const std::string out = dir.MakeDir("out" + std::to_string(number) + "-" + std::to_string(limit.openFiles));
            run = TEST::RunExecutable(Environment() + "sh -c 'ulimit -n " + std::to_string(limit.openFiles) +
                                          " && exec \"$0\" \"$@\"'",
                                      "-a '" + analysis + "' -mode 4 -raw 1 -o '" + out + "/run' -log error", 60);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(DirectoryListing(out) == files) << NamesOf(DirectoryListing(out)).substr(0, 400);
        }
    }
}

}  // namespace program_outputs_tests
}  // namespace KVRA::MRV
#endif
