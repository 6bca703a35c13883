// mzData 1.05: descriptive header, then one spectrum element per spectrum with its settings, precursors and
// the Base64 m/z and intensity arrays.

#include "ScanExport.h"

#include "marovex/ScanRecord.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "marovex/WriterDescriptions.h"
#include "marovex/Writers.h"
#include "qadoxml/XmlDocument.h"
#include "ztl/DateTime.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace KVRA::MRV {

namespace {

namespace READ = QADO::READ;
using QADO::CXmlDocument;

constexpr const char* kMzDataSchema = "http://psidev.sourceforge.net/ms/xml/mzdata/mzdata.xsd";
constexpr const char* kPsiOntology = "http://psidev.sourceforge.net/ontology/";

// Twenty-four characters hold any 64-bit value in decimal, since the longest, the minimum with its
// sign, has twenty. So to_chars always fits, and the digits are appended without a temporary
// string.
void AppendInteger(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// Written as it stands by ElementText::Attribute: plain text without a character to escape.
bool IsPlainAttributeValue(std::string_view value)
{
    // Both checks must pass for the text to be pasted between quotes unchanged. A value such as
    // "a<b" fails and is written through CvParam instead.
    return IsPlainXmlText(value) && value.find_first_of("&<>\"'") == std::string_view::npos;
}

// The base peak m/z text ("%.8f") as a number of one hundred-millionths, negative texts (even "-0.00000000")
// as -1 - that number: equal keys for equal texts only. False for a text of another form (NaN, INF, too many
// digits), which is then looked up as text.
bool FixedTextKey(std::string_view text, std::int64_t& key)
{
    // Example: "123.45678901" has its point at 3 and size 12 = 3 + 1 + 8, so its key is
    // 12345678901. "1.5" fails the size check.
    constexpr std::size_t kDecimals = 8;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    // A point at 0 means no integer digits. Capping the integer digits at ten keeps at most
    // eighteen digits, so the number below cannot overflow a 64-bit integer.
    if (point == 0 || point == std::string_view::npos || text.size() != point + 1 + kDecimals || point > 10) {
        return false;
    }
    std::int64_t number = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == point) {
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    // Negative texts map below zero, apart from every non-negative key. "-0.00000000" gives -1,
    // while "0.00000000" gives 0, and "-1.00000000" gives -100000001.
    key = negative ? -1 - number : number;
    return true;
}

// One precursor element of a spectrum. A spectrumRef of 0 names no parent spectrum.
struct PrecursorReference {
    double mz = 0.0;
    std::int32_t msLevel = 1;
    std::int32_t spectrumRef = 0;
};

class MzDataWriter {
public:
    MzDataWriter(ConversionData& data, bool rawFlag) : m_data(data), m_rawFlag(rawFlag) {}

    void Write();

private:
    void BuildSpectrumIndex();
    bool HasWritableSpectrum() const;
    void WriteHeader();
    void WriteSoftware();
    /// Writes the spectrum; false, with nothing written, when its calibration does not convert its values (the
    /// spectrum is then left out, LeaveOutUncalibrated).
    bool WriteSpectrum(const std::shared_ptr<READ::IMSSpectrumData>& data, std::int32_t acquisitionCount,
                       ScanRecord& record);
    std::vector<PrecursorReference> Precursors(const ScanRecord& record);
    std::int32_t BasePeakSpectrumId(const std::string& mzText);
    void AddBasePeak(const std::string& mzText, std::int32_t id);
    void WritePrecursor(const PrecursorReference& precursor, const ScanRecord& record);
    void AppendUserParam(std::string_view name, std::string_view value);
    void AppendArrayStart(const char* name, std::int32_t pointCount);

    void Open(const char* name);
    void Close(const char* name);
    void CvParam(const char* accession, const char* name, const std::string& value);
    void UserParam(const char* name, const std::string& value);

    // A position past the table yields 0, the same as an empty entry.
    std::int32_t IdAt(std::size_t position) const
    {
        return position < m_positionIds.size() ? m_positionIds[position] : 0;
    }

    ConversionData& m_data;
    bool m_rawFlag;
    CXmlDocument m_document;
    ScanRecord m_record;          ///< the spectrum being written, renewed per spectrum
    std::vector<std::int32_t> m_positionIds;       ///< spectrum id per position, 0 for an empty entry
    std::vector<std::size_t> m_idPositions;        ///< position per id - 1
    /// Base peak m/z (FixedTextKey of its text) -> id of the last spectrum with it; filled from m_basePeaks only
    /// when a precursor looks for one, so a run without precursors builds no index.
    std::unordered_map<std::int64_t, std::int32_t> m_basePeakSpectrumIds;
    std::vector<std::pair<std::int64_t, std::int32_t>> m_basePeaks;  ///< (key, id) in writing order
    std::size_t m_indexedBasePeaks = 0;                               ///< entries of m_basePeaks in the index
    /// Base peak m/z texts without a FixedTextKey -> id of the last spectrum with it.
    std::unordered_map<std::string, std::int32_t> m_otherBasePeakSpectrumIds;
    std::int32_t m_spectrumCount = 0;  ///< the number of spectra to export
    std::string m_block;               ///< lines of the spectrum being written, reused
    /// Spectra (positions) whose parent MayNameParent refused.
    std::vector<std::size_t> m_withoutParent;
    UnwrittenSpectra m_unwritten;
};

void MzDataWriter::Open(const char* name)
{
    WriteOpeningTag(name);
}

void MzDataWriter::Close(const char* name)
{
    WriteClosingTag(name);
}

void MzDataWriter::CvParam(const char* accession, const char* name, const std::string& value)
{
    ElementText("cvParam")
        .Attribute("cvLabel", "PSI")
        .Attribute("accession", accession)
        .Attribute("name", name)
        .Attribute("value", value)
        .Flush();
}

void MzDataWriter::UserParam(const char* name, const std::string& value)
{
    ElementText("userParam").Attribute("name", name).Attribute("value", value).Flush();
}

void MzDataWriter::BuildSpectrumIndex()
{
    // Ids are 1-based and given only to non-empty entries, in order. For spectra [A, null, B],
    // m_positionIds is {1, 0, 2} and m_idPositions is {0, 2}.
    m_positionIds.assign(m_data.spectra.size(), 0);
    m_idPositions.clear();
    for (std::size_t i = 0; i < m_data.spectra.size(); ++i) {
        if (m_data.spectra[i]) {
            m_idPositions.push_back(i);
            m_positionIds[i] = static_cast<std::int32_t>(m_idPositions.size());
        }
    }
}

bool MzDataWriter::HasWritableSpectrum() const
{
    for (const READ::IMSSpectrumPtr& spectrum : m_data.spectra) {
        // Stops at the first entry ExportedData accepts. Write calls this before the header, so a
        // run with nothing to export throws before any output.
        if (ExportedData(spectrum, m_data.profile)) {
            return true;
        }
    }
    return false;
}

void MzDataWriter::WriteSoftware()
{
    m_document.AddElem("software");
    // The time stamped is when the header is written, before any spectrum is converted.
    m_document.AddAttrib("completionTime", ZTL::GENERIC::CDateTimeTZI::NowLocal().GetISOString(true));
    WriteOpenTag(m_document);
    m_document.AddElem("name", kConverterName);
    FlushElement(m_document);
    m_document.AddElem("version", kConverterVersion);
    FlushElement(m_document);
    Close("software");
}

void MzDataWriter::WriteHeader()
{
    m_document.AddElem("mzData");
    m_document.AddAttrib("xsi:noNamespaceSchemaLocation", kMzDataSchema);
    m_document.AddAttrib("version", "1.05");
    m_document.AddAttrib("xmlns:xsi", kSchemaInstanceNamespace);
    m_document.AddAttrib("accessionNumber", "1");
    WriteOpenTag(m_document);

    m_document.AddElem("cvLookup");
    m_document.AddAttrib("cvLabel", "PSI");
    m_document.AddAttrib("fullName", "The PSI Ontology");
    m_document.AddAttrib("version", "1.4.0");
    m_document.AddAttrib("address", kPsiOntology);
    FlushElement(m_document);

    Open("description");
    Open("admin");
    m_document.AddElem("sampleName", m_data.sampleName);
    FlushElement(m_document);
    if (!m_data.sampleDescription.empty()) {
        Open("sampleDescription");
        UserParam("sampleDescription", m_data.sampleDescription);
        Close("sampleDescription");
    }
    Open("sourceFile");
    m_document.AddElem("nameOfFile", SourceFileName(m_data));
    FlushElement(m_document);
    const std::string& source = SourceFilePath(m_data);
    // The directory keeps its trailing separator. For "data/run1.d", lastSeparator is 4 and the
    // directory is "data/". A path without a separator yields an empty directory.
    const std::size_t lastSeparator = source.find_last_of("\\/");
    const std::string directory =
        lastSeparator == std::string::npos ? std::string() : source.substr(0, lastSeparator + 1);
    m_document.AddElem("pathToFile", PathToFileURI(directory));
    FlushElement(m_document);
    m_document.AddElem("fileType", JoinWithBlank(m_data.acquisitionSoftware, m_data.acquisitionSoftwareVersion));
    FlushElement(m_document);
    Close("sourceFile");
    Open("contact");
    m_document.AddElem("name", JoinWithBlank(m_data.operatorFirstName, m_data.operatorLastName));
    FlushElement(m_document);
    m_document.AddElem("institution", m_data.contactOrganization);
    FlushElement(m_document);
    Close("contact");
    Close("admin");

    Open("instrument");
    m_document.AddElem("instrumentName", m_data.instrumentModel);
    FlushElement(m_document);
    Open("source");
    CvParam("PSI:1000008", "IonizationType", m_data.ionSource);
    Close("source");
    m_document.AddElem("analyzerList");
    // The count is fixed at 1 because exactly one analyzer element follows.
    m_document.AddAttrib("count", "1");
    WriteOpenTag(m_document);
    Open("analyzer");
    CvParam("PSI:1000010", "AnalyzerType", m_data.analyzer);
    Close("analyzer");
    Close("analyzerList");
    Open("detector");
    CvParam("PSI:1000026", "DetectorType", m_data.detectorAccession);
    Close("detector");
    Close("instrument");

    // The schema allows one software element; a recalibration is told by the processing method below.
    Open("dataProcessing");
    WriteSoftware();
    Open("processingMethod");
    // The same m_data.profile flag makes Write read raw rather than reduced data, so the declared
    // peak processing matches the arrays written.
    CvParam("PSI:1000035", "PeakProcessing", m_data.profile ? "ContinuumMassSpectrum" : "CentroidMassSpectrum");
    // The recalibration time is written only when ClaimsRecalibration holds.
    if (m_data.ClaimsRecalibration()) {
        UserParam("recalibrationTime", m_data.recalibrationTime);
    }
    Close("processingMethod");
    Close("dataProcessing");
    Close("description");
}

// Fixed-form texts are only queued, in writing order, and indexed when a precursor first asks.
// Other texts go into their map at once, where a later spectrum with the same text overwrites the
// earlier id.
void MzDataWriter::AddBasePeak(const std::string& mzText, std::int32_t id)
{
    std::int64_t key = 0;
    if (FixedTextKey(mzText, key)) {
        m_basePeaks.emplace_back(key, id);
    } else {
        m_otherBasePeakSpectrumIds[mzText] = id;
    }
}

// Returns 0 when no base peak added so far has this exact text. Precursor masses are formatted
// with FormatDouble, as base peaks are, so equal values give equal texts.
std::int32_t MzDataWriter::BasePeakSpectrumId(const std::string& mzText)
{
    std::int64_t key = 0;
    if (!FixedTextKey(mzText, key)) {
        const auto found = m_otherBasePeakSpectrumIds.find(mzText);
        return found != m_otherBasePeakSpectrumIds.end() ? found->second : 0;
    }
    if (m_basePeakSpectrumIds.empty()) {
        // Reserved once, on the first fixed-form lookup, with one slot per spectrum entry, since
        // each spectrum adds at most one base peak.
        m_basePeakSpectrumIds.reserve(m_data.spectra.size());
    }
    // Catches the index up with the entries queued since the last lookup. m_indexedBasePeaks
    // persists, so each entry is inserted once over the whole run. Entries are inserted in order,
    // so for a repeated key the last spectrum's id wins.
    for (; m_indexedBasePeaks < m_basePeaks.size(); ++m_indexedBasePeaks) {
        const auto& [indexKey, id] = m_basePeaks[m_indexedBasePeaks];
        m_basePeakSpectrumIds[indexKey] = id;
    }
    const auto found = m_basePeakSpectrumIds.find(key);
    return found != m_basePeakSpectrumIds.end() ? found->second : 0;
}

std::vector<PrecursorReference> MzDataWriter::Precursors(const ScanRecord& record)
{
    const std::vector<double>& parents = record.parentMasses;
    const auto n = static_cast<std::int32_t>(parents.size());
    std::vector<PrecursorReference> precursors;
    precursors.reserve(parents.size());
    // record.position is the spectrum's index in m_data.spectra, which is the index into the
    // enhanced MS/MS tables.
    const auto i = static_cast<std::size_t>(record.position);
    // The enhanced path is taken only when both tables reach this position. Otherwise parents are
    // matched by base peak text.
    const bool enhanced = m_data.useEnhancedMSMS && i < m_data.msmsIndices.size() &&
                          i < m_data.msmsPairsA.size();
    if (!enhanced) {
        for (std::int32_t k = 0; k < n; ++k) {
            // Parents are taken in stored order with msLevel k + 1. For parents {500.2, 300.1},
            // the first precursor gets msLevel 1 and the second gets 2.
            PrecursorReference precursor{parents[static_cast<std::size_t>(k)], k + 1, 0};
            precursor.spectrumRef = BasePeakSpectrumId(FormatDouble(precursor.mz));
            if (precursor.spectrumRef > 0) {
                // Every spectrum before this one was read: the spectra left out among them are known.
                m_unwritten.UpdateLeftOut(m_data);
            }
            // MayNameParent receives the parent's position and this one. On refusal the reference
            // is dropped, and this position is recorded once per refused parent for
            // WarnOfUnknownParents.
            if (precursor.spectrumRef > 0 &&
                !MayNameParent(m_data, m_idPositions[static_cast<std::size_t>(precursor.spectrumRef) - 1], i)) {
                precursor.spectrumRef = 0;
                m_withoutParent.push_back(i);
            }
            precursors.push_back(precursor);
        }
        return precursors;
    }

    // Candidates: the spectra of the same enhanced MS/MS record, with their pair B.
    std::vector<std::size_t> candidates;
    // Candidates are every position sharing this spectrum's msmsIndices value, this spectrum
    // included. Only positions that also have a pair B are considered.
    for (std::size_t c = 0; c < m_data.msmsIndices.size() && c < m_data.msmsPairsB.size(); ++c) {
        if (m_data.msmsIndices[c] == m_data.msmsIndices[i]) {
            candidates.push_back(c);
        }
    }
    // The chain starts from this spectrum's pair A. The candidate whose pair B equals it is the
    // parent, and that parent's pair A becomes the key for the next level up.
    Int32Pair parentKey = m_data.msmsPairsA[i];
    for (std::int32_t k = 0; k < n; ++k) {
        // Parents are written last first. For n = 2, the first precursor is parents[1] with
        // msLevel 2, then parents[0] with msLevel 1, unless a found parent overrides the level.
        PrecursorReference precursor{parents[static_cast<std::size_t>(n - 1 - k)], n - k, 0};
        // A key whose first value is -1 or 0 ends the chain. Every remaining precursor then keeps
        // spectrumRef 0.
        if (parentKey.first != -1 && parentKey.first != 0) {
            for (const std::size_t c : candidates) {
                if (m_data.msmsPairsB[c] == parentKey) {
                    // IdAt gives 0 if the candidate's entry is empty, so the reference is left out
                    // as if no parent were found.
                    precursor.spectrumRef = IdAt(c);
                    precursor.msLevel = c < m_data.precursorMasses.size()
                                            ? static_cast<std::int32_t>(m_data.precursorMasses[c].size()) + 1
                                            : 1;
                    // A parent without a pair A yields {-1, -1}, which stops the search for the
                    // levels above it.
                    parentKey = c < m_data.msmsPairsA.size() ? m_data.msmsPairsA[c] : Int32Pair{-1, -1};
                    break;
                }
            }
        }
        precursors.push_back(precursor);
    }
    return precursors;
}

void MzDataWriter::WritePrecursor(const PrecursorReference& precursor, const ScanRecord& record)
{
    ElementText("precursor")
        .Attribute("msLevel", precursor.msLevel)
        .Attribute("spectrumRef", precursor.spectrumRef)
        .WriteOpen();
    Open("ionSelection");
    CvParam("PSI:1000040", "MassToChargeRatio", FormatFixed(precursor.mz, 6));
    // The bounds check keeps an out-of-range id from indexing m_idPositions. The precursor
    // intensity comes from the parent's reduced data at the precursor m/z.
    if (precursor.spectrumRef > 0 && static_cast<std::size_t>(precursor.spectrumRef) <= m_idPositions.size()) {
        const std::size_t parentPosition = m_idPositions[static_cast<std::size_t>(precursor.spectrumRef) - 1];
        const READ::IMSSpectrumPtr& parent = m_data.spectra[parentPosition];
        std::string intensity;
        GetPrecursorValues(intensity, precursor.mz, parent->GetSpectrumReducedData());
        UserParam("precursorIntensity", intensity);
    }
    Close("ionSelection");
    Open("activation");
    // Only a positive collision energy is written. Otherwise the activation element stays empty.
    if (record.collisionEnergy > 0.0) {
        CvParam("PSI:1000045", "Collision Energy", TruncatedEnergyText(record.collisionEnergy));
    }
    Close("activation");
    Close("precursor");
}

void MzDataWriter::AppendUserParam(std::string_view name, std::string_view value)
{
    // The text of UserParam(name, value) for a name and value of plain text that needs no escaping.
    m_block += "<userParam name=\"";
    // Name and value are appended unescaped. The callers pass fixed names and FormatDouble texts.
    m_block += name;
    m_block += "\" value=\"";
    m_block += value;
    m_block += "\"/>\r\n";
}

void MzDataWriter::AppendArrayStart(const char* name, std::int32_t pointCount)
{
    // WriteArray's lines before the Base64 text.
    m_block += '<';
    m_block += name;
    m_block += ">\r\n<data precision=\"";
    m_block += GetPrecision64() ? "64" : "32";
    m_block += "\" endian=\"big\" length=\"";
    // The length attribute is the point count, not the byte count of the array.
    AppendInteger(m_block, pointCount);
    m_block += "\">";
}

bool MzDataWriter::WriteSpectrum(const std::shared_ptr<READ::IMSSpectrumData>& data, std::int32_t acquisitionCount,
                                 ScanRecord& record)
{
    LogSpectrumProgress(GetGlobalLogger(), record.id, m_spectrumCount);
    std::string unused;
    // The text outputs of EncodePeaksBase64 are discarded. It fills record.mz, record.intensities
    // and record.pointCount, and returns a fault when the calibration does not convert the values.
    if (const UncalibratedValues fault =
            EncodePeaksBase64(unused, unused, unused, record.mz, record.intensities, record.pointCount, data,
                              m_rawFlag, m_data.useRecalibratedSpectra, record.calibrator,
                              PeakTexts::Arrays | PeakTexts::Deferred)) {
        // Nothing of the spectrum is written yet.
        LeaveOutUncalibrated(m_data, static_cast<std::size_t>(record.position), *fault);
        return false;
    }

    // The lines of a spectrum are composed into one text, the bytes Open/Close/CvParam/UserParam give them: only
    // the numbers vary, and number texts are plain and need no escaping. The scan mode text and the precursors go
    // through the element writers.
    std::string& block = m_block;
    // Clearing keeps the buffer's capacity, so later spectra reuse the memory.
    block.clear();
    block += "<spectrum id=\"";
    AppendInteger(block, record.id);
    block += "\">\r\n<spectrumDesc>\r\n<spectrumSettings>\r\n<acqSpecification spectrumType=\"";
    block += m_data.profile ? "continuous" : "discrete";
    block += "\" methodOfCombination=\"sum\" count=\"";
    AppendInteger(block, acquisitionCount);
    block += "\">\r\n<acquisition acqNumber=\"1\"/>\r\n</acqSpecification>\r\n<spectrumInstrument msLevel=\"";
    AppendInteger(block, record.msLevel);
    if (!record.mz.empty()) {
        block += "\" mzRangeStart=\"";
        AppendDouble(block, record.mz.front());
        block += "\" mzRangeStop=\"";
        AppendDouble(block, record.mz.back());
    }
    block += "\">\r\n";
    // Polarity 0 writes "+", 1 writes "-", and any other value writes no Polarity parameter.
    if (record.polarity == 0 || record.polarity == 1) {
        block += record.polarity == 0
                     ? "<cvParam cvLabel=\"PSI\" accession=\"PSI:1000037\" name=\"Polarity\" value=\"+\"/>\r\n"
                     : "<cvParam cvLabel=\"PSI\" accession=\"PSI:1000037\" name=\"Polarity\" value=\"-\"/>\r\n";
    }
    if (IsPlainAttributeValue(record.scanModeText)) {
        block += "<cvParam cvLabel=\"PSI\" accession=\"PSI:1000036\" name=\"ScanMode\" value=\"";
        block += record.scanModeText;
        block += "\"/>\r\n";
    } else {
        // The text composed so far is flushed first, so the escaped parameter written by CvParam
        // lands in document order.
        WriteToOutput(block);
        block.clear();
        CvParam("PSI:1000036", "ScanMode", record.scanModeText);
    }
    block += "<cvParam cvLabel=\"PSI\" accession=\"PSI:1000038\" name=\"TimeInMinutes\" value=\"";
    block += FormatMinutes(record.retentionTime);
    block += "\"/>\r\n";
    // Base peak and total ion current as FindBasePeakAndTotal gives them, taken while the points were packed.
    const PackedPeaks packed = PackedPeakBytes();
    std::string basePeakMz;
    std::string basePeakIntensity;
    // For an empty spectrum, both base peak texts stay empty and are written as empty values.
    // packed.basePeak is not used, and no base peak entry is added.
    if (!record.mz.empty()) {
        basePeakMz = FormatDouble(record.mz[packed.basePeak]);
        basePeakIntensity = FormatDouble(record.intensities[packed.basePeak]);
    }
    const double total = packed.total;
    AppendUserParam("basePeakMz", basePeakMz);
    AppendUserParam("basePeakIntensity", basePeakIntensity);
    if (!basePeakMz.empty()) {
        // The base peak is added before this spectrum's own precursors are resolved, so their
        // lookups include it.
        AddBasePeak(basePeakMz, record.id);
    }
    block += "<userParam name=\"totIonCurrent\" value=\"";
    AppendDouble(block, total);
    block += "\"/>\r\n</spectrumInstrument>\r\n</spectrumSettings>\r\n";

    if (!record.parentMasses.empty()) {
        // ElementText writes straight to the output, so the pending block must be written first to
        // keep the order.
        WriteToOutput(block);
        block.clear();
        // The count matches the list written, since Precursors returns one reference per parent
        // mass.
        ElementText("precursorList").Attribute("count", static_cast<int>(record.parentMasses.size())).WriteOpen();
        for (const PrecursorReference& precursor : Precursors(record)) {
            WritePrecursor(precursor, record);
        }
        Close("precursorList");
    }
    block += "</spectrumDesc>\r\n";
    // Encoded into the output only now: the precursors above read other spectra's data, not these bytes.
    AppendArrayStart("mzArrayBinary", record.pointCount);
    WriteToOutput(block);
    // The packed bytes go straight to Base64 output, without building the array text in memory.
    WriteBase64ToOutput(packed.mz.data(), packed.mz.size());
    block.clear();
    block += "</data>\r\n</mzArrayBinary>\r\n";
    AppendArrayStart("intenArrayBinary", record.pointCount);
    WriteToOutput(block);
    WriteBase64ToOutput(packed.intensities.data(), packed.intensities.size());
    WriteToOutput("</data>\r\n</intenArrayBinary>\r\n</spectrum>\r\n");
    return true;
}

void MzDataWriter::Write()
{
    // Output stays buffered for the whole Write. SetDoc starts the document over before the
    // header.
    const BufferedOutput buffered;
    m_document.SetDoc();
    // Checked before the header, so a run with nothing to export writes nothing.
    if (!HasWritableSpectrum()) {
        ThrowNoSpectrumToWrite(m_data, "mzData");
    }
    WriteHeader();
    BuildSpectrumIndex();
    // The announced count includes empty entries. It is corrected after the loop.
    m_spectrumCount = static_cast<std::int32_t>(m_data.spectra.size());
    LogThroughGlobal("Converting " + std::to_string(m_spectrumCount) + " spectra to mzData...", LogInfo);
    m_document.AddElem("spectrumList");
    m_document.AddAttrib("count", m_spectrumCount);
    // The position of the spectrumList opening tag is kept so CorrectWrittenCount can rewrite its
    // count in place. For example, 10 entries with 2 unwritten become a count of 8.
    const std::int64_t listPosition = GetOutputPosition();
    WriteOpenTag(m_document);

    for (std::size_t i = 0; i < m_data.spectra.size(); ++i) {
        const READ::IMSSpectrumPtr& spectrum = m_data.spectra[i];
        // An empty entry has no id and counts as unwritten.
        if (!spectrum) {
            m_unwritten.Add(i);
            continue;
        }
        ScanRecord& record = m_record;
        // The one m_record is reset for each spectrum, so no value from the previous spectrum
        // carries over.
        record.Renew();
        record.id = m_positionIds[i];
        record.position = static_cast<std::int32_t>(i);
        const READ::IMSSpectrumParameterPtr parameter = spectrum->GetSpectrumParameter();
        if (parameter) {
            parameter->GetParentMasses(record.parentMasses);
            parameter->GetPolarity(record.polarity);
            parameter->GetRetentionTime(record.retentionTime);
            // The MS level is one more than the number of parent masses. Without a parameter, the
            // values Renew set are kept.
            record.msLevel = static_cast<std::uint16_t>(record.parentMasses.size() + 1);
            GetScanModeText(record.scanModeText, parameter);
            record.collisionEnergy = CollisionEnergyOf(parameter, m_data.collisionEnergyParameterId);
            if (m_data.useRecalibratedSpectra) {
                // A calibrator is chosen only when recalibrated spectra are asked for. Otherwise
                // record.calibrator keeps its renewed value.
                record.calibrator = ChooseCalibrator(parameter, m_data.calibratorReader, AnalysisIndexOf(m_data, i));
            }
        }
        if (m_data.profile) {
            const READ::IMSSpectrumRawDataPtr data = spectrum->GetSpectrumRawData();
            if (!data) {
                m_unwritten.Add(i);
                continue;
            }
            std::int32_t acquisitionCount = 1;
            // acquisitionCount stays 1 unless GetRawDataFlag sets it. It becomes the count
            // attribute of acqSpecification.
            data->GetRawDataFlag(acquisitionCount);
            if (!WriteSpectrum(data, acquisitionCount, record)) {
                m_unwritten.Add(i);
            }
        } else {
            const READ::IMSSpectrumReducedDataPtr data = spectrum->GetSpectrumReducedData();
            // Centroid spectra use the reduced data, with an acquisition count of 1.
            if (!data || !WriteSpectrum(data, 1, record)) {
                m_unwritten.Add(i);
            }
        }
    }
    // By this point the header and list opening are already written. The throw still happens, for
    // example when every entry was empty or left out.
    if (m_unwritten.Positions().size() == m_data.spectra.size()) {
        // Every spectrum was left out where its values were converted.
        ThrowNoSpectrumToWrite(m_data, "mzData");
    }
    WarnOfUnwrittenSpectra(m_data, m_unwritten.Positions());
    WarnOfUnknownParents(m_data, m_withoutParent);
    // The count announced before the spectra were read is made true.
    CorrectWrittenCount(listPosition, "spectrumList", "count", m_data.spectra.size(),
                        m_data.spectra.size() - m_unwritten.Positions().size());
    Close("spectrumList");
    Close("mzData");
    FlushOutput();
}

}  // namespace

void WriteMzDataFile(ConversionData& data, const bool& rawFlag)
{
    // Each call builds a fresh writer, so no index or base peak state carries between files.
    MzDataWriter(data, rawFlag).Write();
}

}  // namespace KVRA::MRV
