/*
 * Tests that ControlledVocabulary reads an OBO file into header fields and a list of terms, and
 * that Lookup maps an id to a term name, following replaced_by links from obsolete terms. Each
 * test writes its text through OboFile, builds the vocabulary from that path, then checks the
 * fields or Lookup results. The cases cover CRLF and LF line ends, blank-trimmed values, duplicate
 * and missing ids, replacement cycles, long lines, and paths that are missing or are directories.
 */
#include "marovex/ControlledVocabulary.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace controlled_vocabulary_test {

namespace fs = std::filesystem;
using KVRA::MRV::ControlledVocabulary;

namespace {

// One vocabulary file in a temporary directory of its own.
class OboFile {
public:
    // dir_ is declared before path_, so the directory exists before Write fills path_; swapping
    // the two members would write into a directory not yet made.
    explicit OboFile(const std::string& text) : path_(dir_.Write("vocabulary.obo", text)) {}
    std::string path() const { return path_; }

private:
    testsupport::TempDir dir_{"obo-test"};
    std::string path_;
};

// Mixes CRLF and LF stanzas and holds one case per rule: a duplicate id, a stanza without id, an
// upper-case obsolete flag, a replacement that is missing, an obsolete term without replacement,
// and a Typedef after the last term.
const char* const kVocabulary =
    "format-version: 1.2\r\n"
    "remark: namespace: MS\r\n"
    "remark: version: 4.1.30\r\n"
    "remark: release date: 2019-10-02\r\n"
    "\r\n"
    "[Term]\r\n"
    "id: MS:1000040\r\n"
    "name: m/z\r\n"
    "synonym: \"first\" EXACT []\r\n"
    "synonym: \"second\" EXACT []\r\n"
    "\n"
    "[Term]\n"
    "id: MS:0000001\n"
    "name: old term\n"
    "is_obsolete: true\n"
    "replaced_by: MS:1000040 ! the new one\n"
    "\n"
    "[Term]\n"
    "name: term without id\n"
    "\n"
    "[Term]\n"
    "id: MS:0000002\n"
    "name: upper-case obsolete flag\n"
    "is_obsolete: TRUE\n"
    "replaced_by: MS:1000040\n"
    "\n"
    "[Term]\n"
    "id: MS:0000003\n"
    "name: replaced by a missing term\n"
    "is_obsolete: true\n"
    "replaced_by: MS:9999999\n"
    "\n"
    "[Term]\n"
    "id: MS:1000040\n"
    "name: duplicate id\n"
    "\n"
    "[Term]\n"
    "id: MS:0000004\n"
    "name: obsolete without replacement\n"
    "is_obsolete: true\n"
    "\n"
    "[Typedef]\n"
    "id: part_of\n"
    "name: part of\n";

}  // namespace

TEST(ControlledVocabulary, ReadsHeaderAndTerms)
{
    OboFile file(kVocabulary);
    ControlledVocabulary cv(file.path());
    EXPECT_EQ(cv.cvNamespace, "MS");
    EXPECT_EQ(cv.version, "4.1.30");
    EXPECT_EQ(cv.releaseDate, "2019-10-02");
    EXPECT_EQ(cv.path, file.path());
    EXPECT_TRUE(cv.fullName.empty());
    ASSERT_EQ(cv.terms.size(), 6u);  // the stanza without id and the typedef are not terms
    EXPECT_EQ(cv.terms[0].name, "m/z");  // CR stripped
    // Of two synonym lines only the later one is kept.
    EXPECT_EQ(cv.terms[0].synonym, "\"second\" EXACT []");
    EXPECT_EQ(cv.terms.back().id, "MS:0000004");  // the typedef did not overwrite the last term
    // terms[2] is MS:0000002, whose flag reads "TRUE"; only the lower-case value marks a term
    // obsolete, so Lookup gives its own name.
    EXPECT_FALSE(cv.terms[2].isObsolete);
}

TEST(ControlledVocabulary, LookupFollowsReplacements)
{
    OboFile file(kVocabulary);
    ControlledVocabulary cv(file.path());
    // An obsolete term resolves to its replacement's name. A missing replacement, a Typedef id or
    // an unknown id gives an empty string. An obsolete term without replaced_by keeps its own
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"MS:1000040", "m/z"},            // first of two terms with that id
        {"MS:0000001", "m/z"},            // obsolete, replaced (comment after the blank ignored)
        {"MS:0000002", "upper-case obsolete flag"},
        {"MS:0000003", ""},               // replacement missing
        {"MS:0000004", "obsolete without replacement"},
        {"part_of", ""},
        {"MS:7777777", ""},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(cv.Lookup(id), name) << id;
    }
}

TEST(ControlledVocabulary, ReplacementCycleEnds)
{
    OboFile file(
        "[Term]\nid: A:1\nname: a\nis_obsolete: true\nreplaced_by: A:2\n"
        "[Term]\nid: A:2\nname: b\nis_obsolete: true\nreplaced_by: A:1\n");
    ControlledVocabulary cv(file.path());
    // Two obsolete terms replace each other; Lookup must end and give an empty name instead of
    // looping.
    EXPECT_EQ(cv.Lookup("A:1"), "");
}

TEST(ControlledVocabulary, LongLinesAndMissingFiles)
{
    // A 5000-character name checks that a long line is read whole.
    OboFile file("[Term]\nid: L:1\nname: " + std::string(5000, 'x') + "\n");
    ControlledVocabulary cv(file.path());
    EXPECT_EQ(cv.Lookup("L:1").size(), 5000u);

    // A path that cannot be opened gives an empty vocabulary, not an exception; so does a
    // directory below.
    ControlledVocabulary missing("/nonexistent/psi-ms.obo");
    EXPECT_TRUE(missing.terms.empty());
    EXPECT_EQ(missing.Lookup("MS:1000040"), "");
    ControlledVocabulary directory(fs::temp_directory_path().string());
    EXPECT_TRUE(directory.terms.empty());
}

TEST(ControlledVocabulary, EmptyValuesReadAsEmpty)
{
    // Trailing blanks are not part of a value, so "name: " is a tag whose value is empty.
    OboFile file("remark: version: 1.0\r\nremark: \r\nremark: version:\r\n[Term]\r\nid: E:1\r\nname: \r\n"
                 "def:\r\n[Term]\r\nid:\r\nname: dropped\r\n");
    ControlledVocabulary cv(file.path());
    // The later empty "version:" remark overrides the earlier "1.0".
    EXPECT_EQ(cv.version, "");
    // The stanza whose id is empty is dropped, leaving one term.
    ASSERT_EQ(cv.terms.size(), 1u);
    EXPECT_EQ(cv.terms[0].id, "E:1");
    EXPECT_EQ(cv.terms[0].name, "");
    EXPECT_EQ(cv.terms[0].def, "");
    // A known term with an empty name looks the same as an unknown id.
    EXPECT_EQ(cv.Lookup("E:1"), "");
}

TEST(ControlledVocabulary, ReadsInstalledPsiMs)
{
    const std::string installed = "/usr/share/openms/CV/psi-ms.obo";
    if (!fs::exists(installed)) {
        GTEST_SKIP() << "no installed PSI-MS vocabulary";
    }
    ControlledVocabulary cv(installed);
    EXPECT_EQ(cv.cvNamespace, "MS");
    EXPECT_FALSE(cv.version.empty());
    EXPECT_EQ(cv.Lookup("MS:1000040"), "m/z");
    EXPECT_EQ(cv.Lookup("MS:1000576"), "no compression");
}

TEST(ControlledVocabulary, HeaderFallbacks)
{
    // The first namespace remark names the vocabulary; "data-version" and the id rule stand in
    // for missing remarks.
    OboFile ms("data-version: 4.1.28\nremark: namespace: MS\nremark: namespace: PEFF\n");
    ControlledVocabulary msCv(ms.path());
    EXPECT_EQ(msCv.cvNamespace, "MS");
    // Without a version remark, data-version supplies the version; the second namespace remark
    // does not replace the first.
    EXPECT_EQ(msCv.version, "4.1.28");

    OboFile unit("format-version: 1.2\nnamespace-id-rule: * UO:$sequence(7,0,9999999)$\n[Term]\nid: UO:0000000\n");
    ControlledVocabulary unitCv(unit.path());
    // With no namespace remark, the prefix in namespace-id-rule names the vocabulary, and
    // format-version is not taken as the version.
    EXPECT_EQ(unitCv.cvNamespace, "UO");
    EXPECT_EQ(unitCv.version, "");
}

TEST(ControlledVocabulary, TrailingBlanksAreNotPartOfValues)
{
    // Tabs, spaces and a CR after a value are all trimmed.
    OboFile file("[Term]\nid: UO:0000000\t\t\nname: unit \t\r\n");
    ControlledVocabulary cv(file.path());
    EXPECT_EQ(cv.Lookup("UO:0000000"), "unit");
}

}  // namespace controlled_vocabulary_test
