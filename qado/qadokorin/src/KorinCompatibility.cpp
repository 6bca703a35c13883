/*
 * Loads the parameter files of a KORIN spectrum directory into a ParameterMap and, when asked,
 * records in a ParameterSources which file wrote each value. CKorinWriteSpectrum carries the
 * normalized directory, the spectrum kind and the ICR flag. LoadSpectrumParameterFiles chooses the
 * exponent, count and byte-order key names by kind and reads the two parameter files in a
 * kind-specific order, with the optional ZPAR tilt in between. It then stores the buffer type and
 * segment derived from the path. ParameterSources keeps written keys as runs tagged with a file
 * index and answers lookups newest first, while CKorinCompatibilityCollection turns an acquisition
 * type into a few compatibility parameters.
 */
#include "qadokorin/KorinCompatibility.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadokorin/KorinNames.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace KVRA::QADO::KORIN {

namespace {

std::string ProcessedDirectoryOf(const std::string& directory)
{
    // Each level is joined with JoinPathNoCase, giving the processed folder below kDirWDAT inside
    // the spectrum directory.
    return JoinPathNoCase(JoinPathNoCase(directory, kDirWDAT), kDirProcessed);
}

std::string UpperCase(std::string text)
{
    // Each char is passed as unsigned char because std::toupper on a negative char value is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first so the offset text.size() - tail.size() cannot wrap; an empty tail
    // always matches.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// `reason` says what was wrong and with which file (empty: the spectrum kind reads no file).
[[noreturn]] void RaiseLoadFailure(const std::string& reason = {})
{
    const std::string what = "CKorinWriteSpectrum::CKorinWriteSpectrum";
    // Error 17 carries the constructor's name, with ": reason" appended only when a reason is
    // given.
    throw CQADOContentException(17, __FILE__, __LINE__, reason.empty() ? what : what + ": " + reason);
}

/// Notes the file `path`, which `inputs` read, among the files of `sources`, with what its descriptor showed of it;
/// its index there.
std::size_t NoteFileRead(KorinSpectrumInputs& inputs, const std::string& path, ParameterSources& sources)
{
    ParameterFileRead file;
    file.path = path;
    // When the descriptor cannot be read the mode is recorded as 0; the returned index is the
    // file's position in sources.files.
    if (!inputs.ReadStatus(path, file.owner, file.mode)) {
        file.mode = 0;
    }
    return sources.NoteFile(std::move(file));
}

/// Reads a parameter file into the map (with `sources`, noting the file of each value there); an existing file
/// without a record is noted in `empty` (the first one).
bool ReadRecordsOf(KorinSpectrumInputs& inputs, ParameterMap& map, const std::string& path, std::string& empty,
                   ParameterSources* sources)
{
    // Returns true only when ReadParameter reports records; otherwise the path is kept in `empty`
    // for the caller's failure message.
    bool read = false;
    if (sources == nullptr) {
        read = inputs.ReadParameter(map, path);
    } else {
        // The keys of its values are noted as they are written, under the index the file is noted with once it was
        // read (what its descriptor showed is known only then).
        const std::size_t file = sources->files.size();
        read = inputs.ReadParameter(map, path, &sources->ValuesWrittenBy(file));
        NoteFileRead(inputs, path, *sources);
    }
    // Checked in both branches and whatever the read returned, so a file that is present but
    // cannot be opened is reported before the empty-file bookkeeping.
    if (inputs.OpenError(path) != 0) {
        // There (the folder holds every file of a spectrum) but not to be opened: no spectrum is made without it.
        inputs.RaiseNotOpened(path, "CKOrinUtil::ReadParameter");
    }
    if (read) {
        return true;
    }
    // Only the first file without records is kept; a later one does not overwrite it.
    if (empty.empty()) {
        empty = path;
    }
    return false;
}

/// The non-empty "TILT" of the processing parameter file "ZPAR" replaces the map's.
void ApplyProcessingTilt(const std::string& directory, ParameterMap& map, KorinSpectrumInputs& inputs,
                         ParameterSources* sources)
{
    std::string tilt;
    const std::string path = CKOrinUtil::GetZParPath(directory);
    // An empty result covers both a missing key and a blank value; either leaves the map's TILT as
    // it was.
    inputs.ReadSingleParameter(tilt, Par::TILT, path);
    if (!tilt.empty()) {
        const auto entry = map.insert_or_assign(Par::TILT, tilt).first;
        if (sources != nullptr) {
            // The ZPAR file is noted anew on each applied tilt, and the tilt key is attributed to
            // that new entry rather than to a run.
            sources->NoteValue(entry->first, NoteFileRead(inputs, path, *sources));
        }
    }
}

void SetBufferType(const std::string& path, ParameterMap& map)
{
    std::string segment;
    // Overwrites whatever BufType and SEGNO the parameter files supplied.
    map[Par::BufType] = GetBufferTypeFromPath(path, segment);
    map[Par::SEGNO] = segment;
}

}  // namespace

// The path is normalized once here, so GetFilePaths and the loaders all join onto the same form.
CKorinWriteSpectrum::CKorinWriteSpectrum(const std::string& path, int kind, bool icr)
    : m_path(NormalizePath(path)), m_kind(kind), m_icr(icr)
{
}

void CKorinWriteSpectrum::GetFilePaths(std::string& dataFile, std::string& markerFile,
                                       std::string& peakListFile) const
{
    // Acquired spectra have their data in "trn" beside the marker and no peak list; processed ones
    // use "k1" and "peaklist.xml" in the processed folder. Any other kind leaves dataFile and
    // peakListFile untouched, while the marker file is always set.
    if (m_kind == kSpectrumKindAcquired) {
        dataFile = JoinPathNoCase(m_path, "trn");
    } else if (m_kind == kSpectrumKindProcessed) {
        const std::string processed = ProcessedDirectoryOf(m_path);
        dataFile = JoinPathNoCase(processed, "k1");
        peakListFile = JoinPathNoCase(processed, "peaklist.xml");
    }
    markerFile = JoinPathNoCase(m_path, kFileMVTAG);
}

void LoadSpectrumParameterFiles(const CKorinWriteSpectrum& spectrum, ParameterMap& map, std::string& exponentName,
                                std::string& countName, std::string& byteOrderName)
{
    // Uses a fresh KorinSpectrumInputs and records no sources.
    KorinSpectrumInputs files;
    LoadSpectrumParameterFiles(spectrum, map, exponentName, countName, byteOrderName, files);
}

std::shared_ptr<const KorinSpectrumParameters> LoadSpectrumParameters(const CKorinWriteSpectrum& spectrum,
                                                                      KorinSpectrumInputs& inputs)
{
    // Returned as a pointer to const so the map, key names and sources loaded together are shared
    // read-only.
    auto loaded = std::make_shared<KorinSpectrumParameters>();
    LoadSpectrumParameterFiles(spectrum, loaded->map, loaded->exponentName, loaded->countName, loaded->byteOrderName,
                               inputs, &loaded->sources);
    return loaded;
}

std::size_t ParameterSources::NoteFile(ParameterFileRead file)
{
    files.push_back(std::move(file));
    return files.size() - 1;
}

WrittenKeys& ParameterSources::ValuesWrittenBy(std::size_t file)
{
    // Opens a run starting at the current end of m_keys; every key the caller appends to the
    // returned vector until the next run opens is attributed to `file`.
    m_runs.push_back({m_keys.size(), file});
    return m_keys;
}

const ParameterFileRead* ParameterSources::Of(const std::string& key) const
{
    // The last value written is the one the map holds.
    std::size_t end = m_keys.size();
    // Runs are scanned newest first and each from its last key backwards, with `end` cutting a run
    // off where the next began. Example: runs starting at 0 (file 0) and 3 (file 1) with five keys
    // check keys 4 and 3 under file 1, then 2, 1 and 0 under file 0. A run whose file index was
    // never noted gives nullptr.
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        for (std::size_t at = end; at > run->begin; --at) {
            if (*m_keys[at - 1] == key) {
                return run->file < files.size() ? &files[run->file] : nullptr;
            }
        }
        end = run->begin;
    }
    return nullptr;
}

std::size_t ParameterSources::Footprint() const
{
    // An estimate from the reserved capacities of the key and run vectors, plus each noted file's
    // struct size and path capacity; what the key entries refer to is not counted.
    std::size_t bytes = m_keys.capacity() * sizeof(WrittenKeys::value_type) + m_runs.capacity() * sizeof(Run);
    for (const ParameterFileRead& file : files) {
        bytes += file.path.capacity() + sizeof file;
    }
    return bytes;
}

void LoadSpectrumParameterFiles(const CKorinWriteSpectrum& spectrum, ParameterMap& map, std::string& exponentName,
                                std::string& countName, std::string& byteOrderName, KorinSpectrumInputs& inputs,
                                ParameterSources* sources)
{
    const std::string& directory = spectrum.GetPath();
    bool recordsRead = true;
    std::string withoutRecords;
    if (spectrum.GetKind() == kSpectrumKindAcquired) {
        exponentName = Par::NC;
        countName = Par::TD;
        byteOrderName = Par::BYTORDA;
        // For acquired spectra the file at GetZParsPath is read first and the file at GetMParsPath
        // last, with the ICR tilt between them.
        recordsRead = ReadRecordsOf(inputs, map, CKOrinUtil::GetZParsPath(directory), withoutRecords, sources);
        if (spectrum.IsICR()) {
            ApplyProcessingTilt(directory, map, inputs, sources);
        }
        // The read comes before `&& recordsRead`, so the second file is always read even when the
        // first had no records; the result is false if either lacked them.
        recordsRead =
            ReadRecordsOf(inputs, map, CKOrinUtil::GetMParsPath(directory), withoutRecords, sources) && recordsRead;
    } else if (spectrum.GetKind() == kSpectrumKindProcessed) {
        exponentName = Par::NC_proc;
        countName = Par::SI;
        byteOrderName = Par::BYTORDP;
        const std::string acquisitionFile = CKOrinUtil::GetMParsPath(directory);
        recordsRead = ReadRecordsOf(inputs, map, acquisitionFile, withoutRecords, sources);
        // With sources set, ReadRecordsOf has just noted the GetMParsPath file as the last entry,
        // so its index is taken before the next read appends more; without sources the 0 goes
        // unused.
        const std::size_t acquisitionRead = sources != nullptr ? sources->files.size() - 1 : 0;
        ParameterMap acquisitionMasses;
        // ML1, ML2 and ML3 as the map holds them after the first read are saved and written back
        // after the second file and the tilt, so these masses survive whatever the later reads
        // wrote; a mass absent then is not restored.
        for (const std::string* key : {&Par::ML1, &Par::ML2, &Par::ML3}) {
            const auto found = map.find(*key);
            if (found != map.end()) {
                acquisitionMasses.insert(*found);
            }
        }
        recordsRead =
            ReadRecordsOf(inputs, map, CKOrinUtil::GetZParsPath(directory), withoutRecords, sources) && recordsRead;
        if (spectrum.IsICR()) {
            ApplyProcessingTilt(directory, map, inputs, sources);
        }
        for (const auto& [key, value] : acquisitionMasses) {
            const auto entry = map.insert_or_assign(key, value).first;
            if (sources != nullptr) {
                // Attributed to the GetMParsPath file's entry, so Of reports that file for these
                // keys.
                sources->NoteValue(entry->first, acquisitionRead);
            }
        }
    } else {
        // Unknown kinds still get BufType and SEGNO before the failure, which carries no reason,
        // is raised.
        SetBufferType(directory, map);
        RaiseLoadFailure();
    }
    SetBufferType(directory, map);
    // Raised only after the buffer type is set, so the map keeps everything read even when the
    // load fails.
    if (!recordsRead) {
        RaiseLoadFailure(withoutRecords + " holds no parameter record or no end record");
    }
}

std::string GetBufferTypeFromPath(const std::string& path, std::string& segment)
{
    // Returns "1" when the normalized, upper-cased path ends in SREF, SLIN or DRIM, and "0"
    // otherwise. Segment stays "1" except for SREF, where it is the last component without those
    // four letters: "/data/7sref" gives "7", and a component that is just "SREF" gives an empty
    // segment.
    const std::string upper = UpperCase(NormalizePath(path));
    segment = '1';
    if (!EndsWith(upper, "SREF") && !EndsWith(upper, "SLIN") && !EndsWith(upper, "DRIM")) {
        return "0";
    }
    if (EndsWith(upper, "SREF")) {
        const std::size_t separator = upper.find_last_of('/');
        const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
        segment = upper.substr(start, upper.size() - 4 - start);
    }
    return "1";
}

CKorinCompatibilityCollection::CKorinCompatibilityCollection(int acquisitionType, bool linear)
    : m_acquisitionType(acquisitionType), m_linear(linear)
{
}

void CKorinCompatibilityCollection::GetCollection(std::map<std::string, std::string>& collection) const
{
    // Cleared first, so an unsupported type throws with the collection already empty.
    collection.clear();
    const int analysisType = CKOrinUtil::ToAnalysisType(m_acquisitionType);
    int dataType = 0;
    // ICR, Any and unknown analysis types reach the default and raise error 259.
    switch (analysisType) {
    case kAnalysisTypeMS:
        dataType = 0;
        break;
    case kAnalysisTypeDRIMSegment:
    case kAnalysisTypePastedDRIM:
        dataType = 1;
        break;
    case kAnalysisTypeHEVA:
        dataType = 2;
        break;
    default:
        throw CQADOBaseException(259, __FILE__, __LINE__, "CKorinCompatibilityCollection::GetCollection");
    }
    collection[Par::SPType] = std::to_string(CKOrinUtil::ToSPTypeIndex(analysisType));
    // Assigning a char stores a one-character string.
    collection[Par::DTATYPE] = m_linear ? '1' : '0';
    collection[Par::DataTyp] = std::to_string(dataType);
    // DRIMON is written only for MS (kWordNO) and DRIM segments (kWordYES); pasted DRIM and HEVA
    // leave it out.
    if (analysisType == kAnalysisTypeMS) {
        collection[Par::DRIMON] = kWordNO;
    } else if (analysisType == kAnalysisTypeDRIMSegment) {
        collection[Par::DRIMON] = kWordYES;
    }
}

}  // namespace KVRA::QADO::KORIN
