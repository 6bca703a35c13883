/*
 * Checks the byte layout of the compiled parameter table and CTarvelPar's lookups, stores, saved
 * files and value texts. The fixture copies the compiled table and selects the copy, so stores in
 * one test change only that copy and never the shared table. Helpers decode a looked-up record's
 * value as a little-endian integer, a float or a terminated string, and the layout test walks
 * 32-byte rows and then the variable-size value area by raw offsets.
 */
#include "korinio/ParameterTable.h"
#include "korinio/TarvelPar.h"

#include "testsupport/TempDir.h"
#include "ztl/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace parameter_table_test {

using namespace KVRA::KORINIO;
using KVRA::ZTL::GENERIC::DecodeLittleEndian;

namespace {

// Reads the little-endian 32-bit word at a byte offset into the table.
std::uint32_t Word(const ParameterTable& table, std::size_t offset)
{
    return DecodeLittleEndian<std::uint32_t>(table.data() + offset);
}

// Names take at most 8 bytes; strnlen stops at a terminator if one comes sooner.
std::string NameAt(const ParameterTable& table, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(table.data() + offset), ::strnlen(reinterpret_cast<const char*>(table.data() + offset), 8));
}

class ParameterAccessTest : public ::testing::Test {
protected:
    // selectTable gets this fixture's own copy, so values stored in a test start from fresh
    // defaults each time.
    ParameterAccessTest() { m_par.selectTable(&m_table); }

    std::int32_t Int(const char* name) const { return DecodeLittleEndian<std::int32_t>(m_par.GetParDef(name).Value()); }
    float Float(const char* name) const { return DecodeLittleEndian<float>(m_par.GetParDef(name).Value()); }
    // Reads the value as a terminated C string, as text parameters are stored.
    std::string Text(const char* name) const { return reinterpret_cast<const char*>(m_par.GetParDef(name).Value()); }

    ParameterTable m_table = CompiledParameterTable();
    CTarvelPar m_par;
};

}  // namespace

// Rows are 32 bytes: row 0 is the "A000" header, rows 1 to 381 are parameters and row 382 is
// "Zzzz", so the value area starts at 383 * 32. The header's word 24 holds 383 and word 28 holds
// 77052, the offset of the final zero word in the 77056-byte table.
TEST(ParameterTable, LayoutSelfCheck)
{
    const ParameterTable& table = CompiledParameterTable();
    ASSERT_EQ(table.size(), 77056u);
    EXPECT_EQ(NameAt(table, 0), "A000");
    EXPECT_EQ(Word(table, 24), 383u);
    EXPECT_EQ(Word(table, 28), 77052u);

    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::uint32_t>> outOfLine;
    for (std::size_t row = 1; row <= 381; ++row) {
        const std::size_t at = row * 32;
        names.push_back(NameAt(table, at));
        // The flags word at row offset 12 must carry some domain bit; out-of-line rows hold "ZZ00"
        // with its terminator at offset 24 and their value size at offset 8.
        const std::uint32_t flags = Word(table, at + 12);
        EXPECT_NE(flags & kDomainMask, 0u) << names.back();
        if ((flags & kOutOfLine) != 0) {
            EXPECT_EQ(std::memcmp(table.data() + at + 24, "ZZ00", 5), 0) << names.back();
            outOfLine.emplace_back(names.back(), Word(table, at + 8));
        }
    }
    for (std::size_t i = 1; i < names.size(); ++i) {
        // strcmp order must rise strictly, so names are unique and sorted byte-wise, with upper
        // case before lower case.
        EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
    }
    EXPECT_EQ(NameAt(table, 382 * 32), "Zzzz");
    EXPECT_EQ(Word(table, 382 * 32 + 12) & kDomainMask, 0u);

    // One value-area entry per out-of-line parameter, in name order, then the end entry and four zeros.
    std::size_t pos = 383 * 32;
    for (const auto& [name, size] : outOfLine) {
        EXPECT_EQ(NameAt(table, pos), name);
        EXPECT_EQ(Word(table, pos + 8), size);
        // Each value-area entry is a 24-byte header followed by its value, so the next entry
        // starts 24 + size bytes later.
        pos += 24 + size;
    }
    EXPECT_EQ(NameAt(table, pos), "ENDE");
    EXPECT_EQ(Word(table, pos + 8), 4u);
    EXPECT_EQ(Word(table, pos + 12), 0u);
    // The "ENDE" entry is 24 bytes of header plus its 4-byte value, ending exactly at the final
    // word.
    EXPECT_EQ(pos + 28, 77052u);
    EXPECT_EQ(Word(table, 77052), 0u);
}

TEST_F(ParameterAccessTest, DefaultsAndLookups)
{
    EXPECT_EQ(Int("NS"), 16);
    EXPECT_EQ(Int("TD"), 8192);
    EXPECT_EQ(Int("MSDTAID"), -1);
    EXPECT_EQ(Float("AccE"), 20000.0f);
    EXPECT_EQ(Float("DW"), 0.08f);
    EXPECT_EQ(Text("Acquver"), "5.1.15");
    // WEND is a 4-element 32-bit integer array, so element 3 sits at byte 12; IN holds doubles,
    // element 31 at byte 248.
    EXPECT_EQ(Text("AUNM"), std::string(23, '\x01'));
    const ParRecord wend = m_par.GetParDef("WEND");
    ASSERT_TRUE(wend);
    EXPECT_EQ(wend.ElementCount(), 4u);
    EXPECT_EQ(DecodeLittleEndian<std::int32_t>(wend.Value() + 12), 30000);
    const ParRecord in = m_par.GetParDef("IN");
    EXPECT_EQ(DecodeLittleEndian<double>(in.Value() + 31 * 8), 0.001);
    EXPECT_FALSE(m_par.GetParDef("CurrSpecFile"));
    // Lookups are case-sensitive: "td" does not find "TD".
    EXPECT_FALSE(m_par.GetParDef("td"));

    // A value-initialized table fails the structure check; GetParDef prints the message to
    // standard output and returns an empty record.
    ParameterTable broken{};
    CTarvelPar other;
    other.selectTable(&broken);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(other.GetParDef("TD"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetParDef: invalid parameter structure p\n");
}

TEST_F(ParameterAccessTest, StoringValues)
{
    EXPECT_EQ(m_par.setParFromDouble("AccE", 20000.01, 0), 0);
    EXPECT_EQ(Float("AccE"), 20000.0f);
    EXPECT_EQ(m_par.setParFromDouble("AccE", 20000.1, 0), 0);
    EXPECT_EQ(Float("AccE"), 20000.1f);

    // The same "32K" stores 32768 in TD but 32000 in SI, so the suffix scale depends on the
    // parameter; "1M" gives 1048576 and "5n" gives 5e-9.
    EXPECT_EQ(m_par.setParFromText("TD", "32K", 0), 0);
    EXPECT_EQ(Int("TD"), 32768);
    EXPECT_EQ(m_par.setParFromText("SI", "32K", 0), 0);
    EXPECT_EQ(Int("SI"), 32000);
    EXPECT_EQ(m_par.setParFromText("TD", "1M", 0), 0);
    EXPECT_EQ(Int("TD"), 1048576);
    EXPECT_EQ(m_par.setParFromText("DW", "5n", 0), 0);
    EXPECT_EQ(Float("DW"), 5e-9f);
    EXPECT_EQ(m_par.setParFromText("NS", "5k ", 0), 0);  // a blank behind the suffix hides it
    EXPECT_EQ(Int("NS"), 5);

    const struct {
        const char* text;
        int value;
    } yesNo[] = {{"yes", 1}, {"no", 0}, {"1", 1}, {"on", 0}, {"True", 1}, {"", 0}};
    for (const auto& c : yesNo) {
        EXPECT_EQ(m_par.setParFromText("ANT", c.text, 0), 0);
        EXPECT_EQ(Int("ANT"), c.value) << c.text;
    }

    EXPECT_EQ(m_par.setParFromText("SPType", "2", 0), 0);
    EXPECT_EQ(Int("SPType"), 2);
    testing::internal::CaptureStderr();
    // A text that is not a number in an enumerated parameter still returns 0, but prints the
    // message and stores -1.
    EXPECT_EQ(m_par.setParFromText("SPType", "TOF", 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CTarvelPar::getEnuOrd(), missing initialization\n");
    EXPECT_EQ(Int("SPType"), -1);

    // A 300-character text is cut to 207 characters; "<x>" is stored as given.
    EXPECT_EQ(m_par.setParFromText("SMPNAM", std::string(300, 'a').c_str(), 0), 0);
    EXPECT_EQ(Text("SMPNAM"), std::string(207, 'a'));
    EXPECT_EQ(m_par.setParFromText("SMPNAM", "<x>", 0), 0);
    EXPECT_EQ(Text("SMPNAM"), "<x>");
    EXPECT_EQ(m_par.setParFromText("CurrSpecFile", "x", 0), -1);

    // Doubles are rounded half away from zero when stored in an integer: 2.5 gives 3 and -2.5
    // gives -3.
    EXPECT_EQ(m_par.setParFromDouble("NS", 2.5, 0), 0);
    EXPECT_EQ(Int("NS"), 3);
    EXPECT_EQ(m_par.setParFromDouble("NS", -2.5, 0), 0);
    EXPECT_EQ(Int("NS"), -3);
    EXPECT_EQ(m_par.setParFromDouble("NS", 1e12, 0), 0);  // saturates instead of wrapping
    EXPECT_EQ(Int("NS"), 2147483647);

    // Array elements; an index beyond the value stores nothing.
    EXPECT_EQ(m_par.setParFromDouble("WEND", 7, 3), 0);
    EXPECT_EQ(DecodeLittleEndian<std::int32_t>(m_par.GetParDef("WEND").Value() + 12), 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_par.setParFromDouble("WEND", 7, 4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetIdxByteOffset: index (4) out of range for parameter WEND\n");
}

TEST_F(ParameterAccessTest, SavedParameterFile)
{
    testsupport::TempDir dir;
    const std::string mpar = dir.File("mpar");
    // Savepar returns the number of "##$" records written; with the last argument true, a
    // companion with "s" added holds the same text.
    const int written = m_par.Savepar(mpar.c_str(), "$MPAR", true);
    const std::string text = testsupport::TempDir::Read(mpar);
    EXPECT_EQ(testsupport::TempDir::Read(mpar + "s"), text);
    EXPECT_EQ(text.rfind("##TITLE=  KORIN Parameter file\r\n##JCAMPDX=  5.0\r\n", 0), 0u);
    EXPECT_NE(text.find("##ORIGIN=  KORIN, Tarvel-Fennorak\r\n"), std::string::npos);
    EXPECT_NE(text.find("##.IONIZATION MODE=  LD+\r\n##$"), std::string::npos);
    // DW's float 0.08f prints as 0.079999998; arrays print "(0..n)" and then their values, 8 per
    // line, so CALME's 16 values take two lines.
    for (const char* line : {"##$NS= 16 \r\n", "##$DW= 0.079999998 \r\n", "##$ANT= no \r\n", "##$ACQMETH= <> \r\n",
                             "##$WEND= (0..3) \r\n30000 30000 30000 30000 \r\n",
                             "##$CALME= (0..15) \r\n0 0 0 0 0 0 0 0 \r\n0 0 0 0 0 0 0 0 \r\n##$"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.substr(text.size() - 10), "##END=\r\n\r\n");
    EXPECT_EQ(text.find("##$SI="), std::string::npos);  // a processing parameter
    // Scalars in name order first, then texts and arrays.
    EXPECT_LT(text.find("##$YMIN_a="), text.find("##$ACQMETH="));

    std::size_t records = 0;
    for (std::size_t at = text.find("##$"); at != std::string::npos; at = text.find("##$", at + 3)) {
        ++records;
    }
    EXPECT_EQ(written, static_cast<int>(records));

    const std::string all = dir.File("all");
    // "$ALL" writes all 381 parameters once each; the set insertion below fails on any repeated
    // name.
    EXPECT_EQ(m_par.Savepar(all.c_str(), "$ALL", false), 381);
    const std::string allText = testsupport::TempDir::Read(all);
    std::set<std::string> names;
    for (std::size_t at = allText.find("##$"); at != std::string::npos; at = allText.find("##$", at + 3)) {
        EXPECT_TRUE(names.insert(allText.substr(at + 3, allText.find('=', at) - at - 3)).second);
    }
    EXPECT_EQ(names.size(), 381u);

    const std::string none = dir.File("none");
    // Without the leading "$" the selector matches nothing, yet the file is still closed with
    // "##END=".
    EXPECT_EQ(m_par.Savepar(none.c_str(), "MPAR", false), 0);
    const std::string noneText = testsupport::TempDir::Read(none);
    EXPECT_EQ(noneText.find("##$"), std::string::npos);
    EXPECT_EQ(noneText.substr(noneText.size() - 10), "##END=\r\n\r\n");

    testing::internal::CaptureStderr();
    const std::string bad = (dir.Path() / "missing" / "mpar").string();
    // A path in a missing folder cannot be created; Savepar prints the path and returns -1.
    EXPECT_EQ(m_par.Savepar(bad.c_str(), "$MPAR", true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CTarvelPar::Savepar(): Can't create file " + bad + "\n");

    // A file that opens but does not take the bytes is not saved either.
    if (std::filesystem::exists("/dev/full")) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(m_par.Savepar("/dev/full", "$MPAR", false), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "CTarvelPar::Savepar(): Can't write file /dev/full\n");
    }
}

TEST_F(ParameterAccessTest, ValueTexts)
{
    // A 4-byte buffer cannot hold "5.1.15"; with the last argument true the call throws, carrying
    // the message and the parameter name.
    char small[4];
    EXPECT_THROW(m_par.getParText(m_par.GetParDef("Acquver"), 0, small, sizeof(small), true), CTarvelIOException);
    try {
        m_par.getParText(m_par.GetParDef("Acquver"), 0, small, sizeof(small), true);
    } catch (const CTarvelIOException& e) {
        EXPECT_EQ(e.GetMessage(), "Ascii workspace too small, processing param ");
        EXPECT_EQ(e.GetParameterName(), "Acquver");
    }
    char buffer[64];
    EXPECT_STREQ(m_par.getParText(m_par.GetParDef("Acquver"), 0, buffer, sizeof(buffer), false), "5.1.15");
    // The second argument picks the element: IN element 5 prints as "0.001", and QPXlUse prints
    // "yes".
    EXPECT_STREQ(m_par.getParText(m_par.GetParDef("IN"), 5, buffer, sizeof(buffer), true), "0.001");
    EXPECT_STREQ(m_par.getParText(m_par.GetParDef("QPXlUse"), 0, buffer, sizeof(buffer), true), "yes");
}

}  // namespace parameter_table_test
