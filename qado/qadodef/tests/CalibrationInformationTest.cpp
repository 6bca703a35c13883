/*
 * Checks the exact byte layout and the round trips of calibration-information records, and of maps
 * from SpectrumTypeKey to such records. Expected streams are built by hand with ByteBuilder. Each
 * record starts with its tag and version, and every optional member is written as an optional tag,
 * a presence byte and then the value when present. The common record embeds a full base record
 * after its own head. Further tests cover version and type errors, null records, duplicate map
 * keys and damaged map headers.
 */
#include "qadodef/CalibrationInformation.h"

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "ztl/Binary.h"

namespace KVRA::QADO {
namespace calibration_information_test {

using qadotest::ByteBuilder;
using qadotest::Bytes;
using ZTL::GENERIC::CBinary;
using ZTL::GENERIC::CGuid;
using ZTL::GENERIC::IHeapBinary;

constexpr std::uint32_t kBaseTag = 0xBFA2121E;    // "CalibrationInformationBaseImpl"
constexpr std::uint32_t kCommonTag = 0xBFA8DE20;  // "CalibrationInformationCommonImpl"
// Comes before each optional member. It is followed by 0 for absent, or by 1 and the value.
constexpr std::uint32_t kOptionalTag = 0xBFA63FC8;
// Used as a valid record head that the calibration factory does not accept.
constexpr std::uint32_t kKeyTag = 0xBFAC013F;

Bytes WriteRecord(const ICalibrationInformationBasePtr& record, std::uint32_t flags = 1)
{
    CBinary out;
    out.SetFlags(flags);
    WriteCalibrationInformation(out, record);
    // Writing leaves bit 0x10 set on the stream, so the expected flags are the caller's flags with
    // that bit added; for example, 1 becomes 0x11.
    EXPECT_EQ(out.GetFlags(), flags | 0x10u) << "the optional-tags option stays set";
    return out.GetBuffer();
}

// Each absent optional member takes five bytes: the 4-byte tag and a zero presence byte.
ByteBuilder& AbsentOptionals(ByteBuilder& b, int n)
{
    for (int i = 0; i < n; ++i) b.u32(kOptionalTag).u8(0);
    return b;
}

/// A new base record: eight empty texts, two zero numbers, nothing optional present, nil GUIDs.
Bytes NewBaseRecord()
{
    // Order: head, three texts, two numbers, two texts, three absent optionals, three texts, 32
    // zero bytes for two nil GUIDs, then four absent optionals.
    ByteBuilder b;
    b.head(kBaseTag, 1, 0).text("").text("").text("").i32(0).i32(0).text("").text("");
    AbsentOptionals(b, 3).text("").text("").text("");
    for (int i = 0; i < 32; ++i) b.u8(0);
    return AbsentOptionals(b, 4);
}

TEST(CalibrationInformationTest, NewBaseRecordLayout)
{
    const Bytes bytes = WriteRecord(std::make_shared<CalibrationInformationBaseImpl>());
    EXPECT_EQ(bytes, NewBaseRecord());
    // 155 = 8 (head) + 8 × 9 (each empty text has a tag, a length of 1 and a NUL) + 8 (two
    // numbers) + 7 × 5 (absent optionals) + 32 (GUIDs).
    EXPECT_EQ(bytes.size(), 155u);
}

TEST(CalibrationInformationTest, FilledCommonRecordLayout)
{
    const ICalibrationInformationCommonPtr record = CreateCalibrationInformationCommon();
    record->SetText2("ab");
    record->SetNumber2(-2);
    record->SetReal3(0.5);
    record->SetGuid2(CGuid("01234567-89AB-CDEF-0123-456789ABCDEF"));
    // The second part of this key is written as an absent member, while the other three parts are
    // written as present optionals.
    record->SetSpectrumTypeKey(SpectrumTypeKey(1, 254, 2, 3));
    record->SetRealList2({1.0, 2.0});
    record->SetTextList({});

    ByteBuilder b;
    b.head(kCommonTag, 1, 0);
    // The fields set above (Text2 "ab", Number2 -2, Real3 0.5) land in the embedded base record at
    // their fixed positions.
    b.head(kBaseTag, 1, 0).text("").text("ab").text("").i32(0).i32(-2).text("").text("");
    AbsentOptionals(b, 2).u32(kOptionalTag).u8(1).f64(0.5);
    b.text("").text("").text("");
    // Guid1 was never set, so it is written as 16 zero bytes.
    for (int i = 0; i < 16; ++i) b.u8(0);
    // This is Guid2. Its first three groups are stored little-endian (01234567 becomes 67 45 23
    // 01, 89AB becomes AB 89, CDEF becomes EF CD), and the last eight bytes keep their written
    // order.
    b.raw({0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
    b.u32(kOptionalTag).u8(1).i32(1);                  // polarity
    b.u32(kOptionalTag).u8(0);                         // acquisition mode: wildcard
    b.u32(kOptionalTag).u8(1).i32(2);                  // scan mode
    b.u32(kOptionalTag).u8(1).i32(3);                  // key index
    AbsentOptionals(b, 1);                             // real list 1
    b.u32(kOptionalTag).u8(1).list(2).f64(1.0).f64(2.0);
    AbsentOptionals(b, 1);                             // real list 3
    // SetTextList({}) marks the list present even though it is empty. It is written with presence
    // 1 and a count of 0, unlike real list 1, which was never set.
    b.u32(kOptionalTag).u8(1).list(0);                 // present, empty text list
    AbsentOptionals(b, 3);
    const Bytes bytes = WriteRecord(record);
    EXPECT_EQ(bytes, b.bytes());

    IHeapBinary in(bytes);
    // The factory picks the concrete type from the leading tag. Here that is the common record,
    // which the cast below confirms.
    const ICalibrationInformationBasePtr back = DeserializeCalibrationInformation(in);
    const auto common = std::dynamic_pointer_cast<ICalibrationInformationCommon>(back);
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->HasTextList());
    EXPECT_TRUE(common->GetTextList().empty());
    EXPECT_FALSE(common->HasRealList1());
    EXPECT_EQ(common->GetSpectrumTypeKey(), SpectrumTypeKey(1, 254, 2, 3));
    // Writing the record that was read back reproduces the same bytes, including the present but
    // empty list.
    EXPECT_EQ(WriteRecord(back), bytes);
}

TEST(CalibrationInformationTest, RoundTripKeepsEverythingButTransformatorAndAttachment)
{
    const auto record = std::make_shared<CalibrationInformationCommonImpl>();
    record->SetText1("t1");
    record->SetText8("t8");
    record->SetNumber1(17);
    record->SetReal1(-1.25);
    record->SetGuid1(CGuid("7F5B1FE6-8386-46A9-AF97-EB79CA9CC248"));
    record->SetRealList6({3.5});
    record->SetTextList({"x", "", "yz"});
    record->SetAttachment(std::make_shared<int>(5));
    // Written with flags 0x3. The reader at 414 is opened with the same word so that both sides
    // agree on the layout.
    const Bytes bytes = WriteRecord(record, 0x3);

    // Reading into a record that already holds an attachment leaves it there.
    const auto target = std::make_shared<CalibrationInformationCommonImpl>();
    const auto attachment = std::make_shared<int>(9);
    // The target already holds an attachment and Real2. Reading keeps the attachment, clears
    // Real2, which the stream has as absent, and brings back no transformator.
    target->SetAttachment(attachment);
    target->SetReal2(4.0);
    IHeapBinary in(bytes, 0x3);
    target->Deserialize(in);
    // IsEof shows that the reader consumed the whole record and nothing else.
    EXPECT_TRUE(in.IsEof());
    EXPECT_EQ(target->GetAttachment(), attachment);
    EXPECT_FALSE(target->HasTransformator());
    EXPECT_FALSE(target->HasReal2());
    EXPECT_EQ(target->GetReal1(), -1.25);
    EXPECT_EQ(target->GetText8(), "t8");
    EXPECT_EQ(target->GetNumber1(), 17);
    EXPECT_EQ(target->GetGuid1(), record->GetGuid1());
    EXPECT_EQ(target->GetTextList(), (std::vector<std::string>{"x", "", "yz"}));
    EXPECT_EQ(target->GetRealList6(), std::vector<double>{3.5});
    EXPECT_EQ(WriteRecord(target, 0x3), bytes);
}

TEST(CalibrationInformationTest, SpectrumTypeKeyMembers)
{
    CalibrationInformationBaseImpl record;
    record.SetSpectrumTypeKey(SpectrumTypeKey(1, 254, 254, 0));
    EXPECT_TRUE(record.HasPolarity());
    EXPECT_FALSE(record.HasAcquisitionMode());
    EXPECT_FALSE(record.HasScanMode());
    EXPECT_FALSE(record.HasKeyIndex());
    EXPECT_EQ(record.GetSpectrumTypeKey(), SpectrumTypeKey(1, 254, 254, 0));

    // The default key and the all-255 key are included. Each one must come back unchanged through
    // the record's per-part members.
    const SpectrumTypeKey keys[] = {{0, 2, 1, 3}, {255, 255, 255, -1}, SpectrumTypeKey(), {254, 1, 254, 2}};
    for (const SpectrumTypeKey& key : keys) {
        record.SetSpectrumTypeKey(key);
        EXPECT_EQ(record.GetSpectrumTypeKey(), key) << key.ToString();
    }
    // Parts equal to 254 and a level of 0 are stored as absent members (see 432 to 436). So
    // setting level 0 after level 3 clears HasKeyIndex.
    record.SetSpectrumTypeKey(SpectrumTypeKey(0, 0, 0, 3));
    record.SetSpectrumTypeKey(SpectrumTypeKey(0, 0, 0, 0));
    EXPECT_FALSE(record.HasKeyIndex());
}

TEST(CalibrationInformationTest, VersionAndKindErrors)
{
    Bytes newer = NewBaseRecord();
    // Byte 6 is the low byte of the minor version, after the 4-byte tag and the 2-byte major
    // version, so the record now reads as version 1.1.
    newer[6] = 1;  // minor version 1
    CalibrationInformationBaseImpl record;
    IHeapBinary in(newer);
    try {
        record.Deserialize(in);
        FAIL() << "no exception";
    } catch (const ZTL::GENERIC::CZtlSuppException& e) {
        // Code 32 is the foundation error raised for a version mismatch.
        EXPECT_EQ(e.GetSuppCode(), 32u);
        EXPECT_NE(e.GetMessage().find("Found V1.1 but expecting V1.0"), std::string::npos) << e.GetMessage();
    }

    const Bytes other = ByteBuilder().head(kKeyTag, 1, 0);
    IHeapBinary in2(other);
    try {
        DeserializeCalibrationInformation(in2);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported calibration information type for deserializati");
    }

    // A null record cannot be written and raises runtime_error.
    EXPECT_THROW(WriteRecord(nullptr), std::runtime_error);
}

Bytes KeyRecord(const SpectrumTypeKey& key)
{
    return qadotest::Write([&](ZTL::GENERIC::OBinaryBase& s) { key.Serialize(s); });
}

TEST(CalibrationInformationMapTest, RoundTripAndDuplicateKey)
{
    CalibrationInformationMap map;
    const auto first = std::make_shared<CalibrationInformationBaseImpl>();
    first->SetText1("first");
    map.emplace(SpectrumTypeKey(0, 1, 0, 1), first);
    map.emplace(SpectrumTypeKey(), CreateCalibrationInformationCommon());
    CBinary out;
    WriteCalibrationInformationMap(out, map);
    const Bytes bytes = out.GetBuffer();
    // The map head is its own tag followed by a 4-byte entry count, here 2.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), Bytes(ByteBuilder().u32(0xBFA00004).u32(2)));

    IHeapBinary in(bytes);
    const CalibrationInformationMap back = ReadCalibrationInformation(in);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at(SpectrumTypeKey(0, 1, 0, 1))->GetText1(), "first");
    EXPECT_NE(std::dynamic_pointer_cast<ICalibrationInformationCommon>(back.at(SpectrumTypeKey())), nullptr);
    EXPECT_TRUE(in.IsEof());

    const SpectrumTypeKey key(1, 1, 1, 1);
    // The same key appears twice, so reading stops with a runtime_error instead of dropping one
    // entry.
    const Bytes twice = ByteBuilder().u32(0xBFA00004).u32(2)
                            .raw(KeyRecord(key)).raw(NewBaseRecord())
                            .raw(KeyRecord(key)).raw(NewBaseRecord());
    IHeapBinary in2(twice);
    try {
        ReadCalibrationInformation(in2);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not read calibration information - entry double");
    }
}

TEST(CalibrationInformationMapTest, DamagedMaps)
{
    // Under flags 0x3 the map count is read as eight bytes, and a zero count yields an empty map.
    const Bytes empty = ByteBuilder().u32(0xBFA00004).u64(0);
    IHeapBinary wide(empty, 0x3);
    EXPECT_TRUE(ReadCalibrationInformation(wide).empty());

    const Bytes wrongTag = ByteBuilder().u32(0xBFA00001).u32(0);
    // A count of 0x10000000 with only one key's data behind it is refused with code 21. A plain
    // array tag in place of the map tag gives code 25.
    const Bytes hugeCount = ByteBuilder().u32(0xBFA00004).u32(0x10000000).raw(KeyRecord(SpectrumTypeKey()));
    for (const Bytes* bytes : {&wrongTag, &hugeCount}) {
        IHeapBinary in(*bytes);
        EXPECT_EQ(qadotest::SuppCode([&] { ReadCalibrationInformation(in); }), bytes == &wrongTag ? 25 : 21);
    }
}

}  // namespace calibration_information_test
}  // namespace KVRA::QADO
