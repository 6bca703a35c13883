// The meta-information face of ZEK analyses: records, variable-table values, the instrument type
// sources in order, the method directory and the parameter definitions.

#include <gtest/gtest.h>

#include "testsupport/QADOErrorCheck.h"

#include "ZekTestSupport.h"
#include "qadodef/ParameterDefinition.h"
#include "qadozek/ZekReadAnalysis.h"

namespace zek_meta_info_test {

namespace {

using namespace KVRA::QADO;
using namespace KVRA::QADO::ZEK;
using namespace testsupport::dorvel;

// Codes and texts pair up by position. For example, code "2" with texts {"Trap A", "Trap B"} shows
// as "Trap B".
VarTabEntry Variable(std::uint32_t id, std::uint32_t type, std::string name, std::vector<std::string> codes = {},
                     std::vector<std::string> texts = {})
{
    VarTabEntry entry;
    entry.id = id;
    entry.valueType = type;
    entry.name = std::move(name);
    entry.valueCodes = std::move(codes);
    entry.valueTexts = std::move(texts);
    return entry;
}

class ZekMetaInfoTest : public zektest::ZekTest {
protected:
    // Besides the default meta records, sets the group name "general", which later appears as
    // optional text 2 of a parameter definition.
    static ZekAnalysis WithRecords(const ZekMetaRecords& records = {})
    {
        ZekAnalysis analysis;
        AddMetaRecords(analysis, records);
        analysis.variableTable->groupNames = {"general"};
        return analysis;
    }

    // Releases the previous reader and clears the Dorvel table before the directory is rewritten.
    // A subdirectory name lets a test choose the analysis name, such as "run7.d".
    READ::IAcquiredDataMetaInfoPtr MetaOf(const ZekAnalysis& analysis, const std::string& subdirectory = "")
    {
        opened.reset();
        Dorvel::CDorvel::ClearTable();
        const std::string directory = subdirectory.empty() ? Directory() : dir.MakeDir(subdirectory);
        analysis.WriteTo(directory);
        opened = CZekReadAnalysis::Create(directory);
        return opened->GetMetaInfo();
    }

    // The reader is released before the base teardown runs.
    void TearDown() override
    {
        opened.reset();
        ZekTest::TearDown();
    }

    READ::IAcquiredDataPtr opened;
};

TEST_F(ZekMetaInfoTest, RecordsAnswerTheMetaInformation)
{
    ZekAnalysis analysis = WithRecords();
    analysis.entry.acquisitionTime = CDateTimeTZI(CDateTime(2024, 3, 5, 10, 20, 30, 250), 60);
    // The subdirectory name becomes the analysis name checked below.
    const auto meta = MetaOf(analysis, "run7.d");
    ASSERT_TRUE(meta);
    std::string text;
    EXPECT_EQ(meta->GetAnalysisName(text), Available::Yes);
    EXPECT_EQ(text, "run7.d");
    EXPECT_EQ(meta->GetOperatorName(text), Available::Yes);
    EXPECT_EQ(text, "operator");
    EXPECT_EQ(meta->GetSampleName(text), Available::Yes);
    EXPECT_EQ(text, "sample");
    EXPECT_EQ(meta->GetAcquisitionSoftware(text), Available::Yes);
    EXPECT_EQ(text, "acquisition");
    EXPECT_EQ(meta->GetAcquisitionSoftwareVersion(text), Available::Yes);
    EXPECT_EQ(text, "1.0");
    EXPECT_EQ(meta->GetMethodName(text), Available::Yes);
    EXPECT_EQ(text, "method");
    EXPECT_EQ(meta->GetAcquisitionDateTime(text), Available::Yes);
    // The stored 10:20:30.250 with a 60-minute offset is reported as local time
    // 11:20:30.250+01:00.
    EXPECT_EQ(text, "2024-03-05T11:20:30.250+01:00");
    std::int32_t ticks = 0;
    EXPECT_EQ(meta->GetTimeStampBase(ticks), Available::Yes);
    EXPECT_EQ(ticks, 10000);
    std::uint32_t instrumentClass = 0;
    EXPECT_EQ(meta->GetInstrumentClass(instrumentClass), Available::Yes);
    EXPECT_EQ(instrumentClass, 1u);
    InstrumentIdRecord id;
    EXPECT_EQ(meta->GetInstrumentId(id), Available::Yes);
    // Type code 768 and number 12 come from the default meta records.
    EXPECT_EQ(id.instrumentTypeCode, 768);
    EXPECT_EQ(id.instrumentNumber, 12.0f);
    // Name and reference calibrators are NotSupported rather than No, whatever the records hold.
    EXPECT_EQ(meta->GetInstrumentName(text), Available::NotSupported);
    EXPECT_EQ(meta->HasReferenceCalibrators(), Available::NotSupported);
}

TEST_F(ZekMetaInfoTest, MissingAndInvalidValues)
{
    ZekMetaRecords records;
    // The surrounding spaces are trimmed: the error message quotes "12x".
    records.componentValueText = " 12x ";
    ZekAnalysis analysis = WithRecords(records);
    analysis.entry.userKey1 = 99;   // no such user
    const auto meta = MetaOf(analysis);
    std::string text = "kept";
    EXPECT_EQ(meta->GetOperatorName(text), Available::No);
    // A lookup answering No leaves the output text untouched.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(meta->GetAcquisitionDateTime(text), Available::No);   // never set
    InstrumentIdRecord id;
    // Named in place of the conversion library's own text.
    testsupport::ExpectQADOError<CQADOContentException>([&] { meta->GetInstrumentId(id); }, 304,
                                                        "the instrument number \"12x\" of the analysis " +
                                                            Directory() + " is no number");
}

TEST_F(ZekMetaInfoTest, InstrumentTypeFromTheRecordText)
{
    // A trailing number and its separator are removed: "Model_X_12" gives "Model_X" and "Model 12"
    // gives "Model". Text without one is kept as it is.
    for (const auto& [stored, expected] : {std::pair<std::string, std::string>{"Model_X_12", "Model_X"},
                                           {"Model 12", "Model"},
                                           {"Model", "Model"}}) {
        ZekMetaRecords records;
        records.instrumentTypeText = stored;
        std::string type;
        EXPECT_EQ(MetaOf(WithRecords(records))->GetInstrumentType(type), Available::Yes);
        EXPECT_EQ(type, expected);
    }
}

TEST_F(ZekMetaInfoTest, InstrumentTypeSourcesInOrder)
{
    // The variable value wins over the record, the instrument information over both.
    ZekAnalysis analysis = WithRecords();
    // Variable id 4 with value type 2; the value record {4, 2} picks code "2", which is "Trap B".
    analysis.variableTable->entries = {Variable(4, 2, "iInstrType", {"1", "2"}, {"Trap A", "Trap B"})};
    analysis.globalRecords = {ParameterValuesRecord({{4, 2}})};
    std::string type;
    EXPECT_EQ(MetaOf(analysis)->GetInstrumentType(type), Available::Yes);
    EXPECT_EQ(type, "Trap B");

    InstrumentInformationSpec information;
    information.instrumentType = "Trap C";
    // Adding an instrument information record overrides both earlier sources.
    analysis.globalRecords.push_back(InstrumentInformationRecord(information));
    EXPECT_EQ(MetaOf(analysis)->GetInstrumentType(type), Available::Yes);
    EXPECT_EQ(type, "Trap C");
}

TEST_F(ZekMetaInfoTest, IonSourceFromTheVariableTable)
{
    // Each pair holds the stored value and the expected code. Value 1 maps to "APCI" and is
    // reported as code 2 (Yes). Value 0 maps to "NONE" and value 5 matches no code; both give 0
    // and No.
    for (const auto& [value, code] : {std::pair<std::uint32_t, std::int32_t>{1, 2}, {0, 0}, {5, 0}}) {
        ZekAnalysis analysis = WithRecords();
        analysis.variableTable->entries = {Variable(3, 2, "iSourceType", {"0", "1"}, {"NONE", "APCI"})};
        analysis.globalRecords = {ParameterValuesRecord({{3, value}})};
        std::int32_t source = -1;
        EXPECT_EQ(MetaOf(analysis)->GetIonSourceType(source), AvailableIf(code > 0));
        EXPECT_EQ(source, code);
    }
    std::int32_t source = -1;
    // Without a value record the answer is No, and the source is reset from -1 to 0.
    EXPECT_EQ(MetaOf(WithRecords())->GetIonSourceType(source), Available::No);
    EXPECT_EQ(source, 0);
}

TEST_F(ZekMetaInfoTest, MethodDirectoryBeatsTheRecord)
{
    dir.MakeDir("x.m");
    // file.ms is a plain file, so it is ignored and the x.m directory supplies the name.
    dir.Write("file.ms", "a file, not a directory");
    std::string name;
    EXPECT_EQ(MetaOf(WithRecords())->GetMethodName(name), Available::Yes);
    EXPECT_EQ(name, "x.m");
    dir.MakeDir("b.MS");
    dir.MakeDir("a.Ms");
    EXPECT_EQ(MetaOf(WithRecords())->GetMethodName(name), Available::Yes);
    // A .ms directory in any letter case beats x.m, and a.Ms wins over b.MS.
    EXPECT_EQ(name, "a.Ms");
}

TEST_F(ZekMetaInfoTest, ParameterDefinitions)
{
    ZekAnalysis analysis = WithRecords();
    VarTabEntry renamed = Variable(7, 1, "stored name");
    renamed.alternateName = "shown name";
    analysis.variableTable->entries = {Variable(3, 2, "mode", {"1", "2"}, {"a", "b"}), renamed,
                                       Variable(8, 3, "text value"), Variable(3, 1, "repeated id")};
    const auto meta = MetaOf(analysis);
    READ::ParameterNameMap names;
    EXPECT_EQ(meta->GetParameterDefinitions(names), Available::Yes);
    // The name map keeps every entry: the text-typed one and both names for id 3.
    EXPECT_EQ(names, (READ::ParameterNameMap{{"mode", 3}, {"shown name", 7}, {"text value", 8}, {"repeated id", 3}}));

    ParameterDefinitionCollectionAllTypes collection;
    EXPECT_EQ(meta->GetParameterDefinitionCollection(collection), Available::Yes);
    // The collection is keyed by id. The text entry (type 3) is absent, and the repeated id 3
    // keeps the first, "mode", definition, which leaves ids 3 and 7.
    ASSERT_EQ(collection.size(), 2u);
    const auto& mode = collection.at(3);
    EXPECT_EQ(mode->GetValueType(), ParameterValueType::Int32);
    std::string text;
    mode->GetAllowedValuesAsString(text);
    // Allowed values are written as code:text and joined with ";".
    EXPECT_EQ(text, "1:a;2:b");
    mode->GetOptionalText2(text);
    EXPECT_EQ(text, "general");
    EXPECT_EQ(collection.at(7)->GetName(), "shown name");
    collection.at(7)->GetOptionalText1(text);
    // The alternate name becomes the definition's name, and the stored name moves to optional text
    // 1.
    EXPECT_EQ(text, "stored name");

}

}  // namespace

}  // namespace zek_meta_info_test
