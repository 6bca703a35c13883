#pragma once
// Helpers of the XML writer tests: the conversion state of an in-memory analysis as the driver fills it,
// a document written to a temporary file the way the driver does it, schema validation with xmllint and
// decoding of Base64 big-endian arrays.

#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "marovex/ConversionData.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"
#include "testsupport/ProgramRuns.h"

namespace KVRA::MRV::TEST {

namespace TESTING = QADO::TESTING;

/// The state the driver builds for an analysis of `config` serving `spectra`.
inline ConversionData MakeConversionData(const TESTING::TestAnalysisConfig& config,
                                         std::vector<TESTING::TestSpectrum> spectra, bool profile)
{
    ConversionData data;
    data.analysis = TESTING::CreateTestAnalysis(config, std::move(spectra));
    data.fileName = "analysis.tqf";
    data.fullPath = "/data/run 1.d/analysis.tqf";
    data.inputSha1 = "0123456789abcdef0123456789abcdef01234567";
    data.sampleName = "Sample <1>";
    data.sampleDescription = "described & more";
    data.instrumentModel = "Zuno TOF-1";
    data.analyzer = "TOF";
    data.detectorAccession = "MS:1000253";
    data.ionSource = "ESI";
    data.acquisitionSoftware = "Acquire";
    data.acquisitionSoftwareVersion = "2.1";
    data.operatorFirstName = "Ann";
    data.operatorLastName = "Marie Smith";
    data.collisionEnergyParameterId = TESTING::kTestCollisionEnergyId;
    data.profile = profile;
    data.analysis->GetSpectra(data.spectra);
    const auto n = static_cast<std::int32_t>(data.spectra.size());
    for (std::int32_t i = 0; i < n; ++i) {
        data.spectrumIndices.push_back(i);
        data.msmsIndices.push_back(i + 1);
        data.msmsPairsB.emplace_back(i + 1, 0);
        data.msmsPairsA.emplace_back(i + 1, 0);
    }
    const QADO::READ::IQuickInfoPtr quickInfo = data.analysis->GetQuickInfo();
    if (quickInfo) {
        quickInfo->GetQuickInfoColumn11(data.column11Values);
        quickInfo->GetQuickInfoColumn3(data.spectrumFlags);
    }
    if (quickInfo && quickInfo->HasQuickInfoColumn13() == QADO::Available::Yes) {
        quickInfo->GetQuickInfoColumn13(data.precursorMasses);
    } else {
        for (const auto& spectrum : data.spectra) {
            std::vector<double> chain;
            spectrum->GetSpectrumParameter()->GetParentMasses(chain);
            data.precursorMasses.push_back(chain);
        }
    }
    if (data.column11Values.empty()) {
        data.column11Values.assign(data.spectra.size(), 0.0);
    }
    data.UpdateSpectrumCount();
    return data;
}

/// Writes the declaration line and runs the writer on a new file in `dir`, as the driver does.
inline std::string WriteDocument(const std::filesystem::path& file, ConversionData& data,
                                 const std::function<void(ConversionData&)>& writer)
{
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot create " + file.string());
    }
    SetOutputDescriptor(descriptor);
    data.outputPath = file.string();
    try {
        WriteLine(kXmlDeclaration);
        writer(data);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Empty when xmllint accepts the file under the schema, else its messages. Sets `skipped` when the
/// tool or the schema is missing. xmllint runs with the one time limit of the program runs.
inline std::string ValidateWithSchema(const std::filesystem::path& file, const std::string& schemaName, bool& skipped)
{
    const std::filesystem::path schema = std::filesystem::path("/usr/share/openms/SCHEMAS") / schemaName;
    skipped = !std::filesystem::exists(schema) ||
              testsupport::FinishProgram(testsupport::StartProgram("xmllint", "", "--version")).exitCode != 0;
    if (skipped) {
        return {};
    }
    const testsupport::ProgramRun run = testsupport::FinishProgram(
        testsupport::StartProgram("xmllint", "", "--noout --schema '" + schema.string() + "' '" + file.string() + "'"));
    if (run.exitCode == 0) {
        return {};
    }
    return run.output.empty() ? "xmllint failed" : run.output;
}

/// Big-endian 32- or 64-bit floating-point values of a Base64 text.
inline std::vector<double> DecodeBigEndianValues(const std::string& base64, bool precision64)
{
    std::string bytes;
    CryptoPP::StringSource source(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    const std::size_t width = precision64 ? 8 : 4;
    std::vector<double> values;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < width; ++k) {
            word = (word << 8) | static_cast<unsigned char>(bytes[at + k]);
        }
        if (precision64) {
            double value;
            std::memcpy(&value, &word, sizeof value);
            values.push_back(value);
        } else {
            const auto narrow = static_cast<std::uint32_t>(word);
            float value;
            std::memcpy(&value, &narrow, sizeof value);
            values.push_back(value);
        }
    }
    return values;
}

/// The values as the chosen precision stores them.
inline std::vector<double> AtPrecision(const std::vector<double>& values, bool precision64)
{
    std::vector<double> out;
    for (const double value : values) {
        out.push_back(precision64 ? value : static_cast<double>(static_cast<float>(value)));
    }
    return out;
}

/// The text between `open` and the next `close` after position `from`; npos-safe.
inline std::string Between(const std::string& text, const std::string& open, const std::string& close,
                           std::size_t& from)
{
    const std::size_t start = text.find(open, from);
    if (start == std::string::npos) {
        from = std::string::npos;
        return {};
    }
    const std::size_t end = text.find(close, start + open.size());
    from = end == std::string::npos ? std::string::npos : end + close.size();
    return text.substr(start + open.size(), end - start - open.size());
}

/// Value of attribute `name` in the tag that starts at `tagStart`.
inline std::string AttributeOf(const std::string& text, std::size_t tagStart, const std::string& name)
{
    const std::size_t tagEnd = text.find('>', tagStart);
    const std::string key = " " + name + "=\"";
    const std::size_t at = text.find(key, tagStart);
    if (at == std::string::npos || at > tagEnd) {
        return {};
    }
    const std::size_t valueStart = at + key.size();
    return text.substr(valueStart, text.find('"', valueStart) - valueStart);
}

/// For its life, a machine settings store in `dir` names the installed vocabularies of the mzML export.
/// Available() is false when they are not installed (the test is then skipped).
class InstalledVocabularies {
public:
    explicit InstalledVocabularies(const std::filesystem::path& dir)
    {
        const std::filesystem::path cv = "/usr/share/openms/CV";
        m_available = std::filesystem::exists(cv / "psi-ms.obo") && std::filesystem::exists(cv / "unit.obo");
        const std::filesystem::path store = dir / "registry-machine.ini";
        std::ofstream(store) << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:" << (cv / "psi-ms.obo").string()
                             << "\nUO=sz:" << cv.string() << "\n";
        m_store.emplace("MAROVEX_REGISTRY_MACHINE", store.string());
    }

    bool Available() const { return m_available; }

private:
    bool m_available = false;
    std::optional<testsupport::ScopedEnv> m_store;
};

/// A writer test: fresh process-wide state with a recording logger, and a temporary output file.
class XmlWriterTest : public WriterStateTest {
protected:
    explicit XmlWriterTest(const char* fileName) : file(dir.Path() / fileName) {}

    testsupport::TempDir dir;
    std::filesystem::path file;
};

}  // namespace KVRA::MRV::TEST
