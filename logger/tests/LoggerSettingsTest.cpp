/*
 * Tests how a <kvra-logconf> document becomes the loggers handed out by LoggerRegistry, and how
 * that document is found. A logger takes its level and sinks from the nearest configured ancestor
 * entry or from root. Its effective level is raised to the lowest threshold among its sinks, and
 * NullSink references give no sink entry and FATAL. An unusable document makes the registry report
 * why and fall back to a built-in ConsoleSink at INFO. Sinks are built only when referenced, once
 * per name. findConfiguration tries host provider functions, then "<exe>-kvra-logconf.xml", then
 * "kvra-logconf.xml" beside the executable, then the built-in text, reporting and skipping
 * candidates that fail.
 */
#include "testsupport/LoggerCapture.h"
#include "testsupport/TempDir.h"

#include "logger/AsyncSink.h"
#include "logger/ConsoleSinks.h"
#include "logger/LoggerSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace logger_settings_test {

using namespace kvra::logging;
using testsupport::ReportCapture;
using testsupport::TempDir;
using ::testing::HasSubstr;

namespace {

// Three sinks reused by most cases: "out" with no level, "err" with a WARN threshold, and "null",
// which yields no sink entry when referenced.
const std::string kSinks =
    "<sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>"
    "<sink name=\"err\" class=\"kvra.logging.StdErrSink\" level=\"WARN\"/>"
    "<sink name=\"null\" class=\"kvra.logging.NullSink\"/>";

std::string document(const std::string& body)
{
    return "<kvra-logconf>" + body + "</kvra-logconf>";
}

// A description, a document body, the logger name to look up, and that logger's expected level and
// sink-entry count.
struct EffectiveCase {
    const char* description;
    std::string body;
    const char* logger;
    Level::type level;
    std::size_t sinks;
};

// Ancestry follows whole dot-separated segments, so "a.b" configures "a.b.c" but not "a.bc". The
// effective level is the higher of the entry's level and the lowest sink threshold. For example,
// root INFO with only "err" (WARN) gives WARN, while root TRACE with "err" and "out" gives TRACE.
// An entry with its own references replaces root's sinks instead of adding to them.
TEST(EffectiveLevel, FollowsNearestLoggerEntryAndSinkThresholds)
{
    const EffectiveCase cases[] = {
        {"root only", kSinks + "<root level=\"DEBUG\"><sink ref=\"out\"/></root>", "a.b", Level::DEBUG, 1},
        {"entry without references inherits root sinks",
         kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root><logger name=\"a.b\" level=\"DEBUG\"/>", "a.b.c",
         Level::DEBUG, 1},
        {"sibling with common prefix is not a child",
         kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root><logger name=\"a.b\" level=\"DEBUG\"/>", "a.bc",
         Level::INFO, 1},
        {"nearest ancestor wins",
         kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root><logger name=\"a\" level=\"ERROR\"/>"
                  "<logger name=\"a.b\" level=\"TRACE\"/>",
         "a.b.c.d", Level::TRACE, 1},
        {"entry without level takes root level",
         kSinks + "<root level=\"WARN\"><sink ref=\"out\"/></root><logger name=\"a\"><sink ref=\"out\"/><sink ref=\"err\"/></logger>",
         "a", Level::WARN, 2},
        {"sink threshold raises level", kSinks + "<root level=\"INFO\"><sink ref=\"err\"/></root>", "x", Level::WARN, 1},
        {"lowest threshold of several sinks",
         kSinks + "<root level=\"TRACE\"><sink ref=\"err\"/><sink ref=\"out\"/></root>", "x", Level::TRACE, 2},
        {"root with only null sink", kSinks + "<root level=\"INFO\"><sink ref=\"null\"/></root>", "x", Level::FATAL, 0},
        {"entry with only null sink has no sinks",
         kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root><logger name=\"quiet\" level=\"DEBUG\"><sink ref=\"null\"/></logger>",
         "quiet.child", Level::FATAL, 0},
        {"entry with own sinks does not add root sinks",
         kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root><logger name=\"w\" level=\"DEBUG\"><sink ref=\"err\"/></logger>",
         "w", Level::WARN, 1},
    };
    for (const auto& c : cases) {
        LoggerRegistry registry{document(c.body)};
        ASSERT_FALSE(registry.fellBackToDefault()) << c.description;
        const Logger logger = registry.getLogger(c.logger);
        EXPECT_EQ(logger.level(), c.level) << c.description;
        EXPECT_EQ(logger.impl().sinks.size(), c.sinks) << c.description;
    }
}

// Lowering one named logger to DEBUG must not open DEBUG for its sibling under the same "kvra.io"
// parent.
TEST(EffectiveLevel, OneLoggerAtDebugWhileSiblingStaysAtInfo)
{
    LoggerRegistry registry{document("<sink name=\"console\" class=\"kvra.logging.StdOutSink\"/>"
                                     "<root level=\"INFO\"><sink ref=\"console\"/></root>"
                                     "<logger name=\"kvra.io.cbxReader\" level=\"DEBUG\"/>")};
    const Logger reader = registry.getLogger("kvra.io.cbxReader");
    const Logger sibling = registry.getLogger("kvra.io.tqfReader");
    testing::internal::CaptureStdout();
    reader.log(Level::DEBUG, "reader detail");
    sibling.log(Level::DEBUG, "sibling detail");
    sibling.log(Level::INFO, "sibling info");
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_THAT(text, HasSubstr("[DEBUG] kvra.io.cbxReader: reader detail\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("sibling detail")));
    EXPECT_THAT(text, HasSubstr("[INFO ] kvra.io.tqfReader: sibling info\n"));
}

// A body that must be rejected, and a substring of the reason that must appear in the reports.
struct UnusableCase {
    std::string body;
    const char* reason;
};

// Each case breaks one rule: element order (sinks, then root, then loggers), exact level spelling,
// required attributes, unique names, known references, valid sink names and classes, and a
// RollingFileSink that needs a file-path; the path "app.log" fails in create_directories. Every
// failure must report the fixed fallback header plus its reason. The resulting registry then
// serves any name at INFO through a single ConsoleSink.
TEST(Configuration, UnusableDocumentsFallBackToBuiltInConsole)
{
    const std::string root = "<root level=\"INFO\"><sink ref=\"out\"/></root>";
    const UnusableCase cases[] = {
        {kSinks + root + "<logger name=\"a\"/><sink name=\"late\" class=\"kvra.logging.StdOutSink\"/>",
         "<root> element before <sink> element"},
        {kSinks + "<root level=\"info\"><sink ref=\"out\"/></root>", "conversion of data to type \""},
        {kSinks + "<root><sink ref=\"out\"/></root>", "missing attribute 'level'"},
        {kSinks + root + root, "Duplicate <root> element found"},
        {root, "No <sink> element before <root> element"},
        {kSinks + "<root level=\"INFO\"/>", "No <sink> reference within <root> element"},
        {kSinks + "<root level=\"INFO\"><sink ref=\"nope\"/></root>", "Unknown <sink> reference 'nope'"},
        {kSinks + "<logger name=\"a\"/>" + root, "No <root> element before <logger> element"},
        {kSinks + root + "<logger name=\"a\"/><logger name=\"a\"/>", "<logger> element with duplicate name 'a' found"},
        {kSinks + "<sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>" + root,
         "<sink> element with duplicate name 'out' found"},
        {"<sink name=\"bad name\" class=\"kvra.logging.StdOutSink\"/>", "Invalid sink name provided: 'bad name'"},
        {"<sink name=\"s\" class=\"kvra.logging.Fancy\"/>", "<sink> element with unknown class attribute 'kvra.logging.Fancy'"},
        {"<sink name=\"s\" class=\"kvra.logging.StdOutSink\" level=\"LOUD\"/>", "conversion of data to type \""},
        {kSinks, "No <root> element found"},
        {"", "No <sink> element found"},
        {"<sink name=\"f\" class=\"kvra.logging.RollingFileSink\"/><root level=\"INFO\"><sink ref=\"f\"/></root>",
         "missing element 'file-path'"},
        {"<sink name=\"f\" class=\"kvra.logging.RollingFileSink\"><file-path>app.log</file-path></sink>"
         "<root level=\"INFO\"><sink ref=\"f\"/></root>",
         "create_directories"},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps each reason check limited to that case's own reports.
        ReportCapture reports;
        LoggerRegistry registry{document(c.body)};
        EXPECT_TRUE(registry.fellBackToDefault()) << c.reason;
        EXPECT_THAT(reports.all(), HasSubstr("XML analysis error: The resulting configuration is unusable - Falling back "
                                             "to default configuration:\n"))
            << c.reason;
        EXPECT_THAT(reports.all(), HasSubstr(c.reason));
        const Logger logger = registry.getLogger("any.name");
        EXPECT_EQ(logger.level(), Level::INFO) << c.reason;
        ASSERT_EQ(logger.impl().sinks.size(), 1U) << c.reason;
        EXPECT_NE(dynamic_cast<impl::ConsoleSink*>(logger.impl().sinks[0].sink.get()), nullptr) << c.reason;
    }
}

TEST(Configuration, WrongDocumentElementAndMalformedTextFallBack)
{
    // A wrong document element name, truncated XML and plain text each fall back and leave at
    // least one report.
    for (const char* text : {"<logconf/>", "<kvra-logconf><sink", "not xml at all"}) {
        ReportCapture reports;
        LoggerRegistry registry{std::string(text)};
        EXPECT_TRUE(registry.fellBackToDefault()) << text;
        EXPECT_EQ(registry.getLogger("a").level(), Level::INFO);
        EXPECT_FALSE(reports.reports().empty());
    }
}

// The RollingFileSink without a file-path and the one pointing into a missing directory are never
// referenced. Neither is built, so nothing is reported and the directory is never created.
TEST(Configuration, UnreferencedSinksAreNeverBuilt)
{
    TempDir dir;
    const auto unused = dir.Path() / "unused" / "never.log";
    ReportCapture reports;
    LoggerRegistry registry{document(kSinks +
                                     "<sink name=\"broken\" class=\"kvra.logging.RollingFileSink\"/>"
                                     "<sink name=\"file\" class=\"kvra.logging.RollingFileSink\"><file-path>" +
                                     unused.string() + "</file-path></sink>"
                                     "<root level=\"INFO\"><sink ref=\"out\"/></root>")};
    EXPECT_FALSE(registry.fellBackToDefault());
    EXPECT_FALSE(std::filesystem::exists(unused.parent_path()));
    EXPECT_TRUE(reports.reports().empty());
}

// Root and logger "a" both reference "out", and both resolve to the same sink object. Logger "b"
// sees it through root, and "a" through its own entry.
TEST(Configuration, ASinkReferencedTwiceIsBuiltOnceAndShared)
{
    LoggerRegistry registry{document(kSinks + "<root level=\"INFO\"><sink ref=\"out\"/></root>"
                                              "<logger name=\"a\"><sink ref=\"out\"/></logger>")};
    EXPECT_EQ(registry.getLogger("a").impl().sinks[0].sink, registry.getLogger("b").impl().sinks[0].sink);
}

// A self-reference, an unknown target, an AsyncSink with no references, and cycles through two or
// three sinks each make the registry fall back with its reason. In a→b→c→b the reported name is
// "b", the first sink reached a second time.
TEST(Configuration, AsyncReferenceErrorsAndCyclesFallBackPromptly)
{
    const std::string rootToA = "<root level=\"INFO\"><sink ref=\"a\"/></root>";
    const UnusableCase cases[] = {
        {"<sink name=\"a\" class=\"kvra.logging.AsyncSink\"><sink ref=\"a\"/></sink>" + rootToA,
         "Invalid self-reference within <sink> reference of sink 'a'"},
        {"<sink name=\"a\" class=\"kvra.logging.AsyncSink\"><sink ref=\"ghost\"/></sink>" + rootToA,
         "Unknown <sink> reference 'ghost'"},
        {"<sink name=\"a\" class=\"kvra.logging.AsyncSink\"/>" + rootToA, "No <sink> reference within sink 'a' element"},
        {"<sink name=\"a\" class=\"kvra.logging.AsyncSink\"><sink ref=\"b\"/></sink>"
         "<sink name=\"b\" class=\"kvra.logging.AsyncSink\"><sink ref=\"a\"/></sink>" + rootToA,
         "Cyclic <sink> reference 'a'"},
        {"<sink name=\"a\" class=\"kvra.logging.AsyncSink\"><sink ref=\"b\"/></sink>"
         "<sink name=\"b\" class=\"kvra.logging.AsyncSink\"><sink ref=\"c\"/></sink>"
         "<sink name=\"c\" class=\"kvra.logging.AsyncSink\"><sink ref=\"b\"/></sink>" + rootToA,
         "Cyclic <sink> reference 'b'"},
    };
    for (const auto& c : cases) {
        ReportCapture reports;
        LoggerRegistry registry{document(c.body)};
        EXPECT_TRUE(registry.fellBackToDefault()) << c.reason;
        EXPECT_THAT(reports.all(), HasSubstr(c.reason));
    }
}

// An AsyncSink whose only target is NullSink is still built and kept as the logger's single sink,
// with zero targets, and logging through it must not fail.
TEST(Configuration, AsyncSinkWithOnlyNullTargetBuildsWithoutTargets)
{
    LoggerRegistry registry{document("<sink name=\"n\" class=\"kvra.logging.NullSink\"/>"
                                     "<sink name=\"a\" class=\"kvra.logging.AsyncSink\"><sink ref=\"n\"/></sink>"
                                     "<root level=\"INFO\"><sink ref=\"a\"/></root>")};
    ASSERT_FALSE(registry.fellBackToDefault());
    const Logger logger = registry.getLogger("x");
    ASSERT_EQ(logger.impl().sinks.size(), 1U);
    auto* async = dynamic_cast<impl::AsyncSink*>(logger.impl().sinks[0].sink.get());
    ASSERT_NE(async, nullptr);
    EXPECT_EQ(async->targetCount(), 0U);
    logger.log(Level::INFO, "dropped");
}

// Discovery of the configuration for an executable at <dir>/app.
class Discovery : public ::testing::Test {
protected:
    // Builds a minimal valid document whose root level marks which candidate findConfiguration
    // chose.
    static std::string marked(const char* level)
    {
        return document("<sink name=\"out\" class=\"kvra.logging.StdOutSink\"/><root level=\"" + std::string(level) +
                        "\"><sink ref=\"out\"/></root>");
    }
    // Reads root's level attribute, which identifies where the chosen document came from.
    static std::string rootLevel(const XmlDocument& doc)
    {
        return doc->document_element().child("root").attribute("level").value();
    }

    // Each test gets its own directory. "app" is never created; it only fixes where the two
    // candidate file names are looked up.
    TempDir dir;
    std::filesystem::path exe = dir.Path() / "app";
    std::filesystem::path specific = dir.Path() / "app-kvra-logconf.xml";
    std::filesystem::path shared = dir.Path() / "kvra-logconf.xml";
    // Collects internal reports so tests can assert that discovery stayed silent or named a
    // failure.
    ReportCapture reports;
};

// Removing the files one by one walks down the order: the specific file, then the directory file,
// then the built-in document. Simply absent candidates cause no reports.
TEST_F(Discovery, ExecutableSpecificFileComesBeforeDirectoryFile)
{
    testsupport::WriteFile(specific, marked("DEBUG"));
    testsupport::WriteFile(shared, marked("ERROR"));
    EXPECT_EQ(rootLevel(findConfiguration(exe, {})), "DEBUG");
    std::filesystem::remove(specific);
    EXPECT_EQ(rootLevel(findConfiguration(exe, {})), "ERROR");
    std::filesystem::remove(shared);
    EXPECT_EQ(rootLevel(findConfiguration(exe, {})), "INFO");  // the built-in document
    EXPECT_TRUE(reports.reports().empty());
}

// An unparsable executable-specific file is reported, and the directory file is used instead.
TEST_F(Discovery, MalformedFileIsReportedAndSkipped)
{
    testsupport::WriteFile(specific, "<kvra-logconf><sink name=");
    testsupport::WriteFile(shared, marked("WARN"));
    EXPECT_EQ(rootLevel(findConfiguration(exe, {})), "WARN");
    EXPECT_THAT(reports.all(), HasSubstr("kvra-logconf configuration could not be parsed"));
}

// Globals read by the plain provider functions below, whose signature takes only the output
// string.
std::string providedText;
std::string providedPath;
void provideText(std::string* out)
{
    *out = providedText;
}
void providePath(std::string* out)
{
    *out = providedPath;
}
// Throws to show that a failing provider is reported and skipped.
void provideFailure(std::string*)
{
    throw std::runtime_error("provider broke");
}

// Text from the first provider wins, and empty text passes silently to the path provider. A path
// that cannot be opened is reported, and discovery continues with the files beside the executable.
// A throwing text provider with a null path provider is reported and skipped the same way.
TEST_F(Discovery, HostProvidersComeFirst)
{
    testsupport::WriteFile(specific, marked("ERROR"));
    testsupport::WriteFile(dir.Path() / "hosted.xml", marked("TRACE"));

    providedText = marked("DEBUG");
    providedPath = (dir.Path() / "hosted.xml").string();
    EXPECT_EQ(rootLevel(findConfiguration(exe, {&provideText, &providePath})), "DEBUG");

    providedText.clear();  // offers nothing, silently
    EXPECT_EQ(rootLevel(findConfiguration(exe, {&provideText, &providePath})), "TRACE");
    EXPECT_TRUE(reports.reports().empty());

    providedPath = (dir.Path() / "missing.xml").string();
    EXPECT_EQ(rootLevel(findConfiguration(exe, {&provideText, &providePath})), "ERROR");
    EXPECT_THAT(reports.all(), HasSubstr("kvra_logging_get_logconf_path returned a file path that cannot be opened: " +
                                         providedPath + "\n"));

    EXPECT_EQ(rootLevel(findConfiguration(exe, {&provideFailure, nullptr})), "ERROR");
    EXPECT_THAT(reports.all(), HasSubstr("kvra_logging_get_logconf failure:\n"));
    EXPECT_THAT(reports.all(), HasSubstr("provider broke"));
}

// The specific file beside "app" configures the whole registry. Only the "kvra.calibration_core"
// subtree reaches DEBUG, while other loggers stay at root INFO.
TEST_F(Discovery, RegistryFromFileBesideExecutableRaisesOneLogger)
{
    testsupport::WriteFile(specific, document("<sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>"
                                              "<root level=\"INFO\"><sink ref=\"out\"/></root>"
                                              "<logger name=\"kvra.calibration_core\" level=\"DEBUG\"/>"));
    LoggerRegistry registry{*findConfiguration(exe, {})};
    EXPECT_TRUE(registry.getLogger("kvra.calibration_core.Heva2Transformator").isEnabled(Level::DEBUG));
    EXPECT_FALSE(registry.getLogger("kvra.io.cbxReader").isEnabled(Level::DEBUG));
    EXPECT_TRUE(registry.getLogger("kvra.io.cbxReader").isEnabled(Level::INFO));
}

}  // namespace

}  // namespace logger_settings_test

namespace {
// Set only by the test below, so this executable's exported provider offers a document just while
// that test runs.
bool offerHostConfiguration = false;
}

// Has C linkage under the hook's name, which lets ConfigProviders::fromExecutable find it in the
// running executable. While the flag is off it leaves the text untouched.
extern "C" void kvra_logging_get_logconf(std::string* text)
{
    if (offerHostConfiguration) {
        *text = "<kvra-logconf><sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>"
                "<root level=\"FATAL\"><sink ref=\"out\"/></root></kvra-logconf>";
    }
}

namespace logger_settings_test {

// fromExecutable must find the text hook defined above and no path hook. With the flag on,
// discovery returns the hook's FATAL document even though the directory holds no files.
TEST(HostHooks, ExportedProviderOfTheExecutableIsFound)
{
    const ConfigProviders providers = ConfigProviders::fromExecutable();
    ASSERT_NE(providers.getLogconf, nullptr);
    EXPECT_EQ(providers.getLogconfPath, nullptr);
    TempDir dir;
    offerHostConfiguration = true;
    const XmlDocument document = findConfiguration(dir.Path() / "app", providers);
    // Reset right after the call so later lookups in this process get no host document.
    offerHostConfiguration = false;
    EXPECT_STREQ(document->document_element().child("root").attribute("level").value(), "FATAL");
}

}  // namespace logger_settings_test
