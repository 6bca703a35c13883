/*
 * Tests READ::IAcquiredData::Open, which works out the format from the path, hands the path to the
 * opener registered for that format, and passes on its result or its error. The fixture writes
 * files into a temporary folder and clears test openers after each test, so an opener installed
 * with SetTestOpener for id 16 (which these tests pair with analysis.tqf names) does not carry
 * over into the next test. The path cases cover empty folders, folders named like files, dangling
 * links and CSV files, each of which must raise a factory error naming the path. The last test
 * drives ReadRegistry and WriteRegistry directly and shows that the first registration of an id
 * stays.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadotesting/TestAnalysis.h"
#include "qadotesting/TestOpeners.h"
#include "testsupport/TempDir.h"

namespace open_analysis_test {

namespace {

using namespace KVRA::QADO;
namespace fs = std::filesystem;

class OpenAnalysisTest : public ::testing::Test {
protected:
    // Frees id 16 again after each fixture test; ModuleRegistryTest has no fixture and clears its
    // own opener.
    void TearDown() override { TESTING::ClearTestOpeners(); }

    // Writes one byte, "x"; the returned path is what the tests compare with the path the opener
    // receives.
    std::string MakeFile(const std::string& name) const { return m_temp.Write(name, "x"); }

    testsupport::TempDir m_temp{"qadogeneric-open"};
    // m_temp is declared before m_dir and members are initialised in declaration order, so this
    // reference binds to a path that already exists.
    const fs::path& m_dir = m_temp.Path();
};

TEST_F(OpenAnalysisTest, ReturnsWhatTheOpenerOfTheDetectedFormatReturns)
{
    const READ::IAcquiredDataPtr analysis = TESTING::CreateTestAnalysis(TESTING::MakeTestConfig(16));
    std::string seenPath;
    // SetTestOpener answers false when the id is already taken (see the last test), so the test
    // stops here if another opener holds 16.
    ASSERT_TRUE(TESTING::SetTestOpener(16, [&](const std::string& path) {
        seenPath = path;
        return analysis;
    }));

    // Both spellings reach the same opener, so detection ignores the letter case of the file name.
    for (const char* name : {"ANALYSIS.TQF", "analysis.tqf"}) {
        SCOPED_TRACE(name);
        const std::string path = MakeFile(name);
        EXPECT_EQ(READ::IAcquiredData::Open(path), analysis);
        EXPECT_EQ(seenPath, path);
    }
}

TEST_F(OpenAnalysisTest, EmptyResultOfTheOpenerIsPassedOn)
{
    TESTING::SetTestOpener(16, [](const std::string&) { return READ::IAcquiredDataPtr(); });
    // An empty pointer from the opener comes back from Open unchanged rather than being turned
    // into an error.
    EXPECT_EQ(READ::IAcquiredData::Open(MakeFile("Analysis.Tqf")), nullptr);
}

TEST_F(OpenAnalysisTest, PathsWithoutModuleGiveFactoryErrors)
{
    // Each names the path and says what is wrong with it.
    struct Case {
        std::string path;
        std::int32_t code;
        std::string problem;
    };
    // These folders each hold something named like an analysis entry that is unusable, so the
    // message must go on to name that entry and what is wrong with it.
    std::filesystem::create_directories(m_dir / "empty.d");
    std::filesystem::create_directories(m_dir / "x.d" / "analysis.tqf");
    std::filesystem::create_directories(m_dir / "zek.d" / "analysis.zek");
    std::filesystem::create_directories(m_dir / "set" / "1" / "TRN");
    std::filesystem::create_directories(m_dir / "link.d");
    // The link target "gone" is never created, so the link dangles.
    std::filesystem::create_symlink("gone", m_dir / "link.d" / "Analysis.ZEK");
    std::filesystem::create_directories(m_dir / "csv.d");
    std::ofstream(m_dir / "csv.d" / "notes.CSV").put('\n');
    // A folder's message is holdsNone followed, when an inner entry explains the failure, by ": ",
    // that entry's path and its problem; a folder whose only finding is a CSV file takes code 51
    // from it instead of 48.
    const std::string holdsNone = " holds no analysis (neither analysis.tqf nor analysis.zek in it, no trn below it)";
    const Case cases[] = {
        {MakeFile("peaks.csv"), 51, " is a CSV file, a kind that no module of this program reads"},
        {(m_dir / "csv.d").string(), 51,
         holdsNone + ": " + (m_dir / "csv.d" / "notes.CSV").string() +
             " is a CSV file, a kind that no module of this program reads"},
        {MakeFile("notes.txt"), 48,
         " is not an analysis file of a kind this program reads (analysis.tqf, analysis.zek, or trn or k1 of a KORIN "
         "file set)"},
        {(m_dir / "empty.d").string(), 48, holdsNone},
        {(m_dir / "x.d" / "analysis.tqf").string(), 48, " is a folder, not a file"},
        {(m_dir / "x.d").string(), 48,
         holdsNone + ": " + (m_dir / "x.d" / "analysis.tqf").string() + " is a folder, not a file"},
        {(m_dir / "zek.d").string(), 48,
         holdsNone + ": " + (m_dir / "zek.d" / "analysis.zek").string() + " is a folder, not a file"},
        {(m_dir / "link.d").string(), 48,
         holdsNone + ": " + (m_dir / "link.d" / "Analysis.ZEK").string() + " is a symbolic link to nothing"},
        {(m_dir / "set").string(), 48,
         holdsNone + ": " + (m_dir / "set" / "1" / "TRN").string() + " is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // A trailing "/" is appended, yet the expected message names the path without it, so
            // Open must drop that separator before reporting.
            READ::IAcquiredData::Open(c.path + "/");
            FAIL() << "no exception";
        } catch (const CQADOFactoryException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_EQ(e.what(), c.path + c.problem);
            EXPECT_EQ(e.GetSourceFile(), "readinterfaces");
        }
    }
}

TEST_F(OpenAnalysisTest, MissingPathIsAFileError)
{
    // A path whose parent folder does not exist raises a file error, code 120, naming the full
    // path, not a factory error.
    const std::string path = (m_dir / "missing" / "ANALYSIS.TQF").string();
    try {
        READ::IAcquiredData::Open(path);
        FAIL() << "no exception";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 120);
        EXPECT_EQ(e.GetFileName(), path);
    }
}

TEST_F(OpenAnalysisTest, ForeignErrorOfTheOpenerBecomesCodeZero)
{
    TESTING::SetTestOpener(16, [](const std::string&) -> READ::IAcquiredDataPtr {
        throw std::runtime_error("disk on fire");
    });
    try {
        READ::IAcquiredData::Open(MakeFile("ANALYSIS.TQF"));
        FAIL() << "no exception";
    } catch (const CQADOBaseException& e) {
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_STREQ(e.what(), "READ::IAcquiredData::Open");
        EXPECT_EQ(e.GetLine(), 41);
        // The original error stays reachable.
        try {
            // rethrow_if_nested rethrows the wrapped original only when e carries one; otherwise
            // it returns and the FAIL fires.
            std::rethrow_if_nested(e);
            FAIL() << "nothing nested";
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "disk on fire");
        }
    }
}

TEST_F(OpenAnalysisTest, DataAccessErrorOfTheOpenerKeepsTypeAndCode)
{
    TESTING::SetTestOpener(16, [](const std::string&) -> READ::IAcquiredDataPtr {
        // A content error from the opener is not wrapped: its type, code and text arrive
        // unchanged.
        throw CQADOContentException(136, "module", 7, "broken content");
    });
    try {
        READ::IAcquiredData::Open(MakeFile("ANALYSIS.TQF"));
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 136);
        EXPECT_STREQ(e.what(), "broken content");
    }
}

TEST(ModuleRegistryTest, FirstRegistrationOfAnIdStays)
{
    constexpr std::int32_t kId = 7001;
    const READ::IAcquiredDataPtr first = TESTING::CreateTestAnalysis(TESTING::MakeTestConfig(16));
    const READ::IAcquiredDataPtr second = TESTING::CreateTestAnalysis(TESTING::MakeTestConfig(16));
    // The second registration under the same id is ignored, so `first` answers.
    ReadRegistry::Instance().RegisterAcquiredData([first](const std::string&) { return first; }, kId);
    ReadRegistry::Instance().RegisterAcquiredData([second](const std::string&) { return second; }, kId);
    EXPECT_EQ(ReadRegistry::Instance().GetAcquiredData(kId)("x"), first);
    // An id with nothing registered gives an empty function, which converts to false.
    EXPECT_FALSE(ReadRegistry::Instance().GetAcquiredData(kId + 1));

    // Being static, `used` can be written by the lambdas, which capture nothing, and it records
    // which of them ran: 1 means the first.
    static int used = 0;
    WriteRegistry::Instance().RegisterAcquiredData(
        [](const std::string&, std::int32_t, std::int32_t) {
            used = 1;
            return WRITE::IAcquiredDataPtr();
        },
        kId);
    WriteRegistry::Instance().RegisterAcquiredData(
        [](const std::string&, std::int32_t, std::int32_t) {
            used = 2;
            return WRITE::IAcquiredDataPtr();
        },
        kId);
    WriteRegistry::Instance().GetAcquiredData(kId)("x", 0, 0);
    EXPECT_EQ(used, 1);
    // Registering acquired-data writers leaves the processed-data slot of the same id empty.
    EXPECT_FALSE(WriteRegistry::Instance().GetProcessedData(kId));

    // A test opener cannot displace a module registered before it, and says so.
    EXPECT_FALSE(TESTING::SetTestOpener(kId, [](const std::string&) { return READ::IAcquiredDataPtr(); }));
    EXPECT_EQ(ReadRegistry::Instance().GetAcquiredData(kId)("x"), first);
    // This test has no fixture TearDown, so it clears its openers itself.
    TESTING::ClearTestOpeners();
}

}  // namespace

}  // namespace open_analysis_test
