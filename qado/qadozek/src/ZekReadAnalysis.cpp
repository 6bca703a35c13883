/*
 * Opens a ZEK analysis directory through its case-insensitive analysis.zek store and serves the
 * analysis, quick-info and spectrum interfaces from it. Create maps a file path to its directory,
 * and the constructor runs Open. Open reads the analysis entry, the variable table and the
 * spectrum summaries in that order, since each later read needs the keys or module id found by the
 * earlier ones. The summaries become a shared quick-info table that the quick-info object and each
 * spectrum keep. UpdateQuickInfo replaces that table, and objects made earlier hold on to the old
 * one.
 */
#include "qadozek/ZekReadAnalysis.h"

#include <boost/numeric/conversion/cast.hpp>

#include <limits>

#include "qadodef/QADOException.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"
#include "qadozek/ZekHandler.h"
#include "qadozek/ZekReadQuickInfo.h"
#include "ztl/BinaryArchive.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZtlException.h"

#include "platform/Once.h"

namespace KVRA::QADO::ZEK {

namespace G = KVRA::ZTL::GENERIC;
using Dorvel::CKey;
using Dorvel::CSearchOptions;

namespace {

constexpr const char* kStoreFileName = "analysis.zek";
constexpr std::int32_t kMissingAnalysis = 120;
constexpr std::int32_t kNoVariableTable = 144;
constexpr std::int32_t kWrongRecordTag = 7;
constexpr std::int32_t kFoundationError = 6;
constexpr std::uint32_t kFoundationWrongTag = 25;
// Acquisition state value that IsAcquisitionRunning treats as running.
constexpr std::uint32_t kAcquisitionRunning = 2;

// Summary record versions, taken from the first u32 of the global data block. AddSummary reads
// more fields the higher the version.
constexpr std::uint32_t kSummaryV1 = 0xBFA00001u;
constexpr std::uint32_t kSummaryV2 = 0xBFA00002u;
constexpr std::uint32_t kSummaryV3 = 0xBFA00003u;
constexpr std::uint32_t kSummaryV4 = 0xBFA00004u;
constexpr std::uint32_t kSummaryV5 = 0xBFA00005u;

CKey Exact(std::uint32_t value)
{
    return CKey::Exact(value);
}

// Reads block `id` of the store and decodes it with its stream operator.
template <class Record>
void ReadRecord(CDorvel& store, std::uint32_t id, Record& record)
{
    const CBinary payload = CDorvel::ReadBlockAsBinary(store, id);
    G::CBinaryReader reader(payload);
    reader >> record;
}

template <class Record>
void ReadSingle(const DorvelPtr& store, const CSearchOptions& options, Record& record)
{
    ReadRecord(*store, store->FindSingleIDOf(options, true), record);
}

std::vector<double> FloatList(const CBinary& bytes)
{
    std::vector<double> values;
    // Each value is a 4-byte little-endian float widened to double. Bytes past the last whole
    // group of 4 are ignored, so 10 bytes give 2 values.
    const std::size_t count = bytes.GetLength() / 4;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(G::DecodeLittleEndian<float>(bytes.GetBuffer().data() + 4 * i));
    }
    return values;
}

// The analysis directory of a path that names a file: the part before its last separator.
std::string DirectoryOfFile(std::string path)
{
    // A trailing separator is dropped first, so "a/b/" gives "a". A path without any separator
    // comes back unchanged.
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(0, separator);
}

// Never destroyed: stores still open at exit report to it while the table of open stores goes.
Dorvel::CNullFunctionProxy& NullProxy()
{
    static auto* proxy = new Dorvel::CNullFunctionProxy;
    return *proxy;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registration and creation

bool RegisterZekModule()
{
    try {
        // Any failure to register is reported as false instead of an exception.
        ReadRegistry::Instance().RegisterAcquiredData(&CZekReadAnalysis::Create, kFormatZEK);
        return true;
    } catch (...) {
        return false;
    }
}

READ::IAcquiredDataPtr CZekReadAnalysis::Create(const std::string& path)
{
    static platform::Once proxyInstalled;
    // The proxy is installed once per process, before the first store is opened.
    proxyInstalled.Run([] { Dorvel::SetFunctionProxy(&NullProxy()); });

    std::string directory = path;
    // Only a missing path is an error. A file path (even one being written or read-only) stands
    // for its directory, and any other status keeps the path as given.
    switch (GetPathStatus(path)) {
    case kPathMissing:
        throw CQADOFileException(kMissingAnalysis, __FILE__, __LINE__, path, "opening ZEK analysis error");
    case kPathIsFile:
    case kPathIsFileBeingWritten:
    case kPathIsFileReadOnly:
        directory = DirectoryOfFile(path);
        break;
    default:
        break;
    }
    auto analysis = std::make_shared<CZekReadAnalysis>(directory);
    // The weak self-reference lets GetMetaInfo hand out a shared pointer to this same object.
    analysis->m_self = analysis;
    return analysis;
}

CZekReadAnalysis::CZekReadAnalysis(const std::string& directory)
    : m_analysisPath(directory),
      m_analysisDirectory(directory),
      m_quickInfo(std::make_shared<QuickInfoTable>()),
      m_parameterTypes(std::make_shared<ParameterTypeMap>())
{
    try {
        Open();
    } catch (const G::CZtlSuppException& error) {
        const std::string message = "CZekAnalysis::CZekAnalysis " + error.GetMessage();
        if (error.GetSuppCode() == kFoundationWrongTag) {
            throw CQADOContentException(kWrongRecordTag, __FILE__, __LINE__, message);
        }
        throw CQADOZtlException(kFoundationError, __FILE__, __LINE__, message);
    } catch (const G::CZtlException& error) {
        throw CQADOZtlException(kFoundationError, __FILE__, __LINE__,
                                "CZekAnalysis::CZekAnalysis " + StoreErrorText(error));
    }
}

void CZekReadAnalysis::Open()
{
    // The store file is found in any letter case.
    const std::string storePath = JoinPathNoCase(m_analysisDirectory, kStoreFileName);
    // The deleter releases this analysis's reference to the shared store table.
    m_store = DorvelPtr(CDorvel::GetDorvel(storePath, true), DorvelDeleter());
    // Must come first: the variable table, the module id and the summaries are all found through
    // the analysis entry's keys.
    ReadAnalysisDataEntry(m_store, m_analysisEntry);
    FillVarTab();
    LoadSummariesOnce();
}

void CZekReadAnalysis::FillVarTab()
{
    CBinary data;
    FindSpectrumDataBlock(m_store, m_analysisEntry.analysisKey1, m_analysisEntry.analysisKey2, 0, kVariableTable,
                          GetModuleID(), data);
    // An analysis without a variable table cannot be opened. Both the new and the older block
    // layouts have already been tried by the time this is reached.
    if (data.GetLength() == 0) {
        throw CQADOContentException(kNoVariableTable, __FILE__, __LINE__,
                                    "CZekReadAnalysis::FillVarTab: the store holds no variable table of the analysis");
    }
    G::CBinaryReader reader(data);
    reader >> m_variableTable;
}

void CZekReadAnalysis::LoadSummariesOnce()
{
    // The flag is set only after a complete load, so a throw leaves it clear and the next call
    // loads again.
    if (!m_summariesLoaded) {
        LoadSummaries();
        m_summariesLoaded = true;
    }
}

std::uint32_t CZekReadAnalysis::GetModuleID() const
{
    try {
        // The module kinds are tried in this order, and the first one found decides the id.
        for (std::uint32_t kind : {1000u, 5000u, 22000u}) {
            const CSearchOptions options(Dorvel::DATABLOCK_DS_MODULE, Exact(m_analysisEntry.methodKey1),
                                         Exact(m_analysisEntry.methodKey2), CKey::Wildcard(), Exact(kind),
                                         CKey::Wildcard());
            if (const std::uint32_t id = m_store->FindSingleIDOf(options, false); id != 0) {
                CDorvel::eDataBlockType type{};
                std::uint32_t userValue = 0;
                CKey k1, k2, k3, k4, k5;
                CBinary data;
                m_store->ReadDataBlock(id, type, userValue, k1, k2, k3, k4, k5, data, nullptr);
                // The module id is the third key of the module block, or 0 when that key is null.
                return k3.IsNull() ? 0 : k3.value;
            }
        }
    } catch (...) {
        // No module record: module id 0.
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Record readers

void CZekReadAnalysis::ReadAnalysisDataEntry(const DorvelPtr& store, Dorvel::CAnalysisDataEntry& entry)
{
    CSearchOptions options(Dorvel::DATABLOCK_DS_ANALYSIS, CKey::Null(), CKey::Null(), CKey::Null(), CKey::Null(),
                           CKey::Null());
    // compareKeys is set to 0, so the search does not depend on the null keys above. The single
    // analysis block of the store is read.
    options.compareKeys = 0;
    ReadSingle(store, options, entry);
}

void CZekReadAnalysis::ReadMethodEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                       Dorvel::CMethodDataEntry& entry)
{
    ReadSingle(store,
               CSearchOptions(Dorvel::DATABLOCK_DS_METHOD, Exact(key1), Exact(key2), CKey::Wildcard(),
                              CKey::Wildcard(), CKey::Null()),
               entry);
}

void CZekReadAnalysis::ReadInstrumentEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                           Dorvel::CInstrumentDataEntry& entry)
{
    ReadSingle(store,
               CSearchOptions(Dorvel::DATABLOCK_DS_INSTRUMENT, Exact(key1), Exact(key2), CKey::Wildcard(),
                              CKey::Wildcard(), CKey::Null()),
               entry);
}

void CZekReadAnalysis::ReadComponentEntry(const DorvelPtr& store, std::uint32_t key1, std::uint32_t key2,
                                          Dorvel::CComponentDataEntry& entry)
{
    std::vector<std::uint32_t> ids;
    store->FindAllIDsOf(CSearchOptions(Dorvel::DATABLOCK_DS_COMPONENT, Exact(key1), Exact(key2), CKey::Wildcard(),
                                       CKey::Wildcard(), CKey::Wildcard()),
                        ids);
    // A single component block for the keys is used as it is. Otherwise the one whose fourth key
    // is 1000 is chosen.
    const std::uint32_t id =
        ids.size() == 1 ? ids.front()
                        : store->FindSingleIDOf(CSearchOptions(Dorvel::DATABLOCK_DS_COMPONENT, Exact(key1), Exact(key2),
                                                               CKey::Wildcard(), Exact(1000), CKey::Wildcard()),
                                                true);
    ReadRecord(*store, id, entry);
}

void CZekReadAnalysis::ReadRegistrationEntry(const DorvelPtr& store, std::uint32_t key4, std::uint32_t key5,
                                             std::string& softwareName, std::string& softwareVersion,
                                             std::string& text1, std::string& text2)
{
    Dorvel::CRegistrationEntry entry;
    ReadSingle(store,
               CSearchOptions(Dorvel::DATABLOCK_DS_REGISTRATION, CKey::Wildcard(), CKey::Wildcard(), CKey::Wildcard(),
                              Exact(key4), Exact(key5)),
               entry);
    softwareName = entry.softwareName;
    softwareVersion = entry.softwareVersion;
    text1 = entry.text1;
    text2 = entry.text2;
}

void CZekReadAnalysis::FindSpectrumDataBlock(const DorvelPtr& store, std::uint32_t a, std::uint32_t b,
                                             std::uint32_t c, std::uint32_t kind, std::uint32_t moduleId,
                                             CBinary& out)
{
    // Cleared first, so a block found by neither search leaves out empty.
    out = CBinary();
    const CKey none = CKey::Null();
    // The current layout is searched first, with all five keys exact.
    std::uint32_t id = store->FindSingleIDOf(
        CSearchOptions(Dorvel::DATABLOCK_ANALYSIS_DATA_DATA, Exact(a), Exact(b), Exact(c), Exact(kind), Exact(moduleId)),
        false);
    if (id == 0) {
        CSearchOptions older;
        switch (kind) {
        case kGlobalData:
            // The older global data and variable table layouts are found by module id alone.
            older = CSearchOptions(Dorvel::DATABLOCK_OLD_GLOBALDATA, none, none, none, none, Exact(moduleId));
            break;
        case kVariableTable:
            older = CSearchOptions(Dorvel::DATABLOCK_OLD_VARTABLE, none, none, none, none, Exact(moduleId));
            break;
        case kLineSpectrum:
            older = CSearchOptions(Dorvel::DATABLOCK_OLD_LINESPEC, none, none, none, Exact(c), Exact(moduleId));
            break;
        case kScanSpectrum:
            older = CSearchOptions(Dorvel::DATABLOCK_OLD_SCANSPEC, none, none, none, Exact(c), Exact(moduleId));
            break;
        case kResult:
            // Older result blocks carry c, b and a as keys 3 to 5, the reverse of the current
            // layout.
            older = CSearchOptions(Dorvel::DATABLOCK_DS_RESULT, none, none, Exact(c), Exact(b), Exact(a));
            break;
        default:
            // Any other kind has no older layout, and out stays empty.
            return;
        }
        id = store->FindSingleIDOf(older, false);
    }
    if (id != 0) {
        out = CDorvel::ReadBlockAsBinary(*store, id);
    }
}

// ---------------------------------------------------------------------------------------------
// Summaries

void CZekReadAnalysis::LoadSummaries()
{
    // Cleared so that a reload after UpdateQuickInfo reads the summaries from the store rather
    // than any cached copy.
    m_store->ClearSummaryCache();
    std::uint32_t moduleId = GetModuleID();
    CBinary summaries;
    bool built = false;
    const std::uint32_t count = m_store->GetSummaries(
        CSearchOptions(Dorvel::DATABLOCK_ANALYSIS_DATA_SUMMARY, Exact(m_analysisEntry.analysisKey1),
                       Exact(m_analysisEntry.analysisKey2), CKey::Null(), Exact(kLineSpectrum), Exact(moduleId)),
        summaries, built);
    // No summaries in the current layout, so the older quick-info table is read.
    if (count == 0) {
        m_store->GetSummaries(CSearchOptions(Dorvel::DATABLOCK_OLD_LINESPECQUICK, Exact(moduleId), CKey::Null(),
                                             CKey::Null(), CKey::Null(), CKey::Null()),
                              summaries, built);
    }

    CBinary global;
    FindSpectrumDataBlock(m_store, m_analysisEntry.analysisKey1, m_analysisEntry.analysisKey2, 0, kGlobalData,
                          moduleId, global);
    const std::uint32_t version =
        global.GetLength() >= 4 ? G::DecodeLittleEndian<std::uint32_t>(global.GetBuffer().data()) : 0;
    // A new table: spectra and quick-info objects handed out earlier keep the one they were made from.
    m_quickInfo = std::make_shared<QuickInfoTable>();
    moduleId = GetModuleID();

    G::CBinaryReader reader(summaries);
    reader >> G::ArrayTag();
    const std::uint32_t stored = G::ReadContainerSize(reader);
    // A count above INT32_MAX is refused before anything is sized.
    if (stored > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw boost::numeric::positive_overflow();
    }
    // Every summary is at least its length word: the count is checked before anything is sized.
    G::CheckElementsReadable(reader, stored, 4);
    m_quickInfo->reserve(stored);
    for (std::uint32_t i = 0; i < stored; ++i) {
        CBinary record;
        reader >> record;
        // The index becomes the spectrum number for version 1 records.
        AddSummary(i, version, moduleId, record);
    }
}

void CZekReadAnalysis::AddSummary(std::uint32_t index, std::uint32_t version, std::uint32_t moduleId,
                                  const CBinary& record)
{
    const auto v = static_cast<std::int32_t>(version);
    // The versions are compared as signed values. The five known versions share their upper bits,
    // so they keep their order from V1 to V5.
    const auto atLeast = [v](std::uint32_t other) { return v >= static_cast<std::int32_t>(other); };
    G::CBinaryReader reader(record);
    std::uint32_t timeWord = 0;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f, e = 0.0f, f = 0.0f;
    std::uint32_t spectrumNumber = 0, extra = 0, timeLow = 0, timeHigh = 0, summaryCode = 0;
    CBinary firstList, secondList;
    // Version 1 holds only the time word and a. Version 2 adds the spectrum number, b to e and one
    // extra word. Version 3 and later read f, the two time words, extra and the two float lists
    // instead of version 2's extra word. Version 5 adds the summary code.
    reader >> timeWord >> a;
    if (atLeast(kSummaryV2)) {
        reader >> spectrumNumber >> b >> c >> d >> e;
    }
    if (version == kSummaryV2) {
        reader >> extra;
    }
    if (atLeast(kSummaryV3)) {
        reader >> f >> timeLow >> timeHigh >> extra >> firstList >> secondList;
    }
    if (atLeast(kSummaryV5)) {
        reader >> summaryCode;
    }

    QADOQuickInfo entry;
    entry.analysisKey1 = m_analysisEntry.analysisKey1;
    entry.analysisKey2 = m_analysisEntry.analysisKey2;
    entry.moduleId = moduleId;
    auto& data = entry.data;
    data.spectrumNumber = version == kSummaryV1 ? index : spectrumNumber;
    if (atLeast(kSummaryV4)) {
        const std::uint64_t ticks = (static_cast<std::uint64_t>(timeHigh) << 32) | timeLow;
        // The two time scales agree, since 64 × 1e-6 equals 6.4e-5. A count of 1,000,000 gives
        // 64.0 both as a 64-bit count from version 4 on and as a time word in older records.
        data.retentionTime = static_cast<double>(ticks) * 64.0 * 1e-6;
    } else {
        data.retentionTime = static_cast<double>(timeWord) * 6.4e-5;
    }
    if (atLeast(kSummaryV3)) {
        data.valueList1 = FloatList(firstList);
        data.valueList2 = FloatList(secondList);
    }
    data.valueA = a;
    data.valueB = b;
    data.valueC = c;
    data.valueD = d;
    data.valueE = e;
    data.valueF = f;
    data.summaryCode = summaryCode;
    // These flags record which groups of fields were in the record: flags1 from version 2, flags2
    // from version 3 and flag3 from version 5.
    entry.flags.flags1.fill(atLeast(kSummaryV2));
    entry.flags.flags2.fill(atLeast(kSummaryV3));
    entry.flags.flag3 = atLeast(kSummaryV5);
    m_quickInfo->push_back(std::move(entry));
}

// ---------------------------------------------------------------------------------------------
// READ::IAcquiredData

CGuid CZekReadAnalysis::GetGuid()
{
    return CGuid();
}

Available CZekReadAnalysis::GetAnalysisFlag(std::int32_t)
{
    return Available::NotSupported;
}

Available CZekReadAnalysis::GetRunGuid(CGuid&)
{
    return Available::No;
}

bool CZekReadAnalysis::IsAcquisitionRunning()
{
    try {
        Dorvel::CAnalysisDataEntry entry;
        ReadAnalysisDataEntry(m_store, entry);
        // Read from the store on each call, so it follows an acquisition that is still writing.
        return entry.acquisitionState == kAcquisitionRunning;
    } catch (...) {
        TranslateException();
    }
}

Available CZekReadAnalysis::UpdateQuickInfo()
{
    // Clearing both forces GetQuickInfo to reload the summaries and wrap the new table in a new
    // quick-info object.
    m_summariesLoaded = false;
    m_quickInfoObject.reset();
    GetQuickInfo();
    return Available::Yes;
}

READ::IAcquiredDataMetaInfoPtr CZekReadAnalysis::GetMetaInfo()
{
    return m_self.lock();
}

READ::IInstrumentInfoPtr CZekReadAnalysis::GetInstrumentInfo()
{
    return {};
}

READ::IAcquiredDataParameterPtr CZekReadAnalysis::GetAcquiredDataParameter()
{
    return {};
}

READ::IQuickInfoPtr CZekReadAnalysis::GetQuickInfo()
{
    try {
        LoadSummariesOnce();
    } catch (...) {
        TranslateException();
    }
    if (!m_quickInfoObject) {
        // Made once and then reused until UpdateQuickInfo resets it.
        m_quickInfoObject = std::make_shared<CZekReadQuickInfo>(m_quickInfo, m_analysisDirectory);
    }
    return m_quickInfoObject;
}

READ::IAnalysisExtensionPtr CZekReadAnalysis::GetAnalysisExtension()
{
    return {};
}

Available CZekReadAnalysis::GetSegments(READ::SegmentList&)
{
    return Available::No;
}

Available CZekReadAnalysis::GetSegmentsEx(READ::SegmentList&)
{
    return Available::No;
}

Available CZekReadAnalysis::GetSpectra(READ::SpectrumList& spectra)
{
    spectra.clear();
    try {
        // The spectra decode their parameter values with the types of the definitions.
        BuildParameterDefinitions();
        spectra.reserve(m_quickInfo->size());
        for (std::size_t i = 0; i < m_quickInfo->size(); ++i) {
            // Each spectrum shares the summary table, the store and the type map, and knows only
            // its index.
            spectra.push_back(std::make_shared<CZekReadSpectrum>(m_quickInfo, static_cast<std::uint32_t>(i), m_store,
                                                                 m_parameterTypes));
        }
    } catch (...) {
        // Cleared so that a failure never leaves a partial list behind.
        spectra.clear();
        TranslateException();
    }
    return AvailableIf(!spectra.empty());
}

Available CZekReadAnalysis::GetSpectraEx(READ::SpectrumList& spectra)
{
    return GetSpectra(spectra);
}

Available CZekReadAnalysis::AppendSpectra(READ::SpectrumList&)
{
    return Available::No;
}

Available CZekReadAnalysis::GetSpectrumByRetentionTime(READ::RetentionTimeIndex& index)
{
    index.clear();
    try {
        for (std::size_t i = 0; i < m_quickInfo->size(); ++i) {
            // The key is the retention time and the value is the summary index.
            index.emplace((*m_quickInfo)[i].data.retentionTime, static_cast<std::int32_t>(i));
        }
    } catch (...) {
        index.clear();
        return Available::No;
    }
    return AvailableIf(!m_quickInfo->empty());
}

Available CZekReadAnalysis::GetSpectrumByGuid(READ::SpectrumGuidMap& spectra)
{
    spectra.clear();
    return Available::No;
}

AnalysisDescriptor CZekReadAnalysis::GetAnalysisDescriptor()
{
    // The second field is 2 when there is more than one summary and 1 otherwise, including when
    // there are none.
    return {0, m_quickInfo->size() > 1 ? 2 : 1, 0, 0};
}

}  // namespace KVRA::QADO::ZEK
