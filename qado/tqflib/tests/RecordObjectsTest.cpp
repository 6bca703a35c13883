/*
 * Checks the stored layouts of tables, conditions, meta info, instrument info and extension data.
 * Sized encodes a record and checks that its byte count equals Size(). RoundTrip writes a record
 * with CWriteVisitor at offset 3 of a file and loads it back. LoadBytes loads raw bytes so that
 * malformed sizes and offsets can be shown to become content exceptions. Further tests show that
 * values too wide for their fields are refused before a byte is written, that keyed lookups prefer
 * the most specific stored key, and that calibrations, dates and parameter definitions survive a
 * round trip.
 */
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfMetaInfo.h"
#include "tqflib/TqfWriteVisitor.h"

#include "TqfTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/TempDir.h"
#include "ztl/BinaryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace record_objects_test {

using namespace tqftest;
using KVRA::QADO::TESTING::LinearTestTransformator;
using testsupport::TempDir;

namespace {

// The bytes of a record, checked against the size it reports.
template <class Record>
std::vector<std::uint8_t> Sized(const Record& record)
{
    // Every Sized call also checks Size() against the actual encoding.
    auto bytes = Encoded(record);
    EXPECT_EQ(record.Size(), bytes.size());
    return bytes;
}

// Writes the record with the write visitor into a file and loads it back into `loaded`.
template <class Record, class Loader>
void RoundTrip(Record& record, Record& loaded, Loader load)
{
    TempDir dir;
    const std::string path = dir.File("analysis.tqf");
    {
        CFileAccessLOWSTDIO file;
        ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadWriteCreate));
        // The 3-byte pad makes the record start at offset 3, so neither writer nor loader may
        // assume offset 0.
        WriteFileAll(file, "pad", 3);  // records start anywhere in the file
        CWriteVisitor<CFileAccessLOWSTDIO> writer(&file);
        // The inner scope closes the written file before it is reopened for reading.
        record.Accept(writer);
    }
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
    SetFilePosition(file, 3);
    load(file, loaded);
    // The loader must consume exactly the record, leaving the position at the file's end.
    EXPECT_EQ(GetFileLength(file), GetFilePosition(file));
}

// Loads `bytes` as the record of a file.
template <class Record, class Loader>
void LoadBytes(const std::vector<std::uint8_t>& bytes, Record& loaded, Loader load)
{
    TempDir dir;
    const std::string path = dir.Write("analysis.tqf", std::string(bytes.begin(), bytes.end()));
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(path, CFileAccessLOWSTDIO::ReadShared));
    load(file, loaded);
}

// In the lookup test below, a stored kKeyA answers a request for (1, 5, 3, 2).
const SpectrumTypeKey kKeyA(1, 254, 254, 0);
const SpectrumTypeKey kKeyB(1, 2, 3, 1);

}  // namespace

TEST(TqfTables, StoredLayoutsOfKeysTextsAndBlocks)
{
    // Extended key bytes are crossed: field 3 before field 2.
    CIntTable keyed(true);
    keyed.SetKey(SpectrumTypeKey(1, 2, 3, 4));
    const auto table = Sized(keyed);
    ASSERT_EQ(20u, table.size());
    // The key occupies the last 4 bytes of the 20-byte table.
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 4, 3}), std::vector<std::uint8_t>(table.begin() + 16, table.end()));
    // Decoding undoes the crossing and gives the key back unchanged.
    EXPECT_EQ(SpectrumTypeKey(1, 2, 3, 4), DecodeKeyBytes({1, 2, 4, 3}));

    // One empty typed string: entry size 9, one value, a single NUL.
    CTextTable texts;
    texts.AddArrays({{7, {""}}});
    const auto textBytes = Sized(texts);
    EXPECT_EQ(9u, U16At(textBytes, 16));
    EXPECT_EQ(1u, U16At(textBytes, 20));
    EXPECT_EQ(0u, textBytes.back());

    // Instrument texts of 1, 0 and 2 characters.
    CInstrumentInfoImpl instrument;
    // SetAll takes the third text before the first and second. Here text 1 is "a", text 2 is empty
    // and text 3 is "cc".
    instrument.SetAll({7, 8, "cc", "a", ""});
    const auto info = Sized(instrument);
    // The 40-byte head is followed by text 1 at 40 (2 bytes with its NUL) and text 3 at 42 (3
    // bytes), ending at 45. The empty text 2 gets offset 0 and length 0.
    EXPECT_EQ(45u, info.size());
    EXPECT_EQ(45u, U32At(info, 0));
    EXPECT_EQ(40u, U32At(info, 16));
    EXPECT_EQ(0u, U32At(info, 20));
    EXPECT_EQ(42u, U32At(info, 24));
    EXPECT_EQ(2u, U16At(info, 32));
    EXPECT_EQ(0u, U16At(info, 34));
    EXPECT_EQ(3u, U16At(info, 36));

    // An empty analysis condition has no children.
    const auto condition = Sized(CAnalysisConditionImpl());
    EXPECT_EQ(20u, condition.size());
    // With no children, the child offset at byte 8 is 0.
    EXPECT_EQ(0u, U32At(condition, 8));

    // Two parent masses: a 24-byte 0x0005 child and MS level 3.
    CSpectrumConditionImpl spectrum;
    spectrum.SetParentMasses({500.5f, 250.25f});
    std::uint32_t level = 0;
    spectrum.GetMSMSLevel(level);
    // The MS level is one more than the count of parent masses: two masses give level 3.
    EXPECT_EQ(3u, level);
    const auto spectrumBytes = Sized(spectrum);
    // 40 head bytes plus a 24-byte child. The child is 16 bytes plus 4 per mass, and its count
    // sits in byte 52.
    EXPECT_EQ(64u, spectrumBytes.size());
    EXPECT_EQ(40u, U32At(spectrumBytes, 8));
    EXPECT_EQ(24u, U32At(spectrumBytes, 40));
    EXPECT_EQ(MakeTag(kTypeUInt32Array), U32At(spectrumBytes, 44));
    EXPECT_EQ(2u, spectrumBytes[40 + 12]);
}

TEST(TqfMetaInfo, NameAndDescriptionOffsets)
{
    CAnalysisMetaInfoImpl named;
    named.SetAnalysisName("abcde");
    const auto bytes = Sized(named);
    // "abcde" with its NUL is 6 bytes at offset 60, so the description record starts at 66.
    EXPECT_EQ(60u, U32At(bytes, 12));
    EXPECT_EQ(6u, U16At(bytes, 24));
    EXPECT_EQ(66u, U32At(bytes, 16));
    EXPECT_EQ(MakeTag(kTypeAnalysisDescription), U32At(bytes, 66 + 4));

    CAnalysisMetaInfoImpl unnamed;
    unnamed.SetText(5, "xyz");
    const auto plain = Sized(unnamed);
    // Without a name, the name offset and length are 0 and the description starts at 60.
    EXPECT_EQ(0u, U32At(plain, 12));
    EXPECT_EQ(0u, U16At(plain, 24));
    EXPECT_EQ(60u, U32At(plain, 16));
    // Only slot 5 is set, to 64; the description size is 68, that is 64 plus 4 for "xyz" and its
    // NUL.
    EXPECT_EQ(68u, U32At(plain, 60));
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(i == 5 ? 64u : 0u, U32At(plain, 60 + 8 + 4 * i)) << i;
    }
}

TEST(TqfTables, ValueWidthsAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    CFileAccessLOWSTDIO file;
    ASSERT_TRUE(file.Open(dir.File("analysis.tqf"), CFileAccessLOWSTDIO::ReadWriteCreate));
    CWriteVisitor<CFileAccessLOWSTDIO> writer(&file);

    CSpectrumConditionImpl spectrum;
    // 256 masses are one more than the largest count accepted, since 255 is written below.
    spectrum.SetParentMasses(std::vector<float>(256, 1.0f));
    EXPECT_THROW(spectrum.Accept(writer), CQADOContentException);
    CSegmentConditionImpl segment;
    segment.AddIntArrays({{1, std::vector<std::int32_t>(16382, 1)}});
    EXPECT_THROW(segment.Accept(writer), CQADOContentException);
    CAnalysisMetaInfoImpl meta;
    // Text lengths are 16-bit. A 70000-character name does not fit, and neither does 65535
    // characters plus a NUL.
    meta.SetAnalysisName(std::string(70000, 'n'));
    EXPECT_THROW(meta.Accept(writer), CQADOContentException);
    CInstrumentInfoImpl instrument;
    instrument.SetText2(std::string(65535, 't'));
    EXPECT_THROW(instrument.Accept(writer), CQADOContentException);
    // Each refusal came before any byte reached the file.
    EXPECT_EQ(0u, GetFileLength(file));
    // The largest values that fit are written.
    spectrum.SetParentMasses(std::vector<float>(255, 1.0f));
    spectrum.Accept(writer);
    // 40 + 16 + 4 × 255 = 1076 bytes.
    EXPECT_EQ(40u + 16u + 4u * 255u, GetFileLength(file));
}

TEST(TqfSegmentCondition, KeyLookupPrefersTheMostSpecificStoredKey)
{
    auto types = std::make_shared<const ParameterTypeList>(ParameterTypeList{{5, kVarInt32}});
    CSegmentConditionImpl segment(types);
    // The first entry's key, (1, 254, 254, 0), is the one that answers less specific requests
    // below.
    segment.AddInts({{5, 100}}, SpectrumTypeKey(1, 254, 254, 0));
    segment.AddInts({{5, 200}}, kKeyB);
    segment.AddIntArrays({{9, {1, 2}}}, SpectrumTypeKey(2, 2, 2, 2));
    struct Case {
        SpectrumTypeKey requested;
        std::vector<std::pair<std::uint32_t, std::int32_t>> ints;
    };
    const Case cases[] = {
        {kKeyB, {{5, 200}}},
        {SpectrumTypeKey(1, 5, 3, 2), {{5, 100}}},
        {SpectrumTypeKey(0, 2, 3, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.ToString());
        // Each output is prefilled, which shows that GetInts replaces its contents, even with
        // nothing when no key matches.
        GetList<std::int32_t> out{{99, 99}};
        // kKeyB matches exactly and gives 200. (1, 5, 3, 2) falls back to the (1, 254, 254, 0)
        // entry and gives 100. (0, 2, 3, 1) matches no stored key.
        segment.GetInts(out, c.requested);
        EXPECT_EQ(c.ints, out);
    }

    KeyIndexList list{{SpectrumTypeKey(1, 254, 254, 0), 0}, {kKeyB, 1}};
    // The list is sorted by key before FindKeyIndex searches it. The search then gives the same
    // choices as GetInts above.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t index = 9;
    EXPECT_TRUE(FindKeyIndex(list, kKeyB, index));
    EXPECT_EQ(1u, index);
    EXPECT_TRUE(FindKeyIndex(list, SpectrumTypeKey(1, 5, 3, 2), index));
    EXPECT_EQ(0u, index);
    EXPECT_FALSE(FindKeyIndex(list, SpectrumTypeKey(0, 2, 3, 1), index));

    // Adding for an equal key appends to its table; keys come out once, sorted.
    segment.AddInts({{5, 101}}, SpectrumTypeKey(1, 254, 254, 0));
    segment.AddStrings({{3, "s"}}, SpectrumTypeKey(1, 254, 254, 0));
    std::vector<SpectrumTypeKey> keys;
    segment.GetSpectrumTypeKeys(keys);
    EXPECT_EQ((std::vector<SpectrumTypeKey>{kKeyB, SpectrumTypeKey(2, 2, 2, 2), SpectrumTypeKey(1, 254, 254, 0)}),
              keys);
    GetList<std::int32_t> out;
    // Only the (1, 254, 254, 0) table answers (1, 7, 7, 7), and both its values come back.
    segment.GetInts(out, SpectrumTypeKey(1, 7, 7, 7));
    EXPECT_EQ((GetList<std::int32_t>{{5, 100}, {5, 101}}), out);
}

TEST(TqfTables, TypingWalkOfUntypedValues)
{
    CUntypedTable table;
    // The ids are stored out of ascending order.
    table.AddInts({{3, 30}, {1, 10}, {7, 70}, {2, 20}});
    table.AddDoubles({{4, 0.5}, {5, 1.5}});
    struct Case {
        const char* name;
        ParameterTypeList types;
        GetList<std::int32_t> ints;
        GetList<double> doubles;
    };
    const Case cases[] = {
        // Id 7 is missing; ids are not ascending in the table: the walk wraps once per entry.
        {"missing and non-ascending", {{1, kVarInt32}, {2, kVarInt32}, {3, kVarInt32}, {4, kVarReal64}},
         {{3, 30}, {1, 10}, {2, 20}}, {{4, 0.5}}},
        {"strings are neither", {{1, kVarString}, {3, kVarString}}, {}, {}},
        {"empty type list", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are prefilled, which shows that each call replaces its output.
        GetList<std::int32_t> ints{{0, 0}};
        GetList<double> doubles{{0, 0.0}};
        table.GetInts(ints, c.types);
        table.GetDoubles(doubles, c.types);
        EXPECT_EQ(c.ints, ints);
        EXPECT_EQ(c.doubles, doubles);
    }
}

TEST(TqfRecordObjects, ConditionsAndInstrumentInfoLoadBackEqual)
{
    auto types = std::make_shared<const ParameterTypeList>(
        ParameterTypeList{{1, kVarInt32}, {2, kVarReal64}, {3, kVarString}});
    CSegmentConditionImpl segment(types);
    segment.creationValue = 77;
    segment.segmentId = 2;
    segment.AddInts({{1, -5}});
    segment.AddDoubles({{2, 2.5}});
    // An empty string must survive as a value of its own.
    segment.AddStrings({{3, "plain"}, {3, ""}});
    segment.AddIntArrays({{11, {1, 2, 3}}});
    segment.AddDoubleArrays({{12, {0.25}}});
    segment.AddStringArrays({{13, {"a", "", "b"}}});
    segment.AddInts({{1, 9}}, kKeyA);
    segment.AddStrings({{3, "keyed"}}, kKeyB);
    segment.AddDoubleArrays({{12, {7.5, 8.5}}}, kKeyB);
    CSegmentConditionImpl loadedSegment(types);
    RoundTrip(segment, loadedSegment, LoadSegmentCondition);
    EXPECT_EQ(77u, loadedSegment.creationValue);
    EXPECT_EQ(2u, loadedSegment.segmentId);
    // Re-encoding the loaded segment must give the same bytes as the original.
    EXPECT_EQ(Sized(segment), Sized(loadedSegment));
    GetList<std::string> strings;
    loadedSegment.GetStrings(strings);
    EXPECT_EQ((GetList<std::string>{{3, "plain"}, {3, ""}}), strings);
    GetList<std::vector<std::string>> stringArrays;
    loadedSegment.GetStringArrays(stringArrays);
    EXPECT_EQ((GetList<std::vector<std::string>>{{13, {"a", "", "b"}}}), stringArrays);
    GetList<std::vector<double>> keyedDoubles;
    loadedSegment.GetDoubleArrays(keyedDoubles, kKeyB);
    EXPECT_EQ((GetList<std::vector<double>>{{12, {7.5, 8.5}}}), keyedDoubles);
    GetList<std::int32_t> keyedInts;
    // A keyed request returns only the keyed entry {1, 9}, not the unkeyed {1, -5}.
    loadedSegment.GetInts(keyedInts, SpectrumTypeKey(1, 3, 3, 3));
    EXPECT_EQ((GetList<std::int32_t>{{1, 9}}), keyedInts);
    std::vector<SpectrumTypeKey> keys;
    loadedSegment.GetSpectrumTypeKeys(keys);
    EXPECT_EQ((std::vector<SpectrumTypeKey>{kKeyB, kKeyA}), keys);

    CAnalysisConditionImpl analysis;
    analysis.AddInts({{1, 4}});
    analysis.AddDoubles({{2, 4.5}});
    analysis.AddStrings({{3, "text"}});
    // An empty int array still round-trips byte for byte.
    analysis.AddIntArrays({{4, {}}});
    CAnalysisConditionImpl loadedAnalysis;
    RoundTrip(analysis, loadedAnalysis, LoadAnalysisCondition);
    EXPECT_EQ(Sized(analysis), Sized(loadedAnalysis));
    GetList<std::string> analysisStrings;
    loadedAnalysis.GetStrings(analysisStrings);
    EXPECT_EQ((GetList<std::string>{{3, "text"}}), analysisStrings);

    CInstrumentInfoImpl instrument;
    // In this order, "three" is text 3, "one" is text 1 and "two" is text 2.
    instrument.SetAll({1, 2, "three", "one", "two"});
    CInstrumentInfoImpl loadedInstrument;
    RoundTrip(instrument, loadedInstrument, LoadInstrumentInfo);
    EXPECT_EQ("one", loadedInstrument.GetText1());
    EXPECT_EQ("two", loadedInstrument.GetText2());
    EXPECT_EQ("three", loadedInstrument.GetText3());
    EXPECT_EQ(2u, loadedInstrument.GetValue2());
}

TEST(TqfRecordObjects, SpectrumConditionLoadsBackWithItsCalibration)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    // The time base is 25, so 4 ticks are read back as 100.
    CSpectrumConditionImpl spectrum(25);
    spectrum.segmentId = 1;
    spectrum.spectrumId = 4;
    spectrum.spectrumKind = 3;
    spectrum.SetTimeTicks(4);
    spectrum.SetPolarity(1);
    spectrum.SetAcquisitionMode(2);
    spectrum.SetScanMode(3);
    spectrum.SetSpectrumValue(0.5f);
    // One parent mass gives MS level 2.
    spectrum.SetParentMasses({321.5f});
    // The transformator maps index 4 to 10 + 0.5 × 4 = 12.
    spectrum.SetCalibration(LinearTestTransformator::Create(10.0, 0.5));
    spectrum.AddInts({{1, 1}});
    spectrum.AddDoubleArrays({{2, {2.0}}});

    CSpectrumConditionImpl loaded(25);
    RoundTrip(spectrum, loaded, LoadSpectrumCondition);
    EXPECT_EQ(Sized(spectrum), Sized(loaded));
    std::int64_t ticks = 0;
    loaded.GetTimeTicks(ticks);
    EXPECT_EQ(100, ticks);
    std::uint32_t level = 0;
    loaded.GetMSMSLevel(level);
    EXPECT_EQ(2u, level);
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    loaded.GetCalibration(transformator);
    ASSERT_TRUE(transformator);
    EXPECT_DOUBLE_EQ(12.0, transformator->IndexToMass(4));

    // Without a calibration block: "invalid calibration".
    CSpectrumConditionImpl bare;
    float value = 0;
    bare.GetSpectrumValue(value);
    // Without a set value, the spectrum value reads as -1.
    EXPECT_EQ(-1.0f, value);
    try {
        // Without a calibration block, GetCalibration throws calibration code 1 with detail 5.
        bare.GetCalibration(transformator);
        FAIL() << "no exception";
    } catch (const CQADOCalibrationException& e) {
        EXPECT_EQ(1, e.GetCode());
        EXPECT_EQ(5, e.GetDetail());
        EXPECT_EQ("invalid calibration", e.GetMessage());
    }
}

TEST(TqfMetaInfo, LoadsBackWithDefinitionsDatesAndReferenceCalibrators)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    CAnalysisMetaInfoImpl meta(25);
    meta.SetAnalysisName("run 7");
    meta.SetText(1, "instrument type");
    meta.SetText(9, "sample description");
    meta.SetDescriptionValues({3, 54, 56, 60});
    // The loaded object reports 8 × 25 = 200.
    meta.SetTickCount(8);
    meta.SetAcquisitionDateTime("2024-02-29T23:59:58.250+01:30");

    ParameterDefinitionCollectionAllTypes definitions;
    ParameterDefinitionRecord<double> energy(7, "Collision_Energy_Act");
    energy.SetOptionalText1("eV");
    energy.SetOptionalText3("flag four");
    energy.SetOptionalNumber1(2);
    definitions.Add(MakeParameterDefinitionEntry(energy));
    definitions.Add(MakeParameterDefinitionEntry(ParameterDefinitionRecord<std::vector<std::string>>(3, "Names")));
    meta.SetParameterDefinitions(definitions);

    auto info = CreateCalibrationInformationCommon();
    info->SetSpectrumTypeKey(SpectrumTypeKey(1, 2, 254, 0));
    info->SetTransformator(LinearTestTransformator::Create(1.0, 2.0));
    meta.AddReferenceCalibrator(info);
    auto second = CreateCalibrationInformationCommon();
    second->SetSpectrumTypeKey(SpectrumTypeKey(1, 2, 254, 0));
    second->SetTransformator(LinearTestTransformator::Create(1.0, 3.0));
    try {
        // A second calibrator under an equal key is refused with code 25 and left out.
        meta.AddReferenceCalibrator(second);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(25, e.GetCode());
        EXPECT_EQ("reference calibrator key already used", e.GetMessage());
    }
    // Under a new key, the same calibrator is accepted.
    second->SetSpectrumTypeKey(SpectrumTypeKey(1, 2, 3, 1));
    meta.AddReferenceCalibrator(second);

    CAnalysisMetaInfoImpl loaded;
    RoundTrip(meta, loaded, LoadAnalysisMetaInfo);
    EXPECT_EQ(Sized(meta), Sized(loaded));
    EXPECT_EQ("run 7", loaded.GetAnalysisName());
    EXPECT_EQ("sample description", loaded.GetText(9));
    EXPECT_EQ(200u, loaded.GetTickCount());
    // Stored as UTC fields with the offset beside them.
    const auto stored = Sized(loaded);
    // Local 23:59:58.250 at +01:30 is stored as UTC 22:29:58. In order: day 29, month 2, year 2024
    // in two bytes, 90 offset minutes, 250 milliseconds in two bytes, then 58 seconds, 29 minutes
    // and 22 hours.
    EXPECT_EQ((std::vector<std::uint8_t>{29, 2, 0xE8, 0x07, 90, 0, 250, 0, 58, 29, 22}),
              std::vector<std::uint8_t>(stored.begin() + 48, stored.begin() + 59));
    EXPECT_EQ("2024-02-29T23:59:58.250+01:30", loaded.GetAcquisitionDateTime().GetISOString(true));

    ParameterDefinitionCollectionAllTypes read;
    loaded.GetParameterDefinitionCollection(read);
    ASSERT_EQ(2u, read.size());
    // The expected definition includes a default value of 0.0, which the load gives every double
    // definition here.
    EXPECT_TRUE(read.at(7)->IsEqual(MakeParameterDefinitionEntry([] {
        ParameterDefinitionRecord<double> expected(7, "Collision_Energy_Act");
        expected.SetOptionalText1("eV");
        expected.SetOptionalText3("flag four");
        expected.SetDefaultValue(0.0);
        expected.SetOptionalNumber1(2);
        return expected;
    }())));
    std::int32_t property = 0;
    EXPECT_EQ(ParameterStatusOk, read.at(7)->GetOptionalNumber1(property));
    EXPECT_EQ(2, property);
    EXPECT_EQ(ParameterValueType::VecString, read.at(3)->GetValueType());
    const auto typeList = loaded.GetParameterTypeList();
    ASSERT_TRUE(typeList);
    // The type list is sorted by id, and the vector-of-string definition is typed as a string.
    EXPECT_EQ((ParameterTypeList{{3, kVarString}, {7, kVarReal64}}), *typeList);

    // The blocks give the keys back through their transformators' measurement modes.
    CalibrationInformationMap calibrators;
    loaded.GetReferenceCalibrators(calibrators);
    ASSERT_EQ(2u, calibrators.size());
    EXPECT_EQ(1u, calibrators.count(SpectrumTypeKey(1, 2, 3, 1)));
    ASSERT_EQ(1u, calibrators.count(SpectrumTypeKey(1, 2, 254, 0)));
    const auto first = calibrators.at(SpectrumTypeKey(1, 2, 254, 0))->GetTransformator();
    ASSERT_TRUE(first);
    // This calibrator maps index 3 to 1 + 2 × 3 = 7.
    EXPECT_DOUBLE_EQ(7.0, first->IndexToMass(3));
}

TEST(TqfMetaInfo, CalibBinRoundTripsAndRefusesADoubledKey)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    CAnalysisMetaInfoImpl meta;
    // The two keys differ only in their first field; both are kept.
    for (const auto& key : {SpectrumTypeKey(1, 2, 3, 1), SpectrumTypeKey(0, 2, 3, 1)}) {
        auto info = CreateCalibrationInformationCommon();
        info->SetSpectrumTypeKey(key);
        info->SetText1("calibrated " + key.ToString());
        info->SetTransformator(LinearTestTransformator::Create(0.0, 1.0));
        meta.AddReferenceCalibrator(info);
    }
    KVRA::ZTL::GENERIC::OHeapBinary stream;
    // The calibrator map is also written on its own to a stream. It is read back after the round
    // trip.
    meta.WriteReferenceCalibratorMap(stream);

    CAnalysisMetaInfoImpl loaded;
    RoundTrip(meta, loaded, LoadAnalysisMetaInfo);
    KVRA::ZTL::GENERIC::IHeapBinary in(stream.GetBuffer());
    loaded.LoadReferenceCalibratorMap(in);
    CalibrationInformationMap calibrators;
    loaded.GetReferenceCalibrators(calibrators);
    ASSERT_EQ(2u, calibrators.size());
    EXPECT_EQ("calibrated " + SpectrumTypeKey(0, 2, 3, 1).ToString(),
              calibrators.at(SpectrumTypeKey(0, 2, 3, 1))->GetText1());

    // The same key twice in the file: refused, the map read before stays.
    CalibrationInformationMap doubled;
    auto info = CreateCalibrationInformationCommon();
    info->SetSpectrumTypeKey(SpectrumTypeKey(1, 2, 3, 1));
    doubled.emplace(SpectrumTypeKey(1, 2, 3, 1), info);
    KVRA::ZTL::GENERIC::OHeapBinary once;
    WriteCalibrationInformationMap(once, doubled);
    // Count 1 -> 2 and the entry repeated.
    std::vector<std::uint8_t> bytes = once.GetBuffer();
    const std::size_t entryStart = bytes.size() - (bytes.size() - 12);
    (void)entryStart;
    KVRA::ZTL::GENERIC::OHeapBinary twice;
    {
        // Map tag and count as the archive writes them, then the entry twice.
        KVRA::ZTL::GENERIC::OHeapBinary entry;
        SpectrumTypeKey(1, 2, 3, 1).Serialize(entry);
        WriteCalibrationInformation(entry, info);
        // The first 4 bytes of the one-entry map serve as the tag, followed by a count of 2.
        twice.Write(bytes.data(), 4);
        const std::uint32_t count = 2;
        twice.Write(&count, 4);
        twice.Write(entry.GetBuffer().data(), entry.GetLength());
        twice.Write(entry.GetBuffer().data(), entry.GetLength());
    }
    KVRA::ZTL::GENERIC::IHeapBinary doubledIn(twice.GetBuffer());
    try {
        // A repeated key throws std::runtime_error rather than a content exception.
        loaded.LoadReferenceCalibratorMap(doubledIn);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("Could not read calibration information - entry double"), e.what());
    }
    loaded.GetReferenceCalibrators(calibrators);
    EXPECT_EQ(2u, calibrators.size());
    EXPECT_EQ("calibrated " + SpectrumTypeKey(0, 2, 3, 1).ToString(),
              calibrators.at(SpectrumTypeKey(0, 2, 3, 1))->GetText1());
}

TEST(TqfExtensionData, ListsAreKeptApartAndLoadBack)
{
    CExtensionDataImpl extension;
    ParameterValueCollectionEx<double> values;
    values.Add(7, 1.25);
    extension.AddExtension(values);
    extension.AddQuickInfoExtension(values);  // the other list is searched apart
    try {
        // A second add to the same list under an equal guid throws code 2049.
        extension.AddExtension(values);
        FAIL() << "no exception";
    } catch (const CQADOContentException& e) {
        EXPECT_EQ(2049, e.GetCode());
        EXPECT_EQ("an extension with the guid " + values.GetTypeGuid().ToString() + " already exists",
                  e.GetMessage());
    }
    extension.spectrumId = 3;
    CExtensionDataImpl loaded;
    RoundTrip(extension, loaded, LoadExtensionData);
    EXPECT_EQ(3u, loaded.spectrumId);
    EXPECT_TRUE(loaded.HasExtension(values.GetTypeGuid()));
    ParameterValueCollectionEx<double> read;
    ASSERT_TRUE(loaded.GetExtension(values.GetTypeGuid(), read));
    EXPECT_EQ(values, read);
    ParameterValueCollectionEx<std::int32_t> other;
    // No collection of the int32 type was stored, so the lookup returns false.
    EXPECT_FALSE(loaded.GetExtension(other.GetTypeGuid(), other));
}

TEST(TqfRecordObjects, HostileRecordsAreContentErrors)
{
    // A child of size 0 inside a segment condition.
    std::vector<std::uint8_t> segment(36, 0);
    // The 36-byte record has its child offset at byte 8 set to 20. The child's size at byte 20
    // stays 0, with its tag at byte 24.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(segment, 0, 36);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(segment, 4, MakeTag(kTypeSegmentCondition));
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(segment, 8, 20);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(segment, 24, MakeTag(kTypeVariableTableValues));
    CSegmentConditionImpl loaded;
    EXPECT_THROW(LoadBytes(segment, loaded, LoadSegmentCondition), CQADOContentException);
    // A child reaching past its parent.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(segment, 20, 17);
    EXPECT_THROW(LoadBytes(segment, loaded, LoadSegmentCondition), CQADOContentException);

    // A calibration block that claims 0xFFFFFFFF bytes, inside a spectrum condition and as the record itself.
    CSpectrumConditionImpl spectrum;
    // Byte 40 holds the calibration block's size field.
    spectrum.SetCalibration(nullptr);
    auto bytes = Sized(spectrum);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(bytes, 40, 0xFFFFFFFFu);
    CSpectrumConditionImpl loadedSpectrum;
    EXPECT_THROW(LoadBytes(bytes, loadedSpectrum, LoadSpectrumCondition), CQADOContentException);
    // The same oversized block is refused again when the record's own size claims the maximum too.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(bytes, 0, 0xFFFFFFFFu);
    EXPECT_THROW(LoadBytes(bytes, loadedSpectrum, LoadSpectrumCondition), CQADOContentException);
    // A calibration block below its 12-byte head.
    bytes = Sized(spectrum);
    // The block shrinks to 8 bytes, below its 12-byte head, and the record to 48 bytes to match.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(bytes, 40, 8);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(bytes, 0, 48);
    bytes.resize(48);
    EXPECT_THROW(LoadBytes(bytes, loadedSpectrum, LoadSpectrumCondition), CQADOContentException);

    // A table whose entries reach past the table.
    CIntTable ints;
    ints.AddArrays({{1, {1, 2}}});
    auto table = Sized(ints);
    // The 16-bit field at offset 20 (the value count in the text-table layout above) is set to
    // 60000. That is far beyond the two stored values.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint16_t>(table, 16 + 4, 60000);
    CIntTable loadedInts;
    EXPECT_THROW(loadedInts.Load(CRecordView(table, 0, "table")), CQADOContentException);

    // An anonymous-data payload offset outside its record.
    CrcBufferAccess payload;
    std::vector<std::uint8_t> anonymous(40, 0);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(anonymous, 0, 40);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(anonymous, 4, MakeTag(kTypeAnonymousData));
    // A payload offset of 41 lies past the 40-byte record. Offset 36 is accepted and leaves 40 −
    // 36 = 4 payload bytes.
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(anonymous, 8, 41);
    payload.Write(anonymous.data(), anonymous.size());
    CAnonymousDataImpl data;
    EXPECT_THROW(data.Load(payload, 0), CQADOContentException);
    KVRA::ZTL::GENERIC::StoreLittleEndianAt<std::uint32_t>(anonymous, 8, 36);
    // The buffer is cleared so the corrected record is loaded from position 0 again.
    payload.Reset();
    payload.Write(anonymous.data(), anonymous.size());
    data.Load(payload, 0);
    EXPECT_EQ(4u, data.GetData().GetLength());
}

}  // namespace record_objects_test
