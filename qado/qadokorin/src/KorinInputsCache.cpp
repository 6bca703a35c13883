#include "qadokorin/KorinInputsCache.h"

#include "qadokorin/KorinUtil.h"

#include <atomic>
#include <iterator>
#include <utility>

namespace KVRA::QADO::KORIN {

// ---- the files of one opened tree ------------------------------------------------------------------------------

namespace {

std::atomic<std::size_t>& Bound()
{
    static std::atomic<std::size_t> bound{KorinInputsCache::kDefaultBound};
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
auto KorinInputsCache::WithFiles(const std::string& directory, Read&& read)
{
    const std::lock_guard lock(m_mutex);
    auto found = m_byDirectory.find(directory);
    if (found == m_byDirectory.end()) {
        m_entries.emplace_front();
        m_entries.front().directory = directory;
        m_entries.front().first = directory == m_first;
        found = m_byDirectory.emplace(directory, m_entries.begin()).first;
        LeavePrevious();
    } else if (found->second != m_entries.begin()) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        LeavePrevious();
    }
    Entry& entry = m_entries.front();
    // The bytes are counted also when the read raises (a file read before it in the same call stays).
    struct Count {
        KorinInputsCache& cache;
        Entry& entry;
        ~Count()
        {
            cache.m_held += entry.Footprint() - entry.footprint;
            entry.footprint = entry.Footprint();
            cache.Trim();
        }
    } count{*this, entry};
    return read(entry);
}

/// The reads of one directory, each passed to the cache (the reader's own store of inputs stays empty).
class KorinInputsCache::DirectoryInputs : public KorinSpectrumInputs {
public:
    DirectoryInputs(KorinInputsCache& cache, std::string directory) : m_cache(cache), m_directory(std::move(directory))
    {
    }

    void ReadFirstLine(std::string& line, const std::string& path) override
    {
        m_cache.WithFiles(m_directory, [&](Entry& entry) { entry.files.ReadFirstLine(line, path); });
    }
    bool FindParameter(std::string& value, const std::string& key, const std::string& path) override
    {
        return m_cache.WithFiles(m_directory,
                                 [&](Entry& entry) { return entry.files.FindParameter(value, key, path); });
    }
    bool ReadParameter(ParameterMap& map, const std::string& path, WrittenKeys* written) override
    {
        return m_cache.WithFiles(m_directory,
                                 [&](Entry& entry) { return entry.files.ReadParameter(map, path, written); });
    }
    int OpenError(const std::string& path) override
    {
        return m_cache.WithFiles(m_directory, [&](Entry& entry) { return entry.files.OpenError(path); });
    }
    bool ReadStatus(const std::string& path, uid_t& owner, mode_t& mode) override
    {
        return m_cache.WithFiles(m_directory, [&](Entry& entry) { return entry.files.ReadStatus(path, owner, mode); });
    }

private:
    KorinInputsCache& m_cache;
    std::string m_directory;
};

void KorinInputsCache::LeavePrevious()
{
    if (m_entries.size() < 2) {
        return;
    }
    const auto previous = std::next(m_entries.begin());
    m_held -= previous->footprint;
    if (previous->made && !previous->first) {
        // Its spectra are made and kept (KorinSpectrumCore): nothing reads its texts again but its parameter values.
        m_byDirectory.erase(previous->directory);
        m_entries.erase(previous);
        return;
    }
    // Only the directory in use and the first one whose parameters loaded keep their loaded parameters; the texts of
    // the others are kept as the lines in which they differ from the first of their name.
    if (!previous->first) {
        previous->spectra.clear();
        previous->spectraFootprint = 0;
    }
    m_held += previous->files.KeepAsDifferences(m_bases, m_bound > m_held ? m_bound - m_held : 0);
    previous->footprint = previous->Footprint();
    m_held += previous->footprint;
}

void KorinInputsCache::Trim()
{
    // The directory in use stays whatever its size. While more is held than the bound, the one used just before it
    // goes (a tree is listed, its directories' types read, before its spectra are made in the same order: so the
    // earliest directories keep their texts until then), the first directory whose parameters loaded last of all.
    while (m_entries.size() > 1 && m_held - m_entries.front().footprint > m_bound) {
        auto gone = std::next(m_entries.begin());
        if (gone->first && m_entries.size() > 2) {
            ++gone;
        }
        m_held -= gone->footprint;
        m_byDirectory.erase(gone->directory);
        m_entries.erase(gone);
    }
}

void KorinInputsCache::SetDirectories(const SpectrumDirectorySet& directories)
{
    auto listed = std::make_shared<const std::vector<std::string>>(directories.begin(), directories.end());
    const std::lock_guard lock(m_mutex);
    m_directories = std::move(listed);
}

std::shared_ptr<const std::vector<std::string>> KorinInputsCache::Directories()
{
    const std::lock_guard lock(m_mutex);
    return m_directories;
}

std::unique_ptr<KorinSpectrumInputs> KorinInputsCache::Inputs(const std::string& spectrumDirectory)
{
    return std::make_unique<DirectoryInputs>(*this, spectrumDirectory);
}

std::shared_ptr<const KorinSpectrumParameters> KorinInputsCache::LoadSpectrum(const CKorinWriteSpectrum& spectrum)
{
    return WithFiles(spectrum.GetPath(), [&](Entry& entry) {
        const auto key = std::make_tuple(spectrum.GetPath(), spectrum.GetKind(), spectrum.IsICR());
        const auto found = entry.spectra.find(key);
        if (found != entry.spectra.end()) {
            return found->second;
        }
        std::shared_ptr<const KorinSpectrumParameters> loaded = LoadSpectrumParameters(spectrum, entry.files);
        if (m_first.empty()) {
            m_first = entry.directory;
            entry.first = true;
        }
        // Each record: its two texts and a tree node (about the size of three strings).
        for (const auto& [name, value] : loaded->map) {
            entry.spectraFootprint += name.capacity() + value.capacity() + 3 * sizeof(std::string);
        }
        // Where each value came from: the files read and a note per value written.
        entry.spectraFootprint += loaded->sources.Footprint();
        return entry.spectra.emplace(key, std::move(loaded)).first->second;
    });
}

int KorinInputsCache::AnalysisType(const std::string& spectrumDirectory)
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

bool KorinInputsCache::FirstTime(const std::string& note)
{
    const std::lock_guard lock(m_mutex);
    return m_notes.insert(note).second;
}

std::shared_ptr<const KorinSpectrumCore> KorinInputsCache::Spectrum(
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
    const std::lock_guard lock(m_mutex);
    const auto files = m_byDirectory.find(spectrumDirectory);
    if (files != m_byDirectory.end()) {
        files->second->made = true;
    }
    return m_spectra.emplace(key, std::move(made)).first->second;
}

void KorinInputsCache::NoteListed(std::vector<std::string> directories)
{
    const std::lock_guard lock(m_mutex);
    m_listedAt.clear();
    m_listed = std::move(directories);
    ++m_listing;
}

void KorinInputsCache::NoteLeftOut(const std::string& spectrumDirectory, int kind, LeftOut reason)
{
    const std::lock_guard lock(m_mutex);
    const auto [noted, added] = m_leftOut.emplace(std::make_pair(spectrumDirectory, kind), std::move(reason));
    if (added && kind == kSpectrumKindAcquired) {
        m_leftOutInOrder.push_back(&noted->first.first);
    }
}

bool KorinInputsCache::IsLeftOut(const std::string& spectrumDirectory, int kind)
{
    const std::lock_guard lock(m_mutex);
    return !m_leftOut.empty() && m_leftOut.count(std::make_pair(spectrumDirectory, kind)) != 0;
}

template <class Add>
void KorinInputsCache::ForEachListedLeftOut(Add&& add) const
{
    for (std::size_t position = 0; position < m_listed.size() && !m_leftOut.empty(); ++position) {
        const auto found = m_leftOut.find(std::make_pair(m_listed[position], kSpectrumKindAcquired));
        if (found != m_leftOut.end()) {
            add(static_cast<std::uint32_t>(position), found->second);
        }
    }
}

std::vector<std::pair<std::uint32_t, KorinInputsCache::LeftOut>> KorinInputsCache::LeftOutSpectra()
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::uint32_t, LeftOut>> spectra;
    ForEachListedLeftOut(
        [&](std::uint32_t position, const LeftOut& reason) { spectra.emplace_back(position, reason); });
    return spectra;
}

bool KorinInputsCache::LeftOutSpectraSince(std::uint64_t& listing, std::uint64_t& given,
                                           std::vector<std::uint32_t>& positions)
{
    const std::lock_guard lock(m_mutex);
    positions.clear();
    const bool whole = listing != m_listing;
    if (whole) {
        ForEachListedLeftOut([&](std::uint32_t position, const LeftOut&) { positions.push_back(position); });
    } else if (given < m_leftOutInOrder.size()) {
        if (m_listedAt.empty()) {
            m_listedAt.reserve(m_listed.size());
            for (std::size_t position = 0; position < m_listed.size(); ++position) {
                m_listedAt.emplace(m_listed[position], static_cast<std::uint32_t>(position));
            }
        }
        for (auto k = static_cast<std::size_t>(given); k < m_leftOutInOrder.size(); ++k) {
            const auto [first, last] = m_listedAt.equal_range(*m_leftOutInOrder[k]);
            for (auto at = first; at != last; ++at) {
                positions.push_back(at->second);
            }
        }
    }
    listing = m_listing;
    given = m_leftOutInOrder.size();
    return whole;
}

}  // namespace KVRA::QADO::KORIN
