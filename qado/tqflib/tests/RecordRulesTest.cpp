/*
 * Tests how tqf records are built, encoded and read back. It covers converting variable-table
 * definitions into parameter definitions, the text offsets of a definition entry, and clearing
 * segment and spectrum conditions. It also covers the reference calibrators and acquisition time
 * of the analysis meta info, the size visitor, and anonymous data payloads. Each test builds its
 * objects in memory, encodes them with a CRecordWriter where sizes or bytes matter, and reads them
 * back through a CRecordView or a CRC buffer. A small helper turns a conversion's content
 * exception into its code, so one call can check both success and each refusal.
 */
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfExtensionData.h"
#include "tqflib/TqfMetaInfo.h"

#include "TqfTestSupport.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/TqfExtensionFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace record_rules_test {

using namespace tqftest;
using KVRA::QADO::TESTING::LinearTestTransformator;

namespace {

// Runs one conversion and answers 0 on success or the code of the CQADOContentException it raised;
// exceptions of other types pass through to the test.
int ConvertCode(ParameterDefinitionCollectionAllTypes& map, const CVarTabDescEntry* entry)
{
    try {
        ConvertDefinitionEntry(map, entry);
        return 0;
    } catch (const CQADOContentException& e) {
        return e.GetCode();
    }
}

}  // namespace

TEST(TqfDefinitions, ConversionRefusesBadEntriesAndWarnsAboutUnknownTypes)
{
    ParameterDefinitionCollectionAllTypes map;
    CVarTabDescEntry entry;
    entry.id = 4;
    entry.valueType = kVarInt32;
    entry.texts[0] = "Count";
    entry.valueProperty = 7;  // not 1, 2 or 255: no optional number
    // A null entry is refused with 18; the first valid entry then goes into the map with 0.
    EXPECT_EQ(18, ConvertCode(map, nullptr));
    EXPECT_EQ(0, ConvertCode(map, &entry));
    std::int32_t number = 0;
    // With a valueProperty of 7 the definition carries no optional number, so the getter reports
    // it as not present.
    EXPECT_EQ(ParameterStatusNotPresent, map.at(4)->GetOptionalNumber1(number));
    // Converting the same entry again gives 25, because its id is already in the map. Id 65535 and
    // an empty first text are refused with 18, like the null entry.
    EXPECT_EQ(25, ConvertCode(map, &entry));
    entry.id = 65535;
    EXPECT_EQ(18, ConvertCode(map, &entry));
    entry.id = 5;
    entry.texts[0].clear();
    EXPECT_EQ(18, ConvertCode(map, &entry));

    CapturedLog log;
    CVarTabDescBlock block;
    CVarTabDescEntry unknown;
    unknown.id = 1;
    unknown.valueType = 7;
    unknown.texts[0] = "Odd";
    CVarTabDescEntry otherKind = unknown;
    otherKind.kind = 2;
    CVarTabDescEntry good = unknown;
    good.id = 2;
    good.valueType = kVarString;
    good.kind = kVarArray;
    block.entries = {unknown, otherKind, good};
    // Of the three entries only good, a string array, is taken; the two with value type 7 are
    // dropped.
    ConvertDefinitions(map, block);
    // The map held id 4 before this call, yet it now has one element: ConvertDefinitions leaves
    // only what it takes from the block.
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(ParameterValueType::VecString, map.at(2)->GetValueType());
    // Two entries share the unsupported value type, but the warning is counted once.
    EXPECT_EQ(1, log.Count("parameter type not supported", kQADOLogWarning));

    // Definitions of a type that is not stored are left out.
    EXPECT_EQ(kVarUnknown, StoredTypeOf(static_cast<ParameterValueType>(4)).first);
    // StoredTypeOf answers a pair of stored type and kind, so a vector of Real64 is stored as
    // Real64 with the array kind.
    EXPECT_EQ((std::pair<std::uint8_t, std::uint8_t>{kVarReal64, kVarArray}),
              StoredTypeOf(ParameterValueType::VecReal64));
}

TEST(TqfDefinitions, DerivedTextSizesFollowTheNextOffset)
{
    // Texts 0 and 2 set, text 1 empty: text 0 reaches up to text 2; an out-of-order offset reads as empty.
    CVarTabDescEntry entry;
    entry.id = 3;
    entry.valueType = kVarReal64;
    entry.texts = {"name", "", "unit", "", "", ""};
    CRecordWriter out;
    // Encoding then loading must give back all six texts, the empty ones included.
    entry.Encode(out);
    CVarTabDescEntry loaded;
    loaded.Load(CRecordView(out.Bytes(), 0, "definition"));
    EXPECT_EQ(entry.texts, loaded.texts);
    // 8 + 2 * 2 addresses the 16-bit offset of text 2, taking two bytes per text from byte 8.
    out.PutAt<std::uint16_t>(8 + 2 * 2, 10);  // text 2 now points before text 0
    loaded.Load(CRecordView(out.Bytes(), 0, "definition"));
    EXPECT_EQ("", loaded.texts[0]);
}

TEST(TqfSegmentCondition, ClearKeepsTablesAndKeysButEmptiesThem)
{
    CSegmentConditionImpl segment;  // no parameter type list
    segment.AddInts({{1, 1}});
    GetList<std::int32_t> untouched{{42, 42}};
    // Without a parameter type list, GetInts does not find the scalar added above and leaves the
    // list it is given as it was.
    segment.GetInts(untouched);
    EXPECT_EQ((GetList<std::int32_t>{{42, 42}}), untouched);

    segment.AddIntArrays({{2, {5}}}, SpectrumTypeKey(1, 2, 3, 1));
    // Clear empties the keyed Int32 table but keeps the table and its key. The getter still finds
    // it and empties the list passed in, and the key is still listed.
    segment.Clear();
    GetList<std::vector<std::int32_t>> arrays{{9, {9}}};
    segment.GetIntArrays(arrays, SpectrumTypeKey(1, 2, 3, 1));
    EXPECT_TRUE(arrays.empty());  // the table is still found, and empty
    std::vector<SpectrumTypeKey> keys;
    segment.GetSpectrumTypeKeys(keys);
    EXPECT_EQ(1u, keys.size());
    // Adding after Clear fills the table that was kept.
    segment.AddIntArrays({{2, {6}}}, SpectrumTypeKey(1, 2, 3, 1));
    segment.GetIntArrays(arrays, SpectrumTypeKey(1, 2, 3, 1));
    EXPECT_EQ((GetList<std::vector<std::int32_t>>{{2, {6}}}), arrays);
    CRecordWriter out;
    segment.Encode(out);
    // Plain untyped table (16) + the keyed Int32 table (20 + 12), key bytes written again.
    ASSERT_EQ(20u + 16u + 32u, out.Size());
    // SpectrumTypeKey(1, 2, 3, 1) is encoded as the bytes 1, 2, 1, 3, so the stored order differs
    // from the argument order. The bytes lie 36 bytes in (20 + the plain table's 16), then 16 more
    // into the keyed table.
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 1, 3}),
              std::vector<std::uint8_t>(out.Bytes().begin() + 36 + 16, out.Bytes().begin() + 36 + 20));

    // Without any untyped table the scalars of the typed table answer.
    CSegmentConditionImpl typed;
    // Both arrays are added without a key; the second holds a single value.
    typed.AddIntArrays({{3, {1, 2}}});
    typed.AddIntArrays({{4, {7}}});
    GetList<std::int32_t> ints{{0, 0}};
    typed.GetInts(ints);
    EXPECT_TRUE(ints.empty());  // arrays are not scalars, even of one value
}

TEST(TqfSpectrumCondition, NewAndClearedValuesAndTimeTicks)
{
    CSpectrumConditionImpl spectrum(0);
    // On a fresh condition the ticks that were set do not read back: GetTimeTicks yields 0.
    spectrum.SetTimeTicks(1234);
    std::int64_t ticks = -1;
    spectrum.GetTimeTicks(ticks);
    EXPECT_EQ(0, ticks);
    std::vector<float> masses{1.0f};
    spectrum.GetParentMasses(masses);
    EXPECT_TRUE(masses.empty());
    std::uint32_t level = 9;
    // With no parent masses the level reads 0; after setting even an empty list of masses it reads
    // 1.
    spectrum.GetMSMSLevel(level);
    EXPECT_EQ(0u, level);
    spectrum.SetParentMasses({});
    spectrum.GetMSMSLevel(level);
    EXPECT_EQ(1u, level);

    // A condition with only an (empty) calibration block.
    CSpectrumConditionImpl calibrated(0);
    // A null calibration still adds its block, and the encoded condition is 52 bytes.
    calibrated.SetCalibration(nullptr);
    CRecordWriter out;
    calibrated.Encode(out);
    EXPECT_EQ(52u, out.Size());
    calibrated.SetPolarity(1);
    // Clear resets the polarity to 255.
    calibrated.Clear();
    std::uint32_t polarity = 0;
    calibrated.GetPolarity(polarity);
    EXPECT_EQ(255u, polarity);
    EXPECT_EQ(52u, calibrated.Size());  // the block stays, emptied
}

TEST(TqfMetaInfo, ReferenceKeysWithAndWithoutLevel)
{
    // Calibration blobs are serialized by the test factory, whose blob size kBlobSize the encoded
    // size below depends on.
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    CAnalysisMetaInfoImpl meta;
    const auto add = [&meta](const SpectrumTypeKey& key) {
        auto info = CreateCalibrationInformationCommon();
        info->SetSpectrumTypeKey(key);
        info->SetTransformator(LinearTestTransformator::Create(0.0, 1.0));
        meta.AddReferenceCalibrator(info);
    };
    add(SpectrumTypeKey(1, 2, 0, 0));
    // A second calibrator with the same key is refused; a key that differs only in its last field
    // is accepted.
    EXPECT_THROW(add(SpectrumTypeKey(1, 2, 0, 0)), CQADOContentException);
    add(SpectrumTypeKey(1, 2, 0, 1));
    EXPECT_TRUE(meta.HasReferenceCalibrators());
    CRecordWriter out;
    meta.Encode(out);
    // 60 + 64 bytes besides the calibrators, plus 12 bytes and one blob for each of the two.
    EXPECT_EQ(60u + 64u + 2u * (12u + KVRA::QADO::TESTING::TestSerializationFactory::kBlobSize), out.Size());

    // Without a transformator the key counts as used too.
    auto empty = CreateCalibrationInformationCommon();
    empty->SetSpectrumTypeKey(SpectrumTypeKey(0, 0, 0, 1));
    EXPECT_THROW(meta.AddReferenceCalibrator(empty), CQADOContentException);

    // Texts that neither parser reads change nothing; fields out of range raise the date-time error.
    meta.SetAcquisitionDateTime("not a date");
    EXPECT_FALSE(meta.GetAcquisitionDateTime().IsValid());
    meta.SetAcquisitionDateTime("2023-05-06T07:08:09");
    EXPECT_EQ("2023-05-06T07:08:09.000+00:00", meta.GetAcquisitionDateTime().GetISOString(true));
    // A text that parses but holds month 13 throws and keeps the earlier value.
    EXPECT_ANY_THROW(meta.SetAcquisitionDateTime("2024-13-01T00:00:00"));
    EXPECT_EQ("2023-05-06T07:08:09.000+00:00", meta.GetAcquisitionDateTime().GetISOString(true));

    // Month 13 stored in a record: the invalid date-time.
    CRecordWriter stored;
    meta.Encode(stored);
    stored.PutAt<std::uint8_t>(49, 13);
    CAnalysisMetaInfoImpl loaded;
    loaded.Load(CRecordView(stored.Bytes(), 0, "meta info"));
    EXPECT_FALSE(loaded.GetAcquisitionDateTime().IsValid());
}

TEST(TqfVisitors, SizeVisitorMeasuresItsKindsOnly)
{
    CSizeVisitor sizes;
    CSegmentConditionImpl segment;
    segment.AddStrings({{1, "abc"}});
    segment.Accept(sizes);
    // One string table with one entry measures 20 + 16 + 8 + 4 = 48 bytes.
    EXPECT_EQ(20u + 16u + 8u + 4u, sizes.size);
    CAnalysisConditionImpl analysis;
    analysis.Accept(sizes);
    CInstrumentInfoImpl instrument;
    instrument.Accept(sizes);
    // Analysis and instrument conditions add nothing to the total.
    EXPECT_EQ(20u + 16u + 8u + 4u, sizes.size);
    CExtensionDataImpl extension;
    extension.Accept(sizes);
    // The total goes from 48 to 28, so visiting the extension data does not add to the running
    // size.
    EXPECT_EQ(28u, sizes.size);
}

TEST(TqfAnonymousData, PayloadIsHandedOutAndReadFromItsStartEachTime)
{
    ParameterValueCollectionEx<std::int32_t> values;
    values.Add(3, 33);
    const CRecordWriter record = testsupport::TqfExtensionFile::AnonymousRecord(values, 5);
    CrcBufferAccess payload;
    payload.Write(record.Bytes().data(), record.Size());
    CAnonymousDataImpl data;
    data.Load(payload, 100);
    EXPECT_EQ(5u, data.GetRecordNumber());
    EXPECT_EQ(values.GetTypeGuid(), data.GetTypeGuid());
    // Deserializing twice gives the same values, so each call reads the payload from its start.
    for (int round = 0; round < 2; ++round) {
        ParameterValueCollectionEx<std::int32_t> read;
        data.Deserialize(read);
        EXPECT_EQ(values, read);
    }

    // A record whose size equals its payload offset: empty payload, the target untouched.
    CRecordWriter bare;
    // 36 bytes in all: the size, the tag, a payload offset of 36 and 24 zero bytes, so the payload
    // starts where the record ends.
    bare.Put<std::uint32_t>(36);
    bare.Put(MakeTag(kTypeAnonymousData));
    bare.Put<std::uint32_t>(36);
    bare.PutZeros(24);
    payload.Reset();
    payload.Write(bare.Bytes().data(), bare.Size());
    CAnonymousDataImpl empty;
    empty.Load(payload, 0);
    EXPECT_EQ(0u, empty.GetData().GetLength());
    ParameterValueCollectionEx<std::int32_t> target = values;
    // An empty payload leaves the target with the values it already held.
    empty.Deserialize(target);
    EXPECT_EQ(values, target);
}

}  // namespace record_rules_test
