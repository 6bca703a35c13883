// Runs the built program itself: start-up, banner, usage and exit codes as a shell sees them.

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"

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

}  // namespace executable_test
}  // namespace KVRA::MRV
