/*
 * Builds the cvParam and userParam elements for the mzML writers and maps the converter's texts
 * and codes to PSI-MS accessions. Each cvParam writer starts the element through StartCvParam,
 * adds the value and unit attributes it needs, and then flushes it, so attributes always come out
 * in that order. Lookups use exact, case-sensitive matches with a generic accession as fallback.
 * GetInstrumentModelAccession combines the lookups into the terms of the instrument configuration.
 */
#include "marovex/MzMLWriter.h"
#include "marovex/WriterCommon.h"
#include "marovex/WriterDescriptions.h"

#include "qadohelper/FormatDetection.h"
#include "qadoxml/XmlDocument.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace KVRA::MRV {

namespace {

// Leaves the element open for more attributes; each writer here ends it with FlushElement. The
// name attribute is whatever the vocabulary's Lookup gives for the accession.
void StartCvParam(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary, const std::string& accession)
{
    document.AddElem("cvParam");
    document.AddAttrib("cvRef", vocabulary.cvNamespace);
    document.AddAttrib("accession", accession);
    document.AddAttrib("name", vocabulary.Lookup(accession));
}

// A linear search that returns the second text of the first row whose key equals the input
// exactly, otherwise the fallback. For example, "esi" or "ESI " matches nothing.
template <std::size_t N>
std::string FindAccession(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                          const std::string& key, std::string_view fallback)
{
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == key; });
    return std::string(it == table.end() ? fallback : it->second);
}

// Because matching is exact, "AP MALDI" and "MALDI" never match each other's rows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kIonSources{{
    {"ESI", "MS:1000073"},
    {"APCI", "MS:1000070"},
    {"APPI", "MS:1000382"},
    {"AP MALDI", "MS:1000239"},
    {"MALDI", "MS:1000075"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAnalyzers{{
    {"TOF", "MS:1000084"},
    {"Quadrupole TOF", "MS:1000081"},
    {"FT-ICR", "MS:1000079"},
    {"Quadrupole Ion Trap", "MS:1000264"},
}};

}  // namespace

bool IsKnownInstrumentModel(const std::string& model)
{
    // Every model the instrument description names is described by the generic model term, with the
    // name as its value.
    const auto& table = InstrumentModelTable();
    // The model must equal an entry's model text exactly, including case and spaces.
    return std::any_of(table.begin(), table.end(),
                       [&](const InstrumentModelEntry& entry) { return model == entry.model; });
}

void WriteCvParamNoValue(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary,
                         const std::string& accession)
{
    StartCvParam(document, vocabulary, accession);
    FlushElement(document);
}

void WriteCvParam(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary, const std::string& accession,
                  const std::string& value)
{
    StartCvParam(document, vocabulary, accession);
    document.AddAttrib("value", value);
    FlushElement(document);
}

void WriteCvParamWithUnit(QADO::CXmlDocument& document, const ControlledVocabulary& vocabulary,
                          const ControlledVocabulary& unitVocabulary, const std::string& accession,
                          const std::string& unitAccession, const std::string& value)
{
    StartCvParam(document, vocabulary, accession);
    document.AddAttrib("value", value);
    document.AddAttrib("unitCvRef", unitVocabulary.cvNamespace);
    document.AddAttrib("unitAccession", unitAccession);
    document.AddAttrib("unitName", unitVocabulary.Lookup(unitAccession));
    FlushElement(document);
}

void WriteUserParam(QADO::CXmlDocument& document, const std::string& name, const std::string& value)
{
    document.AddElem("userParam");
    document.AddAttrib("name", name);
    document.AddAttrib("value", value);
    FlushElement(document);
}

std::string GetIonSourceAccession(const std::string& ionSource)
{
    // Any source text not in the table, including empty text, gives the fallback accession.
    return FindAccession(kIonSources, ionSource, "MS:1000008");
}

std::string GetAnalyzerAccession(const std::string& analyzer)
{
    // Any analyzer text not in the table, including empty text, gives the fallback accession.
    return FindAccession(kAnalyzers, analyzer, "MS:1000443");
}

std::string GetActivationAccession(std::int32_t activationCode)
{
    // Codes are compared as whole values: anything other than the five listed, such as 0, 16 or a
    // combined value like 3, gives the generic dissociation term.
    switch (activationCode) {
    case 1:
        return "MS:1000433";
    case 2:
        return "MS:1000598";
    case 64:
        return "MS:1000282";
    case 128:
        return "MS:1000250";
    case 256:
        return "MS:1000262";
    default:
        return "MS:1000044";
    }
}

void GetInstrumentTypeAccession(std::string& accession, const std::string& instrumentIdText,
                                const std::string& instrumentModel)
{
    // No instrument code has a model term of its own: every code gives the generic model term.
    accession = kGenericInstrumentModelAccession;
}

InstrumentConfigurationTerms GetInstrumentModelAccession(const ConversionData& data)
{
    InstrumentConfigurationTerms terms;
    // For an unknown model, modelAccession stays empty. WriteInstrumentConfiguration then writes
    // the generic model term with the instrument description instead of the model name.
    if (IsKnownInstrumentModel(data.instrumentModel)) {
        GetInstrumentTypeAccession(terms.modelAccession, data.instrumentIdText, data.instrumentModel);
    }
    // The detector accession is copied as given, with no lookup or fallback.
    terms.detectorAccession = data.detectorAccession;
    terms.instrumentDescription = data.instrumentTypeText;
    terms.ionSourceAccession = GetIonSourceAccession(data.ionSource);
    terms.analyzerAccession = GetAnalyzerAccession(data.analyzer);
    return terms;
}

SourceFileTerms GetSourceFileTerms(std::int32_t analysisKind, bool fileIds)
{
    // Only these three kinds get terms. Any other kind returns empty texts, and
    // WriteFileDescription then writes neither term.
    switch (analysisKind) {
    case QADO::kFormatKorin:
    case QADO::kFormatTQF:
    case QADO::kFormatZEK:
        // "file=..." ids: single peak list format; "scan=N" ids: scan number only format.
        return {fileIds ? "MS:1000775" : "MS:1000776", "MS:1000560"};
    default:
        return {};
    }
}

}  // namespace KVRA::MRV
