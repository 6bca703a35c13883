/*
 * Caches the file reads that build KORIN spectrum parameters at two levels. A KorinSpectrumFiles
 * keeps one directory's marker and parameter file texts by path, and the parameter sets it built
 * by spectrum. A KorinSpectrumFilesCache keeps one KorinSpectrumFiles per directory in a list
 * ordered by last use, guarded by a mutex. Every read goes through a DirectoryInputs to WithFiles,
 * which moves that directory to the front, drops the loaded spectra of the entry behind it, runs
 * the read, adds the change in footprint to m_held and trims the oldest directories. Analysis
 * types and finished spectra are cached beside it; they are made outside the lock and entered
 * afterwards.
 */
#include "qadokorin/KorinSpectrumFiles.h"

#include "KorinParameterText.h"

#include "qadodef/QADOException.h"
#include "qadokorin/KorinCompatibility.h"

#include <atomic>
#include <iterator>
#include <utility>

namespace KVRA::QADO::KORIN {

// ---- the reads of one directory -------------------------------------------------------------------------------

std::shared_ptr<const KorinSpectrumParameters> KorinSpectrumInputs::LoadSpectrum(const CKorinWriteSpectrum& spectrum)
{
    // The reads go through `*this`, so a subclass that overrides the read methods
    // (KorinSpectrumFiles, DirectoryInputs) serves them from its caches.
    auto loaded = std::make_shared<KorinSpectrumParameters>();
    LoadSpectrumParameterFiles(spectrum, loaded->map, loaded->exponentName, loaded->countName, loaded->byteOrderName,
                               *this);
    return loaded;
}

void KorinSpectrumInputs::ReadSingleParameter(std::string& value, const std::string& key, const std::string& path)
{
    // Only a file that did not open raises here. With the KorinSpectrumFiles override, a key that
    // an opened file lacks returns true, with whatever FindParameterInText answers.
    if (!FindParameter(value, key, path)) {
        throw CQADOFileException(98, __FILE__, __LINE__, path, "CKOrinUtil::ReadSingleParameter");
    }
}

const KorinInputText& KorinSpectrumFiles::Load(std::map<std::string, KorinInputText>& files, const std::string& path,
                                               std::size_t limit, const std::string& what, bool parameterFile)
{
    // A stored entry is answered even when it did not open, so a missing file is looked for only
    // once while the directory stays cached.
    const auto found = files.find(path);
    if (found != files.end()) {
        return found->second;
    }
    // A file that is refused (no regular file, too large) raises here and is not kept: every use meets the
    // refusal with its own name.
    KorinInputText input = LoadKorinInput(path, limit, what, parameterFile);
    // Estimated bytes: the path, the text's capacity and the record itself. A 40-character path
    // with a text of capacity 1000 counts 1040 plus sizeof(KorinInputText).
    m_textFootprint += path.size() + input.text.capacity() + sizeof(KorinInputText);
    return files.emplace(path, std::move(input)).first->second;
}

void KorinSpectrumFiles::ReadFirstLine(std::string& line, const std::string& path)
{
    // Markers and parameter files sit in separate maps with their own size limits, so a path read
    // both ways is loaded and counted twice.
    line = FirstLineOf(Load(m_markers, path, kMaxMarkerFileBytes, "CKOrinUtil::ReadFirstLine", false).text);
}

bool KorinSpectrumFiles::FindParameter(std::string& value, const std::string& key, const std::string& path)
{
    const KorinInputText& input =
        Load(m_parameterFiles, path, kMaxParameterFileBytes, "CKOrinUtil::ReadSingleParameter", true);
    // A file that did not open gives an empty value and false, which ReadSingleParameter turns
    // into an exception.
    value = input.opened ? CKOrinUtil::FindParameterInText(key, input.text) : std::string();
    return input.opened;
}

bool KorinSpectrumFiles::ReadParameter(ParameterMap& map, const std::string& path)
{
    const KorinInputText& input =
        Load(m_parameterFiles, path, kMaxParameterFileBytes, "CKOrinUtil::ReadParameter", true);
    // A parameter file that did not open adds nothing and still answers true. An opened one first
    // goes through CheckParameterFileRead with its length, read-failure flag and bytes read, and
    // only then are its records added.
    if (!input.opened) {
        return true;
    }
    CheckParameterFileRead(path, input.length, !input.readFailed, input.bytesRead);
    return AddParameterRecords(map, input.text);
}

std::shared_ptr<const KorinSpectrumParameters> KorinSpectrumFiles::LoadSpectrum(const CKorinWriteSpectrum& spectrum)
{
    // The kind and the ICR flag are part of the key, so the same path read as another kind builds
    // its own parameter set.
    const auto key = std::make_tuple(spectrum.GetPath(), spectrum.GetKind(), spectrum.IsICR());
    const auto found = m_spectra.find(key);
    if (found != m_spectra.end()) {
        return found->second;
    }
    std::shared_ptr<const KorinSpectrumParameters> loaded = KorinSpectrumInputs::LoadSpectrum(spectrum);
    // Each record: its two texts and a tree node (about the size of three strings).
    for (const auto& [name, value] : loaded->map) {
        // With 32-byte strings and two short texts of capacity 15, one record counts 15 + 15 + 96
        // = 126 bytes.
        m_spectraFootprint += name.capacity() + value.capacity() + 3 * sizeof(std::string);
    }
    return m_spectra.emplace(key, std::move(loaded)).first->second;
}

void KorinSpectrumFiles::ForgetLoadedSpectra()
{
    // Only the built parameter sets go; the file texts stay. Sets already handed out stay alive
    // through their shared pointers.
    m_spectra.clear();
    m_spectraFootprint = 0;
}

// ---- the files of one opened tree ------------------------------------------------------------------------------

namespace {

std::atomic<std::size_t>& Bound()
{
    // A function-local static is initialised once, on first use. Relaxed order is enough because
    // the bound is a single value that no other data depends on.
    static std::atomic<std::size_t> bound{KorinSpectrumFilesCache::kDefaultBound};
    return bound;
}

}  // namespace

std::size_t TreeFilesBound()
{
    return Bound().load(std::memory_order_relaxed);
}

void SetTreeFilesBound(std::size_t bound)
{
    Bound().store(bound, std::memory_order_relaxed);
}

template <class Read>
auto KorinSpectrumFilesCache::WithFiles(const std::string& directory, Read&& read)
{
    // The lock is held for the whole read, so reads of all directories run one at a time. Callers
    // that read through this cache must not hold the lock.
    const std::lock_guard lock(m_mutex);
    auto found = m_byDirectory.find(directory);
    if (found == m_byDirectory.end()) {
        if (!m_judged && m_entries.size() == 1) {
            // The second directory: do the texts of every directory fit, if they are as large as the first's?
            const std::size_t first = m_entries.front().files.TextFootprint();
            // Worked example: a bound of 64 MiB over 100 directories allows 671088 bytes each. A
            // first directory of 500 KB keeps earlier directories; one of 1 MB sets the bound Trim
            // uses to 0, so only the current directory stays. With no count set, earlier ones are
            // kept.
            m_keepEarlier = m_directoryCount == 0 || first <= m_bound / m_directoryCount;
            m_judged = true;
        }
        // The map stores list iterators. std::list iterators stay valid across splice and across
        // erasing other nodes, so m_byDirectory remains correct.
        m_entries.emplace_front();
        m_entries.front().directory = directory;
        found = m_byDirectory.emplace(directory, m_entries.begin()).first;
    } else if (found->second != m_entries.begin()) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
    }
    // This runs on every call. The directory used just before loses its built spectra and m_held
    // shrinks by what they were counted at; when the same directory is read again, the entry
    // behind it is usually already trimmed.
    if (m_entries.size() > 1) {
        Entry& previous = *std::next(m_entries.begin());
        previous.files.ForgetLoadedSpectra();
        m_held -= previous.footprint - previous.files.Footprint();
        previous.footprint = previous.files.Footprint();
    }
    Entry& entry = m_entries.front();
    // The bytes are counted also when the read raises (a file read before it in the same call stays).
    struct Count {
        KorinSpectrumFilesCache& cache;
        Entry& entry;
        ~Count()
        {
            cache.m_held += entry.files.Footprint() - entry.footprint;
            entry.footprint = entry.files.Footprint();
            cache.Trim();
        }
    } count{*this, entry};
    // The return type is deduced from the read, so the lambdas below pass on bool, void or the
    // shared pointer unchanged.
    return read(entry.files);
}

/// The reads of one directory, each passed to the cache.
class KorinSpectrumFilesCache::DirectoryInputs : public KorinSpectrumInputs {
public:
    // Holds a reference to the cache, so it must not outlive it. Each override locks separately
    // through WithFiles.
    DirectoryInputs(KorinSpectrumFilesCache& cache, std::string directory)
        : m_cache(cache), m_directory(std::move(directory))
    {
    }

    void ReadFirstLine(std::string& line, const std::string& path) override
    {
        m_cache.WithFiles(m_directory, [&](KorinSpectrumFiles& files) { files.ReadFirstLine(line, path); });
    }
    bool FindParameter(std::string& value, const std::string& key, const std::string& path) override
    {
        return m_cache.WithFiles(m_directory,
                                 [&](KorinSpectrumFiles& files) { return files.FindParameter(value, key, path); });
    }
    bool ReadParameter(ParameterMap& map, const std::string& path) override
    {
        return m_cache.WithFiles(m_directory,
                                 [&](KorinSpectrumFiles& files) { return files.ReadParameter(map, path); });
    }
    std::shared_ptr<const KorinSpectrumParameters> LoadSpectrum(const CKorinWriteSpectrum& spectrum) override
    {
        return m_cache.WithFiles(m_directory,
                                 [&](KorinSpectrumFiles& files) { return files.LoadSpectrum(spectrum); });
    }

private:
    KorinSpectrumFilesCache& m_cache;
    std::string m_directory;
};

void KorinSpectrumFilesCache::Trim()
{
    // The directory used last stays whatever its size; earlier ones go, the oldest first, while more is held than
    // the bound.
    const std::size_t bound = m_keepEarlier ? m_bound : 0;
    // The front entry is never removed. Worked example: held 10 MB, front 4 MB, bound 5 MB; 6 > 5,
    // so the oldest (2 MB) goes, leaving 4 ≤ 5. With a bound of 0, every earlier entry that holds
    // any byte goes.
    while (m_entries.size() > 1 && m_held - m_entries.front().footprint > bound) {
        const Entry& oldest = m_entries.back();
        m_held -= oldest.footprint;
        m_byDirectory.erase(oldest.directory);
        m_entries.pop_back();
    }
}

void KorinSpectrumFilesCache::SetDirectoryCount(std::size_t count)
{
    const std::lock_guard lock(m_mutex);
    m_directoryCount = count;
}

std::unique_ptr<KorinSpectrumInputs> KorinSpectrumFilesCache::Inputs(const std::string& spectrumDirectory)
{
    // The returned inputs hold no lock; each of their reads locks on its own.
    return std::make_unique<DirectoryInputs>(*this, spectrumDirectory);
}

int KorinSpectrumFilesCache::AnalysisType(const std::string& spectrumDirectory)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_types.find(spectrumDirectory);
        if (found != m_types.end()) {
            return found->second;
        }
    }
    const int type = CKOrinUtil::DetectAnalysisType(spectrumDirectory, *Inputs(spectrumDirectory));
    const std::lock_guard lock(m_mutex);
    m_types.emplace(spectrumDirectory, type);
    return type;
}

bool KorinSpectrumFilesCache::FirstTime(const std::string& note)
{
    const std::lock_guard lock(m_mutex);
    // insert answers true only for a note not yet seen, so each text is first once per cache.
    return m_notes.insert(note).second;
}

std::shared_ptr<const KorinSpectrumCore> KorinSpectrumFilesCache::Spectrum(
    const std::string& spectrumDirectory, int kind, int analysisType,
    const std::function<std::shared_ptr<const KorinSpectrumCore>()>& make)
{
    const auto key = std::make_tuple(spectrumDirectory, kind, analysisType);
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_spectra.find(key);
        if (found != m_spectra.end()) {
            return found->second;
        }
    }
    // Made without the lock: making it reads the directory's files through this cache.
    std::shared_ptr<const KorinSpectrumCore> made = make();
    // When two threads made the same spectrum, emplace keeps the one entered first and both get
    // that one; the other made spectrum is dropped.
    const std::lock_guard lock(m_mutex);
    return m_spectra.emplace(key, std::move(made)).first->second;
}

}  // namespace KVRA::QADO::KORIN
