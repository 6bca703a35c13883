/*
 * Checks how CKOrinUtil reads KORIN parameter files and converts their values. It covers reading a
 * whole file into a ParameterMap, reading a single record from a file or stream, and the parse and
 * map-lookup helpers. The fixture writes kParameterFile into a temporary directory with either
 * CRLF or LF line ends, so every TEST_P runs once for each. The plain tests build their own files
 * or strings. Errors are checked by exception type, code and message.
 */
#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "qadohelper/StringHelper.h"
#include "KorinTestSupport.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace parameter_file_test {

using namespace KVRA::QADO;
using namespace KVRA::QADO::KORIN;

namespace {

// The record forms the reader must cope with. The "## " line is a record without any token.
const std::string kParameterFile =
    "##TITLE= KORIN Parameter file\n"
    "##JCAMPDX= 5.0\n"
    "## \n"
    "##$TD= 4096 \n"
    "##$PSDSPC= (0..2) \n"
    "1.5 2.5 \n"
    "3.5 \n"
    "##$NOBLANK=17\n"
    "##$SPACED = 5\n"
    "##$DUP= 1 \n"
    "##$HASH= ab#cd \n"
    "##$DUP= 2 \n"
    "##$EMPTY= <> \n"
    "##$SI= 8192 \n"
    "##END=\n"
    "\n";

// Write passes the text through testsupport::WithLineEnds with the current parameter and returns
// the path from TempDir::Write.
class ParameterFileTest : public ::testing::TestWithParam<const char*> {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        return m_dir.Write(name, testsupport::WithLineEnds(text, GetParam()));
    }
    testsupport::TempDir m_dir;
};

}  // namespace

// The cases show how a single read and a map read differ. A single read stops at "#" (" ab"
// against " ab#cd "), takes the first DUP where the map keeps the last, returns "" for NOBLANK,
// and does not add continuation lines. The map keys SPACED as "SPACED ", and it leaves out TITLE,
// which has no "$".
TEST_P(ParameterFileTest, SingleReadAndMapReadGiveTheRecordTexts)
{
    const std::string path = Write("mpars", kParameterFile);
    ParameterMap map;
    ASSERT_TRUE(CKOrinUtil::ReadParameter(map, path));

    const struct {
        const char* key;
        const char* single;  // ReadSingleParameter
        const char* mapKey;
        const char* mapped;  // nullptr: the key is not in the map
    } cases[] = {
        {"TD", " 4096 ", "TD", " 4096 "},
        {"PSDSPC", " (0..2) ", "PSDSPC", " (0..2) \n1.5 2.5 \n3.5 "},
        {"NOBLANK", "", "NOBLANK", "17"},
        {"SPACED", " = 5", "SPACED ", " 5"},
        {"DUP", " 1 ", "DUP", " 2 "},
        {"HASH", " ab", "HASH", " ab#cd "},
        {"EMPTY", " <> ", "EMPTY", " <> "},
        {"SI", " 8192 ", "SI", " 8192 "},
        {"TITLE", " KORIN Parameter file", "TITLE", nullptr},
        {"td", "", "td", nullptr},
    };
    for (const auto& c : cases) {
        // The value starts as "stale", so a key that is not found shows that the value was
        // overwritten with "".
        std::string value = "stale";
        CKOrinUtil::ReadSingleParameter(value, c.key, path);
        EXPECT_EQ(value, c.single) << c.key;
        const auto it = map.find(c.mapKey);
        if (c.mapped == nullptr) {
            EXPECT_EQ(it, map.end()) << c.mapKey;
        } else {
            ASSERT_NE(it, map.end()) << c.mapKey;
            EXPECT_EQ(it->second, c.mapped) << c.mapKey;
        }
    }
    std::vector<double> values;
    // The PSDSPC map value runs over its continuation lines, and all three numbers after the
    // "(0..2)" prefix are parsed.
    ASSERT_TRUE(CKOrinUtil::ParseDoubleArray(values, map.at("PSDSPC")));
    EXPECT_EQ(values, (std::vector<double>{1.5, 2.5, 3.5}));

    int td = 0;
    EXPECT_TRUE(CKOrinUtil::GetIntParameter(td, "TD", path));
    EXPECT_EQ(td, 4096);
}

// A file with no ##END= record, and a file with no "$" record, both return false. In both cases
// the map keeps its previous contents.
TEST_P(ParameterFileTest, WholeFileReadNeedsTheEndRecord)
{
    ParameterMap map{{"kept", "1"}};
    EXPECT_FALSE(CKOrinUtil::ReadParameter(map, Write("noend", "##TITLE= x\n##$TD= 1 \n")));
    EXPECT_FALSE(CKOrinUtil::ReadParameter(map, Write("norecord", "##TITLE= x\n##END=\n\n")));
    EXPECT_EQ(map, (ParameterMap{{"kept", "1"}}));

    // A missing file leaves the map alone; an empty one is an error.
    EXPECT_TRUE(CKOrinUtil::ReadParameter(map, m_dir.File("missing")));
    // A missing file returns true and adds nothing.
    EXPECT_EQ(map.size(), 1u);
    // An empty file throws content exception 122 instead of returning false.
    const std::string empty = Write("empty", "");
    try {
        CKOrinUtil::ReadParameter(map, empty);
        FAIL() << "an empty parameter file was read";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(e.GetCode(), 122);
        EXPECT_EQ(e.GetMessage(), "CKOrinUtil::ReadParameter: " + empty + " is empty");
    }
}

// The suites are named CRLF or LF after the first character of the line end.
INSTANTIATE_TEST_SUITE_P(LineEnds, ParameterFileTest, ::testing::Values("\r\n", "\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CRLF" : "LF"); });

// Only a CR directly followed by LF is dropped. Lone CRs stay in A's value, B's continuation and
// blank line give " (0..1) \n1 2\n", and the trailing "\r" after END is ignored.
TEST(KorinParameterFiles, OnlyTheCarriageReturnOfACrLfPairIsDropped)
{
    testsupport::TempDir dir;
    const std::string path =
        dir.Write("mpars", "##TITLE= x\r\n##$A= a\rb \r\r\n##$B= (0..1) \r\n1 2\r\n\r\n##$C= c\r\n##END=\r\n\r");
    ParameterMap map;
    ASSERT_TRUE(CKOrinUtil::ReadParameter(map, path));
    EXPECT_EQ(map, (ParameterMap{{"A", " a\rb \r"}, {"B", " (0..1) \n1 2\n"}, {"C", " c"}}));
    std::string value;
    CKOrinUtil::ReadSingleParameter(value, "A", path);
    EXPECT_EQ(value, " a\rb \r");
}

// A single read of a missing file throws file exception 98. It carries the path, and its message
// ends with the system's error text.
TEST(KorinParameterFiles, SingleReadOfAMissingFileRaises98)
{
    std::string value;
    try {
        CKOrinUtil::ReadSingleParameter(value, "TD", "/nonexistent/mpars");
        FAIL() << "no error";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 98);
        EXPECT_EQ(e.GetFileName(), "/nonexistent/mpars");
        EXPECT_EQ(e.GetMessage(),
                  "CKOrinUtil::ReadSingleParameter: /nonexistent/mpars cannot be opened: No such file or directory");
    }
}

// The record order here is HASH, SI, END. Finding HASH after SI shows that each call can find a
// record that lies before the previous one. An empty key returns "".
TEST(KorinParameterFiles, StreamScanRecoversAfterATokenlessRecord)
{
    // The remainder " \n" behind the "#" of HASH holds no token; the records after it are still found.
    std::istringstream in("##$HASH= ab# \n##$SI= 1 \n##END=\n");
    EXPECT_EQ(CKOrinUtil::ReadParameterFromStream("SI", in), " 1 ");
    EXPECT_EQ(CKOrinUtil::ReadParameterFromStream("HASH", in), " ab");
    EXPECT_EQ(CKOrinUtil::ReadParameterFromStream("", in), "");
}

TEST(KorinParameterFiles, Conversions)
{
    const struct {
        const char* text;
        bool ok;
        bool value;
    } bools[] = {{" yes ", true, true}, {"YeS", true, true}, {"no", true, false}, {"xsFalse", true, false},
                 {"<yes>", false, false}, {"1", false, false}, {"", false, false}};
    // Each value starts as the opposite of the expected one, so a successful parse must have
    // written it. Yes and no are matched without regard to case, "xsFalse" reads as false, and
    // bracketed text, "1" and "" are refused.
    for (const auto& c : bools) {
        bool value = !c.value;
        EXPECT_EQ(CKOrinUtil::ParseBool(value, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    const struct {
        const char* text;
        bool ok;
        int value;
    } ints[] = {{" 42 ", true, 42}, {"yes", true, 1}, {" NO ", true, 0}, {"3.7", true, 3}, {"abc", false, 0},
                {"99999999999", false, 0}};
    // "yes" gives 1 and "NO" gives 0, "3.7" is cut to 3, and "99999999999", which does not fit an
    // int, is refused.
    for (const auto& c : ints) {
        int value = -5;
        EXPECT_EQ(CKOrinUtil::ParseInt(value, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double number = 0.0;
    // The leading number is read and the text after it ignored; "<>" is refused.
    EXPECT_TRUE(CKOrinUtil::ParseDouble(number, " 0.079999998 rest"));
    EXPECT_DOUBLE_EQ(number, 0.079999998);
    EXPECT_FALSE(CKOrinUtil::ParseDouble(number, "<>"));

    // "(0..3)" with no numbers fails, and "(0..3) 1 2" yields two values. The initial 9.0 is gone
    // after the successful parse.
    std::vector<double> values{9.0};
    EXPECT_FALSE(CKOrinUtil::ParseDoubleArray(values, "1.0 2.0"));  // no "(0..n)" prefix
    EXPECT_FALSE(CKOrinUtil::ParseDoubleArray(values, "(0..3)"));
    EXPECT_TRUE(CKOrinUtil::ParseDoubleArray(values, "(0..3) 1 2"));  // the count is not checked
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0}));
    std::vector<std::string> words;
    EXPECT_TRUE(CKOrinUtil::ParseStringArray(words, " (0..1) \nab cd"));
    EXPECT_EQ(words, (std::vector<std::string>{"ab", "cd"}));
}

TEST(KorinParameterFiles, StripAngleBrackets)
{
    const struct {
        const char* text;
        bool ok;
        const char* out;
    } cases[] = {{" <word> ", true, "word"}, {"<>", true, ""}, {" <> ", true, ""}, {"<", true, "<"},
                 {"", false, "untouched"}, {"plain", true, "plain"}, {"< two words >", true, "two words"}};
    // Surrounding spaces and one pair of angle brackets are removed; a lone "<" is kept. Empty
    // input returns false and leaves the output untouched.
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(CKOrinUtil::StripAngleBrackets(out, c.text), c.ok) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST(KorinParameterFiles, MapLookupsAndFileNames)
{
    // " yes " reads as the int 1 and the bool true. " <x> " is no int, and a missing key is
    // refused.
    const ParameterMap map{{"A", " 2.5 "}, {"B", " yes "}, {"C", " <x> "}};
    double d = 0.0;
    int i = 0;
    bool b = false;
    EXPECT_TRUE(CKOrinUtil::GetDoubleFromMap(d, "A", map));
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_TRUE(CKOrinUtil::GetIntFromMap(i, "B", map));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(CKOrinUtil::GetBoolFromMap(b, "B", map));
    EXPECT_TRUE(b);
    EXPECT_FALSE(CKOrinUtil::GetIntFromMap(i, "C", map));
    EXPECT_FALSE(CKOrinUtil::GetDoubleFromMap(d, "missing", map));

    testsupport::TempDir dir;
    // Builds spectrum folder "1" with an mvtag reading "tof" and empty mpars and zpars. mpars lies
    // in the spectrum folder, while zpars and ZPAR lie in its processed directory.
    testsupport::KorinSpectrumDirectory spectrum(dir.Path() / "1");
    spectrum.Marker("tof").Mpars({}).Zpars({});
    EXPECT_EQ(CKOrinUtil::GetMParsPath(spectrum.PathText()), (spectrum.Path() / "mpars").string());
    EXPECT_EQ(CKOrinUtil::GetZParsPath(spectrum.PathText()), (spectrum.ProcessedDirectory() / "zpars").string());
    EXPECT_EQ(CKOrinUtil::GetZParPath(spectrum.PathText()), (spectrum.ProcessedDirectory() / "ZPAR").string());

    std::string line = "stale";
    EXPECT_TRUE(CKOrinUtil::ReadFirstLine(line, (spectrum.Path() / "mvtag").string()));
    EXPECT_EQ(line, "tof");
    // A missing file returns true with an empty line.
    EXPECT_TRUE(CKOrinUtil::ReadFirstLine(line, dir.File("missing")));
    EXPECT_EQ(line, "");
}

// The map lookups read the values a spectrum's point count and m/z values are computed from as a whole: the one
// value with nothing but white space around it reads as the number at its start always read (the forms the writer
// and the instruments use, signs, exponents and line ends included); a value that holds no number is none, as before;
// one with a number at its start and more behind it is garbled and raises CQADOContentException 17 naming the key
// and the value, where it used to read as the number at its start.
TEST(KorinParameterFiles, MapLookupsReadAValueAsAWhole)
{
    // For each case the lambda both parses the text directly and looks it up in the map. Values
    // that are not garbled must give the same success and result as the direct parse. Garbled
    // values raise 17 with the trimmed value and newlines turned into spaces, for example " 10\n3
    // " gives "K= 10 3, which is no number".
    enum Kind { Real, Whole, Flag };
    const struct {
        Kind kind;
        const char* text;
        const char* garbled;  ///< what the error says the value is not; nullptr: it reads or holds none
    } cases[] = {
        {Real, " 1.25e6 ", nullptr}, {Real, "1E+06", nullptr}, {Real, " -3.5\t", nullptr}, {Real, " +2 ", nullptr},
        {Real, " .5 ", nullptr}, {Real, " 5. ", nullptr}, {Real, " 20000 \n", nullptr}, {Real, "\n0.079999998 \n\n", nullptr},
        {Real, " x ", nullptr}, {Real, "", nullptr}, {Real, " <5> ", nullptr}, {Real, " inf ", nullptr},
        {Real, " 1.0x ", "no number"}, {Real, " 1,5 ", "no number"}, {Real, " 1 2 ", "no number"},
        {Real, " 2.5.6 ", "no number"}, {Real, " 0x1p3 ", "no number"}, {Real, " 10\n3 ", "no number"},
        {Whole, " 2000 ", nullptr}, {Whole, " -1 ", nullptr}, {Whole, " +4\n", nullptr}, {Whole, " yes ", nullptr},
        {Whole, " NO ", nullptr}, {Whole, " abc ", nullptr}, {Whole, " 99999999999 ", nullptr},
        {Whole, " 6x0 ", "no whole number"}, {Whole, " 6O ", "no whole number"}, {Whole, " 6e1 ", "no whole number"},
        {Whole, " 4.5 ", "no whole number"}, {Whole, " 0x10 ", "no whole number"}, {Whole, " yes 1 ", "no whole number"},
        {Flag, " yes ", nullptr}, {Flag, " No ", nullptr}, {Flag, " XSFALSE ", nullptr}, {Flag, " <yes> ", nullptr},
        {Flag, " 1 ", nullptr}, {Flag, " yes x ", "neither yes nor no"}, {Flag, " no 0 ", "neither yes nor no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const ParameterMap map{{"K", c.text}};
        // The -7 and false start values let the comparisons show whether both paths wrote the same
        // result.
        double real = -7.0;
        int whole = -7;
        bool flag = false;
        // What reading the number at the start gives.
        double firstReal = -7.0;
        int firstWhole = -7;
        bool firstFlag = false;
        bool first = false;
        const std::function<bool()> lookup = [&] {
            switch (c.kind) {
            case Real:
                first = CKOrinUtil::ParseDouble(firstReal, c.text);
                return CKOrinUtil::GetDoubleFromMap(real, "K", map);
            case Whole:
                first = CKOrinUtil::ParseInt(firstWhole, c.text);
                return CKOrinUtil::GetIntFromMap(whole, "K", map);
            default:
                first = CKOrinUtil::ParseBool(firstFlag, c.text);
                return CKOrinUtil::GetBoolFromMap(flag, "K", map);
            }
        };
        if (c.garbled != nullptr) {
            std::string value = c.text;
            TrimWhitespace(value);
            std::replace(value.begin(), value.end(), '\n', ' ');
            korintest::ExpectError<CQADOContentException>([&] { lookup(); }, 17,
                                                          "K= " + value + ", which is " + c.garbled);
            continue;
        }
        const bool read = lookup();
        EXPECT_EQ(read, first);
        if (read) {
            EXPECT_EQ(real, firstReal);
            EXPECT_EQ(whole, firstWhole);
            EXPECT_EQ(flag, firstFlag);
        }
    }
    // A missing key returns false and leaves the flag unchanged at true.
    bool flag = true;
    EXPECT_FALSE(CKOrinUtil::GetBoolFromMap(flag, "missing", {}));
    EXPECT_TRUE(flag);
}

}  // namespace parameter_file_test
