#include "qadotesting/LinearTestTransformator.h"
#include "calibration/CalibratorCbxReader.h"
#include "marovex/MzMLWriter.h"

#include "DriverTestSupport.h"
#include "XmlWriterTestSupport.h"
#include "marovex/LogMessage.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "platform/Platform.h"

#include "qadotesting/TestAnalysis.h"
#include "testsupport/Affinity.h"
#include "qadoxml/XmlDocument.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZlibBuffer.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace mz_ml_writer_test {

using namespace KVRA::MRV;
namespace fs = std::filesystem;
namespace T = KVRA::QADO::TESTING;
namespace ZG = KVRA::ZTL::GENERIC;
using KVRA::QADO::CXmlDocument;

namespace {

const fs::path kCvDirectory = "/usr/share/openms/CV";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> Unbase64(const std::string& text)
{
    std::string bytes;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return {bytes.begin(), bytes.end()};
}

// Base64 -> inflate -> little-endian values, as a reader of the document decodes an array.
std::vector<double> DecodeArray(const std::string& text, bool precision64)
{
    if (text.empty()) {
        return {};
    }
    const std::vector<std::uint8_t> packed = Unbase64(text);
    std::vector<std::uint8_t> raw;
    EXPECT_TRUE(ZG::ZlibUncompress(packed.data(), packed.size(), raw));
    const std::size_t width = precision64 ? 8 : 4;
    EXPECT_EQ(raw.size() % width, 0u);
    std::vector<double> values;
    for (std::size_t i = 0; i + width <= raw.size(); i += width) {
        values.push_back(precision64 ? ZG::DecodeLittleEndian<double>(raw.data() + i)
                                     : ZG::DecodeLittleEndian<float>(raw.data() + i));
    }
    return values;
}

// Every start tag of the element, "<" to ">".
std::vector<std::string> Tags(const std::string& text, const std::string& name)
{
    std::vector<std::string> tags;
    const std::string open = "<" + name;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t next = at + open.size();
        if (next < text.size() && (text[next] == ' ' || text[next] == '>' || text[next] == '/')) {
            tags.push_back(text.substr(at, text.find('>', at) + 1 - at));
        }
    }
    return tags;
}

std::vector<std::string> AttributeOfEach(const std::vector<std::string>& tags, const std::string& name)
{
    std::vector<std::string> values;
    for (const std::string& tag : tags) {
        values.push_back(TEST::AttributeOf(tag, 0, name));
    }
    return values;
}

std::vector<std::string> AllBetween(const std::string& text, const std::string& open, const std::string& close)
{
    std::vector<std::string> found;
    for (std::size_t from = text.find(open); from != std::string::npos; from = text.find(open, from)) {
        found.push_back(TEST::Between(text, open, close, from));
    }
    return found;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The conversion state the driver builds for a test analysis of the flavour (every spectrum exported).
/// The document holds the spectrum elements `ids`, in this order: the list counts them, and their indices run
/// without a gap.
void ExpectSpectrumElements(const std::string& text, const std::vector<std::string>& ids)
{
    EXPECT_EQ(AttributeOfEach(Tags(text, "spectrum"), "id"), ids);
    EXPECT_EQ(AttributeOfEach(Tags(text, "spectrumList"), "count"),
              std::vector<std::string>{std::to_string(ids.size())});
    std::vector<std::string> indices;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        indices.push_back(std::to_string(i));
    }
    EXPECT_EQ(AttributeOfEach(Tags(text, "spectrum"), "index"), indices);
}

ConversionData MakeConversion(const T::TestAnalysisConfig& config, bool profile,
                              std::vector<T::TestSpectrum> spectra = {})
{
    ConversionData data =
        TEST::MakeConversionData(config, spectra.empty() ? T::BuildTestSpectra(config) : std::move(spectra), profile);
    data.analysisKind = config.flavour;
    if (config.flavour != 16) {
        data.fileName = config.flavour == 256 ? "analysis.zek" : "TRN";
        data.fullPath = "/data/run 1.d/" + data.fileName;
    }
    data.acquisitionDateTime = config.acquisitionDateTime;
    data.instrumentTypeText = config.instrumentType;
    return data;
}

// A machine registry naming the installed vocabularies (the PSI-MS file by its path, the unit ontology
// by its directory).
class MzMLDocumentTest : public TEST::XmlWriterTest {
protected:
    MzMLDocumentTest() : XmlWriterTest("out.mzML") {}

    void SetUp() override
    {
        if (!fs::exists(kCvDirectory / "psi-ms.obo") || !fs::exists(kCvDirectory / "unit.obo")) {
            GTEST_SKIP() << "no installed vocabularies";
        }
        XmlWriterTest::SetUp();
        m_store = dir.Path() / "registry-machine.ini";
        WriteRegistry("MS=sz:" + (kCvDirectory / "psi-ms.obo").string() + "\nUO=sz:" + kCvDirectory.string() + "\n");
        m_machineStore.emplace("MAROVEX_REGISTRY_MACHINE", m_store.string());
    }

    void WriteRegistry(const std::string& values)
    {
        std::ofstream(m_store) << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\n" << values;
    }

    std::string Write(ConversionData& data, bool precision64 = false)
    {
        SetPrecision64(precision64);
        return TEST::WriteDocument(file, data, WriteMzMLFile);
    }

    // Empty when the written file is valid mzML 1.1.0, else xmllint's complaint.
    std::string SchemaErrors() const
    {
        bool skipped = false;
        return TEST::ValidateWithSchema(file, "mzML_1_10.xsd", skipped);
    }

    fs::path m_store;
    std::optional<testsupport::ScopedEnv> m_machineStore;
};

}  // namespace

TEST_F(MzMLDocumentTest, ValidDocumentsWhoseArraysDecodeToTheSpectra)
{
    struct Case {
        std::int32_t flavour;
        bool profile;
        bool precision64;
    };
    const Case cases[] = {
        {16, false, false}, {16, true, true}, {256, false, true},
        {256, true, false}, {1, false, false}, {1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flavour " + std::to_string(c.flavour) + (c.profile ? " profile" : " line") +
                     (c.precision64 ? " 64" : " 32"));
        T::TestAnalysisConfig config = T::MakeTestConfig(c.flavour);
        config.spectrumCount = 5;
        config.msLevels = {1, 2, 3};
        ConversionData data = MakeConversion(config, c.profile);
        const std::string text = Write(data, c.precision64);
        EXPECT_EQ(SchemaErrors(), "");

        // Every line ends in CR LF and the document is complete.
        for (const std::string& line : Lines(text)) {
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.back(), '\r') << line;
        }
        EXPECT_NE(text.find("</mzML>\r\n"), std::string::npos);

        // Ids are unique; every spectrum reference names one of them.
        const auto ids = AttributeOfEach(Tags(text, "spectrum"), "id");
        ASSERT_EQ(ids.size(), config.spectrumCount);
        const std::set<std::string> unique(ids.begin(), ids.end());
        EXPECT_EQ(unique.size(), ids.size());
        const auto refs = AttributeOfEach(Tags(text, "precursor"), "spectrumRef");
        EXPECT_GT(std::count_if(refs.begin(), refs.end(), [](const std::string& ref) { return !ref.empty(); }), 0);
        for (const auto& ref : refs) {
            EXPECT_TRUE(ref.empty() || unique.count(ref)) << ref;
        }
        EXPECT_NE(text.find("accession=\"MS:1000776\""), std::string::npos);  // scan number only ids

        // The arrays decode to the served values, m/z first.
        const auto arrays = AllBetween(text, "<binary>", "</binary>");
        const auto expected = T::BuildTestSpectra(config);
        ASSERT_EQ(arrays.size(), 2 * expected.size());
        for (std::size_t s = 0; s < expected.size(); ++s) {
            const auto& spectrum = expected[s];
            const auto& positions = c.profile ? spectrum.profileIndexPositions : spectrum.lineIndexPositions;
            const auto& intensities = c.profile ? spectrum.profileIntensities : spectrum.lineIntensities;
            const std::vector<double> mz = spectrum.MassesOf(positions);
            const std::vector<double> decodedMz = DecodeArray(arrays[2 * s], c.precision64);
            const std::vector<double> decodedIntensities = DecodeArray(arrays[2 * s + 1], c.precision64);
            ASSERT_EQ(decodedMz.size(), mz.size());
            ASSERT_EQ(decodedIntensities.size(), intensities.size());
            for (std::size_t i = 0; i < mz.size(); ++i) {
                const double mzExpected = c.precision64 ? mz[i] : static_cast<float>(mz[i]);
                const double intensityExpected = c.precision64 ? intensities[i] : static_cast<float>(intensities[i]);
                EXPECT_EQ(decodedMz[i], mzExpected);
                EXPECT_EQ(decodedIntensities[i], intensityExpected);
            }
        }
    }
}

// What the semantic rules of the PSI mapping need from the vocabulary file: each term's parents (is_a) and
// the type of value it takes ("xref: value-type:xsd\:string"; none: the term takes no value).
struct TermRules {
    std::vector<std::string> parents;
    std::string valueType;
};

std::map<std::string, TermRules> ReadTermRules(const fs::path& obo)
{
    std::map<std::string, TermRules> rules;
    std::ifstream in(obo);
    std::string id;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("[", 0) == 0) {
            id.clear();
        } else if (line.rfind("id: ", 0) == 0) {
            id = line.substr(4);
            rules[id];
        } else if (!id.empty() && line.rfind("is_a: ", 0) == 0) {
            rules[id].parents.push_back(line.substr(6, line.find(' ', 6) - 6));
        } else if (!id.empty() && line.rfind("xref: value-type:", 0) == 0) {
            std::string type = line.substr(17, line.find(' ', 17) - 17);
            type.erase(std::remove(type.begin(), type.end(), '\\'), type.end());
            rules[id].valueType = type;
        }
    }
    return rules;
}

bool DescendsFrom(const std::map<std::string, TermRules>& rules, const std::string& id, const std::string& ancestor,
                  int depth = 0)
{
    const auto found = rules.find(id);
    if (found == rules.end() || depth > 64) {
        return false;
    }
    for (const std::string& parent : found->second.parents) {
        if (parent == ancestor || DescendsFrom(rules, parent, ancestor, depth + 1)) {
            return true;
        }
    }
    return false;
}

TEST_F(MzMLDocumentTest, SoftwareInstrumentModelAndTimesFollowTheVocabularysRules)
{
    const std::map<std::string, TermRules> rules = ReadTermRules(kCvDirectory / "psi-ms.obo");
    ASSERT_FALSE(rules.empty());
    struct Case {
        const char* name;
        bool recalibrated;
        std::string recalibrationTime;
        std::string model;
    };
    const Case cases[] = {
        {"plain", false, "", "Zuno FTMS-A"},
        {"recalibrated, no time", true, "", "Zuno TOF-1"},
        {"recalibrated at a time", true, "2024-01-01T00:00:00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T::TestAnalysisConfig config = T::MakeTestConfig(16);
        config.msLevels = {1, 2};
        ConversionData data = MakeConversion(config, false);
        data.useRecalibratedSpectra = c.recalibrated;
        if (c.recalibrated) {
            data.calibratorReader = T::CreateTestRecalibration();
        }
        data.recalibrationTime = c.recalibrationTime;
        data.instrumentModel = c.model;
        const std::string text = Write(data);
        EXPECT_EQ(SchemaErrors(), "");

        // Every software entry names one term below "software" (the parent term itself is not to be used),
        // with the program's name as its value.
        const std::vector<std::string> software = AllBetween(text, "<software ", "</software>");
        ASSERT_EQ(software.size(), c.recalibrated ? 3u : 2u);
        for (const std::string& entry : software) {
            const std::vector<std::string> params = Tags(entry, "cvParam");
            ASSERT_EQ(params.size(), 1u) << entry;
            const std::string accession = TEST::AttributeOf(params[0], 0, "accession");
            EXPECT_TRUE(DescendsFrom(rules, accession, "MS:1000531")) << accession;
            EXPECT_FALSE(TEST::AttributeOf(params[0], 0, "value").empty()) << entry;
        }

        // A term takes a value exactly when the vocabulary gives it a value type; times are xs:dateTime.
        for (const std::string& tag : Tags(text, "cvParam")) {
            const std::string accession = TEST::AttributeOf(tag, 0, "accession");
            const auto rule = rules.find(accession);
            ASSERT_NE(rule, rules.end()) << accession;
            const bool hasValue = tag.find(" value=\"") != std::string::npos;
            const std::string value = TEST::AttributeOf(tag, 0, "value");
            if (rule->second.valueType.empty()) {
                EXPECT_TRUE(value.empty()) << tag;
            } else {
                EXPECT_TRUE(hasValue) << tag;
            }
            if (rule->second.valueType == "xsd:dateTime") {
                EXPECT_EQ(value.size(), 19u) << tag;
                EXPECT_TRUE(value.size() >= 19 && value[4] == '-' && value[10] == 'T' && value[13] == ':') << tag;
            }
        }
        // The model term takes no value; a known model's name stands beside it.
        EXPECT_NE(text.find("accession=\"MS:1000031\" name=\"instrument model\"/>"), std::string::npos);
        const std::size_t modelName = text.find("<userParam name=\"InstrumentModel\"");
        if (c.model.empty()) {
            EXPECT_EQ(modelName, std::string::npos);
        } else {
            EXPECT_EQ(modelName, text.find("<userParam name=\"InstrumentModel\" value=\"" + c.model + "\"/>"));
        }
        EXPECT_EQ(TEST::CountOf(text, "accession=\"MS:1000747\""),
                  c.recalibrationTime.empty() ? 1u : 2u);
    }
}

TEST_F(MzMLDocumentTest, RecalibrationFileIsAskedOnlyForRecalibratedSpectra)
{
    // A file whose lock-mass list is in use and covers only spectrum 0: asking for spectrum 1 fails.
    for (const bool recalibrated : {false, true}) {
        SCOPED_TRACE(recalibrated);
        T::TestAnalysisConfig config = T::MakeTestConfig(16);
        config.msLevels = {1, 1};
        ConversionData data = MakeConversion(config, false);
        auto reader = std::make_shared<kvra::io::CalibratorCbxReader>();
        reader->openWith(nullptr, {T::LinearTestTransformator::Create(1.0, 1.0)}, true);
        data.calibratorReader = reader;
        data.useRecalibratedSpectra = recalibrated;
        if (recalibrated) {
            EXPECT_THROW(Write(data), std::out_of_range);
        } else {
            EXPECT_NO_THROW(Write(data));
        }
    }
}

TEST_F(MzMLDocumentTest, EveryAccessionWrittenIsALiveTerm)
{
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.msLevels = {1, 2};
    ConversionData data = MakeConversion(config, false);
    data.useRecalibratedSpectra = true;
    data.calibratorReader = T::CreateTestRecalibration();
    data.recalibrationTime = "2024-01-01T00:00:00";
    data.contactOrganization = "Lab";
    data.contactEmail = "lab@example.org";
    const std::string text = Write(data);
    EXPECT_EQ(SchemaErrors(), "");

    const ControlledVocabulary ms((kCvDirectory / "psi-ms.obo").string());
    const ControlledVocabulary units((kCvDirectory / "unit.obo").string());
    auto liveTerm = [&](const std::string& accession) -> const OboTerm* {
        const ControlledVocabulary& cv = accession.rfind("UO:", 0) == 0 ? units : ms;
        const auto term = std::find_if(cv.terms.begin(), cv.terms.end(),
                                       [&](const OboTerm& t) { return t.id == accession; });
        return term == cv.terms.end() || term->isObsolete ? nullptr : &*term;
    };

    // Each term and unit of the document is a live term, written with its name.
    std::size_t terms = 0;
    for (const std::string& tag : Tags(text, "cvParam")) {
        for (const auto& [accessionKey, nameKey] : {std::pair<const char*, const char*>{"accession", "name"},
                                                    std::pair<const char*, const char*>{"unitAccession", "unitName"}}) {
            const std::string accession = TEST::AttributeOf(tag, 0, accessionKey);
            if (accession.empty()) {
                continue;
            }
            ++terms;
            const OboTerm* term = liveTerm(accession);
            ASSERT_NE(term, nullptr) << accession;
            EXPECT_EQ(term->name, TEST::AttributeOf(tag, 0, nameKey)) << accession;
        }
    }
    EXPECT_GT(terms, 40u);

    // So is every term the tables can give.
    std::vector<std::string> tableTerms;
    for (const char* source : {"ESI", "APCI", "APPI", "AP MALDI", "MALDI", ""}) {
        tableTerms.push_back(GetIonSourceAccession(source));
    }
    for (const char* analyzer : {"TOF", "Quadrupole TOF", "FT-ICR", "Quadrupole Ion Trap", ""}) {
        tableTerms.push_back(GetAnalyzerAccession(analyzer));
    }
    for (const std::int32_t code : {0, 1, 2, 16, 64, 128, 256}) {
        tableTerms.push_back(GetActivationAccession(code));
    }
    for (const std::int32_t kind : {1, 16, 256}) {
        for (const bool fileIds : {false, true}) {
            tableTerms.push_back(GetSourceFileTerms(kind, fileIds).nativeIdFormat);
            tableTerms.push_back(GetSourceFileTerms(kind, fileIds).fileFormat);
        }
    }
    tableTerms.push_back(kGenericInstrumentModelAccession);
    for (const std::string& accession : tableTerms) {
        EXPECT_NE(liveTerm(accession), nullptr) << accession;
    }

    // Both cv entries carry their id, full name and version.
    EXPECT_NE(text.find("<cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Vocabularies\" "
                        "version=\"" + ms.version + "\""),
              std::string::npos);
    EXPECT_NE(text.find("<cv id=\"UO\" fullName=\"unit\" version=\"1.20\""), std::string::npos);
}

TEST_F(MzMLDocumentTest, MissingVocabularyFailsBeforeTheDocument)
{
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 1;
    const std::pair<std::string, std::string> registries[] = {
        {"", "psi-ms.obo"},                                              // no values: working directory
        {"MS=sz:/nonexistent/psi-ms.obo\nUO=sz:/usr/share/openms/CV/unit.obo\n", "/nonexistent/psi-ms.obo"},
        {"MS=sz:/usr/share/openms/CV/psi-ms.obo\nUO=sz:/nonexistent\n", "/nonexistent"},
    };
    for (const auto& [values, path] : registries) {
        WriteRegistry(values);
        ConversionData data = MakeConversion(config, false);
        TEST::CapturedStdout console;
        try {
            Write(data);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
            // Where the store named no file, the error says so, naming the store: one line for the fault.
            const std::string store = "CRegistryHelper: Cannot get value for key SOFTWARE\\Tarvel "
                                      "Fennorak\\Marovex\\CV\\MS: the machine settings store " +
                                      m_store.string() + " holds no text value of that name";
            EXPECT_EQ(std::string(e.what()).find(store) != std::string::npos, values.empty()) << e.what();
        }
        EXPECT_EQ(ReadFile(file), std::string(kXmlDeclaration) + "\r\n");
        EXPECT_EQ(console.Text(), "");
    }
}

// Vocabularies that the machine settings store does not name are read from the working directory under their usual
// names; when they are there, the document is written, and the console says for each which value the store lacks.
TEST_F(MzMLDocumentTest, VocabulariesTheStoreDoesNotNameAreReadFromTheWorkingDirectory)
{
    const fs::path folder = dir.Path() / "working";
    fs::create_directories(folder);
    for (const char* name : {"psi-ms.obo", "unit.obo"}) {
        fs::copy_file(kCvDirectory / name, folder / name);
    }
    WriteRegistry("");
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 1;
    ConversionData data = MakeConversion(config, false);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    TEST::CapturedStdout console;
    std::string text;
    try {
        text = Write(data);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    fs::current_path(before);
    EXPECT_NE(text.find("<cv id=\"MS\""), std::string::npos);
    const auto line = [this](const char* value) {
        return "  Error Reading Registry Settings: CZtlSuppException::CRegistryHelper: Cannot get value for key "
               "SOFTWARE\\Tarvel Fennorak\\Marovex\\CV\\" +
               std::string(value) + ": the machine settings store " + m_store.string() +
               " holds no text value of that name\n";
    };
    EXPECT_EQ(console.Text(), line("MS") + line("UO"));
}

TEST_F(MzMLDocumentTest, FileSetIdsAndRunStartTime)
{
    struct Case {
        std::uint32_t spectra;
        std::string dateTime;
        std::string firstId;
        std::string idFormat;
        std::string startTimeStamp;  // empty: none
    };
    const Case cases[] = {
        {1, "2024-05-06T07:08:09.123+02:00", "file=sourceFile", "MS:1000775", "2024-05-06T07:08:09.123+02:00"},
        {3, "", "scan=1", "MS:1000776", ""},
        {2, "not a time", "scan=1", "MS:1000776", ""},
        {2, "2024-05-06T07:08:09,5Z", "scan=1", "MS:1000776", "2024-05-06T07:08:09.500+00:00"},
        {2, "2024-05-06T07:08:09", "scan=1", "MS:1000776", "2024-05-06T07:08:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spectra);
        T::TestAnalysisConfig config = T::MakeTestConfig(1);
        config.spectrumCount = c.spectra;
        config.msLevels = {1};
        config.acquisitionDateTime = c.dateTime;
        ConversionData data = MakeConversion(config, false);
        data.acquisitionDateTime = c.dateTime;
        const std::string text = Write(data);
        EXPECT_EQ(SchemaErrors(), "");
        EXPECT_EQ(AttributeOfEach(Tags(text, "spectrum"), "id").front(), c.firstId);
        EXPECT_NE(text.find("accession=\"" + c.idFormat + "\""), std::string::npos);
        const auto stamps = AttributeOfEach(Tags(text, "run"), "startTimeStamp");
        EXPECT_EQ(stamps.empty() ? std::string() : stamps.front(), c.startTimeStamp);
    }
}

TEST_F(MzMLDocumentTest, ActivationFollowsTheSpectrumsPlaceInTheAnalysis)
{
    // Only the MS2 spectra (analysis positions 1 and 3) are exported; their activation (128) must not
    // come from the entries of the spectra left out.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 4;
    config.msLevels = {1, 2};
    ConversionData data = MakeConversion(config, false);
    data.spectra = {data.spectra[1], data.spectra[3]};
    data.spectrumIndices = {1, 3};
    data.precursorMasses = {data.precursorMasses[1], data.precursorMasses[3]};
    const std::string text = Write(data);
    EXPECT_EQ(TEST::CountOf(text, "accession=\"MS:1000250\""), 2u);
    EXPECT_EQ(TEST::CountOf(text, "spectrumRef="), 0u);  // no MS1 spectrum in the document
    EXPECT_NE(text.find("accession=\"MS:1000045\" name=\"collision energy\" value=\"21.000000\""), std::string::npos);

    // An analysis that lists them as spectra 6 and 10 (numbers between used up without a spectrum): the summary
    // table is still read at their rows of the list.
    data.spectrumIndices = {5, 9};
    data.listPositions = {1, 3};
    EXPECT_EQ(TEST::CountOf(Write(data), "accession=\"MS:1000250\""), 2u);
}

TEST_F(MzMLDocumentTest, InstrumentConfiguration)
{
    struct Case {
        std::string model;
        std::string ionSource;
        std::string analyzer;
        std::string expected;
    };
    const Case cases[] = {
        // A model of the instrument description: the generic model term (which takes no value) and the
        // model's name beside it.
        {"Zuno FTMS-A", "ESI", "FT-ICR",
         "<cvParam cvRef=\"MS\" accession=\"MS:1000031\" name=\"instrument model\"/>\r\n"
         "<userParam name=\"InstrumentModel\" value=\"Zuno FTMS-A\"/>\r\n"
         "<componentList count=\"3\">\r\n<source order=\"1\">\r\n"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000073\" name=\"electrospray ionization\"/>\r\n</source>\r\n"
         "<analyzer order=\"2\">\r\n<cvParam cvRef=\"MS\" accession=\"MS:1000079\""},
        // An unknown model: the generic term without value and the instrument description.
        {"", "", "",
         "<cvParam cvRef=\"MS\" accession=\"MS:1000031\" name=\"instrument model\"/>\r\n"
         "<userParam name=\"InstrumentDescription\" value=\"Test Instrument Type\"/>\r\n"
         "<componentList count=\"3\">\r\n<source order=\"1\">\r\n"
         "<cvParam cvRef=\"MS\" accession=\"MS:1000008\" name=\"ionization type\"/>\r\n</source>\r\n"
         "<analyzer order=\"2\">\r\n<cvParam cvRef=\"MS\" accession=\"MS:1000443\""},
    };
    for (const Case& c : cases) {
        T::TestAnalysisConfig config = T::MakeTestConfig(256);
        config.spectrumCount = 1;
        ConversionData data = MakeConversion(config, false);
        data.instrumentModel = c.model;
        data.ionSource = c.ionSource;
        data.analyzer = c.analyzer;
        const std::string text = Write(data);
        EXPECT_EQ(SchemaErrors(), "");
        EXPECT_NE(text.find("<instrumentConfiguration id=\"instrument\">\r\n" + c.expected), std::string::npos)
            << c.model;
    }
}

TEST(MzMLTerms, AccessionTables)
{
    const std::pair<const char*, const char*> ionSources[] = {
        {"ESI", "MS:1000073"},   {"APCI", "MS:1000070"}, {"APPI", "MS:1000382"},
        {"AP MALDI", "MS:1000239"}, {"MALDI", "MS:1000075"}, {"", "MS:1000008"}, {"esi", "MS:1000008"},
    };
    for (const auto& [text, accession] : ionSources) {
        EXPECT_EQ(GetIonSourceAccession(text), accession) << text;
    }
    const std::pair<const char*, const char*> analyzers[] = {
        {"TOF", "MS:1000084"},          {"Quadrupole TOF", "MS:1000081"}, {"FT-ICR", "MS:1000079"},
        {"Quadrupole Ion Trap", "MS:1000264"}, {"", "MS:1000443"},           {"Orbit", "MS:1000443"},
    };
    for (const auto& [text, accession] : analyzers) {
        EXPECT_EQ(GetAnalyzerAccession(text), accession) << text;
    }
    const std::pair<std::int32_t, const char*> activations[] = {
        {1, "MS:1000433"}, {2, "MS:1000598"}, {64, "MS:1000282"}, {128, "MS:1000250"},
        {256, "MS:1000262"}, {0, "MS:1000044"}, {16, "MS:1000044"}, {3, "MS:1000044"},
    };
    for (const auto& [code, accession] : activations) {
        EXPECT_EQ(GetActivationAccession(code), accession) << code;
    }
}

TEST(MzMLTerms, CvParamLines)
{
    TEST::TempDir dir;
    std::ofstream(dir.Path() / "cv.obo") << "remark: namespace: MS\n[Term]\nid: MS:1000040\nname: m/z\n";
    const ControlledVocabulary cv((dir.Path() / "cv.obo").string());
    const fs::path out = dir.Path() / "out.txt";
    const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    SetOutputDescriptor(fd);
    CXmlDocument document;
    WriteCvParamNoValue(document, cv, "MS:9999999");
    WriteCvParam(document, cv, "MS:1000040", "a<b");
    WriteCvParamWithUnit(document, cv, cv, "MS:1000040", "MS:1000040", "1.5");
    WriteUserParam(document, "n", "v");
    ::close(fd);
    ResetWriterState();
    EXPECT_EQ(ReadFile(out),
              "<cvParam cvRef=\"MS\" accession=\"MS:9999999\" name=\"\"/>\r\n"
              "<cvParam cvRef=\"MS\" accession=\"MS:1000040\" name=\"m/z\" value=\"a&lt;b\"/>\r\n"
              "<cvParam cvRef=\"MS\" accession=\"MS:1000040\" name=\"m/z\" value=\"1.5\" unitCvRef=\"MS\" "
              "unitAccession=\"MS:1000040\" unitName=\"m/z\"/>\r\n"
              "<userParam name=\"n\" value=\"v\"/>\r\n");
}

TEST(MzMLBinaryArray, PackedLittleEndianAndCompressed)
{
    const std::vector<double> values{100.0, 200.0};
    const std::pair<bool, std::vector<std::uint8_t>> cases[] = {
        {false, {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x48, 0x43}},
        {true, {0, 0, 0, 0, 0, 0, 0x59, 0x40, 0, 0, 0, 0, 0, 0, 0x69, 0x40}},
    };
    for (const ArrayDeflater deflater : {ArrayDeflater::BySize, ArrayDeflater::Libdeflate, ArrayDeflater::Zlib}) {
        for (const auto& [precision64, bytes] : cases) {
            SCOPED_TRACE(::testing::Message() << "encoder " << static_cast<int>(deflater) << " 64-bit " << precision64);
            const std::string text = EncodeMzMLArray(values, precision64, deflater);
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
            const std::vector<std::uint8_t> packed = Unbase64(text);
            ASSERT_GE(packed.size(), 2u);
            EXPECT_EQ(packed[0], 0x78);  // zlib stream header
            std::vector<std::uint8_t> raw;
            ASSERT_TRUE(ZG::ZlibUncompress(packed.data(), packed.size(), raw));
            EXPECT_EQ(raw, bytes);
        }
        EXPECT_EQ(EncodeMzMLArray({}, false, deflater), "");
    }
    EXPECT_EQ(EncodeMzMLArray({}, false), "");
}

// Arrays shorter than 1 KiB go through zlib, whose streams are the smaller ones there; longer arrays through
// libdeflate: the writer's stream is, byte for byte, the one the engine of its length makes. Every stream inflates
// to the packed bytes, on whichever thread it was made. (Whether the two engines' streams differ for an input is
// up to the libraries and is not asserted.)
TEST(MzMLBinaryArray, TheWritersEncoderFollowsTheArrayLength)
{
    const auto packedOf = [](std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t k = 0; k < count; ++k) {
            // Rising values with noise in the low bytes, as calibrated m/z values and intensities look.
            bytes[k] = static_cast<std::uint8_t>(k % 4 == 3 ? 0x43 : k % 4 == 2 ? 0x48 + k / 512 : (k * 37) % 251);
        }
        return bytes;
    };
    const auto deflate = [](const std::vector<std::uint8_t>& bytes, ArrayDeflater deflater) {
        std::vector<std::uint8_t> out{1, 2, 3};
        DeflateArrayBytes(bytes.data(), bytes.size(), out, deflater);
        return out;
    };
    for (const std::size_t size : {std::size_t{12}, kLibdeflateFromBytes - 4, kLibdeflateFromBytes, std::size_t{64000}}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> bytes = packedOf(size);
        const std::vector<std::uint8_t> zlib = deflate(bytes, ArrayDeflater::Zlib);
        const std::vector<std::uint8_t> libdeflate = deflate(bytes, ArrayDeflater::Libdeflate);
        std::vector<std::uint8_t> chosen = deflate(bytes, ArrayDeflater::BySize);
        EXPECT_EQ(chosen, size < kLibdeflateFromBytes ? zlib : libdeflate);
        // Made on another thread (with a compressor of its own), the stream is the same.
        std::thread([&] { chosen = deflate(bytes, ArrayDeflater::BySize); }).join();
        EXPECT_EQ(chosen, size < kLibdeflateFromBytes ? zlib : libdeflate);
        for (const auto* stream : {&zlib, &libdeflate}) {
            std::vector<std::uint8_t> raw;
            ASSERT_TRUE(ZG::ZlibUncompress(stream->data(), stream->size(), raw));
            EXPECT_EQ(raw, bytes);
        }
    }
    std::vector<std::uint8_t> out{1, 2, 3};
    DeflateArrayBytes(nullptr, 0, out, ArrayDeflater::BySize);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(GetArrayDeflater(), ArrayDeflater::BySize);
}

// Under "taskset -c 0" the pool must not start a thread per processor of the machine: each holds the arrays of
// a spectrum in flight.
TEST(MzMLEncodePool, SizedByTheProcessorsTheProcessMayRunOn)
{
    const testsupport::Affinity affinity;
    const std::vector<int> allowed = affinity.Allowed();
    ASSERT_FALSE(allowed.empty());
    // No more than a container's CPU quota allows either.
    const std::size_t quota =
        platform::CpuQuotaCores("/proc/self/cgroup", "/sys/fs/cgroup").value_or(static_cast<unsigned>(allowed.size()));
    SetEncodeThreads(0);
    EXPECT_EQ(GetEncodeThreads(), std::min(allowed.size(), quota));
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        if (allowed.size() < count) {
            continue;
        }
        ASSERT_TRUE(affinity.Narrow(count));
        EXPECT_EQ(platform::AllowedCores(), std::min(count, quota));
        EXPECT_EQ(GetEncodeThreads(), std::min(count, quota));
    }
    // A number chosen by the caller stands.
    SetEncodeThreads(3);
    EXPECT_EQ(GetEncodeThreads(), 3u);
    SetEncodeThreads(0);
}

TEST(MzMLBinaryArray, FetchesAndRejectsMismatchedCounts)
{
    auto log = std::make_shared<TEST::RecordingLog>();
    SetGlobalLogger(log);
    MzMLSpectrumInfo info;
    std::string mzText = "old";
    std::string intensityText = "old";

    EncodeMzMLBinaryArray(mzText, intensityText, info.mz, info.intensities,
                          std::make_shared<TEST::FixedPointData>(std::vector<double>{}, std::vector<double>{}), false,
                          info);
    EXPECT_EQ(mzText, "");
    EXPECT_EQ(intensityText, "");

    EncodeMzMLBinaryArray(mzText, intensityText, info.mz, info.intensities,
                          std::make_shared<TEST::FixedPointData>(std::vector<double>{100.0, 200.0},
                                                                 std::vector<double>{1.0, 2.0}),
                          false, info);
    EXPECT_EQ(info.mz, (std::vector<double>{100.0, 200.0}));
    EXPECT_EQ(DecodeArray(intensityText, false), (std::vector<double>{1.0, 2.0}));

    try {
        EncodeMzMLBinaryArray(mzText, intensityText, info.mz, info.intensities,
                              std::make_shared<TEST::FixedPointData>(std::vector<double>{1, 2, 3, 4, 5},
                                                                     std::vector<double>{1, 2, 3, 4}),
                              false, info);
        ADD_FAILURE() << "no error";
    } catch (const MZXMLException& e) {
        EXPECT_EQ(e.GetId(), 5);
    }
    EXPECT_TRUE(log->lines.empty());
    ResetWriterState();
}

TEST_F(MzMLDocumentTest, ACorruptSpectrumEndsTheDocumentAfterTheSpectraBeforeIt)
{
    // Spectrum 6 of 12 has one m/z value more than intensities. However many threads compress ahead, the
    // five spectra before it are written, the error is 5 and nothing of a later spectrum is in the file.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 12;
    config.msLevels = {1};
    config.pointsPerSpectrum = 5000;  // long enough to be compressed on the workers
    auto spectra = T::BuildTestSpectra(config);
    spectra[5].lineIndexPositions.push_back(99.0);
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetEncodeThreads(threads);
        ConversionData data = MakeConversion(config, false, spectra);
        try {
            Write(data);
            ADD_FAILURE() << "no error";
        } catch (const MZXMLException& e) {
            EXPECT_EQ(e.GetId(), 5);
        }
        const std::string text = ReadFile(file);
        EXPECT_EQ(AttributeOfEach(Tags(text, "spectrum"), "id"),
                  (std::vector<std::string>{"scan=1", "scan=2", "scan=3", "scan=4", "scan=5"}));
        EXPECT_FALSE(log->Contains(" Spectrum corrupted"));
    }
    SetEncodeThreads(0);
}

TEST_F(MzMLDocumentTest, TheSpectraReadAheadAreBoundedInBytesToo)
{
    // With eight threads up to two spectra per thread are read ahead, unless their arrays would take more than the
    // window's bytes: with room for the arrays of one spectrum, each is read only once the one before it was
    // written. The document is the same either way.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 12;
    config.msLevels = {1};
    config.pointsPerSpectrum = 5000;  // long enough to be compressed on the workers
    std::size_t ahead = 0;
    config.onPointData = [&ahead](std::uint32_t position) {
        ahead = std::max<std::size_t>(ahead, position - static_cast<std::size_t>(GetMzMLState().spectraWritten));
    };
    const auto spectra = T::BuildTestSpectra(config);
    const auto withoutTimes = [](std::string text) {
        // The export's own time stamp is the one line that may differ.
        const std::size_t term = text.find("MS:1000747");
        if (term != std::string::npos) {
            const std::size_t line = text.rfind('\n', term) + 1;
            text.erase(line, text.find('\n', term) - line);
        }
        return text;
    };
    SetEncodeThreads(8);
    struct Case {
        std::size_t windowBytes;
        std::size_t ahead;
    };
    std::string first;
    for (const Case& c : {Case{0, 11}, Case{5000 * 2 * sizeof(double), 0}}) {
        SCOPED_TRACE(c.windowBytes);
        SetEncodeWindowBytes(c.windowBytes);
        ahead = 0;
        ConversionData data = MakeConversion(config, false, spectra);
        const std::string text = withoutTimes(Write(data));
        EXPECT_EQ(ahead, c.ahead);
        if (first.empty()) {
            first = text;
        }
        EXPECT_EQ(text, first);
    }
    SetEncodeWindowBytes(0);
    SetEncodeThreads(0);
}

TEST_F(MzMLDocumentTest, PrecursorsReferOnlyToSpectraInTheDocument)
{
    // The first MS1 spectrum has no profile data and is left out: the MS2 spectrum after it refers to
    // nothing; the second MS2 spectrum refers to the MS1 spectrum just before it.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 4;
    config.msLevels = {1, 2};
    config.enhancedMSMS = false;
    auto spectra = T::BuildTestSpectra(config);
    spectra[0].hasProfile = false;
    spectra[0].profileIndexPositions.clear();
    spectra[0].profileIntensities.clear();
    ConversionData data = MakeConversion(config, true, spectra);

    const std::string text = Write(data);
    EXPECT_EQ(SchemaErrors(), "");
    ExpectSpectrumElements(text, {"scan=2", "scan=3", "scan=4"});
    const auto precursors = Tags(text, "precursor");
    ASSERT_EQ(precursors.size(), 2u);
    EXPECT_EQ(precursors[0], "<precursor>");
    EXPECT_EQ(precursors[1], "<precursor spectrumRef=\"scan=3\">");
    EXPECT_EQ(TEST::CountOf(text, "accession=\"MS:1001141\""), 1u);  // intensity only with a reference
}

TEST_F(MzMLDocumentTest, ASpectrumWhoseCalibrationDoesNotConvertIsLeftOutAndNamesNoPrecursor)
{
    // The MS1 spectrum at position 0 has a calibration that does not convert its points: it gets no element and is
    // left out for the conversion to name. The enhanced records make it the parent of position 1, whose precursor
    // then refers to nothing and has no intensity; the element of position 3 refers to position 2.
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 4;
    config.msLevels = {1, 2};
    config.uncalibratedSpectra = {0};
    ConversionData data = MakeConversion(config, false);
    data.useEnhancedMSMS = true;
    data.msmsIndices.assign(4, 1);
    data.msmsPairsA = {{-1, 0}, {1, 0}, {-1, 0}, {3, 0}};

    const std::string text = Write(data);
    EXPECT_EQ(SchemaErrors(), "");
    ExpectSpectrumElements(text, {"scan=2", "scan=3", "scan=4"});
    EXPECT_EQ(Tags(text, "precursor"),
              (std::vector<std::string>{"<precursor>", "<precursor spectrumRef=\"scan=3\">"}));
    EXPECT_EQ(TEST::CountOf(text, "name=\"intensity of precursor ion\" value=\"-1.0\""), 1u);
    ASSERT_EQ(data.notConverted->Reasons().size(), 1u);
    EXPECT_EQ(data.notConverted->Reasons().front().positions, std::vector<std::uint32_t>{0});
    EXPECT_EQ(data.notConverted->Reasons().front().file, data.fullPath);
}

TEST(MzMLSpectrumElement, EnhancedChainReachesEveryPosition)
{
    // An MS3 spectrum at the end of a long list whose chain leads to positions 35000 and 0.
    constexpr std::size_t kCount = 40000;
    constexpr std::size_t kMs2 = 35000;
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = 1;
    config.msLevels = {1};
    const auto analysis = T::CreateTestAnalysis(config);
    KVRA::QADO::READ::SpectrumList one;
    analysis->GetSpectra(one);

    ConversionData data;
    data.analysisKind = 16;
    data.useEnhancedMSMS = true;
    data.spectra.assign(kCount, one.front());
    data.msmsIndices.assign(kCount, 7);
    data.precursorMasses.resize(kCount);
    for (std::size_t q = 0; q < kCount; ++q) {
        data.msmsPairsB.emplace_back(static_cast<std::int32_t>(q) + 1, 0);
    }
    data.msmsPairsA.assign(kCount, {-1, -1});
    data.msmsPairsA[kCount - 1] = data.msmsPairsB[kMs2];
    data.msmsPairsA[kMs2] = data.msmsPairsB[0];
    data.spectrumCount = static_cast<std::int32_t>(kCount);

    BuildMzMLSpectrumIndex(data);
    auto& state = GetMzMLState();
    state.writtenIds.resize(kCount);
    state.writtenIds[0] = "scan=1";
    state.writtenIds[kMs2] = "scan=35001";

    TEST::TempDir dir;
    const fs::path out = dir.Path() / "spectrum.txt";
    const int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    SetOutputDescriptor(fd);
    ControlledVocabulary ms("/nonexistent");
    ms.cvNamespace = "MS";
    ControlledVocabulary units("/nonexistent");
    units.cvNamespace = "UO";
    MzMLSpectrumInfo info;
    info.position = static_cast<std::int32_t>(kCount - 1);
    info.ordinal = static_cast<std::int32_t>(kCount);
    info.parentMasses = {500.0, 600.0};
    info.msLevel = 3;
    CXmlDocument document;
    WriteMzMLSpectrum(document, ms, units, one.front()->GetSpectrumReducedData(), info, data);
    ::close(fd);
    ResetWriterState();

    const std::string text = ReadFile(out);
    const auto precursors = Tags(text, "precursor");
    EXPECT_EQ(precursors, (std::vector<std::string>{"<precursor spectrumRef=\"scan=35001\">",
                                                    "<precursor spectrumRef=\"scan=1\">"}));
    // The chain is walked from the last parent mass to the first.
    EXPECT_EQ(AllBetween(text, "accession=\"MS:1000744\" name=\"\" value=\"", "\""),
              (std::vector<std::string>{"600.00000000", "500.00000000"}));
    EXPECT_EQ(TEST::CountOf(text, "accession=\"MS:1001141\""), 2u);
}

}  // namespace mz_ml_writer_test
