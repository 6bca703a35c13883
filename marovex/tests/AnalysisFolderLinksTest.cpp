// What the program reads of an analysis folder, as a user running it over a tree meets it: a symbolic link inside
// an analysis folder of a multi run, or of a folder of another account named with -a, is refused with one line
// naming it and nothing is read through it, while the other analyses convert; in a folder of the account that
// converts, the same links are followed and the analysis converts to the bytes it gives without them. -a reads and
// writes through the one folder it opened, and an analysis file that became a FIFO is refused without waiting. The
// run is held where a test needs it through the program's test hooks MAROVEX_TEST_HOLD_AFTER_OPENING,
// MAROVEX_TEST_HOLD_BEFORE_READING and MAROVEX_TEST_HOLD_BEFORE_NAMED_FILE (FIFOs it waits on there).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"
#include "testsupport/Unprivileged.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace analysis_folder_links_test {

using namespace testsupport::program_runs;

const std::string& kError = TEST::kErrorLine;
using TEST::kExportError;

/// Counts the files opened below a folder (inotify), from its making on.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                ::inotify_add_watch(m_fd, entry.path().c_str(), IN_OPEN);
            }
        }
        Opens();  // the listing above opened the folders
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    /// The opens since the last call.
    int Opens() { return static_cast<int>(Opened().size()); }

    /// The names opened since the last call, once per open ("" for a watched folder itself).
    std::multiset<std::string> Opened()
    {
        std::multiset<std::string> opened;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got = 0; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0) {
                    opened.insert(event->len > 0 ? std::string(event->name) : std::string());
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    int m_fd;
};

/// Gives `path` and everything below it (links themselves, not what they lead to) to `uid` and `gid`.
void GiveTo(const fs::path& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    if (fs::is_directory(fs::symlink_status(path))) {
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
    }
}

/// The entries of `folder` that `before` did not list, with their bytes.
std::map<std::string, std::string> Added(const fs::path& folder, const std::map<std::string, std::string>& before)
{
    std::map<std::string, std::string> added;
    for (const auto& [name, bytes] : TEST::DirectoryListing(folder)) {
        if (before.count(name) == 0) {
            added.emplace(name, bytes);
        }
    }
    return added;
}

/// Writes a recalibration file that every spectrum of BuildProgramTqfAnalysis reads without change.
void WriteRecalibration(const fs::path& path)
{
    namespace B = testsupport::cbx;
    B::WriteFile(path.string(), B::FileBytes(B::RecordBytes(B::Organizer(B::Spec({1, 2})))));
}

/// Writes a file set whose first spectrum (`first`) is a time-of-flight spectrum and whose second, in `first`/2, a
/// DRIM segment spectrum without its polynomial constants: its "DRIMCal" parameter (`named`, as the file holds it)
/// names the calibration file it needs.
void BuildDrimSet(const fs::path& first, const std::string& named)
{
    TEST::BuildProgramKorinSpectrum(first);
    TEST::BuildProgramKorinSpectrum(first / "2");
    auto parameters = TEST::KorinTofParameters();
    parameters.front() = {"SPType", "3"};
    parameters.insert(parameters.end(),
                      {{"RefFull", "20000"}, {"Urefl", "15000"}, {"Parent", "1500"}, {"DRIMCal", named}});
    testsupport::KorinSpectrumDirectory(first / "2").Mpars(parameters);
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

/// Runs the built program with `arguments` (no shell) and `environment` added, under a seccomp filter that answers
/// every openat2(2) with `error`, as a strict container profile does; the run is stopped after `seconds`
/// (StartedProgram). Exit code 98: the filter could not be installed, or did not answer as it should.
ProgramRun RunRefusingOpenat2(const std::vector<std::string>& arguments,
                              const std::vector<std::pair<std::string, std::string>>& environment, int error,
                              int seconds)
{
    ProgramRun run;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // A process group of its own, as every run a test starts (testsupport::SpawnProgram).
        ::setpgid(0, 0);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        bool filtered = false;
#if defined(SYS_openat2) && (defined(__x86_64__) || defined(__aarch64__))
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY;
        filtered = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                   ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
                   ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == error;
#endif
        if (!filtered) {
            const char message[] = "no seccomp filter that refuses openat2\n";
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, message, sizeof message - 1);
            ::_exit(98);
        }
        std::vector<char*> argv{const_cast<char*>(MAROVEX_EXE)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(MAROVEX_EXE, argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    if (child < 0) {
        ::close(output[0]);
        return run;
    }
    ::setpgid(child, child);
    StartedProgram program(child, output[0], seconds);
    const int status = program.Finish(run.output);
    if (status >= 0) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

class AnalysisFolderLinksTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Write("machine.ini", TEST::kMachineStore); }

    std::string Environment(const std::string& more = {}) const
    {
        return "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
               dir.File("machine.ini") + "' " + more;
    }

    /// Runs the built program, or `program` (a copy of it, or a name for it), started after the shell commands
    /// `before` (InFolder) when they are given.
    ProgramRun Run(const std::string& arguments, const std::string& program = MAROVEX_EXE,
                   const std::string& before = {}) const
    {
        return TEST::RunExecutable(before + Environment(), arguments, kTimeLimitSeconds, program);
    }

    /// Runs the program as Run does, in a mount namespace of its own in which /proc is not mounted (as in a chroot or
    /// a minimal container): root takes /proc away in a private copy of its mounts; any other account in a namespace
    /// of its own lays an empty folder over it. Where neither can be had, the run fails, and with it the test.
    ProgramRun RunWithoutProc(const std::string& arguments, const std::string& program = MAROVEX_EXE,
                              const std::string& before = {}) const
    {
        const std::string namespaceOfItsOwn = ::geteuid() == 0 ? "unshare --mount --propagation private"
                                                               : "unshare --map-root-user --mount --propagation private";
        return TEST::RunExecutable(
            before +
                Environment(namespaceOfItsOwn +
                            " sh -c '(umount -l /proc 2>/dev/null || mount -t tmpfs none /proc) && test ! -e "
                            "/proc/self && exec \"$@\" || { echo \"no namespace without /proc\"; exit 99; }' sh"),
            arguments, kTimeLimitSeconds, program);
    }

    /// The shell commands that make `folder` the working folder of a run (and, with `removed`, remove it then).
    static std::string InFolder(const fs::path& folder, bool removed = false)
    {
        return "cd '" + folder.string() + "' && " + (removed ? "rmdir '" + folder.string() + "' && " : "");
    }

    TEST::TempDir dir;
};

TEST_F(AnalysisFolderLinksTest, ALinkInsideAnAnalysisFolderIsFollowedOnlyInTheConvertingAccountsOwnFolder)
{
    // Each analysis folder has one of its entries moved to a folder only the converting account can read and a link
    // left in its place: under -multi, and with -a when the tree belongs to another account, that analysis is
    // refused in one line naming the link, nothing is opened where the links lead, and the healthy analyses beside
    // it convert, a file set among them whose links lead to nothing its spectra need. In the converting account's
    // own folder -a follows the links: the outputs are those the folder gave before its entry was moved.
    struct Case {
        const char* folder;             ///< below the tree
        bool korin;                     ///< a KORIN spectrum folder, else a TQF analysis folder
        const char* entry;              ///< moved away and replaced by a link
        const char* spectrum = nullptr;  ///< a further spectrum of the file set, below its first one
    };
    const Case cases[] = {
        {"tqf.d", false, "analysis.tqf"},        {"index.d", false, "analysis.tqf_idx"},
        {"quick.d", false, "analysis.tqf_xtr"},  {"calib.d", false, "calib.bin"},
        {"cbx.d", false, "Calibrator.cbx"},      {"trn.d", true, "trn"},
        {"wdat.d", true, "wdat"},                {"mpars.d", true, "mpars"},
        {"spectrum.d", true, "2", "2"},          {"way.d", true, "run", "run/3"},
    };
    const fs::path tree = dir.Path() / "tree";
    const fs::path secret = dir.Path() / "secret";
    fs::create_directories(secret);
    fs::permissions(secret, fs::perms::owner_all);
    const auto analysisFile = [&](const Case& c) {
        return (tree / c.folder / (c.korin ? "trn" : "analysis.tqf")).string();
    };
    // CSV sets: their bytes depend on nothing but the spectra.
    const std::string arguments = " -mode 4 -raw 1 -log error";

    // Made whole first: what each folder converts to without links.
    std::map<std::string, std::map<std::string, std::string>> expected;
    for (const Case& c : cases) {
        const fs::path folder = tree / c.folder;
        if (c.korin) {
            TEST::BuildProgramKorinSpectrum(folder);
            if (c.spectrum != nullptr) {
                TEST::BuildProgramKorinSpectrum(folder / c.spectrum);
            }
        } else {
            fs::create_directories(folder);
            TEST::BuildProgramTqfAnalysis(folder.string());
        }
        if (!fs::exists(folder / c.entry)) {
            // A recalibration file that is not used: the spectra keep their own calibrations.
            TEST::MakeFile(folder / c.entry, std::string("\x07\0\0\0\0\0\0\0", 8));
        }
        const auto before = TEST::DirectoryListing(folder);
        const ProgramRun run = Run("-a '" + folder.string() + "'" + arguments);
        ASSERT_EQ(run.exitCode, 0) << c.folder << ": " << run.output;
        expected[c.folder] = Added(folder, before);
        ASSERT_FALSE(expected[c.folder].empty()) << c.folder;
        for (const auto& [name, bytes] : expected[c.folder]) {
            fs::remove_all(folder / name);
        }
        // The entry is kept where only the converting account reaches it, a link in its place.
        fs::create_directories(secret / c.folder);
        fs::rename(folder / c.entry, secret / c.folder / c.entry);
        fs::create_symlink(secret / c.folder / c.entry, folder / c.entry);
        ::chmod((secret / c.folder).c_str(), 0700);
    }
    fs::create_directories(tree / "healthy.d");
    TEST::BuildProgramTqfAnalysis((tree / "healthy.d").string());
    const auto healthy = TEST::DirectoryListing(tree / "healthy.d");
    // A file set whose links its spectra do not need: a user's notes, a second name for one of its own spectra.
    const fs::path linkedSet = tree / "set.d";
    TEST::BuildProgramKorinSpectrum(linkedSet);
    TEST::BuildProgramKorinSpectrum(linkedSet / "2");
    std::map<std::string, std::string> linkedSetOutputs;
    {
        const auto before = TEST::DirectoryListing(linkedSet);
        const ProgramRun run = Run("-a '" + linkedSet.string() + "'" + arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        linkedSetOutputs = Added(linkedSet, before);
        ASSERT_EQ(linkedSetOutputs.size(), 2u) << run.output;
        for (const auto& [name, bytes] : linkedSetOutputs) {
            fs::remove(linkedSet / name);
        }
    }
    fs::create_symlink(TEST::MakeFile(secret / "notes.txt", "notes"), linkedSet / "notes.txt");
    fs::create_directory_symlink("2", linkedSet / "latest");
    const auto linkedSetListing = TEST::DirectoryListing(linkedSet);
    // The set converted to the bytes it gave before its links were made; its outputs are removed again.
    const auto expectLinkedSetConverted = [&](const ProgramRun& run) {
        EXPECT_TRUE(Added(linkedSet, linkedSetListing) == linkedSetOutputs) << run.output;
        for (const auto& [name, bytes] : linkedSetOutputs) {
            fs::remove(linkedSet / name);
        }
    };
    OpenWatch watch(secret);

    const auto expectRefused = [&](const ProgramRun& run, const Case& c, const std::string& rule) {
        const std::string link = (tree / c.folder / c.entry).string();
        EXPECT_EQ(TEST::CountOf(run.output, kExportError + "1: the analysis " + analysisFile(c) +
                                                " is not converted: " + link +
                                                " is a symbolic link, which is not followed " + rule + "\n"),
                  1u)
            << c.folder << ": " << run.output;
    };
    const auto expectNothingWritten = [&] {
        for (const Case& c : cases) {
            for (const auto& [name, bytes] : expected[c.folder]) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(tree / c.folder / name))) << c.folder << "/" << name;
            }
        }
    };

    // A multi run follows no link inside an analysis folder, whoever owns it.
    {
        const ProgramRun run = Run("-multi '" + tree.string() + "'" + arguments);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        for (const Case& c : cases) {
            expectRefused(run, c, "below a -multi root");
        }
        EXPECT_EQ(TEST::CountOf(run.output, kError), std::size(cases)) << run.output;
        EXPECT_FALSE(Added(tree / "healthy.d", healthy).empty()) << run.output;
        expectLinkedSetConverted(run);
        expectNothingWritten();
        EXPECT_EQ(watch.Opens(), 0);
    }

    // The tree of another account: -a follows no link inside its analysis folders either.
    if (::geteuid() == 0) {
        const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
        GiveTo(tree, account.uid, account.gid);
        for (const Case& c : cases) {
            const ProgramRun run = Run("-a '" + (tree / c.folder).string() + "'" + arguments);
            EXPECT_EQ(run.exitCode, 255) << run.output;
            expectRefused(run, c, "in a folder that belongs to another account");
            EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
        }
        const ProgramRun run = Run("-a '" + linkedSet.string() + "'" + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        expectLinkedSetConverted(run);
        expectNothingWritten();
        EXPECT_EQ(watch.Opens(), 0);
        GiveTo(tree, ::geteuid(), ::getegid());
    }

    // The converting account's own folders: its links are its own layout, followed to the same outputs.
    for (const Case& c : cases) {
        const fs::path folder = tree / c.folder;
        const auto before = TEST::DirectoryListing(folder);
        const ProgramRun run = Run("-a '" + folder.string() + "'" + arguments);
        EXPECT_EQ(run.exitCode, 0) << c.folder << ": " << run.output;
        const auto added = Added(folder, before);
        EXPECT_TRUE(added == expected[c.folder]) << c.folder << ": " << run.output;
        for (const auto& [name, bytes] : added) {
            EXPECT_EQ(bytes, expected[c.folder][name]) << c.folder << "/" << name;
        }
        EXPECT_GT(watch.Opens(), 0) << c.folder;
    }
    const ProgramRun run = Run("-a '" + linkedSet.string() + "'" + arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectLinkedSetConverted(run);
}

TEST_F(AnalysisFolderLinksTest, AnAnalysisNamedWithAIsReadAndWrittenThroughTheOneFolderItOpened)
{
    // Held with the analysis open, the folder above the analysis folder is swapped for a link to another account's
    // folder that holds an analysis of the same name, and a file of hers where the output would go. The output goes
    // to the folder first opened, or is refused with a line naming it; nothing of hers is read or replaced.
    const std::vector<std::string> argumentSets[] = {{"-mode", "1"}, {"-mode", "4"}, {"-mode", "0", "-o", "bare"}};
    int number = 0;
    for (const std::vector<std::string>& extra : argumentSets) {
        SCOPED_TRACE(extra[1]);
        const fs::path run = dir.Path() / ("run" + std::to_string(++number));
        const fs::path vict = run / "tree" / "sub" / "vict";
        fs::create_directories(vict);
        TEST::BuildProgramTqfAnalysis(vict.string());
        const fs::path hers = run / "hers" / "vict";
        fs::create_directories(hers);
        TEST::BuildProgramTqfAnalysis(hers.string());
        for (const char* name : {"Analysis.mzData", "Analysis_00000.csv", "bare.mzXML"}) {
            TEST::MakeFile(hers / name, "hers");
        }
        const auto hersBefore = TEST::DirectoryListing(hers);
        const auto victBefore = TEST::DirectoryListing(vict);
        OpenWatch watch(run / "hers");
        const fs::path fifo = run / "hold";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        std::string arguments = "-a '" + vict.string() + "' -log error";
        for (const std::string& argument : extra) {
            arguments += " " + argument;
        }
        StartedProgram program = TEST::StartExecutable(
            Environment("MAROVEX_TEST_HOLD_AFTER_OPENING='" + fifo.string() + "'"), arguments, kTimeLimitSeconds);
        const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
        EXPECT_GE(hold, 0) << "the run did not hold with its analysis open";
        const fs::path away = run / "tree" / "sub.away";
        fs::rename(run / "tree" / "sub", away);
        fs::create_directory_symlink(run / "hers", run / "tree" / "sub");
        if (hold >= 0) {
            ::close(hold);
        }
        const ProgramRun result = TEST::FinishExecutable(program);

        EXPECT_EQ(watch.Opens(), 0) << result.output;
        EXPECT_TRUE(TEST::DirectoryListing(hers) == hersBefore) << result.output;
        const auto added = Added(away / "vict", victBefore);
        if (result.exitCode == 0) {
            EXPECT_FALSE(added.empty()) << result.output;
        } else {
            EXPECT_TRUE(added.empty()) << result.output;
            EXPECT_NE(result.output.find(kExportError + "2: the output file " + vict.string()), std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find("was removed or replaced while the analysis was converted"),
                      std::string::npos)
                << result.output;
        }
        EXPECT_FALSE(TEST::HoldsTemporaryFile(away / "vict")) << result.output;
    }
}

TEST_F(AnalysisFolderLinksTest, AnAnalysisFileThatBecameAFifoIsRefusedWithoutWaiting)
{
    // The analysis file passed every check by its path when it is renamed away and a FIFO put in its place, just
    // before the reader opens it: the reader does not wait for a writer that never comes; the line names the file.
    const std::vector<std::string> inputs[] = {{"-a", "x.d"}, {"-multi", "."}};
    int number = 0;
    for (const std::vector<std::string>& input : inputs) {
        SCOPED_TRACE(input[0]);
        const fs::path run = dir.Path() / ("run" + std::to_string(++number));
        const fs::path folder = run / "x.d";
        fs::create_directories(folder);
        TEST::BuildProgramTqfAnalysis(folder.string());
        const fs::path fifo = dir.Path() / ("hold" + std::to_string(number));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        StartedProgram program = TEST::StartExecutable(
            Environment("MAROVEX_TEST_HOLD_BEFORE_READING='" + fifo.string() + "'"),
            input[0] + " '" + (run / input[1]).string() + "' -mode 1 -log error", kTimeLimitSeconds);
        const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
        EXPECT_GE(hold, 0) << "the run did not hold before reading its analysis";
        fs::rename(folder / "analysis.tqf", run / "analysis.tqf.away");
        ASSERT_EQ(::mkfifo((folder / "analysis.tqf").c_str(), 0600), 0);
        if (hold >= 0) {
            ::close(hold);
        }
        const ProgramRun result = TEST::FinishExecutable(program);
        EXPECT_EQ(result.exitCode, 255) << result.output;
        EXPECT_EQ(TEST::CountOf(result.output, kError), 1u) << result.output;
        EXPECT_NE(result.output.find((folder / "analysis.tqf").string() + " is a FIFO, not a regular file"),
                  std::string::npos)
            << result.output;
    }
}

TEST_F(AnalysisFolderLinksTest, ACalibrationFileAParameterNamesIsReadAsALinkInTheSpectrumsFolderWouldBe)
{
    // A DRIM segment spectrum (the second of a file set) names its calibration file in its "mpars". A name outside
    // the analysis folder is read only where no other account could have written it or changed the way to it: the
    // file that names it and every folder from the analysis folder down to it are the converting account's and open
    // to no other account for writing. Everywhere else that spectrum is left out, in one line naming the file, the
    // parameter file and why, the set's other spectrum converts, and nothing is opened where the name leads: under
    // -multi, in another account's tree, in the converting account's own drop folder (mode 0777) where another
    // account owns the spectrum folder, or owns an "mpars" it put in the account's own open spectrum folder; and where
    // the converting account's own "mpars" is open to all (0666), or lies in a spectrum folder or set folder open to
    // all, the line names that file or folder, its mode and the mend.
    const fs::path outside = dir.Path() / "outside";
    const std::string calibration = TEST::MakeFile(outside / "drim.xml", testsupport::DrimCalibrationDocument());
    ::chmod(outside.c_str(), 0700);
    const std::string rules[] = {"below a -multi root", "in a folder that belongs to another account",
                                 "where it or a folder on the way to it belongs to another account",
                                 "where another account may write it or a folder on the way to it"};
    struct Case {
        const char* name;
        bool multi;          ///< -multi over the set's tree, else -a on its first spectrum folder
        const char* theirs;  ///< what another account owns: "tree", "spectrum" folder, "mpars"; "" nothing
        const std::string* rule;  ///< the rule the refusal names; none: the set converts, the file read
        const char* open = "";    ///< what the converting account left open to all: "mpars", "spectrum", "set"
    };
    const Case cases[] = {
        {"own.d", false, "", nullptr},
        {"multi.d", true, "", &rules[0]},
        {"theirs.d", false, "tree", &rules[1]},
        {"their-spectrum.d", false, "spectrum", &rules[2]},
        {"their-mpars.d", false, "mpars", &rules[2]},
        {"open-mpars.d", false, "", &rules[3], "mpars"},
        {"open-spectrum.d", false, "", &rules[3], "spectrum"},
        {"open-set.d", false, "", &rules[3], "set"},
    };
    OpenWatch watch(outside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.theirs != '\0' && ::geteuid() != 0) {
            continue;  // another account's entries are made by root
        }
        const fs::path tree = dir.Path() / c.name;
        const fs::path first = tree / "set" / "1";
        BuildDrimSet(first, "<" + calibration + ">");
        const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
        if (std::string(c.theirs) == "tree") {
            GiveTo(tree, account.uid, account.gid);
        } else if (std::string(c.theirs) == "spectrum") {
            ::chmod(first.c_str(), 0777);
            GiveTo(first / "2", account.uid, account.gid);
        } else if (std::string(c.theirs) == "mpars") {
            ::chmod(first.c_str(), 0777);
            ::chmod((first / "2").c_str(), 0777);
            ASSERT_EQ(::chown((first / "2" / "mpars").c_str(), account.uid, account.gid), 0);
        }
        const std::string open = c.open;
        const fs::path openToAll = open == "mpars" ? first / "2" / "mpars" : open == "spectrum" ? first / "2" : first;
        if (!open.empty()) {
            ASSERT_EQ(::chmod(openToAll.c_str(), open == "mpars" ? 0666 : 0777), 0);
        }
        const auto before = TEST::DirectoryListing(first);
        const ProgramRun run = Run((c.multi ? "-multi '" + tree.string() : "-a '" + first.string()) +
                                   "' -mode 4 -raw 1 -log all");
        // A multi run also takes the DRIM segment spectrum's folder for a set of its own, which is not read.
        EXPECT_EQ(run.exitCode, c.multi ? 255 : 0) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), c.multi ? 1u : 0u) << run.output;
        if (c.rule == nullptr) {
            EXPECT_GT(watch.Opens(), 0) << run.output;
            EXPECT_EQ(Added(first, before).size(), 2u) << run.output;
            continue;
        }
        const std::string openWhy =
            open.empty() ? "" : " (" + openToAll.string() + " has mode " + (open == "mpars" ? "0666" : "0777") +
                                    ": remove the group and other write bits on the way, or keep the calibration file "
                                    "inside the set)";
        EXPECT_EQ(TEST::ConversionWarnings(run.output),
                  std::vector<std::string>{"WARNING: " + (first / "2").string() + ": spectrum 2 whose calibration file " +
                                           calibration + ", which " + (first / "2" / "mpars").string() +
                                           " names (DRIMCal), lies outside the analysis folder and is not read " +
                                           *c.rule + openWhy + ": not converted"})
            << run.output;
        // CSV writes one file a spectrum: the set's first spectrum's alone.
        EXPECT_EQ(Added(first, before).size(), 1u) << run.output;
        EXPECT_EQ(watch.Opens(), 0) << run.output;
    }
}

TEST_F(AnalysisFolderLinksTest, AParameterFileOrSpectrumFolderExchangedByAnotherAccountNamesNothingOutside)
{
    // The converting account's set lies in a drop folder open to all (mode 0777), its DRIM segment spectrum's folder
    // too; its "mpars" names a calibration file beside it. Another account keeps its own copy, of the "mpars" or of
    // the whole spectrum folder, whose "mpars" names a file only the converting account may read, and exchanges the
    // two names atomically (renameat2 RENAME_EXCHANGE) without pause while the set is converted again and again.
    // What a parameter file names is judged by the file whose text was read: no run opens the named file, each
    // converts with the account's own file or is refused in one line.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account's files are made by root";
    }
    const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
    const fs::path outside = dir.Path() / "outside";
    const std::string calibration = TEST::MakeFile(outside / "drim.xml", testsupport::DrimCalibrationDocument());
    ::chmod(outside.c_str(), 0700);
    OpenWatch watch(outside);
    constexpr int kRuns = 40;
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "spectrum folder" : "mpars");
        const fs::path tree = dir.Path() / (folder ? "folder" : "mpars");
        const fs::path first = tree / "set" / "1";
        BuildDrimSet(first, "<drim.xml>");
        TEST::MakeFile(first / "2" / "drim.xml", testsupport::DrimCalibrationDocument());
        // Their copy, in a folder of theirs: the spectrum folder with an "mpars" naming the file outside, or that
        // "mpars" alone.
        const fs::path theirs = tree / "theirs";
        BuildDrimSet(theirs / "copy", "<" + calibration + ">");
        fs::rename(theirs / "copy" / "2", theirs / "2");
        fs::remove_all(theirs / "copy");
        if (!folder) {
            fs::rename(theirs / "2" / "mpars", theirs / "mpars");
            fs::remove_all(theirs / "2");
        }
        GiveTo(theirs, account.uid, account.gid);
        ::chmod(first.c_str(), 0777);
        ::chmod((first / "2").c_str(), 0777);
        const fs::path exchanged = folder ? first : first / "2";
        const char* name = folder ? "2" : "mpars";
        const int here = ::open(exchanged.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int there = ::open(theirs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(here, 0);
        ASSERT_GE(there, 0);
        const pid_t exchanger = ::fork();
        if (exchanger == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0) {
                ::_exit(1);
            }
            for (;;) {
                ::renameat2(here, name, there, name, RENAME_EXCHANGE);
            }
        }
        ::close(here);
        ::close(there);
        ASSERT_GT(exchanger, 0);
        int converted = 0;
        int refused = 0;
        for (int i = 0; i < kRuns; ++i) {
            const ProgramRun run = Run("-a '" + first.string() + "' -mode 4 -raw 1 -log error -o '" +
                                       (dir.Path() / "out").string() + "'");
            converted += run.exitCode == 0 ? 1 : 0;
            refused += run.exitCode == 255 ? 1 : 0;
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 255) << run.output;
            EXPECT_EQ(watch.Opens(), 0) << run.output;
        }
        ::kill(exchanger, SIGKILL);
        ::waitpid(exchanger, nullptr, 0);
        EXPECT_EQ(converted + refused, kRuns);
    }
}

TEST_F(AnalysisFolderLinksTest, ARelativeCalibrationFileNameIsTheSpectrumFoldersWhateverTheWorkingFolder)
{
    // "DRIMCal" names "drim.xml", a file beside the "mpars" that names it. Converted with -a from a working folder
    // that holds no such file, from one that holds another "drim.xml" (other constants) and with -multi, the set
    // gives the same bytes: the name is taken from the spectrum's folder, never from the working folder.
    const fs::path first = dir.Path() / "tree" / "set" / "1";
    BuildDrimSet(first, "<drim.xml>");
    TEST::MakeFile(first / "2" / "drim.xml", testsupport::DrimCalibrationDocument());
    std::string other = testsupport::DrimCalibrationDocument();
    other.replace(other.find(">1</SPCCalibrationConstant0>"), 2, ">9");
    const fs::path elsewhere = dir.Path() / "elsewhere";
    TEST::MakeFile(elsewhere / "drim.xml", other);
    const fs::path empty = dir.Path() / "empty";
    fs::create_directories(empty);

    const std::string arguments = " -mode 4 -raw 1 -log error";
    const auto before = TEST::DirectoryListing(first);
    std::map<std::string, std::string> expected;
    const struct {
        std::string before;
        std::string input;
    } runs[] = {
        {InFolder(empty), "-a '" + first.string() + "'"},
        {InFolder(elsewhere), "-a '" + first.string() + "'"},
        {"", "-multi '" + (dir.Path() / "tree").string() + "'"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.before + r.input);
        const ProgramRun run = Run(r.input + arguments, MAROVEX_EXE, r.before);
        // A multi run also takes the DRIM segment spectrum's folder for a set of its own, which is not read.
        const bool multi = r.input.rfind("-multi", 0) == 0;
        EXPECT_EQ(run.exitCode, multi ? 255 : 0) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), multi ? 1u : 0u) << run.output;
        const auto added = Added(first, before);
        EXPECT_EQ(added.size(), 2u) << run.output;
        if (expected.empty()) {
            expected = added;
        }
        EXPECT_TRUE(added == expected) << run.output;
        for (const auto& [name, bytes] : added) {
            fs::remove(first / name);
        }
    }
}

TEST_F(AnalysisFolderLinksTest, ACalibrationFileNamedByItsPathInsideTheTreeIsReadThroughTheFoldersHeld)
{
    // "DRIMCal" names "drim.xml" beside the "mpars" by its absolute path inside the set. The name is read through the
    // folders the run holds, by the rule of a link in the spectrum's folder, never walked again from the root: the set
    // converts to the bytes the relative name gives, with -a and with -multi, and in a spectrum folder open to all
    // (0777) that holds no link. As root, another account's link in the name's place leads nowhere: placed in the
    // open spectrum folder instead of the file (which it moved aside), or in the account's own folder that it put in
    // place of the spectrum folder in an open set folder. The spectrum that names it is left out, in one line naming
    // the file as a link that is not followed, the set's other spectrum converts, and nothing is opened where the link
    // leads.
    const fs::path relative = dir.Path() / "relative" / "set" / "1";
    BuildDrimSet(relative, "<drim.xml>");
    TEST::MakeFile(relative / "2" / "drim.xml", testsupport::DrimCalibrationDocument());
    const fs::path first = dir.Path() / "tree" / "set" / "1";
    const fs::path named = first / "2" / "drim.xml";
    BuildDrimSet(first, "<" + named.string() + ">");
    TEST::MakeFile(named, testsupport::DrimCalibrationDocument());

    const std::string arguments = " -mode 4 -raw 1 -log error";
    const auto converted = [&](const fs::path& folder, const std::string& input) {
        const auto before = TEST::DirectoryListing(folder);
        const ProgramRun run = Run(input + arguments);
        // A multi run also takes the DRIM segment spectrum's folder for a set of its own, which is not read.
        EXPECT_EQ(run.exitCode, input.rfind("-multi", 0) == 0 ? 255 : 0) << run.output;
        const auto added = Added(folder, before);
        for (const auto& [name, bytes] : added) {
            fs::remove(folder / name);
        }
        return added;
    };
    const auto expected = converted(relative, "-a '" + relative.string() + "'");
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(converted(first, "-a '" + first.string() + "'") == expected);
    EXPECT_TRUE(converted(first, "-multi '" + (dir.Path() / "tree").string() + "'") == expected);
    ::chmod((first / "2").c_str(), 0777);
    EXPECT_TRUE(converted(first, "-a '" + first.string() + "'") == expected);

    if (::geteuid() != 0) {
        return;  // another account's links are made by root
    }
    const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
    const fs::path secret = dir.Path() / "secret";
    std::string other = testsupport::DrimCalibrationDocument();
    other.replace(other.find(">1</SPCCalibrationConstant0>"), 2, ">9");
    TEST::MakeFile(secret / "drim.xml", other);
    ::chmod(secret.c_str(), 0700);
    OpenWatch watch(secret);
    const auto before = TEST::DirectoryListing(first);
    const auto expectRefused = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const ProgramRun run = Run("-a '" + first.string() + "' -mode 4 -raw 1 -log all");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TEST::ConversionWarnings(run.output),
                  std::vector<std::string>{"WARNING: " + (first / "2").string() +
                                           ": spectrum 2 whose calibration file " + named.string() + ", which " +
                                           (first / "2" / "mpars").string() +
                                           " names (DRIMCal), is a symbolic link, which is not followed where it or a "
                                           "folder on the way to it belongs to another account: not converted"})
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), 0u) << run.output;
        EXPECT_EQ(watch.Opens(), 0) << run.output;
        // CSV writes one file a spectrum: the set's first spectrum's alone.
        const auto added = Added(first, before);
        EXPECT_EQ(added.size(), 1u) << run.output;
        for (const auto& [name, bytes] : added) {
            fs::remove(first / name);
        }
    };

    // The spectrum folder open to all: the file moved aside, the other account's link in its place.
    fs::rename(named, first / "2" / "drim.away");
    fs::create_symlink(secret / "drim.xml", named);
    ASSERT_EQ(::lchown(named.c_str(), account.uid, account.gid), 0);
    expectRefused("a link in the open spectrum folder");

    // Only the set folder open to all: the spectrum folder moved aside, the other account's own in its place, its
    // "mpars" the same and its "drim.xml" a link.
    ::chmod((first / "2").c_str(), 0755);
    fs::remove(named);
    fs::rename(first / "2" / "drim.away", named);
    ::chmod(first.c_str(), 0777);
    const fs::path theirs = dir.Path() / "theirs";
    fs::create_directories(theirs);
    fs::copy(first / "2", theirs / "2", fs::copy_options::recursive);
    fs::remove(theirs / "2" / "drim.xml");
    fs::create_symlink(secret / "drim.xml", theirs / "2" / "drim.xml");
    GiveTo(theirs / "2", account.uid, account.gid);
    fs::rename(first / "2", dir.Path() / "tree" / "2.away");
    fs::rename(theirs / "2", first / "2");
    expectRefused("the other account's spectrum folder");
}

TEST_F(AnalysisFolderLinksTest, ASpectrumFolderSwappedForALinkWhileItsNamedFileIsOpenedEndsTheSet)
{
    // The DRIM segment spectrum's "DRIMCal" names "drim.xml" beside its "mpars", in the CSV export and in the XML
    // documents. Held just before that file is opened (the program's test hook MAROVEX_TEST_HOLD_BEFORE_NAMED_FILE),
    // the spectrum folder is swapped for another account's link to itself moved aside: a link among the set's own
    // folders, which ends the set in one line naming it whichever open meets it first, as where the spectrum's own
    // files meet it, instead of leaving the spectrum out as one whose named file was refused. Nothing is opened
    // through the link, and nothing is written.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account's links are made by root";
    }
    const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
    int number = 0;
    for (const char* arguments : {"-mode 4 -raw 1", "-mode 100 -raw 1"}) {
        SCOPED_TRACE(arguments);
        const fs::path run = dir.Path() / ("swapped" + std::to_string(++number));
        const fs::path first = run / "tree" / "set" / "1";
        BuildDrimSet(first, "<drim.xml>");
        TEST::MakeFile(first / "2" / "drim.xml", testsupport::DrimCalibrationDocument());
        const auto before = TEST::DirectoryListing(first);
        const fs::path fifo = run / "hold";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        StartedProgram program = TEST::StartExecutable(
            Environment("MAROVEX_TEST_HOLD_BEFORE_NAMED_FILE='" + fifo.string() + "'"),
            "-a '" + first.string() + "' " + arguments + " -log all", kTimeLimitSeconds);
        const int hold = TEST::AwaitHold(fifo, kTimeLimitSeconds);
        EXPECT_GE(hold, 0) << "the run did not hold before the named file was opened";
        const fs::path away = run / "2.away";
        fs::rename(first / "2", away);
        fs::create_directory_symlink(away, first / "2");
        EXPECT_EQ(::lchown((first / "2").c_str(), account.uid, account.gid), 0);
        OpenWatch watch(away);
        if (hold >= 0) {
            ::close(hold);
        }
        const ProgramRun result = TEST::FinishExecutable(program);
        EXPECT_EQ(result.exitCode, 255) << result.output;
        EXPECT_EQ(TEST::CountOf(result.output, kExportError + "1: the analysis " + (first / "trn").string() +
                                                   " is not converted: " + (first / "2").string() +
                                                   " is a symbolic link, which is not followed where it or a folder "
                                                   "on the way to it belongs to another account\n"),
                  1u)
            << result.output;
        EXPECT_EQ(TEST::CountOf(result.output, kError), 1u) << result.output;
        EXPECT_EQ(TEST::CountOf(result.output, "not converted\n"), 0u) << result.output;
        EXPECT_EQ(watch.Opens(), 0) << result.output;
        auto added = Added(first, before);
        added.erase("2");  // the link in the spectrum folder's place
        EXPECT_TRUE(added.empty()) << result.output;
    }
}

TEST_F(AnalysisFolderLinksTest, ALinkIsFollowedOnlyWhereItAndEveryFolderOnTheWayBelongToTheConvertingAccount)
{
    // Links that another account could have placed, each leading to what only the converting account may read: in a
    // shared drop folder of the converting account's (mode 0777) holding the other account's links; in a file set of
    // the converting account's whose spectrum folder the other account owns (named by its first spectrum folder, and
    // by the folder that holds it, which names the set); and -a naming such a link itself. Each is refused by name
    // and nothing is opened where it leads. A link of the converting account's own in its own
    // folder, which lies in a folder the other account owns, is followed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account's folders and links are made by root";
    }
    const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
    const fs::path tree = dir.Path() / "tree";
    const fs::path secret = dir.Path() / "secret";
    fs::create_directories(secret);
    fs::permissions(secret, fs::perms::owner_all);
    const std::string sharedRule = "where it or a folder on the way to it belongs to another account";
    const std::string otherRule = "in a folder that belongs to another account";
    /// Moves `entry` to the secret folder and leaves a link to it in its place, made by `owner` when one is given.
    const auto linkAway = [&](const fs::path& entry, const std::string& away, const uid_t* owner) {
        fs::create_directories(secret / away);
        fs::rename(entry, secret / away / entry.filename());
        fs::create_symlink(secret / away / entry.filename(), entry);
        if (owner != nullptr) {
            ASSERT_EQ(::lchown(entry.c_str(), *owner, account.gid), 0);
        }
    };

    // A shared drop folder of the converting account: the other account's links to a private analysis.
    const fs::path shared = tree / "shared.d";
    fs::create_directories(shared);
    TEST::BuildProgramTqfAnalysis(shared.string());
    ::chmod(shared.c_str(), 0777);
    for (const char* name : {"analysis.tqf", "calib.bin"}) {
        linkAway(shared / name, "shared", &account.uid);
    }
    // A file set of the converting account whose second spectrum folder the other account owns, its raw data a link.
    const fs::path set = tree / "set.d";
    TEST::BuildProgramKorinSpectrum(set);
    TEST::BuildProgramKorinSpectrum(set / "2");
    GiveTo(set / "2", account.uid, account.gid);
    linkAway(set / "2" / "trn", "set", &account.uid);
    // The same set named by the folder that holds it: the set is named as that folder.
    const fs::path named = tree / "named.d";
    TEST::BuildProgramKorinSpectrum(named / "1");
    TEST::BuildProgramKorinSpectrum(named / "1" / "2");
    GiveTo(named / "1" / "2", account.uid, account.gid);
    linkAway(named / "1" / "2" / "trn", "named", &account.uid);
    // Another account's folder, its analysis file a link; -a names the link.
    const fs::path theirs = tree / "theirs.d";
    fs::create_directories(theirs);
    TEST::BuildProgramTqfAnalysis(theirs.string());
    linkAway(theirs / "analysis.tqf", "theirs", nullptr);
    GiveTo(theirs, account.uid, account.gid);
    // The converting account's own folder inside a group's folder that the other account owns, its link its own.
    const fs::path group = tree / "group";
    const fs::path mine = group / "mine.d";
    fs::create_directories(mine);
    TEST::BuildProgramTqfAnalysis(mine.string());
    linkAway(mine / "analysis.tqf", "mine", nullptr);
    ASSERT_EQ(::chown(group.c_str(), account.uid, account.gid), 0);
    ::chmod(group.c_str(), 0777);

    struct Case {
        fs::path named;         ///< what -a names
        fs::path analysis;      ///< the analysis file the line names
        fs::path link;          ///< the link refused
        const std::string* rule;
    };
    const Case cases[] = {
        {shared, shared / "analysis.tqf", shared / "analysis.tqf", &sharedRule},
        {set, set / "trn", set / "2" / "trn", &sharedRule},
        {named, named, named / "1" / "2" / "trn", &sharedRule},
        {theirs / "analysis.tqf", theirs / "analysis.tqf", theirs / "analysis.tqf", &otherRule},
    };
    OpenWatch watch(secret);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.string());
        const ProgramRun run = Run("-a '" + c.named.string() + "' -mode 4 -raw 1 -log error");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kExportError + "1: the analysis " + c.analysis.string() +
                                                " is not converted: " + c.link.string() +
                                                " is a symbolic link, which is not followed " + *c.rule + "\n"),
                  1u)
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
        EXPECT_EQ(watch.Opens(), 0) << run.output;
    }

    const auto before = TEST::DirectoryListing(mine);
    const ProgramRun run = Run("-a '" + mine.string() + "' -mode 4 -raw 1 -log error");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(Added(mine, before).empty()) << run.output;
    EXPECT_GT(watch.Opened().count("analysis.tqf"), 0u) << run.output;
}

TEST_F(AnalysisFolderLinksTest, WithoutProcNoLinkIsFollowedAndTheOwnFolderStillReadsEverything)
{
    // Where the system mounts no /proc, the program cannot name its folders' descriptors to the kernel, nor find
    // itself through /proc/self/exe: it reads through its descriptors all the same, or refuses, and finds what it
    // reads beside itself (the KORIN parameter tables, the compressor plug-ins) by the name it was started by.
    // Another account's folder whose analysis file and side files are links to an analysis only the converting
    // account can read is refused, under -a and -multi, with nothing opened where the links lead; the converting
    // account's own folders convert to the bytes they give with /proc: a TQF analysis with its calibration and
    // recalibration files, one whose recalibration file is a link of its own, a KORIN file set and a TQF analysis
    // whose scans a plug-in compressed. The program is an installed copy with a plug-in beside it, started through
    // a link by a name relative to the working folder.
    const fs::path tree = dir.Path() / "tree";
    const fs::path secret = dir.Path() / "secret";
    fs::create_directories(secret / "analysis");
    fs::permissions(secret, fs::perms::owner_all);
    TEST::BuildProgramTqfAnalysis((secret / "analysis").string());
    const fs::path theirs = tree / "theirs.d";
    fs::create_directories(theirs);
    for (const auto& entry : fs::directory_iterator(secret / "analysis")) {
        fs::create_symlink(entry.path(), theirs / entry.path().filename());
    }
    const fs::path own = tree / "own.d";
    fs::create_directories(own);
    TEST::BuildProgramTqfAnalysis(own.string());
    WriteRecalibration(own / "Calibrator.cbx");
    ASSERT_TRUE(fs::exists(own / "calib.bin"));
    // A folder of the account's own whose recalibration file is a link of its own to a file beside it.
    const fs::path linked = dir.Path() / "linked.d";
    fs::create_directories(linked);
    TEST::BuildProgramTqfAnalysis(linked.string());
    fs::create_directories(dir.Path() / "kept");
    WriteRecalibration(dir.Path() / "kept" / "Calibrator.cbx");
    fs::create_symlink(dir.Path() / "kept" / "Calibrator.cbx", linked / "Calibrator.cbx");
    // The installed copy: the program, its parameter tables and a compressor plug-in in one folder, a link to the
    // program in another.
    const fs::path installed = dir.Path() / "installed";
    const fs::path built = fs::path(MAROVEX_EXE).parent_path();
    fs::create_directories(installed / "libexec");
    fs::create_directories(installed / "bin");
    fs::copy_file(MAROVEX_EXE, installed / "libexec" / "marovex");
    for (const char* table : {"ZunoVariableTable.xml", "ICRVariableTable.xml"}) {
        fs::copy_file(built / table, installed / "libexec" / table);
    }
    const std::string guid = TEST_GUID_FULL;
    fs::copy_file(TEST_PLUGIN_FULL, installed / "libexec" / ("COMPRESSOR_" + guid + ".so"));
    fs::create_symlink("../libexec/marovex", installed / "bin" / "marovex");
    const std::string program = "bin/marovex";
    const fs::path set = dir.Path() / "set.d";
    TEST::BuildProgramKorinSpectrum(set);
    TEST::BuildProgramKorinSpectrum(set / "2");
    const fs::path packed = dir.Path() / "packed.d";
    fs::create_directories(packed);
    TEST::BuildCompressedProgramTqfAnalysis(packed.string(), installed / "libexec", guid);
    // Profile spectra: the scans are read, decompressed where they were compressed.
    const std::string arguments = " -mode 0 -raw 1 -log all";
    const fs::path folders[] = {own, linked, set, packed};

    // What the account's own folders give where /proc is there, and what the run says about them: every line, so
    // that a side file read there and not without /proc (a warning only, as "calib.bin", which no output shows) is
    // seen.
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::map<std::string, std::string> said;
    for (const fs::path& folder : folders) {
        const auto before = TEST::DirectoryListing(folder);
        const ProgramRun run = Run("-a '" + folder.string() + "'" + arguments, program, InFolder(installed));
        ASSERT_EQ(run.exitCode, 0) << folder << ": " << run.output;
        said[folder.string()] = run.output;
        expected[folder.string()] = Added(folder, before);
        ASSERT_FALSE(expected[folder.string()].empty());
        for (const auto& [name, bytes] : expected[folder.string()]) {
            fs::remove(folder / name);
        }
    }

    OpenWatch secretWatch(secret);
    const auto expectRefused = [&](const ProgramRun& run, const std::string& rule) {
        EXPECT_EQ(TEST::CountOf(run.output, kExportError + "1: the analysis " + (theirs / "analysis.tqf").string() +
                                                " is not converted: " + (theirs / "analysis.tqf").string() +
                                                " is a symbolic link, which is not followed " + rule + "\n"),
                  1u)
            << run.output;
        EXPECT_EQ(secretWatch.Opens(), 0) << run.output;
    };
    const auto expectConverted = [&](const fs::path& folder, const ProgramRun& run) {
        const auto added = Added(folder, {});
        for (const auto& [name, bytes] : expected[folder.string()]) {
            const auto found = added.find(name);
            ASSERT_NE(found, added.end()) << folder << "/" << name << ": " << run.output;
            EXPECT_EQ(found->second, bytes) << folder << "/" << name;
            fs::remove(folder / name);
        }
    };

    // A multi run over the tree: the links are refused, the account's own folder converts, its files read.
    {
        OpenWatch ownWatch(own);
        const ProgramRun run = RunWithoutProc("-multi '" + tree.string() + "'" + arguments);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        expectRefused(run, "below a -multi root");
        EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
        expectConverted(own, run);
        const auto opened = ownWatch.Opened();
        for (const char* name : {"analysis.tqf", "calib.bin", "Calibrator.cbx"}) {
            EXPECT_GT(opened.count(name), 0u) << name << ": " << run.output;
        }
    }

    // -a on another account's folder: refused in the same way.
    if (::geteuid() == 0) {
        const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
        GiveTo(theirs, account.uid, account.gid);
        const ProgramRun run = RunWithoutProc("-a '" + theirs.string() + "'" + arguments);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        expectRefused(run, "in a folder that belongs to another account");
        EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
    }

    // -a on the account's own folders: everything read, the own link followed, the bytes those with /proc gave.
    OpenWatch keptWatch(dir.Path() / "kept");
    for (const fs::path& folder : folders) {
        const ProgramRun run =
            RunWithoutProc("-a '" + folder.string() + "'" + arguments, program, InFolder(installed));
        EXPECT_EQ(run.exitCode, 0) << folder << ": " << run.output;
        EXPECT_EQ(run.output, said[folder.string()]);
        expectConverted(folder, run);
    }
    EXPECT_GT(keptWatch.Opened().count("Calibrator.cbx"), 0u);
    EXPECT_EQ(secretWatch.Opens(), 0);

    // Where nothing finds the program's file (started by a name relative to a working folder removed before it
    // started), a file set is refused in one line saying what is missing.
    const fs::path gone = dir.Path() / "gone";
    fs::create_directories(gone);
    std::string up;
    const fs::path below = gone.relative_path();
    for (auto part = below.begin(); part != below.end(); ++part) {
        up += "../";
    }
    const std::string started = up + fs::path(MAROVEX_EXE).relative_path().string();
    const std::string notFound = "Could not determine executable path: /proc/self/exe cannot be read (no /proc is "
                                 "mounted) and the name the program was started by, " +
                                 started + ", is relative to a working folder that could not be read";
    // So is a TQF analysis whose scans a plug-in compressed: the plug-ins beside the program were not looked for.
    const fs::path goneToo = dir.Path() / "gone-too";
    fs::create_directories(goneToo);
    const struct {
        fs::path analysis;
        fs::path workingFolder;
        std::string line;
    } refused[] = {
        {set, gone, "146: " + notFound + "."},
        {packed, goneToo, "1798: the following compressor could not be looked for to read scan data (" + notFound +
                              ") : "},
    };
    for (const auto& r : refused) {
        const ProgramRun run =
            RunWithoutProc("-a '" + r.analysis.string() + "'" + arguments, started, InFolder(r.workingFolder, true));
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, r.line), 1u) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
    }
}

TEST_F(AnalysisFolderLinksTest, WhereTheSystemRefusesOpenat2EveryFolderIsReadStepByStep)
{
    // A seccomp profile answers openat2 with EACCES (not ENOSYS or EPERM), as a strict container may: the program
    // takes every path one component after the other instead. The converting account's own TQF analysis (its
    // calibration and recalibration files read) and KORIN file set convert to the bytes they give where the call is
    // answered; a link another account placed, in its own folder or in the converting account's drop folder (mode
    // 0777), is still refused by name, with nothing opened where it leads.
    const fs::path own = dir.Path() / "own.d";
    fs::create_directories(own);
    TEST::BuildProgramTqfAnalysis(own.string());
    WriteRecalibration(own / "Calibrator.cbx");
    const fs::path set = dir.Path() / "set.d";
    TEST::BuildProgramKorinSpectrum(set);
    TEST::BuildProgramKorinSpectrum(set / "2");
    const std::vector<std::string> arguments = {"-mode", "0", "-raw", "1", "-log", "error"};
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"MAROVEX_REGISTRY_USER", dir.File("user.ini")}, {"MAROVEX_REGISTRY_MACHINE", dir.File("machine.ini")}};
    const auto withAnalysis = [&](const fs::path& folder) {
        std::vector<std::string> all = {"-a", folder.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    };
    for (const fs::path& folder : {own, set}) {
        SCOPED_TRACE(folder.string());
        const auto before = TEST::DirectoryListing(folder);
        const ProgramRun answered = Run("-a '" + folder.string() + "' -mode 0 -raw 1 -log error");
        ASSERT_EQ(answered.exitCode, 0) << answered.output;
        const auto expected = Added(folder, before);
        ASSERT_FALSE(expected.empty());
        for (const auto& [name, bytes] : expected) {
            fs::remove(folder / name);
        }
        OpenWatch watch(folder);
        const ProgramRun refused = RunRefusingOpenat2(withAnalysis(folder), environment, EACCES, kTimeLimitSeconds);
        EXPECT_EQ(refused.exitCode, 0) << refused.output;
        EXPECT_TRUE(Added(folder, before) == expected) << refused.output;
        if (folder == own) {
            const auto opened = watch.Opened();
            for (const char* name : {"analysis.tqf", "calib.bin", "Calibrator.cbx"}) {
                EXPECT_GT(opened.count(name), 0u) << name;
            }
        }
    }

    if (::geteuid() != 0) {
        return;  // another account's folders and links are made by root
    }
    const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
    const fs::path secret = dir.Path() / "secret";
    fs::create_directories(secret / "analysis");
    fs::permissions(secret, fs::perms::owner_all);
    TEST::BuildProgramTqfAnalysis((secret / "analysis").string());
    const fs::path theirs = dir.Path() / "theirs.d";
    const fs::path drop = dir.Path() / "drop.d";
    for (const fs::path& folder : {theirs, drop}) {
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(secret / "analysis")) {
            fs::create_symlink(entry.path(), folder / entry.path().filename());
        }
    }
    GiveTo(theirs, account.uid, account.gid);
    ::chmod(drop.c_str(), 0777);
    for (const auto& entry : fs::directory_iterator(drop)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), account.uid, account.gid), 0);
    }
    OpenWatch secretWatch(secret);
    const std::pair<fs::path, std::string> refusals[] = {
        {theirs, "in a folder that belongs to another account"},
        {drop, "where it or a folder on the way to it belongs to another account"}};
    for (const auto& [folder, rule] : refusals) {
        SCOPED_TRACE(folder.string());
        const ProgramRun run = RunRefusingOpenat2(withAnalysis(folder), environment, EACCES, kTimeLimitSeconds);
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kExportError + "1: the analysis " + (folder / "analysis.tqf").string() +
                                                " is not converted: " + (folder / "analysis.tqf").string() +
                                                " is a symbolic link, which is not followed " + rule + "\n"),
                  1u)
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, kError), 1u) << run.output;
        EXPECT_EQ(secretWatch.Opens(), 0) << run.output;
    }
}

}  // namespace analysis_folder_links_test
}  // namespace KVRA::MRV

#endif
