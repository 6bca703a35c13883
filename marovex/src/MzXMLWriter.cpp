// Indexed mzXML 2.1: run header, scans nested by MS level, scan index with byte offsets, the index offset
// and the SHA-1 of the file up to its "<sha1>" tag.

#include "ScanExport.h"

#include "calibration/CalibratorCbxReader.h"
#include "marovex/FileDigest.h"
#include "marovex/ScanRecord.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "marovex/WriterDescriptions.h"
#include "marovex/Writers.h"
#include "platform/Platform.h"
#include "qadoxml/XmlDocument.h"
#include "ztl/PosixFile.h"

#include <cryptopp/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace KVRA::MRV {

namespace {

namespace READ = QADO::READ;
using QADO::Available;
using QADO::CXmlDocument;

constexpr const char* kMzXMLNamespace = "http://sashimi.sourceforge.net/schema_revision/mzXML_2.1";
/// What a calibration of a precursor converts (UncalibratedSpectrum).
constexpr const char* kPrecursorMz = "the precursor m/z";

/// One scan of the file in writing order; the scan number is the entry's position + 1.
struct ScanTableEntry {
    std::uint32_t level = 1;
    READ::IMSSpectrumPtr spectrum;
    std::size_t position = 0;  ///< position in ConversionData::spectra
};

struct ScanOffsetEntry {
    std::int32_t scanNumber = 0;
    std::int64_t offset = 0;
};

/// What stands for the input's SHA-1 in the document until it is known: as long as the digest's text.
const std::string kPendingSha1(40, '0');

/// Reads the first `length` bytes of the output (opened for reading and writing) into `take`, block by block.
template <class Take>
void ReadOutputPrefix(std::int64_t length, const std::string& outputPath, Take&& take)
{
    std::vector<CryptoPP::byte> buffer(1 << 16);
    const int descriptor = GetOutputDescriptor();
    std::int64_t offset = 0;
    while (offset < length) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length - offset, buffer.size()));
        const ssize_t got =
            ZTL::GENERIC::detail::ReadAt(descriptor, buffer.data(), wanted, static_cast<std::uint64_t>(offset));
        if (got != static_cast<ssize_t>(wanted)) {
            const std::string reason = got < 0 ? std::strerror(errno) : "file shorter than written";
            throw std::runtime_error("cannot read back the output file " + outputPath + ": " + reason);
        }
        take(buffer.data(), wanted);
        offset += got;
    }
}

class MzXMLWriter {
public:
    MzXMLWriter(ConversionData data, bool rawFlag) : m_data(std::move(data)), m_rawFlag(rawFlag)
    {
        m_data.useEnhancedMSMS = false;
    }

    void Write();

private:
    // Scan table.
    void BuildScanTree();
    void BuildScanTable();
    void FillScanRanges();
    void FillScanHierarchy();
    bool HasWritableScan() const;

    /// What the loop reads of a spectrum: its parameters and its data of the exported kind.
    struct LoadedSpectrum {
        READ::IMSSpectrumParameterPtr parameter;
        std::shared_ptr<READ::IMSSpectrumData> data;
    };
    /// The parameters and data of `spectrum`, at export position `position`: read now, or taken from what
    /// ReadSpectraBetween read ahead.
    LoadedSpectrum Load(std::size_t position, const READ::IMSSpectrumPtr& spectrum);
    /// The spectrum at export position `position` was read.
    void Met(std::size_t position);
    /// Before a precursor of the spectrum at export position `position` names the one at `parent`: the spectra
    /// between the two (export positions follow the spectrum numbers) that the loop has not read yet, which a scan
    /// table nested by MS level can place after it, are read ahead, and the spectra left out are brought up to date,
    /// so that MayNameParent knows of every damaged spectrum between them.
    void ReadSpectraBetween(std::size_t parent, std::size_t position);

    // Document parts.
    void WriteHeader();
    /// Writes the scan at table position `p`; false, with nothing written, when its calibration does not convert
    /// its values (the spectrum is then left out, LeaveOutUncalibrated).
    bool WriteScan(std::size_t p, const READ::IMSSpectrumParameterPtr& parameter,
                   const std::shared_ptr<READ::IMSSpectrumData>& data);
    /// The m/z of the last precursor of the scan at table position `p`, through the recalibration file when the
    /// recalibrated precursors are asked for; raises UncalibratedSpectrum when a calibration does not convert it.
    double PrecursorMz(std::size_t p, const READ::IMSSpectrumParameterPtr& parameter, const ScanRecord& record);
    void WritePrecursor(std::size_t p, double precursorMz);
    void CloseScansFrom(std::uint32_t level);
    void WriteIndex();
    void StartHashing();
    void WriteSha1();

    const std::vector<double>& Chain(std::size_t position) const;
    double Column11(std::size_t position) const;

    ConversionData m_data;
    bool m_rawFlag;
    CXmlDocument m_document;
    ScanRecord m_record;      ///< the scan being written, renewed per scan
    std::vector<ScanTableEntry> m_table;
    std::vector<ScanOffsetEntry> m_offsets;
    std::vector<std::uint32_t> m_openLevels;  ///< table levels of the scans opened and not yet closed
    /// Spectra (positions) whose parent scan MayNameParent refused.
    std::vector<std::size_t> m_withoutParent;
    UnwrittenSpectra m_unwritten;
    std::vector<bool> m_met;      ///< export positions whose spectra were read
    std::size_t m_metBelow = 0;   ///< every export position below it was read
    /// Spectra read ahead for a precursor (ReadSpectraBetween), held until the loop reaches them.
    std::map<std::size_t, LoadedSpectrum> m_readAhead;
    PrecursorLookup m_precursors;
    /// Line export: the data of the last scan written at each level, held while it may be a later scan's parent,
    /// so that the precursor lookup finds the parent's points where they were read (the module hands out the part
    /// it made while a holder keeps it) instead of reading its record from the file again.
    std::vector<std::shared_ptr<READ::IMSSpectrumData>> m_levelData;
    bool m_noParent = true;
    std::int64_t m_msRunPosition = 0;  ///< where the msRun tag with the announced scan count begins
    /// The SHA-1 of the file, computed beside the writer, which reads the file back as far as the tap saw its
    /// bytes go out, or on the writer's thread from the bytes the tap sees. Without the tap the whole file is read
    /// back at the end.
    std::optional<WrittenFileSha1> m_hash;
    std::optional<OutputTap> m_hashTap;
    std::uint64_t m_tapped = 0;  ///< the file's length once the bytes the tap saw last are written
    /// Where the placeholder of the input's SHA-1 stands while that is computed; -1 when none was written.
    std::int64_t m_inputSha1Position = -1;
};

const std::vector<double>& MzXMLWriter::Chain(std::size_t position) const
{
    static const std::vector<double> none;
    const auto& chains = GetMSnHistory().chains;
    return position < chains.size() ? chains[position] : none;
}

double MzXMLWriter::Column11(std::size_t position) const
{
    return position < m_data.column11Values.size() ? m_data.column11Values[position] : 0.0;
}

void MzXMLWriter::BuildScanTable()
{
    for (std::size_t i = 0; i < m_data.spectra.size(); ++i) {
        const READ::IMSSpectrumPtr& spectrum = m_data.spectra[i];
        std::vector<double> parentMasses;
        if (spectrum) {
            if (const READ::IMSSpectrumParameterPtr parameter = spectrum->GetSpectrumParameter()) {
                parameter->GetParentMasses(parentMasses);
            }
        }
        m_table.push_back({static_cast<std::uint32_t>(parentMasses.size() + 1), spectrum, i});
    }
}

void MzXMLWriter::FillScanRanges()
{
    const auto& links = GetMSnHistory().links;
    if (links.empty()) {
        return;
    }
    const auto level = static_cast<std::uint32_t>(Chain(links.front().first).size() + 1);
    for (const auto& [from, to] : links) {
        for (std::uint32_t x = from; x < to; ++x) {
            m_table.push_back({level, SpectrumAt(m_data, x), x});
        }
    }
}

void MzXMLWriter::FillScanHierarchy()
{
    struct Placed {
        ScanTableEntry entry;
        std::vector<double> parentMasses;
        double retentionTime = 0.0;
    };
    const auto& links = GetMSnHistory().links;
    if (links.empty()) {
        return;
    }
    std::vector<Placed> list;
    auto level = static_cast<std::uint32_t>(Chain(links.front().first).size() + 1);
    std::pair<std::uint32_t, std::uint32_t> previous{0, 0};
    for (const auto& [from, to] : links) {
        for (std::uint32_t x = from; x < to; ++x) {
            if (Column11(x) > 0.0) {
                continue;
            }
            const std::vector<double>& chain = Chain(x);
            auto position = list.begin();
            // Behind the parent: the entry of the previous depth whose chain starts this one.
            for (std::uint32_t p = previous.first; p < previous.second; ++p) {
                const std::vector<double>& parentChain = Chain(p);
                if (Column11(p) > 0.0 || parentChain.size() > chain.size() ||
                    !std::equal(parentChain.begin(), parentChain.end(), chain.begin())) {
                    continue;
                }
                position = std::find_if(position, list.end(),
                                        [&](const Placed& placed) { return placed.parentMasses == parentChain; });
                if (position != list.end()) {
                    ++position;
                }
                break;
            }
            Placed placed;
            placed.entry = {level, SpectrumAt(m_data, x), x};
            if (placed.entry.spectrum) {
                if (const READ::IMSSpectrumParameterPtr parameter = placed.entry.spectrum->GetSpectrumParameter()) {
                    parameter->GetParentMasses(placed.parentMasses);
                    parameter->GetRetentionTime(placed.retentionTime);
                }
            }
            // Siblings in order of retention time, then of their last precursor m/z.
            while (position != list.end() && position->parentMasses.size() == chain.size()) {
                const bool earlier =
                    position->retentionTime < placed.retentionTime ||
                    (position->retentionTime == placed.retentionTime && !chain.empty() &&
                     !position->parentMasses.empty() && position->parentMasses.back() < chain.back());
                if (!earlier) {
                    break;
                }
                ++position;
            }
            list.insert(position, std::move(placed));
        }
        previous = {from, to};
        ++level;
    }
    for (Placed& placed : list) {
        m_table.push_back(std::move(placed.entry));
    }
}

void MzXMLWriter::BuildScanTree()
{
    m_table.reserve(m_data.spectra.size());
    MSnHistory& history = GetMSnHistory();
    history.chains.clear();
    history.links.clear();
    const READ::IQuickInfoPtr quickInfo = m_data.analysis ? m_data.analysis->GetQuickInfo() : nullptr;
    if (!quickInfo) {
        BuildScanTable();
        m_data.spectrumCount = static_cast<std::int32_t>(m_table.size());
        return;
    }
    if (quickInfo->HasQuickInfoColumn13() != Available::Yes) {
        m_data.UpdateSpectrumCount();
        BuildScanTable();
        return;
    }
    // The chains move to the history: this writer reads them there only.
    history.chains = std::move(m_data.precursorMasses);
    m_data.UpdateSpectrumCount();
    std::uint32_t i = 0;
    while (i < history.chains.size()) {
        if (Column11(i) > 0.0) {
            ++i;
            continue;
        }
        const std::uint32_t next = RebuildMSnHistory(i, m_data);
        if (i == 0 && next >= m_data.spectra.size()) {
            FillScanRanges();
        } else {
            FillScanHierarchy();
        }
        i = std::max(next, i + 1);
    }
}

bool MzXMLWriter::HasWritableScan() const
{
    for (const ScanTableEntry& entry : m_table) {
        if (entry.spectrum && entry.spectrum->GetSpectrumParameter() && ExportedData(entry.spectrum, m_data.profile)) {
            return true;
        }
    }
    return false;
}

MzXMLWriter::LoadedSpectrum MzXMLWriter::Load(std::size_t position, const READ::IMSSpectrumPtr& spectrum)
{
    Met(position);
    if (const auto ahead = m_readAhead.find(position); ahead != m_readAhead.end()) {
        LoadedSpectrum loaded = std::move(ahead->second);
        m_readAhead.erase(ahead);
        return loaded;
    }
    LoadedSpectrum loaded;
    loaded.parameter = spectrum->GetSpectrumParameter();
    loaded.data = ExportedData(spectrum, m_data.profile);
    return loaded;
}

void MzXMLWriter::Met(std::size_t position)
{
    if (position < m_met.size()) {
        m_met[position] = true;
    }
    while (m_metBelow < m_met.size() && m_met[m_metBelow]) {
        ++m_metBelow;
    }
}

void MzXMLWriter::ReadSpectraBetween(std::size_t parent, std::size_t position)
{
    // The loop reads the spectra in the order of their numbers but where the table nests deeper levels under
    // their parents: then only a few are still to come.
    const std::size_t last = std::min(std::max(parent, position), m_met.size());
    for (std::size_t q = std::max(m_metBelow, std::min(parent, position) + 1); q < last; ++q) {
        if (m_met[q]) {
            continue;
        }
        const READ::IMSSpectrumPtr spectrum = SpectrumAt(m_data, q);
        if (spectrum) {
            LoadedSpectrum& loaded = m_readAhead[q];
            loaded.parameter = spectrum->GetSpectrumParameter();
            loaded.data = ExportedData(spectrum, m_data.profile);
            if (!loaded.parameter || !loaded.data) {
                m_unwritten.ReadAhead();
            }
        }
        m_met[q] = true;
    }
    m_unwritten.UpdateLeftOut(m_data);
}

void MzXMLWriter::WriteHeader()
{
    m_document.AddElem("mzXML");
    m_document.AddAttrib("xmlns", kMzXMLNamespace);
    m_document.AddAttrib("xmlns:xsi", kSchemaInstanceNamespace);
    m_document.AddAttrib("xsi:schemaLocation",
                         std::string(kMzXMLNamespace) + " " + kMzXMLNamespace + "/mzXML_idx_2.1.xsd");
    WriteOpenTag(m_document);

    m_document.AddElem("msRun");
    m_document.AddAttrib("scanCount", m_data.spectrumCount);
    m_msRunPosition = GetOutputPosition();
    WriteOpenTag(m_document);

    m_document.AddElem("parentFile");
    m_document.AddAttrib("fileName", PathToFileURI(SourceFilePath(m_data)));
    m_document.AddAttrib("fileType", "RAWData");
    if (!m_data.inputSha1Task || m_data.inputSha1Task->Known()) {
        m_document.AddAttrib("fileSha1", InputSha1Of(m_data));
        FlushElement(m_document);
    } else {
        // The input is still being hashed: a placeholder of the digest's length stands in its place, so the scans
        // are written meanwhile; the digest is put in when the document is complete (WriteSha1), and the file's
        // own hash takes it in the placeholder's place.
        m_document.AddAttrib("fileSha1", kPendingSha1);
        const std::string text = GetMarkupText(m_document);
        m_document.SetDoc();
        m_inputSha1Position = GetOutputPosition() + static_cast<std::int64_t>(text.rfind(kPendingSha1));
        if (m_hash) {
            m_hash->Replace(static_cast<std::uint64_t>(m_inputSha1Position), kPendingSha1.size(),
                            m_data.inputSha1Task->Result());
        }
        WriteLine(text);
    }

    m_document.AddElem("msInstrument");
    const std::pair<const char*, const std::string*> descriptions[] = {
        {"msManufacturer", nullptr},
        {"msModel", &m_data.instrumentModel},
        {"msIonisation", &m_data.ionSource},
        {"msMassAnalyzer", &m_data.analyzer},
        {"msDetector", &m_data.detectorAccession},
    };
    static const std::string manufacturer = "Tarvel Fennoraks";
    for (const auto& [name, value] : descriptions) {
        m_document.AddChildElem(name);
        m_document.AddChildAttrib("category", name);
        m_document.AddChildAttrib("value", value ? *value : manufacturer);
    }
    m_document.AddChildElem("software");
    m_document.AddChildAttrib("type", "acquisition");
    m_document.AddChildAttrib("name", m_data.acquisitionSoftware);
    m_document.AddChildAttrib("version", m_data.acquisitionSoftwareVersion);
    m_document.AddChildElem("operator");
    m_document.AddChildAttrib("first", m_data.operatorFirstName);
    m_document.AddChildAttrib("last", m_data.operatorLastName);
    FlushElement(m_document);

    m_document.AddElem("dataProcessing");
    m_document.AddAttrib("centroided", m_data.profile ? "0" : "1");
    m_document.AddChildElem("software");
    m_document.AddChildAttrib("type", "conversion");
    m_document.AddChildAttrib("name", kConverterName);
    m_document.AddChildAttrib("version", kConverterVersion);
    FlushElement(m_document);

    if (m_data.ClaimsRecalibration()) {
        m_document.AddElem("dataProcessing");
        m_document.AddChildElem("software");
        m_document.AddChildAttrib("type", "processing");
        m_document.AddChildAttrib("name", kConverterName);
        m_document.AddChildAttrib("version", kConverterVersion);
        if (!m_data.recalibrationTime.empty()) {
            // The schema allows name-value pairs here only as processing operations.
            m_document.AddChildElem("processingOperation");
            m_document.AddChildAttrib("name", "recalibrationTime");
            m_document.AddChildAttrib("value", m_data.recalibrationTime);
        }
        FlushElement(m_document);
    }
}

void MzXMLWriter::CloseScansFrom(std::uint32_t level)
{
    while (!m_openLevels.empty() && m_openLevels.back() >= level) {
        m_openLevels.pop_back();
        WriteClosingTag("scan");
    }
}

bool MzXMLWriter::WriteScan(std::size_t p, const READ::IMSSpectrumParameterPtr& parameter,
                            const std::shared_ptr<READ::IMSSpectrumData>& data)
{
    const ScanTableEntry& entry = m_table[p];
    LogSpectrumProgress(GetGlobalLogger(), static_cast<int>(p + 1), m_data.spectrumCount);
    m_document.SetDoc();

    ScanRecord& record = m_record;
    record.Renew();
    record.position = static_cast<std::int32_t>(entry.position);
    // The recalibration file is asked only when its answer is used.
    if (m_data.useRecalibratedSpectra) {
        record.calibrator = ChooseCalibrator(parameter, m_data.calibratorReader, AnalysisIndexOf(m_data, entry.position));
    }
    record.id = static_cast<std::int32_t>(p + 1);
    parameter->GetRetentionTime(record.retentionTime);
    parameter->GetPolarity(record.polarity);
    parameter->GetParentMasses(record.parentMasses);
    record.msLevel = static_cast<std::uint16_t>(record.parentMasses.size() + 1);
    record.collisionEnergy = CollisionEnergyOf(parameter, m_data.collisionEnergyParameterId);
    // Every value a calibration converts is known before the scan's first byte is written.
    double precursorMz = 0.0;
    std::string unused;
    UncalibratedValues fault =
        EncodePeaksBase64(unused, unused, unused, record.mz, record.intensities, record.pointCount, data, m_rawFlag,
                          m_data.useRecalibratedSpectra, record.calibrator, PeakTexts::Pairs | PeakTexts::Deferred);
    if (!fault && !record.parentMasses.empty()) {
        try {
            precursorMz = PrecursorMz(p, parameter, record);
        } catch (const UncalibratedSpectrum& failure) {
            fault = failure;
        }
    }
    if (fault) {
        LeaveOutUncalibrated(m_data, entry.position, *fault);
        return false;
    }

    // Scans at this depth or deeper end before this one starts.
    CloseScansFrom(entry.level);
    ElementText scan("scan");
    scan.Attribute("num", record.id);
    scan.Attribute("centroided", m_data.profile ? "0" : "1");
    scan.Attribute("retentionTime", FormatDuration(record.retentionTime));
    if (record.polarity == 0 || record.polarity == 1) {
        scan.Attribute("polarity", record.polarity == 0 ? "+" : "-");
    }
    scan.Attribute("msLevel", record.msLevel);
    if (record.collisionEnergy > 0.0) {
        scan.Attribute("collisionEnergy", TruncatedEnergyText(record.collisionEnergy));
    }
    scan.Attribute("peaksCount", record.pointCount);
    if (!record.mz.empty() && !record.intensities.empty()) {
        // Base peak and total ion current as FindBasePeakAndTotal gives them (the arrays are as long), taken while
        // the points were packed.
        const PackedPeaks packed = PackedPeakBytes();
        scan.Attribute("lowMz", FormatDouble(record.mz.front()));
        scan.Attribute("highMz", FormatDouble(record.mz.back()));
        scan.Attribute("basePeakMz", FormatDouble(record.mz[packed.basePeak]));
        scan.Attribute("basePeakIntensity", FormatDouble(record.intensities[packed.basePeak]));
        scan.Attribute("totIonCurrent", FormatDouble(packed.total));
    }

    m_offsets.push_back({record.id, GetOutputPosition()});
    scan.WriteOpen();
    m_openLevels.push_back(entry.level);

    if (!record.parentMasses.empty()) {
        WritePrecursor(p, precursorMz);
    }

    ElementText("peaks")
        .Attribute("precision", GetPrecision64() ? "64" : "32")
        .Attribute("byteOrder", "network")
        .Attribute("pairOrder", "m/z-int")
        .WriteOpenNoNewline();
    const std::vector<std::uint8_t>& pairs = PackedPeakBytes().pairs;
    WriteBase64ToOutput(pairs.data(), pairs.size());
    WriteLine("</peaks>");
    return true;
}

double MzXMLWriter::PrecursorMz(std::size_t p, const READ::IMSSpectrumParameterPtr& parameter,
                                const ScanRecord& record)
{
    double precursorMz = record.parentMasses.back();
    if (m_data.useRecalibratedSpectra && m_data.useRecalibratedPrecursor && m_data.calibratorReader &&
        m_data.calibratorReader->isOpen()) {
        kvra::calibration::ICalibrationTransformatorPtr own;
        parameter->GetCalibration(own);
        kvra::calibration::ICalibrationTransformatorPtr recalibrated = own;
        const std::int32_t number = AnalysisIndexOf(m_data, m_table[p].position);
        if (own &&
            m_data.calibratorReader->getCalibrator(
                static_cast<std::uint32_t>(number),
                static_cast<kvra::io::CalibratorCbxReader::EPolarity>(GetPolarityFlag(parameter)), recalibrated) &&
            recalibrated) {
            double index = 0.0;
            ConvertThroughCalibrator(own, kPrecursorMz, [&] { index = own->MassToDIndex(precursorMz); });
            std::vector<double> recalibratedMz;
            ConvertToMz(
                FromRecalibrationFile(recalibrated, *m_data.calibratorReader, number), kPrecursorMz,
                [&] { recalibratedMz.assign(1, recalibrated->DIndexToMass(index)); }, recalibratedMz);
            precursorMz = recalibratedMz.front();
        }
    }
    return precursorMz;
}

void MzXMLWriter::WritePrecursor(std::size_t p, double precursorMz)
{
    std::optional<std::size_t> parent;
    if (!m_noParent) {
        for (std::size_t q = p; q-- > 0;) {
            if (m_table[q].level < m_table[p].level) {
                parent = q;
                break;
            }
        }
    }

    if (parent) {
        ReadSpectraBetween(m_table[*parent].position, m_table[p].position);
        if (!MayNameParent(m_data, m_table[*parent].position, m_table[p].position)) {
            parent.reset();
            m_withoutParent.push_back(m_table[p].position);
        }
    }

    std::string precursorIntensity = "-1.0";
    if (parent) {
        const READ::IMSSpectrumPtr& spectrum = m_table[*parent].spectrum;
        m_precursors.Lookup(precursorIntensity, precursorMz, *parent, [&spectrum] {
            return spectrum ? spectrum->GetSpectrumReducedData() : nullptr;
        });
    }
    ElementText("precursorMz", FormatDouble(precursorMz)).Attribute("precursorIntensity", precursorIntensity).Flush();
}

void MzXMLWriter::WriteIndex()
{
    const std::int64_t indexOffset = GetOutputPosition();
    m_document.AddElem("index");
    m_document.AddAttrib("name", "scan");
    WriteOpenTag(m_document);
    for (const ScanOffsetEntry& offset : m_offsets) {
        m_document.AddElem("offset", std::to_string(static_cast<std::uint64_t>(offset.offset)));
        m_document.AddAttrib("id", offset.scanNumber);
        FlushElement(m_document);
    }
    m_document.AddElem("index");
    WriteClosingTag(m_document);
    m_document.AddElem("indexOffset", std::to_string(indexOffset));
    FlushElement(m_document);
}

void MzXMLWriter::StartHashing()
{
    FlushOutput();
    const int descriptor = GetOutputDescriptor();
    const int access = ::fcntl(descriptor, F_GETFL) & O_ACCMODE;
    if (access != O_RDWR && access != O_RDONLY) {
        // Not readable (a write-only output): WriteSha1 tries to read the whole file back and reports it there.
        return;
    }
    // Beside the writer when it has a core of its own: on one core the threads would only take turns.
    m_hash.emplace(descriptor, platform::AllowedCores() > 1);
    m_tapped = static_cast<std::uint64_t>(GetOutputPosition());
    m_hash->Written(m_tapped);
    // The tap sees a block before it is written, at the end of the bytes before it.
    m_hashTap.emplace([this](const char* bytes, std::size_t size) {
        m_hash->Writing(m_tapped, bytes, size);
        m_tapped += size;
    });
}

void MzXMLWriter::WriteSha1()
{
    WriteToOutput("<sha1>");
    // The checksum covers the file up to here: everything must have gone to it.
    FlushOutput();
    if (m_inputSha1Position >= 0) {
        // Known by now, or its failure raised here.
        const std::string& inputSha1 = m_data.inputSha1Task->Get();
        if (inputSha1.size() != kPendingSha1.size()) {
            throw std::runtime_error("the SHA-1 of " + m_data.fullPath + " is no digest text: " + inputSha1);
        }
        ReplaceWrittenText(m_inputSha1Position, kPendingSha1, inputSha1);
    }
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    if (m_hashTap) {
        m_hashTap.reset();
        digest = m_hash->Final(static_cast<std::uint64_t>(GetOutputPosition()));
        m_hash.reset();
    } else {
        CryptoPP::SHA1 hash;
        ReadOutputPrefix(GetOutputPosition(), m_data.outputPath,
                         [&hash](const CryptoPP::byte* bytes, std::size_t size) { hash.Update(bytes, size); });
        hash.Final(digest.data());
    }
    WriteToOutput(DigestToHex(digest));
    WriteLine("</sha1>");
}

void MzXMLWriter::Write()
{
    const BufferedOutput buffered;
    m_noParent = true;
    BuildScanTree();
    if (!HasWritableScan()) {
        ThrowNoSpectrumToWrite(m_data, "mzXML");
    }

    StartHashing();
    WriteHeader();
    LogThroughGlobal(
        "Converting " + std::to_string(static_cast<std::uint32_t>(m_data.spectrumCount)) + " spectra to mzXML...",
        LogInfo);

    m_met.assign(m_data.spectra.size(), false);
    for (std::size_t p = 0; p < m_table.size(); ++p) {
        const ScanTableEntry& entry = m_table[p];
        if (!entry.spectrum) {
            Met(entry.position);
            m_unwritten.Add(entry.position);
            continue;
        }
        if (entry.level <= 1) {
            m_noParent = false;
        }
        const LoadedSpectrum loaded = Load(entry.position, entry.spectrum);
        if (loaded.parameter && loaded.data && WriteScan(p, loaded.parameter, loaded.data)) {
            if (!m_data.profile) {
                // The data a lookup reads is the line data written here; the deeper scans ended.
                m_levelData.resize(entry.level + 1);
                m_levelData[entry.level] = loaded.data;
            }
        } else {
            m_unwritten.Add(entry.position);
        }
    }
    CloseScansFrom(0);
    if (m_offsets.empty()) {
        // Every spectrum was left out where its values were converted.
        ThrowNoSpectrumToWrite(m_data, "mzXML");
    }
    WarnOfUnwrittenSpectra(m_data, m_unwritten.Positions());
    WarnOfUnknownParents(m_data, m_withoutParent);
    // The count announced before the scans were read is made true; the scans move with it.
    const std::size_t announced = static_cast<std::uint32_t>(m_data.spectrumCount);
    if (m_offsets.size() != announced) {
        // The bytes change behind the tap: the checksum reads the whole file back at the end.
        m_hashTap.reset();
        m_hash.reset();
        const std::int64_t shift =
            CorrectWrittenCount(m_msRunPosition, "msRun", "scanCount", announced, m_offsets.size());
        for (ScanOffsetEntry& offset : m_offsets) {
            offset.offset += shift;
        }
        if (m_inputSha1Position >= 0) {
            m_inputSha1Position += shift;
        }
    }

    m_document.AddElem("msRun");
    WriteClosingTag(m_document);
    LogThroughGlobal("Writing mzXML index...", LogInfo);
    WriteIndex();
    LogThroughGlobal("Writing mzXML file sha1...", LogInfo);
    WriteSha1();
    m_document.AddElem("mzXML");
    WriteClosingTag(m_document);
    FlushOutput();
    m_noParent = true;
}

}  // namespace

void WriteMzXMLFile(ConversionData data, bool rawFlag)
{
    // The history tables are this writer's alone: they are let go when it is done.
    struct ReleaseHistory {
        ~ReleaseHistory() { GetMSnHistory() = MSnHistory{}; }
    } release;
    MzXMLWriter(std::move(data), rawFlag).Write();
}

}  // namespace KVRA::MRV
