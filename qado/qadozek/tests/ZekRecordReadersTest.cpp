// Record readers of the ZEK module over stores made by the test builder, the tagged-record
// lookups over sound and damaged chains, and the exception translation.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ZekTestSupport.h"
#include "plax/plaxhelper/FileHelper.h"
#include "qadozek/ZekHandler.h"
#include "qadozek/ZekReadAnalysis.h"
#include "ztl/ZtlException.h"

namespace zek_record_readers_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::ZEK;
using namespace testsupport::dorvel;
namespace G = KVRA::ZTL::GENERIC;
using Dorvel::CDorvel;

// Fixture that opens builder-made stores directly through CDorvel, so the record readers can be
// called without an analysis object.
class ZekRecordReaders : public zektest::ZekTest {
protected:
    DorvelPtr Store(const StoreBuilder& builder)
    {
        const std::string path = builder.WriteTo(dir.File("analysis.zek"));
        // DorvelDeleter gives the store back when the last DorvelPtr to it is released.
        return DorvelPtr(CDorvel::GetDorvel(path, true), DorvelDeleter());
    }
};

CBinary AsBinary(const Bytes& bytes)
{
    return CBinary(bytes);
}

TEST_F(ZekRecordReaders, EntryReadersFindTheirBlocks)
{
    StoreBuilder builder;
    MethodEntry method;
    method.methodName = "method A";
    // Method blocks are found by their first two keys, here 11 and 12.
    builder.AddBlock(Dorvel::DATABLOCK_DS_METHOD, MakeKeys({11, 12, 5, 6}), Serialize(method));
    InstrumentEntry instrument;
    instrument.instrumentTypeText = "trap";
    builder.AddBlock(Dorvel::DATABLOCK_DS_INSTRUMENT, MakeKeys({21, 22, 1, 1}), Serialize(instrument));
    RegistrationEntry registration;
    registration.softwareName = "Zuno Acquire";
    registration.softwareVersion = "4.2";
    registration.t2 = "last";
    // Registration blocks are found by keys 4 and 5, here 51 and 52. Keys 1 to 3 play no part in
    // the lookup.
    builder.AddBlock(Dorvel::DATABLOCK_DS_REGISTRATION, MakeKeys({1, 2, 3, 51, 52}), Serialize(registration));
    // Components: two share keys 1 and 2 (the one with key 4 = 1000 is taken), one is alone.
    ComponentEntry component;
    component.componentValueText = "other";
    builder.AddBlock(Dorvel::DATABLOCK_DS_COMPONENT, MakeKeys({21, 22, 0, 5, 0}), Serialize(component));
    component.componentValueText = "1.25";
    builder.AddBlock(Dorvel::DATABLOCK_DS_COMPONENT, MakeKeys({21, 22, 0, 1000, 0}), Serialize(component));
    component.componentValueText = "single";
    builder.AddBlock(Dorvel::DATABLOCK_DS_COMPONENT, MakeKeys({31, 32, 0, 7, 0}), Serialize(component));
    const DorvelPtr store = Store(builder);

    Dorvel::CMethodDataEntry readMethod;
    CZekReadAnalysis::ReadMethodEntry(store, 11, 12, readMethod);
    EXPECT_EQ(readMethod.methodName, "method A");
    Dorvel::CInstrumentDataEntry readInstrument;
    CZekReadAnalysis::ReadInstrumentEntry(store, 21, 22, readInstrument);
    EXPECT_EQ(readInstrument.instrumentTypeText, "trap");
    std::string name, version, text1, text2;
    CZekReadAnalysis::ReadRegistrationEntry(store, 51, 52, name, version, text1, text2);
    EXPECT_EQ(name, "Zuno Acquire");
    EXPECT_EQ(version, "4.2");
    EXPECT_EQ(text2, "last");
    Dorvel::CComponentDataEntry readComponent;
    CZekReadAnalysis::ReadComponentEntry(store, 21, 22, readComponent);
    EXPECT_EQ(readComponent.componentValueText, "1.25");
    // The lone component under 31/32 is returned even though its fourth key is 7, so key 4 = 1000
    // only decides among blocks that share keys 1 and 2.
    CZekReadAnalysis::ReadComponentEntry(store, 31, 32, readComponent);
    EXPECT_EQ(readComponent.componentValueText, "single");

    try {
        CZekReadAnalysis::ReadMethodEntry(store, 99, 12, readMethod);
        FAIL() << "no error";
    } catch (const Dorvel::CKRSException& error) {
        // Masking with 0xFFFF01FF ignores bits 9 to 15 of the full code. The rest must equal the
        // not-found code 0xC4000038.
        EXPECT_EQ(error.GetFullCode() & 0xFFFF01FFu, 0xC4000038u);
    }
}

TEST_F(ZekRecordReaders, TwoAnalysisBlocksAreNotUnique)
{
    StoreBuilder builder;
    // Two analysis blocks with different keys still fail, because the analysis block must be the
    // only one of its type.
    builder.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({1, 2}), Serialize(AnalysisEntry{}));
    builder.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({3, 4}), Serialize(AnalysisEntry{}));
    const DorvelPtr store = Store(builder);
    Dorvel::CAnalysisDataEntry entry;
    try {
        CZekReadAnalysis::ReadAnalysisDataEntry(store, entry);
        FAIL() << "no error";
    } catch (const Dorvel::CKRSException& error) {
        // This error code differs from the not-found code checked above.
        EXPECT_EQ(static_cast<std::uint32_t>(error.GetCode()), 0xC4000039u);
    }
}

// FindSpectrumDataBlock chooses the block type by kind. With kind 2000 it finds the data block by
// keys 1, 2, c and module 7, or else the older line-spectrum block by c and module alone. Kind
// 1000 finds the global block by module. Kind 3000 finds the result block through its reversed
// keys. Kinds 1010 and 2010 find nothing.
TEST_F(ZekRecordReaders, DataBlocksAndTheirOlderTypes)
{
    StoreBuilder builder;
    builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_DATA, MakeKeys({1, 2, 5, 2000, 7}), Bytes{1});
    builder.AddBlock(Dorvel::DATABLOCK_OLD_LINESPEC, MakeKeys({std::nullopt, std::nullopt, std::nullopt, 6, 7}),
                     Bytes{2});
    builder.AddBlock(Dorvel::DATABLOCK_OLD_GLOBALDATA, MakeKeys({std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, 7}),
                     Bytes{3});
    // Result blocks keep the keys in reverse: k3, k4, k5 = c, b, a.
    builder.AddBlock(Dorvel::DATABLOCK_DS_RESULT, MakeKeys({std::nullopt, std::nullopt, 9, 2, 1}), Bytes{4});
    const DorvelPtr store = Store(builder);

    struct Case {
        std::uint32_t c, kind;
        Bytes expected;
    };
    // In order, the last three cases are a c with no block, and two kinds that have no block.
    for (const Case& each : {Case{5, 2000, {1}}, Case{6, 2000, {2}}, Case{0, 1000, {3}}, Case{9, 3000, {4}},
                             Case{8, 2000, {}}, Case{0, 1010, {}}, Case{0, 2010, {}}}) {
        // The buffer is filled in advance, so a miss is shown to leave it empty rather than
        // unchanged.
        CBinary out(Bytes{0xEE});
        CZekReadAnalysis::FindSpectrumDataBlock(store, 1, 2, each.c, each.kind, 7, out);
        EXPECT_EQ(out.GetBuffer(), each.expected) << each.kind << " " << each.c;
    }
}

TEST_F(ZekRecordReaders, InstrumentInformation)
{
    InstrumentInformationSpec spec;
    spec.u1 = 3;
    spec.u2 = 4;
    spec.text1 = "one";
    spec.text2 = "two";
    spec.instrumentType = "Zuno Trap";
    // The instrument record follows a parameter record, so the decoder must walk past the first
    // tagged record to find it.
    const CBinary block = AsBinary(TaggedBlock({ParameterValuesRecord({{1, 2}}), InstrumentInformationRecord(spec)}));
    InstrumentInformation info;
    ASSERT_TRUE(DecodeInstrumentInformation(block, info));
    EXPECT_EQ(info.value1, 3u);
    EXPECT_EQ(info.value2, 4u);
    EXPECT_EQ(info.text2, "two");
    EXPECT_EQ(info.instrumentType, "Zuno Trap");
    // decoded is set to 1 on success.
    EXPECT_EQ(info.decoded, 1);

    // No record 18 where the length word leaves no room for one.
    Bytes shortBlock = TaggedBlock({InstrumentInformationRecord(spec)});
    // Sets the block's little-endian length word in bytes 0 to 3 to 120.
    shortBlock[0] = 120;
    shortBlock[1] = shortBlock[2] = shortBlock[3] = 0;
    InstrumentInformation untouched;
    untouched.instrumentType = "kept";
    // On false the output is left as it was, as the kept instrument type shows.
    EXPECT_FALSE(DecodeInstrumentInformation(AsBinary(shortBlock), untouched));
    EXPECT_EQ(untouched.instrumentType, "kept");
    // A tagged block with no records also gives false.
    EXPECT_FALSE(DecodeInstrumentInformation(AsBinary(TaggedBlock({})), untouched));

    // Record version 2 is refused with CInstrumentInformationException code 1.
    spec.version = 2;
    const CBinary version2 = AsBinary(TaggedBlock({InstrumentInformationRecord(spec)}));
    try {
        DecodeInstrumentInformation(version2, info);
        FAIL() << "no error";
    } catch (const KVRA::CInstrumentInformationException& error) {
        EXPECT_EQ(error.GetCode(), 1);
        EXPECT_EQ(error.GetText(), "unable to interpret instrument information data");
    }
    try {
        try {
            DecodeInstrumentInformation(version2, info);
        } catch (...) {
            // TranslateException takes no argument and works on the exception being handled, so it
            // is called inside the catch. It turns this one into content error 304 with the same
            // text.
            TranslateException();
        }
        FAIL() << "no error";
    } catch (const CQADOContentException& error) {
        EXPECT_EQ(error.GetCode(), 304);
        EXPECT_EQ(error.GetMessage(), "unable to interpret instrument information data");
    }

    spec.version = 1;
    // A wrong record tag throws a CZtlSuppException with supplementary code 25.
    // ExceptionTranslation below maps that code to content error 7.
    spec.tag = 0xAB03D4E8u;
    try {
        DecodeInstrumentInformation(AsBinary(TaggedBlock({InstrumentInformationRecord(spec)})), info);
        FAIL() << "no error";
    } catch (const G::CZtlSuppException& error) {
        EXPECT_EQ(error.GetSuppCode(), 25u);
    }
}

// Values are sorted by the type map: id 1 (integer) goes to ints, id 2 (real) goes to doubles. Id
// 3, whose type is neither, and id 4, which has no type, are dropped.
TEST_F(ZekRecordReaders, VariableValuesFollowTheTypeMap)
{
    auto types = std::make_shared<ParameterTypeMap>();
    (*types)[1] = PARAMETER_TYPE_INTEGER;
    (*types)[2] = PARAMETER_TYPE_REAL;
    (*types)[3] = static_cast<ParameterTypeEnum>(5);
    const std::uint32_t floatLooking = FloatBits(2.5f);
    const CBinary block =
        AsBinary(TaggedBlock({ParameterValuesRecord({{1, floatLooking}, {2, floatLooking}, {3, 1}, {4, 1}})}));
    DoubleValues doubles{{9, 9.0}};
    IntValues ints{{9, 9}};
    ReadTaggedVariableValues(block, doubles, ints, types);
    // As an integer, the same word keeps its raw bit pattern instead of being read as 2.5.
    EXPECT_EQ(ints, (IntValues{{1, static_cast<std::int32_t>(floatLooking)}}));
    // Both outputs lose their earlier entry for id 9, so the reader replaces its outputs rather
    // than adding to them.
    EXPECT_EQ(doubles, (DoubleValues{{2, 2.5}}));

    // An empty block empties both outputs.
    ReadTaggedVariableValues(AsBinary(TaggedBlock({})), doubles, ints, types);
    EXPECT_TRUE(doubles.empty());
    EXPECT_TRUE(ints.empty());

    const CBinary line = AsBinary(LineBlock(1.0f, {{1.0f, 2.0f}}, {ParameterValuesRecord({{2, floatLooking}})}));
    // The area variant finds the records inside the tagged area of a line block.
    ReadTaggedVariableValuesInArea(line, doubles, ints, types);
    EXPECT_EQ(doubles, (DoubleValues{{2, 2.5}}));
}

TEST_F(ZekRecordReaders, DamagedChainsFailCleanly)
{
    auto types = std::make_shared<ParameterTypeMap>();
    (*types)[1] = PARAMETER_TYPE_INTEGER;
    DoubleValues doubles;
    IntValues ints;
    // Returns the supplementary code of a CZtlSuppException, or 0 if the action throws nothing.
    const auto codeOf = [](const std::function<void()>& action) -> std::uint32_t {
        try {
            action();
        } catch (const G::CZtlSuppException& error) {
            return error.GetSuppCode();
        }
        return 0;
    };

    // A pair count far beyond the record.
    Bytes pairs = TaggedBlock({ParameterValuesRecord({{1, 5}})});
    // Bytes 8 and 11 after offset 112 make the pair count far larger than the record. The reader
    // fails with code 21, the out-of-bounds read, instead of reading on.
    pairs[112 + 8] = 0xFF;
    pairs[112 + 11] = 0x7F;
    EXPECT_EQ(codeOf([&] { ReadTaggedVariableValues(AsBinary(pairs), doubles, ints, types); }), 21u);

    // A word count far beyond the record.
    Bytes words = TaggedBlock({InstrumentInformationRecord({})});
    // Raises the instrument record's word count in the same way, with the same code 21.
    words[112 + 10] = 0x10;
    InstrumentInformation info;
    EXPECT_EQ(codeOf([&] { DecodeInstrumentInformation(AsBinary(words), info); }), 21u);

    // A record header cut by the end of the payload: the length word says more than is there.
    Bytes cut = TaggedBlock({ParameterValuesRecord({{1, 5}})});
    // Cutting the payload inside the first record header makes the stated length longer than the
    // data.
    cut.resize(112 + 10);
    EXPECT_EQ(codeOf([&] { ReadTaggedVariableValues(AsBinary(cut), doubles, ints, types); }), 21u);

    // Record lengths that loop back or jump far end the walk without a find.
    Bytes jump = TaggedBlock({testsupport::dorvel::TaggedRecord(3, Bytes(8, 0)), ParameterValuesRecord({{1, 5}})});
    // A first-record length of 0xFFFF makes the walk leave the chain. It ends without a find and
    // without an error.
    jump[112] = 0xFF;
    jump[113] = 0xFF;
    ReadTaggedVariableValues(AsBinary(jump), doubles, ints, types);
    EXPECT_TRUE(ints.empty());

    // An area beyond the block, or a block too short to name one.
    Bytes area = LineBlock(1.0f, {}, {ParameterValuesRecord({{1, 5}})});
    // Bytes 8 and 9 of the line block point its area beyond the block, which quietly yields no
    // values.
    area[8] = 0xFF;
    area[9] = 0xFF;
    ReadTaggedVariableValuesInArea(AsBinary(area), doubles, ints, types);
    EXPECT_TRUE(ints.empty());
    // Twenty zero bytes are too short to hold the area fields at all, so this fails with code 21.
    EXPECT_EQ(codeOf([&] { ReadTaggedVariableValuesInArea(AsBinary(Bytes(20, 0)), doubles, ints, types); }), 21u);
}

TEST_F(ZekRecordReaders, ExceptionTranslation)
{
    // Runs raise, passes what it throws through TranslateException, and reports the kind and code
    // that come out. The specific QADO kinds are tried before CQADOBaseException, and "none" means
    // nothing was thrown.
    const auto translated = [](const std::function<void()>& raise) -> std::pair<std::string, std::int32_t> {
        try {
            try {
                raise();
            } catch (...) {
                TranslateException();
            }
        } catch (const CQADOContentException& error) {
            return {"content", error.GetCode()};
        } catch (const CQADOZtlException& error) {
            return {"ztl", error.GetCode()};
        } catch (const CQADOBaseException& error) {
            return {"qado", error.GetCode()};
        } catch (const std::exception&) {
            return {"other", 0};
        }
        return {"none", 0};
    };
    using Result = std::pair<std::string, std::int32_t>;
    // Supplementary code 25 (wrong tag) becomes content error 7, while 21 (out of bounds) becomes
    // ZTL error 6.
    EXPECT_EQ(translated([] { throw G::CZtlSuppException(25, "x"); }), Result("content", 7));
    EXPECT_EQ(translated([] { throw G::CZtlSuppException(21, "x"); }), Result("ztl", 6));
    // A bad file header becomes content error 133. Not-found and CMFCException both become ZTL
    // error 6.
    EXPECT_EQ(translated([] { Dorvel::ThrowKRS(Dorvel::KRS_FILE_HEADER, ZTL_SOURCE_LOCATION, "p"); }),
              Result("content", 133));
    EXPECT_EQ(translated([] { Dorvel::ThrowKRS(Dorvel::KRS_NOT_FOUND, ZTL_SOURCE_LOCATION); }), Result("ztl", 6));
    EXPECT_EQ(translated([] { throw Dorvel::CMFCException(ZTL_SOURCE_LOCATION); }), Result("ztl", 6));
    // A QADO exception passes through with its code unchanged.
    EXPECT_EQ(translated([] { throw CQADOFileException(120, "f", 1, "p", "m"); }), Result("qado", 120));
    // A standard exception leaves translation as it is, untranslated.
    EXPECT_EQ(translated([] { throw std::out_of_range("x"); }), Result("other", 0));

    try {
        try {
            throw G::CZtlSuppException(21, "payload");
        } catch (...) {
            TranslateException();
        }
    } catch (const CQADOZtlException& error) {
        // The message puts the original text in parentheses after a fixed out-of-bounds text.
        EXPECT_EQ(error.GetMessage(), "Reading from CBinaryReader out of bounds (payload)");
    }
}

}  // namespace

}  // namespace zek_record_readers_test
