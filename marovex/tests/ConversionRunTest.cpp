#include "marovex/CommandLine.h"
#include "marovex/ConversionDriver.h"
#include "marovex/ConvertLoops.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/OutputNaming.h"
#include "marovex/Writers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "marovex/StartUp.h"
#include "marovex/WriterCommon.h"
#include "qadotesting/TestAnalysis.h"
#include "qadotesting/TestOpeners.h"
#include "testsupport/FailingAllocation.h"

namespace KVRA::MRV {
namespace conversion_run_test {

using QADO::TESTING::CreateTestAnalysis;
using QADO::TESTING::MakeTestConfig;
using QADO::TESTING::TestAnalysisConfig;
using TEST::CapturedStdout;
using TEST::RecordingLog;
using TEST::TempDir;

const char* const kCv = "/usr/share/openms/CV";
const std::string kDeclaration = std::string(kXmlDeclaration) + "\r\n";

/// Serves in-memory analyses for the container format; `configure` may change the configuration by path.
class ConversionRunTest : public TEST::SettingsStoreTest {
protected:
    void SetUp() override
    {
        ResetWriterState();
        ResetWrittenOutputs();
        // The mzML writer reads its vocabularies from the paths in the machine's registry.
        std::ofstream(dir.Path() / "machine.ini") << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" << kCv
                                                  << "/psi-ms.obo\nUO=sz:" << kCv << "\n";
        QADO::TESTING::ClearTestOpeners();
        ASSERT_TRUE(QADO::TESTING::SetTestOpener(16, [this](const std::string& path) {
            TestAnalysisConfig config = MakeTestConfig(16);
            if (configure) {
                // Under -multi the module reads the file through its folder's descriptor: configured by where that
                // leads.
                configure(path.rfind("/proc/self/fd/", 0) == 0 ? std::filesystem::weakly_canonical(path).string()
                                                                : path,
                          config);
            }
            ++opened;
            return CreateTestAnalysis(config);
        }));
    }
    void TearDown() override
    {
        QADO::TESTING::ClearTestOpeners();
        ResetWriterState();
        ResetWrittenOutputs();
    }

    std::string Analysis(const std::string& directory, const std::string& bytes = "abc")
    {
        return TEST::MakeFile(dir.Path() / directory / "analysis.tqf", bytes);
    }

    /// Runs the program body with the arguments; the printed text goes to `printed`.
    int Run(std::vector<std::string> arguments, std::string& printed)
    {
        return TEST::RunProgram(std::move(arguments), printed);
    }

    /// The id of the MZXMLException the conversion ends with; -1 when it ends without one.
    static int ErrorIdOf(MZXMLConverter& converter, const std::string& output, int mode)
    {
        try {
            converter.Convert(output, &mode);
        } catch (const MZXMLException& e) {
            return e.GetId();
        }
        return -1;
    }

    bool Exists(const std::string& relative) const { return std::filesystem::exists(dir.Path() / relative); }

    std::function<void(const std::string&, TestAnalysisConfig&)> configure;
    int opened = 0;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

TEST_F(ConversionRunTest, ConversionHashesNamesWritesAndClosesItsOutput)
{
    const std::string input = Analysis("x.d");
    MZXMLConverter converter(input, ModeMzML, log, false);
    const int probe = ::dup(0);  // the descriptor number the output file will get
    ::close(probe);
    const int mode = ModeMzML;
    converter.Convert("", &mode);

    EXPECT_EQ(converter.inputSha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(converter.outputPath, (dir.Path() / "x.d" / "Test Sample.mzML").string());
    const std::string text = TempDir::Read(converter.outputPath);
    EXPECT_EQ(text.rfind(kDeclaration, 0), 0u);
    EXPECT_NE(text.find("</mzML>"), std::string::npos);
    EXPECT_EQ(GetOutputDescriptor(), -1);
    EXPECT_EQ(::fcntl(probe, F_GETFD), -1);
    EXPECT_TRUE(log->Contains("...finished conversion."));
}

TEST_F(ConversionRunTest, FailedConversionsCloseTheirOutputAndKeepEarlierFiles)
{
    const std::string input = Analysis("x.d");
    const std::string output = (dir.Path() / "out" / "same.dx").string();
    std::filesystem::create_directories(dir.Path() / "out");
    const int jcamp = ModeJcamp;
    {
        MZXMLConverter first(input, ModeJcamp, log, false);
        first.Convert(output, &jcamp);
    }
    const std::string firstText = TempDir::Read(output);
    ASSERT_FALSE(firstText.empty());

    // A later conversion of the run to the same file is refused.
    MZXMLConverter second(input, ModeJcamp, log, false);
    EXPECT_EQ(ErrorIdOf(second, (dir.Path() / "out" / "." / "same").string(), jcamp), 2);
    EXPECT_FALSE(log->Contains("ERROR: "));  // the error line is the one line of the fault
    EXPECT_EQ(TempDir::Read(output), firstText);

    // The analysis file itself is never the output, whatever name leads to it.
    const std::filesystem::path alias = dir.Path() / "out" / "alias.dx";
    std::filesystem::create_symlink(input, alias);
    MZXMLConverter third(input, ModeJcamp, log, false);
    EXPECT_THROW(third.Convert(alias.string(), &jcamp), MZXMLException);
    EXPECT_EQ(TempDir::Read(input), "abc");

    // A writer failure after the file was created: the descriptor is closed all the same.
    configure = [](const std::string&, TestAnalysisConfig& config) { config.failPointDataWithCode = 9; };
    MZXMLConverter failing(input, ModeMzML, log, false);
    const int mzml = ModeMzML;
    const int probe = ::dup(0);
    ::close(probe);
    EXPECT_ANY_THROW(failing.Convert("", &mzml));
    EXPECT_EQ(GetOutputDescriptor(), -1);
    EXPECT_EQ(::fcntl(probe, F_GETFD), -1);
}

// Precursor masses that cannot be read are said once. JCAMP-DX writes none: its conversion goes on, and the warnings
// come before its last line. mzData asks each spectrum for them again and fails for the same reason: the error line
// alone says it.
TEST_F(ConversionRunTest, UnreadablePrecursorMassesAreSaidOnce)
{
    const std::string input = Analysis("precursors.d");
    configure = [](const std::string&, TestAnalysisConfig& config) { config.failParentMassesWithCode = 7; };
    const auto warning = [&input](int spectrum) {
        return "WARNING: the precursor masses of spectrum " + std::to_string(spectrum) + " of " + input +
               " cannot be read: test parent masses failure";
    };
    const struct {
        int mode;
        bool converts;
        std::vector<std::pair<std::string, int>> lastLines;
    } cases[] = {
        {ModeJcamp, true, {{warning(3), LogInfo}, {warning(4), LogInfo}, {"...finished conversion.", LogInfo}}},
        {ModeMzData,
         false,
         {{"Converting 4 spectra to mzData...", LogInfo},
          {"An error has occured while accessing input data. Error ID:  7: test parent masses failure (analysis: " +
               input + ")",
           LogError}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ResetWrittenOutputs();
        auto recording = std::make_shared<RecordingLog>();
        ILogMessagePtr logger = recording;
        EXPECT_EQ(ConvertSingle(logger, input, "", 0, c.mode, false), c.converts);
        std::size_t warnings = 0;
        for (const auto& line : recording->lines) {
            warnings += line.first.rfind("WARNING: the precursor masses of spectrum ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(warnings, c.converts ? 4u : 0u);  // one for each spectrum, said when the conversion ends
        ASSERT_GE(recording->lines.size(), c.lastLines.size());
        const std::vector<std::pair<std::string, int>> last(recording->lines.end() - c.lastLines.size(),
                                                            recording->lines.end());
        EXPECT_EQ(last, c.lastLines);
    }
}

// An analysis that cannot say which spectra it left out: a conversion that goes on says so in one line, as spectra
// may be missing from its output that no line names; one that fails says only its error.
TEST_F(ConversionRunTest, AnAnalysisThatCannotSayWhatItLeftOutIsSaid)
{
    const std::string input = Analysis("undetermined.d");
    const std::string line = "WARNING: " + input +
                             ": which spectra the analysis left out could not be determined (test left-out question "
                             "failure): spectra may be missing from the output without a line that names them";
    for (const bool converts : {true, false}) {
        SCOPED_TRACE(converts ? "a conversion that goes on" : "a conversion that fails");
        configure = [converts](const std::string&, TestAnalysisConfig& config) {
            config.failLeftOutQuestionWithCode = 7;
            config.failPointDataWithCode = converts ? 0 : 9;
        };
        ResetWrittenOutputs();
        auto recording = std::make_shared<RecordingLog>();
        ILogMessagePtr logger = recording;
        EXPECT_EQ(ConvertSingle(logger, input, "", 0, ModeMzData, false), converts);
        std::size_t said = 0;
        for (const auto& [text, type] : recording->lines) {
            said += text == line ? 1 : 0;
        }
        EXPECT_EQ(said, converts ? 1u : 0u);
    }
}

TEST_F(ConversionRunTest, FailedConversionLeavesTheEarlierOutputUntouched)
{
    // A re-run that fails part way (the second spectrum's data cannot be read) keeps the earlier output byte
    // for byte with its permissions and leaves no temporary file; a successful one replaces it. An output
    // reached through a symbolic link is replaced at the link's target.
    const std::string input = Analysis("x.d");
    for (const int mode : {ModeMzXML, ModeMzData, ModeMzML, ModeJcamp}) {
        const std::filesystem::path outDir = dir.Path() / ("out" + std::to_string(mode));
        std::filesystem::create_directories(outDir);
        const bool viaLink = mode == ModeMzML;
        const std::string extension = GetOutputExtension(mode);
        const std::filesystem::path target = outDir / ("result" + extension);
        const std::filesystem::path output = viaLink ? outDir / ("link" + extension) : target;
        if (viaLink) {
            std::filesystem::create_symlink(target.filename(), output);
        }
        auto convert = [&](std::uint32_t points, bool failing) {
            configure = [points, failing](const std::string&, TestAnalysisConfig& config) {
                config.pointsPerSpectrum = points;
                config.failPointDataWithCode = failing ? 9 : 0;
                config.failPointDataFrom = 1;
            };
            ResetWrittenOutputs();
            MZXMLConverter converter(input, mode, log, false);
            converter.Convert(output.string(), &mode);
        };

        convert(6, false);
        const std::string good = TempDir::Read(target);
        ASSERT_FALSE(good.empty()) << mode;
        std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read);

        EXPECT_ANY_THROW(convert(6, true)) << mode;
        EXPECT_EQ(TempDir::Read(target), good) << mode;
        EXPECT_EQ(GetOutputDescriptor(), -1);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outDir)) {
            ++entries;
        }
        EXPECT_EQ(entries, viaLink ? 2u : 1u) << mode << ": a temporary file was left behind";

        convert(3, false);
        const std::string replaced = TempDir::Read(target);
        EXPECT_NE(replaced, good) << mode;
        EXPECT_FALSE(replaced.empty()) << mode;
        EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read)
            << mode;
        EXPECT_EQ(std::filesystem::is_symlink(output), viaLink) << mode;
    }
}

TEST_F(ConversionRunTest, RefusedAnalysesFailBeforeAnyOutput)
{
    Analysis("x.d");
    const int mzml = ModeMzML;
    // A directory is not hashed as an empty file.
    MZXMLConverter directory((dir.Path() / "x.d").string(), ModeMzML, log, false);
    EXPECT_EQ(ErrorIdOf(directory, "", mzml), 3);
    EXPECT_FALSE(log->Contains("ERROR: "));  // the error line is the one line of the fault

    configure = [](const std::string&, TestAnalysisConfig& config) { config.spectrumCount = 0; };
    MZXMLConverter empty(Analysis("e.d"), ModeMzML, log, false);
    EXPECT_EQ(ErrorIdOf(empty, "", mzml), 6);
    EXPECT_FALSE(log->Contains("ERROR: "));
    EXPECT_FALSE(Exists("e.d/Test Sample.mzML"));

    // Line spectra asked for, profile spectra only.
    configure = [](const std::string&, TestAnalysisConfig& config) {
        config.dataKind = QADO::TESTING::TestDataKind::Profile;
    };
    MZXMLConverter profileOnly(Analysis("p.d"), ModeMzML, log, false);
    EXPECT_EQ(ErrorIdOf(profileOnly, "", mzml), 8);
    EXPECT_FALSE(Exists("p.d/Test Sample.mzML"));
    EXPECT_FALSE(Exists("x.d/Test Sample.mzML"));
}

TEST_F(ConversionRunTest, CsvWithoutOutputNameGoesBesideTheAnalysis)
{
    Analysis("x.d");
    std::string printed;
    EXPECT_EQ(Run({"-a", (dir.Path() / "x.d").string(), "-mode", "4"}, printed), 0) << printed;
    EXPECT_TRUE(Exists("x.d/Test Sample_00000_1.50.csv")) << printed;
    EXPECT_TRUE(Exists("x.d/Test Sample_00003_3.00.csv")) << printed;
    EXPECT_EQ(GetOutputDescriptor(), -1);
}

TEST_F(ConversionRunTest, AnInterruptedCsvRunLeavesTheEarlierSetAndNoTemporaryFile)
{
    // Interrupted while it reads its third spectrum, a CSV run removes the files it wrote so far with their
    // temporary directory, and ends with 128 + the signal; the earlier set stays as it was.
    Analysis("x.d");
    const std::filesystem::path out = dir.Path() / "out";
    std::filesystem::create_directories(out);
    const std::vector<std::string> arguments{"-a", (dir.Path() / "x.d").string(), "-mode", "4", "-o",
                                             (out / "run").string()};
    std::string printed;
    ASSERT_EQ(Run(arguments, printed), 0) << printed;
    const auto before = TEST::DirectoryListing(out);
    ASSERT_EQ(before.size(), 4u);

    configure = [](const std::string&, TestAnalysisConfig& config) {
        config.pointsPerSpectrum = 3;
        config.onPointData = [](std::uint32_t position) {
            if (position == 2) {
                std::raise(SIGTERM);
            }
        };
    };
    ResetWrittenOutputs();
    EXPECT_EXIT(
        {
            InstallInterruptCleanup();
            std::string ignored;
            TEST::RunProgram(arguments, ignored);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EQ(TEST::DirectoryListing(out), before);
}

// A conversion whose outputs are in place has succeeded. Out of memory from the moment its bytes are stored on disk,
// one allocation failing at a time: until the outputs are in place the run ends with its error line and the earlier
// outputs stay byte for byte; once they are, it ends with status 0 and the outputs of a healthy run (what the run
// records of them, its warnings and its last line are made or said before). Never a status 255 beside the new outputs,
// and nothing temporary left. An mzXML document, an mzML document and a CSV set.
TEST_F(ConversionRunTest, AConversionWhoseOutputsAreInPlaceHasSucceeded)
{
    const std::string input = Analysis("x.d");
    const std::filesystem::path out = dir.Path() / "out";
    std::mutex mutex;
    OutputStorage armedBy = OutputStorage::File;
    std::size_t stores = 0;
    std::size_t armAt = 0;  ///< the request of the kind armedBy after which allocations fail; 0 for none
    std::size_t failing = 0;  ///< the allocation that fails, counted from there
    std::optional<testsupport::FailingAllocation> failure;
    SetOutputStorageObserver([&](OutputStorage what, int) {
        const std::lock_guard lock(mutex);
        if (what == armedBy && ++stores == armAt) {
            failure.emplace(failing);
        }
        return 0;
    });
    struct EndObserving {
        ~EndObserving() { SetOutputStorageObserver({}); }
    } endObserving;
    const struct {
        const char* mode;
        OutputStorage stored;  ///< how the last output is stored before the outputs are put in place
        std::size_t requests;  ///< how many requests of that kind the conversion makes
    } cases[] = {{"0", OutputStorage::File, 1}, {"2", OutputStorage::File, 1}, {"4", OutputStorage::Set, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-mode ") + c.mode);
        // The conversion as the program runs it, its lines kept; nothing but the conversion runs while an
        // allocation may fail.
        const auto convert = [&](std::size_t allocation, std::string& printed) {
            {
                const std::lock_guard lock(mutex);
                armedBy = c.stored;
                stores = 0;
                armAt = allocation > 0 ? c.requests : 0;
                failing = allocation;
            }
            ResetWrittenOutputs();
            const auto recording = std::make_shared<RecordingLog>();
            ILogMessagePtr logger = recording;
            const bool converted = ConvertSingle(logger, input, (out / "run").string(), 0, std::stoi(c.mode), false);
            bool reached = false;
            {
                const std::lock_guard lock(mutex);
                reached = failure && failure->Reached();
                failure.reset();
            }
            printed.clear();
            for (const auto& [text, type] : recording->lines) {
                printed += (type == LogError ? "XML conversion error : " : "") + text + "\n";
            }
            return std::make_pair(converted ? 0 : -1, reached);
        };
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::string printed;
        ASSERT_EQ(convert(0, printed).first, 0) << printed;
        const auto healthy = TEST::OutputsOf(out);
        std::map<std::string, std::string> earlier;
        for (const auto& [name, bytes] : healthy) {
            earlier[name] = "earlier " + name;
        }
        std::size_t failed = 0;
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            std::filesystem::remove_all(out);
            std::filesystem::create_directories(out);
            for (const auto& [name, bytes] : earlier) {
                std::ofstream(out / name) << bytes;
            }
            const auto [status, reached] = convert(n, printed);
            if (status == 0) {
                EXPECT_EQ(TEST::OutputsOf(out), healthy) << printed;
            } else {
                EXPECT_TRUE(reached) << printed;
                EXPECT_NE(printed.find("XML conversion error : "), std::string::npos) << printed;
                EXPECT_EQ(TEST::DirectoryListing(out), earlier) << printed;
                ++failed;
            }
            if (!reached) {
                break;
            }
        }
        // The outputs were not yet in place where the first allocations failed.
        EXPECT_GT(failed, 0u);
    }
}

// Mode 100 puts each document in place as it is written: where a later one fails, its line says which are written
// and which are not (the mzML document, whose vocabulary is not there).
TEST_F(ConversionRunTest, ALaterDocumentOfModeAllXmlThatFailsSaysWhatIsWritten)
{
    Analysis("x.d");
    std::ofstream(dir.Path() / "machine.ini") << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:"
                                              << (dir.Path() / "none" / "psi-ms.obo").string() << "\n";
    std::string printed;
    EXPECT_EQ(Run({"-a", (dir.Path() / "x.d").string(), "-mode", "100", "-log", "error"}, printed), -1);
    EXPECT_EQ(TEST::CountOf(printed, "\n"), 1u) << printed;
    EXPECT_EQ(printed.rfind("XML conversion error : ", 0), 0u) << printed;
    const std::string outcome = "; the mzXML and mzData documents are written, the mzML document is not\n";
    ASSERT_GE(printed.size(), outcome.size());
    EXPECT_EQ(printed.substr(printed.size() - outcome.size()), outcome) << printed;
    EXPECT_TRUE(Exists("x.d/Test Sample.mzXML"));
    EXPECT_TRUE(Exists("x.d/Test Sample.mzData"));
    EXPECT_FALSE(Exists("x.d/Test Sample.mzML"));
}

TEST_F(ConversionRunTest, SingleInputDirectoryAndModes)
{
    Analysis("x.d");
    const std::string input = (dir.Path() / "x.d").string();
    std::string printed;
    EXPECT_EQ(Run({"-a", input, "-mode", "2", "-log", "error"}, printed), 0) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(Exists("x.d/Test Sample.mzML"));

    ResetWrittenOutputs();
    opened = 0;
    EXPECT_EQ(Run({"-a", input + "/", "-mode", "100", "-o", "ignored"}, printed), 0) << printed;
    // The three conversions share one opened analysis: its index and quick info are held once.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(TEST::CountOf(printed, " Analysis opened successfully."), 3u) << printed;
    // The input is read for its hash once; mzXML and mzML both carry it.
    EXPECT_EQ(TEST::CountOf(printed, " Calculating hash of input file: analysis.tqf"), 1u) << printed;
    for (const char* name : {"x.d/Test Sample.mzXML", "x.d/Test Sample.mzML"}) {
        EXPECT_NE(TempDir::Read((dir.Path() / name).string()).find("a9993e364706816aba3e25717850c26c9cd0d89d"),
                  std::string::npos)
            << name;
    }
    for (const char* name : {"x.d/Test Sample.mzXML", "x.d/Test Sample.mzData", "x.d/Test Sample.mzML"}) {
        EXPECT_EQ(TempDir::Read((dir.Path() / name).string()).rfind(kDeclaration, 0), 0u) << name;
    }
    EXPECT_FALSE(Exists("x.d/ignored"));

    // ".xml" inputs are skipped silently; a missing input is reported.
    EXPECT_EQ(Run({"-a", (dir.Path() / "peaks.XML").string()}, printed), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Run({"-a", (dir.Path() / "missing.d").string(), "-log", "error"}, printed), -1);
    EXPECT_EQ(printed.rfind("XML conversion error : An error has occured while accessing input data. Error ID:  ", 0),
              0u)
        << printed;
}

TEST_F(ConversionRunTest, ConversionWithoutALoggerRunsSilently)
{
    // A converter given no logger uses a silent one; the steps around it must not need one either.
    Analysis("x.d");
    ILogMessagePtr none;
    EXPECT_TRUE(ConvertSingle(none, (dir.Path() / "x.d").string(), "", 2, ModeMzXML, false));
    EXPECT_TRUE(Exists("x.d/Test Sample.mzXML"));
}

TEST_F(ConversionRunTest, MultiConversionReportsAFailureAndGoesOn)
{
    Analysis("root/a.d");
    Analysis("root/b.d");
    configure = [](const std::string& path, TestAnalysisConfig& config) {
        if (path.find("/a.d/") != std::string::npos) {
            config.spectrumCount = 0;
        }
    };
    std::string printed;
    EXPECT_EQ(Run({"-multi", (dir.Path() / "root").string(), "-mode", "100"}, printed), -1);
    const std::size_t first = printed.find("----- multi conversion - input file : 1 -----\n");
    const std::size_t error =
        printed.find("XML conversion error : An error has occured while exporting data. Error ID:  6: the analysis has "
                     "no spectra (analysis: " +
                     (dir.Path() / "root" / "a.d").string());
    const std::size_t second = printed.find("----- multi conversion - input file : 2 -----\n");
    ASSERT_NE(first, std::string::npos) << printed;
    ASSERT_NE(error, std::string::npos) << printed;
    ASSERT_NE(second, std::string::npos) << printed;
    EXPECT_LT(first, error);
    EXPECT_LT(error, second);
    EXPECT_FALSE(Exists("root/a.d/Test Sample.mzXML"));
    for (const char* name : {"root/b.d/Test Sample.mzXML", "root/b.d/Test Sample.mzData", "root/b.d/Test Sample.mzML"}) {
        EXPECT_TRUE(Exists(name)) << name;
    }
    // Nothing that outlives a conversion keeps what it held: no logger of the run is the process-wide one, and no
    // descriptor is left open on the folders the run went through.
    EXPECT_EQ(GetGlobalLogger(), nullptr);
    EXPECT_EQ(TEST::DescriptorsOpenBelow(dir.Path() / "root"), 0u);
}

TEST_F(ConversionRunTest, MultiConversionIntoOneFileKeepsTheFirst)
{
    Analysis("root/a.d");
    Analysis("root/b.d");
    const std::string output = (dir.Path() / "out.mzML").string();
    std::string printed;
    EXPECT_EQ(Run({"-multi", (dir.Path() / "root").string(), "-mode", "2", "-o", output}, printed), -1);
    // One line says it, naming the output.
    EXPECT_EQ(TEST::CountOf(printed, "XML conversion error : "), 1u) << printed;
    EXPECT_NE(printed.find("Error ID:  2: the output file " + output + " was written by an earlier conversion of this run"),
              std::string::npos)
        << printed;
    EXPECT_NE(TempDir::Read(output).find("a.d"), std::string::npos);  // the first analysis' file stays
}

TEST_F(ConversionRunTest, MultiConversionStaysInsideItsRoot)
{
    // Links to "/" and to an analysis directory outside the root are not walked into; a linked analysis
    // file directly in a walked directory is not an analysis the run can convert: it is named in an error line,
    // as is an entry whose status cannot be read, and the run, which could not convert everything, fails.
    Analysis("root/in.d");
    Analysis("outside/out.d");
    const std::string linkedTarget = Analysis("outside/linked.d");
    std::filesystem::create_directory_symlink("/", dir.Path() / "root" / "to-slash");
    std::filesystem::create_directory_symlink(dir.Path() / "outside" / "out.d", dir.Path() / "root" / "out.d");
    std::filesystem::create_directories(dir.Path() / "root" / "linked.d");
    std::filesystem::create_symlink(linkedTarget, dir.Path() / "root" / "linked.d" / "analysis.tqf");
    std::filesystem::create_symlink("loop", dir.Path() / "root" / "loop");

    std::string printed;
    EXPECT_EQ(Run({"-multi", (dir.Path() / "root").string(), "-mode", "0"}, printed), -1) << printed;
    EXPECT_EQ(opened, 1) << printed;
    EXPECT_TRUE(Exists("root/in.d/Test Sample.mzXML"));
    EXPECT_FALSE(Exists("root/linked.d/Test Sample.mzXML"));
    EXPECT_FALSE(Exists("outside/out.d/Test Sample.mzXML"));
    const std::string error =
        "XML conversion error : ERROR: cannot read " + (dir.Path() / "root" / "loop").string() + " (";
    const std::string linked = (dir.Path() / "root" / "linked.d" / "analysis.tqf").string();
    const std::string refused =
        "XML conversion error : An error has occured while exporting data. Error ID:  1: the analysis " + linked +
        " is not converted: " + linked + " is a symbolic link, which is not followed below a -multi root\n";
    EXPECT_EQ(TEST::CountOf(printed, "XML conversion error : "), 2u) << printed;
    EXPECT_EQ(TEST::CountOf(printed, error), 1u) << printed;
    EXPECT_EQ(TEST::CountOf(printed, refused), 1u) << printed;
}

TEST_F(ConversionRunTest, MultiConversionNamesAnUnreadableDirectoryOnce)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    Analysis("root/in.d");
    Analysis("root/locked/x.d");
    std::filesystem::permissions(dir.Path() / "root" / "locked", std::filesystem::perms::none);
    std::string printed;
    const int code = Run({"-multi", (dir.Path() / "root").string(), "-mode", "3"}, printed);
    std::filesystem::permissions(dir.Path() / "root" / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(code, -1) << printed;
    EXPECT_EQ(TEST::CountOf(printed, "ERROR: "), 1u) << printed;
    EXPECT_EQ(TEST::CountOf(printed, "ERROR: cannot read " + (dir.Path() / "root" / "locked").string() + " ("), 1u)
        << printed;
    EXPECT_TRUE(Exists("root/in.d/Test Sample.dx"));
}

}  // namespace conversion_run_test
}  // namespace KVRA::MRV
