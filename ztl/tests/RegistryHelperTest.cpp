/*
 * Tests CRegistryHelper, which keeps registry-style settings in INI-like text files, one file per
 * hive. The Registry fixture points both hives at files in a fresh temporary directory through
 * environment variables. The tests cover DWORD and string values, lookup of keys and value names
 * without regard to letter case, and default values written back on read. They also check failure
 * codes carried by CZtlSuppException, lines the parser skips being kept byte for byte, symlinked
 * stores and their lock files, concurrent writers, and store paths derived from HOME and
 * XDG_CONFIG_HOME.
 */
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"
#include "ZtlTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace registry_helper_test {

using namespace KVRA::ZTL::GENERIC;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "SOFTWARE\\Tarvel Fennorak\\Marovex";
// Hive selectors. HiveIndicesAndLocations shows that indices 7 and all-ones also reach the machine
// store, that 4 maps to Hive::Users, and that 2 and 6 give code 33.
constexpr std::uint32_t kUser = CRegistryHelper::kHiveCurrentUser;
constexpr std::uint32_t kMachine = CRegistryHelper::kHiveLocalMachine;

using ztltest::ScopedEnv;

using testsupport::ReadFile;

// Both hives in a fresh temporary directory.
class Registry : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_temp exists before m_dir takes its path, and
    // both file paths exist before the ScopedEnv members take their strings. The user file sits
    // one folder down, in "user", which no test creates before a helper write;
    // DefaultIsWrittenBackAndThenRead therefore relies on the write making that folder.
    Registry()
        : m_temp("ztl-registry"),
          m_dir(m_temp.Path()),
          m_userFile(m_dir / "user" / "registry-user.ini"),
          m_machineFile(m_dir / "machine.ini"),
          m_user("MAROVEX_REGISTRY_USER", m_userFile.string()),
          m_machine("MAROVEX_REGISTRY_MACHINE", m_machineFile.string())
    {
    }

    // Returns the supplementary code of the CZtlSuppException that action throws, or 0 when it
    // throws none; what, if given, receives the exception's what() text.
    static std::uint32_t CodeOf(const std::function<void()>& action, std::string* what = nullptr)
    {
        return ztltest::SuppCodeOf(action, what);
    }

    ztltest::TempDir m_temp;
    fs::path m_dir;
    fs::path m_userFile;
    fs::path m_machineFile;
    // Keep the two store variables set for the fixture's lifetime; tests stack further ScopedEnv
    // objects on top to unset or redirect them.
    ScopedEnv m_user;
    ScopedEnv m_machine;
};

}  // namespace

TEST_F(Registry, RepeatedSectionsJoinTheFirstWhateverTheirLetterCase)
{
    fs::create_directories(m_userFile.parent_path());
    // Section [software\a] matches [SOFTWARE\A] and merges into it, so it supplies y=2. Its x=9
    // comes after the earlier x=1 and loses; the [SOFTWARE\B] section between them stays separate.
    std::ofstream(m_userFile) << "[SOFTWARE\\A]\nx=dword:1\n[SOFTWARE\\B]\nx=dword:3\n[software\\a]\ny=dword:2\nx=dword:9\n";
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, "SOFTWARE\\A", "y"), 2u);
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, "Software\\a", "x"), 1u);  // the first value of a name wins
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, "SOFTWARE\\B", "x"), 3u);
}

TEST_F(Registry, DefaultIsWrittenBackAndThenRead)
{
    // The user file does not exist yet, so with write-back on, the default 2 is returned and
    // stored in a new section.
    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, kKey, "DefaultTargetFormat", 2, true), 2u);
    const std::string stored = ReadFile(m_userFile);
    EXPECT_NE(stored.find("[SOFTWARE\\Tarvel Fennorak\\Marovex]\nDefaultTargetFormat=dword:2\n"), std::string::npos)
        << stored;

    // The stored value wins over another default, and the plain read finds it.
    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, kKey, "DefaultTargetFormat", 7, true), 2u);
    // The value name is matched in lower case against the stored DefaultTargetFormat.
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, kKey, "defaulttargetformat"), 2u);

    // Without write back nothing is created.
    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, kKey, "UseEnhancedMSMS", 1, false), 1u);
    // With write-back off, the file stays byte-identical, not merely equal in content.
    EXPECT_EQ(ReadFile(m_userFile), stored);

    // Write-back also works in the machine hive for a subkey that nothing created beforehand.
    EXPECT_EQ(CRegistryHelper::ReadStringWithDefault(kMachine, kKey + "\\CV", "MS", "/usr/share/cv", true),
              "/usr/share/cv");
    EXPECT_EQ(CRegistryHelper::ReadString(kMachine, kKey + "\\CV", "MS"), "/usr/share/cv");
}

TEST_F(Registry, MissingKeyOrValueReportsCode)
{
    std::string what;
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, "SOFTWARE\\Missing", "X"); }, &what), 35u);
    EXPECT_EQ(what, "CZtlSuppException::CRegistryHelper: Cannot open key SOFTWARE\\Missing");

    CRegistryHelper::WriteDWORD(kUser, kKey, "A", 1);
    CRegistryHelper::WriteString(kUser, kKey, "S", "text");
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadString(kUser, kKey, "Missing"); }, &what), 36u);
    EXPECT_EQ(what, "CZtlSuppException::CRegistryHelper: Cannot get value for key " + kKey + "\\Missing");
    // A value of the other type is unreadable.
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadString(kUser, kKey, "A"); }), 36u);
    // A DWORD read of a string value fails like a missing value, and the reverse holds too.
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, kKey, "S"); }), 36u);
    // A key above a stored key exists; its values do not.
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, "software\\tarvel fennorak", "A"); }), 36u);
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, "SOFTWARE\\Tarvel", "A"); }), 35u);
}

TEST_F(Registry, ValuesSurviveRewritesWithTheirTexts)
{
    fs::create_directories(m_userFile.parent_path());
    // The file is written in binary mode with CR LF endings, so the later checks see the CR bytes
    // exactly as they were written.
    std::ofstream(m_userFile, std::ios::binary) << "; kept comment\r\n"
                                                << "[Other\\Key]\r\n"
                                                << "Number=dword:0x10\r\n"
                                                << "Broken=dword:99999999999\r\n"
                                                << "something the reader does not know\r\n";

    // Each name or text holds something the file format could mistake for syntax: '=', '[', a
    // leading ';', line breaks, a trailing backslash, empty parts or blanks at either end. The
    // round trip proves that all of them are escaped.
    const std::pair<std::string, std::string> texts[] = {
        {"Multi=Line", "first\nsecond\r\nthird"},
        {"[Bracket", "C:\\data\\x.tqf\\"},
        {"", "unnamed value"},
        {";Semicolon", " leading and trailing blanks "},
        {"Empty", ""},
    };
    for (const auto& [name, text] : texts) {
        CRegistryHelper::WriteString(kUser, kKey, name, text);
    }
    CRegistryHelper::WriteDWORD(kUser, kKey, "Max", 0xFFFFFFFFu);
    CRegistryHelper::WriteString(kUser, "Other\\Key", "multi=line", "replaced");  // same name, other case

    for (const auto& [name, text] : texts) {
        if (name != "Multi=Line") {
            EXPECT_EQ(CRegistryHelper::ReadString(kUser, kKey, name), text) << name;
        }
    }
    EXPECT_EQ(CRegistryHelper::ReadString(kUser, kKey, "MULTI=LINE"), "first\nsecond\r\nthird");
    EXPECT_EQ(CRegistryHelper::ReadString(kUser, "OTHER\\KEY", "Multi=Line"), "replaced");
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, kKey, "Max"), 0xFFFFFFFFu);
    // The hex form 0x10 read from the original file is parsed as 16.
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, "other\\key", "Number"), 16u);
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, "Other\\Key", "Broken"); }), 36u);

    const std::string stored = ReadFile(m_userFile);
    // Lines the reader does not understand come back exactly as read, their CR included.
    EXPECT_NE(stored.find("; kept comment\r\n"), std::string::npos);
    EXPECT_NE(stored.find("Broken=dword:99999999999\r\n"), std::string::npos);
    EXPECT_NE(stored.find("something the reader does not know\r\n"), std::string::npos);
    // The first and last positions are equal only when the header appears exactly once.
    EXPECT_EQ(stored.find("[Other\\Key]"), stored.rfind("[Other\\Key]"));  // one section, no duplicate
}

// What a store holds, as seen through the reads: every probe's value or failure code.
std::string SettingsOf(std::uint32_t hive)
{
    // The probes mix keys and names that do or do not exist in the stores below. The key Z, which
    // the test writes, is never probed, so its writes do not show up here.
    static const std::pair<const char*, const char*> kProbes[] = {
        {"K", "A"}, {"K", "B"}, {"K", "S"}, {"L", "B"}, {"L", "C"}, {"M", "D"},
    };
    std::string seen;
    for (const auto& [key, name] : kProbes) {
        seen += std::string(key) + "\\" + name + ": ";
        try {
            // A DWORD read is tried first; when it fails, a string read follows, and only when
            // both fail is the string read's code recorded.
            seen += "dword " + std::to_string(CRegistryHelper::ReadDWORD(hive, key, name));
        } catch (const CZtlSuppException& dwordError) {
            try {
                seen += "sz [" + CRegistryHelper::ReadString(hive, key, name) + "]";
            } catch (const CZtlSuppException& error) {
                seen += "code " + std::to_string(error.GetSuppCode());
            }
        }
        seen += "; ";
    }
    return seen;
}

// Each store is loaded, an unrelated key is written, and every probe must read the same as before.
// Writing 2 and then 1 again must reproduce the exact bytes of the first rewrite, so a rewrite is
// a fixed point once it has run.
TEST_F(Registry, RewritingAStoreKeepsWhatItHolds)
{
    // Lines ending in CR CR: after reading, one CR is left in the line. Such a line must not turn into a
    // section header or a readable value once the file has been written back.
    const char* const stores[] = {
        "[K]\r\r\nA=dword:1\r\n[L]\nC=dword:3\n",
        "[K]\r\nA=dword:5\r\r\nB=dword:6\r\n",
        "[K]\r\nS=sz:text\r\r\n[L]\r\r\nB=dword:2\r\n",
        "[K]\nA=dword:1\n[L]\r\r\nB=dword:2\n[M]\r\r\r\nD=dword:4\r\r",
        "A=dword:1\r\r\n[K]\r\n\r\r\nB=sz:x\r\r\r\n; comment\r\r\n[L]\r\nC=dword:0x\r\n",
    };
    for (const char* content : stores) {
        fs::create_directories(m_userFile.parent_path());
        // The folder is made before every store because the fixture does not create it, and trunc
        // replaces the previous store's bytes.
        std::ofstream(m_userFile, std::ios::binary | std::ios::trunc) << content;
        const std::string before = SettingsOf(kUser);
        CRegistryHelper::WriteDWORD(kUser, "Z", "W", 1);
        EXPECT_EQ(SettingsOf(kUser), before) << content;
        const std::string once = ReadFile(m_userFile);
        CRegistryHelper::WriteDWORD(kUser, "Z", "W", 2);
        CRegistryHelper::WriteDWORD(kUser, "Z", "W", 1);
        EXPECT_EQ(SettingsOf(kUser), before) << content;
        EXPECT_EQ(ReadFile(m_userFile), once) << content;  // rewriting again changes no byte
    }
}

TEST_F(Registry, SymlinkedStoreStaysALink)
{
    const fs::path target = m_dir / "elsewhere" / "real.ini";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "[K]\nA=dword:1\n";
    fs::create_directories(m_userFile.parent_path());
    // The relative target is resolved from the link's folder, "user", so ".." leads to
    // m_dir/elsewhere.
    fs::create_symlink(fs::path("..") / "elsewhere" / "real.ini", m_userFile);  // a relative link

    CRegistryHelper::WriteDWORD(kUser, "K", "B", 2);
    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, "K", "C", 3, true), 3u);
    EXPECT_TRUE(fs::is_symlink(m_userFile));
    // Writes land in the target file in the order made, and the link itself is left in place.
    EXPECT_EQ(ReadFile(target), "[K]\nA=dword:1\nB=dword:2\nC=dword:3\n");
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, "K", "B"), 2u);
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        // No temporary file named after the target is left beside it.
        EXPECT_EQ(entry.path().filename().string().find(".real.ini."), std::string::npos) << entry.path();
    }
}

TEST_F(Registry, NoStoreFolderBelowAMissingHome)
{
    // Unsetting the user store variable and XDG_CONFIG_HOME makes the store path depend on HOME
    // alone.
    ScopedEnv user("MAROVEX_REGISTRY_USER", std::nullopt);
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    // HOME is tried first as a missing directory and then as a regular file; both must be refused.
    for (const fs::path& missing : {m_dir / "no-home", m_dir / "file-home"}) {
        if (missing.filename() == "file-home") {
            std::ofstream(missing) << "a file, not a directory";
        }
        ScopedEnv home("HOME", missing.string());
        EXPECT_FALSE(CRegistryHelper::CanStoreValues(kUser));
        // Reads with write-back on fall back to their defaults without throwing when no store can
        // exist, while the plain write below throws.
        EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, kKey, "A", 7, true), 7u);
        EXPECT_EQ(CRegistryHelper::ReadStringWithDefault(kUser, kKey, "S", "text", true), "text");
        EXPECT_NE(CodeOf([] { CRegistryHelper::WriteDWORD(kUser, kKey, "A", 1); }), 0u);
        EXPECT_FALSE(fs::exists(missing / ".config"));
    }
    // The missing home is not created, nor is any folder on the way to it.
    EXPECT_FALSE(fs::exists(m_dir / "no-home"));
    {
        // A configured but missing XDG_CONFIG_HOME is refused as well and is not created.
        ScopedEnv config("XDG_CONFIG_HOME", (m_dir / "no-config").string());
        EXPECT_FALSE(CRegistryHelper::CanStoreValues(kUser));
        EXPECT_EQ(CRegistryHelper::ReadStringWithDefault(kUser, kKey, "S", "text", true), "text");
        EXPECT_FALSE(fs::exists(m_dir / "no-config"));
    }

    // Below an existing home the store's own folders are made.
    ScopedEnv home("HOME", m_dir.string());
    // Once HOME exists, a write-back creates .config and the store's folder below it.
    EXPECT_TRUE(CRegistryHelper::CanStoreValues(kUser));
    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kUser, kKey, "A", 7, true), 7u);
    EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, kKey, "A"), 7u);
    EXPECT_TRUE(fs::is_regular_file(m_dir / ".config" / "marovex" / "registry-user.ini"));
}

TEST_F(Registry, ConcurrentWritersKeepEachOthersValues)
{
    constexpr int kThreads = 6;
    constexpr int kValues = 15;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes its own subkey T0 to T5, so all 90 writes go into one file. Thread 2
        // writing V4, for example, stores 2*100+4 = 204. Every value surviving shows that the
        // read, modify and rewrite steps do not interleave.
        writers.emplace_back([t] {
            for (int v = 0; v < kValues; ++v) {
                CRegistryHelper::WriteDWORD(kUser, kKey + "\\T" + std::to_string(t), "V" + std::to_string(v),
                                            static_cast<std::uint32_t>(t * 100 + v));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int v = 0; v < kValues; ++v) {
            EXPECT_EQ(CRegistryHelper::ReadDWORD(kUser, kKey + "\\T" + std::to_string(t), "V" + std::to_string(v)),
                      static_cast<std::uint32_t>(t * 100 + v));
        }
    }
    for (const auto& entry : fs::directory_iterator(m_userFile.parent_path())) {
        const std::string name = entry.path().filename().string();
        // Only the store and its lock file may remain; no temporary copy is left.
        EXPECT_TRUE(name == "registry-user.ini" || name == "registry-user.ini.lock") << "left over: " << name;
    }
}

TEST_F(Registry, UnwritableHiveFailsCleanly)
{
    // The machine hive lies below a regular file: nothing can be created there, not even by root.
    const fs::path blocker = m_dir / "blocker";
    std::ofstream(blocker) << "x";
    // A path below a regular file cannot be created, so the machine store cannot exist.
    ScopedEnv machine("MAROVEX_REGISTRY_MACHINE", (blocker / "machine.ini").string());

    EXPECT_EQ(CRegistryHelper::ReadDWORDWithDefault(kMachine, kKey, "D", 5, true), 5u);
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadStringWithDefault(kMachine, kKey, "S", "d", true); }), 34u);
    std::string what;
    // A write to a store that cannot be created reports 34, "Cannot create key".
    EXPECT_EQ(CodeOf([] { CRegistryHelper::WriteDWORD(kMachine, kKey, "D", 5); }, &what), 34u);
    EXPECT_EQ(what, "CZtlSuppException::CRegistryHelper: Cannot create key " + kKey);

    // An existing key whose file cannot be replaced: the value cannot be set.
    CRegistryHelper::WriteString(kUser, kKey, "S", "old");
    fs::create_directory(m_userFile.string() + ".lock.d");
    fs::remove(m_userFile.string() + ".lock");
    // A directory now stands where the lock file belongs, so the lock cannot be opened and the
    // value cannot be replaced.
    fs::rename(m_userFile.string() + ".lock.d", m_userFile.string() + ".lock");  // a lock that cannot be opened
    EXPECT_EQ(CodeOf([] { CRegistryHelper::WriteString(kUser, kKey, "S", "new"); }, &what), 37u);
    EXPECT_EQ(what, "CZtlSuppException::CRegistryHelper: Cannot set value for key" + kKey + "\\S=new");
    // The failed write leaves the stored value unchanged.
    EXPECT_EQ(CRegistryHelper::ReadString(kUser, kKey, "S"), "old");
}

TEST_F(Registry, HiveIndicesAndLocations)
{
    CRegistryHelper::WriteDWORD(kMachine, kKey, "M", 3);
    EXPECT_EQ(CRegistryHelper::ReadDWORD(7, kKey, "M"), 3u);
    EXPECT_EQ(CRegistryHelper::ReadDWORD(static_cast<std::uint32_t>(-1), kKey, "M"), 3u);
    EXPECT_EQ(CRegistryHelper::GetRootKey(4), CRegistryHelper::Hive::Users);
    // Index 2 fails with 33 both on a plain read and on a read with a default.
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(2, kKey, "M"); }), 33u);
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORDWithDefault(6, kKey, "M", 1, true); }), 33u);
    EXPECT_EQ(CRegistryHelper::GetBaseKeyPath(), "SOFTWARE\\Tarvel Fennorak");

    {
        ScopedEnv user("MAROVEX_REGISTRY_USER", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", (m_dir / "config").string());
        // With the variable unset, the user store lies below XDG_CONFIG_HOME when that is set, and
        // below HOME/.config when it is not.
        EXPECT_EQ(CRegistryHelper::GetStorePath(kUser), m_dir / "config" / "marovex" / "registry-user.ini");
        ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", m_dir.string());
        EXPECT_EQ(CRegistryHelper::GetStorePath(kUser), m_dir / ".config" / "marovex" / "registry-user.ini");
    }
    ScopedEnv machine("MAROVEX_REGISTRY_MACHINE", std::nullopt);
    // With the machine variable unset, a fixed path under /etc is used.
    EXPECT_EQ(CRegistryHelper::GetStorePath(kMachine), fs::path("/etc/marovex/registry-machine.ini"));
}

TEST_F(Registry, OversizedOrUnreadableStoreCannotBeReached)
{
    // The message of code 33 has no place for the store: the error it wraps names the store and what is wrong.
    const auto why = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const CZtlSuppException& error) {
            try {
                std::rethrow_if_nested(error);
            } catch (const std::exception& nested) {
                return std::string(nested.what());
            }
        }
        return std::string("nothing nested");
    };
    const std::string store = "the user settings store " + m_userFile.string();
    fs::create_directories(m_userFile.parent_path());
    std::ofstream(m_userFile) << "[K]\nA=dword:1\n";
    // 17 * 1024 * 1024 = 17825792 bytes, beyond the 16777216-byte limit named in the expected
    // message.
    fs::resize_file(m_userFile, 17U * 1024U * 1024U);
    // The size check fails with 33 even on a read with a default, so the default is not returned
    // here.
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORDWithDefault(kUser, "K", "A", 0, true); }), 33u);
    EXPECT_EQ(why([] { CRegistryHelper::ReadDWORD(kUser, "K", "A"); }),
              store + " is larger than 16777216 bytes, far more than any settings store");

    fs::remove(m_userFile);
    fs::create_directory(m_userFile);  // a directory where the file should be
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORD(kUser, "K", "A"); }), 33u);
    EXPECT_EQ(why([] { CRegistryHelper::ReadDWORD(kUser, "K", "A"); }), store + " is a folder, not a file");

    // A FIFO without writer (or a device) is refused at once instead of being waited on.
    fs::remove(m_userFile);
    // Opening a FIFO that has no writer would block a reader, so the store must be refused without
    // being opened for reading.
    ASSERT_EQ(::mkfifo(m_userFile.c_str(), 0600), 0);
    EXPECT_EQ(CodeOf([] { CRegistryHelper::ReadDWORDWithDefault(kUser, "K", "A", 0, true); }), 33u);
    EXPECT_EQ(why([] { CRegistryHelper::ReadDWORD(kUser, "K", "A"); }), store + " is a FIFO, not a regular file");
    // The refused FIFO is neither removed nor replaced.
    EXPECT_TRUE(fs::is_fifo(m_userFile));
}

TEST_F(Registry, ALinkedStoreIsLockedBesideItsTarget)
{
    const fs::path target = m_dir / "elsewhere" / "real.ini";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "[K]\nA=dword:1\n";
    fs::create_directories(m_userFile.parent_path());
    // The link holds the target's absolute path, so the lock must be taken beside the target, at
    // target.ini.lock, and not beside the link.
    fs::create_symlink(target, m_userFile);

    // Another process that reaches the store by the target's own path holds the lock: a write through the
    // link waits for it, so that neither replaces the file with a copy lacking the other's value.
    const int held = ::open((target.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        CRegistryHelper::WriteDWORD(kUser, "K", "B", 2);
        written = true;
    });
    // The check depends on timing: it only shows that the writer has not finished within 300 ms
    // while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written) << "the write through the link did not wait for the lock beside the target";
    std::ofstream(target, std::ios::app) << "C=dword:3\n";  // the other process's value
    ::flock(held, LOCK_UN);
    ::close(held);
    writer.join();
    EXPECT_EQ(ReadFile(target), "[K]\nA=dword:1\nC=dword:3\nB=dword:2\n");
    // No lock file is created beside the link path.
    EXPECT_FALSE(fs::exists(m_userFile.string() + ".lock"));
}

}  // namespace registry_helper_test
