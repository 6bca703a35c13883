// The KORIN writer through the WRITE interfaces: spectra written into a temporary root and read back with the
// reader, the mode parameters of the compatibility table, and the refusals.

#include "KorinTestSupport.h"

#include "calibration/TransformatorFactories.h"

#include "qadodef/ParameterDefinition.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadogeneric/Registry.h"
#include "qadokorin/KorinParameterDefinitions.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadokorin/KorinWriter.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {
namespace korin_writer_test {

using TESTING::LinearTestTransformator;

// Fixture for the writer tests: each test gets its own temporary root, the MS parameter
// definitions, and a group directory path inside that root.
class KorinWriterTest : public ::testing::Test {
protected:
    // Installs the recording transformator factory and the test serialization factory. It then
    // takes the MS definitions twice: as a collection, which is handed to every writer, and as a
    // name-to-id map, m_ids, which the tests use to find ids such as "CurrSpecFile". If Create
    // returns null, the ASSERT_TRUE stops SetUp.
    void SetUp() override
    {
        TESTING::InstallRecordingTransformatorFactory();
        TESTING::InstallTestSerializationFactory();
        const auto definitions = KorinParameterDefinitions::Create(kAcquisitionTypeMS);
        ASSERT_TRUE(definitions);
        definitions->GetParameterDefinitionCollection(m_definitions);
        definitions->GetParameterDefinitions(m_ids);
        // Spectra go into subfolders of "<temp root>/run/0_A1" named by the spectrum name. The
        // reader, however, is opened on the temp root itself.
        m_group = (m_root.Path() / "run" / "0_A1").string();
    }

    // Makes an acquisition writer on m_group and gives its meta info the definition collection.
    // The shallow writer in Refusals repeats these two steps by hand.
    std::shared_ptr<WRITE::IAcquiredData> Writer()
    {
        auto writer = CKorinWriteAcquisitionData::Create(m_group, 0, 0);
        writer->GetMetaInfo()->SetParameterDefinitionCollection(m_definitions);
        return writer;
    }

    /// A spectrum parameter with a test calibration (mass = a + 0.5 * index) of the strategy, acquisition mode 1
    /// and spectrum directory `name`.
    WRITE::IMSSpectrumParameterPtr Parameter(WRITE::IAcquiredData& writer, int strategy, const std::string& name,
                                             double a)
    {
        // Example: a = 100 over four intensities gives masses 100, 100.5, 101 and 101.5, which are
        // the front and back values checked in WrittenSpectraReadBack.
        return Parameter(writer, LinearTestTransformator::Create(a, 0.5, strategy), name);
    }
    // Sets the calibration, acquisition mode 1, and the CurrSpecFile text m_group + "/" + name. So
    // "1" becomes "<root>/run/0_A1/1", while "../../elsewhere" points outside the group, as
    // Refusals relies on.
    WRITE::IMSSpectrumParameterPtr Parameter(WRITE::IAcquiredData& writer,
                                             const kvra::calibration::ICalibrationTransformatorPtr& calibration,
                                             const std::string& name)
    {
        auto parameter = writer.CreateSpectrumParameter();
        parameter->SetCalibration(calibration);
        parameter->SetAcquisitionMode(1);
        ParameterValuesString texts;
        texts.Add(m_ids.at("CurrSpecFile"), m_group + "/" + name);
        parameter->SetParameterValues(texts);
        return parameter;
    }

    testsupport::TempDir m_root;
    ParameterDefinitionCollectionAllTypes m_definitions;
    READ::ParameterNameMap m_ids;
    std::string m_group;
};

// Four spectra are written, three with calibration strategy 1 and one with strategy 4. Spectrum i
// uses a = 100 * (i + 1) and the intensities k, 2k, 3k, 4k, where k = i + 1.
TEST_F(KorinWriterTest, WrittenSpectraReadBack)
{
    auto writer = Writer();
    std::vector<CGuid> guids;
    const std::vector<std::pair<int, std::string>> spectra = {{1, "1"}, {1, "2"}, {1, "3"}, {4, "4"}};
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        auto parameter = Parameter(*writer, spectra[i].first, spectra[i].second, 100.0 * static_cast<double>(i + 1));
        auto data = writer->CreateSpectrumRawData();
        const std::int32_t k = static_cast<std::int32_t>(i) + 1;
        // The intensities are written as 32-bit integers and compared after reading as doubles.
        data->SetIntensities(std::vector<std::int32_t>{k, 2 * k, 3 * k, 4 * k});
        CGuid guid;
        ASSERT_EQ(writer->AddSpectrum(guid, parameter, data), Available::Yes);
        guids.push_back(guid);
    }

    // The reader is given the temp root, not the group, and must find the spectra below run/0_A1.
    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    READ::SpectrumList list;
    ASSERT_EQ(reader->GetSpectra(list), Available::Yes);
    ASSERT_EQ(list.size(), 4u);
    // The loop matches list[i] against spectra[i] and guids[i], so it expects the reader to return
    // the spectra in the order they were written.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto parameter = list[i]->GetSpectrumParameter();
        const auto data = list[i]->GetSpectrumRawData();
        std::vector<double> intensities;
        data->GetIntensities(intensities);
        const double k = static_cast<double>(i + 1);
        EXPECT_EQ(intensities, (std::vector<double>{k, 2 * k, 3 * k, 4 * k}));
        std::vector<double> masses;
        data->GetMasses(masses);
        // For k = 2: front 200, and back 200 + 0.5 * 3 = 201.5.
        EXPECT_EQ(masses.front(), 100.0 * k);
        EXPECT_EQ(masses.back(), 100.0 * k + 1.5);
        kvra::calibration::ICalibrationTransformatorPtr calibration;
        parameter->GetCalibration(calibration);
        EXPECT_EQ(calibration->GetCalibrationStrategy(), spectra[i].first);
        CGuid guid;
        parameter->GetSpectrumGuid(guid);
        EXPECT_EQ(guid, guids[i]);
    }
    // The mpars and zpars of spectrum "1" are merged into one map, and only the mpars read must
    // succeed. The strategy-1 spectrum must have SPType 0 and DTATYPE 0; spectrum "4", with
    // strategy 4, must have DTATYPE 1 and DRIMON false.
    ParameterMap tof;
    ASSERT_TRUE(CKOrinUtil::ReadParameter(tof, CKOrinUtil::GetMParsPath(m_group + "/1")));
    CKOrinUtil::ReadParameter(tof, CKOrinUtil::GetZParsPath(m_group + "/1"));
    int number = -1;
    EXPECT_TRUE(CKOrinUtil::GetIntFromMap(number, "SPType", tof));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(CKOrinUtil::GetIntFromMap(number, "DTATYPE", tof));
    EXPECT_EQ(number, 0);
    ParameterMap linear;
    CKOrinUtil::ReadParameter(linear, CKOrinUtil::GetMParsPath(m_group + "/4"));
    CKOrinUtil::ReadParameter(linear, CKOrinUtil::GetZParsPath(m_group + "/4"));
    EXPECT_TRUE(CKOrinUtil::GetIntFromMap(number, "DTATYPE", linear));
    EXPECT_EQ(number, 1);
    // drim starts as true, so EXPECT_FALSE passes only if a false value was actually read.
    bool drim = true;
    EXPECT_TRUE(CKOrinUtil::GetBoolFromMap(drim, "DRIMON", linear));
    EXPECT_FALSE(drim);
}

// Spectra calibrated by the calibration framework's own TOF (linear and quadratic) and linear transformators read
// back with the masses of those transformators.
TEST_F(KorinWriterTest, FrameworkTransformatorsReadBackWithTheirMasses)
{
    // The framework factory is set as the compatibility factory and its serialization factory as
    // the registry factory, both before the writer is made.
    const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
    InternalTransformatorRegistry::SetCompatibilityFactory(factory);
    InternalTransformatorRegistry::SetFactory(kvra::calibration::createCalibrationTransformatorFactorySerialization());
    // Two TOF transformators with different parameters and one linear transformator.
    const std::vector<kvra::calibration::ICalibrationTransformatorPtr> calibrations = {
        factory->createTransformatorTof(10000.0, 1.0, 0.0, 1.25e6, 0.0),
        factory->createTransformatorTof(250.0, 0.5, 1.25, 350000.0, 0.001),
        factory->createTransformatorLinear(100.0, 0.25),
    };
    auto writer = Writer();
    for (std::size_t i = 0; i < calibrations.size(); ++i) {
        auto data = writer->CreateSpectrumRawData();
        data->SetIntensities(std::vector<std::int32_t>{1, 2, 3, 4});
        CGuid guid;
        ASSERT_EQ(writer->AddSpectrum(guid, Parameter(*writer, calibrations[i], std::to_string(i + 1)), data),
                  Available::Yes);
    }

    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    READ::SpectrumList list;
    ASSERT_EQ(reader->GetSpectra(list), Available::Yes);
    ASSERT_EQ(list.size(), calibrations.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<double> expected;
        // The expected masses come from the original transformator for indices 0 to 3, one per
        // intensity. They are compared exactly, not within a tolerance.
        calibrations[i]->IndexToMass(0, 3, expected);
        std::vector<double> masses;
        list[i]->GetSpectrumRawData()->GetMasses(masses);
        EXPECT_EQ(masses, expected) << i;
        kvra::calibration::ICalibrationTransformatorPtr calibration;
        ASSERT_EQ(list[i]->GetSpectrumParameter()->GetCalibration(calibration), Available::Yes);
        EXPECT_EQ(calibration->GetCalibrationStrategy(), calibrations[i]->GetCalibrationStrategy()) << i;
    }
}

// A spectrum that cannot be written whole (the device full while its parameter files are written, its marker's name
// taken by a folder) fails with 113 and leaves no half-written spectrum folder: the output layer's message names the
// file, and the folder holds what it held before.
TEST_F(KorinWriterTest, AFailedSpectrumLeavesNoHalfWrittenFolder)
{
    // One failure scenario, with the stderr text and the folder listing it must produce.
    struct Case {
        const char* what;
        bool full;               ///< the device full, else the marker's name taken by a folder
        std::string message;     ///< the first line on the error stream, followed by the file's path
        const char* file;
        const char* leftBehind;  ///< what the spectrum folder holds afterwards ("" for no folder)
    };
    // Device full: a size limit makes the mpars write fail, and no folder is left. Name taken: a
    // directory called mvtag already exists, the marker write fails, and the folder keeps only
    // that directory, listed as "mvtag/ ".
    const Case cases[] = {
        {"the device full", true, "CTarvelPar::Savepar(): Can't write file ", "mpar", ""},
        {"the marker's name taken", false, "Can't create MVTAG file: ", "mvtag", "mvtag/ "},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = std::to_string(i + 1);
        const std::filesystem::path spectrum = std::filesystem::path(m_group) / name;
        // create_directories also creates the group and spectrum folders, so in the name-taken
        // case the spectrum folder exists before writing.
        if (!c.full) {
            std::filesystem::create_directories(spectrum / c.file);
        }
        auto writer = Writer();
        auto data = writer->CreateSpectrumRawData();
        data->SetIntensities(std::vector<std::int32_t>{1, 2});
        CGuid guid;
        const auto parameter = Parameter(*writer, 1, name, 1.0);
        // Standard error is captured for the whole AddSpectrum call and inspected after the limit
        // block ends.
        testsupport::PipedStandardError captured;
        {
            // The size limit exists only in the device-full case and ends with the block, before
            // the folder is listed and before the next case.
            std::optional<testsupport::ScopedFileSizeLimit> limit;
            if (c.full) {
                limit.emplace(1000);
            }
            // Both cases raise the same code 113 with the Flush message. Only the stderr text
            // tells them apart.
            korintest::ExpectError<CQADOFileException>([&] { writer->AddSpectrum(guid, parameter, data); }, 113,
                                                       "void KorinFlushDevice::Flush()");
        }
        // rfind(x, 0) == 0 checks that stderr starts with the message, the file path and a
        // newline, for example "Can't create MVTAG file: <group>/2/mvtag\n".
        EXPECT_EQ(captured.Text().rfind(c.message + (spectrum / c.file).string() + "\n", 0), 0u);
        std::string left;
        if (std::filesystem::exists(spectrum)) {
            // Each entry is listed by its path relative to the spectrum folder, followed by "/ "
            // for a directory or " " for a file. A missing folder leaves the text "".
            for (const auto& entry : std::filesystem::recursive_directory_iterator(spectrum)) {
                left += std::filesystem::relative(entry.path(), spectrum).string() + (entry.is_directory() ? "/ " : " ");
            }
        }
        EXPECT_EQ(left, c.leftBehind);
    }
}

// Strategy 6 with acquisition mode 4 and AQOP_m 0 must be written with SPType 3 and DRIMON true.
TEST_F(KorinWriterTest, APsdSpectrumIsMarkedAsDrimSegment)
{
    auto writer = Writer();
    auto parameter = Parameter(*writer, 6, "1", 1.0);
    EXPECT_EQ(parameter->SetAcquisitionMode(4), Available::Yes);
    ParameterValuesInt32 mode;
    mode.Add(m_ids.at("AQOP_m"), 0);
    parameter->SetParameterValues(mode);
    auto data = writer->CreateSpectrumRawData();
    // The intensities are given as doubles. The stored values read back as 1 and -2.
    data->SetIntensities(std::vector<double>{1.9, -2.9});
    CGuid guid;
    ASSERT_EQ(writer->AddSpectrum(guid, parameter, data), Available::Yes);
    ParameterMap written;
    CKOrinUtil::ReadParameter(written, CKOrinUtil::GetMParsPath(m_group + "/1"));
    CKOrinUtil::ReadParameter(written, CKOrinUtil::GetZParsPath(m_group + "/1"));
    int number = -1;
    EXPECT_TRUE(CKOrinUtil::GetIntFromMap(number, "SPType", written));
    EXPECT_EQ(number, 3);
    bool drim = false;
    EXPECT_TRUE(CKOrinUtil::GetBoolFromMap(drim, "DRIMON", written));
    EXPECT_TRUE(drim);
    std::vector<std::int32_t> stored;
    CKOrinUtil::ReadRawYData(stored, m_group + "/1/trn", 2, true);
    EXPECT_EQ(stored, (std::vector<std::int32_t>{1, -2}));  // doubles truncated toward zero
    std::string software;
    // The Acquver record in zpars must contain "QADO".
    CKOrinUtil::ReadSingleParameter(software, "Acquver", CKOrinUtil::GetZParsPath(m_group + "/1"));
    EXPECT_NE(software.find("QADO"), std::string::npos) << software;
}

TEST(KorinWriterRegistrationTest, TheWritersAreRegisteredWithTheReaders)
{
    // After RegisterKorinModule, the write registry must return both an acquired-data writer and a
    // processed-data writer for id 1.
    ASSERT_TRUE(RegisterKorinModule());
    EXPECT_TRUE(WriteRegistry::Instance().GetAcquiredData(1));
    EXPECT_TRUE(WriteRegistry::Instance().GetProcessedData(1));
}

TEST_F(KorinWriterTest, Refusals)
{
    auto writer = Writer();
    auto parameter = writer->CreateSpectrumParameter();
    // A strategy-3 calibration is refused by a throw with code 259.
    korintest::ExpectError<CQADOCalibrationException>(
        [&] { parameter->SetCalibration(LinearTestTransformator::Create(1, 1, 3)); }, 259,
        "writing ICR/FTMS korin data is not supported");
    // Acquisition mode 3 is refused by a return of No, without a throw.
    EXPECT_EQ(parameter->SetAcquisitionMode(3), Available::No);
    {
        // The recorder is scoped so that the log handler and level are restored before the
        // remaining refusals.
        korintest::ScopedLogRecorder log;
        // Two parent masses return No and log exactly one warning line.
        EXPECT_EQ(parameter->SetParentMasses({1.0, 2.0}, 0), Available::No);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Lines()[0].first.ends_with("more then one parent mass"));
        EXPECT_EQ(log.Lines()[0].second, kQADOLogWarning);
    }
    // CurrSpecFile is given as a Real64 value here, whereas Parameter sets it as a string. This is
    // refused with code 18, and the message carries the numeric id.
    ParameterValuesReal64 wrongList;
    wrongList.Add(m_ids.at("CurrSpecFile"), 1.0);
    korintest::ExpectError<CQADOContentException>([&] { parameter->SetParameterValues(wrongList); }, 18,
                                                  "Unknown Parameter Id: " + std::to_string(m_ids.at("CurrSpecFile")));

    // No calibration: strategy 5 has no analysis type.
    CGuid guid;
    auto data = writer->CreateSpectrumRawData();
    // EXPECT_THROW checks only the exception type, not the code or message.
    EXPECT_THROW(writer->AddSpectrum(guid, writer->CreateSpectrumParameter(), data), CQADOContentException);

    // A first spectrum without "AQOP_m" leaves the acquisition type unknown: refused at the flush.
    auto noMode = writer->CreateSpectrumParameter();
    // This parameter has a calibration and a path but no acquisition mode and no AQOP_m. The error
    // is caught through the base exception type, with code 259.
    noMode->SetCalibration(LinearTestTransformator::Create(1, 1, 1));
    ParameterValuesString place;
    place.Add(m_ids.at("CurrSpecFile"), m_group + "/9");
    noMode->SetParameterValues(place);
    korintest::ExpectError<CQADOBaseException>([&] { writer->AddSpectrum(guid, noMode, data); }, 259,
                                               "CKorinCompatibilityCollection::GetCollection");

    // The path m_group + "/../../elsewhere" leaves the group and is refused with content exception
    // 41.
    const auto escaping = Parameter(*writer, 1, "../../elsewhere", 1.0);
    korintest::ExpectError<CQADOContentException>([&] { writer->AddSpectrum(guid, escaping, data); }, 41,
                                                  "initialization of spectrum path failed");

    // "grp/1" has a spectrum directory and a parent, but nothing above the parent.
    auto shallow = CKorinWriteAcquisitionData::Create("grp", 0, 0);
    // The relative group "grp" and the spectrum path "grp/1" give file exception 41. This is the
    // same code as the escaping path, but a different exception type and message.
    shallow->GetMetaInfo()->SetParameterDefinitionCollection(m_definitions);
    auto top = shallow->CreateSpectrumParameter();
    top->SetCalibration(LinearTestTransformator::Create(1, 1, 1));
    top->SetAcquisitionMode(1);
    ParameterValuesString texts;
    texts.Add(m_ids.at("CurrSpecFile"), "grp/1");
    top->SetParameterValues(texts);
    korintest::ExpectError<CQADOFileException>([&] { shallow->AddSpectrum(guid, top, data); }, 41,
                                               "invalid korin path");

    // The device first visits an acquired parameter and then processed profile data. That second
    // visit throws 114.
    auto acquired = Parameter(*writer, 1, "5", 1.0);
    auto processedData = CKorinWriteProcessedData::Create(m_group, 0, 0)->CreateProcSpectrumProfileData();
    processedData->SetIntensities(std::vector<double>{1.0});
    KorinFlushDevice device;
    acquired->Accept(device);
    korintest::ExpectError<CQADOContentException>([&] { processedData->Accept(device); }, 114,
                                                  "void KorinFlushDevice::Visit(const KORIN::CKorinWriteSpectrumData& toVisit)");
}

// Covers a spectrum without intensities, the composed sample name, and the two ways a processed
// writer can be made.
TEST_F(KorinWriterTest, EmptyDataSampleNamesAndPeakLists)
{
    auto writer = Writer();
    auto parameter = Parameter(*writer, 1, "1", 1.0);
    ParameterValuesString texts;
    texts.Add(m_ids.at("SMPNAM"), "S1");
    texts.Add(m_ids.at("CHIPNO"), "0");
    texts.Add(m_ids.at("PATCHNO"), "A1");
    parameter->SetParameterValues(texts);
    ParameterValuesInt32 ints;
    ints.Add(m_ids.at("EXPNO"), 2);
    parameter->SetParameterValues(ints);
    CGuid guid;
    // The spectrum is accepted with no data, and neither trn, wdat/1/k1 nor mvtag is written.
    ASSERT_EQ(writer->AddSpectrum(guid, parameter, writer->CreateSpectrumRawData()), Available::Yes);
    const std::filesystem::path spectrum = std::filesystem::path(m_group) / "1";
    EXPECT_FALSE(std::filesystem::exists(spectrum / "trn"));
    EXPECT_FALSE(std::filesystem::exists(spectrum / "wdat" / "1" / "k1"));
    EXPECT_FALSE(std::filesystem::exists(spectrum / "mvtag"));
    // The written SMPNAM combines S1, CHIPNO 0 and PATCHNO A1 as "0_A1", and EXPNO 2, separated by
    // backslashes. The dynamic_cast throws if the parameter is not a CKorinWriteSpectrumParameter.
    EXPECT_EQ(dynamic_cast<CKorinWriteSpectrumParameter&>(*parameter).strings.at("SMPNAM"), "S1\\0_A1\\2");

    // A processed writer made from a directory refuses a peak list of an unknown spectrum.
    auto processed = CKorinWriteProcessedData::Create(m_group, 0, 0);
    // The parent is a freshly created GUID that no spectrum has, so AddPeakList raises 36.
    CGuid peakGuid;
    korintest::ExpectError<CQADOContentException>(
        [&] { processed->AddPeakList(peakGuid, processed->CreatePeakList(), CGuid::Create()); }, 36,
        "CKorinWriteProcessedData::AddPeakList");

    // Made from a "k1" path: no spectrum parameters; the peak list is saved beside the file.
    const std::string k1 = m_root.Write("k/wdat/1/k1", "data");
    // The writer is made from the path of a k1 file under k/wdat/1 in the temp root.
    auto fromFile = CKorinWriteProcessedData::Create(k1, 0, 0);
    fromFile->GetMetaInfo()->SetParameterDefinitionCollection(m_definitions);
    // A writer made from a file creates no spectrum parameter, so the result must be null.
    EXPECT_FALSE(fromFile->CreateSpectrumParameter());
    auto peakList = fromFile->CreatePeakList();
    EXPECT_EQ(peakList->SetCreator("picker"), Available::Yes);
    ASSERT_EQ(fromFile->AddPeakList(peakGuid, peakList, CGuid::Create()), Available::Yes);
    // The peak list is written as peaklist.xml in k1's directory. The GUID returned is that file's
    // computed GUID.
    const std::string saved = (std::filesystem::path(k1).parent_path() / "peaklist.xml").string();
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(peakGuid, CKOrinUtil::ComputeFileGuid(saved));
}

}  // namespace korin_writer_test
}  // namespace KVRA::QADO::KORIN
