// A machine that gives the program no thread (a process limit reached: every start of a thread fails with EAGAIN)
// costs nothing a user sees: each pool does its work on the conversion's own thread, and every document is the one
// a run with threads writes. A thread runtime that ends the process takes the document being written with it.
// The runs are of the built program with a preloaded shim that shows it four processors and refuses its threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "DriverTestSupport.h"

#if defined(MAROVEX_EXE) && defined(THREAD_FAILURE_SHIM) && defined(KORIN_SAMPLE_WRITER) && defined(TQF_SAMPLE_WRITER)

namespace KVRA::MRV {
namespace thread_shortage_test {

using namespace testsupport::program_runs;

/// Points of every spectrum: more than two loop threads' worth of elements, so that the calibration's conversion of
/// a spectrum starts a thread of its own.
const std::string kPoints = "140000";

class ThreadShortageTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Write("machine.ini", TEST::kMachineStore); }

    /// The environment of a run: the test's settings stores and the shim; `threads` the threads the system gives
    /// ("" for every one), `exitAtNoThread` a thread runtime that ends the process where one is not given.
    std::string Environment(const std::string& threads, bool exitAtNoThread = false) const
    {
        std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
                                  dir.File("machine.ini") + "' LD_PRELOAD='" + THREAD_FAILURE_SHIM + "'";
        if (!threads.empty()) {
            environment += " MAROVEX_TEST_THREADS_GIVEN=" + threads;
        }
        if (exitAtNoThread) {
            environment += " MAROVEX_TEST_THREADS_EXIT=1";
        }
        return environment;
    }

    /// A KORIN set of two spectra of kPoints points in the folder `name`, the folder the set opens from.
    std::string KorinSet(const std::string& name) const
    {
        const std::string folder = dir.File(name);
        const ProgramRun run = TEST::RunExecutable("", "'" + folder + "' 2 paths --points " + kPoints,
                                                   kTimeLimitSeconds, KORIN_SAMPLE_WRITER);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return folder;
    }

    /// A TQF analysis of `spectra` spectra in the folder `name`: profile spectra of kPoints points where `points`,
    /// otherwise those of the sample writer (400 points) with line spectra beside them.
    std::string TqfAnalysis(const std::string& name, const std::string& spectra, bool points) const
    {
        const std::string folder = dir.File(name);
        const ProgramRun run =
            TEST::RunExecutable("", "'" + folder + "' " + spectra + (points ? " --no-line --points " + kPoints : ""),
                                kTimeLimitSeconds, TQF_SAMPLE_WRITER);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return folder;
    }

    TEST::TempDir dir;
};

/// The files a run added to `folder` (OutputsOf), which are removed from it, so that the next run writes them anew.
std::map<std::string, std::string> TakeOutputs(const std::filesystem::path& folder,
                                               const std::map<std::string, std::string>& before)
{
    std::map<std::string, std::string> added;
    for (auto& [name, bytes] : TEST::OutputsOf(folder)) {
        if (before.count(name) == 0) {
            std::filesystem::remove_all(folder / name);
            added.emplace(name, std::move(bytes));
        }
    }
    return added;
}

// Every pool, where the system gives no thread, leaves its work to the conversion's own thread: the calibration's
// conversion of a long spectrum (the rows of two long spectra), the mzML encoder's workers and the digests of the
// input and of the written mzXML document (-mode 100), the storing of a CSV set (-mode 4) and of its batches as the
// set is written (a set larger than the batch its descriptors allow under a limit of 64). The documents are byte for
// byte those of a run with threads, in every format.
TEST_F(ThreadShortageTest, WithoutThreadsEveryDocumentIsTheOneOfARunWithThreads)
{
    const std::string korin = KorinSet("korin");
    const std::string tqf = TqfAnalysis("tqf", "2", true);
    const std::string batches = TqfAnalysis("batches", "12", false);
    struct Case {
        const std::string& analysis;
        const char* arguments;
        const char* limit;  ///< run first in the shell that starts the program
    };
    const Case cases[] = {{korin, "-mode 100 -raw 1", ""}, {korin, "-mode 3 -raw 1", ""},
                          {tqf, "-mode 100 -raw 1", ""},   {tqf, "-mode 4 -raw 1", ""},
                          {batches, "-mode 4", "ulimit -n 64 && "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analysis + " " + c.arguments);
        const auto before = TEST::OutputsOf(c.analysis);
        const std::string arguments = "-a '" + c.analysis + "' " + c.arguments + " -log error";
        const ProgramRun withThreads = TEST::RunExecutable(c.limit + Environment(""), arguments);
        ASSERT_EQ(withThreads.exitCode, 0) << withThreads.output;
        const auto expected = TakeOutputs(c.analysis, before);
        ASSERT_FALSE(expected.empty());
        const ProgramRun without = TEST::RunExecutable(c.limit + Environment("0"), arguments);
        EXPECT_EQ(without.exitCode, 0) << without.output;
        EXPECT_EQ(without.output, withThreads.output);
        const auto written = TakeOutputs(c.analysis, before);
        EXPECT_EQ(written.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            const auto found = written.find(name);
            EXPECT_TRUE(found != written.end() && found->second == bytes) << name;
        }
    }
}

// A thread runtime that ends the process with exit() where it cannot start a thread (a run's own line, status 1):
// the document being written goes with it, the earlier one stays as it was.
TEST_F(ThreadShortageTest, AThreadRuntimeEndingTheProcessLeavesNoTemporaryFile)
{
    const std::string korin = KorinSet("korin");
    const std::string out = dir.MakeDir("out");
    dir.Write("out/run.mzData", "earlier output");
    const ProgramRun run =
        TEST::RunExecutable(Environment("0", true), "-a '" + korin + "' -mode 1 -raw 1 -o '" + out + "/run.mzData'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Thread creation failed"), std::string::npos) << run.output;
    const auto left = TEST::DirectoryListing(out);
    EXPECT_EQ(left, (std::map<std::string, std::string>{{"run.mzData", "earlier output"}}));
}

}  // namespace thread_shortage_test
}  // namespace KVRA::MRV

#endif
