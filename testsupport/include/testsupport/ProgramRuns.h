#pragma once
// Runs of a built program as a user meets them (shared test-support library; never linked into the program): a run
// started through the shell or without one (an environment, descriptors and a working folder of its own), stopped at
// the one time limit, what it printed and its exit code; a run held at one of the program's test hooks (a FIFO it
// waits on there). A suite of such runs names them alike: its namespace begins with
// `using namespace testsupport::program_runs;`.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

/// A run that hangs is stopped after this many seconds and then fails its test (exit code 124); the instrumented
/// program of the sanitizer suites needs the time. Every run a test starts has this limit: StartedProgram keeps it.
inline constexpr int kTimeLimitSeconds = 60;

/// The exit code of a run stopped at its time limit (as timeout(1) gives it).
inline constexpr int kTimedOutExitCode = 124;

/// What a program printed (standard output and error) and its exit code.
struct ProgramRun {
    std::string output;
    int exitCode = -1;
};

/// A program a test started (SpawnProgram, StartProgram, or a child it forked itself and hands over): the process,
/// the read end of its output when the handle has one, and the moment its time limit ends. Finish lets it run to its
/// end; one still running when its limit ends is stopped with every process of its group (SIGTERM, then SIGKILL 5
/// seconds later) and ends as a run that exited with kTimedOutExitCode. A program the test did not finish (a test
/// that returned early) is killed with its group when the handle goes: no run outlives its test.
class StartedProgram {
public:
    StartedProgram() = default;
    /// Takes `pid`, a child of this process (best the leader of a process group of its own, so that what it starts
    /// is stopped with it), and `reader` (-1: none), the read end of its output, which the handle closes; the limit
    /// ends `timeLimitSeconds` from now.
    StartedProgram(pid_t pid, int reader, int timeLimitSeconds = kTimeLimitSeconds)
        : m_pid(pid),
          m_reader(reader),
          m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds))
    {
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    StartedProgram(StartedProgram&& other) noexcept { *this = std::move(other); }
    StartedProgram& operator=(StartedProgram&& other) noexcept
    {
        if (this != &other) {
            Abandon();
            m_pid = std::exchange(other.m_pid, -1);
            m_reader = std::exchange(other.m_reader, -1);
            m_deadline = other.m_deadline;
            m_timedOut = other.m_timedOut;
        }
        return *this;
    }
    ~StartedProgram() { Abandon(); }

    /// Its process id; -1 when it did not start or has been finished.
    pid_t Pid() const { return m_pid; }
    /// The read end of its output the handle owns; -1 when none.
    int Reader() const { return m_reader; }
    /// Closes the read end of its output: what the program writes there then fails (SIGPIPE, EPIPE).
    void CloseReader()
    {
        if (m_reader >= 0) {
            ::close(m_reader);
            m_reader = -1;
        }
    }
    /// Whether Finish stopped it at its time limit.
    bool TimedOut() const { return m_timedOut; }

    /// Lets the program run to its end: what it writes to the read end the handle owns is appended to `printed` until
    /// every writer has closed it, then its end is awaited, both within its time limit. Answers its wait status: that
    /// of an exit with kTimedOutExitCode where the limit stopped it; -1 without a program.
    int Finish(std::string& printed)
    {
        using Clock = std::chrono::steady_clock;
        if (m_pid <= 0) {
            CloseReader();
            return -1;
        }
        // Where the kernel gives no descriptor for the process, its end is looked for every few milliseconds.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        Clock::time_point next = m_deadline;  // when the next signal goes to the group
        int nextSignal = SIGTERM;
        int status = -1;
        for (;;) {
            if (m_reader < 0) {
                const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
                if (ended == m_pid || (ended < 0 && errno != EINTR)) {
                    break;
                }
            }
            const Clock::time_point now = Clock::now();
            if (now >= next) {
                if (nextSignal == 0) {
                    // Killed, and a process outside its group still holds the output open: it is not waited for.
                    CloseReader();
                } else {
                    m_timedOut = true;
                    SignalGroup(nextSignal);
                    nextSignal = nextSignal == SIGTERM ? SIGKILL : 0;
                }
                next = now + std::chrono::seconds(5);
                continue;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            pollfd watched{m_reader >= 0 ? m_reader : process, POLLIN, 0};
            if (watched.fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(wait, 5)));
                continue;
            }
            if (::poll(&watched, 1, static_cast<int>(std::min<long long>(wait, 60000))) <= 0 || watched.fd != m_reader) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(m_reader, buffer, sizeof buffer);
            if (got > 0) {
                printed.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                CloseReader();
            }
        }
        if (process >= 0) {
            ::close(process);
        }
        m_pid = -1;
        return m_timedOut ? kTimedOutExitCode << 8 : status;
    }

private:
    void SignalGroup(int signal) const
    {
        // A program that leads no group of its own is signalled alone.
        if (::kill(-m_pid, signal) != 0) {
            ::kill(m_pid, signal);
        }
    }

    void Abandon()
    {
        CloseReader();
        if (m_pid > 0) {
            SignalGroup(SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    int m_reader = -1;
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_timedOut = false;
};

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

/// A descriptor of ProgramStart: the one of this process (standard output or error) goes on to the program.
inline constexpr int kInherited = -1;
/// A descriptor of ProgramStart: /dev/null.
inline constexpr int kNowhere = -2;

/// How SpawnProgram starts a program.
struct ProgramStart {
    /// The program's path (not looked up in PATH), then its arguments.
    std::vector<std::string> words;
    /// Assignments "NAME=value" in place of those of the same names in this process's environment (EnvironmentWith).
    std::vector<std::string> environment;
    /// Its standard output and error: descriptors of this process, kInherited or kNowhere.
    int output = kInherited;
    int errors = kInherited;
    /// Its working folder; empty: this process's.
    std::string workingDirectory;
    int timeLimitSeconds = kTimeLimitSeconds;
};

/// Starts `start` without a shell, as a shell starts a program (standard input this process's, the signal mask empty
/// and the signals that end a run, SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ, at their defaults), in a process
/// group of its own; `reader`, when given, is the read end of its output for the handle to own. A program that could
/// not be started gives a handle without one (Finish answers -1).
inline StartedProgram SpawnProgram(const ProgramStart& start, int reader = -1)
{
    std::vector<std::string> words = start.words;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = EnvironmentWith(start.environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const std::pair<int, int> descriptors[] = {{start.output, STDOUT_FILENO}, {start.errors, STDERR_FILENO}};
    for (const auto& [given, standard] : descriptors) {
        if (given == kNowhere) {
            ::posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_WRONLY, 0);
        } else if (given >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions, given, standard);
        }
    }
    if (!start.workingDirectory.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&actions, start.workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        ::sigaddset(&signals, signal);
    }
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        if (reader >= 0) {
            ::close(reader);
        }
        return {};
    }
    return StartedProgram(pid, reader, start.timeLimitSeconds);
}

/// Starts `program` through the shell, `environment` in front of it (variable assignments, or commands the program
/// runs after or below) and `arguments` (quoted as the shell needs them) after it, what it prints on its standard
/// output and error read through a pipe; it is stopped at `timeLimitSeconds` (StartedProgram). The program inherits
/// the suite's environment, in which the home, the settings stores and the temporary folder are the suite's and the
/// test's own (the suites' main); `environment` sets the stores a test writes itself.
inline StartedProgram StartProgram(const std::string& program, const std::string& environment,
                                   const std::string& arguments, int timeLimitSeconds = kTimeLimitSeconds)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return {};
    }
    ProgramStart start;
    start.words = {"/bin/sh", "-c", environment + " '" + program + "' " + arguments + " 2>&1"};
    start.output = pipe[1];
    start.timeLimitSeconds = timeLimitSeconds;
    StartedProgram started = SpawnProgram(start, pipe[0]);
    ::close(pipe[1]);
    return started;
}

/// What a program started by StartProgram printed, once it has ended (exit code -1 where it ended by a signal or
/// did not start, kTimedOutExitCode where its time limit stopped it).
inline ProgramRun FinishProgram(StartedProgram& program)
{
    ProgramRun run;
    const int status = program.Finish(run.output);
    run.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline ProgramRun FinishProgram(StartedProgram&& program)
{
    return FinishProgram(program);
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
using testsupport::StartedProgram;

}  // namespace program_runs

}  // namespace testsupport
