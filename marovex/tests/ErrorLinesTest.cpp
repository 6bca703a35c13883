// Damaged inputs of every family as a user meets them: the one error line of the program names the file
// concerned and says what is wrong with it, instead of a bare number or a function name; what the user
// asked to be silent stays silent; a KORIN set named by its folder converts in every mode.

#include "marovex/ConversionDriver.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "plaxtesting/ZekAnalysisBuilder.h"
#include "testsupport/KorinFileSet.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecord.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace error_lines_tests {

namespace fs = std::filesystem;
namespace dorvel = testsupport::dorvel;
using TEST::ProgramRun;

/// A run that hangs is stopped after this many seconds and then fails its test (exit code 124).
constexpr int kTimeLimitSeconds = 20;

const std::string kAccessError = "XML conversion error : An error has occured while accessing input data. Error ID:  ";
const std::string kExportError = "XML conversion error : An error has occured while exporting data. Error ID:  ";

/// Four points 1 to 4, little-endian 32-bit words.
const std::vector<std::uint8_t> kFourPoints = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};

class ErrorLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("machine.ini", "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV/psi-ms.obo\n"
                                 "UO=sz:/usr/share/openms/CV\n");
    }

    ProgramRun Run(const std::string& arguments) const
    {
        const std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                        "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "'";
        return TEST::RunExecutable(environment, arguments, kTimeLimitSeconds);
    }

    std::string TqfAnalysis(const std::string& name) const
    {
        const std::string analysis = dir.MakeDir(name);
        TEST::BuildProgramTqfAnalysis(analysis);
        return analysis;
    }

    /// The sample ZEK analysis as `edit` leaves it; its directory.
    std::string ZekAnalysis(const std::string& name, const std::function<void(dorvel::ZekAnalysis&)>& edit) const
    {
        dorvel::ZekAnalysis analysis = dorvel::SampleZekAnalysis();
        edit(analysis);
        const std::string directory = dir.MakeDir(name);
        analysis.WriteTo(directory);
        return directory;
    }

    /// A KORIN set of two TOF spectra with peak-free data: "<name>/run/1" and below it "<name>/run/1/2".
    std::string KorinSet(const std::string& name) const
    {
        for (const fs::path& spectrum : {dir.Path() / name / "run" / "1", dir.Path() / name / "run" / "1" / "2"}) {
            testsupport::KorinSpectrumDirectory(spectrum)
                .Marker("TOF")
                .Mpars(AcquisitionParameters())
                .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
                .Trn(kFourPoints)
                .K1(kFourPoints);
        }
        return (dir.Path() / name).string();
    }

    static std::vector<std::pair<std::string, std::string>> AcquisitionParameters()
    {
        return {{"SPType", "0"}, {"TD", "4"},  {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"},
                {"DW", "2"},     {"ML1", "5"}, {"ML2", "6"},     {"ML3", "7"}};
    }

    static void Truncate(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

    TEST::TempDir dir;
};

TEST_F(ErrorLinesTest, EachLineNamesTheDamagedFileAndSaysWhatIsWrong)
{
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the input given with -a
        std::string arguments;
        std::function<std::string()> line;  // the one line printed
    };
    std::string input;
    const Case cases[] = {
        {"TQF: a container cut inside its opening records",
         [&] {
             input = TqfAnalysis("cut.d");
             Truncate(fs::path(input) / "analysis.tqf", 100);
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError + "100: reading incomplete: " + input +
                    "/analysis.tqf ends inside the 76 bytes at offset 36";
         }},
        {"ZEK: a count beyond any array",
         [&] {
             input = ZekAnalysis("count.d", [](dorvel::ZekAnalysis& analysis) {
                 dorvel::Bytes table = dorvel::Serialize(*analysis.variableTable);
                 dorvel::PutU32(table, 12, 0x80000000u);  // the count of its group names
                 analysis.variableTable.reset();
                 dorvel::Block block;
                 block.type = Dorvel::DATABLOCK_ANALYSIS_DATA_DATA;
                 block.keys = dorvel::MakeKeys(
                     {analysis.entry.analysisKey1, analysis.entry.analysisKey2, 0, 1010, analysis.ModuleKey()});
                 block.payload = table;
                 analysis.extraBlocks.push_back(block);
             });
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError + "0: READ::IAcquiredData::Open: bad numeric conversion: positive overflow (a count "
                                   "or size stored in the analysis is out of range) (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"ZEK: a store without the analysis' variable table",
         [&] {
             input = ZekAnalysis("table.d", [](dorvel::ZekAnalysis& analysis) { analysis.variableTable.reset(); });
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError +
                    "144: CZekReadAnalysis::FillVarTab: the store holds no variable table of the analysis (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"ZEK: a store without the analysis' entry",
         [&] {
             const dorvel::ZekAnalysis analysis = dorvel::SampleZekAnalysis();
             dorvel::StoreBuilder builder;
             analysis.AddTo(builder);
             auto& blocks = builder.Sessions().front().blocks;
             blocks.erase(blocks.begin());  // the analysis entry comes first
             input = dir.MakeDir("entry.d");
             builder.WriteTo(input + "/analysis.zek");
             return input;
         },
         "-mode 1",
         [&] {
             return kAccessError +
                    "6: CZekAnalysis::CZekAnalysis code: C4000038, m1: '', m2: '', m3: '', m4: '', m5: '': a block "
                    "the reader needs is not in the store (analysis: " +
                    input + "/analysis.zek)";
         }},
        {"KORIN: acquisition parameters cut before their end record",
         [&] {
             input = KorinSet("mpars");
             const fs::path mpars = fs::path(input) / "run/1/2/mpars";
             Truncate(mpars, TEST::ReadText(mpars).find("##END="));
             return input + "/run/1";
         },
         "-mode 1 -raw 1",
         [&] {
             return kAccessError + "17: CKorinWriteSpectrum::CKorinWriteSpectrum: " + input +
                    "/run/1/2/mpars holds no parameter record or no end record";
         }},
        {"KORIN: empty processing parameters",
         [&] {
             input = KorinSet("zpars");
             Truncate(fs::path(input) / "run/1/2/wdat/1/zpars", 0);
             return input + "/run/1";
         },
         "-mode 1 -raw 1",
         [&] { return kAccessError + "122: CKOrinUtil::ReadParameter: " + input + "/run/1/2/wdat/1/zpars is empty"; }},
        {"KORIN: raw data shorter than its point count",
         [&] {
             input = KorinSet("trn");
             Truncate(fs::path(input) / "run/1/2/trn", 8);
             return input + "/run/1";
         },
         "-mode 1 -raw 1",
         [&] {
             return kAccessError + "100: CKOrinUtil::ReadRawYData: " + input +
                    "/run/1/2/trn holds fewer values than its point count (file: expected 16 | read 8)";
         }},
        {"KORIN: a spectrum whose type nothing tells",
         [&] {
             input = KorinSet("type");
             testsupport::KorinSpectrumDirectory(fs::path(input) / "run/1/2").Marker("").Mpars({{"TD", "4"}});
             return input + "/run/1";
         },
         "-mode 1 -raw 1",
         [&] {
             return kAccessError +
                    "258: unknown korin spectrum acquisition mode: neither the marker nor the parameter files of " +
                    input + "/run/1/2 tell the spectrum type";
         }},
        {"KORIN: line spectra asked of a set without peak lists",
         [&] {
             input = KorinSet("lines");
             return input + "/run/1";
         },
         "-mode 1",
         [&] {
             return kExportError +
                    "8: no spectra of the chosen kind can be exported (line spectra by default, profile spectra with "
                    "-raw 1) (analysis: " +
                    input + "/run/1/trn)";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string analysis = c.prepare();
        const ProgramRun run = Run("-a '" + analysis + "' " + c.arguments + " -log error");
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.output, c.line() + "\n");
    }
}

// A set named by its root folder, which holds no raw data file of its own, is fingerprinted by the raw data file of
// its first spectrum, so the modes that fingerprint their input convert it as the others do.
TEST_F(ErrorLinesTest, AKorinSetNamedByItsFolderConvertsInEveryMode)
{
    const std::string set = KorinSet("set");
    const struct {
        std::string mode;
        std::vector<std::string> outputs;
    } modes[] = {
        {"0", {"Analysis.mzXML"}},
        {"1", {"Analysis.mzData"}},
        {"2", {"Analysis.mzML"}},
        {"3", {"Analysis.dx"}},
        {"4", {"Analysis_00000.csv", "Analysis_00001.csv"}},
        {"100", {"Analysis.mzXML", "Analysis.mzData", "Analysis.mzML"}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE("mode " + m.mode);
        for (const auto& entry : fs::directory_iterator(set)) {
            if (entry.is_regular_file()) {
                fs::remove(entry.path());
            }
        }
        const ProgramRun run = Run("-a '" + set + "' -mode " + m.mode + " -raw 1 -log error");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
        for (const std::string& output : m.outputs) {
            EXPECT_TRUE(fs::is_regular_file(fs::path(set) / output)) << output;
        }
    }
    EXPECT_NE(TEST::ReadText(fs::path(set) / "Analysis.mzXML")
                  .find("fileSha1=\"" + ComputeFileSha1(set + "/run/1/trn") + "\""),
              std::string::npos);
}

// Nothing reaches the console that the log level silences: neither the calibration library's note on an unusable
// recalibration file nor a spectrum's unreadable precursor masses. At the level "all" those are one warning line each,
// ending their line.
TEST_F(ErrorLinesTest, WhatTheLogLevelSilencesStaysSilent)
{
    const std::string tqf = TqfAnalysis("recalibrated.d");
    fs::create_directory(fs::path(tqf) / "Calibrator.cbx");
    const std::string korin = KorinSet("precursors");
    Truncate(fs::path(korin) / "run/1/2/wdat/1/zpars", 0);
    const std::string zpars = korin + "/run/1/2/wdat/1/zpars";
    const struct {
        std::string arguments;
        int exitCode;
        std::string errorLines;  // printed at the level "error", and last at the level "all"
        std::string warning;     // a line printed at the level "all"
    } cases[] = {
        {"-a '" + tqf + "' -mode 1", 0, "",
         "WARNING: the recalibration file " + tqf +
             "/Calibrator.cbx is not used: it is not a regular file; the spectra keep their own calibrations\n"},
        {"-a '" + korin + "/run/1' -mode 1 -raw 1", 255,
         kAccessError + "122: CKOrinUtil::ReadParameter: " + zpars + " is empty\n",
         "WARNING: the precursor masses of spectrum 2 of " + korin +
             "/run/1/trn cannot be read: CKOrinUtil::ReadParameter: " + zpars + " is empty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun silent = Run(c.arguments + " -log non");
        EXPECT_EQ(silent.exitCode, c.exitCode);
        EXPECT_EQ(silent.output, "");
        const ProgramRun errors = Run(c.arguments + " -log error");
        EXPECT_EQ(errors.output, c.errorLines);
        const ProgramRun all = Run(c.arguments + " -log all");
        EXPECT_NE(all.output.find("\n" + c.warning), std::string::npos) << all.output;
        EXPECT_EQ(all.output.find("[INFO ]"), std::string::npos) << all.output;
        ASSERT_GE(all.output.size(), c.errorLines.size());
        EXPECT_EQ(all.output.substr(all.output.size() - c.errorLines.size()), c.errorLines) << all.output;
    }
}

}  // namespace error_lines_tests
}  // namespace KVRA::MRV

#endif
