// The main of every test suite (shared test-support library; never linked into the program). A suite runs apart
// from the environment it was started in: whatever the caller exported, the settings stores, home and temporary
// folder it uses are its own, and so are those of every program it starts (which inherit them).
//
// - The suite: a fresh folder below the caller's temporary folder is its temporary folder (TMPDIR, where every
//   TempDir is made) and holds its home and its settings stores; it goes with everything in it when the suite ends.
// - Each test: a home and a user and a machine settings store of its own (neither store exists yet; a test writes
//   what it needs), in a folder that goes when the test ends; the suite's come back then.
// - The program's test hooks (MAROVEX_TEST_*, MAROVEX_BENCH_*), the thread count a caller gives the OpenMP runtime
//   and the places the caller's own configuration and data are looked for (XDG_CONFIG_HOME, XDG_DATA_HOME) are
//   dropped: they change what a test or the program does.
// - The permissions new files and folders get: those of a umask of 022, whatever the caller's (a group-writable
//   folder is one another account may change, which decides what the program reads); a test that needs a folder
//   others may write makes it so.

#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport::suite_main {

namespace fs = std::filesystem;

/// Whether the caller's variable `name` is dropped.
bool Dropped(const std::string& name)
{
    for (const char* prefix : {"MAROVEX_TEST_", "MAROVEX_BENCH_"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return name == "OMP_NUM_THREADS" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME";
}

void DropCallersVariables()
{
    std::vector<std::string> names;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (const std::string name = entry.substr(0, entry.find('=')); Dropped(name)) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        ::unsetenv(name.c_str());
    }
}

/// The path of the folder `folder`, made first.
std::string Made(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder.string();
}

/// HOME and the two settings stores in `folder`, while the object lives (the home is made, the stores are not).
class OwnPlace {
public:
    explicit OwnPlace(const fs::path& folder)
        : m_home("HOME", Made(folder / "home")),
          m_user("MAROVEX_REGISTRY_USER", (folder / "user.ini").string()),
          m_machine("MAROVEX_REGISTRY_MACHINE", (folder / "machine.ini").string())
    {
    }
    OwnPlace(const OwnPlace&) = delete;
    OwnPlace& operator=(const OwnPlace&) = delete;

private:
    ScopedEnv m_home;
    ScopedEnv m_user;
    ScopedEnv m_machine;
};

/// The suite's temporary folder: made below the caller's, with the permissions of a shared temporary folder (a
/// test run as root hands folders below it to another account), and removed with everything in it at the end.
class SuiteFolder {
public:
    SuiteFolder()
    {
        fs::permissions(m_dir.Path(), fs::perms::all | fs::perms::sticky_bit);
    }

    const fs::path& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir{"marovex-suite"};
};

/// Gives each test a home and settings stores of its own, in a folder below the suite's temporary folder.
class OwnPlacePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_folder = std::make_unique<TempDir>("marovex-test-place");
        m_place = std::make_unique<OwnPlace>(m_folder->Path());
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        m_place.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<OwnPlace> m_place;
};

}  // namespace testsupport::suite_main

int main(int argc, char** argv)
{
    using namespace testsupport::suite_main;
    DropCallersVariables();
    ::umask(022);
    const SuiteFolder folder;
    const testsupport::ScopedEnv temporary("TMPDIR", folder.Path().string());
    const OwnPlace suitePlace(folder.Path() / "suite");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnPlacePerTest);
    return RUN_ALL_TESTS();
}
