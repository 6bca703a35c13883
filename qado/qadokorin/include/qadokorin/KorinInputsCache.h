#pragma once
// What was read of the spectrum directories of one opened KORIN tree (KorinInputsCache): the small inputs of the
// directories (KorinSpectrumInputs, KorinParameterFiles.h), the parameters loaded for its spectra, their analysis
// types and what each spectrum was made of, so that listing, describing and converting a spectrum (pass after pass,
// once per output format) open its files once.

#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinParameterFiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KVRA::QADO::KORIN {

struct KorinSpectrumCore;

/// What was read of the spectrum directories of one opened tree, shared by the tree, its spectrum lists and
/// its spectra (which stay usable after the reader is released). The directory in use keeps its texts however large
/// they are, and it alone keeps its loaded spectrum parameters (parameters asked for again from kept texts are parsed
/// again). The texts of the other directories are kept up to a bound of bytes, each parameter file as the lines in
/// which it differs from the first file of its name (the spectra of a set have much the same parameters), so that
/// what listing a tree read of its directories (their types) is still there when their spectra are made, in the same
/// order, afterwards: while more is held than the bound, the directory used just before the one in use goes, so that
/// the earliest ones keep theirs; a directory whose spectrum is made lets its texts go when another comes into use,
/// but for the first one whose spectrum parameters loaded (which describes the tree): it keeps its texts and its
/// loaded parameters, the last to go.
/// The analysis type of every directory is kept once detected, and so is what each spectrum was made of (a few
/// hundred bytes and its calibration, KorinSpectrumCore), whatever the bound: a spectrum made again, pass after pass
/// of a conversion, reads none of its small inputs. Safe for use from several threads.
class KorinInputsCache {
public:
    /// Bytes of the texts of other directories that are kept (the directory in use comes on top), the texts they
    /// are kept as differences from included: the parameter files of some hundreds of spectra whose files differ
    /// in every line, of many thousands that say much the same.
    static constexpr std::size_t kDefaultBound = 8U * 1024U * 1024U;

    explicit KorinInputsCache(std::size_t bound = kDefaultBound) : m_bound(bound) {}

    /// The spectrum directories of the tree, as its listing found them.
    void SetDirectories(const SpectrumDirectorySet& directories);
    /// The spectrum directories of the tree as SetDirectories gave them; none before.
    std::shared_ptr<const std::vector<std::string>> Directories();

    /// The reads of one spectrum directory through the cache: files of that directory (its "wdat" included)
    /// are read once while the cache keeps them.
    std::unique_ptr<KorinSpectrumInputs> Inputs(const std::string& spectrumDirectory);
    /// LoadSpectrumParameters of the spectrum, its files read through the cache; loaded once while its directory
    /// is the one in use.
    std::shared_ptr<const KorinSpectrumParameters> LoadSpectrum(const CKorinWriteSpectrum& spectrum);
    /// CKOrinUtil::DetectAnalysisType of the directory, detected once.
    int AnalysisType(const std::string& spectrumDirectory);
    /// True the first time it is asked for `note` in this tree: a warning that many spectra would give alike is
    /// given once.
    bool FirstTime(const std::string& note);
    /// What the spectrum of the directory, kind and analysis type is made of: made by `make` the first time (a
    /// failure raises and keeps nothing, so the next request tries again), kept afterwards.
    std::shared_ptr<const KorinSpectrumCore> Spectrum(
        const std::string& spectrumDirectory, int kind, int analysisType,
        const std::function<std::shared_ptr<const KorinSpectrumCore>()>& make);

    /// A spectrum its files cannot make (its calibration, its parameters, its type, its data file): the spectrum's
    /// folder and the words that say why, read on from its number (" whose calibration constant DW ... is missing:
    /// not converted"); no words where the spectrum list named it itself (a folder that lacks a file).
    struct LeftOut {
        std::string file;
        std::string why;
    };
    /// The spectra in the order the tree's last list handed them out, by directory.
    void NoteListed(std::vector<std::string> directories);
    /// Notes that the spectrum of `kind` in the directory is left out, and why (the first reason noted stays).
    void NoteLeftOut(const std::string& spectrumDirectory, int kind, LeftOut reason);
    /// Whether the spectrum of `kind` in the directory was left out (NoteLeftOut).
    bool IsLeftOut(const std::string& spectrumDirectory, int kind);
    /// The acquired spectra left out, each with its position in the last list (from 0), in list order.
    std::vector<std::pair<std::uint32_t, LeftOut>> LeftOutSpectra();
    /// The positions of LeftOutSpectra that a caller who was given the first `given` spectra noted left out after
    /// the list `listing` does not hold (READ::IAcquiredData::GetLeftOutSpectraSince): where the tree was listed
    /// again since (or `listing` is 0), every one of them, ascending, and true; else those noted left out since, in
    /// the order noted, and false. `listing` and `given` move past them.
    bool LeftOutSpectraSince(std::uint64_t& listing, std::uint64_t& given, std::vector<std::uint32_t>& positions);

private:
    class DirectoryInputs;
    struct Entry {
        std::string directory;
        KorinSpectrumInputs files;
        /// The parameters loaded for the spectra of the directory, by path, kind and ICR flag.
        std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const KorinSpectrumParameters>> spectra;
        std::size_t spectraFootprint = 0;
        std::size_t footprint = 0;  ///< as counted in m_held
        bool made = false;          ///< whether a spectrum of the directory was made while its texts were kept
        bool first = false;         ///< whether its parameters loaded first (those that describe the tree)

        /// The bytes held (texts, names and loaded parameters), roughly.
        std::size_t Footprint() const { return files.Footprint() + spectraFootprint; }
    };

    /// Runs `read` on the entry of the directory under the lock, the directory becoming the one in use.
    template <class Read>
    auto WithFiles(const std::string& directory, Read&& read);
    /// Calls `add` with the position and reason of each acquired spectrum of the last list left out, in list
    /// order; under the lock.
    template <class Add>
    void ForEachListedLeftOut(Add&& add) const;
    /// What the directory that was in use keeps once another one is (the second entry).
    void LeavePrevious();
    void Trim();

    std::mutex m_mutex;
    std::size_t m_bound;
    std::size_t m_held = 0;      ///< the bytes of the entries and of the bases of the texts kept as differences
    std::shared_ptr<const std::vector<std::string>> m_directories = std::make_shared<std::vector<std::string>>();
    std::list<Entry> m_entries;  ///< the directory in use first, then the others, the one used last first
    KorinSpectrumInputs::TextBases m_bases;
    std::string m_first;  ///< the first directory whose spectrum parameters loaded (LoadSpectrum)
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byDirectory;
    std::unordered_map<std::string, int> m_types;
    std::set<std::string> m_notes;
    std::map<std::tuple<std::string, int, int>, std::shared_ptr<const KorinSpectrumCore>> m_spectra;
    std::vector<std::string> m_listed;
    std::map<std::pair<std::string, int>, LeftOut> m_leftOut;
    /// Counts the lists (NoteListed), from 1.
    std::uint64_t m_listing = 1;
    /// The directories of the acquired spectra of m_leftOut, in the order they were noted left out.
    std::vector<const std::string*> m_leftOutInOrder;
    /// The positions of m_listed by directory, made when first asked after a list (LeftOutSpectraSince).
    std::unordered_multimap<std::string_view, std::uint32_t> m_listedAt;
};

using KorinInputsCachePtr = std::shared_ptr<KorinInputsCache>;

/// The bound of the caches of the trees opened from now on (KorinInputsCache::kDefaultBound unless a test
/// set another with SetTreeFilesBound).
std::size_t TreeFilesBound();
/// Test seam: trees opened from now on keep the texts of earlier directories up to `bound` bytes.
void SetTreeFilesBound(std::size_t bound);

}  // namespace KVRA::QADO::KORIN
