#pragma once
// Runs of a built program as a user meets them (shared test-support library; never linked into the program): a run
// started through the shell, stopped after a time limit, what it printed and its exit code; a run held at one of the
// program's test hooks (a FIFO it waits on there). A suite of such runs names them alike: its namespace begins with
// `using namespace testsupport::program_runs;`.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

/// A run that hangs is stopped after this many seconds and then fails its test (exit code 124); the instrumented
/// program of the sanitizer suites needs the time. Every run a test starts has this limit.
inline constexpr int kTimeLimitSeconds = 60;

/// What a program printed (standard output and error) and its exit code.
struct ProgramRun {
    std::string output;
    int exitCode = -1;
};

/// Starts `program` through the shell, the variable assignments `environment` in front of it and `arguments` (quoted
/// as the shell needs them) after it; the run is stopped after `timeLimitSeconds` (exit code 124). The program
/// inherits the suite's environment, in which the home, the settings stores and the temporary folder are the
/// suite's and the test's own (the suites' main); `environment` sets the stores a test writes itself.
inline FILE* StartProgram(const std::string& program, const std::string& environment, const std::string& arguments,
                          int timeLimitSeconds = kTimeLimitSeconds)
{
    const std::string command = environment + " timeout " + std::to_string(timeLimitSeconds) + " '" + program + "' " +
                                arguments + " 2>&1";
    return ::popen(command.c_str(), "r");
}

/// The process's environment with the assignments `variables` ("NAME=value") in place of those of the same names,
/// for a program started with an environment of its own (execve, posix_spawn): a name given twice would leave the
/// choice to whoever reads it (a shell takes the last).
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables)
{
    std::vector<std::string> environment = variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : variables) {
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            environment.push_back(entry);
        }
    }
    return environment;
}

/// What a program started by StartProgram printed, once it has ended.
inline ProgramRun FinishProgram(FILE* pipe)
{
    ProgramRun run;
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// For a run held by one of the program's test hooks (a variable naming `fifo`): opens the FIFO for writing once the
/// program has opened it for reading, which it does when it holds there; the run goes on when the descriptor returned
/// is closed. -1 when the program does not get there within `seconds`.
inline int AwaitHold(const std::filesystem::path& fifo, int seconds)
{
    for (int wait = 0; wait < seconds * 100; ++wait) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0 || errno != ENXIO) {
            return writer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

/// What every suite of program runs names alike.
namespace program_runs {

namespace fs = std::filesystem;
using testsupport::kTimeLimitSeconds;
using testsupport::ProgramRun;

}  // namespace program_runs

}  // namespace testsupport
