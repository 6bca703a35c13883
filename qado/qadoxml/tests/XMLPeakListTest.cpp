/*
 * Tests for CXMLPeakList, a peak list document whose "pklist" root carries spectrum fields as
 * attributes and whose "pk" children hold name-to-value peaks. A list opened with OpenNew starts
 * with an empty root ready for writing. OpenRead, and an unknown mode such as 5, start empty until
 * Load. LoadedFrom writes text to a temp file and loads it, so most read tests need no Save. The
 * tests pin down the exact written text (CRLF lines, attribute and child order, digit counts),
 * conversion rules on reading, and the exceptions: CQADOXMLException code 81 for a missing root or
 * failed load, and CQADOFileException code 115 for a failed save.
 */
#include "qadoxml/XMLPeakList.h"

#include "testsupport/TempDir.h"
#include "qadodef/QADOException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <typeinfo>

namespace xml_peak_list_test {

using testsupport::TempDir;

using namespace KVRA::QADO;

namespace {

// A peak list document with the given root attributes and "pk" bodies.
std::string PeakListText(const std::string& attributes, const std::string& peaks = {})
{
    // attributes is pasted straight after the tag name, so a non-empty value must begin with a
    // blank.
    return "<?xml version=\"1.0\"?>\n<pklist" + attributes + ">" + peaks + "</pklist>\n";
}

CXMLPeakList LoadedFrom(const TempDir& dir, const std::string& text)
{
    CXMLPeakList list(CXMLPeakList::OpenRead);
    // The result of Load is ignored; a list that failed to load has no pklist root, and later
    // calls on it throw.
    list.Load(dir.Write("list.xml", text));
    return list;
}

}  // namespace

TEST(XMLPeakList, NewDocumentSavedAtOnce)
{
    TempDir dir;
    CXMLPeakList list(CXMLPeakList::OpenNew);
    // 99 is a marker, so the test shows that an empty new list reports 0 peaks.
    std::uint32_t count = 99;
    EXPECT_TRUE(list.GetNumberOfPeaks(count));
    EXPECT_EQ(count, 0u);
    const std::string path = dir.File("peaks.xml");
    EXPECT_TRUE(list.Save(path));
    // A list saved without changes holds only the declaration and a self-closed root with its
    // version attribute.
    EXPECT_EQ(TempDir::Read(path), "<?xml version=\"1.0\"?>\r\n<pklist version=\"1.0\"/>\r\n");
}

TEST(XMLPeakList, WrittenTextsAndChildOrder)
{
    CXMLPeakList list(CXMLPeakList::OpenNew);
    // The "<" in the creator is written as "&lt;".
    EXPECT_TRUE(list.SetCreator("a<b"));
    EXPECT_TRUE(list.SetParentMass(500));
    // A negative spectrum count is accepted and written as "-3".
    EXPECT_TRUE(list.SetNumberOfSummedSpectra(-3));
    EXPECT_TRUE(list.SetFragmentAllFlag(true));
    EXPECT_TRUE(list.SetFragmentNonFlag(false));
    EXPECT_TRUE(list.SetParentMass(1234.56789));  // replaces the value in place
    EXPECT_TRUE(list.AddPeak({{"type", 2.9}, {"mass", 1000.5}, {"meth", -1.5}}));
    EXPECT_TRUE(list.AddPeak({{"intensity", 0.1}}));
    // Attributes appear in the order they were first set, and the replaced parentmass keeps its
    // first position. It is written with 8 significant digits, so 1234.56789 becomes 1234.5679;
    // the flags become "1" and "0".
    EXPECT_EQ(list.GetDocumentText(),
              "<?xml version=\"1.0\"?>\r\n"
              "<pklist version=\"1.0\" creator=\"a&lt;b\" parentmass=\"1234.5679\" shots=\"-3\" fragmentall=\"1\" "
              "fragmentnone=\"0\">\r\n"
              "<pk>\r\n<mass>1000.500000000000</mass>\r\n<meth>-1</meth>\r\n<type>2</type>\r\n</pk>\r\n"
              "<pk>\r\n<intensity>0.1000000000000000</intensity>\r\n</pk>\r\n"
              "</pklist>\r\n");

    CXMLPeakList small(CXMLPeakList::OpenNew);
    small.SetParentMass(500);
    double mass = 0;
    ASSERT_TRUE(small.GetParentMass(mass));
    EXPECT_EQ(mass, 500.0);
    // With 8 significant digits, 500 is written as 500.00000.
    EXPECT_NE(small.GetDocumentText().find("parentmass=\"500.00000\""), std::string::npos);
}

TEST(XMLPeakList, NumberTextsIgnoreTheGlobalLocale)
{
    // A global locale with a decimal comma and digit grouping must not leak into the document.
    struct CommaPoint : std::numpunct<char> {
        // A facet with a decimal comma, "." as the thousands separator and groups of three digits,
        // so a locale-dependent formatter would write 12345 as 12.345 and 1000.5 as 1000,5.
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The setters run while this locale is global. It is restored before any expectation, so a
    // failing check cannot leave it in place for later tests.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    CXMLPeakList list(CXMLPeakList::OpenNew);
    list.SetParentMass(1234.56789);
    list.AddPeak({{"mass", 1000.5}});
    list.SetNumberOfSummedSpectra(12345);
    std::locale::global(previous);
    const std::string text = list.GetDocumentText();
    // Decimal points and ungrouped digits show that the numbers were formatted in the classic
    // locale.
    EXPECT_NE(text.find("parentmass=\"1234.5679\""), std::string::npos) << text;
    EXPECT_NE(text.find("shots=\"12345\""), std::string::npos) << text;
    EXPECT_NE(text.find("<mass>1000.500000000000</mass>"), std::string::npos) << text;
}

TEST(XMLPeakList, WriteThenReadBack)
{
    TempDir dir;
    CXMLPeakList out(CXMLPeakList::OpenNew);
    out.SetCreator("creator & co");
    out.SetDateTime("2026-12-13T07:00:00");
    // The quote characters must be escaped in the attribute and come back unchanged.
    out.SetSpectrumID("s'1\"");
    out.SetParentCharge(2);
    out.SetNumberOfSummedSpectra(40);
    // Two peaks with different sets of names; reading back must give equal maps in the same order.
    const std::vector<CAttribMap<double>> peaks = {{{"mass", 101.25}, {"intensity", 7.5}}, {{"mass", 202.5}}};
    EXPECT_TRUE(out.SetAllPeaks(peaks));
    const std::string path = dir.File("out.xml");
    out.Save(path);

    // A mode other than OpenNew starts without a root, so the document comes only from Load.
    CXMLPeakList in(5);  // unknown modes read
    ASSERT_TRUE(in.Load(path));
    std::string text;
    EXPECT_TRUE(in.GetCreator(text));
    EXPECT_EQ(text, "creator & co");
    EXPECT_TRUE(in.GetDateTime(text));
    EXPECT_EQ(text, "2026-12-13T07:00:00");
    EXPECT_TRUE(in.GetSpectrumID(text));
    EXPECT_EQ(text, "s'1\"");
    std::int32_t number = 0;
    EXPECT_TRUE(in.GetParentCharge(number));
    EXPECT_EQ(number, 2);
    EXPECT_TRUE(in.GetNumberOfSummedSpectra(number));
    EXPECT_EQ(number, 40);
    // -7 is a marker: a field that was never set returns false and leaves the output unchanged.
    double mass = -7;
    EXPECT_FALSE(in.GetParentMass(mass));  // never set
    EXPECT_EQ(mass, -7);
    bool flag = true;
    EXPECT_FALSE(in.GetFragmentAllFlag(flag));

    std::vector<CAttribMap<double>> read;
    EXPECT_TRUE(in.GetAllPeaks(read));
    EXPECT_EQ(read, peaks);
    EXPECT_TRUE(in.GetAllPeaks(read));  // appends, does not clear
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[3], peaks[1]);
    std::uint32_t count = 0;
    EXPECT_TRUE(in.GetNumberOfPeaks(count));
    // The count reflects the two pk elements in the document, however often they were read.
    EXPECT_EQ(count, 2u);
}

TEST(XMLPeakList, SetAllPeaksReplacesEveryPeak)
{
    TempDir dir;
    // The "<other/>" element between the peaks checks that only pk children are touched.
    CXMLPeakList list = LoadedFrom(dir, PeakListText("", "<pk><mass>1</mass></pk><other/><pk><mass>2</mass></pk>"));
    // An empty vector removes every pk but keeps other children such as "<other/>".
    EXPECT_TRUE(list.SetAllPeaks({}));
    std::uint32_t count = 9;
    list.GetNumberOfPeaks(count);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(list.GetDocumentText().find("<other/>"), std::string::npos);

    // A later call replaces what is there, leaving exactly the one new peak.
    EXPECT_TRUE(list.SetAllPeaks({{{"mass", 3}}}));
    std::vector<CAttribMap<double>> peaks;
    list.GetAllPeaks(peaks);
    ASSERT_EQ(peaks.size(), 1u);
    double mass = 0;
    EXPECT_TRUE(peaks[0].GetValue("mass", mass));
    EXPECT_EQ(mass, 3.0);
}

TEST(XMLPeakList, PeakValueTexts)
{
    TempDir dir;
    // Line feeds and blanks around a value are trimmed; a repeated name keeps the later value.
    CXMLPeakList list = LoadedFrom(dir, PeakListText("", "<pk><mass>\n 12.5 \n</mass><w>\t+1e3</w><w>4</w></pk>"));
    std::vector<CAttribMap<double>> peaks;
    ASSERT_TRUE(list.GetAllPeaks(peaks));
    ASSERT_EQ(peaks.size(), 1u);
    // For "w", the value "+1e3" is followed by 4, and only 4 is kept.
    EXPECT_EQ(peaks[0], (CAttribMap<double>{{"mass", 12.5}, {"w", 4.0}}));

    // The first peak is valid and the second holds text that is not a single number. GetAllPeaks
    // throws std::bad_cast, and out stays empty, so the valid first peak is not appended either.
    for (const char* bad : {"abc", "", "1.5x", "1 2"}) {
        CXMLPeakList broken = LoadedFrom(dir, PeakListText("", "<pk><mass>1</mass></pk><pk><mass>" +
                                                                   std::string(bad) + "</mass></pk>"));
        std::vector<CAttribMap<double>> out;
        EXPECT_THROW(broken.GetAllPeaks(out), std::bad_cast) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(XMLPeakList, AttributeConversions)
{
    TempDir dir;
    struct Flag {
        const char* text;
        int expected;  // 0 false, 1 true, -1 conversion error
    };
    // A flag must be an optional sign followed by digits whose value is 0 or 1, so "001" and "-00"
    // pass. "-1", "2" and "10" are out of range, and "true" and a leading blank are not numbers;
    // each of these throws.
    for (const Flag& c : {Flag{"1", 1}, Flag{"0", 0}, Flag{"001", 1}, Flag{"-0", 0}, Flag{"+1", 1}, Flag{"-00", 0},
                          Flag{"-1", -1}, Flag{"2", -1}, Flag{"10", -1}, Flag{"true", -1}, Flag{" 1", -1}}) {
        CXMLPeakList list = LoadedFrom(dir, PeakListText(std::string(" fragmentall=\"") + c.text +
                                                         "\" fragmentnone=\"" + c.text + "\""));
        bool all = false;
        bool none = false;
        if (c.expected < 0) {
            EXPECT_THROW(list.GetFragmentAllFlag(all), std::bad_cast) << c.text;
            EXPECT_THROW(list.GetFragmentNonFlag(none), std::bad_cast) << c.text;
        } else {
            EXPECT_TRUE(list.GetFragmentAllFlag(all) && list.GetFragmentNonFlag(none)) << c.text;
            EXPECT_EQ(all, c.expected == 1) << c.text;
            EXPECT_EQ(none, c.expected == 1) << c.text;
        }
    }

    struct Int {
        const char* text;
        bool ok;
        std::int32_t expected;
    };
    // A value must fit std::int32_t: 2147483647 and -2147483648 pass, one beyond either end
    // throws. A sign with digits is accepted, and leading zeros are allowed. A fraction, two signs
    // or letters throw.
    for (const Int& c : {Int{"2147483647", true, 2147483647}, Int{"-2147483648", true, -2147483647 - 1},
                         Int{"+17", true, 17}, Int{"007", true, 7}, Int{"2147483648", false, 0},
                         Int{"-2147483649", false, 0}, Int{"1.0", false, 0}, Int{"+-1", false, 0},
                         Int{"x", false, 0}}) {
        CXMLPeakList list = LoadedFrom(dir, PeakListText(std::string(" shots=\"") + c.text + "\" parentcharge=\"" +
                                                         c.text + "\""));
        std::int32_t shots = 0;
        std::int32_t charge = 0;
        if (c.ok) {
            EXPECT_TRUE(list.GetNumberOfSummedSpectra(shots) && list.GetParentCharge(charge)) << c.text;
            EXPECT_EQ(shots, c.expected);
            EXPECT_EQ(charge, c.expected);
        } else {
            EXPECT_THROW(list.GetNumberOfSummedSpectra(shots), std::bad_cast) << c.text;
            EXPECT_THROW(list.GetParentCharge(charge), std::bad_cast) << c.text;
        }
    }

    // Empty attributes are "not there", not conversion errors.
    CXMLPeakList empty = LoadedFrom(dir, PeakListText(" shots=\"\" parentmass=\"\" fragmentall=\"\" creator=\"\""));
    // Markers show that a getter on an empty attribute returns false and does not write its
    // output.
    std::int32_t shots = 5;
    double mass = 5;
    bool flag = true;
    std::string creator = "x";
    EXPECT_FALSE(empty.GetNumberOfSummedSpectra(shots));
    EXPECT_FALSE(empty.GetParentMass(mass));
    EXPECT_FALSE(empty.GetFragmentAllFlag(flag));
    EXPECT_FALSE(empty.GetCreator(creator));
    EXPECT_EQ(shots, 5);
    EXPECT_EQ(mass, 5.0);
}

TEST(XMLPeakList, TruncatedValuesStayInRange)
{
    CXMLPeakList list(CXMLPeakList::OpenNew);
    // 1e12 is beyond the int32 range and is written as 2147483647; NaN is written as 0.
    list.AddPeak({{"meth", 1e12}, {"type", std::numeric_limits<double>::quiet_NaN()}});
    const std::string text = list.GetDocumentText();
    EXPECT_NE(text.find("<meth>2147483647</meth>"), std::string::npos) << text;
    EXPECT_NE(text.find("<type>0</type>"), std::string::npos) << text;
}

TEST(XMLPeakList, Errors)
{
    TempDir dir;
    CXMLPeakList unloaded(CXMLPeakList::OpenRead);
    // Passes only when call throws CQADOXMLException with code 81 and exactly this message.
    // Returning normally records a failure, and any other exception type escapes the lambda and
    // fails the test.
    const auto expectRootError = [](const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const CQADOXMLException& e) {
            EXPECT_EQ(e.GetCode(), 81);
            EXPECT_EQ(e.GetMessage(), message);
        }
    };
    std::string text;
    std::uint32_t count = 0;
    std::vector<CAttribMap<double>> peaks;
    // Getters and setters alike throw on a list without a root, with the message "CXMLPeakList::"
    // followed by the method name.
    expectRootError([&] { unloaded.GetCreator(text); }, "CXMLPeakList::GetCreator");
    expectRootError([&] { unloaded.GetNumberOfPeaks(count); }, "CXMLPeakList::GetNumberOfPeaks");
    expectRootError([&] { unloaded.GetAllPeaks(peaks); }, "CXMLPeakList::GetAllPeaks");
    expectRootError([&] { unloaded.SetParentMass(1); }, "CXMLPeakList::SetParentMass");
    expectRootError([&] { unloaded.AddPeak({}); }, "CXMLPeakList::AddPeak");

    // A loaded document with another root is just as root-less.
    CXMLPeakList other = LoadedFrom(dir, "<peaks/>");
    expectRootError([&] { other.GetSpectrumID(text); }, "CXMLPeakList::GetSpectrumID");

    // A list that cannot be loaded: the message is the path, followed by what is wrong with the file.
    const std::string missing = dir.File("missing.xml");
    // A failed load throws with code 81; its message is the path followed by the reason given by
    // CXmlDocument.
    expectRootError([&] { unloaded.Load(missing); }, missing + " cannot be opened: No such file or directory");
    const std::string malformed = dir.Write("bad.xml", "<pklist>");
    expectRootError([&] { unloaded.Load(malformed); },
                    malformed + " does not read as XML: Start-end tags mismatch at offset 7");
    const std::string large = dir.Write("large.xml", PeakListText(""));
    // Enlarges the file to one byte past kMaxLoadBytes, so Load refuses it by size and the message
    // quotes the bound.
    std::filesystem::resize_file(large, CXmlDocument::kMaxLoadBytes + 1);
    expectRootError([&] { unloaded.Load(large); },
                    large + " is larger than 33554432 bytes, the most an XML document is read with");

    const std::string unwritable = dir.File("no-dir/peaks.xml");
    try {
        // Saving into a missing directory throws CQADOFileException with code 115 and the target
        // path, instead of returning false.
        CXMLPeakList(CXMLPeakList::OpenNew).Save(unwritable);
        ADD_FAILURE() << "saved into a missing directory";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), 115);
        EXPECT_EQ(e.GetFileName(), unwritable);
        EXPECT_EQ(std::string(e.what()), "error flushing xml peak list (file: " + unwritable + ")");
    }
}

}  // namespace xml_peak_list_test
