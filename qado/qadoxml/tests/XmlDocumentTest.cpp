#include "qadoxml/XmlDocument.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

using testsupport::TempDir;

using KVRA::QADO::CXmlDocument;

TEST(XmlDocument, BuiltElementTexts)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.AddElem("scan"));
    EXPECT_EQ(doc.GetDoc(), "<scan/>\r\n");

    // Attributes keep the order of first insertion; ints are signed decimal.
    EXPECT_TRUE(doc.AddAttrib("num", 7));
    EXPECT_TRUE(doc.AddAttrib("msLevel", "2"));
    EXPECT_TRUE(doc.SetAttrib("num", -12));
    EXPECT_EQ(doc.GetDoc(), "<scan num=\"-12\" msLevel=\"2\"/>\r\n");

    // Only one top-level element; SetDoc() empties the document.
    EXPECT_FALSE(doc.AddElem("other"));
    EXPECT_TRUE(doc.SetDoc());
    EXPECT_EQ(doc.GetDoc(), "");
    ASSERT_TRUE(doc.AddElem("name", "value"));
    EXPECT_EQ(doc.GetDoc(), "<name>value</name>\r\n");

    // An empty value is the empty-element form.
    doc.SetDoc();
    doc.AddElem("index", "");
    EXPECT_EQ(doc.GetDoc(), "<index/>\r\n");
}

TEST(XmlDocument, ChildrenGoOnTheirOwnLines)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.AddElem("p"));
    doc.AddAttrib("id", "1");
    ASSERT_TRUE(doc.AddChildElem("c"));
    EXPECT_TRUE(doc.AddChildAttrib("x", "1"));
    EXPECT_TRUE(doc.AddChildAttrib("n", 3));
    ASSERT_TRUE(doc.AddChildElem("d"));
    // A grandchild through the child.
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddChildElem("g", "v"));
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), "p");
    EXPECT_EQ(doc.GetDoc(), "<p id=\"1\">\r\n"
                            "<c x=\"1\" n=\"3\"/>\r\n"
                            "<d>\r\n"
                            "<g>v</g>\r\n"
                            "</d>\r\n"
                            "</p>\r\n");

    CXmlDocument plain;
    plain.AddElem("cvList");
    plain.AddChildElem("cv");
    plain.AddChildElem("cv");
    EXPECT_EQ(plain.GetDoc(), "<cvList>\r\n<cv/>\r\n<cv/>\r\n</cvList>\r\n");
    EXPECT_FALSE(CXmlDocument().AddChildElem("orphan"));
}

TEST(XmlDocument, Escaping)
{
    const std::string raw = "a&b<c>\"d'e\r\n\tf";
    EXPECT_EQ(CXmlDocument::EscapeAttrib(raw), "a&amp;b&lt;c&gt;&quot;d&apos;e&#13;&#10;&#9;f");
    EXPECT_EQ(CXmlDocument::EscapeText(raw), "a&amp;b&lt;c&gt;\"d'e&#13;\n\tf");

    CXmlDocument doc;
    doc.AddElem("e", raw);
    doc.AddAttrib("a", raw);
    const std::string text = doc.GetDoc();
    EXPECT_EQ(text, "<e a=\"a&amp;b&lt;c&gt;&quot;d&apos;e&#13;&#10;&#9;f\">a&amp;b&lt;c&gt;\"d'e&#13;\n\tf</e>\r\n");

    CXmlDocument back(text);
    ASSERT_TRUE(back.FindElem("e"));
    EXPECT_EQ(back.GetAttrib("a"), raw);
    EXPECT_EQ(back.GetData(), raw);
}

TEST(XmlDocument, NavigationFollowsDocumentOrder)
{
    CXmlDocument doc("<?xml version=\"1.0\"?>\n"
                     "<root a=\"1\">\n"
                     "  <x>one</x>\n  <y k=\"v\">two</y>\n  <x>three</x>\n"
                     "  <z><inner>deep</inner></z>\n"
                     "</root>\n");
    ASSERT_TRUE(doc.HasRootElem());
    EXPECT_FALSE(doc.FindElem("x"));  // only the root is on the top level
    ASSERT_TRUE(doc.FindElem("root"));
    EXPECT_EQ(doc.GetAttrib("a"), "1");
    EXPECT_EQ(doc.GetAttrib("missing"), "");
    EXPECT_EQ(doc.GetData(), "");  // has child elements

    std::string seen;
    while (doc.FindChildElem("x")) {
        seen += doc.GetChildData() + ";";
    }
    EXPECT_EQ(seen, "one;three;");
    EXPECT_EQ(doc.GetChildTagName(), "x");  // a failed search keeps the position

    doc.ResetChildPos();
    ASSERT_TRUE(doc.FindChildElem());
    ASSERT_TRUE(doc.FindChildElem());
    EXPECT_EQ(doc.GetChildTagName(), "y");
    EXPECT_EQ(doc.GetChildAttrib("k"), "v");

    // Into the current child, out again: the element left is the current child.
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetTagName(), "y");
    EXPECT_EQ(doc.GetData(), "two");
    ASSERT_TRUE(doc.FindElem("z"));  // forward on the same level
    ASSERT_TRUE(doc.FindChildElem("inner"));
    EXPECT_EQ(doc.GetChildData(), "deep");
    doc.SavePos();
    ASSERT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), "root");
    EXPECT_EQ(doc.GetChildTagName(), "z");
    EXPECT_FALSE(doc.OutOfElem());
    ASSERT_TRUE(doc.RestorePos());
    EXPECT_EQ(doc.GetChildData(), "deep");
    EXPECT_FALSE(doc.RestorePos("never saved"));

    // With no main position, FindChildElem first finds the top element.
    doc.ResetPos();
    ASSERT_TRUE(doc.FindChildElem("y"));
    EXPECT_EQ(doc.GetTagName(), "root");

    // Entering an element without a current child starts before its first child.
    doc.ResetPos();
    doc.FindElem();
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetTagName(), "x");
}

TEST(XmlDocument, RemoveChildKeepsSearchGoing)
{
    CXmlDocument doc("<l><pk/><keep/><pk/><pk/></l>");
    ASSERT_TRUE(doc.FindElem("l"));
    doc.FindChildElem("keep");
    doc.SavePos("keep");
    doc.ResetChildPos();
    doc.FindChildElem("pk");
    doc.SavePos("first pk");
    doc.ResetChildPos();
    while (doc.FindChildElem("pk")) {
        ASSERT_TRUE(doc.RemoveChildElem());
    }
    EXPECT_EQ(doc.GetChildTagName(), "keep");
    EXPECT_EQ(doc.GetDoc(), "<l>\r\n<keep/>\r\n</l>\r\n");
    EXPECT_FALSE(doc.RestorePos("first pk"));  // pointed at a removed element
    ASSERT_TRUE(doc.RestorePos("keep"));
    EXPECT_EQ(doc.GetChildTagName(), "keep");

    CXmlDocument two("<a><b/><c/></a>");
    two.FindElem();
    two.IntoElem();
    two.FindElem("c");
    ASSERT_TRUE(two.RemoveElem());
    EXPECT_EQ(two.GetTagName(), "b");
    EXPECT_EQ(two.GetDoc(), "<a>\r\n<b/>\r\n</a>\r\n");
}

TEST(XmlDocument, ChangesInsideTheDocument)
{
    CXmlDocument doc("<r><c>old</c></r>");
    doc.FindElem();
    EXPECT_FALSE(doc.SetData("x"));  // has a child element
    doc.FindChildElem();
    EXPECT_TRUE(doc.SetChildData("new & <more>"));
    EXPECT_EQ(doc.GetChildData(), "new & <more>");
    EXPECT_TRUE(doc.SetChildData(""));
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c/>\r\n</r>\r\n");

    // Inside an element, AddElem appends to that level and the new element becomes current.
    doc.ResetChildPos();
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddElem("b", "x"));
    EXPECT_TRUE(doc.SetAttrib("k", "1"));
    EXPECT_EQ(doc.GetTagName(), "b");
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c/>\r\n<b k=\"1\">x</b>\r\n</r>\r\n");
}

TEST(XmlDocument, LoadAndSave)
{
    TempDir dir;
    CXmlDocument doc("<?xml version=\"1.0\"?>\n<!-- note -->\n<r><c a=\"&amp;\">t<![CDATA[<raw>]]></c></r>");
    const std::string path = dir.File("doc.xml");
    ASSERT_TRUE(doc.Save(path));
    const std::string expected = "<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<r>\r\n<c a=\"&amp;\">t<![CDATA[<raw>]]></c>\r\n</r>\r\n";
    EXPECT_EQ(TempDir::Read(path), expected);

    CXmlDocument loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.GetDoc(), expected);
    loaded.FindElem("r");
    loaded.FindChildElem("c");
    EXPECT_EQ(loaded.GetChildData(), "t<raw>");

    // A document declared in ISO-8859-1 comes back as UTF-8.
    const std::string latin = dir.Write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>");
    ASSERT_TRUE(loaded.Load(latin));
    loaded.FindElem("r");
    EXPECT_EQ(loaded.GetData(), "caf\xc3\xa9");
    // Saved again it is written (and declared) as UTF-8, so it reads back unchanged.
    ASSERT_TRUE(loaded.Save(dir.File("resaved.xml")));
    EXPECT_EQ(TempDir::Read(dir.File("resaved.xml")), "<?xml version=\"1.0\"?>\r\n<r>caf\xc3\xa9</r>\r\n");
    CXmlDocument reloaded;
    ASSERT_TRUE(reloaded.Load(dir.File("resaved.xml")));
    reloaded.FindElem("r");
    EXPECT_EQ(reloaded.GetData(), "caf\xc3\xa9");
    CXmlDocument declaredUtf8("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r/>");
    EXPECT_EQ(declaredUtf8.GetDoc(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<r/>\r\n");
    // The parser also takes an encoding from a declaration attribute that only ends in "encoding".
    const std::string odd = dir.Write("odd.xml", "<?xml version=\"1.0\" xencoding=\"ISO-8859-1\"?><r>caf\xe9</r>");
    ASSERT_TRUE(loaded.Load(odd));
    ASSERT_TRUE(loaded.Save(dir.File("odd-resaved.xml")));
    ASSERT_TRUE(reloaded.Load(dir.File("odd-resaved.xml")));
    reloaded.FindElem("r");
    EXPECT_EQ(reloaded.GetData(), "caf\xc3\xa9");

    EXPECT_FALSE(loaded.Load(dir.File("missing.xml")));
    EXPECT_FALSE(loaded.HasRootElem());
    EXPECT_FALSE(loaded.Load(dir.Write("bad.xml", "<r><unclosed></r>")));
    EXPECT_FALSE(loaded.GetError().empty());
    EXPECT_EQ(loaded.GetDoc(), "");
    EXPECT_FALSE(loaded.SetDoc("<a></b>"));
    EXPECT_FALSE(doc.Save(dir.File("no-such-dir/doc.xml")));
}

// A file that is no XML document a caller could mean is refused before anything is read, with a reason that names
// it: one larger than the bound (a sparse file, so nothing is written), a folder, a FIFO without writer (which is
// never waited on), a missing one; one that does not parse names the file and the place.
TEST(XmlDocument, LoadRefusesWhatIsNoDocumentAndSaysWhy)
{
    TempDir dir;
    const std::string large = dir.Write("large.xml", "<r/>");
    std::filesystem::resize_file(large, CXmlDocument::kMaxLoadBytes + 1);
    const std::string fifo = dir.File("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {large, large + " is larger than 33554432 bytes, the most an XML document is read with"},
        {dir.MakeDir("folder.xml"), dir.File("folder.xml") + " is a folder, not a file"},
        {fifo, fifo + " is a FIFO, not a regular file"},
        {dir.File("missing.xml"), dir.File("missing.xml") + " cannot be opened: No such file or directory"},
        {dir.Write("empty.xml", ""), dir.File("empty.xml") + " is empty"},
        {dir.Write("bad.xml", "<r><unclosed></r>"),
         dir.File("bad.xml") + " does not read as XML: Start-end tags mismatch at offset 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CXmlDocument doc("<left/>");
        // A load that waits on the FIFO is let go after a few seconds (a writer opens and closes it) and fails.
        auto loading = std::async(std::launch::async, [&] { return doc.Load(c.path); });
        if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "Load waits on " << c.path;
            ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
            loading.wait();
        }
        EXPECT_FALSE(loading.get());
        EXPECT_EQ(doc.GetError(), c.error);
        EXPECT_FALSE(doc.HasRootElem());
    }
}
