/*
 * Tests the streaming XML output: open, closing and complete tags taken from a CXmlDocument, the
 * same lines built directly with ElementText, escaping, and the conversion of UTF-8 text to
 * Latin-1 with character references. CapturedOutput points the process-wide output descriptor at a
 * temporary file. After each write, Take returns and clears what was written, so every expectation
 * sees only the bytes of one call. Each line ends in "\r\n".
 */
#include "marovex/WriterCommon.h"

#include "qadoxml/XmlDocument.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace xml_streaming_test {

using namespace KVRA::MRV;
using KVRA::QADO::CXmlDocument;

namespace {

// Captures what the streaming operations write to the output descriptor.
class CapturedOutput {
public:
    // The descriptor is process-wide state. The destructor closes the file and resets the writer
    // state so that later tests do not write to it.
    CapturedOutput()
    {
        path_ = dir_.File("out.xml");
        fd_ = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        SetOutputDescriptor(fd_);
    }
    ~CapturedOutput()
    {
        ::close(fd_);
        ResetWriterState();
    }
    std::string Take()
    {
        // After reading, the file is truncated and the descriptor is moved back to offset 0.
        // Without the seek, the next write would land past the old end and leave a gap of zero
        // bytes before it.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        ::ftruncate(fd_, 0);
        ::lseek(fd_, 0, SEEK_SET);
        return content.str();
    }

private:
    testsupport::TempDir dir_{"xml-streaming"};
    std::filesystem::path path_;
    int fd_;
};

}  // namespace

TEST(XmlStreaming, TagShapes)
{
    CapturedOutput out;
    CXmlDocument doc;

    doc.AddElem("msRun");
    doc.AddAttrib("scanCount", 3);
    WriteOpenTag(doc);
    // WriteOpenTag writes the element with its attributes and then removes it from the document,
    // so the next AddElem starts a new root.
    EXPECT_EQ(out.Take(), "<msRun scanCount=\"3\">\r\n");
    EXPECT_FALSE(doc.HasRootElem());

    doc.AddElem("index");
    WriteClosingTag(doc);
    EXPECT_EQ(out.Take(), "</index>\r\n");

    doc.AddElem("ab");
    WriteClosingTag(doc);
    EXPECT_EQ(out.Take(), "<ab>\r\n");

    doc.AddElem("peaks");
    doc.AddAttrib("precision", "32");
    WriteOpenTagNoNewline(doc);
    EXPECT_EQ(out.Take(), "<peaks precision=\"32\">");

    doc.AddElem("parent");
    doc.AddAttrib("q", "\"&'");
    doc.AddChildElem("child");
    doc.AddChildAttrib("n", 1);
    // FlushElement writes the whole element with its children. A child without content closes
    // itself, and `"`, `&` and `'` in attribute values become entities.
    FlushElement(doc);
    EXPECT_EQ(out.Take(), "<parent q=\"&quot;&amp;&apos;\">\r\n<child n=\"1\"/>\r\n</parent>\r\n");
}

TEST(XmlStreaming, TextBecomesLatin1WithoutForbiddenControls)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xe9"},                  // U+00E9 as one Latin-1 byte
        {"\xe2\x82\xac" "5", "&#8364;5"},            // euro sign above U+00FF
        {"a\x01" "b\x1f" "c\td\r\ne", "abc\td\r\ne"},  // controls dropped, tab and line ends kept
        {"bad\xff" "byte", "bad\xff" "byte"},        // invalid UTF-8 byte taken as Latin-1
        {"\xf0\x9f\x98\x80", "&#128512;"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(ToLatin1Xml(in), expected) << in;
    }
}

TEST(XmlStreaming, ElementValueIsEscaped)
{
    CapturedOutput out;
    CXmlDocument doc;
    doc.AddElem("name", "a<b&c>\"d\"");
    FlushElement(doc);
    // In element text, `<`, `&` and `>` are escaped, while double quotes stay as they are.
    EXPECT_EQ(out.Take(), "<name>a&lt;b&amp;c&gt;\"d\"</name>\r\n");
}

TEST(XmlStreaming, ElementLinesWithoutTheDocumentKeepItsBytes)
{
    // Names of every length class the shortcuts treat apart, with escaping and a character beyond Latin-1.
    struct Case {
        std::string name;
        std::string attribute;
        std::string value;
        std::string text;
    };
    // The names have lengths 1, 2, 4, 18 and 70, and the values cover escaping, characters inside
    // Latin-1 and characters beyond it.
    const Case cases[] = {
        {"a", "x", "1", ""},
        {"ab", "x", "a&b", ""},
        {"scan", "num", "<\"'>", "t<&>"},
        {"spectrumInstrument", "msLevel", "2", ""},
        {"userParam", "value", "m\xC3\xA9 \xE2\x82\xAC", "\xE2\x82\xAC"},
        {std::string(70, 'n'), "v", "1", ""},
    };
    CapturedOutput out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto viaDocument = [&](auto write) {
            CXmlDocument doc;
            doc.AddElem(c.name, c.text);
            if (!c.attribute.empty()) {
                doc.AddAttrib(c.attribute, c.value);
            }
            write(doc);
            return out.Take();
        };
        // The direct builder must give exactly the bytes the document path gives, both for a full
        // element and for an open tag. A Take call after each write keeps the two outputs apart.
        ElementText(c.name, c.text).Attribute(c.attribute, c.value).Flush();
        std::string line = out.Take();
        EXPECT_EQ(line, viaDocument(FlushElement));
        ElementText(c.name, c.text).Attribute(c.attribute, c.value).WriteOpen();
        line = out.Take();
        EXPECT_EQ(line, viaDocument(WriteOpenTag));

        const auto bare = [&](auto write) {
            CXmlDocument doc;
            doc.AddElem(c.name);
            write(doc);
            return out.Take();
        };
        // The name-only open and closing tags are compared with a document element that has no
        // attributes or text.
        WriteOpeningTag(c.name);
        line = out.Take();
        EXPECT_EQ(line, bare(WriteOpenTag));
        WriteClosingTag(c.name);
        line = out.Take();
        EXPECT_EQ(line, bare([](CXmlDocument& doc) { WriteClosingTag(doc); }));
    }
}

}  // namespace xml_streaming_test
