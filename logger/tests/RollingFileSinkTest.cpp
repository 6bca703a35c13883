/*
 * These tests check RollingFileSink and its helpers. The helpers parse size and backup-count
 * texts, build backup names and expand path variables. The sink's own tests cover both rolling
 * schemes, size zero, backups that cannot be deleted or renamed, and constructor failures. The
 * last test builds the sink from an XML configuration through LoggerRegistry, then checks the
 * settings it read and the lines it wrote. Each fixture test gets its own TempDir, and ScopedEnv
 * and ReportCapture are scoped to one test, so no state is shared between tests.
 */
#include "testsupport/LoggerCapture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

#include "logger/LoggerSettings.h"
#include "logger/RollingFileSink.h"
#include "sysutils/SysUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace rolling_file_sink_test {

using namespace kvra::logging;
using namespace kvra::logging::impl;
using testsupport::ReadFile;
using testsupport::ReportCapture;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using ::testing::HasSubstr;

namespace {

TEST(RollingSettings, MaxFileSizeTexts)
{
    // A number may have leading blanks, a '+', trailing blanks and a unit. K, M, G and T are
    // powers of 1024, optionally followed by "B" or "iB", or by 'i' alone. A non-zero result below
    // 10240 is raised to 10240: " \t+3k" gives 3 × 1024 = 3072, which becomes 10240. Zero stays
    // zero. "17000000T" is 17000000 × 2^40, which exceeds 2^64, so it is rejected.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"1000", 10240},
        {"5000", 10240},
        {"10239", 10240},
        {"10241", 10241},
        {"10MB", 10485760},
        {"10 MiB", 10485760},
        {"10M", 10485760},
        {"2 MB ", 2097152},
        {" \t+3k", 10240},
        {"20K", 20480},
        {"1G", 1073741824},
        {"1Ti", 1099511627776ULL},
        {"100B", 10240},
        {"3M\t", 3145728},
        {"-5", std::nullopt},
        {"5 PB", std::nullopt},
        {"", std::nullopt},
        {"MB", std::nullopt},
        {"10 MX", std::nullopt},
        {"10MBx", std::nullopt},
        {"10 M B", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"17000000T", std::nullopt},  // product beyond 64 bits
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseMaxFileSize(text), expected) << "'" << text << "'";
    }
}

TEST(RollingSettings, MaxBackupsTexts)
{
    // Unlike sizes, blanks are refused, zero is refused, and the value must fit 32 bits:
    // 4294967296 is 2^32.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"3", 3}, {"+7", 7}, {"1", 1}, {" 3", std::nullopt}, {"3 ", std::nullopt},
        {"0", std::nullopt}, {"-3", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseMaxBackups(text), expected) << "'" << text << "'";
    }
}

TEST(RollingSettings, BackupNamesKeepTheExtension)
{
    // ".bak_N" goes before the last extension only. A path with no extension gets it appended.
    EXPECT_EQ(backupPath("/logs/app.log", 3), "/logs/app.bak_3.log");
    EXPECT_EQ(backupPath("/logs/app", 0), "/logs/app.bak_0");
    EXPECT_EQ(backupPath("/logs/app.v1.txt", 12), "/logs/app.v1.bak_12.txt");
}

TEST(PathVariables, ExpandsKnownVariablesAndLeavesTheRest)
{
    ScopedEnv dir("KVRA_LOG_TEST_DIR", "/var/tmp");
    ScopedEnv nested("KVRA_LOG_TEST_NESTED", "${pid}");
    // nullopt unsets the variable for the scope, so the unset case does not depend on the
    // environment.
    ScopedEnv unset("KVRA_LOG_TEST_UNSET", std::nullopt);
    const std::string pid = std::to_string(kvra::sys::processId());
    char xpid[16];
    std::snprintf(xpid, sizeof xpid, "%x", kvra::sys::processId());
    const std::string exeHome = kvra::sys::executablePath().parent_path().string();

    // ${pid} is decimal and ${xpid} is hex. An unset variable expands to nothing. An empty or
    // unknown name, and an unclosed brace, are left as written. An environment value is expanded
    // again, so NESTED turns into the pid.
    const std::pair<std::string, std::string> cases[] = {
        {"/logs/${pid}/run_${xpid}.log", "/logs/" + pid + "/run_" + std::string(xpid) + ".log"},
        {"${exe.home}/app.log", exeHome + "/app.log"},
        {"${env:KVRA_LOG_TEST_DIR}/a.log", "/var/tmp/a.log"},
        {"/x/${env:KVRA_LOG_TEST_UNSET}a.log", "/x/a.log"},
        {"/x/${env:}/a.log", "/x/${env:}/a.log"},
        {"/x/${unknown}/${pid}", "/x/${unknown}/" + pid},
        {"/x/$pid/${pid}", "/x/$pid/${pid}"},  // a '$' without '{' ends the expansion
        {"/x/${pid", "/x/${pid"},
        {"/x/${env:KVRA_LOG_TEST_NESTED}", "/x/" + pid},
        {"/plain/path.log", "/plain/path.log"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(expandFilePath(path), expected) << path;
    }
}

TEST(PathVariables, SelfReferringValuesEndTheExpansion)
{
    // Created first, so it is still collecting when the expansion reports that it stopped.
    ReportCapture reports;
    ScopedEnv self("KVRA_LOG_TEST_SELF", "a${env:KVRA_LOG_TEST_SELF}");
    ScopedEnv ping("KVRA_LOG_TEST_PING", "${env:KVRA_LOG_TEST_PONG}");
    ScopedEnv pong("KVRA_LOG_TEST_PONG", "${env:KVRA_LOG_TEST_PING}");
    // Each round replaces the reference with "a" plus the same reference, so the result grows
    // "aaaa…" and keeps the last unexpanded reference. PING and PONG alternate until the same
    // limit.
    const std::string selfResult = expandFilePath("/x/${env:KVRA_LOG_TEST_SELF}.log");
    EXPECT_THAT(selfResult, ::testing::StartsWith("/x/aaaa"));
    EXPECT_THAT(selfResult, ::testing::EndsWith("${env:KVRA_LOG_TEST_SELF}.log"));
    EXPECT_THAT(expandFilePath("/x/${env:KVRA_LOG_TEST_PING}"), HasSubstr("${env:KVRA_LOG_TEST_P"));
    EXPECT_THAT(reports.all(), HasSubstr("expansion stopped"));
}

class Rolling : public ::testing::Test {
protected:
    // Every file holds two lines of "line N\n" before it is rolled over.
    RollingFileSink makeSink(RollingType type)
    {
        // Setting the fields directly skips the 10240 floor that parseMaxFileSize applies, so
        // files roll after a few bytes.
        RollingFileSettings settings;
        settings.filePath = dir.Path() / "logs" / "app.log";
        settings.maxFileSize = 10;
        settings.maxBackups = 3;
        settings.rollingType = type;
        return RollingFileSink(settings);
    }
    static void writeLines(RollingFileSink& sink, int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            sink.write({"line " + std::to_string(i) + "\n", Level::INFO});
        }
    }
    std::string file(const std::string& name) const { return ReadFile(dir.Path() / "logs" / name); }
    std::size_t fileCount() const
    {
        std::size_t count = 0;
        // Counts every entry, directories included, so stray files or folders change the result.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path() / "logs")) {
            ++count;
        }
        return count;
    }

    TempDir dir;
};

TEST_F(Rolling, FourRollOversWithThreeBackups)
{
    struct Case {
        RollingType type;
        const char* backups[3];
    };
    // Ten lines make five files' worth: 1–2, 3–4, 5–6 and 7–8 are rolled, and 9–10 stay current.
    // ResetOldest reuses slots 0, 1, 2, then 0. SteadyRotate shifts each backup up one, dropping
    // the one in slot 2.
    const Case cases[] = {
        // backups written in turn: 0, 1, 2, then 0 again
        {RollingType::ResetOldest, {"line 7\nline 8\n", "line 3\nline 4\n", "line 5\nline 6\n"}},
        // backup 0 always the newest; the first file's lines are gone
        {RollingType::SteadyRotate, {"line 7\nline 8\n", "line 5\nline 6\n", "line 3\nline 4\n"}},
    };
    for (const auto& c : cases) {
        // Clears the previous case's files, so the second scheme starts from an empty folder.
        std::filesystem::remove_all(dir.Path() / "logs");
        {
            auto sink = makeSink(c.type);
            writeLines(sink, 1, 10);
        }
        EXPECT_EQ(file("app.log"), "line 9\nline 10\n");
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ(file("app.bak_" + std::to_string(i) + ".log"), c.backups[i])
                << "scheme " << static_cast<int>(c.type) << ", backup " << i;
        }
        EXPECT_EQ(fileCount(), 4U);
    }
}

TEST_F(Rolling, ZeroSizeNeverRollsAndExistingFileIsAppended)
{
    std::filesystem::create_directories(dir.Path() / "logs");
    testsupport::WriteFile(dir.Path() / "logs" / "app.log", "old\n");
    RollingFileSettings settings;
    settings.filePath = dir.Path() / "logs" / "app.log";
    // Size zero disables rolling. The existing "old\n" is kept and the new lines follow it.
    settings.maxFileSize = 0;
    RollingFileSink sink(settings);
    writeLines(sink, 1, 50);
    EXPECT_EQ(fileCount(), 1U);
    EXPECT_THAT(file("app.log"), ::testing::StartsWith("old\nline 1\n"));
}

TEST_F(Rolling, UndeletableOldBackupIsMovedAside)
{
    ReportCapture reports;
    auto sink = makeSink(RollingType::ResetOldest);
    // A non-empty directory at the backup name cannot be removed, so the sink moves it aside under
    // another name and still writes backup 0.
    std::filesystem::create_directories(dir.Path() / "logs" / "app.bak_0.log" / "inner");  // cannot be removed
    writeLines(sink, 1, 3);
    EXPECT_EQ(file("app.bak_0.log"), "line 1\nline 2\n");
    EXPECT_EQ(file("app.log"), "line 3\n");
    EXPECT_THAT(reports.all(), HasSubstr("Error when trying to delete old log file: "));
    EXPECT_THAT(reports.all(), HasSubstr("So we rename it to filename: "));
}

TEST_F(Rolling, FailedRotationKeepsWritingTheCurrentFile)
{
    ReportCapture reports;
    // The oldest backup is a non-empty directory, so it cannot be deleted, and its name is so long
    // that the time-stamped name it would be moved aside to exceeds the file-name limit.
    const std::string stem(240, 'n');
    RollingFileSettings settings;
    settings.filePath = dir.Path() / "logs" / (stem + ".log");
    settings.maxFileSize = 10;
    settings.maxBackups = 3;
    settings.rollingType = RollingType::SteadyRotate;
    RollingFileSink sink(settings);
    // SteadyRotate with three backups deals with slot 2 first. Blocking it there stops the whole
    // rotation.
    std::filesystem::create_directories(backupPath(settings.filePath, 2) / "inner");
    writeLines(sink, 1, 4);
    // Nothing was rolled: all four lines stayed in the current file, past the 10-byte limit.
    EXPECT_EQ(ReadFile(settings.filePath), "line 1\nline 2\nline 3\nline 4\n");
    EXPECT_THAT(reports.all(), HasSubstr("Error when trying to delete old log file: "));
    EXPECT_THAT(reports.all(), HasSubstr("And we also cannot rename it!\n"));
    EXPECT_THAT(reports.all(), HasSubstr("The original file will still be used regardless of file size excess.\n"));
}

TEST(RollingConstruction, PathWithoutDirectoryOrUnopenableFileThrows)
{
    TempDir dir;
    RollingFileSettings settings;
    // A bare file name with no directory throws, and so does a path that already names a
    // directory.
    settings.filePath = "app.log";
    EXPECT_THROW(RollingFileSink{settings}, std::filesystem::filesystem_error);
    std::filesystem::create_directories(dir.Path() / "taken.log");
    settings.filePath = dir.Path() / "taken.log";
    EXPECT_THROW(RollingFileSink{settings}, std::filesystem::filesystem_error);
}

TEST(RollingConfiguration, ReadsSettingsAndWritesLinesEndingInLineFeed)
{
    TempDir dir;
    ScopedEnv base("KVRA_LOG_TEST_BASE", dir.Path().string());
    ReportCapture reports;
    // ${env:…} and ${pid} are expanded, and the missing "sub" folder is created when written. "2
    // MB" becomes 2097152. " 4 " is refused, so the default of 10 stays. "steady" is reported and
    // ResetOldest is kept.
    LoggerRegistry registry{std::string(
        "<kvra-logconf><sink name=\"file\" class=\"kvra.logging.RollingFileSink\">"
        "<file-path>${env:KVRA_LOG_TEST_BASE}/sub/conv-${pid}.log</file-path>"
        "<max-file-size>2 MB</max-file-size><max-backups> 4 </max-backups><rolling-type>steady</rolling-type>"
        "</sink><root level=\"DEBUG\"><sink ref=\"file\"/></root></kvra-logconf>")};
    // Invalid field values are reported but do not make the registry fall back to its default
    // configuration.
    ASSERT_FALSE(registry.fellBackToDefault()) << reports.all();
    const Logger logger = registry.getLogger("kvra.io.writer");
    // at(0) throws if the logger got no sink. The cast is null if the sink is of another type.
    auto* sink = dynamic_cast<RollingFileSink*>(logger.impl().sinks.at(0).sink.get());
    ASSERT_NE(sink, nullptr);
    const auto expectedPath = dir.Path() / "sub" / ("conv-" + std::to_string(kvra::sys::processId()) + ".log");
    EXPECT_EQ(sink->settings().filePath, expectedPath);
    EXPECT_EQ(sink->settings().maxFileSize, 2097152U);
    EXPECT_EQ(sink->settings().maxBackups, 10U);  // blanks are not accepted
    EXPECT_EQ(sink->settings().rollingType, RollingType::ResetOldest);
    EXPECT_THAT(reports.all(), HasSubstr("Invalid rolling-type provided: steady\n"));

    logger.log(Level::DEBUG, "first");
    logger.log(Level::INFO, "second");
    const std::string text = ReadFile(expectedPath);
    // Each line must end in a bare '\n', with no '\r'. Level names are padded to five characters,
    // as in "INFO ".
    EXPECT_THAT(text, ::testing::MatchesRegex("[^\r]*\\[DEBUG\\] kvra.io.writer: first\n[^\r]*\\[INFO \\] kvra.io.writer: second\n"));
}

}  // namespace

}  // namespace rolling_file_sink_test
