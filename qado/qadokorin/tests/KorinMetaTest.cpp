// Meta information of an opened KORIN tree, the processed reader's answers, ICR data lengths, spectra without a
// calibration and peak lists.

#include "KorinTestSupport.h"

#include "qadodef/QADOException.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestSerializationFactory.h"
#include "qadoxml/XMLPeakList.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"
#include "ztl/Guid.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {
namespace korin_meta_test {

using testsupport::KorinSpectrumDirectory;
using Records = std::vector<std::pair<std::string, std::string>>;

class KorinMetaTest : public ::testing::Test {
protected:
    // Each test gets a fresh recording transformator factory. It is kept in m_factory so a test
    // can clear and read its calls, or make it answer empty, before a reader asks it for anything.
    void SetUp() override { m_factory = TESTING::InstallRecordingTransformatorFactory(); }

    /// One spectrum directory "1" with the given acquisition parameters (a TOF spectrum unless `marker` says).
    std::shared_ptr<CKorinReadAcquisitionData> Tree(Records mpars, const std::string& marker = "TOF")
    {
        KorinSpectrumDirectory dir(m_root.Path() / "1", "\n");
        // SPType and TD are written before the caller's records, so every tree has them whatever
        // the test adds.
        Records all = {{"SPType", "0"}, {"TD", "2"}};
        all.insert(all.end(), mpars.begin(), mpars.end());
        // Trn and K1 each get eight zero values and zpars gets SI 2, so the directory is complete
        // enough for the reader to open without any test-specific data.
        dir.Marker(marker).Mpars(all).Zpars({{"SI", "2"}}).Trn({0, 0, 0, 0, 0, 0, 0, 0}).K1({0, 0, 0, 0, 0, 0, 0, 0});
        // Create returns the base reader type; the cast gives an empty pointer if the created
        // reader is not an acquisition-data reader.
        return std::dynamic_pointer_cast<CKorinReadAcquisitionData>(CKorinReadAcquisitionData::Create(dir.PathText()));
    }

    testsupport::TempDir m_root;
    std::shared_ptr<TESTING::RecordingTransformatorFactory> m_factory;
};

TEST_F(KorinMetaTest, InstrumentFamiliesAndModels)
{
    // The test expects InstTyp 10 to give type code 265, and InstrID to be read as a float, so
    // 42.5 keeps its fraction.
    auto reader = Tree({{"InstTyp", "10"}, {"InstrID", "42.5"}});
    InstrumentIdRecord id;
    EXPECT_EQ(reader->GetInstrumentId(id), Available::Yes);
    EXPECT_EQ(id.instrumentTypeCode, 265);
    EXPECT_FLOAT_EQ(id.instrumentNumber, 42.5f);
    std::string ten;
    EXPECT_EQ(reader->GetInstrumentType(ten), Available::Yes);
    reader = Tree({{"InstTyp", "9"}});
    std::string nine;
    reader->GetInstrumentType(nine);
    // InstTyp 9 and 10 must produce the same instrument type text.
    EXPECT_EQ(ten, nine);

    reader = Tree({{"InstTyp", "25"}});
    // The string is preset to "x" so the test can show that a No answer empties it rather than
    // leaving the old value.
    std::string none = "x";
    EXPECT_EQ(reader->GetInstrumentType(none), Available::No);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(reader->GetInstrumentId(id), Available::No);

    // A value that is no whole number is refused with an error naming it and the spectrum directory, in
    // place of the conversion library's own text.
    reader = Tree({{"InstTyp", "abc"}});
    // Both getters are wrapped in std::function so the same expectations run for each. Each must
    // throw before ADD_FAILURE is reached.
    for (const auto& call : {std::function<void()>([&] { reader->GetInstrumentType(none); }),
                             std::function<void()>([&] { reader->GetInstrumentId(id); })}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const CQADOFileException& e) {
            EXPECT_EQ(e.GetCode(), 260);
            // The error names the spectrum directory "1", not a file inside it.
            EXPECT_EQ(e.GetFileName(), (m_root.Path() / "1").string());
            EXPECT_EQ(e.GetMessage(), "the parameter InstTyp holds \"abc\", which is no whole number");
        }
    }

    // The ICR marker alone, with no extra parameters, still yields code 528 and a non-empty model,
    // but no ion source type.
    reader = Tree({}, "ICR");
    InstrumentIdRecord icr;
    EXPECT_EQ(reader->GetInstrumentId(icr), Available::Yes);
    EXPECT_EQ(icr.instrumentTypeCode, 528);
    std::string model;
    EXPECT_EQ(reader->GetInstrumentType(model), Available::Yes);
    EXPECT_FALSE(model.empty());
    std::int32_t source = -1;
    EXPECT_EQ(reader->GetIonSourceType(source), Available::No);
}

TEST_F(KorinMetaTest, SoftwareDateRunGuidAndTexts)
{
    // Angle brackets around a value are stripped: "<ann>" reads as "ann". The software name is
    // filled even though the call answers No.
    auto reader = Tree({{"JQVer", "<Acquirer>"}, {"AQ_DATE", "<not a date>"}, {"RunGUID", "0"}, {"OpId", "<ann>"},
                        {"ACQMETH", "<method 1>"}});
    std::string software;
    EXPECT_EQ(reader->GetAcquisitionSoftware(software), Available::No);
    EXPECT_EQ(software, "Acquirer");
    std::string version = "kept";
    EXPECT_EQ(reader->GetAcquisitionSoftwareVersion(version), Available::No);
    std::string date = "kept";
    EXPECT_EQ(reader->GetAcquisitionDateTime(date), Available::No);
    // On a No answer for the date, the output is left untouched.
    EXPECT_EQ(date, "kept");
    // Create gives a fresh GUID, so IsNil afterwards shows that the reader reset it for a RunGUID
    // of "0".
    CGuid run = CGuid::Create();
    EXPECT_EQ(reader->GetRunGuid(run), Available::No);
    EXPECT_TRUE(run.IsNil());
    std::string text;
    EXPECT_EQ(reader->GetOperatorName(text), Available::Yes);
    EXPECT_EQ(text, "ann");
    EXPECT_EQ(reader->GetMethodName(text), Available::Yes);
    EXPECT_EQ(text, "method 1");
    EXPECT_EQ(reader->GetAnalysisName(text), Available::Yes);
    // The analysis name is the full path of the spectrum directory.
    EXPECT_EQ(text, (m_root.Path() / "1").string());
    std::int32_t source = 0;
    EXPECT_EQ(reader->GetIonSourceType(source), Available::Yes);
    EXPECT_EQ(source, 7);

    // With JQVer "Acquirer 2.1" the version is the text after the space. The date comes back with
    // ".000" appended, and an empty "<>" GUID still answers No.
    reader = Tree({{"JQVer", "Acquirer 2.1"}, {"AQ_DATE", "2024-03-05T06:07:08"},
                   {"RunGUID", "<>"}});
    EXPECT_EQ(reader->GetAcquisitionSoftwareVersion(version), Available::Yes);
    EXPECT_EQ(version, "2.1");
    EXPECT_EQ(reader->GetAcquisitionDateTime(date), Available::Yes);
    EXPECT_EQ(date, "2024-03-05T06:07:08.000");
    EXPECT_EQ(reader->GetRunGuid(run), Available::No);
}

TEST_F(KorinMetaTest, ProcessedReaderAndMethodFile)
{
    // The returned reader is discarded; only the files it wrote matter here.
    Tree({{"OpId", "ann"}});
    const std::string method = (m_root.Path() / "1" / "Analysis.QVmethod").string();
    // The method file is written into spectrum directory "1" before the processed reader opens the
    // deeper path "1/wdat/1/k1".
    m_root.Write("1/Analysis.QVmethod", "m");
    const auto processed = CKorinReadProcessedData::Create((m_root.Path() / "1" / "wdat" / "1" / "k1").string());
    auto meta = processed->GetMetaInfo();
    std::string text = "kept";
    // The processed meta reader answers No for the analysis name, which the acquired reader gave
    // as the directory path.
    EXPECT_EQ(meta->GetAnalysisName(text), Available::No);
    EXPECT_EQ(meta->GetMethodFileName(text), Available::Yes);
    EXPECT_EQ(text, method);
    EXPECT_EQ(meta->GetOperatorName(text), Available::Yes);
    EXPECT_EQ(processed->GetAnalysisDescriptor(), (AnalysisDescriptor{0, 1, 7, 0}));
}

// The tree's description is read from the first spectrum whose parameter files read as its spectrum reads them: one
// before it whose "mpars" lacks its end record, or whose "zpars" is empty or a FIFO, does not describe the tree (that
// spectrum is left out, named, where it is made), for the acquired and the processed reader alike; where none reads,
// the first spectrum's values are what there is.
TEST_F(KorinMetaTest, TheDescriptionIsTheFirstSpectrumsWhoseParametersRead)
{
    // noEnd cuts the file at "##END=", dropping the end record and everything after it. It relies
    // on the file containing that marker, since erase at npos would throw.
    const auto noEnd = [](const std::filesystem::path& file) {
        std::string text = testsupport::ReadFile(file);
        text.erase(text.find("##END="));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    // Each case names which file of spectrum 1 to damage and which operator text should end up as
    // the tree's description.
    const struct {
        const char* name;
        const char* file;  ///< of spectrum 1
        std::function<void(const std::filesystem::path&)> damage;
        const char* described;
    } cases[] = {
        {"mpars-without-end", "mpars", noEnd, "operator 2"},
        {"zpars-empty", "wdat/1/zpars", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc); },
         "operator 2"},
        {"zpars-fifo", "wdat/1/zpars",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             // The FIFO replaces zpars. A failed mkfifo stops only this lambda, and the test then
             // goes on with the missing file.
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "operator 2"},
        {"none-reads", "mpars", noEnd, "operator 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds under its own root, so damage from one case never reaches another.
        const std::filesystem::path root = m_root.Path() / c.name;
        // The two spectra differ only in their operator text, which shows which spectrum described
        // the tree.
        for (const char* number : {"1", "2"}) {
            KorinSpectrumDirectory(root / number, "\n")
                .Marker("TOF")
                .Mpars({{"SPType", "0"}, {"TD", "2"}, {"OpId", std::string("<operator ") + number + ">"}})
                .Zpars({{"SI", "2"}})
                .Trn({0, 0, 0, 0, 0, 0, 0, 0})
                .K1({0, 0, 0, 0, 0, 0, 0, 0});
        }
        c.damage(root / "1" / c.file);
        // In "none-reads" spectrum 2 loses its end record too. Neither spectrum reads, so spectrum
        // 1's "operator 1" is expected.
        if (std::string(c.name) == "none-reads") {
            noEnd(root / "2" / "mpars");
        }
        std::string acquired;
        // The acquired and the processed reader, both opened on the case root, must pick the same
        // spectrum.
        EXPECT_EQ(CKorinReadAcquisitionData::Create(root.string())->GetMetaInfo()->GetOperatorName(acquired),
                  Available::Yes);
        EXPECT_EQ(acquired, c.described);
        std::string processed;
        EXPECT_EQ(CKorinReadProcessedData::Create(root.string())->GetMetaInfo()->GetOperatorName(processed),
                  Available::Yes);
        EXPECT_EQ(processed, c.described);
    }
}

TEST_F(KorinMetaTest, ICRDataFollowTheLastIndex)
{
    // Each call writes an eight-point ICR spectrum in mode 1 with SW_h 7. The given FR_low and any
    // extra records follow the base parameters.
    const auto icr = [&](const std::string& name, const std::string& frLow, Records more = {}) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        Records mpars = {{"Calmet", "1"}, {"MODE", "1"}, {"FR_low", frLow}, {"SW_h", "7"},
                         {"ML1", "1"},    {"ML2", "2"},  {"ML3", "3"}};
        mpars.insert(mpars.end(), more.begin(), more.end());
        testsupport::WriteEightPointIcrSpectrum(dir, mpars);
        return std::make_shared<CKorinReadAcquSpectrum>(dir.PathText(), kAnalysisTypeICR, nullptr);
    };
    // Mode 1: last index = (7 - FR_low) / 7 * (8 - 1), truncated: 4 for 2.5, 9 for -2.5.
    auto spectrum = icr("1", "2.5");
    EXPECT_EQ(spectrum->Spectrum().GetLastIndex(), 4);
    std::vector<double> values;
    spectrum->GetIntensities(values);
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5}));
    std::vector<double> masses;
    spectrum->GetMasses(masses);
    // Masses and index positions follow the same last index: five entries for last index 4.
    EXPECT_EQ(masses.size(), 5u);
    std::vector<double> positions;
    spectrum->GetIndexPositions(positions);
    EXPECT_EQ(positions.size(), 5u);

    spectrum = icr("2", "-2.5");
    EXPECT_EQ(spectrum->Spectrum().GetLastIndex(), 9);
    spectrum->GetIntensities(values);
    // Last index 9 runs past the eight stored points, so indices 8 and 9 read as zero and ten
    // values come back.
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));

    // A stored calibration text replaces the calibration built from the constants, not the usable points: they
    // follow the same rule, and the point count when the constants are incomplete.
    TESTING::InstallTestSerializationFactory();
    const Records text = {{"VLQCal", "<linear test transformator: mass = 3 + 0.5 * (index + 0)>"}};
    struct Case {
        std::string frLow;
        Records more;
        std::size_t points;
    };
    const std::vector<Case> cases = {
        {"2.5", text, 5},
        {"0", text, 8},
        {"", text, 8},  // no "FR_low": the point count
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        m_factory->ClearCalls();
        spectrum = icr("text" + std::to_string(i), cases[i].frLow, cases[i].more);
        // No call reached the recording factory, so the stored text was used instead of building a
        // calibration from the constants.
        EXPECT_TRUE(m_factory->Calls().empty());
        spectrum->GetIntensities(values);
        EXPECT_EQ(values.size(), cases[i].points) << i;
        spectrum->GetMasses(masses);
        ASSERT_EQ(masses.size(), cases[i].points) << i;
        // The last mass comes from the stored linear rule. For five points the last index is 4,
        // giving 3 + 0.5 * 4 = 5.
        EXPECT_EQ(masses.back(), 3.0 + 0.5 * static_cast<double>(cases[i].points - 1)) << i;
    }
}

TEST_F(KorinMetaTest, NoCalibrationStillGivesIntensities)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    dir.Marker("TOF")
        .Mpars({{"SPType", "0"}, {"TD", "1"}, {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "1"}, {"DW", "1"},
                {"ML1", "1"}, {"ML2", "1"}, {"ML3", "1"}})
        .Zpars({{"SI", "1"}})
        .Trn({5, 0, 0, 0})
        .K1({5, 0, 0, 0});
    // The factory is told to answer empty before the spectrum is built, so no calibration can be
    // made from the constants.
    m_factory->AnswerEmpty(true);
    CKorinReadAcquSpectrum spectrum(dir.PathText(), kAnalysisTypeMS, nullptr);
    std::vector<double> values;
    spectrum.GetIntensities(values);
    // The single stored value 5 is still returned even without a calibration.
    EXPECT_EQ(values, std::vector<double>{5.0});
    std::int32_t mode = 0;
    EXPECT_EQ(spectrum.GetAcquisitionMode(mode), Available::No);
    // On No, the mode is overwritten with 255 rather than keeping the preset 0.
    EXPECT_EQ(mode, 255);
    std::vector<double> masses;
    // Asking for masses throws a calibration error, code 64, raised from
    // CKorinReadSpectrum::GetMZ.
    korintest::ExpectError<CQADOCalibrationException>([&] { spectrum.GetMasses(masses); }, 64,
                                                      "CKorinReadSpectrum::GetMZ");
}

TEST_F(KorinMetaTest, PeakLists)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    dir.Marker("TOF")
        .Mpars({{"SPType", "0"}, {"TD", "1"}, {"DELAY", "1"}, {"DW", "1"}, {"ML1", "1"}, {"ML2", "1"}, {"ML3", "1"}})
        .Zpars({{"SI", "1"}})
        .Trn({5, 0, 0, 0})
        .K1({5, 0, 0, 0});
    std::int32_t count = 7;
    std::string creator = "kept";
    // The peak vector starts with one entry so the test can see whether a No answer leaves it
    // alone.
    std::vector<PeakAttributes> peaks(1);
    {
        CKorinReadProcSpectrum none(dir.PathText(), kAnalysisTypeMS, nullptr);
        EXPECT_EQ(none.GetNumberOfPeaks(count), Available::No);
        // With no peak list file, the count is reset to 0 even though the answer is No.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(none.GetCreator(creator), Available::No);
        EXPECT_EQ(none.GetAllPeaks(peaks), Available::No);
        EXPECT_EQ(peaks.size(), 1u);
    }
    dir.WriteText("wdat/1/peaklist.xml", "<not xml");
    {
        // The recorder lives only in this block, so only the lines logged while reading the
        // malformed file are counted: two, the first a warning.
        korintest::ScopedLogRecorder log;
        CKorinReadProcSpectrum malformed(dir.PathText(), kAnalysisTypeMS, nullptr);
        EXPECT_EQ(malformed.GetCreator(creator), Available::No);
        EXPECT_EQ(malformed.GetNumberOfPeaks(count), Available::No);
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[0].second, kQADOLogWarning);
    }
    // A new peak list holding only a creator is saved into the processed directory.
    CXMLPeakList written(CXMLPeakList::OpenNew);
    written.SetCreator("peak picker");
    ASSERT_TRUE(written.Save((dir.ProcessedDirectory() / "peaklist.xml").string()));
    CKorinReadProcSpectrum saved(dir.PathText(), kAnalysisTypeMS, nullptr);
    EXPECT_EQ(saved.GetCreator(creator), Available::Yes);
    EXPECT_EQ(creator, "peak picker");
    EXPECT_EQ(saved.GetAllPeaks(peaks), Available::Yes);
    // GetAllPeaks answers Yes and replaces the one preset entry with the empty list.
    EXPECT_TRUE(peaks.empty());
}

}  // namespace korin_meta_test
}  // namespace KVRA::QADO::KORIN
