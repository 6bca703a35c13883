// Runs the built program itself: start-up, banner, usage and exit codes as a shell sees them, and the line and status
// of a run whose machine runs out of memory while a failed conversion is reported or while what a conversion needs
// is read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

namespace KVRA::MRV {
namespace executable_test {

using TEST::ProgramRun;
using TEST::RunExecutable;

const char* const kUsageFirstLines =
    "Marovex command line utility 4.0.0.8\n------------------- command line usage -------------------------\n";

class ExecutableTest : public ::testing::Test {
protected:
    std::string Environment() const
    {
        return "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
               dir.File("machine.ini") + "'";
    }
    TEST::TempDir dir;
};

TEST_F(ExecutableTest, BannerWithoutArguments)
{
    // A store without the converter's key: the banner shows the error instead of the values.
    ProgramRun run = RunExecutable(Environment(), "");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output.rfind("Marovex command line utility 4.0.0.8\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\n  Error Reading Registry Settings: "), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("user.ini")));

    dir.Write("user.ini",
              "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nDefaultTargetFormat=dword:2\nUseEnhancedMSMS=dword:1\n"
              "UseRecalibratedSpectra=dword:1\nUseRecalibratedPrecursor=dword:0\nExportPrecision64Bit=dword:1\n");
    run = RunExecutable(Environment(), "");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.output.find("\n\n  Default Target Format: 2\n  Use Enhanced MSMS: 1\n"
                              "  Export Latest Recalibrated Spectra: 1\n  Export Recalibrated Precursor: 0\n"
                              "  Export With 64Bit Precision: 1\n\nType Marovex.exe -help for all parameters.\n\n"),
              std::string::npos)
        << run.output;
}

TEST_F(ExecutableTest, UsageAndExitCodes)
{
    struct Case {
        std::string arguments;
        std::size_t usages;
        int exitCode;
    };
    const Case cases[] = {
        {"-help", 1, 255},          // the last argument is never an option: no input, usage once
        {"-help -a x", 2, 255},     // usage for -help, and again for the missing input
        {"-a -o out", 2, 255},      // -a without value, then no input
        {"-mode 7 -log non", 1, 255},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunExecutable(Environment(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(TEST::CountOf(run.output, kUsageFirstLines), c.usages) << c.arguments << "\n" << run.output;
    }

    const ProgramRun help = RunExecutable(Environment(), "-help");
    EXPECT_EQ(help.output, TEST::kUsage);

    // An input that no module can open: one error line, failure.
    const ProgramRun run = RunExecutable(Environment(), "-a '" + dir.File("nothing.d") + "' -log error");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output.rfind("XML conversion error : An error has occured while accessing input data. Error ID:  ", 0),
              0u)
        << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "\n"), 1u) << run.output;

    // A skipped ".xml" input counts as success.
    EXPECT_EQ(RunExecutable(Environment(), "-a peaks.xml").exitCode, 0);
}

#ifdef SHORTAGE_SHIM
// The machine out of memory from a moment on (and for good), as a run meets it. From the moment a conversion fails,
// the line of that conversion cannot be made as it would be: the run ends with one that says the shortage, names the
// analysis and, under -multi, says that the analyses after it are not converted (their outputs are not written);
// under -a the line is the conversion's; under -mode 100 it still says which documents are in place. From the moment
// the -multi root is searched, one line says that no analysis is converted, at the level of a -log given after it.
// Status 255 each, never the start-up's "Fatal Error" with status 1 that left the analyses unnamed. The shortage
// begins with the first error of the data-access layer (the damaged analysis'), of the settings store (for the
// missing vocabulary of the mzML document), or where the search opens the damaged analysis' folder.
TEST_F(ExecutableTest, AShortageWhileAFailureIsReportedEndsTheRunWithItsLine)
{
    namespace fs = std::filesystem;
    const fs::path root = dir.Path() / "root";
    for (const char* name : {"a.d", "b.d", "c.d"}) {
        TEST::BuildProgramTqfAnalysis((root / name).string());
    }
    const fs::path damaged = root / "b.d" / "analysis.tqf";
    fs::resize_file(damaged, 300);
    dir.Write("vocabulary-missing.ini", "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" +
                                            (dir.Path() / "none" / "psi-ms.obo").string() + "\n");
    const std::string afterError = "MAROVEX_TEST_SHORTAGE_AFTER_THROW=";
    const std::string shortage = "XML conversion error : An error has occured during export: std::bad_alloc (not "
                                 "enough memory)";
    const std::string multi = "-multi '" + root.string() + "' -mode 0";
    const struct {
        std::string arguments;
        std::string environment;  ///< when the shortage begins, and what else the run is given
        std::string line;
        std::vector<fs::path> written;     ///< the documents in place, by their folder and extension
        std::vector<fs::path> notWritten;  ///< those not written
    } cases[] = {
        // In this order: what a case writes stays for the next.
        {multi + " -log error", "MAROVEX_TEST_SHORTAGE_AFTER_OPEN=b.d", shortage + "; no analysis is converted\n",
         {},
         {root / "a.d" / ".mzXML"}},
        {multi + " -log non", "MAROVEX_TEST_SHORTAGE_AFTER_OPEN=b.d", "", {}, {root / "a.d" / ".mzXML"}},
        {multi + " -log error", afterError + "CQADO",
         shortage + " (analysis: " + damaged.string() + "); the analyses after it are not converted\n",
         {root / "a.d" / ".mzXML"},
         {root / "c.d" / ".mzXML"}},
        {"-a '" + (root / "b.d").string() + "' -mode 0 -log error", afterError + "CQADO",
         shortage + " (analysis: " + damaged.string() + ")\n",
         {},
         {}},
        {"-a '" + (root / "c.d").string() + "' -mode 100 -log error",
         afterError + "CSettingsFileError MAROVEX_REGISTRY_MACHINE='" + dir.File("vocabulary-missing.ini") + "'",
         shortage + " (analysis: " + (root / "c.d" / "analysis.tqf").string() +
             "); the mzXML and mzData documents are written, the mzML document is not\n",
         {root / "c.d" / ".mzXML", root / "c.d" / ".mzData"},
         {root / "c.d" / ".mzML"}},
    };
    // Whether the folder of `document` holds a file of its extension.
    const auto inPlace = [](const fs::path& document) {
        for (const fs::directory_entry& entry : fs::directory_iterator(document.parent_path())) {
            if (entry.path().extension() == document.filename()) {
                return true;
            }
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " (" + c.environment + ")");
        const ProgramRun run =
            RunExecutable(Environment() + " LD_PRELOAD='" + SHORTAGE_SHIM + "' " + c.environment, c.arguments);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(run.output, c.line);
        for (const fs::path& document : c.written) {
            EXPECT_TRUE(inPlace(document)) << document;
        }
        for (const fs::path& document : c.notWritten) {
            EXPECT_FALSE(inPlace(document)) << document;
        }
    }
}

// The machine out of memory at each allocation, one at a time, from the moment a TQF analysis's reference
// calibrators file is opened (its reading buffer among them): the conversion converts whole, or ends with the
// shortage's line; no warning blames the file.
TEST_F(ExecutableTest, AShortageWhileTheReferenceCalibratorsAreReadBlamesNoFile)
{
    const std::string analysis = dir.File("a.d");
    TEST::BuildProgramTqfAnalysis(analysis);
    ASSERT_TRUE(std::filesystem::is_regular_file(analysis + "/calib.bin"));
    int failed = 0;
    for (int spared = 0; spared < 12; ++spared) {
        SCOPED_TRACE(spared);
        std::filesystem::remove(dir.File("out.mzXML"));
        const ProgramRun run = RunExecutable(Environment() + " LD_PRELOAD='" + SHORTAGE_SHIM +
                                                 "' MAROVEX_TEST_SHORTAGE_AFTER_OPEN=calib.bin MAROVEX_TEST_SHORTAGE_ONCE=1"
                                                 " MAROVEX_TEST_SHORTAGE_SPARED=" + std::to_string(spared),
                                             "-a '" + analysis + "' -mode 0 -o '" + dir.File("out.mzXML") + "'");
        EXPECT_EQ(run.output.find("does not read as reference calibrators"), std::string::npos) << run.output;
        if (run.exitCode != 0) {
            ++failed;
            EXPECT_EQ(run.exitCode, 255) << run.output;
            EXPECT_NE(run.output.find("std::bad_alloc (not enough memory)"), std::string::npos) << run.output;
            EXPECT_FALSE(std::filesystem::exists(dir.File("out.mzXML")));
        }
    }
    EXPECT_GT(failed, 0);
}

// A vocabulary of `prefix` whose terms' definitions grow line by line, so that reading them keeps needing memory;
// the terms an mzML document names come last, after the longest line.
std::string GrowingVocabulary(const std::string& prefix, const std::vector<std::pair<std::string, std::string>>& named)
{
    std::string text = "format-version: 1.2\nremark: namespace: " + prefix + "\n\n[Term]\nid: " + prefix +
                       ":0000000\nname: " + prefix + " vocabulary\n";
    for (int term = 1; term <= 8; ++term) {
        text += "\n[Term]\nid: " + prefix + ":900000" + std::to_string(term) + "\nname: filler " +
                std::to_string(term) + "\ndef: \"" + std::string(std::size_t{16} << term, 'x') + "\" []\n";
    }
    for (const auto& [id, name] : named) {
        text += "\n[Term]\nid: " + id + "\nname: " + name + "\n";
    }
    return text;
}

// The machine out of memory at each allocation, one at a time, from the moment a vocabulary of the mzML document is
// opened, its lines among them: the conversion converts whole (the terms' names in place), or ends with the
// shortage's line and leaves no document; never a document whose terms lost their names.
TEST_F(ExecutableTest, AShortageWhileAVocabularyIsReadEndsTheRunWithItsLine)
{
    namespace fs = std::filesystem;
    const std::string analysis = dir.File("a.d");
    TEST::BuildProgramTqfAnalysis(analysis);
    const fs::path vocabularies = dir.Path() / "cv";
    fs::create_directories(vocabularies);
    dir.Write("cv/psi-ms.obo", GrowingVocabulary("MS", {{"MS:1000579", "MS1 spectrum"},
                                                        {"MS:1000580", "MSn spectrum"},
                                                        {"MS:1000127", "centroid spectrum"},
                                                        {"MS:1000128", "profile spectrum"},
                                                        {"MS:1000747", "completion time"}}));
    dir.Write("cv/unit.obo", GrowingVocabulary("UO", {{"UO:0000010", "second"}, {"UO:0000031", "minute"}}));
    dir.Write("machine.ini", "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" +
                                 (vocabularies / "psi-ms.obo").string() + "\nUO=sz:" + vocabularies.string() + "\n");
    const fs::path output = dir.Path() / "out";
    const std::string arguments = "-a '" + analysis + "' -mode 2 -raw 1 -o '" + (output / "a.mzML").string() + "'";
    fs::create_directories(output);
    const ProgramRun healthy = RunExecutable(Environment(), arguments);
    ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
    const auto whole = TEST::OutputsOf(output);
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_NE(whole.begin()->second.find("name=\"MS1 spectrum\""), std::string::npos);
    ASSERT_NE(whole.begin()->second.find("unitName=\"minute\""), std::string::npos);
    for (const char* vocabulary : {"psi-ms.obo", "unit.obo"}) {
        int failed = 0;
        for (int spared = 0; spared < 16; ++spared) {
            SCOPED_TRACE(std::string(vocabulary) + ", " + std::to_string(spared) + " allocations spared");
            fs::remove_all(output);
            fs::create_directories(output);
            const ProgramRun run = RunExecutable(Environment() + " LD_PRELOAD='" + SHORTAGE_SHIM +
                                                     "' MAROVEX_TEST_SHORTAGE_AFTER_OPEN=" + vocabulary +
                                                     " MAROVEX_TEST_SHORTAGE_ONCE=1 MAROVEX_TEST_SHORTAGE_SPARED=" +
                                                     std::to_string(spared),
                                                 arguments);
            if (run.exitCode == 0) {
                EXPECT_EQ(TEST::OutputsOf(output), whole) << run.output;
                continue;
            }
            ++failed;
            EXPECT_EQ(run.exitCode, 255) << run.output;
            EXPECT_NE(run.output.find("std::bad_alloc (not enough memory)"), std::string::npos) << run.output;
            EXPECT_TRUE(fs::is_empty(output));
        }
        EXPECT_GT(failed, 0);
    }
}
#endif

}  // namespace executable_test
}  // namespace KVRA::MRV
