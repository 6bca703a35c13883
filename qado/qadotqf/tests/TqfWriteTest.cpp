// The module's write side: analyses written through the data-access WRITE interfaces and read back.

#include "qadodef/ParameterDefinition.h"
#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FormatDetection.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "qadotqf/TqfModule.h"
#include "qadotqf/TqfWriteAcqData.h"
#include "testsupport/QADOErrorCheck.h"
#include "testsupport/QADOLogCapture.h"
#include "testsupport/TempDir.h"
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/TqfAnalysisReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tqf_write_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::TQF;
using KVRA::QADO::TESTING::LinearTestTransformator;
using testsupport::ExpectQADOError;
using testsupport::TempDir;
namespace DA = KVRA::QADO::WRITE;

// Installs the test serialization factory before creating the writer, so a test that starts here
// needs no other setup. The two zero arguments are the same ones the registry creator receives in
// the first test.
DA::IAcquiredDataPtr NewAnalysis(const std::string& directory)
{
    TESTING::InstallTestSerializationFactory();
    return CreateWriteAcqData(directory, 0, 0);
}

// A spectrum parameter with a calibration (the writer refuses a spectrum without one).
DA::IMSSpectrumParameterPtr Parameter(DA::IAcquiredData& analysis)
{
    auto parameter = analysis.CreateSpectrumParameter();
    // The calibration is set on every parameter built here, because the writer refuses a spectrum
    // parameter that has none.
    parameter->SetCalibration(LinearTestTransformator::Create(100.0, 0.5));
    return parameter;
}

// The default intensities {1, 5, 2, 8} are what the first test expects to read back from the
// profile part.
DA::IMSSpectrumRawDataPtr Profile(DA::IAcquiredData& analysis, std::vector<float> intensities = {1, 5, 2, 8})
{
    auto profile = analysis.CreateSpectrumRawData();
    profile->SetIntensities(intensities);
    return profile;
}

// Reads the whole file as raw bytes, so that a later comparison catches any change to the file at
// all. If the file cannot be opened, the result is an empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of "analysis.tqf_idx" by resource type.
std::map<std::uint32_t, int> IndexEntryCounts(const std::string& directory)
{
    // A non-zero return fails the test but does not stop it; a header that cannot be read then
    // yields an empty map. Callers use `at()` on the result, so a missing resource type throws
    // instead of counting as zero.
    CAcquisitionReadableFile index(SideFileKind::Index);
    EXPECT_EQ(0, index.Open(directory, "analysis.tqf_idx"));
    CFramedRecordReader reader;
    std::map<std::uint32_t, int> counts;
    if (ReadIndexFileHeader(index.GetFile(), reader)) {
        IndexFileEntry entry;
        while (ReadIndexFileEntry(index.GetFile(), reader, entry)) {
            // `operator[]` creates a missing type with count 0 before incrementing, so the first
            // entry of a type gives 1.
            ++counts[entry.resourceType];
        }
    }
    return counts;
}

}  // namespace

TEST(TqfWrite, AnAnalysisWrittenThroughTheRegistryReadsBack)
{
    // The writer is obtained through the registry here rather than through NewAnalysis, so the
    // module must be registered first.
    ASSERT_TRUE(RegisterTqfModule());
    // The factory is installed by hand because this test does not go through NewAnalysis.
    TESTING::InstallTestSerializationFactory();
    const auto creator = WriteRegistry::Instance().GetAcquiredData(kFormatTQF);
    ASSERT_TRUE(creator);
    TempDir dir;
    const std::string directory = dir.Path().string();
    // Declared outside the writer's scope so it can be compared with the GUID the reader finds.
    CGuid runGuid;
    {
        // The writer lives only in this block; leaving the block destroys it before any reader
        // opens the directory.
        auto analysis = creator(directory, 0, 0);
        EXPECT_EQ(Available::Yes, analysis->GetRunGuid(runGuid));
        EXPECT_FALSE(runGuid.IsNil());
        EXPECT_TRUE(analysis->GetGuid().IsNil());
        EXPECT_EQ(Available::NotSupported, analysis->GetAnalysisFlag(0));

        auto meta = analysis->GetMetaInfo();
        EXPECT_EQ(Available::Yes, meta->SetAnalysisName("written run"));
        EXPECT_EQ(Available::Yes, meta->SetOperatorName("someone"));
        EXPECT_EQ(Available::Yes, meta->SetAcquisitionDateTimeNow());
        // This second call replaces the value set by SetAcquisitionDateTimeNow just above, so the
        // explicit text is what reads back.
        EXPECT_EQ(Available::Yes, meta->SetAcquisitionDateTime("2024-02-29T23:59:58.250+01:30"));
        EXPECT_EQ(Available::Yes, meta->SetInstrumentType("Zuno TOF"));
        ParameterDefinitionCollectionAllTypes definitions;
        // Definition id 7 is the same id the segment gives a value below.
        definitions.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<double>(7, "Collision_Energy")));
        EXPECT_EQ(Available::Yes, meta->SetParameterDefinitionCollection(definitions));
        EXPECT_EQ(Available::Yes, analysis->SetMetaInfo(meta));

        auto segment = analysis->CreateSegment();
        EXPECT_EQ(Available::Yes, segment->SetParameterValues(ParameterValuesReal64{{7, 2.5}}));
        CGuid segmentGuid = CGuid::Create();
        EXPECT_EQ(Available::Yes, analysis->AddSegment(segmentGuid, segment));
        // AddSegment resets the GUID it was passed to nil rather than keeping the caller's value.
        EXPECT_TRUE(segmentGuid.IsNil());

        auto parameter = Parameter(*analysis);
        // Parent masses are stored as float. 500.123456789 therefore reads back as its float
        // rounding, while 250.5 survives exactly because it is representable.
        EXPECT_EQ(Available::Yes, parameter->SetParentMasses({500.123456789, 250.5}, 0));
        // The value given to SetParentMass is what reads back as the retention time. 1.5 s becomes
        // 1,500,000 ticks, as the low-level check below shows.
        EXPECT_EQ(Available::Yes, parameter->SetParentMass(1.5));
        EXPECT_EQ(Available::Yes, parameter->SetPolarity(1));
        // Spectrum GUIDs are not stored, so this setter answers No and the reader's getter answers
        // No as well.
        EXPECT_EQ(Available::No, parameter->SetSpectrumGuid(CGuid::Create()));
        auto line = analysis->CreateSpectrumReducedData();
        // These doubles are compared exactly after reading, so reduced data keeps full double
        // precision.
        line->SetIndexPositions({1.123456789012, 3.5});
        line->SetIntensities({5.000000001, 8.0});
        CGuid spectrumGuid = CGuid::Create();
        EXPECT_EQ(Available::Yes,
                  analysis->AddSpectrum(spectrumGuid, segmentGuid, parameter, Profile(*analysis), line));
        EXPECT_TRUE(spectrumGuid.IsNil());
        EXPECT_EQ(Available::Yes, analysis->Flush());
    }

    // 1.5 s are 1,500,000 ticks of one microsecond on disk.
    {
        // The TQF container reader gives access to the raw condition record, including its tick
        // count, which the generic interface does not show.
        CAnalysisReadImpl container(directory);
        EXPECT_EQ(runGuid, container.GetRunGuid());
        TQF::READ::SpectrumConditionPtr condition;
        std::uint32_t spectrumIndex = 0;
        std::uint32_t segmentIndex = 0;
        container.GetSpectrum(condition, spectrumIndex, segmentIndex, 0);
        EXPECT_EQ(1500000u, dynamic_cast<CSpectrumConditionImpl&>(*condition).timeTicks);
    }

    // The generic read interface opens the "analysis.tqf" file itself, not the directory.
    const auto read = KVRA::QADO::READ::IAcquiredData::Open(directory + "/analysis.tqf");
    ASSERT_TRUE(read);
    auto meta = read->GetMetaInfo();
    std::string text;
    meta->GetAnalysisName(text);
    EXPECT_EQ("written run", text);
    meta->GetOperatorName(text);
    EXPECT_EQ("someone", text);
    meta->GetAcquisitionDateTime(text);
    EXPECT_EQ("2024-02-29T23:59:58.250+01:30", text);
    meta->GetInstrumentType(text);
    EXPECT_EQ("Zuno TOF", text);

    KVRA::QADO::READ::SegmentList segments;
    read->GetSegments(segments);
    ASSERT_EQ(1u, segments.size());
    ParameterValuesReal64 segmentValues;
    segments[0]->GetParameterValues(segmentValues);
    EXPECT_EQ((ParameterValuesReal64{{7, 2.5}}), segmentValues);

    KVRA::QADO::READ::SpectrumList spectra;
    read->GetSpectra(spectra);
    ASSERT_EQ(1u, spectra.size());
    auto parameter = spectra[0]->GetSpectrumParameter();
    std::vector<double> parentMasses;
    parameter->GetParentMasses(parentMasses);
    // The cast reproduces the float rounding the file applies to the first mass.
    EXPECT_EQ((std::vector<double>{static_cast<float>(500.123456789), 250.5}), parentMasses);
    double seconds = 0;
    EXPECT_EQ(Available::Yes, parameter->GetRetentionTime(seconds));
    EXPECT_DOUBLE_EQ(1.5, seconds);
    CGuid spectrumGuid;
    EXPECT_EQ(Available::No, parameter->GetSpectrumGuid(spectrumGuid));
    std::vector<float> intensities;
    spectra[0]->GetSpectrumRawData()->GetIntensities(intensities);
    EXPECT_EQ((std::vector<float>{1, 5, 2, 8}), intensities);
    auto lineData = spectra[0]->GetSpectrumReducedData();
    std::vector<double> values;
    lineData->GetIndexPositions(values);
    EXPECT_EQ((std::vector<double>{1.123456789012, 3.5}), values);
    lineData->GetIntensities(values);
    EXPECT_EQ((std::vector<double>{5.000000001, 8.0}), values);
}

TEST(TqfWrite, SegmentsByDefaultAndByGuid)
{
    TempDir dir;
    {
        // Without a segment of its own the first spectrum gets a default one; the second reuses it.
        auto analysis = NewAnalysis(dir.Path().string());
        analysis->SetMetaInfo(analysis->GetMetaInfo());
        for (int i = 0; i < 2; ++i) {
            CGuid guid = CGuid::Create();
            // In this overload no segment GUID is given, so the writer supplies a default segment.
            // Both calls share it, giving one segment entry for two spectrum entries.
            EXPECT_EQ(Available::Yes, analysis->AddSpectrum(guid, Parameter(*analysis), Profile(*analysis)));
            EXPECT_TRUE(guid.IsNil());
        }
        // The counts are taken while the writer is still alive, so the test expects the entries to
        // be on disk already.
        const auto counts = IndexEntryCounts(dir.Path().string());
        EXPECT_EQ(1, counts.at(kTypeSegmentCondition));
        EXPECT_EQ(2, counts.at(kTypeSpectrumCondition));
    }
    TempDir other;
    auto analysis = NewAnalysis(other.Path().string());
    analysis->SetMetaInfo(analysis->GetMetaInfo());
    auto line = analysis->CreateSpectrumReducedData();
    line->SetIndexPositions({1.0});
    line->SetIntensities({2.0});
    // The capture starts before the two refused calls, so exactly their two error lines are
    // counted at the end.
    testsupport::QADOLogCapture log;
    CGuid spectrumGuid;
    const std::string invalid = "writing to TQF analysis: invalid segment guid";
    // Before any AddSegment even the nil GUID is unknown.
    ExpectQADOError<CQADOContentException>([&] { analysis->AddSpectrum(spectrumGuid, CGuid(), Parameter(*analysis), line); },
                                        145, invalid);
    CGuid segmentGuid = CGuid::Create();
    // As in the first test, AddSegment leaves segmentGuid nil. The nil GUID now names this
    // segment, so the next call succeeds where the one before it failed.
    EXPECT_EQ(Available::Yes, analysis->AddSegment(segmentGuid, analysis->CreateSegment()));
    EXPECT_EQ(Available::Yes, analysis->AddSpectrum(spectrumGuid, segmentGuid, Parameter(*analysis), line));
    // A fresh random GUID names no added segment, so this call raises the same error code 145.
    ExpectQADOError<CQADOContentException>(
        [&] { analysis->AddSpectrum(spectrumGuid, CGuid::Create(), Parameter(*analysis), line); }, 145, invalid);
    EXPECT_EQ(2u, log.Lines().Count(invalid, kQADOLogError));
    // Only one spectrum entry exists, so the two refused calls wrote nothing to the index.
    const auto counts = IndexEntryCounts(other.Path().string());
    EXPECT_EQ(1, counts.at(kTypeSpectrumCondition));
    EXPECT_EQ(1, counts.at(kTypeSegmentCondition));
}

TEST(TqfWrite, EmptyObjectsWriteNothing)
{
    TempDir dir;
    auto analysis = NewAnalysis(dir.Path().string());
    auto meta = analysis->GetMetaInfo();
    meta->SetAnalysisName("once");
    EXPECT_EQ(Available::Yes, analysis->SetMetaInfo(meta));
    EXPECT_EQ(Available::Yes, analysis->SetMetaInfo(meta));
    // Setting the same meta info again, or a null pointer, adds no index entry; only one meta
    // entry is counted.
    EXPECT_EQ(Available::Yes, analysis->SetMetaInfo(nullptr));
    EXPECT_EQ(1, IndexEntryCounts(dir.Path().string()).at(kTypeMetaInfo));

    // A byte snapshot of all three files is taken, so that any write by the calls below would show
    // as a difference.
    const std::vector<std::string> names{"analysis.tqf", "analysis.tqf_idx", "analysis.tqf_xtr"};
    std::vector<std::string> before;
    for (const auto& name : names) {
        before.push_back(ReadAll(dir.Path() / name));
    }
    CGuid guid = CGuid::Create();
    const CGuid passed = guid;
    // A null profile is accepted with Yes but writes nothing. Unlike a spectrum that is actually
    // written, the GUID is not reset to nil.
    EXPECT_EQ(Available::Yes, analysis->AddSpectrum(guid, Parameter(*analysis), DA::IMSSpectrumRawDataPtr()));
    EXPECT_EQ(passed, guid);  // the profile-only form leaves the GUID as passed
    EXPECT_EQ(Available::Yes, analysis->AddSpectrum(guid, Parameter(*analysis), DA::IMSSpectrumReducedDataPtr()));
    // A null segment is likewise accepted and ignored.
    EXPECT_EQ(Available::Yes, analysis->AddSegment(guid, nullptr));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(before[i], ReadAll(dir.Path() / names[i])) << names[i];
    }
}

TEST(TqfWrite, SettersFillTheirRecords)
{
    TempDir dir;
    auto analysis = NewAnalysis(dir.Path().string());

    auto segment = analysis->CreateSegment();
    // An empty value list is refused with No rather than with an exception.
    EXPECT_EQ(Available::No, segment->SetParameterValues(ParameterValuesInt32{}));
    EXPECT_EQ(Available::Yes, segment->SetParameterValues(ParameterValuesInt32{{3, 4}}));
    testsupport::QADOLogCapture log;
    // Parameter ids are stored in 16 bits: a larger one would name another parameter.
    ExpectQADOError([&] { segment->SetParameterValues(ParameterValuesString{{70000, "x"}}); }, 101,
                 "TQF: parameter id (70000) does not fit its record field (at most 65535)");

    // Ticks toward zero; a negative time gives 0 ticks.
    auto parameter = std::dynamic_pointer_cast<CTqfWriteSpectrumParameter>(analysis->CreateSpectrumParameter());
    // A reference into the parameter's own record, so each setter's effect can be read directly
    // after the call.
    const auto& condition = dynamic_cast<CSpectrumConditionImpl&>(*parameter->Record());
    // Ticks are microseconds truncated toward zero. 1.5 s gives 1,500,000; 0.0000019 s is 1.9
    // ticks and gives 1; -2 s gives 0.
    for (const auto& [seconds, ticks] : std::vector<std::pair<double, std::uint64_t>>{
             {1.5, 1500000}, {0.0000019, 1}, {-2.0, 0}}) {
        parameter->SetParentMass(seconds);
        EXPECT_EQ(ticks, condition.timeTicks) << seconds;
    }

    // An empty list keeps the profile buffer set before.
    auto profile = std::dynamic_pointer_cast<CTqfWriteSpectrumRawData>(Profile(*analysis, {4, 3}));
    // An empty vector leaves the earlier {4, 3} in place instead of clearing the buffer.
    profile->SetIntensities(std::vector<double>());
    std::vector<float> intensities;
    dynamic_cast<CScanSpectrumImpl&>(*profile->Record()).GetIntensities(intensities);
    EXPECT_EQ((std::vector<float>{4, 3}), intensities);

    // A given intensity range stays in the written record although the intensities say otherwise.
    auto line = analysis->CreateSpectrumReducedData();
    line->SetIndexPositions({1.0, 2.0});
    line->SetIntensities({10.0, 20.0});
    // The range 1.25 to 99.5 is kept as given, even though the intensities only span 10 to 20.
    EXPECT_EQ(Available::Yes, line->SetIntensityRange(1.25f, 99.5f));
    analysis->SetMetaInfo(analysis->GetMetaInfo());
    CGuid guid;
    EXPECT_EQ(Available::Yes, analysis->AddSpectrum(guid, Parameter(*analysis), line));
    // Destroys the writer before the reader opens the directory, just as the first test does by
    // closing its block.
    analysis.reset();
    CAnalysisReadImpl reader(dir.Path().string());
    TQF::READ::LineSpectrumPtr written;
    std::uint32_t block = 0;
    reader.GetSpectrumParts(written, block, 0);
    float smallest = 0;
    float largest = 0;
    written->GetIntensityRange(smallest, largest);
    // An exact float comparison is sound here because 1.25 and 99.5 are exactly representable.
    EXPECT_EQ(1.25f, smallest);
    EXPECT_EQ(99.5f, largest);
    std::vector<double> values;
    written->GetIntensities(values);
    EXPECT_EQ((std::vector<double>{10.0, 20.0}), values);
}

TEST(TqfWrite, AdaptersRefuseEmptyRecords)
{
    testsupport::QADOLogCapture log;
    // Each case pairs the expected error code and message with a constructor call. The calls are
    // wrapped so they are made only inside the loop.
    const struct {
        std::int32_t code;
        const char* message;
        std::function<void()> construct;
    } cases[] = {
        {144, "CTqfWriteAcqDataMetaInfo::CTqfWriteAcqDataMetaInfo", [] { CTqfWriteAcqDataMetaInfo adapter({}); }},
        {145, "CTqfWriteSegment::CTqfWriteSegment", [] { CTqfWriteSegment adapter({}); }},
        {133, "CTqfWriteSpectrumParameter::CTqfWriteSpectrumParameter",
         [] { CTqfWriteSpectrumParameter adapter({}, 1); }},
        {133, "CTqfWriteSpectrumRawData::CTqfWriteSpectrumRawData", [] { CTqfWriteSpectrumRawData adapter({}); }},
        {133, "CTqfWriteSpectrumLineData::CTqfWriteSpectrumLineData", [] { CTqfWriteSpectrumLineData adapter({}); }},
        {18, "invalid time stamp base",
         [] { CTqfWriteSpectrumParameter adapter(std::make_shared<CSpectrumConditionImpl>(), 0); }},
        {1, "TQFFlushDevice::TQFFlushDevice", [] { TQFFlushDevice device({}, CreateTqfObjectFactory(16), 16); }},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's message so the failing constructor can be identified.
        SCOPED_TRACE(c.message);
        // Checks that constructing the object raises a QADO error with this code and message text.
        ExpectQADOError(c.construct, c.code, c.message);
    }
}

}  // namespace tqf_write_test
