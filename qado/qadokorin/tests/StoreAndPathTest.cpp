#include "qadokorin/KorinPath.h"
#include "qadokorin/KorinUtil.h"

#include "korinio/TarvelIoTOF.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "testsupport/TempDir.h"

#include "KorinTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace store_and_path_test {

using namespace KVRA::QADO;
using namespace KVRA::QADO::KORIN;
using KVRA::KORINIO::CTarvelIoTOF;
using KVRA::KORINIO::CTarvelPar;
using KVRA::KORINIO::ParameterTable;
using KVRA::KORINIO::ParRecord;
using korintest::ExpectError;

namespace {

// The value texts of a writer's working table, as they would be saved.
class TableReader {
public:
    explicit TableReader(const CTarvelIoTOF& writer) : m_table(writer.GetTable()) { m_par.selectTable(&m_table); }
    std::string Text(const char* name, int index = 0)
    {
        char buffer[CTarvelPar::kWorkspaceSize];
        return m_par.getParText(m_par.GetParDef(name), index, buffer, sizeof(buffer), false);
    }

private:
    ParameterTable m_table;
    CTarvelPar m_par;
};

}  // namespace

TEST(KorinStore, RawParameterTexts)
{
    CTarvelIoTOF writer(0);
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "WEND", " (0..3) \n1 2\n3 4 "), 0);
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "WINY", " (0..3) "), 0);
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "SMPNAM", " <word> "), 0);
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "RunGUID", " <> "), 0);
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "Acquver", "<>"), 0);
    testing::internal::CaptureStderr();
    EXPECT_NE(CKOrinUtil::StoreParameterText(writer, "WSTART", " (0..5) 1 2 3 4 5 6 "), 0);  // only four elements
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GetIdxByteOffset: index (4) out of range for parameter WSTART\n");
    EXPECT_EQ(CKOrinUtil::StoreParameterText(writer, "CurrSpecFile", "x"), -1);
    TableReader table(writer);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.Text("WEND", i), std::to_string(i + 1));
        EXPECT_EQ(table.Text("WINY", i), "3");
        EXPECT_EQ(table.Text("WSTART", i), std::to_string(i + 1));
    }
    EXPECT_EQ(table.Text("SMPNAM"), "word");
    EXPECT_EQ(table.Text("RunGUID"), "");
    EXPECT_EQ(table.Text("Acquver"), "");

    ParameterMap texts{{"NS", " 32 "}, {"CurrSpecFile", " <x> "}, {"CMT1", " <a b> "}};
    CKOrinUtil::StoreParameterTexts(writer, texts);
    TableReader after(writer);
    EXPECT_EQ(after.Text("NS"), "32");
    EXPECT_EQ(after.Text("CMT1"), "a b");
}

TEST(KorinStore, TypedMaps)
{
    CTarvelIoTOF writer(0);
    CKOrinUtil::StoreDoubleParameters(writer, {{"ML1", 100.5}, {"NS", 4}});
    CKOrinUtil::StoreStringParameters(writer, {{"CurrSpecFile", "x"}, {"SMPNAM", "s"}});
    CKOrinUtil::StoreDoubleVectorParameters(writer, {{"CALME", {1.5, 2.5}}});
    CKOrinUtil::StoreStringVectorParameters(writer, {{"WEND", {"7", "8"}}});
    CKOrinUtil::StoreCalibrationText(writer, "V3.0CCalibrator text");
    TableReader table(writer);
    EXPECT_EQ(table.Text("ML1"), "100.5");
    EXPECT_EQ(table.Text("NS"), "4");
    EXPECT_EQ(table.Text("SMPNAM"), "s");
    EXPECT_EQ(table.Text("CALME", 1), "2.5");
    EXPECT_EQ(table.Text("WEND", 1), "8");
    EXPECT_EQ(table.Text("VLQCal"), "V3.0CCalibrator text");

    ExpectError<CQADOContentException>([&] { CKOrinUtil::StoreDoubleParameters(writer, {{"Nope", 1.25}}); }, 18,
                                       "The parameter Nope, value = 1.25 cannot be saved");
    ExpectError<CQADOContentException>([&] { CKOrinUtil::StoreStringParameters(writer, {{"Nope", "v"}}); }, 18,
                                       "The parameter Nope, value = v cannot be saved");
    testing::internal::CaptureStderr();
    ExpectError<CQADOContentException>(
        [&] { CKOrinUtil::StoreDoubleVectorParameters(writer, {{"WEND", {1, 2, 3, 4, 5}}}); }, 18,
        "The parameter WEND, value = 5 cannot be saved");
    testing::internal::GetCapturedStderr();
}

TEST(KorinStore, CalibrationSets)
{
    korintest::ScopedLogRecorder log;

    CTarvelIoTOF writer(0);
    const double linear[2] = {100.0, 0.5};
    EXPECT_TRUE(CKOrinUtil::StoreLinearCalib(writer, linear, 201, false));
    TableReader table(writer);
    EXPECT_EQ(table.Text("ML1"), "100");
    EXPECT_EQ(table.Text("ML2"), "200");
    EXPECT_EQ(table.Text("ML1_raw"), "100");
    EXPECT_EQ(table.Text("ML2_raw"), "200");

    CTarvelIoTOF untouched(0);
    EXPECT_FALSE(CKOrinUtil::StoreLinearCalib(untouched, linear, -1, true));
    EXPECT_FALSE(CKOrinUtil::StoreLinearCalib(untouched, linear, 0, true));
    EXPECT_EQ(TableReader(untouched).Text("ML1"), "20000");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].first.find(" number of data points not defined"), std::string::npos);
    EXPECT_EQ(log.Lines()[0].second, kQADOLogWarning);

    const double tof[5] = {300, 0.5, 2, 1, 3};
    EXPECT_TRUE(CKOrinUtil::StoreTOFCalib(writer, tof, false));
    TableReader after(writer);
    EXPECT_EQ(after.Text("DELAY"), "300");
    EXPECT_EQ(after.Text("DW"), "0.5");
    EXPECT_EQ(after.Text("ML2"), "2");
    EXPECT_EQ(after.Text("ML1_raw"), "1");
    EXPECT_EQ(after.Text("ML3_raw"), "3");
}

TEST(KorinStore, SavedFilesReadBackThroughTheReader)
{
    testsupport::TempDir dir;
    const std::vector<double> values{1.0, 4.0, 9.0};
    {
        CTarvelIoTOF writer(0);
        CKOrinUtil::StoreStringParameters(writer, {{"SMPNAM", "sample one"}, {"RunGUID", ""}});
        CKOrinUtil::StoreDoubleVectorParameters(writer, {{"PSDSPC", {1.5, 2.5, 3.5}}});
        ASSERT_EQ(writer.setLocation(dir.Path().string().c_str(), "s", "1Lin", "1", true, true), 0);
        writer.WriteDatak1(values.data(), 3);
        writer.close(true);
    }
    const std::string spectrum = (dir.Path() / "s" / "1Lin").string();
    ParameterMap map;
    ASSERT_TRUE(CKOrinUtil::ReadParameter(map, CKOrinUtil::GetMParsPath(spectrum)));
    ASSERT_TRUE(CKOrinUtil::ReadParameter(map, CKOrinUtil::GetZParsPath(spectrum)));

    // Every parameter of both files comes back with the text the table holds.
    ParameterTable table = KVRA::KORINIO::CompiledParameterTable();
    CTarvelPar names;
    names.selectTable(&table);
    CTarvelIoTOF reference(0);
    CKOrinUtil::StoreStringParameters(reference, {{"SMPNAM", "sample one"}, {"RunGUID", ""}});
    CKOrinUtil::StoreDoubleVectorParameters(reference, {{"PSDSPC", {1.5, 2.5, 3.5}}});
    reference.storeParD(1, 0, "NC_proc", -26);
    reference.storeParD(1, 0, "SI", 3);
    reference.storeParD(1, 0, "YMAX_p", 603979776);
    reference.storeParD(1, 0, "YMIN_p", 67108864);
    TableReader expected(reference);
    std::size_t checked = 0;
    for (std::size_t row = 1; row <= 381; ++row) {
        const char* name = reinterpret_cast<const char*>(table.data() + row * 32);
        const ParRecord record = names.GetParDef(name);
        if ((record.Flags() & (KVRA::KORINIO::kMpar | KVRA::KORINIO::kZpar)) == 0) {
            continue;
        }
        ++checked;
        ASSERT_EQ(map.count(name), 1u) << name;
        const std::string& value = map.at(name);
        if (record.IsOutOfLine() && record.Kind() != KVRA::KORINIO::ParameterKind::Text) {
            std::vector<std::string> elements;
            ASSERT_TRUE(CKOrinUtil::ParseStringArray(elements, value)) << name;
            ASSERT_EQ(elements.size(), record.ElementCount()) << name;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                EXPECT_EQ(elements[i], expected.Text(name, static_cast<int>(i))) << name << " " << i;
            }
        } else if (record.Kind() == KVRA::KORINIO::ParameterKind::Text) {
            std::string text;
            ASSERT_TRUE(CKOrinUtil::StripAngleBrackets(text, value)) << name;
            EXPECT_EQ(text, expected.Text(name)) << name;
        } else {
            EXPECT_EQ(value, " " + expected.Text(name) + " ") << name;
        }
    }
    EXPECT_GT(checked, 300u);
    std::string text;
    CKOrinUtil::StripAngleBrackets(text, map.at("SMPNAM"));
    EXPECT_EQ(text, "sample one");
}

TEST(KorinPathBuilder, SpectrumDirectories)
{
    KorinPath path;
    path.SetAcquisitionType(1);
    path.SetBufferType(0);
    path.SetSpectrumNumber(3);
    std::string name;
    path.GetSpectrumDir(name);
    EXPECT_EQ(name, "3Lin");

    KorinPath reflector;
    reflector.SetSpectrumNumber(1);
    reflector.SetBufferType(1);
    reflector.SetAcquisitionType(2);
    reflector.GetSpectrumDir(name);
    EXPECT_EQ(name, "1SRef");

    KorinPath drim;
    drim.SetAcquisitionType(5);
    drim.SetSpectrumNumber(7);
    drim.GetSpectrumDir(name);
    EXPECT_EQ(name, "DRIM");
    KorinPath flagged;
    flagged.SetDRIMFlag();
    flagged.GetSpectrumDir(name);
    EXPECT_EQ(name, "DRIM");

    KorinPath icr;
    icr.SetAcquisitionType(33);
    ExpectError<CQADOContentException>([&] { icr.GetSpectrumDir(name); }, 18, "KorinPath::GenerateSpectrumDir");
    ExpectError<CQADOContentException>([&] { icr.SetBufferType(2); }, 18, "KorinPath::SetBufferType");
    ExpectError<CQADOContentException>([&] { icr.GenerateMSMSPart(name, false); }, 18, "KorinPath::GenerateMSMSPart");
}

TEST(KorinPathBuilder, MSMSParts)
{
    const struct {
        int acquisitionType;
        int segments;  // directories that exist already
        bool repeat;
        const char* part;
    } cases[] = {
        {6, 0, false, "/1234.5000.HEVA"}, {6, 1, true, "/1234.5000.HEVA_2.HEVA"}, {5, 2, false, "/1234.5000_3.DRIM"},
        {4, 0, false, "/1234.5000.DRIM"}, {4, 1, false, "/1234.5000.DRIM_2"},    {1, 0, false, ""},
    };
    for (const auto& c : cases) {
        KorinPath path;
        path.SetAcquisitionType(c.acquisitionType);
        path.SetParentMass(1234.5);
        if (c.repeat) {
            path.SetDRIMFlag();
        }
        // Existing segment directories push the segment number up.
        testsupport::TempDir dir;
        std::string whole;
        for (int i = 0; i < c.segments; ++i) {
            path.GeneratePath(whole, dir.Path().string());
            std::filesystem::create_directories(whole);
        }
        path.GeneratePath(whole, dir.Path().string());
        std::string part;
        path.GenerateMSMSPart(part, c.repeat);
        EXPECT_EQ(part, c.part) << c.acquisitionType << " " << c.segments;
    }
}

TEST(KorinPathBuilder, WholePaths)
{
    testsupport::TempDir dir;
    const std::string root = dir.Path().string();
    KorinPath path;
    path.SetSampleName("  Sample ");
    path.SetSampleSuffix(" a ");
    path.SetChipNumber(" 12 ");
    path.SetSpotNumber("A7");
    path.SetAcquisitionType(1);
    std::string sample;
    path.GenerateSamplePart(sample);
    EXPECT_EQ(sample, "Sample_a/12_A7/1");
    std::filesystem::create_directories(dir.Path() / "Sample_a/12_A7/1");
    std::filesystem::create_directories(dir.Path() / "Sample_a/12_A7/2");
    std::string whole;
    path.GeneratePath(whole, root + "/");
    EXPECT_EQ(whole, root + "/Sample_a/12_A7/3");
    EXPECT_EQ(path.GetRunNumber(), 3);

    KorinPath msms;
    msms.SetAcquisitionType(6);
    msms.SetParentMass(500);
    msms.GeneratePath(whole, root);
    EXPECT_EQ(whole, root + "/SampleName/ChipNumber_SpotNumber/1/500.0000.HEVA");
    std::filesystem::create_directories(whole);
    msms.GeneratePath(whole, root);
    EXPECT_EQ(whole, root + "/SampleName/ChipNumber_SpotNumber/1/500.0000.HEVA_2");
    EXPECT_EQ(msms.GetSegmentNumber(), 2);
    EXPECT_EQ(msms.GetRunNumber(), 1);
}

// Every name the path builder gives a spectrum's folder is read back as what it is, in any letter case; names it does
// not make are none of them.
TEST(KorinSpectrumFolders, TheNamesThePathBuilderMakesAreKnownForWhatTheyAre)
{
    std::vector<std::pair<std::string, KorinFolderKind>> made;
    for (const int acquisitionType : {1, 2, 4, 5, 6}) {
        for (const int buffer : {0, 1}) {
            for (const int number : {1, 12, -3}) {
                KorinPath path;
                path.SetAcquisitionType(acquisitionType);
                path.SetBufferType(buffer);
                path.SetSpectrumNumber(number);
                std::string name;
                path.GetSpectrumDir(name);
                made.emplace_back(name, KorinFolderKind::SpectrumDir);
            }
        }
        if (acquisitionType == 1 || acquisitionType == 2) {
            continue;
        }
        // Parts of segments 1 to 3, the technique repeated and not.
        testsupport::TempDir dir;
        for (const bool repeat : {false, true}) {
            KorinPath path;
            path.SetAcquisitionType(acquisitionType);
            path.SetParentMass(1500);
            if (repeat) {
                path.SetDRIMFlag();
            }
            for (int segment = 1; segment <= 3; ++segment) {
                std::string whole;
                path.GeneratePath(whole, dir.Path().string() + (repeat ? "/r" : "/p"));
                std::filesystem::create_directories(whole);
                made.emplace_back(std::filesystem::path(whole).filename().string(), KorinFolderKind::MSMSPart);
            }
        }
    }
    KorinPath sample;
    sample.SetChipNumber("0");
    sample.SetSpotNumber("A1");
    std::string part;
    sample.GenerateSamplePart(part);
    EXPECT_EQ(part, "SampleName/0_A1/1");
    made.insert(made.end(), {{"1", KorinFolderKind::Run}, {"0_A1", KorinFolderKind::ChipSpot}});
    made.insert(made.end(), {{"3lin", KorinFolderKind::SpectrumDir}, {"1sref", KorinFolderKind::SpectrumDir},
                             {"1500.0000.drim_2", KorinFolderKind::MSMSPart}});
    for (const char* other : {"3Linold", "3Lin.bak", "2Lin.old", "3Mode", "Lin", "1S", "backup", "wdat", "S1", "1500.0000",
                              "1500.00.DRIM", "1500.0000.DRIMX", "1500.0000.HEVA.DRIM", "1e3", ""}) {
        made.emplace_back(other, KorinFolderKind::Other);
    }
    for (const auto& [name, kind] : made) {
        EXPECT_EQ(KindOfFolderName(name), kind) << name;
    }
}

// A folder that holds a spectrum's marker or parameters but no raw data file is a spectrum's where the path builder
// names and places a spectrum so, as the set's healthy spectra show it: where a healthy spectrum lies at the same place
// (beside it, in a spot or run folder of its own, in a sample of its own), read in the path builder's kinds of folder
// and never by the names of samples, chips and spots; as an MS/MS part in a run folder that is a spectrum's; or as the
// run folder that holds healthy segments or spectra. Copies kept in folders of other names or places are none.
TEST(KorinSpectrumFolders, AFolderWithoutTheRawDataFileIsASpectrumWhereThePathBuilderPutsOne)
{
    const std::set<std::string> sideBySide = {"/s/0_A1/1Lin", "/s/0_A1/3Lin", "/s/0_A1/4SRef"};
    const std::set<std::string> perSpot = {"/p/0_A1/1Lin", "/p/0_A2/2Lin", "/p/0_A5/5Lin"};
    const std::set<std::string> perRun = {"/r/S1/0_A1/1/1Lin", "/r/S1/0_A1/2/1Lin"};
    const std::set<std::string> runs = {"/u/S/0_A1/1", "/u/S/0_A1/2", "/u/S/0_A1/4"};
    const std::set<std::string> nested = {"/n/run/1/2", "/n/run/1/3"};
    const std::set<std::string> segments = {"/m/S/0_A1/1/1500.0000.DRIM", "/m/S/0_A1/1/1500.0000.DRIM_3"};
    const std::set<std::string> msSpectrum = {"/h/S/0_A1/1"};
    const std::set<std::string> firstOnly = {"/f/run/1"};  // nested, the further spectra all without their file
    const std::set<std::string> firstAndThird = {"/t/run/1", "/t/run/1/3"};
    const std::set<std::string> plain = {"/x/1", "/x/3"};
    const std::set<std::string> oneRun = {"/v/S/0_A1/1"};
    const std::set<std::string> runWithSegment = {"/w/S/0_A1/1", "/w/S/0_A1/1/1500.0000.DRIM"};
    // Several samples below one root, one spectrum each, named as users name them; one sample over several chips.
    const std::set<std::string> samples = {"/q/Blank/0_A1/1", "/q/QC_1/0_A1/1", "/q/plasma_7/0_A2/1"};
    const std::set<std::string> mixedSamples = {"/q/S_2/0_A1/1", "/q/S_4/0_A1/1"};
    const std::set<std::string> chips = {"/k/S/0_A1/1", "/k/S/0_A2/1", "/k/S/2_C1/1"};
    const struct {
        const char* folder;
        const std::set<std::string>& holders;
        const char* root;
        bool spectrum;
    } rows[] = {
        {"/s/0_A1/2Lin", sideBySide, "/s", true},       // beside them
        {"/s/0_A1/5ref", sideBySide, "/s", true},       // a mode in another letter case
        {"/s/0_A2/2Lin", sideBySide, "/s", true},       // in a spot folder of its own
        {"/s/0_A1/6", sideBySide, "/s", false},         // a run folder where the set has spectrum folders
        {"/s/0_A1/2Lin.old", sideBySide, "/s", false},  // names the path builder does not make
        {"/s/0_A1/3Linold", sideBySide, "/s", false},
        {"/s/0_A1/backup", sideBySide, "/s", false},
        {"/s/0_A1", sideBySide, "/s", false},           // the spot folder above them
        {"/s", sideBySide, "/s", false},                // the set's folder
        {"/s/docs", sideBySide, "/s", false},
        {"/s/backup/2Lin", sideBySide, "/s", false},    // a spectrum folder's name in a folder no spectrum lies in
        {"/s/backup/0_A1/2Lin", sideBySide, "/s", false},
        // In a spot folder of another chip: the path builder makes "<chip>_<spot>" of any two texts, so a folder made
        // by hand with such a name holds a spectrum as far as its names tell.
        {"/s/backup_A1/2Lin", sideBySide, "/s", true},
        {"/s/0_A1_old/2Lin", sideBySide, "/s", true},
        {"/s/0_A1/1Lin/wdat/1", sideBySide, "/s", false},
        {"/s/0_A1/3Lin/7Lin", sideBySide, "/s", false},  // in a spectrum folder, and no MS/MS part
        {"/p/0_A3/3Lin", perSpot, "/p", true},            // alone in its spot folder
        {"/p/0_A1/3Lin", perSpot, "/p", true},
        {"/p/backup/3Lin", perSpot, "/p", false},
        {"/r/S1/0_A1/3/1Lin", perRun, "/r", true},        // alone in its run folder
        {"/r/S1/0_A1/3", perRun, "/r", false},            // the run folder above the spectrum folders
        // "backup" stands where the path builder puts a sample (above a chip-spot folder that holds a run folder), and
        // a sample's name is the user's: a spectrum folder there is a spectrum's, whatever the sample is called.
        {"/r/backup/0_A1/3/1Lin", perRun, "/r", true},
        {"/r/backup/S1/0_A1/3/1Lin", perRun, "/r", false},  // a sample's tree copied into a folder beside the samples
        {"/r/S1/backup/0_A1/3/1Lin", perRun, "/r", false},  // ... into a folder inside a sample
        {"/q/S3/0_A1/1", samples, "/q", true},              // a sample whose one spectrum lost its file, any name
        {"/q/liver/0_A1/1", samples, "/q", true},
        {"/q/S_3/0_A1/1", samples, "/q", true},
        {"/q/S1/0_A1/1", mixedSamples, "/q", true},
        {"/q/S/0_A1/2", samples, "/q", true},                // a second run of a sample
        {"/q/S/0_A1/1/1Lin", samples, "/q", false},          // in a run folder, where the set's runs are its spectra
        {"/q/S3/0_A1", samples, "/q", false},                // the chip-spot folder above a run
        {"/q/notes/1", samples, "/q", false},                // a numbered folder in a notes folder beside the samples
        {"/q/S1/0_A1/1/wdat/1", samples, "/q", false},
        {"/k/S/1_B7/1", chips, "/k", true},                  // alone on its chip
        {"/k/S/9_Z9/1", chips, "/k", true},
        {"/k/S/1_B7/1", chips, "/k/S", true},
        {"/k/S/1_B7/2Lin", chips, "/k", false},
        {"/u/S/0_A1/3", runs, "/u", true},                // a run folder among run folders
        {"/u/S/0_A1/3/7", runs, "/u", false},             // a numbered folder in one that is no MS/MS part
        {"/u/S/0_A1/1/1500.0000.HEVA_2.HEVA", runs, "/u", true},  // an MS/MS part in a run folder that is a spectrum's
        {"/u/S/0_A1/3/1500.0000.DRIM", runs, "/u", false},        // in a run folder that is none
        {"/n/run/1", nested, "/n", true},                 // the folder that holds them, a run folder
        {"/n/run/1/4", nested, "/n", true},
        {"/n/run/1/2/wdat/1", nested, "/n", false},
        {"/n/run", nested, "/n", false},
        {"/n/run/1/notes", nested, "/n", false},
        {"/n/run/1/3/5", nested, "/n", false},             // in one of them
        {"/n/run/1", nested, "/n/run/1", true},            // the set's own folder, holding them
        {"/m/S/0_A1/1/1500.0000.DRIM_2", segments, "/m", true},  // a segment beside segments
        {"/m/S/0_A1/1/1500.0000.DRIM_2", segments, "/m/S/0_A1/1", true},
        {"/m/S/0_A1/1", segments, "/m", true},                   // the MS spectrum's run folder that holds them
        {"/m/S/0_A1/1", segments, "/m/S/0_A1/1", true},
        {"/m/S/0_A1/1/7", segments, "/m", false},
        {"/h/S/0_A1/1/1500.0000_2.DRIM", msSpectrum, "/h", true},  // in the MS spectrum's run folder
        {"/h/S/0_A1/1/1500.0000.HEVA", msSpectrum, "/h/S/0_A1/1", true},
        {"/h/S/0_A1/1/2Lin", msSpectrum, "/h", false},
        {"/h/S/0_A1/1/wdat/1", msSpectrum, "/h", false},
        {"/f/run/1/2", firstOnly, "/f", true},             // in the first spectrum's run folder, no other beside it
        {"/f/run/1/2", firstOnly, "/f/run/1", true},       // the same, the set named by that folder
        {"/t/run/1/3/7", firstAndThird, "/t", false},      // in a spectrum nested in another
        {"/x/3/7", plain, "/x", false},                    // in one of numbered folders side by side
        {"/x/1/2", std::set<std::string>{"/x/1"}, "/x", true},  // in the only one
        {"/v/S/0_A1/1/2", oneRun, "/v", false},            // in a run folder where the path builder puts one
        {"/v/S/0_A1/1/2", oneRun, "/v/S/0_A1/1", true},    // in the set's own folder, whatever lies above it
        {"/w/S/0_A1/1/7", runWithSegment, "/w/S/0_A1/1", false},  // in an MS spectrum's run folder, beside a segment
    };
    for (const auto& row : rows) {
        std::set<std::string> candidates = {row.folder};
        KeepSpectrumFolders(candidates, row.holders, row.root);
        EXPECT_EQ(candidates.size(), row.spectrum ? 1U : 0U) << row.folder << " below " << row.root;
    }

    // A run folder kept by its place makes its MS/MS parts spectra too; a set's own folder named by a number, with its
    // spectra further down, is none.
    std::set<std::string> candidates = {"/u/S/0_A1/3", "/u/S/0_A1/3/1500.0000.DRIM_2"};
    KeepSpectrumFolders(candidates, runs, "/u/");
    EXPECT_EQ(candidates.size(), 2U);
    candidates = {"/5"};
    KeepSpectrumFolders(candidates, std::set<std::string>{"/5/0_A1/1Lin"}, "/5");
    EXPECT_TRUE(candidates.empty());
}

}  // namespace store_and_path_test
