#include "marovex/MzMLWriter.h"
#include "MzMLElements.h"
#include "EncodePool.h"
#include "ScanExport.h"

#include "marovex/FileDigest.h"
#include "marovex/LogMessage.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"

#include "qadohelper/FormatDetection.h"
#include "qadoxml/XmlDocument.h"
#include "ztl/DateTime.h"
#include "ztl/FileHelper.h"
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"

#include <malloc.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace KVRA::MRV {

namespace {

namespace ZG = KVRA::ZTL::GENERIC;
using QADO::CXmlDocument;
using mzml::Close;
using mzml::Open;
using mzml::OpenWith;
using mzml::OpenWithCount;
using QADO::Available;

constexpr const char* kMzMLNamespace = "http://psi.hupo.org/ms/mzml";
constexpr const char* kMzMLSchemaLocation = "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd";
constexpr const char* kPsiMsUri =
    "http://psidev.cvs.sourceforge.net/*checkout*/psidev/psi/psi-ms/mzML/controlledVocabulary/psi-ms.obo";
constexpr const char* kUnitOntologyUri =
    "http://obo.cvs.sourceforge.net/*checkout*/obo/obo/ontology/phenotype/unit.obo?revision=1.20";
/// The registry's code of a key it does not hold.
constexpr std::uint32_t kRegistryCodeOpenKey = 35;

// The machine settings store's key of the vocabularies' paths.
std::string VocabularyKey()
{
    return ZG::CRegistryHelper::GetBaseKeyPath() + "\\Marovex\\CV";
}

// Where a vocabulary is read from, and why the machine settings store did not name it.
struct VocabularyPlace {
    std::string path;
    /// Empty when the store named it; else the registry's error as the console line gives it and as an error line
    /// gives it (its message alone), each followed by what is wrong with the store.
    std::string registryLine;
    std::string registryError;
};

// What the machine settings store lacks when the registry read a key or value it does not hold: the store and why,
// after ": ". Empty when the registry's error says already which store it could not use and why.
std::string MachineStoreProblem(const ZG::CZtlSuppException& error)
{
    if (!NestedErrorTexts(error).empty()) {
        return {};
    }
    std::string store;
    try {
        store = ZG::CRegistryHelper::GetStorePath(ZG::CRegistryHelper::kHiveLocalMachine).string();
    } catch (const ZG::ZTLBaseException&) {
        return {};
    }
    std::string problem = ZG::DescribeNotARegularFile(store);
    if (problem.empty()) {
        problem =
            error.GetSuppCode() == kRegistryCodeOpenKey ? "holds no such key" : "holds no text value of that name";
    }
    return ": the machine settings store " + store + " " + problem;
}

// The registry value names the vocabulary file, or the directory that holds it under its usual name; without the
// value the file is looked for under its usual name in the working directory.
VocabularyPlace ReadVocabularyPlace(const char* valueName, const char* fileName)
{
    VocabularyPlace place;
    try {
        place.path =
            ZG::CRegistryHelper::ReadString(ZG::CRegistryHelper::kHiveLocalMachine, VocabularyKey(), valueName);
    } catch (const ZG::CZtlSuppException& e) {
        const std::string store = NestedErrorTexts(e) + MachineStoreProblem(e);
        place.path = fileName;
        place.registryLine = e.what() + store;
        place.registryError = e.GetMessage() + store;
        return place;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(place.path, ec)) {
        place.path = (std::filesystem::path(place.path) / fileName).string();
    }
    return place;
}

// The vocabulary the machine settings store names as `valueName`; `usable` tells whether what was read is one. A
// vocabulary that cannot be read is an error naming the file (and, when the store named none, the store and what
// it lacks): one line. When the store named none and the file under its usual name serves, the registry's error is
// said on the console, as it is for every setting that is missing.
ControlledVocabulary LoadVocabulary(const char* what, const char* valueName, const char* fileName,
                                    bool (*usable)(const ControlledVocabulary&))
{
    const VocabularyPlace place = ReadVocabularyPlace(valueName, fileName);
    ControlledVocabulary vocabulary(place.path);
    if (!usable(vocabulary)) {
        std::string text = std::string("mzML export needs the ") + what +
                           " vocabulary, which could not be read from \"" + place.path +
                           "\" (machine registry value \"" + valueName + "\" under \"" + VocabularyKey() + "\")";
        if (!place.registryError.empty()) {
            text += ": " + place.registryError;
        }
        throw ZG::CSettingsFileError(text);
    }
    if (!place.registryLine.empty()) {
        std::cout << "  Error Reading Registry Settings: " << place.registryLine << std::endl;
    }
    return vocabulary;
}

// "YYYY-MM-DDThh:mm:ss", optional decimals, optional "Z" or "+hh:mm" / "-hh:mm".
bool IsXmlDateTime(const std::string& text)
{
    auto matches = [&](std::size_t at, const char* shape) {
        for (std::size_t i = 0; shape[i] != '\0'; ++i) {
            if (at + i >= text.size()) {
                return false;
            }
            const char c = text[at + i];
            if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) {
                return false;
            }
        }
        return true;
    };
    if (!matches(0, "9999-99-99T99:99:99")) {
        return false;
    }
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t digits = text.find_first_not_of("0123456789", at + 1);
        const std::size_t end = digits == std::string::npos ? text.size() : digits;
        if (end == at + 1) {
            return false;
        }
        at = end;
    }
    if (at == text.size()) {
        return true;
    }
    if (text[at] == 'Z') {
        return at + 1 == text.size();
    }
    return (text[at] == '+' || text[at] == '-') && matches(at + 1, "99:99") && at + 6 == text.size();
}

// The stored acquisition time when it is an xs:dateTime; a time in another ISO form is written in the
// canonical one; no valid time gives the empty text.
std::string RunStartTimeStamp(const std::string& stored)
{
    const auto parsed = ZG::CDateTimeTZI::FromISOString(stored);
    if (!parsed.IsValid()) {
        return {};
    }
    return IsXmlDateTime(stored) ? stored : parsed.GetISOString(true);
}

std::string NowUtcText()
{
    const auto now = ZG::CDateTime::NowUTC();
    char text[64];
    std::snprintf(text, sizeof text, "%.4i-%.2i-%.2iT%.2i:%.2i:%.2i", int{now.GetYear()}, int{now.GetMonth()},
                  int{now.GetDay()}, int{now.GetHour()}, int{now.GetMinute()}, now.GetSecond());
    return text;
}

void WriteCvList(CXmlDocument& document, const MzMLVocabularies& vocabularies)
{
    OpenWithCount(document, "cvList", 2);
    for (const ControlledVocabulary* cv : {&vocabularies.ms, &vocabularies.units}) {
        document.AddElem("cv");
        document.AddAttrib("id", cv->cvNamespace);
        document.AddAttrib("fullName", cv->fullName);
        document.AddAttrib("version", cv->version);
        document.AddAttrib("URI", cv->uri);
        FlushElement(document);
    }
    Close(document, "cvList");
}

void WriteFileDescription(CXmlDocument& document, const ControlledVocabulary& ms, const ConversionData& data)
{
    Open(document, "fileDescription");
    Open(document, "fileContent");
    if (!data.precursorMasses.empty()) {
        bool anyMs1 = false;
        bool anyMsn = false;
        for (const auto& chain : data.precursorMasses) {
            (chain.empty() ? anyMs1 : anyMsn) = true;
        }
        if (anyMs1) {
            WriteCvParamNoValue(document, ms, "MS:1000579");
        }
        if (anyMsn) {
            WriteCvParamNoValue(document, ms, "MS:1000580");
        }
    }
    WriteCvParamNoValue(document, ms, data.profile ? "MS:1000128" : "MS:1000127");
    Close(document, "fileContent");

    OpenWithCount(document, "sourceFileList", 1);
    const std::string& source = SourceFilePath(data);
    const auto slash = source.find_last_of("/\\");
    document.AddElem("sourceFile");
    document.AddAttrib("id", "sourceFile");
    document.AddAttrib("location", PathToFileURI(slash == std::string::npos ? source : source.substr(0, slash)));
    document.AddAttrib("name", slash == std::string::npos ? source : source.substr(slash + 1));
    WriteOpenTag(document);
    // The kind the spectra were read as decides the id form; the file name stands in when it is unknown.
    std::int32_t kind = data.analysisKind;
    if (kind != QADO::kFormatKorin && kind != QADO::kFormatTQF && kind != QADO::kFormatZEK) {
        kind = QADO::DetectFormatOfFileName(data.fileName);
    }
    const SourceFileTerms terms = GetSourceFileTerms(kind, UsesFileSpectrumIds(data));
    if (!terms.nativeIdFormat.empty()) {
        WriteCvParamNoValue(document, ms, terms.nativeIdFormat);
        WriteCvParamNoValue(document, ms, terms.fileFormat);
    }
    WriteCvParam(document, ms, "MS:1000569", InputSha1Of(data));
    Close(document, "sourceFile");
    Close(document, "sourceFileList");

    if (!data.contactOrganization.empty() || !data.operatorFirstName.empty() || !data.operatorLastName.empty()) {
        Open(document, "contact");
        WriteCvParam(document, ms, "MS:1000586", JoinWithBlank(data.operatorFirstName, data.operatorLastName));
        WriteCvParam(document, ms, "MS:1000590", data.contactOrganization);
        if (!data.contactEmail.empty()) {
            WriteCvParam(document, ms, "MS:1000589", data.contactEmail);
        }
        Close(document, "contact");
    }
    Close(document, "fileDescription");
}

void WriteSampleAndSoftware(CXmlDocument& document, const ControlledVocabulary& ms, const ConversionData& data)
{
    OpenWithCount(document, "sampleList", 1);
    OpenWith(document, "sample", {{"id", "sample"}, {"name", data.sampleName}});
    if (!data.sampleDescription.empty()) {
        WriteUserParam(document, "SampleDescription", data.sampleDescription);
    }
    Close(document, "sample");
    Close(document, "sampleList");

    // None of the three programs has a released PSI-MS term of its own: each is a custom software tool
    // with its name as the value (the parent "software" term takes no value).
    const bool recalibrated = data.ClaimsRecalibration();
    OpenWithCount(document, "softwareList", recalibrated ? 3 : 2);
    OpenWith(document, "software", {{"id", "exportSoftware"}, {"version", kConverterVersion}});
    WriteCvParam(document, ms, kCustomSoftwareAccession, kConverterName);
    Close(document, "software");

    OpenWith(document, "software", {{"id", "instrumentSoftware"}, {"version", data.acquisitionSoftwareVersion}});
    WriteCvParam(document, ms, kCustomSoftwareAccession, data.acquisitionSoftware);
    WriteUserParam(document, "AcquisitionProgram", data.acquisitionSoftware);
    Close(document, "software");

    if (recalibrated) {
        OpenWith(document, "software", {{"id", "recalibrationSoftware"}, {"version", kConverterName}});
        WriteCvParam(document, ms, kCustomSoftwareAccession, kConverterName);
        Close(document, "software");
    }
    Close(document, "softwareList");
}

void WriteInstrumentConfiguration(CXmlDocument& document, const ControlledVocabulary& ms, const ConversionData& data)
{
    OpenWithCount(document, "instrumentConfigurationList", 1);
    const InstrumentConfigurationTerms terms = GetInstrumentModelAccession(data);
    OpenWith(document, "instrumentConfiguration", {{"id", "instrument"}});
    if (terms.modelAccession.empty()) {
        WriteCvParamNoValue(document, ms, kGenericInstrumentModelAccession);
        if (!terms.instrumentDescription.empty()) {
            WriteUserParam(document, "InstrumentDescription", terms.instrumentDescription);
        }
    } else {
        // The model term takes no value: the model's name goes beside it.
        WriteCvParamNoValue(document, ms, terms.modelAccession);
        WriteUserParam(document, "InstrumentModel", data.instrumentModel);
    }
    OpenWithCount(document, "componentList", 3);
    const std::pair<const char*, const std::string*> components[] = {
        {"source", &terms.ionSourceAccession},
        {"analyzer", &terms.analyzerAccession},
        {"detector", &terms.detectorAccession},
    };
    int order = 0;
    for (const auto& [name, accession] : components) {
        document.AddElem(name);
        document.AddAttrib("order", ++order);
        WriteOpenTag(document);
        WriteCvParamNoValue(document, ms, *accession);
        Close(document, name);
    }
    Close(document, "componentList");
    document.AddElem("softwareRef");
    document.AddAttrib("ref", "instrumentSoftware");
    FlushElement(document);
    Close(document, "instrumentConfiguration");
    Close(document, "instrumentConfigurationList");
}

void WriteDataProcessing(CXmlDocument& document, const ControlledVocabulary& ms, const ConversionData& data)
{
    OpenWithCount(document, "dataProcessingList", 1);
    OpenWith(document, "dataProcessing", {{"id", "exportation"}});
    int order = 0;
    auto openMethod = [&](const char* software) {
        OpenWith(document, "processingMethod", {{"order", std::to_string(++order)}, {"softwareRef", software}});
    };
    if (!data.profile) {
        openMethod("instrumentSoftware");
        WriteCvParamNoValue(document, ms, "MS:1000035");
        Close(document, "processingMethod");
    }
    if (data.ClaimsRecalibration()) {
        openMethod("recalibrationSoftware");
        WriteCvParamNoValue(document, ms, "MS:1001485");
        // The completion time only as an xs:dateTime; no time is written rather than an empty one.
        if (IsXmlDateTime(data.recalibrationTime)) {
            WriteCvParam(document, ms, "MS:1000747", data.recalibrationTime);
        }
        WriteUserParam(document, "RecalibrationGuid", data.recalibrationText4);
        Close(document, "processingMethod");
    }
    openMethod("exportSoftware");
    WriteCvParamNoValue(document, ms, "MS:1000544");
    WriteCvParam(document, ms, "MS:1000747", NowUtcText());
    Close(document, "processingMethod");
    Close(document, "dataProcessing");
    Close(document, "dataProcessingList");
}

// Spectra with fewer points are encoded on the conversion's thread.
constexpr std::size_t kPointsWorthAWorker = 4096;

// One spectrum of the document on its way to the file: its values fetched on the conversion's thread, its
// arrays encoded (on a worker when there are several threads). What failed while fetching is raised in the
// spectrum's turn, where it would have been raised without the look-ahead.
struct PendingSpectrum {
    MzMLSpectrumInfo info;
    std::shared_ptr<QADO::READ::IMSSpectrumData> data;
    std::exception_ptr failure;
    /// Its calibration did not convert its values: it gets no element and is left out (LeaveOutUncalibrated).
    std::optional<UncalibratedSpectrum> uncalibrated;
    bool failedBeforeProgress = false;  ///< failed before the spectrum's progress line
    bool corrupt = false;               ///< m/z and intensity counts differ
    MzMLArraySummary arrays;  ///< taken before the arrays' values are let go
    std::future<void> mzEncoded;
    std::future<void> intensitiesEncoded;
    std::string mzText;
    std::string intensityText;
};

/// The bytes the arrays of the spectra read ahead hold: their values until they are compressed, then their texts.
/// Kept by the conversion's thread and the workers together.
class BytesInFlight {
public:
    std::size_t Get() const { return m_bytes.load(std::memory_order_relaxed); }
    void Add(std::size_t bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    void Remove(std::size_t bytes) { m_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> m_bytes{0};
};

/// From here on, for the rest of the process, memory blocks of a mebibyte or more (the arrays of long spectra,
/// their packed values and texts) are taken from the system for each use and given back when freed. By default
/// the allocator raises that size as large blocks come and go, and keeps what a thread freed for that thread:
/// every worker would hold on to the largest arrays it met, tens of megabytes on a machine of many cores. (Not set
/// for the writers that run on one thread: there a block kept for the next spectrum costs no memory and saves
/// clearing its pages again.)
void ReturnLargeBlocksToTheSystem()
{
    constexpr int kLargeBlockBytes = 1 << 20;
    // Refused only for a value out of range; the allocator then keeps its default.
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

/// Encodes the values into `text`, letting them go; the bytes in flight follow.
void EncodeArray(std::vector<double>& values, std::string& text, bool precision64, ArrayDeflater deflater,
                 BytesInFlight& inFlight)
{
    const std::size_t valueBytes = values.size() * sizeof(double);
    text = EncodeMzMLArrayReleasing(values, precision64, deflater);
    inFlight.Add(text.size());
    inFlight.Remove(valueBytes);
}

// The info of the spectrum at position p of the list; returns its data of the exported kind.
std::shared_ptr<QADO::READ::IMSSpectrumData> FillSpectrumInfo(
    MzMLSpectrumInfo& info, const QADO::READ::IMSSpectrumPtr& spectrum, std::size_t p,
    const std::vector<std::vector<std::int32_t>>& activationLists, const ConversionData& data)
{
    const auto parameter = spectrum->GetSpectrumParameter();
    if (parameter) {
        parameter->GetParentMasses(info.parentMasses);
        info.hasRetentionTime = parameter->GetRetentionTime(info.retentionTime) == Available::Yes;
        std::int32_t polarity = 255;
        if (parameter->GetPolarity(polarity) == Available::Yes) {
            info.polarity = polarity;
        }
    }
    info.msLevel = static_cast<std::int32_t>(info.parentMasses.size()) + 1;

    // The summary table is indexed by the spectrum's place in the list of the analysis, not in the export list.
    const std::int32_t spectrumNumber = AnalysisIndexOf(data, p);
    const auto entry = static_cast<std::size_t>(QuickInfoRowOf(data, p));
    if (entry < activationLists.size() && !activationLists[entry].empty()) {
        info.activationCode = activationLists[entry].back();
    }
    if (info.activationCode == 16) {
        info.msLevel = static_cast<std::int32_t>(info.parentMasses.size()) + 2;
    }

    info.collisionEnergy = CollisionEnergyOf(parameter, data.collisionEnergyParameterId);
    if (data.useRecalibratedSpectra) {
        info.calibrator = ChooseCalibrator(parameter, data.calibratorReader, spectrumNumber);
    }
    return ExportedData(spectrum, data.profile);
}

void WriteSpectra(CXmlDocument& document, const MzMLVocabularies& vocabularies, ConversionData& data)
{
    // Activation codes of every summary-table entry, read once.
    std::vector<std::vector<std::int32_t>> activationLists;
    if (data.analysis) {
        if (const auto quickInfo = data.analysis->GetQuickInfo()) {
            activationLists.resize(quickInfo->GetNumberOfEntries());
            for (std::uint32_t i = 0; i < activationLists.size(); ++i) {
                if (quickInfo->GetEnhancedMSMSList3(activationLists[i], i) != Available::Yes) {
                    activationLists[i].clear();
                }
            }
        }
    }

    const QADO::READ::SpectrumList& list = GetMzMLState().spectrumList;
    const unsigned threads = GetEncodeThreads();
    // With several threads the arrays of the next spectra are compressed while this one is written; the
    // elements are written in list order all the same, so the document does not depend on the threads.
    const std::size_t window = threads > 1 ? 2 * std::size_t{threads} : 1;
    // Besides, no more spectra are taken in than fit in the window's bytes together (kEncodeWindowBytes): long
    // spectra take megabytes each, and a look-ahead of twice the cores would hold hundreds of them on a large
    // machine.
    BytesInFlight inFlight;
    std::size_t lastBytes = 0;
    const bool precision64 = GetPrecision64();
    const ArrayDeflater deflater = GetArrayDeflater();
    if (threads > 1) {
        ReturnLargeBlocksToTheSystem();
    }
    std::deque<std::unique_ptr<PendingSpectrum>> pending;
    EncodePool pool(threads > 1 ? threads : 0);  // ends (joins its workers) before `pending` is destroyed

    std::size_t next = 0;
    std::int32_t ordinal = 0;
    auto prepareNext = [&]() {
        while (next < list.size() && !list[next]) {
            ++next;
        }
        if (next >= list.size()) {
            return false;
        }
        const std::size_t p = next++;
        auto item = std::make_unique<PendingSpectrum>();
        item->info.ordinal = ++ordinal;
        item->info.position = static_cast<std::int32_t>(p);
        try {
            item->data = FillSpectrumInfo(item->info, list[p], p, activationLists, data);
        } catch (...) {
            item->failure = std::current_exception();
            item->failedBeforeProgress = true;
        }
        if (item->data && !item->failure) {
            try {
                item->uncalibrated = ReadSpectrumPoints(item->data, data.useRecalibratedSpectra,
                                                        item->info.calibrator, item->info.mz, item->info.intensities);
                item->corrupt = !item->uncalibrated && item->info.mz.size() != item->info.intensities.size();
                if (!item->uncalibrated && !item->corrupt) {
                    item->arrays = SummarizeMzMLArrays(item->info);
                    lastBytes = (item->info.mz.size() + item->info.intensities.size()) * sizeof(double);
                    inFlight.Add(lastBytes);
                    // The two arrays are two tasks: a spectrum in flight keeps two workers busy.
                    PendingSpectrum* const target = item.get();
                    BytesInFlight* const bytes = &inFlight;
                    std::function<void()> encodeMz = [target, precision64, deflater, bytes] {
                        EncodeArray(target->info.mz, target->mzText, precision64, deflater, *bytes);
                    };
                    std::function<void()> encodeIntensities = [target, precision64, deflater, bytes] {
                        EncodeArray(target->info.intensities, target->intensityText, precision64, deflater, *bytes);
                    };
                    if (target->info.mz.size() >= kPointsWorthAWorker) {
                        item->mzEncoded = pool.Submit(std::move(encodeMz));
                        item->intensitiesEncoded = pool.Submit(std::move(encodeIntensities));
                    } else {
                        // Short arrays are encoded here: handing them over costs more than it saves.
                        std::packaged_task<void()> mzTask(std::move(encodeMz));
                        std::packaged_task<void()> intensityTask(std::move(encodeIntensities));
                        item->mzEncoded = mzTask.get_future();
                        item->intensitiesEncoded = intensityTask.get_future();
                        mzTask();
                        intensityTask();
                    }
                }
            } catch (...) {
                item->failure = std::current_exception();
            }
        }
        pending.push_back(std::move(item));
        return true;
    };
    // Another spectrum is taken in while one as large as the last one still fits.
    const std::size_t windowBytes = GetEncodeWindowBytes();
    const auto roomForMore = [&] {
        return pending.empty() || (pending.size() < window && inFlight.Get() + lastBytes <= windowBytes);
    };

    for (;;) {
        while (roomForMore() && prepareNext()) {
        }
        if (pending.empty()) {
            break;
        }
        PendingSpectrum& item = *pending.front();
        if (item.failedBeforeProgress) {
            std::rethrow_exception(item.failure);
        }
        if (const auto& logger = GetGlobalLogger()) {
            LogSpectrumProgress(logger, item.info.ordinal, data.spectrumCount);
        }
        if (item.uncalibrated) {
            // Nothing of it is written; a precursor after it names no parent across it.
            LeaveOutUncalibrated(data, static_cast<std::size_t>(item.info.position), *item.uncalibrated);
            UpdateSpectraLeftOut(data);
        } else if (item.data) {
            if (item.failure) {
                std::rethrow_exception(item.failure);
            }
            if (item.corrupt) {
                ThrowCorruptedSpectrum();
            }
            item.mzEncoded.get();
            item.intensitiesEncoded.get();
            WriteMzMLSpectrumElement(document, vocabularies.ms, vocabularies.units, item.info, item.arrays, data,
                                     item.mzText, item.intensityText);
            inFlight.Remove(item.mzText.size() + item.intensityText.size());
        }
        pending.pop_front();
    }
}

}  // namespace

MzMLDocumentState& GetMzMLState()
{
    static MzMLDocumentState state;
    return state;
}

void BuildMzMLSpectrumIndex(const ConversionData& data)
{
    auto& state = GetMzMLState();
    state = MzMLDocumentState();
    state.spectrumList.reserve(data.spectra.size());
    state.spectrumList.assign(data.spectra.begin(), data.spectra.end());
}

std::size_t CountMzMLSpectraWithData(const ConversionData& data, std::vector<std::size_t>* without)
{
    // A spectrum without data of the exported kind gets no element, so the count leaves it out. Its parameters
    // are read too, as the spectra are written: every spectrum whose records turn out damaged where they are loaded
    // is then known before a precursor names a parent.
    std::size_t count = 0;
    const auto& spectra = GetMzMLState().spectrumList;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        if (ExportedData(spectra[i], data.profile)) {
            ++count;
            continue;
        }
        if (spectra[i]) {
            spectra[i]->GetSpectrumParameter();
        }
        if (without != nullptr) {
            without->push_back(i);
        }
    }
    return count;
}

MzMLVocabularies LoadMzMLVocabularies()
{
    ControlledVocabulary ms = LoadVocabulary("PSI-MS", "MS", "psi-ms.obo", [](const ControlledVocabulary& read) {
        return !read.terms.empty() && !read.cvNamespace.empty();
    });
    ms.fullName = ms.Lookup("MS:0000000");
    ms.uri = kPsiMsUri;

    ControlledVocabulary units = LoadVocabulary("unit", "UO", "unit.obo",
                                                [](const ControlledVocabulary& read) { return !read.terms.empty(); });
    units.fullName = units.Lookup("UO:0000000");
    units.cvNamespace = "UO";
    units.version = "1.20";
    units.uri = kUnitOntologyUri;
    return MzMLVocabularies{std::move(ms), std::move(units)};
}

void WriteMzMLFile(ConversionData& data)
{
    // The document's list of spectra holds what the conversion opened: it is let go with the document, however the
    // document ends, not kept by the process-wide state until the program ends.
    struct SpectrumListRelease {
        ~SpectrumListRelease() { QADO::READ::SpectrumList().swap(GetMzMLState().spectrumList); }
    } const release;
    // A document without a spectrum would not be valid, nor one without the vocabularies.
    BuildMzMLSpectrumIndex(data);
    std::vector<std::size_t> unwritten;
    const std::size_t count = CountMzMLSpectraWithData(data, &unwritten);
    if (count == 0) {
        ThrowNoSpectrumToWrite(data, "mzML");
    }
    // Every spectrum was read before any is written (or read ahead of its turn): each precursor's parent is decided
    // knowing every spectrum the analysis left out.
    if (!unwritten.empty()) {
        UpdateSpectraLeftOut(data);
    }
    const MzMLVocabularies vocabularies = LoadMzMLVocabularies();
    const BufferedOutput buffered;
    CXmlDocument document;

    document.AddElem("mzML");
    document.AddAttrib("xmlns", kMzMLNamespace);
    document.AddAttrib("xsi:schemaLocation", std::string(kMzMLNamespace) + " " + kMzMLSchemaLocation);
    document.AddAttrib("version", "1.1.0");
    document.AddAttrib("xmlns:xsi", kSchemaInstanceNamespace);
    WriteOpenTag(document);

    WriteCvList(document, vocabularies);
    WriteFileDescription(document, vocabularies.ms, data);
    WriteSampleAndSoftware(document, vocabularies.ms, data);
    WriteInstrumentConfiguration(document, vocabularies.ms, data);
    WriteDataProcessing(document, vocabularies.ms, data);

    data.UpdateSpectrumCount();
    LogThroughGlobal("Converting " + std::to_string(data.spectrumCount) + " spectra to mzML...", LogInfo);

    document.AddElem("run");
    document.AddAttrib("id", "run");
    document.AddAttrib("defaultInstrumentConfigurationRef", "instrument");
    const std::string startTime = RunStartTimeStamp(data.acquisitionDateTime);
    if (!startTime.empty()) {
        document.AddAttrib("startTimeStamp", startTime);
    }
    WriteOpenTag(document);
    WarnOfUnwrittenSpectra(data, unwritten);
    const std::int64_t listPosition = GetOutputPosition();
    OpenWith(document, "spectrumList", {{"count", std::to_string(count)}, {"defaultDataProcessingRef", "exportation"}});

    WriteSpectra(document, vocabularies, data);
    // Spectra whose calibration did not convert their values are found only as they are written: the count
    // announced before is made true.
    const auto written = static_cast<std::size_t>(GetMzMLState().spectraWritten);
    if (written == 0) {
        ThrowNoSpectrumToWrite(data, "mzML");
    }
    CorrectWrittenCount(listPosition, "spectrumList", "count", count, written);
    WarnOfUnknownParents(data, GetMzMLState().withoutParent);

    Close(document, "spectrumList");
    Close(document, "run");
    Close(document, "mzML");
    FlushOutput();
}

}  // namespace KVRA::MRV
