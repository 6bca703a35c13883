// TQF analyses whose profiles a compressor plug-in compressed, converted by the program itself with the plug-ins it
// finds where the machine store's "Location" names them: a plug-in that runs out of memory ends the run with its line,
// as the program's own shortage does; a folder of plug-ins that cannot be listed, or a misnamed file among them, is
// said, and never makes a profile read as damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#if defined(MAROVEX_EXE) && defined(TEST_PLUGIN_FULL) && defined(TEST_PLUGIN_SHORTAGE)

namespace KVRA::MRV {
namespace compressor_plugins_test {

using namespace testsupport::program_runs;

const std::string kGuid = TEST_GUID_FULL;
const std::string kPluginName = "COMPRESSOR_" + kGuid + ".so";

class CompressorPluginsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written with the full plug-in; the runs read with whichever folder of plug-ins they name.
        analysis = dir.MakeDir("packed.d");
        TEST::BuildCompressedProgramTqfAnalysis(analysis, fs::path(TEST_PLUGIN_FULL).parent_path(), kGuid);
    }

    /// The program over the analysis, the plug-ins taken from `plugins`; `environment` goes in front.
    ProgramRun Run(const fs::path& plugins, const std::string& arguments, const std::string& environment = "") const
    {
        dir.Write("machine.ini", TEST::kMachineStore + "[SOFTWARE\\Tarvel Fennorak\\QADO\\Compression]\nLocation=sz:" +
                                     plugins.string() + "\n");
        return TEST::RunExecutable(environment + " MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                       "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "'",
                                   "-a '" + analysis + "' " + arguments, kTimeLimitSeconds);
    }

    /// A folder of plug-ins of its own holding the full plug-in.
    fs::path PluginFolder(const std::string& name) const
    {
        const fs::path folder = dir.MakeDir(name);
        fs::copy_file(TEST_PLUGIN_FULL, folder / kPluginName);
        return folder;
    }

    TEST::TempDir dir;
    std::string analysis;
};

// The plug-in's third decompress call finds no memory, and the plug-in says so by its error code: the run ends with its
// line at status 255, the earlier output as it was, and no spectrum is named as damaged (the line of a record that
// does not read, or of a spectrum without profile data, at status 0, before).
TEST_F(CompressorPluginsTest, APluginThatRunsOutOfMemoryEndsTheRunWithItsLine)
{
    const fs::path shortage = fs::path(TEST_PLUGIN_SHORTAGE).parent_path();
    for (const char* mode : {"0", "4"}) {
        SCOPED_TRACE(std::string("-mode ") + mode);
        const fs::path out = dir.MakeDir(std::string("out") + mode);
        const std::string output = (out / "run").string();
        const std::string earlier = std::string(mode) == "4" ? output + "_00000.csv" : output + ".mzXML";
        TEST::MakeFile(earlier, "earlier output");
        const auto before = TEST::DirectoryListing(out);
        const ProgramRun run = Run(shortage, std::string("-mode ") + mode + " -raw 1 -o '" + output + "'");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, TEST::kErrorLine), 1u) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "the compressor plug-in " + kGuid + ": out of memory (not enough memory)"),
                  1u)
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "WARNING"), 0u) << run.output;
        EXPECT_EQ(TEST::DirectoryListing(out), before) << run.output;
    }
}

// A folder of plug-ins whose listing fails (an error of the storage) is no folder without plug-ins: the conversion that
// needs one ends with the line that says the folder and why (before: the compressor was "missing"); one that needs
// none converts, and nothing is said of the folder.
TEST_F(CompressorPluginsTest, AFolderOfPluginsThatCannotBeListedIsSaid)
{
#ifdef LISTING_FAILURE_SHIM
    const fs::path plugins = fs::canonical(PluginFolder("plugins"));
    const std::string failing =
        "LD_PRELOAD='" + std::string(LISTING_FAILURE_SHIM) + "' MAROVEX_TEST_UNLISTABLE='" + plugins.string() + "'";
    const ProgramRun run = Run(plugins, "-mode 0 -raw 1", failing);
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, TEST::kErrorLine), 1u) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "1798: the following compressor could not be looked for to read scan data (" +
                                            plugins.string() + " cannot be listed: Input/output error) : "),
              1u)
        << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "WARNING"), 0u) << run.output;

    const std::string plain = dir.MakeDir("plain.d");
    TEST::BuildProgramTqfAnalysis(plain);
    const ProgramRun other = TEST::RunExecutable(failing + " MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                                     "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "'",
                                                 "-a '" + plain + "' -mode 0 -raw 1", kTimeLimitSeconds);
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_EQ(TEST::CountOf(other.output, plugins.string()), 0u) << other.output;
#else
    GTEST_SKIP() << "the listing-failure shim is not built";
#endif
}

// A file named like a plug-in whose name holds no GUID is named in one line and left out; the plug-ins beside it serve,
// and the analysis converts to the bytes it gives without that file (before: every plug-in of the folder was
// dropped, and the compressor was "missing").
TEST_F(CompressorPluginsTest, AMisnamedPluginFileIsNamedAndTheOthersServe)
{
    const fs::path clean = PluginFolder("clean");
    const fs::path mixed = PluginFolder("mixed");
    TEST::MakeFile(mixed / "COMPRESSOR_not-a-guid.so", "");
    const std::string expected = (dir.Path() / "clean.mzXML").string();
    const std::string converted = (dir.Path() / "mixed.mzXML").string();
    const ProgramRun healthy = Run(clean, "-mode 0 -raw 1 -o '" + expected + "'");
    ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
    const ProgramRun run = Run(mixed, "-mode 0 -raw 1 -o '" + converted + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "WARNING: " + (mixed / "COMPRESSOR_not-a-guid.so").string() +
                                            " is not used as a compressor plug-in: its name holds no GUID of 36 "
                                            "characters after \"COMPRESSOR_\"\n"),
              1u)
        << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "WARNING"), 1u) << run.output;
    EXPECT_EQ(TEST::ReadText(converted), TEST::ReadText(expected));
}

}  // namespace compressor_plugins_test
}  // namespace KVRA::MRV

#endif
