// Data-manager records read from payloads the test builder serialises at every version.

#include <gtest/gtest.h>

#include "plax/krs_structs/DataManagerRecords.h"
#include "plaxtesting/ZekPayloads.h"
#include "ztl/Binary.h"
#include "ztl/MagicNumber.h"
#include "ztl/ZtlException.h"

namespace data_manager_records_test {

namespace {

using namespace Dorvel;
namespace B = testsupport::dorvel;
namespace G = KVRA::ZTL::GENERIC;

// Wraps the bytes in a CBinary and reads one record with the reader's stream operator; any
// exception reaches the caller.
template <class Record>
Record Read(const B::Bytes& bytes)
{
    const G::CBinary binary(bytes);
    G::CBinaryReader reader(binary);
    Record record;
    reader >> record;
    return record;
}

// Returns the support code and message of a CZtlSuppException, or {0, ""} when the read succeeds;
// exceptions of other types are not caught.
template <class Record>
std::pair<std::uint32_t, std::string> FailureOf(const B::Bytes& bytes)
{
    try {
        Read<Record>(bytes);
    } catch (const G::CZtlSuppException& error) {
        return {error.GetSuppCode(), error.GetMessage()};
    }
    return {0, ""};
}

// The builder's tag constants must equal the hash of each class name, or every frame it writes
// would fail the reader's magic check.
TEST(DataManagerRecords, TagsAreTheHashesOfTheClassNames)
{
    const std::pair<const char*, std::uint32_t> tags[] = {
        {"CAnalysisDataEntry", B::kAnalysisDataEntryTag},     {"CUserEntry", B::kUserEntryTag},
        {"CMethodDataEntry", B::kMethodDataEntryTag},         {"CRegistrationEntry", B::kRegistrationEntryTag},
        {"CComponentDataEntry", B::kComponentDataEntryTag},   {"CInstrumentDataEntry", B::kInstrumentDataEntryTag},
        {"CSampleDataEntry", B::kSampleDataEntryTag},         {"CGenericVarTab", B::kGenericVarTabTag},
        {"CVariableVal", B::kVariableValTag},
    };
    for (const auto& [name, tag] : tags) {
        EXPECT_EQ(G::CMagicNumber::HashName(name), tag) << name;
    }
}

TEST(DataManagerRecords, AnalysisEntryOfEveryVersion)
{
    B::AnalysisEntry stored;
    stored.acquisitionTime = G::CDateTimeTZI(G::CDateTime(2024, 5, 6, 7, 8, 9, 10), 120);
    stored.registrationKey1 = 61;
    stored.registrationKey2 = 62;
    stored.acquisitionState = 2;
    stored.u20 = 77;
    stored.t3 = "third";

    // offset is whether the time keeps its zone offset, integer20 is what the reader leaves when
    // the field is absent, and state is 10 until 2.1 writes the stored 2.
    struct Case {
        std::uint16_t major, minor;
        bool offset;
        std::uint32_t integer20, state;
    };
    for (const Case c : {Case{1, 0, false, kUnsetField, 10}, Case{1, 1, true, kUnsetField, 10},
                         Case{2, 0, true, 77, 10}, Case{2, 1, true, 77, 2}}) {
        stored.version = {c.major, c.minor};
        const auto entry = Read<CAnalysisDataEntry>(B::Serialize(stored));
        // analysisKey1 and userKey2 are never set here, so 1 and 42 are the builder entry's own
        // defaults, present from 1.0 on.
        EXPECT_EQ(entry.analysisKey1, 1u);
        EXPECT_EQ(entry.userKey2, 42u);
        EXPECT_EQ(entry.acquisitionTime.GetUTC(), stored.acquisitionTime.GetUTC()) << c.major << "." << c.minor;
        EXPECT_EQ(entry.acquisitionTime.HasOffset(), c.offset);
        EXPECT_EQ(entry.integer20, c.integer20);
        EXPECT_EQ(entry.text3, "third");
        EXPECT_EQ(entry.registrationKey1, 61u);
        EXPECT_EQ(entry.registrationKey2, 62u);
        EXPECT_EQ(entry.acquisitionState, c.state);
    }
    // Version 0.9 writes only the frame; the reader still accepts it, leaving keys unset and the
    // time invalid, and it supplies state 10 where a default-constructed entry has 0.
    stored.version = {0, 9};
    const auto old = Read<CAnalysisDataEntry>(B::Serialize(stored));
    EXPECT_EQ(old.analysisKey1, kUnsetField);
    EXPECT_FALSE(old.acquisitionTime.IsValid());
    EXPECT_EQ(old.acquisitionState, 10u);
    EXPECT_EQ(CAnalysisDataEntry().acquisitionState, 0u);

    // The first byte belongs to the magic number, so flipping one bit gives code 25. Dropping the
    // last two bytes gives 21 for a truncated payload.
    B::Bytes wrongTag = B::Serialize(B::AnalysisEntry{});
    wrongTag[0] ^= 1;
    EXPECT_EQ(FailureOf<CAnalysisDataEntry>(wrongTag).first, 25u);
    B::Bytes cut = B::Serialize(B::AnalysisEntry{});
    cut.resize(cut.size() - 2);
    EXPECT_EQ(FailureOf<CAnalysisDataEntry>(cut).first, 21u);
}

TEST(DataManagerRecords, VersionRulesOfTheOtherEntries)
{
    B::MethodEntry method;
    method.methodName = "method";
    method.flag31 = true;
    // A default method entry writes flag31, so its version must be 3.1.
    EXPECT_TRUE(Read<CMethodDataEntry>(B::Serialize(method)).flag31);
    method.version = {3, 0};
    const auto v30 = Read<CMethodDataEntry>(B::Serialize(method));
    EXPECT_FALSE(v30.flag31);
    EXPECT_EQ(v30.methodName, "method");
    // An unknown version 3.2 is reported through the magic-number error, code 25, even though the
    // magic itself is correct.
    method.version = {3, 2};
    const auto illegal = FailureOf<CMethodDataEntry>(B::Serialize(method));
    EXPECT_EQ(illegal.first, 25u);
    EXPECT_EQ(illegal.second,
              "Reading wrong CMagicNumber from CBinaryReader (Found illegal magic number while reading "
              "MethodDataEntryFound)");

    B::SampleEntry sample;
    sample.sampleName = "sample";
    sample.date = G::CDateTime(2020, 1, 2, 3, 4, 5, 6);
    sample.u21 = {1, 2, 3, 4};
    sample.u3 = {8, 9};
    // The default sample entry reads back date and u21, so it is 2.1; at 2.0 the reader leaves
    // those fields invalid or unset while u3 still lines up.
    const auto v21 = Read<CSampleDataEntry>(B::Serialize(sample));
    EXPECT_EQ(v21.date, sample.date);
    EXPECT_EQ(v21.integers21[3], 4u);
    EXPECT_EQ(v21.integers3[1], 9u);
    sample.version = {2, 0};
    const auto v20 = Read<CSampleDataEntry>(B::Serialize(sample));
    EXPECT_FALSE(v20.date.IsValid());
    EXPECT_EQ(v20.integers21[0], kUnsetField);
    EXPECT_EQ(v20.integers3[1], 9u);
    sample.version = {1, 0};
    EXPECT_NE(FailureOf<CSampleDataEntry>(B::Serialize(sample)).second.find(
                  "Found illegal magic number while reading SampleDataEntry"),
              std::string::npos);

    B::UserEntry user;
    user.userName = "operator";
    EXPECT_EQ(Read<CUserEntry>(B::Serialize(user)).userName, "operator");
    // The user entry accepts only 1.0; 1.1 fails with code 32 and names both versions.
    user.version = {1, 1};
    const auto wrongVersion = FailureOf<CUserEntry>(B::Serialize(user));
    EXPECT_EQ(wrongVersion.first, 32u);
    EXPECT_NE(wrongVersion.second.find("Found V1.1 but expecting V1.0"), std::string::npos);

    B::RegistrationEntry registration;
    registration.softwareName = "Zuno Acquire";
    registration.softwareVersion = "4.2";
    const auto readRegistration = Read<CRegistrationEntry>(B::Serialize(registration));
    EXPECT_EQ(readRegistration.softwareName, "Zuno Acquire");
    EXPECT_EQ(readRegistration.softwareVersion, "4.2");

    B::ComponentEntry component;
    component.componentValueText = "1.25";
    EXPECT_EQ(Read<CComponentDataEntry>(B::Serialize(component)).componentValueText, "1.25");
    B::InstrumentEntry instrument;
    instrument.instrumentTypeText = "trap";
    instrument.b1 = 3;
    const auto readInstrument = Read<CInstrumentDataEntry>(B::Serialize(instrument));
    EXPECT_EQ(readInstrument.instrumentTypeText, "trap");
    EXPECT_EQ(readInstrument.byte1, 3);
}

TEST(DataManagerRecords, VariableValuesAndTable)
{
    // Type 5 carries no bits and reads as NONE, while type 1 carries the float bits.
    const auto none = Read<CVariableVal>(B::Serialize(B::VariableVal{5, 0, {1, 1}}));
    EXPECT_EQ(none.type, CVariableVal::NONE);
    const auto real = Read<CVariableVal>(B::Serialize(B::VariableVal{1, B::FloatBits(2.5f), {1, 1}}));
    EXPECT_EQ(real.AsFloat(), 2.5f);
    // Types 4, 0 and 6 are all refused with code 1, although the builder writes bits for type 4.
    for (std::uint32_t type : {4u, 0u, 6u}) {
        const auto failure = FailureOf<CVariableVal>(B::Serialize(B::VariableVal{type, 0, {1, 1}}));
        EXPECT_EQ(failure.first, 1u);
        EXPECT_EQ(failure.second, "Trying to read a CVariableVal of type INVALID");
    }

    B::VarTab table;
    // "Source" appears twice; group index 2 points at the second copy, and the reader maps it to
    // 0, the first occurrence, while keeping the list with its duplicate.
    table.groupNames = {"Source", "Analyzer", "Source"};
    B::VarTabEntry first;
    first.id = 7;
    first.name = "Collision_Energy_Act";
    first.alternateName = "Collision Energy";
    first.groupIndex = 2;   // the repeated name
    first.valueCodes = {"0", "1"};
    first.valueTexts = {"off", "on"};
    first.values[0] = {1, B::FloatBits(1.5f), {1, 1}};
    B::VarTabEntry second;
    second.id = 8;
    second.valueType = 2;
    second.name = "Polarity";
    second.groupIndex = 1;
    table.entries = {first, second};

    const auto read = Read<CGenericVarTab>(B::Serialize(table));
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.groupNames, table.groupNames);
    EXPECT_EQ(read.entries[0].groupIndex, 0u);
    EXPECT_EQ(read.entries[0].alternateName, "Collision Energy");
    EXPECT_EQ(read.entries[0].valueTexts, (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(read.entries[0].values[0].AsFloat(), 1.5f);
    EXPECT_EQ(read.entries[1].groupIndex, 1u);
    EXPECT_EQ(read.entries[1].valueType, 2u);

    // At 1.0 no alternate name is written, so it reads back empty and the name still lines up.
    table.version = {1, 0};
    const auto old = Read<CGenericVarTab>(B::Serialize(table));
    EXPECT_EQ(old.entries[0].alternateName, "");
    EXPECT_EQ(old.entries[0].name, "Collision_Energy_Act");

    table.version = {1, 1};
    // Index 3 is past the three group names, and 0xFFFF is past them too, so both reads throw
    // std::out_of_range.
    table.entries[1].groupIndex = 3;
    EXPECT_THROW(Read<CGenericVarTab>(B::Serialize(table)), std::out_of_range);
    table.entries[1].groupIndex = 0xFFFF;   // -1 as stored
    EXPECT_THROW(Read<CGenericVarTab>(B::Serialize(table)), std::out_of_range);

    // A count far beyond the payload fails before anything is sized.
    B::Bytes huge = B::Serialize(B::VarTab{});
    // For an empty table the entry count is the last word written, so this byte falls inside the
    // count.
    huge[huge.size() - 1] = 0x40;
    EXPECT_EQ(FailureOf<CGenericVarTab>(huge).first, 21u);

    // Add returns the index of the group name and reuses an existing one: "g" gives 0, "h" gives
    // 1, "g" again gives 0, so the list holds no duplicate.
    CGenericVarTab direct;
    const std::array<CVariableVal, 4> values{};
    EXPECT_EQ(direct.Add("", "a", 1, 1, "g", "", "", "", {}, {}, values), 0u);
    EXPECT_EQ(direct.Add("", "b", 2, 1, "h", "", "", "", {}, {}, values), 1u);
    EXPECT_EQ(direct.Add("", "c", 3, 1, "g", "", "", "", {}, {}, values), 0u);
    EXPECT_EQ(direct.groupNames, (std::vector<std::string>{"g", "h"}));
}

}  // namespace

}  // namespace data_manager_records_test
