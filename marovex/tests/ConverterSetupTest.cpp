/*
 * Tests how building an MZXMLConverter sets up a conversion: it reads its switches from the
 * settings store (writing defaults when none are stored), sets the process-wide writer state
 * (logger, 64-bit precision, output descriptor), looks for a calibrator file, keeps or rejects the
 * mode, and reports an analysis that does not open. The fixture resets the writer state around
 * each test, because that state outlives a converter. ServeAnalysis registers an in-memory
 * analysis that the converter's opener returns, and an OpenerCleanup in the same scope clears it
 * again. The ConsoleHandler tests check which data-access log messages reach the program's log and
 * in what form.
 */
#include "marovex/MZXMLConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "ConverterTestSupport.h"
#include "calibration/CalibratorCbxReader.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "marovex/ConsoleHandler.h"
#include "marovex/WriterCommon.h"
#include "qadodef/QADOLog.h"
#include "qadotesting/TestAnalysis.h"
#include "qadotesting/TestOpeners.h"
#include "testsupport/CbxBuilder.h"
#include "testsupport/FailingAllocation.h"
#include "ztl/RegistryHelper.h"

namespace KVRA::MRV {
namespace converter_setup_test {

using TEST::RecordingLog;
using testsupport::ScopedEnv;
using TEST::TempDir;

// The parent folders are made first because an ofstream does not create them; with the default
// empty `bytes` the file only has to exist for the converter to accept the path.
void Touch(const std::filesystem::path& path, const std::string& bytes = {})
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/// A calibrator file whose version the reader refuses with an exception, so its discovery shows.
const std::string kRefusedCalibrator{'\x01', '\0', '\0', '\0', '\0', '\0', '\0', '\0'};

/// The lines a log recorded, one a line.
std::string Printed(const RecordingLog& log)
{
    // Used to attach everything the log recorded to a failing expectation's message.
    std::string text;
    for (const auto& [line, type] : log.lines) {
        text += line + "\n";
    }
    return text;
}

class ConverterSetupTest : public TEST::SettingsStoreTest {
protected:
    // Logger, precision and descriptor are process-wide, so each test starts and ends with them
    // reset; otherwise a value set by one test would show up in the expectations of the next.
    void SetUp() override { ResetWriterState(); }
    void TearDown() override { ResetWriterState(); }

    /// Serves an in-memory analysis of the flavour for every path of that format id.
    void ServeAnalysis(std::int32_t flavour, bool enhancedMSMS = true)
    {
        QADO::TESTING::TestAnalysisConfig config = QADO::TESTING::MakeTestConfig(flavour);
        config.enhancedMSMS = enhancedMSMS;
        const auto analysis = QADO::TESTING::CreateTestAnalysis(config);
        // The opener returns the same shared analysis for any path of that format id. ASSERT_TRUE
        // in a void helper leaves only the helper, not the test.
        ASSERT_TRUE(QADO::TESTING::SetTestOpener(flavour, [analysis](const std::string&) { return analysis; }));
    }

    // The same pointer must come back from GetGlobalLogger() after construction (see the first
    // test).
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

struct OpenerCleanup {
    // Clears every registered opener when the scope ends, so each loop case below starts with none
    // registered.
    ~OpenerCleanup() { QADO::TESTING::ClearTestOpeners(); }
};

TEST_F(ConverterSetupTest, FirstRunWritesTheDefaultsAndSetsTheProcessValues)
{
    OpenerCleanup cleanup;
    ServeAnalysis(16);
    const std::filesystem::path analysisFile = dir.Path() / "run.d" / "analysis.tqf";
    Touch(analysisFile);

    // The store starts empty here, so the four switches read below are the defaults the
    // constructor wrote: 1, 1, 1 and 0.
    const MZXMLConverter converter(analysisFile.string(), 0, log, true);
    EXPECT_EQ(Stored("UseEnhancedMSMS"), 1U);
    EXPECT_EQ(Stored("UseRecalibratedSpectra"), 1U);
    EXPECT_EQ(Stored("UseRecalibratedPrecursor"), 1U);
    EXPECT_EQ(Stored("ExportPrecision64Bit"), 0U);

    EXPECT_EQ(converter.analysisKind, 16);
    EXPECT_TRUE(converter.useRecalibratedSpectra);
    EXPECT_TRUE(converter.useRecalibratedPrecursor);
    EXPECT_TRUE(converter.useEnhancedMSMS);
    EXPECT_EQ(converter.fileName, "analysis.tqf");
    EXPECT_EQ(converter.fullPath, analysisFile.string());
    EXPECT_TRUE(converter.analysis);
    ASSERT_TRUE(converter.calibratorReader);
    EXPECT_FALSE(converter.calibratorReader->isOpen());
    EXPECT_EQ(converter.spectrumCount, 0);
    EXPECT_EQ(converter.GetMode(), 0);
    EXPECT_TRUE(converter.GetRawFlag());
    EXPECT_FALSE(converter.GetProfile());
    // The stored 0 for ExportPrecision64Bit turns 64-bit precision off, and no output descriptor
    // is set yet (-1).
    EXPECT_EQ(GetGlobalLogger(), log);
    EXPECT_FALSE(GetPrecision64());
    EXPECT_EQ(GetOutputDescriptor(), -1);

    // Both opening lines are logged with type 0, and nothing else is logged.
    EXPECT_EQ(log->lines, (std::vector<std::pair<std::string, int>>{
                              {"Opening analysis " + analysisFile.string() + "...", 0},
                              {" Analysis opened successfully.", 0}}));
}

TEST_F(ConverterSetupTest, SwitchesFollowTheRegistryAndTheAnalysisKind)
{
    struct Case {
        std::int32_t flavour;
        const char* fileName;
        std::uint32_t stored;  // every switch
        bool enhancedRecords;
        bool recalibrated;
        bool enhanced;
        bool precision64;
    };
    // `stored` goes into all four switches. Trace of the first case: flavour 256 with 1 stored
    // gives recalibration off, enhanced MS/MS on and 64-bit precision on, because recalibration is
    // refused outside the container.
    const std::vector<Case> cases{
        {256, "analysis.zek", 1, true, false, true, true},    // no recalibration outside the container
        {16, "analysis.tqf", 1, false, true, false, true},    // no enhanced records in the analysis
        {16, "analysis.tqf", 0, true, false, false, false},   // switched off
        {1, "TRN", 1, true, false, false, true},              // no summary table, no enhanced records
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        OpenerCleanup cleanup;
        ServeAnalysis(c.flavour, c.enhancedRecords);
        for (const char* name : {"UseEnhancedMSMS", "UseRecalibratedSpectra", "UseRecalibratedPrecursor",
                                 "ExportPrecision64Bit"}) {
            Store(name, c.stored);
        }
        const std::filesystem::path analysisFile = dir.Path() / "kinds" / c.fileName;
        Touch(analysisFile);
        // With a null logger the converter still installs one, checked just below.
        const MZXMLConverter converter(analysisFile.string(), 1, nullptr, false);
        EXPECT_EQ(converter.analysisKind, c.flavour);
        EXPECT_EQ(converter.useRecalibratedSpectra, c.recalibrated);
        EXPECT_EQ(converter.useRecalibratedPrecursor, c.recalibrated);
        EXPECT_EQ(converter.useEnhancedMSMS, c.enhanced);
        EXPECT_EQ(GetPrecision64(), c.precision64);
        EXPECT_TRUE(converter.GetLogger());  // a silent logger stands in
        // The folder is removed so the next case's file is made fresh.
        std::filesystem::remove_all(dir.Path() / "kinds");
    }
}

TEST_F(ConverterSetupTest, UnreachableRegistryTurnsTheSwitchesOff)
{
    OpenerCleanup cleanup;
    ServeAnalysis(16);
    // A directory in place of the store file cannot be read.
    std::filesystem::create_directories(dir.Path() / "store.d");
    const ScopedEnv unreachable("MAROVEX_REGISTRY_USER", (dir.Path() / "store.d").string());
    SetPrecision64(true);
    const std::filesystem::path analysisFile = dir.Path() / "analysis.tqf";
    Touch(analysisFile);
    const MZXMLConverter converter(analysisFile.string(), 0, log, false);
    EXPECT_FALSE(converter.useEnhancedMSMS);
    EXPECT_FALSE(converter.useRecalibratedSpectra);
    EXPECT_FALSE(converter.useRecalibratedPrecursor);
    EXPECT_FALSE(GetPrecision64());
}

TEST_F(ConverterSetupTest, CalibratorFileIsLookedForBesideAFileOrInsideADirectory)
{
    struct Case {
        const char* name;
        const char* analysisPath;  // relative to the temporary directory
        const char* calibrator;    // where the refused calibrator file lies
        bool found;
    };
    // Only a calibrator beside the analysis file, or inside the directory that is given, counts;
    // its name matches in any letter case.
    const std::vector<Case> cases{
        {"beside the analysis file", "run.d/analysis.tqf", "run.d/Calibrator.cbx", true},
        {"any letter case", "run.d/analysis.tqf", "run.d/CALIBRATOR.CBX", true},
        {"not above the analysis directory", "run.d/analysis.tqf", "Calibrator.cbx", false},
        {"inside a directory path", "run.d", "run.d/Calibrator.cbx", true},
        {"not beside a directory path", "run.d", "Calibrator.cbx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerCleanup cleanup;
        ServeAnalysis(16);
        const std::filesystem::path root = dir.Path() / "calibrator";
        Touch(root / "run.d" / "analysis.tqf");
        Touch(root / c.calibrator, kRefusedCalibrator);
        const std::string path = (root / c.analysisPath).string();
        // A file that is found but cannot be used is said in a warning; the set-up goes on.
        log->lines.clear();
        // An unreadable calibrator must not stop construction; it only produces the warning
        // checked below.
        EXPECT_NO_THROW(MZXMLConverter(path, 0, log, false));
        EXPECT_EQ(log->Contains("WARNING: the recalibration file " + (root / c.calibrator).string() +
                                " is not used: it cannot be read (Untested code path.)"),
                  c.found);
        std::filesystem::remove_all(root);
    }
}

// A recalibration file that is read while the machine runs short of memory is not passed over as one that cannot be
// read: the set-up ends with the shortage, or the file is in use, whichever allocation fails.
TEST_F(ConverterSetupTest, ARecalibrationFileReadWhileMemoryRunsShortIsNeverPassedOver)
{
    OpenerCleanup cleanup;
    ServeAnalysis(16);
    Store("UseRecalibratedSpectra", 1);
    const std::filesystem::path analysisFile = dir.Path() / "run.d" / "analysis.tqf";
    Touch(analysisFile);
    namespace B = testsupport::cbx;
    const auto serialization = kvra::calibration::createCalibrationTransformatorFactorySerialization();
    const auto reference = kvra::calibration::createCalibrationTransformatorFactory()->createTransformator(
        std::make_shared<kvra::calibration::Constants::CalibrationConstantsFunctionalTOF1>(0.25, 1010.0, 0.0),
        std::make_shared<kvra::calibration::Constants::CalibrationConstantsPhysicalTOF>(0.0, 1.0));
    // Builds a Calibrator.cbx holding one reference calibrator with a TOF transformator, so that a
    // healthy reader opens it.
    const B::Content references = B::ReferenceCalibrators(
        {0, 3}, {B::ReferenceEntry({0, 3}, 0, 0, B::TransformatorRecord({1, 0}, B::Blob(serialization, reference)))});
    B::WriteFile(analysisFile.parent_path() / "Calibrator.cbx",
                 B::FileBytes(B::RecordBytes(
                     B::Organizer(B::Spec({1, 2}, references, B::LockMassManager({1, 1}, {}), false)))));
    {
        // Baseline: without memory failures the file must open, or the loop below would prove
        // nothing.
        const MZXMLConverter healthy(analysisFile.string(), 0, log, false);
        ASSERT_TRUE(healthy.calibratorReader && healthy.calibratorReader->isOpen()) << Printed(*log);
    }
    std::size_t failed = 0;
    // Allocation n fails in each round. The loop ends at the first n that construction never
    // reaches, because it needed fewer allocations. Each round must either throw, counted in
    // `failed`, or finish with the calibrator open and no "is not used" warning.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        log->lines.clear();
        bool reached = false;
        try {
            const testsupport::FailingAllocation failing(n);
            try {
                const MZXMLConverter converter(analysisFile.string(), 0, log, false);
                reached = failing.Reached();
                EXPECT_TRUE(converter.calibratorReader && converter.calibratorReader->isOpen()) << Printed(*log);
                EXPECT_FALSE(log->Contains("is not used")) << Printed(*log);
            } catch (...) {
                reached = failing.Reached();
                ++failed;
            }
        } catch (...) {
            ADD_FAILURE() << "the failed allocation reached the test";
        }
        if (!reached) {
            break;
        }
    }
    // At least one failed allocation must have surfaced as an exception; otherwise the guard never
    // hit the set-up.
    EXPECT_GT(failed, 0u);
}

TEST_F(ConverterSetupTest, CsvModeOpensSilentlyAndUnknownModesBecomeInvalid)
{
    OpenerCleanup cleanup;
    ServeAnalysis(16);
    const std::filesystem::path analysisFile = dir.Path() / "analysis.tqf";
    Touch(analysisFile);
    const MZXMLConverter csv(analysisFile.string(), 4, log, false);
    // Mode 4 suppresses even the two opening lines that mode 0 logs.
    EXPECT_TRUE(log->lines.empty());
    EXPECT_EQ(csv.GetMode(), 4);
    // Mode 100 is kept and mode 7 becomes 255; modes 0 and 4 are kept, as the tests above show.
    EXPECT_EQ(MZXMLConverter(analysisFile.string(), 100, log, false).GetMode(), 100);
    EXPECT_EQ(MZXMLConverter(analysisFile.string(), 7, log, false).GetMode(), 255);
}

TEST_F(ConverterSetupTest, AnalysisThatCannotBeOpenedRaisesIdOne)
{
    OpenerCleanup cleanup;
    // An opener that returns a null analysis makes construction throw id 1, whose text is only the
    // file name.
    ASSERT_TRUE(QADO::TESTING::SetTestOpener(256, [](const std::string&) { return QADO::READ::IAcquiredDataPtr(); }));
    const std::filesystem::path analysisFile = dir.Path() / "empty.d" / "analysis.zek";
    Touch(analysisFile);
    try {
        MZXMLConverter converter(analysisFile.string(), 0, log, false);
        FAIL() << "no exception";
    } catch (const MZXMLException& error) {
        EXPECT_EQ(error.GetId(), 1);
        EXPECT_STREQ(error.what(), "analysis.zek");
    }
    // The error line the exception becomes is the one line of the fault.
    EXPECT_FALSE(log->Contains("ERROR: "));
}

TEST(ConsoleHandlerTest, DataAccessMessagesAreDropped)
{
    // Both streams are captured, and the level lets message-level entries through, yet neither the
    // error nor the message may print anything.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    QADO::CQADOLogHandler::SetHandler(std::make_shared<ConsoleHandler>());
    QADO::CQADOLogHandler::SetLevel(QADO::kQADOLogMessage);
    QADO::QADOLog::Log("a data-access message", QADO::kQADOLogError);
    QADO::QADOLog::Log("a data-access message", QADO::kQADOLogMessage);
    // The handler is removed before the captures are read, so later logging cannot go through it.
    QADO::CQADOLogHandler::SetHandler(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ConsoleHandlerTest, DataAccessWarningsArePrintedOnceThroughTheProgramsLog)
{
    // Warnings go to the program's logger with a "WARNING: " prefix and type LogInfo. A file
    // exception is written as "message (file: path)", a repeated warning is dropped, and
    // message-level entries are dropped.
    ResetWriterState();
    const auto log = std::make_shared<TEST::RecordingLog>();
    SetGlobalLogger(log);
    QADO::CQADOLogHandler::SetHandler(std::make_shared<ConsoleHandler>());
    QADO::CQADOLogHandler::SetLevel(QADO::kQADOLogMessage);
    QADO::QADOLog::Log("/data/analysis.tqf_xtr is missing", QADO::kQADOLogWarning);
    QADO::QADOLog::LogException(QADO::CQADOFileException(98, "reader", 1, "/data/calib.bin", "could not read it"),
                                QADO::kQADOLogWarning);
    QADO::QADOLog::Log("/data/analysis.tqf_xtr is missing", QADO::kQADOLogWarning);  // once is enough
    QADO::QADOLog::Log("a message", QADO::kQADOLogMessage);
    QADO::CQADOLogHandler::SetHandler(nullptr);
    // Reset before comparing, so the recording logger does not stay global if an expectation
    // fails.
    ResetWriterState();
    const std::vector<std::pair<std::string, int>> expected{
        {"WARNING: /data/analysis.tqf_xtr is missing", LogInfo},
        {"WARNING: could not read it (file: /data/calib.bin)", LogInfo},
    };
    EXPECT_EQ(log->lines, expected);
}

}  // namespace converter_setup_test
}  // namespace KVRA::MRV
