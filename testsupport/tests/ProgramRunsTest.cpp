// The one time limit of the runs a test starts: a program that does not end is stopped when its limit ends, with
// every process it started, whether the shell started it or not, and a run the test never finished goes with its
// handle.

#include "testsupport/ProgramRuns.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace program_runs_test {

using namespace testsupport::program_runs;
using Clock = std::chrono::steady_clock;

/// Whether the process `pid` is gone: not there, or ended and not yet reaped by its parent.
bool Gone(pid_t pid)
{
    for (int wait = 0; wait < 1000; ++wait) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t state = text.rfind(") ");
        if (text.empty() || (state != std::string::npos && text.compare(state + 2, 1, "Z") == 0)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two programs that never end, each with a limit of 1 s: one the shell starts, which starts another process that
// holds its output open, and one started without a shell. Both are stopped when their limit ends (exit code 124),
// what they printed kept, nothing of them left. A program that ends within its limit keeps its own exit code.
TEST(ProgramRunsTest, AProgramThatDoesNotEndIsStoppedWhenItsLimitEnds)
{
    const Clock::time_point begin = Clock::now();
    StartedProgram shell = testsupport::StartProgram("sh", "", "-c 'sleep 600 & echo $!; sleep 600'", 1);
    testsupport::ProgramStart start;
    start.words = {"/bin/sleep", "600"};
    start.timeLimitSeconds = 1;
    StartedProgram alone = testsupport::SpawnProgram(start);
    const pid_t alonePid = alone.Pid();
    ASSERT_GT(shell.Pid(), 0);
    ASSERT_GT(alonePid, 0);

    const ProgramRun run = testsupport::FinishProgram(shell);
    EXPECT_EQ(run.exitCode, testsupport::kTimedOutExitCode) << run.output;
    pid_t background = -1;
    std::istringstream(run.output) >> background;
    ASSERT_GT(background, 0) << run.output;
    EXPECT_TRUE(Gone(background));
    std::string printed;
    const int status = alone.Finish(printed);
    EXPECT_TRUE(alone.TimedOut());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testsupport::kTimedOutExitCode) << status;
    EXPECT_TRUE(Gone(alonePid));
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(kTimeLimitSeconds));

    const ProgramRun ended = testsupport::FinishProgram(testsupport::StartProgram("sh", "", "-c 'echo done; exit 3'", 1));
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_EQ(ended.output, "done\n");
}

// A run the test does not finish (it returned early) is stopped when its handle goes, long before its limit.
TEST(ProgramRunsTest, ARunNeverFinishedGoesWithItsHandle)
{
    pid_t pid = -1;
    {
        StartedProgram run = testsupport::StartProgram("sleep", "", "600");
        pid = run.Pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace program_runs_test
