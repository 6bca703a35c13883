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

}  // namespace store_and_path_test
