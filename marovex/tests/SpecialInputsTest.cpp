// The program over inputs that are not what they should be: a FIFO in place of a small input file, a file far larger
// than any real one, a recalibration file that cannot be used, a live analysis, a parameter that is no number, and two
// conversions of one analysis whose side file needs repair at the same time. Every run ends at once with a line that
// names what went wrong, and nothing the analysis held is lost.

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/KorinFileSet.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace special_inputs_tests {

using namespace testsupport::program_runs;

const char* const kFileEnd = "\x0c\x00\x00\x00\x03\x50\xa0\xbf\x00\x00\x00\x00";

class SpecialInputsTest : public ::testing::Test {
protected:
    std::string Environment(const std::string& userStore = "", const std::string& machineStore = "") const
    {
        return "MAROVEX_REGISTRY_USER='" + (userStore.empty() ? dir.File("user.ini") : userStore) +
               "' MAROVEX_REGISTRY_MACHINE='" + (machineStore.empty() ? dir.File("machine.ini") : machineStore) +
               "'";
    }

    ProgramRun Run(const std::string& arguments, const std::string& environment = "") const
    {
        return TEST::RunExecutable(environment.empty() ? Environment() : environment, arguments + " -log error",
                                   kTimeLimitSeconds);
    }

    /// A closed TQF analysis whose calibrations the program's own factory reads.
    std::string TqfAnalysis(const std::string& name) const
    {
        const std::string analysis = dir.MakeDir(name);
        TEST::BuildProgramTqfAnalysis(analysis);
        return analysis;
    }

    /// A KORIN tree of one TOF spectrum.
    std::string KorinTree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        testsupport::KorinSpectrumDirectory spectrum(dir.Path() / name / "1");
        std::vector<std::pair<std::string, std::string>> mpars = {
            {"SPType", "0"}, {"TD", "4"},   {"BYTORDA", "0"}, {"NC", "0"},  {"DELAY", "10"},
            {"DW", "2"},     {"ML1", "5"}, {"ML2", "6"},     {"ML3", "7"}};
        mpars.insert(mpars.end(), extra.begin(), extra.end());
        spectrum.Marker("TOF")
            .Mpars(mpars)
            .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
            .Trn({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0})
            .K1({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
        return (dir.Path() / name).string();
    }

    static std::string MakeFifo(const fs::path& path)
    {
        fs::remove(path);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path.string();
    }

    static std::size_t CountFiles(const fs::path& root, const std::string& extension)
    {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            count += entry.is_regular_file() && entry.path().extension() == extension ? 1 : 0;
        }
        return count;
    }

    TEST::TempDir dir;
};

TEST_F(SpecialInputsTest, AFifoInPlaceOfASmallInputEndsTheRunWithANamedError)
{
    struct Case {
        const char* input;
        std::function<std::string()> prepare;  // the analysis (with the FIFO planted)
        std::string arguments;                 // after the analysis
        std::function<std::string()> environment;
        std::function<std::string()> expected;  // a text of the output
        int exitCode;
    };
    std::string fifo;
    const auto korinTreeWithFifo = [&](const std::string& name, const std::string& file) {
        const std::string tree = KorinTree(name);
        fifo = MakeFifo(fs::path(tree) / "1" / file);
        return tree;
    };
    const Case cases[] = {
        {"analysis.zek",
         [&] {
             const std::string store = dir.MakeDir("store");
             fifo = MakeFifo(fs::path(store) / "analysis.zek");
             return store;
         },
         "-mode 1", [&] { return Environment(); }, [&] { return fifo + " is a FIFO, not a regular file"; }, 255},
        {"mpars", [&] { return korinTreeWithFifo("mpars", "mpars"); }, "-mode 1", [&] { return Environment(); },
         [&] { return "Error ID:  98: CKOrinUtil::ReadSingleParameter: not a regular file (file: " + fifo + ")"; },
         255},
        {"mvtag", [&] { return korinTreeWithFifo("mvtag", "mvtag"); }, "-mode 1", [&] { return Environment(); },
         [&] { return "Error ID:  98: CKOrinUtil::ReadFirstLine: not a regular file (file: " + fifo + ")"; }, 255},
        {"zpars", [&] { return korinTreeWithFifo("zpars", "wdat/1/zpars"); }, "-mode 1",
         [&] { return Environment(); }, [&] { return ": not a regular file (file: " + fifo + ")"; }, 255},
        {"user store",
         [&] {
             fifo = MakeFifo(dir.Path() / "user-fifo.ini");
             return TqfAnalysis("user");
         },
         "", [&] { return Environment(fifo); },
         [&] {
             return "Error Reading Registry Settings: CZtlSuppException::CRegistryHelper: Cannot connect to registry: "
                    "the user settings store " +
                    fifo + " is a FIFO, not a regular file";
         },
         0},
        {"machine store",
         [&] {
             fifo = MakeFifo(dir.Path() / "machine-fifo.ini");
             return TqfAnalysis("machine");
         },
         "-mode 2", [&] { return Environment("", fifo); },
         [&] {
             return "CRegistryHelper: Cannot connect to registry: the machine settings store " + fifo +
                    " is a FIFO, not a regular file";
         },
         255},
        {"psi-ms.obo",
         [&] {
             fifo = MakeFifo(dir.Path() / "psi-ms.obo");
             TEST::MakeFile(dir.Path() / "machine.ini",
                            "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" + fifo + "\nUO=sz:" + fifo + "\n");
             return TqfAnalysis("obo");
         },
         "-mode 2", [&] { return Environment(); },
         [&] { return "vocabulary, which could not be read from \"" + fifo + "\""; }, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string analysis = c.prepare();
        const ProgramRun run = Run("-a '" + analysis + "' " + c.arguments, c.environment());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.expected()), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

TEST_F(SpecialInputsTest, AFileFarLargerThanAnyRealOneEndsTheRunWithANamedError)
{
    // A 2 GB file (sparse: no disk space) that a run would otherwise read whole: the PSI-MS vocabulary. (A KORIN
    // spectrum's calibration file so large costs that spectrum alone: UncalibratedSpectrumTest.)
    struct Case {
        const char* file;
        std::function<std::string(const std::string& big)> prepare;  // the analysis, with `big` planted
        std::string mode;
        std::function<std::string(const std::string& big)> expected;
    };
    const Case cases[] = {
        {"psi-ms.obo",
         [&](const std::string& big) {
             TEST::MakeFile(dir.Path() / "machine.ini",
                            "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" + big + "\nUO=sz:" + big + "\n");
             return TqfAnalysis("vocabulary");
         },
         "-mode 2",
         [](const std::string& big) {
             return "An error has occured during export: the vocabulary file \"" + big +
                    "\" is larger than 33554432 bytes";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string big = TEST::MakeFile(dir.Path() / "big" / c.file, "");
        fs::resize_file(big, 2ULL * 1024 * 1024 * 1024);
        const std::string analysis = c.prepare(big);
        const ProgramRun run = Run("-a '" + analysis + "' " + c.mode);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_NE(run.output.find(c.expected(big)), std::string::npos) << run.output;
    }
}

// Only a recalibration needs the reference calibrators of "calib.bin": a FIFO in its place is not waited on, and the
// analysis converts without them.
TEST_F(SpecialInputsTest, AFifoInPlaceOfTheReferenceCalibratorsIsNotWaitedOn)
{
    const std::string analysis = TqfAnalysis("calib");
    const std::string fifo = MakeFifo(fs::path(analysis) / "calib.bin");
    const ProgramRun run = Run("-a '" + analysis + "' -mode 1", Environment());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CountFiles(analysis, ".mzData"), 1u) << run.output;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SpecialInputsTest, AMultiRunOverATreeWithSuchAFolderConvertsTheOthers)
{
    const std::string root = dir.MakeDir("root");
    const fs::path good = fs::path(root) / "good.d";
    fs::rename(TqfAnalysis("good.d"), good);
    const fs::path stuck = fs::path(root) / "stuck.d";
    fs::rename(TqfAnalysis("stuck.d"), stuck);
    MakeFifo(stuck / "calib.bin");
    fs::rename(KorinTree("korin"), fs::path(root) / "korin");
    MakeFifo(fs::path(root) / "korin" / "1" / "mvtag");

    const ProgramRun run = Run("-multi '" + root + "' -mode 1");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "XML conversion error : "), 1u) << run.output;
    EXPECT_EQ(CountFiles(good, ".mzData"), 1u) << run.output;
    EXPECT_EQ(CountFiles(stuck, ".mzData"), 1u) << run.output;
    EXPECT_EQ(CountFiles(root, ".mzData"), 2u) << run.output;
}

// Below a -multi root, an analysis name that is no file (a FIFO, a device, a folder) or a link that is not followed is
// refused in one line naming it, as a refused analysis is (exit code 255), beside the analyses that convert or alone;
// the usage text follows no such line: it is for a command line that is wrong.
TEST_F(SpecialInputsTest, AMultiRunNamesEveryAnalysisNameThatIsNoFileAndNoUsageFollows)
{
    struct Case {
        const char* what;
        const char* name;  ///< the analysis name in the folder "x.d" of the root
        std::function<bool(const fs::path&)> make;  ///< makes it at the path; false: it cannot be made here
        const char* problem;
    };
    const Case kinds[] = {
        {"a FIFO", "analysis.tqf", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "is not converted: it is a FIFO, not a regular file"},
        {"a device", "analysis.zek",
         [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "is not converted: it is a device, not a regular file"},
        {"a folder", "analysis.tqf", [](const fs::path& path) { return fs::create_directory(path); },
         "is not converted: it is a folder, not a file"},
        {"a link", "analysis.tqf",
         [this](const fs::path& path) {
             const std::string elsewhere = path.parent_path().parent_path().filename().string() + "-elsewhere.d";
             fs::create_symlink(TqfAnalysis(elsewhere) + "/analysis.tqf", path);
             return true;
         },
         " is a symbolic link, which is not followed below a -multi root"},
    };
    int number = 0;
    for (const Case& c : kinds) {
        for (const bool alone : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (alone ? " alone" : " beside an analysis that converts"));
            const fs::path root = dir.MakeDir("root" + std::to_string(++number));
            const fs::path skipped = root / "x.d" / c.name;
            fs::create_directories(skipped.parent_path());
            if (!c.make(skipped)) {
                std::cout << "[ SKIPPED  ] " << c.what << ": it cannot be made here\n";
                continue;
            }
            const fs::path good = root / "good.d";
            if (!alone) {
                fs::rename(TqfAnalysis("good" + std::to_string(number) + ".d"), good);
            }
            const ProgramRun run = Run("-multi '" + root.string() + "' -mode 1");
            EXPECT_EQ(run.exitCode, 255) << run.output;
            // A link is named as the link of any analysis folder is, by its path.
            const std::string problem = c.problem[0] == 'i' ? c.problem : skipped.string() + c.problem;
            EXPECT_EQ(run.output, TEST::kExportError + "1: the analysis " + skipped.string() + " " +
                                      (c.problem[0] == 'i' ? "" : "is not converted: ") + problem + "\n")
                << run.output;
            EXPECT_EQ(CountFiles(root, ".mzData"), alone ? 0u : 1u) << run.output;
        }
    }
}

TEST_F(SpecialInputsTest, AnUnusableRecalibrationFileIsSaidAndTheConversionGoesOn)
{
    const std::string analysis = TqfAnalysis("recalibrated");
    const fs::path cbx = fs::path(analysis) / "Calibrator.cbx";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", [&] { TEST::MakeFile(cbx, ""); }, "it is too short to hold a version"},
        {"another version", [&] { TEST::MakeFile(cbx, std::string("\x07\x00\x00\x00\x00\x00\x00\x00", 8)); },
         "it is of version 7, not of the version 2 this program reads"},
        {"a directory", [&] { fs::create_directory(cbx); }, "it is not a regular file"},
        {"a link to itself", [&] { fs::create_symlink(cbx.filename(), cbx); }, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cbx);
        c.plant();
        const ProgramRun run = TEST::RunExecutable(Environment(), "-a '" + analysis + "' -mode 1", kTimeLimitSeconds);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("WARNING: the recalibration file " + cbx.string() + " is not used: " + c.reason +
                                  "; the spectra keep their own calibrations\n"),
                  std::string::npos)
            << run.output;
    }

    // A folder that cannot be listed to look for the file (an error of the storage) is not one without it.
    fs::remove_all(cbx);
    const ProgramRun run = TEST::RunExecutable(Environment() + " LD_PRELOAD='" + LISTING_FAILURE_SHIM +
                                                   "' MAROVEX_TEST_UNLISTABLE='" + fs::canonical(analysis).string() +
                                                   "'",
                                               "-a '" + analysis + "' -mode 1", kTimeLimitSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: the recalibration file " + cbx.string() + " is not used: " + analysis +
                              " cannot be listed: Input/output error; the spectra keep their own calibrations\n"),
              std::string::npos)
        << run.output;
}

TEST_F(SpecialInputsTest, ErrorsSayWhatWentWrong)
{
    // A live analysis: the fingerprint of modes 0, 2 and 100 cannot be taken yet.
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    const std::string live = dir.MakeDir("live");
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    {
        const auto writer = testsupport::TqfAnalysisBuilder(true).Start(
            live, testsupport::SampleTqfRun(3, 20, [&tof](std::uint32_t) { return tof; }));
        QADO::TESTING::InstallTestSerializationFactory();
        // One line, which does not go on to say that no data set was found.
        for (const char* mode : {"0", "2", "100"}) {
            const ProgramRun run = Run("-a '" + live + "' -mode " + mode + " -log error");
            EXPECT_EQ(run.exitCode, 255) << run.output;
            EXPECT_EQ(run.output, "XML conversion error : An error has occured while exporting data. Error ID:  3: the "
                                  "analysis analysis.tqf is still being written; convert it when the acquisition has "
                                  "ended (analysis: " +
                                      live + "/analysis.tqf)\n")
                << mode;
        }
    }

    // A parameter that is no number is named with its value, in place of the conversion library's text.
    const std::string tree = KorinTree("instrument", {{"InstTyp", "abc"}});
    const ProgramRun run = Run("-a '" + tree + "' -mode 1");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(run.output, "XML conversion error : An error has occured while accessing input data. Error ID:  260: "
                          "the parameter InstTyp holds \"abc\", which is no whole number (file: " +
                              tree + "/1)\n");
}

TEST_F(SpecialInputsTest, ConcurrentRepairsOfASideFileLoseNothing)
{
    // Pairs of conversions started together over an analysis whose index side file lost its file-end record (an
    // analysis its acquisition did not close: a closed one reads its own tables instead of repairing).
    const char* const pairsText = std::getenv("MAROVEX_REPAIR_PAIRS");
    const int pairs = pairsText != nullptr ? std::atoi(pairsText) : 5;
    const std::string analysis = TqfAnalysis("pairs");
    testsupport::ForgetTqfClosingTables(analysis);
    const fs::path index = fs::path(analysis) / "analysis.tqf_idx";
    const std::string complete = TEST::ReadText(index);
    ASSERT_EQ(complete.substr(complete.size() - 12), std::string(kFileEnd, 12));
    const std::string damaged = complete.substr(0, complete.size() - 12);
    for (int pair = 0; pair < pairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        for (const char* left : {".corrupt", ".repair", ".lock"}) {
            fs::remove(index.string() + left);
        }
        TEST::MakeFile(index, damaged);
        StartedProgram first = TEST::StartExecutable(
            Environment(), "-a '" + analysis + "' -mode 1 -o '" + dir.File("first.mzData") + "'", kTimeLimitSeconds);
        StartedProgram second = TEST::StartExecutable(
            Environment(), "-a '" + analysis + "' -mode 1 -o '" + dir.File("second.mzData") + "'", kTimeLimitSeconds);
        const ProgramRun firstRun = TEST::FinishExecutable(first);
        const ProgramRun secondRun = TEST::FinishExecutable(second);
        EXPECT_EQ(firstRun.exitCode, 0) << firstRun.output;
        EXPECT_EQ(secondRun.exitCode, 0) << secondRun.output;
        EXPECT_EQ(TEST::ReadText(index), complete);
        EXPECT_EQ(TEST::ReadText(index.string() + ".corrupt"), damaged);
        for (const char* left : {".corrupt.1", ".repair", ".lock"}) {
            EXPECT_FALSE(fs::exists(index.string() + left)) << left;
        }
    }
}

}  // namespace special_inputs_tests
}  // namespace KVRA::MRV

#endif
