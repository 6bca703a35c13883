// An analysis folder that goes while its outputs are written: whether it went before an output was created or after
// the output's bytes were written, just before they are put in place, the program says so in one and the same error
// line, puts nothing anywhere (not in the folder moved away, not in what took its place) and leaves no temporary
// file. The run is held in the window after the bytes were written through the program's test hook
// MAROVEX_TEST_HOLD_BEFORE_PLACING (a FIFO it waits on there).

#include "marovex/ConversionDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace analysis_folder_gone_test {

using namespace testsupport::program_runs;

using TEST::kExportError;

class AnalysisFolderGoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("machine.ini", TEST::kMachineStore);
    }

    std::string Environment() const
    {
        return "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
               dir.File("machine.ini") + "'";
    }

    TEST::TempDir dir;
};

TEST_F(AnalysisFolderGoneTest, AFolderThatGoesAfterTheBytesWereWrittenIsSaidAsWhenItWentBefore)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  ///< after the input, which is "-a <analysis>" or "-multi <root>"
        bool multi;
        const char* output;  ///< the output as the error line names it, in the analysis folder
        std::function<void(const fs::path& folder, const fs::path& away)> take;
    };
    const auto removed = [](const fs::path& folder, const fs::path& away) { fs::rename(folder, away); };
    const auto replaced = [](const fs::path& folder, const fs::path& away) {
        fs::rename(folder, away);
        fs::create_directory(folder);
    };
    const Case cases[] = {
        {"mzData, the folder moved away", {"-mode", "1"}, false, "Analysis.mzData", removed},
        {"mzXML, the folder replaced by another", {"-mode", "0"}, false, "Analysis.mzXML", replaced},
        {"a CSV set, the folder replaced by another", {"-mode", "4"}, false, "Analysis_*", replaced},
        {"mzML of a multi run, the folder moved away", {"-mode", "2"}, true, "Analysis.mzML", removed},
        {"JCAMP-DX of a multi run, the folder replaced by another", {"-mode", "3"}, true, "Analysis.dx", replaced},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "run" + std::to_string(++number);
        const fs::path folder = dir.Path() / name / "x.d";
        fs::create_directories(folder);
        TEST::BuildProgramTqfAnalysis(folder.string());
        const fs::path away = dir.Path() / (name + "-away.d");
        const fs::path fifo = dir.Path() / (name + ".hold");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        std::string arguments = c.multi ? "-multi '" + (dir.Path() / name).string() + "'"
                                        : "-a '" + folder.string() + "'";
        for (const std::string& argument : c.arguments) {
            arguments += " " + argument;
        }
        StartedProgram program = TEST::StartExecutable(
            Environment() + " MAROVEX_TEST_HOLD_BEFORE_PLACING='" + fifo.string() + "'", arguments, kTimeLimitSeconds);
        const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
        EXPECT_GE(hold, 0) << "the run did not hold after writing its output";
        // The output's bytes are written, and not yet in place: the folder goes now.
        const bool written = TEST::HoldsTemporaryFile(folder);
        c.take(folder, away);
        if (hold >= 0) {
            ::close(hold);
        }
        const ProgramRun run = TEST::FinishExecutable(program);
        EXPECT_TRUE(written) << run.output;

        EXPECT_EQ(run.exitCode, 255) << run.output;
        const std::string output = (folder / c.output).string();
        // The line a folder gone before the output was created gives (a multi run names the analysis after it).
        EXPECT_EQ(TEST::CountOf(run.output, kExportError + "2: the output file " + output +
                                                " is not written: the analysis folder " + folder.string() +
                                                "/ was removed or replaced while the analysis was converted"),
                  1u)
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "could not close"), 0u) << run.output;
        // Nothing was put anywhere, and nothing of the run is left behind.
        EXPECT_FALSE(TEST::HoldsTemporaryFile(away)) << run.output;
        for (const auto& entry : fs::directory_iterator(away)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file.rfind("analysis.", 0) == 0 || file == "calib.bin") << file;
        }
        if (fs::exists(folder)) {
            EXPECT_TRUE(fs::is_empty(folder)) << run.output;
        }
    }
}

}  // namespace analysis_folder_gone_test
}  // namespace KVRA::MRV

#endif
