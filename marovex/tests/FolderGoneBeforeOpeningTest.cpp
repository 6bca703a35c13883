// A multi run whose first analysis folder is moved away, or swapped for a symbolic link, at each place the program
// can be held (its test hooks, FIFOs it waits on there) while a later analysis converts through the folder it holds:
// the first is refused in one line naming it, the later one's output is placed, nothing is written through the link,
// and the run ends as any run with a refused analysis does (exit code 255). Its end is watched too: nothing that
// outlives a conversion keeps the folder it held, so the program's exit frees nothing twice. The sanitizer suites run
// this file against the instrumented program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace folder_gone_before_opening_test {

using namespace testsupport::program_runs;

/// Waits until the program holds at its hook on `fifo` (see TEST::AwaitHold); a FIFO of its own then takes the path,
/// so that the next hold at it is known from this one. The descriptor that lets the run go on (closed) or -1.
int AwaitThisHold(const fs::path& fifo, int seconds)
{
    const int hold = TEST::AwaitHold(fifo, seconds);
    fs::remove(fifo);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return hold;
}

TEST(FolderGoneBeforeOpeningTest, TheFirstAnalysisIsRefusedTheLaterOneConvertsAndTheRunEndsCleanly)
{
    // Two roots: the first one's analysis is the first of the run, the second's converts after it. The hook after a
    // root is listed holds at each root; at the second, the first root's walk is over and its analysis not opened.
    const struct {
        const char* hold;  ///< the program's test hook at which the first analysis' folder goes
        int passed;        ///< the holds at it that are let go before that
        const char* where;
    } holds[] = {
        {"MAROVEX_TEST_HOLD_AFTER_LISTING_ROOT", 1, "after the walk, before the folder opens"},
        {"MAROVEX_TEST_HOLD_AFTER_OPENING", 0, "after the analysis was opened through its folder"},
        {"MAROVEX_TEST_HOLD_BEFORE_READING", 0, "before the analysis file is read"},
        {"MAROVEX_TEST_HOLD_BEFORE_PLACING", 0, "after the output was written, before it is placed"},
    };
    for (const auto& h : holds) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(h.where) + (link ? ", swapped for a link" : ", moved away"));
            const testsupport::TempDir dir;
            dir.Write("machine.ini", TEST::kMachineStore);
            const fs::path first = dir.Path() / "one" / "a.d";
            const fs::path later = dir.Path() / "two" / "z.d";
            const fs::path target = dir.Path() / "private" / "p.d";
            for (const fs::path& folder : {first, later, target}) {
                fs::create_directories(folder);
                TEST::BuildProgramTqfAnalysis(folder.string());
            }
            const auto targetBefore = TEST::TreeListing(target);
            const fs::path fifo = dir.Path() / "hold";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

            const std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                             "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "' " +
                                             h.hold + "='" + fifo.string() + "'";
            StartedProgram program = TEST::StartExecutable(environment,
                                                  "-multi '" + dir.File("one") + "' -multi '" + dir.File("two") +
                                                      "' -mode 3 -log error",
                                                  kTimeLimitSeconds);
            for (int passed = 0; passed < h.passed; ++passed) {
                const int hold = AwaitThisHold(fifo, kTimeLimitSeconds);
                EXPECT_GE(hold, 0) << "the run did not hold";
                if (hold >= 0) {
                    ::close(hold);
                }
            }
            const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
            EXPECT_GE(hold, 0) << "the run did not hold";
            // The first analysis' folder goes; the hook is taken away, so the later analysis runs through.
            const fs::path away = dir.Path() / "a.away";
            fs::rename(first, away);
            if (link) {
                fs::create_directory_symlink(target, first);
            }
            fs::remove(fifo);
            if (hold >= 0) {
                ::close(hold);
            }
            const ProgramRun run = TEST::FinishExecutable(program);

            EXPECT_EQ(run.exitCode, 255) << run.output;
            EXPECT_EQ(TEST::CountOf(run.output, "XML conversion error : "), 1u) << run.output;
            EXPECT_EQ(TEST::CountOf(run.output, "XML conversion error : An error has occured while exporting data."),
                      1u)
                << run.output;
            // Refused as the folder was found: before it was opened, or once it was no longer where it was opened.
            const std::string refusal =
                h.passed == 0 ? "the analysis folder " + first.string() +
                                    "/ was removed or replaced while the analysis was converted"
                : link        ? first.string() + " is now a symbolic link, which is not followed below a -multi root"
                              : first.string() + " could not be opened (No such file or directory)";
            EXPECT_EQ(TEST::CountOf(run.output, refusal), 1u) << run.output;
            EXPECT_EQ(run.output.find(later.string()), std::string::npos) << run.output;
            for (const char* report : {"Sanitizer", "runtime error", "double free", "corruption"}) {
                EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
            }
            EXPECT_TRUE(fs::is_regular_file(later / "Analysis.dx")) << run.output;
            EXPECT_FALSE(fs::exists(away / "Analysis.dx")) << run.output;
            EXPECT_TRUE(TEST::TreeListing(target) == targetBefore) << run.output;
        }
    }
}

}  // namespace folder_gone_before_opening_test
}  // namespace KVRA::MRV

#endif
