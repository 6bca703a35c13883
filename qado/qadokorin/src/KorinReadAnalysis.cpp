/*
 * Opens a Korin data tree, either from its folder or from one spectrum's file, and serves it to
 * the readers of acquired and processed data. KorinAnalysis finds the spectrum folders once, in
 * the order of their numbers, and settles the tree's type from the first folder whose files tell
 * it. It picks a describing folder whose parameters answer the tree-wide questions. It shares one
 * files cache with every spectrum proxy it hands out. That cache records which spectra are left
 * out and why, and the readers report it back. Both reader classes wrap an analysis and reach its
 * data through file-local helpers. Their Create functions must be used, since they set the weak
 * self-pointer that GetMetaInfo returns.
 */
#include "qadokorin/KorinReadAnalysis.h"

#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/SpectrumTypeKey.h"
#include "ztl/Guid.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/Registry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"
#include "qadohelper/StringHelper.h"
#include "qadohelper/TimeHelper.h"
#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinPath.h"
#include "qadokorin/KorinWriter.h"

#include "KorinSpectrumFaults.h"
#include "KorinText.h"

#include "platform/InputFolders.h"
#include "ztl/FileHelper.h"

#include <boost/lexical_cast.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

namespace KVRA::QADO::KORIN {

namespace {

// Parameter definitions shared by every analysis in the process, keyed by acquisition type; the
// function-local static is built on first use.
std::map<int, std::shared_ptr<KorinParameterDefinitions>>& DefinitionsCache()
{
    static std::map<int, std::shared_ptr<KorinParameterDefinitions>> cache;
    return cache;
}

// Both a writable and a read-only regular file count as readable; any other status from
// GetPathStatus does not.
bool IsReadableFile(int status)
{
    return status == kPathIsFile || status == kPathIsFileReadOnly;
}

/// The error for the file `path` that the opening found being written (GetPathStatus): where it does not open
/// (a lease another program holds on it, no descriptor left), the reason it does not; else that it is written.
[[noreturn]] void RaiseBeingWritten(const std::string& path)
{
    // Set by OpenInputFile when the path does not name a regular file; in that case the generic
    // error below is raised instead of the errno text.
    bool notRegular = false;
    // Opening here only finds out why the file is not readable; a descriptor that opens is closed
    // straight away.
    const int fd = platform::OpenInputFile(NormalizePath(path), O_RDONLY, notRegular);
    if (fd >= 0) {
        ::close(fd);
    } else if (!notRegular) {
        // errno is read right after the failed open, before anything else can change it.
        throw CQADOInputFileException(128, __FILE__, __LINE__, path,
                                      std::string("cannot be opened: ") + std::strerror(errno),
                                      "opening Korin data error:");
    }
    throw CQADOFileException(128, __FILE__, __LINE__, path, "opening Korin data error");
}

// Returned by FamilyOf for any "InstTyp" it does not know; GetInstrumentId then reports No unless
// the tree is ICR.
constexpr std::uint16_t kNoFamily = 65535;
constexpr std::uint16_t kICRFamily = 528;

/// Family code of an "InstTyp" value.
std::uint16_t FamilyOf(int instrumentType)
{
    // Types 0 to 8 map one to one onto 256 to 264 (3 gives 259); the higher types share codes in
    // groups, so both 12 and 17 give 267.
    switch (instrumentType) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
        return static_cast<std::uint16_t>(256 + instrumentType);
    case 9: case 10:
        return 265;
    case 11: case 15:
        return 266;
    case 12: case 13: case 16: case 17:
        return 267;
    case 14: case 18:
        return 269;
    default:
        return kNoFamily;
    }
}

/// Instrument model texts by "InstTyp" (same grouping as the family codes), and the one of ICR trees.
const char* ModelOf(int instrumentType)
{
    // The grouping matches FamilyOf case for case, so a type that has a family also has a model,
    // and an unknown type has neither.
    switch (instrumentType) {
    case 0: return "Zuno Linear-0";
    case 1: return "Zuno Linear-1";
    case 2: return "Zuno Reflex-2";
    case 3: return "Zuno Reflex-3";
    case 4: return "Zuno Reflex-4";
    case 5: return "Zuno Bench-5";
    case 6: return "Zuno Bench-6";
    case 7: return "Zuno Bench-7";
    case 8: return "Zuno Compact-8";
    case 9: case 10: return "Zuno Compact-9";
    case 11: case 15: return "Zuno Tandem-11";
    case 12: case 13: case 16: case 17: return "Zuno Tandem-12";
    case 14: case 18: return "Zuno Tandem-14";
    default: return nullptr;
    }
}
constexpr const char* kICRModel = "Zuno FTMS-C";

/// Code of the error for an "InstTyp" value that is no whole number.
constexpr int kInstrumentTypeNotANumber = 260;

/// The whole "InstTyp" text of the tree's describing spectrum as an integer; any other text is refused with an
/// error that names the value and the spectrum directory.
int ToInstrumentType(const KorinAnalysis& analysis, const std::string& text)
{
    // lexical_cast takes the whole text, so "3" gives 3, but "3a" or an empty text throws and is
    // reported below with error 260.
    try {
        return boost::lexical_cast<int>(text);
    } catch (const boost::bad_lexical_cast&) {
        throw CQADOFileException(kInstrumentTypeNotANumber, __FILE__, __LINE__, analysis.DescribingDirectory(),
                                 "the parameter " + Par::InstTyp + " holds \"" + text + "\", which is no whole number");
    }
}

float InstrumentNumber(const std::string& text)
{
    // Starts at 0, so a text from which ReadFirst takes nothing gives 0.
    float number = 0.0f;
    ReadFirst(text, number);
    return number;
}

/// The first two words of "JQVer" of the describing spectrum, the acquisition software and its version, each written
/// to its output when there is one (an output left out is not asked for). Yes when both are there; No, the outputs
/// untouched, without a value.
Available SoftwareWords(const KorinAnalysis& analysis, std::string* software, std::string* version)
{
    std::string value;
    if (analysis.GetFirstValue(value, Par::JQVer) != Available::Yes) {
        return Available::No;
    }
    // With a value such as "Acq 2.1 build", first becomes "Acq" and second "2.1"; any words after
    // the second are ignored.
    std::istringstream words(value);
    words.exceptions(std::ios::badbit);  // out of memory while the words are read is raised, not taken for none
    std::string first;
    std::string second;
    words >> first >> second;
    // Both outputs are written even when one word is empty, so a single-word value sets the
    // software and an empty version, yet still returns No.
    if (software != nullptr) {
        *software = first;
    }
    if (version != nullptr) {
        *version = second;
    }
    return AvailableIf(!first.empty() && !second.empty());
}

[[noreturn]] void RaiseDuplicateGuid(const std::string& value, const std::string& what, const std::string& directory)
{
    // Logs the duplicate at error level; the throw after it keeps the noreturn promise should
    // logging return.
    QADOLog::LogException(CQADOContentException(25, __FILE__, __LINE__,
                                                "guid " + value + " for " + what + directory + " occured more then once"),
                          kQADOLogError);
    throw std::logic_error("unreachable");
}

Available RunGuidOf(const KorinAnalysis& analysis, CGuid& runGuid)
{
    std::string value;
    if (analysis.GetFirstValue(value, Par::RunGUID) != Available::Yes) {
        return Available::No;
    }
    // A stored "0" counts as no run GUID: the output is reset to a nil GUID and No is returned.
    if (value == "0") {
        runGuid = CGuid();
        return Available::No;
    }
    runGuid = CGuid(value);
    return Available::Yes;
}

Available AcquisitionDateOf(const KorinAnalysis& analysis, std::string& isoText)
{
    std::string value;
    if (analysis.GetFirstValue(value, Par::AQ_DATE) != Available::Yes) {
        return Available::No;
    }
    ZTL::GENERIC::CDateTime time;
    // Date and time are separated by 'T', date fields by '-' and time fields by ':'; a text that
    // does not parse leaves the time invalid, and No is returned.
    ParseDateTimeWithZone(time, value, '-', ':', 'T');
    if (!time.IsValid()) {
        return Available::No;
    }
    char text[40];
    // Every field is zero-padded to a fixed width, so hour 7 is written "07" and millisecond 5
    // "005"; the 40-byte buffer holds this form with room left over.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.GetYear(), time.GetMonth(),
                  time.GetDay(), time.GetHour(), time.GetMinute(), time.GetSecond(), time.GetMillisecond());
    isoText = text;
    return Available::Yes;
}

// The output is only written when the describing folder has a non-empty value, so on No the
// caller's string keeps what it held.
Available FirstValueInto(const KorinAnalysis& analysis, const std::string& key, std::string& out)
{
    std::string value;
    if (analysis.GetFirstValue(value, key) != Available::Yes) {
        return Available::No;
    }
    out = value;
    return Available::Yes;
}

/// One warning for the spectrum directories that lack a file of a spectrum, each with the first file it lacks: the
/// first ones named, then how many more there are.
void WarnOfIncompleteSpectra(const std::vector<std::pair<const std::string*, std::string>>& directories)
{
    // Folders named in full before ListShortened sums up the rest.
    constexpr std::size_t kNamed = 5;
    if (directories.empty()) {
        return;
    }
    const std::string list = ListShortened(directories.size(), kNamed, [&](std::size_t i) {
        return *directories[i].first + " (no " + directories[i].second + ")";
    });
    // The wording follows the count: one folder gives the singular message, more give the plural.
    QADOLog::Log((directories.size() == 1 ? "Could not load spectrum : " : "Could not load spectra : ") + list,
                 kQADOLogWarning);
}

template <class List, class Proxy>
Available ListSpectra(const KorinAnalysis& analysis, List& spectra, int kind)
{
    const SpectrumDirectorySet& directories = analysis.GetSpectrumDirectories();
    // An analysis with no folders returns No and leaves the caller's list as it was; only a
    // non-empty set clears it.
    if (directories.empty()) {
        return Available::No;
    }
    spectra.clear();
    spectra.reserve(directories.size());
    std::vector<std::string> listed;
    std::vector<std::pair<const std::string*, std::string>> incomplete;
    KorinInputsCache& files = *analysis.GetFiles();
    for (const std::string& directory : directories) {
        // Every folder is recorded as listed, including those left out below, so the cache's
        // positions match the order of the list.
        listed.push_back(directory);
        // A folder that lacks a file of a spectrum, whose "trn" is no file, that cannot be listed or whose files do
        // not tell its type keeps its place and number: its spectrum is left out and named (a fault of its files
        // costs that spectrum alone). Those that lack a file are named here, together.
        int analysisType = kAnalysisTypeUnknown;
        std::optional<std::string> missing;
        const bool looked =
            MakeUnlessLeftOut(&files, directory, kind, [&] { missing = analysis.MissingSpectrumFile(directory); });
        // The type is asked only when the folder's files are all there; a folder that lacks one is
        // noted with empty reasons, because the joint warning below names it.
        if (looked && missing) {
            files.NoteLeftOut(directory, kind, {directory, {}});
            incomplete.emplace_back(&directory, std::move(*missing));
        } else if (looked &&
                   MakeUnlessLeftOut(&files, directory, kind,
                                     [&] { analysisType = analysis.AnalysisTypeOf(directory); }) &&
                   analysisType == kAnalysisTypeUnknown) {
            // A folder whose files give no type is noted with a reason, which
            // GetLeftOutSpectraByReason later hands out.
            files.NoteLeftOut(directory, kind,
                              {directory, FilesFaultWhy("neither the marker nor the parameter files of " + directory +
                                                        " tell the spectrum type")});
        }
        // A proxy is pushed for each folder, left out or not, so the index in the list stays the
        // folder's position.
        spectra.push_back(std::make_shared<Proxy>(directory, analysisType, analysis.GetNameIndex(), analysis.GetFiles()));
    }
    WarnOfIncompleteSpectra(incomplete);
    files.NoteListed(std::move(listed));
    return AvailableIf(!spectra.empty());
}

/// The spectrum handed out for each position of a GUID map.
template <class Map, class Proxy>
Available SpectraByGuid(const KorinAnalysis& analysis, Map& spectra, bool processed)
{
    // Positions index the folders in the order of m_directories, the same order as the vector
    // built just below.
    std::map<CGuid, std::int32_t> positions;
    analysis.GetGuidPositions(positions, processed);
    std::vector<std::string> directories(analysis.GetSpectrumDirectories().begin(),
                                         analysis.GetSpectrumDirectories().end());
    spectra.clear();
    for (const auto& [guid, position] : positions) {
        // Folders without an identity were skipped in GetGuidPositions, so their positions never
        // show up here.
        const std::string& directory = directories[static_cast<std::size_t>(position)];
        // AnalysisTypeOf is called directly here, so a fault in a folder's files propagates
        // instead of being noted as in ListSpectra.
        spectra.emplace(guid, std::make_shared<Proxy>(directory, analysis.AnalysisTypeOf(directory),
                                                      analysis.GetNameIndex(), analysis.GetFiles()));
    }
    return AvailableIf(!spectra.empty());
}

}  // namespace

// ---- registration -------------------------------------------------------------------------------------------

bool RegisterAcquiredDataCreators()
{
    // Any std::exception from a registry is turned into false; the writer's creator is registered
    // only after the reader's succeeded.
    try {
        ReadRegistry::Instance().RegisterAcquiredData(&CKorinReadAcquisitionData::Create, kFormatKorin);
        WriteRegistry::Instance().RegisterAcquiredData(&CKorinWriteAcquisitionData::Create, kFormatKorin);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RegisterProcessedDataCreators()
{
    try {
        ReadRegistry::Instance().RegisterProcessedData(&CKorinReadProcessedData::Create, kFormatKorin);
        WriteRegistry::Instance().RegisterProcessedData(&CKorinWriteProcessedData::Create, kFormatKorin);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RegisterKorinModule()
{
    // Short-circuits: when the acquired creators fail, the processed ones are not registered at
    // all.
    return RegisterAcquiredDataCreators() && RegisterProcessedDataCreators();
}

std::shared_ptr<KorinParameterDefinitions> KorinParameterDefinitionsCache::Get(int acquisitionType)
{
    auto& cache = DefinitionsCache();
    const auto found = cache.find(acquisitionType);
    if (found != cache.end()) {
        return found->second;
    }
    // A null result is not cached, so a later call with the same type tries to create the
    // definitions again.
    std::shared_ptr<KorinParameterDefinitions> definitions = KorinParameterDefinitions::Create(acquisitionType);
    if (definitions) {
        cache.emplace(acquisitionType, definitions);
    }
    return definitions;
}

void KorinParameterDefinitionsCache::Reset()
{
    // Clears the shared map; analyses that already hold definitions keep their own shared
    // pointers.
    DefinitionsCache().clear();
}

// ---- the opened tree ----------------------------------------------------------------------------------------

KorinAnalysis::KorinAnalysis(const std::string& path) : m_path(NormalizePath(path))
{
    // The original path is used in errors below, while the normalized one is kept and walked.
    const int status = GetPathStatus(m_path);
    if (status == kPathMissing) {
        throw CQADOFileException(120, __FILE__, __LINE__, path, "opening Korin data error");
    }
    if (status == kPathIsFileBeingWritten) {
        // Never returns; it always throws with the reason the file could not be read.
        RaiseBeingWritten(path);
    }
    if (IsReadableFile(status)) {
        // A spectrum's file: the set is that spectrum's folder ("trn" in it, "k1" in its "wdat/1").
        const int levels = KorinSpectrumFolderLevels(m_path);
        std::string name;
        std::string directory = m_path;
        // The first split drops the file name. With levels 3, the loop below climbs at most two
        // more folders, and stops early once the current one is a descriptor folder.
        SplitPath(m_path, name, directory);
        m_path = directory;
        if (levels > 1) {
            // Never above a folder held for the readers: what lies above it is not the set's.
            for (int level = 1; level < levels && NameOfDescriptorFolder(m_path).empty(); ++level) {
                std::string skipped;
                SplitPath(m_path, skipped, directory);
                m_path = directory;
            }
        }
    }
    // The folders that hold a "trn" file in the order of their numbers, and with them, in that order, the spectrum
    // folders that hold what makes a folder a spectrum's but no such file: a spectrum whose "trn" is missing keeps its
    // place.
    FindDirectoriesRecursive(m_directories, m_withoutData, m_path, kFileTRN, kSpectrumFolderMarkers);
    // Only folders with a "trn" file can start a tree; folders holding just the markers do not
    // keep an empty tree alive.
    if (m_directories.empty()) {
        throw CQADOFileException(120, __FILE__, __LINE__, m_path, "found no trn files");
    }
    // Filters the marker-only folders against those with data; the survivors are merged into the
    // numbered set, so a spectrum missing its "trn" keeps its place.
    KeepSpectrumFolders(m_withoutData, m_directories, m_path);
    m_directories.insert(m_withoutData.begin(), m_withoutData.end());
    // The cache must know the final folder set before SetKind and the proxies read through it.
    m_files->SetDirectories(m_directories);
    const auto [kindDirectory, analysisType] = SetKind();
    if (analysisType == kAnalysisTypeDRIMSegment) {
        // For DRIM segments the set is regrouped, using the folder whose type was found.
        CKOrinUtil::CollectDRIMSegments(m_directories, kindDirectory);
    } else if (analysisType == kAnalysisTypeICR) {
        m_icr = true;
    }
    // The definitions depend only on the tree's type; they stay null when none exist, and every
    // definitions getter then returns No.
    m_definitions = KorinParameterDefinitionsCache::Get(CKOrinUtil::ToAcquisitionType(analysisType, 0));
    if (m_definitions) {
        m_nameIndex = m_definitions->GetNameIndex();
    }
}

std::pair<std::string, int> KorinAnalysis::SetKind() const
{
    // A spectrum before it whose files do not tell its type is left out, and named, where the spectra are listed.
    std::exception_ptr firstFault;
    // m_directories is never empty here, because the constructor throws earlier when it finds no
    // "trn" file.
    for (const std::string& directory : m_directories) {
        try {
            return {directory, AnalysisTypeOf(directory)};
        } catch (const std::exception&) {
            // Only faults of a spectrum's own files move on to the next folder; any other
            // exception ends the search.
            if (!IsFaultOfSpectrumFiles(std::current_exception())) {
                throw;
            }
            if (!firstFault) {
                firstFault = std::current_exception();
            }
        }
    }
    // Reached only when every folder failed with a files fault; the first of these faults is the
    // one raised.
    std::rethrow_exception(firstFault);
}

std::optional<std::string> KorinAnalysis::MissingSpectrumFile(const std::string& directory) const
{
    // Only folders taken in without a "trn" file are checked here; for the rest the shared check
    // below is enough.
    if (m_withoutData.count(directory) != 0) {
        // What stands where the walk found no "trn" file, as it is now: nothing (the file it lacks), or what it is.
        const std::string data = JoinPathNoCase(directory, kFileTRN);
        struct stat entry {};
        // Looks at the entry itself, without following it, so a link or a directory standing at
        // the "trn" path is reported as error 98 instead of as a missing file.
        if (platform::LinkStatInput(data, entry) == 0) {
            if (std::string what = ZTL::GENERIC::DescribeNotARegularFile(data); !what.empty()) {
                throw CQADOInputFileException(98, __FILE__, __LINE__, data, std::move(what));
            }
        }
    }
    return CKOrinUtil::MissingSpectrumFile(directory);
}

Available KorinAnalysis::GetParameterValue(std::string& value, const std::string& key,
                                           const std::string& directory) const
{
    // Keys from the measured parameters ("mpars") are tried first; when the text is not in angle
    // brackets or is empty inside them, "zpars" is read. A value found in neither gives No with an
    // empty string.
    if (m_directories.empty()) {
        return Available::No;
    }
    return QADOGuard([&]() {
        const std::unique_ptr<KorinSpectrumInputs> inputs = m_files->Inputs(directory);
        std::string raw;
        inputs->ReadSingleParameter(raw, key, CKOrinUtil::GetMParsPath(directory));
        std::string text;
        if (!CKOrinUtil::StripAngleBrackets(text, raw) || text.empty()) {
            inputs->ReadSingleParameter(raw, key, CKOrinUtil::GetZParsPath(directory));
            // A "zpars" text without angle brackets counts as no value, so the output is cleared
            // and not left holding the "mpars" text.
            if (!CKOrinUtil::StripAngleBrackets(text, raw)) {
                text.clear();
            }
        }
        value = text;
        return AvailableIf(!value.empty());
    });
}

Available KorinAnalysis::GetFirstValue(std::string& value, const std::string& key) const
{
    if (m_directories.empty()) {
        return Available::No;
    }
    return GetParameterValue(value, key, DescribingDirectory());
}

const std::string& KorinAnalysis::DescribingDirectory() const
{
    // The search runs through m_describingFound, and the folder it picks is stored in m_describing
    // and returned by reference.
    m_describingFound.Run([&] {
        // Read as the spectrum of the folder reads them (and kept for it): a fault of its files costs the description
        // nothing, the spectrum being left out for it where it is made; an error of the machine ends the reading.
        const auto parametersRead = [&](const std::string& directory) {
            try {
                // Loading the spectrum also stores its parameters in the shared cache, so the
                // later reads of this folder's values come from there.
                m_files->LoadSpectrum(CKorinWriteSpectrum(directory, kSpectrumKindAcquired, m_icr));
                return true;
            } catch (const std::exception&) {
                if (!IsFaultOfSpectrumFiles(std::current_exception())) {
                    throw;
                }
                return false;
            }
        };
        const auto found = std::find_if(m_directories.begin(), m_directories.end(), parametersRead);
        // When no folder's files load, the first folder is used anyway; its reads then fail or
        // report no values on their own.
        m_describing = &*(found != m_directories.end() ? found : m_directories.begin());
    });
    return *m_describing;
}

CGuid KorinAnalysis::RawGuidOf(const std::string& directory) const
{
    std::string value;
    // A stored raw ID wins; otherwise the identity is derived from the folder's "trn" file.
    if (GetParameterValue(value, Par::ID_raw, directory) == Available::Yes) {
        return CGuid(value);
    }
    return CKOrinUtil::GetTrnGuid(directory);
}

CGuid KorinAnalysis::ProcessedGuidOf(const std::string& directory) const
{
    std::string value;
    // A stored processed ID wins; otherwise the identity is derived from the folder's "zpars"
    // file.
    if (GetParameterValue(value, Par::ID, directory) == Available::Yes) {
        return CGuid(value);
    }
    return CKOrinUtil::GetZParsGuid(directory);
}

Available KorinAnalysis::GetGuidPositions(std::map<CGuid, std::int32_t>& positions, bool processed) const
{
    return QADOGuard([&]() {
        positions.clear();
        const std::string& key = processed ? Par::ID : Par::ID_raw;
        // The position counts every folder in set order, skipped ones included, so it always
        // equals the folder's index.
        std::int32_t position = 0;
        for (const std::string& directory : m_directories) {
            std::string value;
            CGuid guid;
            // A stored "0" is treated as no ID: the value is cleared so that it cannot pass for an
            // identity in the check below.
            if (GetParameterValue(value, key, directory) == Available::Yes && value != "0") {
                guid = CGuid(value);
            } else {
                value.clear();
                guid = processed ? CKOrinUtil::GetZParsGuid(directory) : CKOrinUtil::GetTrnGuid(directory);
            }
            if (guid.IsNil() && value.empty()) {
                // No file to take the digest of (a spectrum without its "trn" or "zpars"): no identity, and no
                // other spectrum's.
                ++position;
                continue;
            }
            // Two folders with the same GUID end the call through the raise below, which names the
            // second folder's directory.
            if (!positions.emplace(guid, position).second) {
                RaiseDuplicateGuid(value, "spectrum ", directory);
            }
            ++position;
        }
        return AvailableIf(!positions.empty());
    });
}

// ---- acquired reader ----------------------------------------------------------------------------------------

READ::IAcquiredDataPtr CKorinReadAcquisitionData::Create(const std::string& path)
{
    return QADOGuard([&]() {
        // make_shared is required because m_self is a weak pointer to this same object;
        // GetMetaInfo returns it locked as the meta-info interface.
        auto reader = std::make_shared<CKorinReadAcquisitionData>(path);
        reader->m_self = reader;
        return READ::IAcquiredDataPtr(reader);
    });
}

CKorinReadAcquisitionData::CKorinReadAcquisitionData(const std::string& path) : m_analysis(path) {}

CGuid CKorinReadAcquisitionData::GetGuid()
{
    return CGuid();
}
Available CKorinReadAcquisitionData::GetAnalysisFlag(std::int32_t)
{
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetRunGuid(CGuid& runGuid)
{
    return QADOGuard([&]() { return RunGuidOf(m_analysis, runGuid); });
}
bool CKorinReadAcquisitionData::IsAcquisitionRunning()
{
    return false;
}
Available CKorinReadAcquisitionData::UpdateQuickInfo()
{
    return Available::No;
}
READ::IAcquiredDataMetaInfoPtr CKorinReadAcquisitionData::GetMetaInfo()
{
    return m_self.lock();
}
READ::IInstrumentInfoPtr CKorinReadAcquisitionData::GetInstrumentInfo()
{
    return {};
}
READ::IAcquiredDataParameterPtr CKorinReadAcquisitionData::GetAcquiredDataParameter()
{
    return {};
}
READ::IQuickInfoPtr CKorinReadAcquisitionData::GetQuickInfo()
{
    return {};
}
READ::IAnalysisExtensionPtr CKorinReadAcquisitionData::GetAnalysisExtension()
{
    return {};
}
Available CKorinReadAcquisitionData::GetSegments(READ::SegmentList& segments)
{
    segments.clear();
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetSegmentsEx(READ::SegmentList&)
{
    return Available::No;
}
Available CKorinReadAcquisitionData::GetSpectra(READ::SpectrumList& spectra)
{
    return QADOGuard([&]() {
        // Spectra whose files are faulty still get a proxy; their positions are given by
        // GetLeftOutSpectra.
        return ListSpectra<READ::SpectrumList, CKorinReadAcquSpectrumProxy>(m_analysis, spectra, kSpectrumKindAcquired);
    });
}
Available CKorinReadAcquisitionData::GetSpectraEx(READ::SpectrumList& spectra)
{
    return GetSpectra(spectra);
}
Available CKorinReadAcquisitionData::AppendSpectra(READ::SpectrumList&)
{
    return Available::No;
}
Available CKorinReadAcquisitionData::GetSpectrumByRetentionTime(READ::RetentionTimeIndex& index)
{
    index.clear();
    return Available::No;
}
Available CKorinReadAcquisitionData::GetSpectrumByGuid(READ::SpectrumGuidMap& spectra)
{
    return QADOGuard([&]() {
        // false selects the raw IDs, so the map is keyed by each spectrum's raw GUID.
        return SpectraByGuid<READ::SpectrumGuidMap, CKorinReadAcquSpectrumProxy>(m_analysis, spectra, false);
    });
}
AnalysisDescriptor CKorinReadAcquisitionData::GetAnalysisDescriptor()
{
    return {0, 1, 7, 0};
}
Available CKorinReadAcquisitionData::GetLeftOutSpectra(std::vector<std::uint32_t>& positions)
{
    positions.clear();
    // Only positions are returned here; the reasons are reached through GetLeftOutSpectraByReason.
    for (const auto& [position, reason] : m_analysis.GetFiles()->LeftOutSpectra()) {
        positions.push_back(position);
    }
    return AvailableIf(!positions.empty());
}
Available CKorinReadAcquisitionData::GetLeftOutSpectraSince(READ::LeftOutSpectraMark& mark,
                                                            std::vector<std::uint32_t>& positions, bool& whole)
{
    // The mark carries what the caller saw last; whole is set by the files cache, and positions
    // hold the spectra left out since that mark.
    whole = m_analysis.GetFiles()->LeftOutSpectraSince(mark.listing, mark.given, positions);
    return AvailableIf(!positions.empty());
}
Available CKorinReadAcquisitionData::GetLeftOutSpectraByReason(std::vector<READ::LeftOutSpectra>& reasons)
{
    // One reason per spectrum: each names its own folder and what of its files it lacks.
    reasons.clear();
    for (auto& [position, reason] : m_analysis.GetFiles()->LeftOutSpectra()) {
        // Entries with an empty reason are those missing a file; the joint warning in ListSpectra
        // already named them, so they are skipped.
        if (!reason.why.empty()) {  // those without words the list named itself
            reasons.push_back({std::move(reason.file), std::move(reason.why), {position}});
        }
    }
    return AvailableIf(!reasons.empty());
}

Available CKorinReadAcquisitionData::GetParameterDefinitions(READ::ParameterNameMap& definitions)
{
    return m_analysis.GetDefinitions() ? m_analysis.GetDefinitions()->GetParameterDefinitions(definitions)
                                       : Available::No;
}
Available CKorinReadAcquisitionData::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection)
{
    return m_analysis.GetDefinitions() ? m_analysis.GetDefinitions()->GetParameterDefinitionCollection(collection)
                                       : Available::No;
}
Available CKorinReadAcquisitionData::GetTimeStampBase(std::int32_t& ticksPerSecond)
{
    ticksPerSecond = -1;
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetAnalysisName(std::string& name)
{
    // The name is the normalized tree folder, not the path passed to Create, so a file's path
    // gives its climbed folder.
    name = m_analysis.GetPath();
    return Available::Yes;
}
Available CKorinReadAcquisitionData::GetOperatorName(std::string& name)
{
    return QADOGuard([&]() { return FirstValueInto(m_analysis, Par::OpId, name); });
}
Available CKorinReadAcquisitionData::GetAcquisitionDateTime(std::string& isoText)
{
    return QADOGuard([&]() { return AcquisitionDateOf(m_analysis, isoText); });
}
Available CKorinReadAcquisitionData::GetInstrumentId(InstrumentIdRecord& id)
{
    return QADOGuard([&]() {
        Available status = Available::No;
        std::string type;
        std::string number;
        // The number is read before the type so that the ICR branch below can use it as well.
        const bool hasNumber = m_analysis.GetFirstValue(number, Par::InstrID) == Available::Yes;
        if (m_analysis.GetFirstValue(type, Par::InstTyp) == Available::Yes) {
            // A type that is no whole number throws; an unknown one still writes kNoFamily into
            // the record, but alone leaves the status at No.
            const std::uint16_t family = FamilyOf(ToInstrumentType(m_analysis, type));
            id.instrumentTypeCode = family;
            if (family != kNoFamily) {
                if (hasNumber) {
                    id.instrumentNumber = InstrumentNumber(number);
                }
                status = Available::Yes;
            }
        }
        // For ICR trees the ICR code replaces whatever the "InstTyp" branch wrote, and the status
        // is Yes even without a number.
        if (m_analysis.IsICR()) {
            id.instrumentTypeCode = kICRFamily;
            if (hasNumber) {
                id.instrumentNumber = InstrumentNumber(number);
            }
            status = Available::Yes;
        }
        return status;
    });
}
Available CKorinReadAcquisitionData::GetInstrumentType(std::string& type)
{
    return QADOGuard([&]() {
        type.clear();
        std::string value;
        // An "InstTyp" value takes precedence over the ICR flag; only when the type is missing
        // does an ICR tree report the ICR model.
        if (m_analysis.GetFirstValue(value, Par::InstTyp) == Available::Yes) {
            if (const char* model = ModelOf(ToInstrumentType(m_analysis, value))) {
                type = model;
            }
        } else if (m_analysis.IsICR()) {
            type = kICRModel;
        }
        return AvailableIf(!type.empty());
    });
}
Available CKorinReadAcquisitionData::GetInstrumentName(std::string& name)
{
    name.clear();
    return Available::No;
}
Available CKorinReadAcquisitionData::GetInstrumentClass(std::uint32_t& instrumentClass)
{
    instrumentClass = 0;
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetAcquisitionSoftware(std::string& software)
{
    // The version output is left out, so only the software word is written; the status needs both
    // words.
    return QADOGuard([&]() { return SoftwareWords(m_analysis, &software, nullptr); });
}
Available CKorinReadAcquisitionData::GetAcquisitionSoftwareVersion(std::string& version)
{
    return QADOGuard([&]() { return SoftwareWords(m_analysis, nullptr, &version); });
}
Available CKorinReadAcquisitionData::GetMethodName(std::string& name)
{
    return QADOGuard([&]() { return FirstValueInto(m_analysis, Par::ACQMETH, name); });
}
Available CKorinReadAcquisitionData::GetSampleName(std::string&)
{
    return Available::No;
}
Available CKorinReadAcquisitionData::GetSampleDescription(std::string&)
{
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetIonSourceType(std::int32_t& ionSourceType)
{
    // ICR trees report no ion source type; every other tree reports 7.
    if (m_analysis.IsICR()) {
        ionSourceType = 0;
        return Available::No;
    }
    ionSourceType = 7;
    return Available::Yes;
}
Available CKorinReadAcquisitionData::HasReferenceCalibrators()
{
    return Available::NotSupported;
}
Available CKorinReadAcquisitionData::GetReferenceCalibrators(READ::ReferenceCalibratorMap& calibrators)
{
    calibrators.clear();
    return Available::NotSupported;
}

// ---- processed reader ---------------------------------------------------------------------------------------

READ::IProcessedDataPtr CKorinReadProcessedData::Create(const std::string& path)
{
    return QADOGuard([&]() {
        auto reader = std::make_shared<CKorinReadProcessedData>(path);
        // As for the acquired reader, make_shared is required so that m_self can hand the object
        // out again through GetMetaInfo.
        reader->m_self = reader;
        return READ::IProcessedDataPtr(reader);
    });
}

CKorinReadProcessedData::CKorinReadProcessedData(const std::string& path) : m_analysis(path) {}

CGuid CKorinReadProcessedData::GetGuid()
{
    return CGuid();
}
Available CKorinReadProcessedData::GetAnalysisFlag(std::int32_t)
{
    return Available::NotSupported;
}
Available CKorinReadProcessedData::GetRunGuid(CGuid& runGuid)
{
    return QADOGuard([&]() { return RunGuidOf(m_analysis, runGuid); });
}
bool CKorinReadProcessedData::IsAcquisitionRunning()
{
    return false;
}
READ::IProcessedDataMetaInfoPtr CKorinReadProcessedData::GetMetaInfo()
{
    return m_self.lock();
}
Available CKorinReadProcessedData::GetProcSpectra(READ::ProcSpectrumList& spectra)
{
    return QADOGuard(
        [&]() { return ListSpectra<READ::ProcSpectrumList, CKorinReadProcSpectrumProxy>(m_analysis, spectra, kSpectrumKindProcessed); });
}
Available CKorinReadProcessedData::GetProcSpectrumByGuid(READ::ProcSpectrumGuidMap& spectra)
{
    return QADOGuard([&]() {
        spectra.clear();
        for (const std::string& directory : m_analysis.GetSpectrumDirectories()) {
            const CGuid processed = m_analysis.ProcessedGuidOf(directory);
            // Keyed by each folder's processed GUID; unlike GetGuidPositions, a nil GUID is kept,
            // so two folders without one count as a duplicate.
            const bool added =
                spectra
                    .emplace(processed, std::make_shared<CKorinReadProcSpectrumProxy>(
                                            directory, m_analysis.AnalysisTypeOf(directory),
                                            m_analysis.GetNameIndex(), m_analysis.GetFiles()))
                    .second;
            if (!added) {
                std::string value;
                // The stored value is read only to name it in the message; it is empty when the
                // GUID came from the "zpars" file.
                m_analysis.GetParameterValue(value, Par::ID, directory);
                RaiseDuplicateGuid(value, "processed spectrum ", directory);
            }
        }
        return AvailableIf(!spectra.empty());
    });
}
READ::IAnalysisExtensionPtr CKorinReadProcessedData::GetAnalysisExtension()
{
    return {};
}
Available CKorinReadProcessedData::GetSpectrumByGuid(READ::ProcSpectrumPositionMap& positions)
{
    // true selects the processed IDs, keyed to the spectrum positions.
    return m_analysis.GetGuidPositions(positions, true);
}
CGuid CKorinReadProcessedData::GetProcSpectrumByRawGuid(const CGuid& rawGuid)
{
    return QADOGuard([&]() {
        CGuid result;
        // Every folder is checked, so when several share the raw GUID the last one's processed
        // GUID is returned; with no match the result stays nil.
        for (const std::string& directory : m_analysis.GetSpectrumDirectories()) {
            if (m_analysis.RawGuidOf(directory) == rawGuid) {
                result = m_analysis.ProcessedGuidOf(directory);
            }
        }
        return result;
    });
}
AnalysisDescriptor CKorinReadProcessedData::GetAnalysisDescriptor()
{
    return {0, 1, 7, 0};
}
Available CKorinReadProcessedData::GetParameterDefinitions(READ::ParameterNameMap& definitions)
{
    return m_analysis.GetDefinitions() ? m_analysis.GetDefinitions()->GetParameterDefinitions(definitions)
                                       : Available::No;
}
Available CKorinReadProcessedData::GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection)
{
    return m_analysis.GetDefinitions() ? m_analysis.GetDefinitions()->GetParameterDefinitionCollection(collection)
                                       : Available::No;
}
Available CKorinReadProcessedData::GetAnalysisName(std::string&)
{
    return Available::No;
}
Available CKorinReadProcessedData::GetOperatorName(std::string& name)
{
    return QADOGuard([&]() { return FirstValueInto(m_analysis, Par::OpId, name); });
}
Available CKorinReadProcessedData::GetAcquisitionDateTime(std::string& isoText)
{
    return QADOGuard([&]() { return AcquisitionDateOf(m_analysis, isoText); });
}
Available CKorinReadProcessedData::GetSampleName(std::string&)
{
    return Available::No;
}
Available CKorinReadProcessedData::GetMethodFileName(std::string& name)
{
    const std::string path = JoinPathNoCase(m_analysis.GetPath(), kMethodFileName);
    // A missing file or anything that is not a readable regular file gives No and leaves the name
    // untouched.
    if (!IsReadableFile(GetPathStatus(path))) {
        return Available::No;
    }
    name = path;
    return Available::Yes;
}

}  // namespace KVRA::QADO::KORIN
