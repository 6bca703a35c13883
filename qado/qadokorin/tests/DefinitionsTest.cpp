/*
 * Tests that KorinParameterDefinitions picks the XML table for an acquisition type, keeps only the
 * parameters whose spectrum types fit that acquisition type, reports broken tables through QADO
 * exceptions with fixed codes and texts, and builds typed definitions through
 * ITypeExtractor::Factory. The fixture writes generated tables into a temporary directory and
 * records log lines, so each test calls Load and then inspects the name map, the definition
 * collection or the name index. The last test loads the tables installed beside the test program
 * for every acquisition type.
 */
#include "qadokorin/KorinParameterDefinitions.h"
#include "qadokorin/TypeExtractor.h"

#include "platform/Platform.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "testsupport/TempDir.h"

#include "KorinTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace definitions_test {

using namespace KVRA::QADO;
using namespace KVRA::QADO::KORIN;
using korintest::ExpectError;

namespace {

// Builds one parameter element: `types` goes before <name>, `extra` between </name> and <type>,
// and `type` inside <type>, so Parameter(1, "TD", kMS, kScalarInt) gives a scalar int parameter TD
// with id 1 in spectrum type MS.
std::string Parameter(int id, const std::string& name, const std::string& types, const std::string& type,
                      const std::string& extra = "")
{
    return "<parameter id=\"" + std::to_string(id) + "\">" + types + "<name>" + name + "</name>" + extra + "<type>" +
           type + "</type></parameter>\n";
}

// Wraps the elements in an XML declaration and a <korin> root; Table("") gives a valid table
// without parameters.
std::string Table(const std::string& parameters)
{
    return "<?xml version=\"1.0\"?>\n<korin>\n" + parameters + "</korin>\n";
}

// Scalar int, which Factory maps to CTypeExtractor<std::int32_t>.
const std::string kScalarInt = "<basetype>int</basetype><dimension>0</dimension>";
const std::string kMS = "<spectrumtype value=\"MS\"/>";

class KorinDefinitionsTest : public ::testing::Test {
protected:

    // Each call overwrites table.xml, so a test can load several tables one after another from the
    // same directory.
    std::shared_ptr<KorinParameterDefinitions> Load(int acquisitionType, const std::string& parameters)
    {
        return KorinParameterDefinitions::Create(acquisitionType, m_dir.Write("table.xml", Table(parameters)));
    }
    // The status of GetParameterDefinitions is ignored here; only the name-to-id map is returned.
    static READ::ParameterNameMap Names(KorinParameterDefinitions& definitions)
    {
        READ::ParameterNameMap names;
        definitions.GetParameterDefinitions(names);
        return names;
    }

    testsupport::TempDir m_dir;
    // Records log lines for the whole test; TableErrors clears it before the load whose warnings
    // it counts.
    korintest::ScopedLogRecorder m_log;
};

}  // namespace

// Acquisition type 33 maps to the ICR table and the types 1, 2, 4, 5, 6, 254 and 255 map to the
// Zuno table; the file is found without regard to case, but the error for a missing file names
// ICRVariableTable.xml.
TEST_F(KorinDefinitionsTest, TablePathByAcquisitionType)
{
    m_dir.Write("ZunoVariableTable.xml", Table(""));
    m_dir.Write("icrvariabletable.xml", Table(""));  // found without regard to case
    const std::string dir = m_dir.Path().string();
    EXPECT_EQ(KorinParameterDefinitions::GetDefinitionsFilePath(33, dir), dir + "/icrvariabletable.xml");
    for (const int type : {1, 2, 4, 5, 6, 254, 255}) {
        EXPECT_EQ(KorinParameterDefinitions::GetDefinitionsFilePath(type, dir), dir + "/ZunoVariableTable.xml");
    }
    const std::string missing = (m_dir.Path() / "none").string();
    ExpectError<CQADOContentException>([&] { KorinParameterDefinitions::GetDefinitionsFilePath(33, missing); }, 146,
                                       "The parameter definitions file " + missing +
                                           "/ICRVariableTable.xml could not be found. Your installation might be "
                                           "broken.");
    // A truncated table fails with code 146, the same code as a missing file.
    ExpectError<CQADOContentException>([&] { Load(1, "<parameter"); }, 146,
                                       "KorinParameterDefinitions::InitParameterDefinitionCollections");

    // Create also takes a directory and resolves the file name there, as GetDefinitionsFilePath
    // does.
    const auto definitions = KorinParameterDefinitions::Create(33, dir);
    EXPECT_EQ(definitions->GetPath(), dir + "/icrvariabletable.xml");
}

TEST_F(KorinDefinitionsTest, ParametersBelongToTheirSpectrumTypes)
{
    const std::string both = "<spectrumtype value=\"MS\"/><spectrumtype value=\"HEVA\"/>";
    // Lower uses lower-case "ms", None has no spectrum type, one ZeroId has id 0, id 4 has an
    // empty name, and a second ZeroId has id 5.
    const std::string table = Parameter(1, "Both", both, kScalarInt) +
                              Parameter(2, "Lower", "<spectrumtype value=\"ms\"/>", kScalarInt) +
                              Parameter(3, "None", "", kScalarInt) +
                              Parameter(0, "ZeroId", kMS, kScalarInt) + Parameter(4, "", kMS, kScalarInt) +
                              Parameter(5, "ZeroId", kMS, kScalarInt);
    // Types 1 and 2 take the MS parameters and 6 the HEVA ones; 4, 5, 33 and 255 take none; 254
    // takes each parameter whatever its spectrum type. Lower shows up only for 254, so "ms" does
    // not match "MS". The id-0 and nameless entries never show up, so the later ZeroId with id 5
    // is kept without a duplicate-name error.
    const struct {
        int acquisitionType;
        READ::ParameterNameMap names;
    } cases[] = {
        {1, {{"Both", 1}, {"ZeroId", 5}}},
        {2, {{"Both", 1}, {"ZeroId", 5}}},
        {6, {{"Both", 1}}},
        {4, {}},
        {5, {}},
        {33, {}},
        {255, {}},
        {254, {{"Both", 1}, {"Lower", 2}, {"None", 3}, {"ZeroId", 5}}},
    };
    for (const auto& c : cases) {
        const auto definitions = Load(c.acquisitionType, table);
        EXPECT_EQ(Names(*definitions), c.names) << c.acquisitionType;
        ParameterDefinitionCollectionAllTypes collection;
        // The collection reports Available::Yes only when at least one parameter was kept, and it
        // holds one definition per kept name.
        EXPECT_EQ(definitions->GetParameterDefinitionCollection(collection), AvailableIf(!c.names.empty()));
        EXPECT_EQ(collection.size(), c.names.size());
    }

    // A file without a <korin> root loads but reports Available::No.
    const auto other = KorinParameterDefinitions::Create(1, m_dir.Write("other.xml", "<other/>"));
    READ::ParameterNameMap names;
    EXPECT_EQ(other->GetParameterDefinitions(names), Available::No);
}

TEST_F(KorinDefinitionsTest, TableErrors)
{
    // Two parameters with the same name and spectrum type throw code 18.
    ExpectError<CQADOContentException>(
        [&] { Load(1, Parameter(1, "TD", kMS, kScalarInt) + Parameter(2, "TD", kMS, kScalarInt)); }, 18,
        "CKOrinUtil::AddXMLParameterToMap");
    // Without <dimension> the Factory falls through to its last throw.
    ExpectError<CQADOFactoryException>([&] { Load(1, Parameter(1, "TD", kMS, "<basetype>int</basetype>")); }, 3,
                                       "could not determine type of parameter");
    // An unknown basetype at dimension 0 throws with the text "ITypeExtractor::Factory". Dimension
    // 2, and an unknown basetype at dimension 1, reach the final throw instead.
    ExpectError<CQADOFactoryException>(
        [&] { Load(1, Parameter(1, "TD", kMS, "<basetype>char</basetype><dimension>0</dimension>")); }, 3,
        "ITypeExtractor::Factory");
    ExpectError<CQADOFactoryException>(
        [&] { Load(1, Parameter(1, "TD", kMS, "<basetype>double</basetype><dimension>2</dimension>")); }, 3,
        "could not determine type of parameter");
    ExpectError<CQADOFactoryException>(
        [&] { Load(1, Parameter(1, "TD", kMS, "<basetype>char</basetype><dimension>1</dimension>")); }, 3,
        "could not determine type of parameter");

    // Unknown elements are reported and skipped.
    m_log.Lines().clear();
    // Of the three elements added here, the test expects exactly two warning lines, and the
    // parameter still loads.
    const auto definitions =
        Load(1, Parameter(1, "TD", kMS, kScalarInt + "<odd/>", "<colour>red</colour><usage>x</usage>"));
    EXPECT_EQ(Names(*definitions), (READ::ParameterNameMap{{"TD", 1}}));
    ASSERT_EQ(m_log.Lines().size(), 2u);
    for (const auto& [line, level] : m_log.Lines()) {
        EXPECT_NE(line.find("Unknown tag in KORIN-XML parameter file found"), std::string::npos);
        EXPECT_EQ(level, kQADOLogWarning);
    }
}

TEST_F(KorinDefinitionsTest, TypedDefinitions)
{
    // Each entry covers one extractor or default-parsing case: an enum with values and display
    // data, int defaults that parse and that don't, real and text vectors with and without the
    // "(0..n)" prefix, text in angle brackets, and a plain real.
    const std::string table =
        Parameter(1, "Mode", kMS,
                  "<basetype>enum</basetype><dimension>0</dimension><value>Low</value><value>High</value>",
                  "<displayname>Mode</displayname><unit>V</unit><group>X</group><group>Y</group>"
                  "<description>text</description><displayorder>7</displayorder>") +
        Parameter(2, "Flag", kMS, "<basetype>int</basetype><dimension>0</dimension><default>yes</default>") +
        Parameter(3, "Junk", kMS, "<basetype>int</basetype><dimension>0</dimension><default>abc</default>") +
        Parameter(4, "Vec", kMS, "<basetype>float</basetype><dimension>1</dimension><default>(0..2) 1.5 2.5 3.5</default>") +
        Parameter(5, "Text", kMS, "<basetype>string</basetype><dimension>0</dimension><default> &lt;word&gt; </default>") +
        Parameter(6, "Empty", kMS, "<basetype>string</basetype><dimension>0</dimension><default>&lt;&gt;</default>") +
        Parameter(7, "Ints", kMS, "<basetype>bool</basetype><dimension>1</dimension><default>1 2</default>") +
        Parameter(8, "Words", kMS, "<basetype>string</basetype><dimension>1</dimension><default>(0..1) a b</default>") +
        Parameter(9, "Real", kMS, "<basetype>double</basetype><dimension>0</dimension><default>2.5</default>");
    const auto definitions = Load(1, table);
    ParameterDefinitionCollectionAllTypes collection;
    ASSERT_EQ(definitions->GetParameterDefinitionCollection(collection), Available::Yes);
    ASSERT_EQ(collection.size(), 9u);

    // The collection is keyed by parameter id. displayname goes to Text3, the groups joined by a
    // space to Text2, unit to Text1, the format to Text4, description to Text5 and displayorder to
    // Number2.
    const auto& mode = collection.at(1);
    EXPECT_EQ(mode->GetValueType(), ParameterValueType::Int32);
    AllowedValueList<std::int32_t> allowed;
    ASSERT_EQ(mode->GetAllowedValues(allowed), ParameterStatusOk);
    EXPECT_EQ(allowed, (AllowedValueList<std::int32_t>{{0, "Low"}, {1, "High"}}));
    std::string text;
    EXPECT_EQ(mode->GetOptionalText3(text), ParameterStatusOk);
    EXPECT_EQ(text, "Mode");
    mode->GetOptionalText2(text);
    EXPECT_EQ(text, "X Y");
    mode->GetOptionalText1(text);
    EXPECT_EQ(text, "V");
    mode->GetOptionalText4(text);
    EXPECT_EQ(text, "%d");
    mode->GetOptionalText5(text);
    EXPECT_EQ(text, "text");
    std::int32_t number = 0;
    mode->GetOptionalNumber2(number);
    EXPECT_EQ(number, 7);

    // "yes" parses to 1, while "abc" fails to parse and falls back to 0.
    std::int32_t flag = 0;
    collection.at(2)->GetValue(flag);
    EXPECT_EQ(flag, 1);
    collection.at(3)->GetValue(flag);
    EXPECT_EQ(flag, 0);
    std::vector<double> vec;
    collection.at(4)->GetValue(vec);
    EXPECT_EQ(vec, (std::vector<double>{1.5, 2.5, 3.5}));
    collection.at(5)->GetValue(text);
    EXPECT_EQ(text, "word");
    collection.at(6)->GetValue(text);
    EXPECT_EQ(text, "");
    // Starting with {9} shows that GetValue replaces the content with the stored empty vector.
    std::vector<std::int32_t> ints{9};
    collection.at(7)->GetValue(ints);
    EXPECT_TRUE(ints.empty());  // no "(0..n)" prefix
    std::vector<std::string> words;
    collection.at(8)->GetValue(words);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
    // Real has no description, so Text5 reports ParameterStatusNotPresent while Text4 holds the
    // real format.
    collection.at(9)->GetOptionalText4(text);
    EXPECT_EQ(text, "%0.0f");
    EXPECT_EQ(collection.at(9)->GetOptionalText5(text), ParameterStatusNotPresent);

    // The index lists the entries of each value type in table order; Of<std::string> holds Text
    // and Empty, not the vector Words.
    const auto index = definitions->GetNameIndex();
    EXPECT_EQ(index->Of<std::int32_t>(),
              (std::vector<KorinNameIndexEntry>{{"Mode", 1}, {"Flag", 2}, {"Junk", 3}}));
    EXPECT_EQ(index->Of<std::vector<double>>(), (std::vector<KorinNameIndexEntry>{{"Vec", 4}}));
    EXPECT_EQ(index->Of<std::vector<std::int32_t>>(), (std::vector<KorinNameIndexEntry>{{"Ints", 7}}));
    EXPECT_EQ(index->Of<std::string>().size(), 2u);
}

// Factory gives codes 1, 2 and 3 for scalars and 16, 32 and 48 for vectors. A unit can be set only
// once: a second SetUnit returns ParameterStatusAlreadySet.
TEST(TypeExtractor, TypesAndSetOnceStatus)
{
    const struct {
        const char* basetype;
        int dimension;
        int type;
    } cases[] = {{"bool", 0, 1}, {"enum", 0, 1}, {"int", 0, 1}, {"float", 0, 2}, {"double", 0, 2},
                 {"string", 0, 3}, {"int", 1, 16}, {"double", 1, 32}, {"string", 1, 48}};
    for (const auto& c : cases) {
        const auto extractor = ITypeExtractor::Factory(c.basetype, c.dimension, 1, "P");
        EXPECT_EQ(extractor->GetType(), c.type) << c.basetype << c.dimension;
        EXPECT_EQ(extractor->SetUnit("a"), ParameterStatusOk);
        EXPECT_EQ(extractor->SetUnit("b"), ParameterStatusAlreadySet);
    }
}

// Create with and without a directory must yield the same names for every acquisition type. Type
// 255 yields no parameters; every other type must contain TD, SI, NC and BYTORDA.
TEST(ShippedTables, LoadForEveryAcquisitionType)
{
    // The tables are copied beside the test program, as they are installed beside marovex.
    const std::string directory = platform::ExecutableDirectory().string();
    for (const int type : {1, 2, 4, 5, 6, 33, 254, 255}) {
        const auto fromDirectory = KorinParameterDefinitions::Create(type, directory);
        const auto beside = KorinParameterDefinitions::Create(type);
        READ::ParameterNameMap names;
        READ::ParameterNameMap besideNames;
        beside->GetParameterDefinitions(besideNames);
        const Available status = fromDirectory->GetParameterDefinitions(names);
        EXPECT_EQ(names, besideNames);
        ParameterDefinitionCollectionAllTypes collection;
        fromDirectory->GetParameterDefinitionCollection(collection);
        EXPECT_EQ(collection.size(), names.size()) << type;
        if (type == 255) {
            EXPECT_EQ(status, Available::No);
            continue;
        }
        EXPECT_EQ(status, Available::Yes) << type;
        for (const char* key : {"TD", "SI", "NC", "BYTORDA"}) {
            EXPECT_EQ(names.count(key), 1u) << type << " " << key;
        }
    }
}

}  // namespace definitions_test
