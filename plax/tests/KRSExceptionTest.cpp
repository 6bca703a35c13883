/*
 * Tests the rotating error ids, the text store and the message formatting of the KRS exceptions,
 * and how warnings reach the installed function proxy. Every error goes through ThrowKRS, which
 * hands the full code, including an id, to the exception and stores up to five texts under that
 * code. The id counter and the text store are process-wide, so the fixture resets them and
 * installs a null proxy around each test. Proxies are installed by raw pointer and must outlive
 * their use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plax/krs_dorvel/FunctionProxy.h"
#include "plax/krs_dorvel/KRSException.h"
#include "DorvelTestSupport.h"

namespace krs_exception_test {

namespace {

using namespace Dorvel;
using dorveltest::RecordingProxy;

// Fresh ids and no proxy for every test; a recording proxy where reports matter.
class KRSExceptionTest : public ::testing::Test {
protected:
    // Reset before each test so that the first error of every test gets id 1.
    void SetUp() override
    {
        CKRSException::ResetTexts();
        SetFunctionProxy(&m_null);
    }
    void TearDown() override
    {
        // The proxy is unhooked before m_null is destroyed, which leaves no dangling pointer for
        // the next test.
        SetFunctionProxy(nullptr);
        CKRSException::ResetTexts();
    }

    // Throws and then returns a caught copy, so tests can inspect it as a value. The logic_error
    // only fires if ThrowKRS returns normally.
    CKRSException Raise(std::uint32_t number, const std::string& m1 = {}, const std::string& m2 = {})
    {
        try {
            ThrowKRS(number, ZTL_SOURCE_LOCATION, m1, m2);
        } catch (const CKRSException& error) {
            return error;
        }
        throw std::logic_error("not raised");
    }

    CNullFunctionProxy m_null;
};


TEST_F(KRSExceptionTest, FullCodeCarriesTheRotatingId)
{
    const CKRSException first = Raise(KRS_NOT_FOUND);
    // The full code is the base 0xC4000000 OR the id shifted by 9 OR the number: id 1 gives 0x200
    // | 0x38 = 0xC4000238. GetCode and GetErrorNumber drop the id bits.
    EXPECT_EQ(first.GetFullCode(), 0xC4000238u);
    EXPECT_EQ(first.GetCode(), static_cast<std::int32_t>(0xC4000038u));
    EXPECT_EQ(first.GetErrorNumber(), 0x38u);
    EXPECT_EQ(first.GetClassName(), "CKRSException");
    EXPECT_EQ(Raise(KRS_NOT_FOUND).GetFullCode(), 0xC4000438u);

    // Ids 3 to 127 are used up here, so the next error wraps around to id 1 and never uses 0.
    for (int i = 3; i <= 127; ++i) {
        Raise(KRS_NOT_UNIQUE);
    }
    EXPECT_EQ(Raise(KRS_NOT_UNIQUE).GetFullCode(), 0xC4000000u | (1u << 9) | 0x39u);
}

TEST_F(KRSExceptionTest, TextsOfTheLastThirtyErrorsAreKept)
{
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < 31; ++i) {
        codes.push_back(Raise(KRS_BLOCK_HEADER, "text " + std::to_string(i)).GetFullCode());
    }
    // With 31 errors and room for 30, the oldest entry, id 1, has lost its texts, while id 2
    // onwards keep theirs.
    EXPECT_EQ(CKRSException::LookupTexts(codes[0]).m[0], "");
    EXPECT_EQ(CKRSException::LookupTexts(codes[1]).m[0], "text 1");
    EXPECT_EQ(CKRSException::LookupTexts(codes[30]).m[0], "text 30");
    EXPECT_NE(CKRSException::LookupTexts(codes[30]).line, -1);
    // Id 0 is never issued, so a lookup finds nothing.
    EXPECT_EQ(CKRSException::LookupTexts(0xC400003Cu).m[0], "");   // id 0

    // Once the ids wrap, an id's texts are those of its latest error.
    for (int i = 31; i < 127 + 5; ++i) {
        codes.push_back(Raise(KRS_BLOCK_HEADER, "text " + std::to_string(i)).GetFullCode());
    }
    // Entry 127 wraps back to id 1, the code of entry 0, and its lookup now returns the newer
    // texts.
    EXPECT_EQ(codes[127], codes[0]);
    EXPECT_EQ(CKRSException::LookupTexts(codes[127]).m[0], "text 127");
}

TEST_F(KRSExceptionTest, NullProxyMessages)
{
    const CKRSException error = Raise(KRS_BLOCK_HEADER, "read error", "C:\\a\\analysis.zek");
    // A raised error's message always lists all five text slots, even when they are empty. The
    // null proxy's FormatMessage lists only the arguments that were passed.
    EXPECT_EQ(error.GetMessage(),
              "code: C400003C, m1: 'read error', m2: 'C:\\a\\analysis.zek', m3: '', m4: '', m5: ''");
    EXPECT_EQ(CKRSException::GetMessageText(error.GetFullCode()), error.GetMessage());
    EXPECT_NE(std::string(error.what()).find("CKRSException::code: C400003C"), std::string::npos);

    CNullFunctionProxy proxy;
    EXPECT_EQ(proxy.FormatMessage(0xC4000002u), "code: C4000002");
    EXPECT_EQ(proxy.FormatMessage(0xC4000002u, "a"), "code: C4000002, m1: 'a'");
    EXPECT_EQ(proxy.FormatMessage(0xC4000002u, "a", "b"), "code: C4000002, m1: 'a', m2: 'b'");
    // The null proxy hands back the given default text and the third argument unchanged.
    EXPECT_EQ(proxy.TranslateText(1, 2, "x"), "x");
    EXPECT_EQ(proxy.LookupValue(1, 2, 3), 3u);
    EXPECT_FALSE(proxy.WantsReports());
}

TEST_F(KRSExceptionTest, ReportsGoToAProxyThatWantsThem)
{
    RecordingProxy proxy;
    proxy.wants = true;
    SetFunctionProxy(&proxy);
    Raise(KRS_FILE_HEADER, "d/analysis.zek");
    ASSERT_EQ(proxy.warnings.size(), 1u);
    EXPECT_EQ(proxy.warnings[0], "code: C4000040, m1: 'd/analysis.zek', m2: '', m3: '', m4: '', m5: ''");

    // Once the proxy stops asking for reports, raising still works but records nothing.
    proxy.wants = false;
    Raise(KRS_FILE_HEADER);
    EXPECT_EQ(proxy.warnings.size(), 1u);

    // Without any proxy the store formats and discards like the null proxy.
    SetFunctionProxy(nullptr);
    EXPECT_EQ(Raise(KRS_NOT_FOUND).GetMessage(), "code: C4000038, m1: '', m2: '', m3: '', m4: '', m5: ''");
    EXPECT_NO_THROW(ProxyReportWarning("nobody listens"));
}

TEST_F(KRSExceptionTest, EveryErrorTheStoreRaisesIsDescribed)
{
    for (const std::uint32_t number :
         {KRS_NO_SUMMARIES, KRS_FILE_CHANGED, KRS_WILDCARD_IN_DIRECTORY, KRS_NOT_FOUND, KRS_NOT_UNIQUE,
          KRS_SESSION_HEADER, KRS_SESSION_HEADER_WRITE, KRS_BLOCK_HEADER, KRS_BLOCK_DATA, KRS_BLOCK_WRITE,
          KRS_FILE_HEADER, KRS_PLATFORM_FILE_ERROR, KRS_IS_DIRECTORY, KRS_READ_ONLY, KRS_MISSING_FILE,
          KRS_BLOCK_TOO_SHORT, KRS_DISK_FULL}) {
        EXPECT_FALSE(DescribeKRSError(number).empty()) << number;
        // Id bits are ignored, so any id yields the same description as the bare number.
        EXPECT_EQ(DescribeKRSError(kKRSCodeBase | (5u << 9) | number), DescribeKRSError(number)) << number;
    }
    EXPECT_EQ(DescribeKRSError(KRS_NOT_FOUND), "a block the reader needs is not in the store");
    // An unknown number gets an empty description.
    EXPECT_EQ(DescribeKRSError(0x01), "");
}

TEST_F(KRSExceptionTest, CodeZeroJoinsTheTexts)
{
    // Code 0 has no stored texts, so only the four spaces that separate the five empty slots
    // remain.
    EXPECT_EQ(CKRSException::GetMessageText(0), "    ");
}

}  // namespace

}  // namespace krs_exception_test
