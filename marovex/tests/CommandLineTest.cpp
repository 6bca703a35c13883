/*
 * Tests how CommandLineParameters turns an argument list into input, output, log level, raw and
 * mode settings, and what it prints while doing so. Each test goes through the fixture's Parse
 * helper, which puts the program name in front and captures standard output during construction,
 * so printed usage texts can be counted. Settings come from a store that the fixture writes with
 * Store and reads back with Stored. The mode tests set the stored default target format before
 * parsing, and the banner test pins the exact text printed from that store.
 */
#include "marovex/CommandLine.h"
#include "marovex/MZXMLConverter.h"

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ztl/RegistryHelper.h"

#include <vector>

namespace KVRA::MRV {
namespace command_line_test {

using TEST::CapturedStdout;
using testsupport::ScopedEnv;
using TEST::TempDir;
using TEST::kUsage;

class CommandLineTest : public TEST::SettingsStoreTest {
protected:
    // Takes the arguments by value so the program name can be put in front as argument zero, as on
    // a real command line.
    CommandLineParameters Parse(std::vector<std::string> arguments, std::string* printed = nullptr)
    {
        arguments.insert(arguments.begin(), "marovex");
        // The capture ends when Parse returns, so it holds only what construction printed; text
        // printed by later getters is not included.
        CapturedStdout out;
        CommandLineParameters parameters(arguments);
        // printed is optional; callers that pass nullptr discard the captured text.
        if (printed != nullptr) {
            *printed = out.Text();
        }
        return parameters;
    }
};

TEST_F(CommandLineTest, OptionWalkTable)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
        int logLevel;
        int raw;
        bool rawFlag;
        int mode;
        // How many whole usage texts the parse is expected to print, checked both as a count and
        // against the total printed size.
        std::size_t usages;
    };
    const Case cases[] = {
        {{}, "", "", 2, 0, false, 255, 0},
        {{"-a", "data/x.d"}, "data/x.d", "", 2, 0, false, 255, 0},
        // A bare name is taken from the working directory; Windows separators become "/".
        {{"-a", "file.tqf"}, "./file.tqf", "", 2, 0, false, 255, 0},
        {{"-a", "C:\\data\\x.d\\"}, "C:/data/x.d", "", 2, 0, false, 255, 0},
        {{"-o", "out\\run.mzML"}, "", "out/run.mzML", 2, 0, false, 255, 0},
        // A missing value prints the usage, and the would-be value is parsed as an option next.
        {{"-a", "-o", "res"}, "", "res", 2, 0, false, 255, 1},
        {{"-mode", "-log", "error"}, "", "", 1, 0, false, 255, 1},
        // "-help" ends the walk; as the last argument it is never tested.
        {{"-help", "-a", "x"}, "", "", 2, 0, false, 255, 1},
        {{"-a", "x", "-help"}, "./x", "", 2, 0, false, 255, 0},
        {{"-log", "non"}, "", "", 0, 0, false, 255, 0},
        {{"-log", "loud"}, "", "", 2, 0, false, 255, 0},
        {{"-raw", "1"}, "", "", 2, 1, false, 255, 0},
        {{"-raw", "0"}, "", "", 2, 2, false, 255, 0},
        {{"-raw", "2"}, "", "", 2, 1, true, 255, 0},
        {{"-raw", "5"}, "", "", 2, 0, false, 255, 0},
        {{"-mode", "4"}, "", "", 2, 0, false, 4, 0},
        {{"-mode", "100"}, "", "", 2, 0, false, 100, 0},
        {{"-mode", "7"}, "", "", 2, 0, false, 255, 0},
        {{"-Mode", "1", "-a"}, "", "", 2, 0, false, 255, 0},
        {{"-mode", "1", "-mode", "2", "-raw", "1", "-log", "error", "-a", "in.tqf", "-o", "o"},
         "./in.tqf", "o", 1, 1, false, 2, 0},
    };
    // Worked rows: "-raw 1" gives raw mode 1, "-raw 0" gives 2, "-raw 2" gives 1 with the raw flag
    // set, and "-raw 5" leaves both at their defaults of 0 and false.
    for (const Case& c : cases) {
        std::string printed;
        const CommandLineParameters p = Parse(c.arguments, &printed);
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(p.GetInputFile(), c.input) << label;
        EXPECT_EQ(p.GetOutputFile(), c.output) << label;
        EXPECT_EQ(p.GetLogLevel(), c.logLevel) << label;
        EXPECT_EQ(p.GetRawMode(), c.raw) << label;
        EXPECT_EQ(p.GetRawFlag(), c.rawFlag) << label;
        EXPECT_EQ(p.GetParsedMode(), c.mode) << label;
        EXPECT_EQ(TEST::CountOf(printed, kUsage), c.usages) << label;
        // Checking the size as well as the count ensures that nothing besides whole usage texts
        // was printed.
        EXPECT_EQ(printed.size(), c.usages * kUsage.size()) << label;
        // Rows without "-a", or whose value was taken as the next option, expect no input.
        EXPECT_EQ(p.HasInput(), !c.input.empty()) << label;
    }
}

TEST_F(CommandLineTest, MultiRootsAppendTheirAnalysesInTurn)
{
    TEST::MakeFile(dir.Path() / "r1" / "b.d" / "analysis.tqf");
    TEST::MakeFile(dir.Path() / "r1" / "a.d" / "ANALYSIS.ZEK");
    TEST::MakeFile(dir.Path() / "r2" / "run" / "TRN");
    const std::string r1 = (dir.Path() / "r1").string();
    const std::string r2 = (dir.Path() / "r2").string();
    // The lone "-a" input does not join the list; the expected order follows the -multi options,
    // r2 before r1, with b.d before a.d inside r1.
    const CommandLineParameters p = Parse({"-multi", r2, "-multi", r1, "-a", "single.tqf"});
    const std::vector<std::string> expected = {
        r2 + "/run/TRN",
        r1 + "/b.d/analysis.tqf",
        r1 + "/a.d/ANALYSIS.ZEK",
    };
    EXPECT_EQ(p.GetAnalysisList(), expected);
    EXPECT_TRUE(p.IsMultiConversion());
}

TEST_F(CommandLineTest, ModeFallsBackToTheRegistryDefault)
{
    // Missing: created with 0.
    EXPECT_EQ(Parse({"-mode", "7"}).GetMode(), 0);
    // Stored reads back the value that the fallback in GetMode created when it was missing.
    EXPECT_EQ(Stored(kValueDefaultTargetFormat), 0u);

    // Stored defaults 3 and 100 are used as they are, while 7 and 0xFFFFFFFF fall back to 0, as
    // the walk table rejects "-mode 7". A valid "-mode 1" always overrides the stored default.
    const std::pair<std::uint32_t, int> defaults[] = {{3, 3}, {100, 100}, {7, 0}, {0xFFFFFFFF, 0}};
    for (const auto& [stored, expected] : defaults) {
        Store(kValueDefaultTargetFormat, stored);
        EXPECT_EQ(Parse({}).GetMode(), expected) << stored;
        EXPECT_EQ(Parse({"-mode", "1"}).GetMode(), 1) << stored;
    }
}

TEST_F(CommandLineTest, UnreadableRegistryGivesModeZeroWithAnErrorLine)
{
    std::filesystem::create_directories(dir.Path() / "store.d");
    // Pointing the user store at a directory makes it unreadable as a settings file.
    const ScopedEnv unreachable("MAROVEX_REGISTRY_USER", (dir.Path() / "store.d").string());
    const CommandLineParameters p = Parse({});
    // The capture starts after Parse, so the error line checked here comes from GetMode and not
    // from construction.
    CapturedStdout out;
    EXPECT_EQ(p.GetMode(), 0);
    EXPECT_EQ(out.Text().rfind("  Error Reading Registry Settings: ", 0), 0u) << out.Text();
    // The error line is followed by a blank line, so the text ends with two newlines.
    EXPECT_EQ(out.Text().substr(out.Text().size() - 2), "\n\n");
}

TEST_F(CommandLineTest, UsageIsPrintedByteForByte)
{
    CapturedStdout out;
    CommandLineParameters::PrintUsage();
    EXPECT_EQ(out.Text(), kUsage);
}

TEST_F(CommandLineTest, BannerShowsTheStoredSettingsAndWritesNothing)
{
    Store(kValueDefaultTargetFormat, 2);
    Store(kValueUseEnhancedMSMS, 1);
    Store(kValueUseRecalibratedSpectra, 0);
    Store(kValueUseRecalibratedPrecursor, 1);
    // The largest 32-bit value is printed in full as an unsigned number.
    Store(kValueExportPrecision64Bit, 4294967295u);
    {
        CapturedStdout out;
        CommandLineParameters::PrintBanner();
        EXPECT_EQ(out.Text(),
                  "Marovex command line utility 4.0.0.8\n"
                  "(c) Tarvel Fennorak. All rights reserved.\n"
                  "\n"
                  "  Default Target Format: 2\n"
                  "  Use Enhanced MSMS: 1\n"
                  "  Export Latest Recalibrated Spectra: 0\n"
                  "  Export Recalibrated Precursor: 1\n"
                  "  Export With 64Bit Precision: 4294967295\n"
                  "\n"
                  "Type Marovex.exe -help for all parameters.\n"
                  "\n");
    }

    // A value missing half way: the lines so far stay, the error replaces the rest, nothing is created.
    TempDir other;
    const std::string store = (other.Path() / "user.ini").string();
    // The new store holds only the first two values, so the banner stops after the second line.
    const ScopedEnv fresh("MAROVEX_REGISTRY_USER", store);
    Store(kValueDefaultTargetFormat, 3);
    Store(kValueUseEnhancedMSMS, 0);
    const std::string before = TempDir::Read(store);
    CapturedStdout out;
    CommandLineParameters::PrintBanner();
    const std::string text = out.Text();
    EXPECT_NE(text.find("  Use Enhanced MSMS: 0\n  Error Reading Registry Settings: "), std::string::npos) << text;
    EXPECT_EQ(text.find("Export Latest"), std::string::npos);
    EXPECT_NE(text.find("\n\nType Marovex.exe -help for all parameters.\n\n"), std::string::npos) << text;
    // Comparing the store before and after shows that PrintBanner created none of the missing
    // values.
    EXPECT_EQ(TempDir::Read(store), before);
}

}  // namespace command_line_test
}  // namespace KVRA::MRV
