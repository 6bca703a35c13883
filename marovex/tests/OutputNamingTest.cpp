/*
 * Tests how output paths are derived from the "-o" argument, the mode and the analysis, and how an
 * analysis path is resolved or found. BuildOutputPath takes the output argument, the mode and a
 * brace-built record of analysis path, sample, kind and, optionally, the folder fixed when the
 * analysis was opened. Through an OutputPathOrigin it also reports how the name arose. A
 * process-wide record of written outputs is reset, filled and queried. ResolveAnalysisPath and
 * FindAnalysesUnderRoot turn folders into analysis files.
 */
#include "marovex/ConvertLoops.h"
#include "marovex/OutputNaming.h"

#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"

namespace KVRA::MRV {
namespace output_naming_test {

using TEST::TempDir;

// Each row maps output argument, mode and analysis to one path. Mode 0 gives ".mzXML", 1
// ".mzData", 2 ".mzML", 3 ".dx", and 4 no extension. Without a sample the stem is "Analysis". ".d"
// takes the analysis folder's name less ".d", so x.d gives "x.mzXML". Characters such as ':', '?',
// '*' and '|' become '_'. Backslashes count as separators.
TEST(OutputNamingTest, OutputNameTable)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    const std::string analysis = TEST::MakeFile(dir.Path() / "d" / "x.d" / "analysis.tqf");
    const std::string fileSet = TEST::MakeFile(dir.Path() / "r" / "p" / "q" / "s" / "t" / "TRN");
    // outdir must exist so that "root/outdir" without a trailing slash is taken as a folder and
    // gets the sample name. "root/o/res" does not exist, so it is a file name and takes the mode's
    // extension.
    std::filesystem::create_directories(dir.Path() / "outdir");
    // Expected prefix for outputs placed beside the analysis file, with its trailing slash.
    const std::string beside = root + "/d/x.d/";

    struct Case {
        std::string output;
        int mode;
        std::string fullPath;
        std::string sample;
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        {"", 0, analysis, "S1", 16, beside + "S1.mzXML"},
        {"", 2, analysis, "", 16, beside + "Analysis.mzML"},
        {".d", 0, analysis, "S1", 16, beside + "x.mzXML"},
        {"out.mzXML", 0, analysis, "S1", 16, beside + "out.mzXML"},
        {"x.mzXML.bak", 0, analysis, "S1", 16, beside + "x.mzXML.bak"},
        {root + "/o/res", 2, analysis, "S1", 16, root + "/o/res.mzML"},
        {root + "/o/a:b.mzData", 1, analysis, "S1", 16, root + "/o/a_b.mzData"},
        {root + "\\o\\run", 3, analysis, "S1", 16, root + "/o/run.dx"},
        {root + "/outdir", 1, analysis, "S1", 16, root + "/outdir/S1.mzData"},
        {root + "/outdir/", 0, analysis, "", 16, root + "/outdir/Analysis.mzXML"},
        {"", 0, analysis, "a/b:c?d*e\"f<g>h|i\\j", 16, beside + "a_b_c_d_e_f_g_h_i_j.mzXML"},
        // The CSV mode appends no extension; the files get theirs from the CSV writer.
        {"", 4, analysis, "S1", 16, beside + "S1"},
        // A file set is named after its last four directories.
        {".d", 0, fileSet, "", 1, root + "/r/p/q/s/t/p_q_s_t.mzXML"},
        // A file set named by a spectrum's processed spectrum is that spectrum's folder, three levels up (the root
        // too); a "k1" that lies elsewhere than in a "wdat/1" names no set, and its folder is its own.
        {"", 0, root + "/r/p/q/s/t/wdat/1/K1", "", 1, root + "/r/p/q/s/t/Analysis.mzXML"},
        {"", 0, "/WDAT/1/k1", "", 1, "/Analysis.mzXML"},
        {"", 0, root + "/r/p/q/s/t/wdat/2/k1", "", 1, root + "/r/p/q/s/t/wdat/2/Analysis.mzXML"},
        // Stored paths may use Windows separators.
        {"", 0, root + "\\d\\x.d\\analysis.tqf", "S1", 16, beside + "S1.mzXML"},
        // An analysis path that is a directory: the output goes inside it.
        {"", 0, root + "/d/x.d", "S1", 16, beside + "S1.mzXML"},
        // An analysis that is gone: its folder still, never the working directory.
        {"", 0, root + "/missing/analysis.tqf", "S1", 16, root + "/missing/S1.mzXML"},
        {".d", 0, "", "", 16, "Analysis.mzXML"},
    };
    for (const Case& c : cases) {
        // The streamed output argument and analysis path name the failing row.
        EXPECT_EQ(BuildOutputPath(c.output, c.mode, {c.fullPath, c.sample, c.kind}), c.expected)
            << c.output << " | " << c.fullPath;
    }
}

TEST(OutputNamingTest, AnOutputBesideTheAnalysisGoesIntoTheFolderOpenedWithIt)
{
    // The folder fixed when the analysis was opened, whatever the analysis path leads to now.
    TempDir dir;
    const std::string analysis = TEST::MakeFile(dir.Path() / "x.d" / "analysis.tqf");
    const std::string root = dir.Path().string();
    // The folder does not exist and differs from the analysis' own. The rows without a folder of
    // their own still land there, so the opened folder wins over the analysis path.
    const std::string opened = "/opened/folder/";
    struct Case {
        std::string output;
        std::string expected;
        bool nameGiven;
        bool besideAnalysis;
    };
    const Case cases[] = {
        {"", opened + "S1.mzXML", false, true},
        {".d", opened + "x.mzXML", false, true},
        {"run.mzXML", opened + "run.mzXML", true, true},
        {root, root + "/S1.mzXML", false, false},
        {root + "/out/run", root + "/out/run.mzXML", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        OutputPathOrigin origin;
        // nameGiven is set only where the argument names a file. besideAnalysis is set only where
        // the argument gives no folder.
        EXPECT_EQ(BuildOutputPath(c.output, 0, {analysis, "S1", 16, opened}, &origin), c.expected);
        EXPECT_EQ(origin.nameGiven, c.nameGiven);
        EXPECT_EQ(origin.besideAnalysis, c.besideAnalysis);
    }
}

TEST(OutputNamingTest, OutputsWrittenInTheRunAreKnownByTheirResolvedPath)
{
    TempDir dir;
    // The record of written outputs lives for the whole process, so it is cleared before and after
    // use.
    ResetWrittenOutputs();
    const std::string written = dir.File("a.mzXML");
    RecordWrittenOutput(written);
    // "." and "sub/.." are resolved before comparing, even though sub does not exist.
    EXPECT_TRUE(WasWrittenInThisRun((dir.Path() / "." / "sub" / ".." / "a.mzXML").string()));
    EXPECT_FALSE(WasWrittenInThisRun(dir.File("a.mzML")));
    ResetWrittenOutputs();
    EXPECT_FALSE(WasWrittenInThisRun(written));
}

TEST(AnalysisPathTest, DirectoryResolvesToItsAnalysisFile)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    TEST::MakeFile(dir.Path() / "both.d" / "Analysis.TQF");
    TEST::MakeFile(dir.Path() / "both.d" / "analysis.zek");
    TEST::MakeFile(dir.Path() / "zek.d" / "ANALYSIS.ZEK");
    TEST::MakeFile(dir.Path() / "set" / "TRN");
    std::filesystem::create_directories(dir.Path() / "empty.d");
    const std::string file = TEST::MakeFile(dir.Path() / "plain.tqf");

    // In both.d the TQF file wins over the zek file. File names are matched without regard to
    // case. An empty folder comes back with a trailing slash. A plain file and a missing path come
    // back as given.
    const std::pair<std::string, std::string> cases[] = {
        {root + "/both.d", root + "/both.d/Analysis.TQF"},
        {root + "/zek.d", root + "/zek.d/ANALYSIS.ZEK"},
        {root + "/set", root + "/set/TRN"},
        {root + "/empty.d", root + "/empty.d/"},
        {file, file},
        {root + "/nothing", root + "/nothing"},
    };
    for (const auto& [input, expected] : cases) {
        std::string out = "unchanged";
        ResolveAnalysisPath(out, input);
        EXPECT_EQ(out, expected) << input;
    }
    std::string out = "unchanged";
    // An empty input leaves the target string untouched.
    ResolveAnalysisPath(out, "");
    EXPECT_EQ(out, "unchanged");
}

TEST(AnalysisPathTest, AnalysesUnderARootComeGroupedByKindInByteOrder)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    TEST::MakeFile(dir.Path() / "b" / "analysis.tqf");
    TEST::MakeFile(dir.Path() / "a" / "deep" / "ANALYSIS.TQF");
    TEST::MakeFile(dir.Path() / "c" / "analysis.tqf");
    TEST::MakeFile(dir.Path() / "c" / "Analysis.zek");
    TEST::MakeFile(dir.Path() / "0" / "trn");
    TEST::MakeFile(dir.Path() / "c" / "analysis.xml");

    std::vector<std::string> list{"kept"};
    FindAnalysesUnderRoot(list, root);
    // Found paths are appended after "kept". TQF files come first in byte order of their paths,
    // then zek files, then file sets, so "0/trn" comes last. analysis.xml is not listed.
    const std::vector<std::string> expected = {
        "kept",
        root + "/a/deep/ANALYSIS.TQF",
        root + "/b/analysis.tqf",
        root + "/c/analysis.tqf",
        root + "/c/Analysis.zek",
        root + "/0/trn",
    };
    EXPECT_EQ(list, expected);

    std::vector<std::string> none;
    // A root that does not exist adds nothing and does not fail.
    FindAnalysesUnderRoot(none, root + "/missing");
    EXPECT_TRUE(none.empty());
}

}  // namespace output_naming_test
}  // namespace KVRA::MRV
