#pragma once
// The small inputs of KORIN spectrum directories (the spectrum-type marker and the parameter files "mpars",
// "zpars" and "zpar") as the type detection, the tree's parameter look-ups and the spectrum objects read them.
// `KorinSpectrumFiles` reads each file once while it lives; `KorinSpectrumFilesCache` keeps what was read for
// the spectrum directories of one opened tree, and what each spectrum was made of, so that listing, describing
// and converting a spectrum (pass after pass, once per output format) open its files once.

#include "qadokorin/KorinUtil.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace KVRA::QADO::KORIN {

class CKorinWriteSpectrum;
struct KorinSpectrumCore;

/// The parameters of a spectrum of one kind as LoadSpectrumParameterFiles gives them (KorinCompatibility.h).
struct KorinSpectrumParameters {
    ParameterMap map;
    std::string exponentName;
    std::string countName;
    std::string byteOrderName;
};

/// The reads of a spectrum directory's small inputs, each with the meaning and the errors of the CKOrinUtil
/// operation of the same name.
class KorinSpectrumInputs {
public:
    virtual ~KorinSpectrumInputs() = default;

    /// As CKOrinUtil::ReadFirstLine.
    virtual void ReadFirstLine(std::string& line, const std::string& path) = 0;
    /// The value text of the first record of `key`, as CKOrinUtil::ReadSingleParameter finds it; false (and
    /// an empty value) when the file does not open.
    virtual bool FindParameter(std::string& value, const std::string& key, const std::string& path) = 0;
    /// As CKOrinUtil::ReadParameter.
    virtual bool ReadParameter(ParameterMap& map, const std::string& path) = 0;

    /// LoadSpectrumParameterFiles of the spectrum, its files read through these inputs.
    virtual std::shared_ptr<const KorinSpectrumParameters> LoadSpectrum(const CKorinWriteSpectrum& spectrum);

    /// As CKOrinUtil::ReadSingleParameter: a file that does not open raises CQADOFileException 98.
    void ReadSingleParameter(std::string& value, const std::string& key, const std::string& path);
};

/// One small input as it was read.
struct KorinInputText {
    bool opened = false;      ///< false: missing or not permitted (nothing else is set)
    bool readFailed = false;  ///< a read error after the open; `text` holds nothing then
    std::int64_t length = 0;  ///< the length of the opened file
    std::size_t bytesRead = 0;
    std::string text;  ///< parameter files: CR LF as LF; markers: as stored
};

/// Reads an input of a spectrum directory without waiting on a FIFO or device: a path that is no regular file
/// raises CQADOFileException 98 "<what>: not a regular file", a file larger than `limit` CQADOFileException 126
/// "<what>: larger than <limit> bytes", both naming the path.
KorinInputText LoadKorinInput(const std::string& path, std::size_t limit, const std::string& what, bool parameterFile);

/// The small inputs read so far, each read once; one reader at a time.
class KorinSpectrumFiles : public KorinSpectrumInputs {
public:
    void ReadFirstLine(std::string& line, const std::string& path) override;
    bool FindParameter(std::string& value, const std::string& key, const std::string& path) override;
    bool ReadParameter(ParameterMap& map, const std::string& path) override;
    /// Loaded once for each spectrum path and kind.
    std::shared_ptr<const KorinSpectrumParameters> LoadSpectrum(const CKorinWriteSpectrum& spectrum) override;

    /// Lets go of the loaded parameters (the texts stay).
    void ForgetLoadedSpectra();

    /// The bytes held (texts, names and loaded parameters), roughly.
    std::size_t Footprint() const { return m_textFootprint + m_spectraFootprint; }
    /// The bytes of the texts and names alone.
    std::size_t TextFootprint() const { return m_textFootprint; }

private:
    const KorinInputText& Load(std::map<std::string, KorinInputText>& files, const std::string& path,
                               std::size_t limit, const std::string& what, bool parameterFile);

    std::map<std::string, KorinInputText> m_markers;
    std::map<std::string, KorinInputText> m_parameterFiles;
    std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const KorinSpectrumParameters>> m_spectra;
    std::size_t m_textFootprint = 0;
    std::size_t m_spectraFootprint = 0;
};

/// What was read of the spectrum directories of one opened tree, shared by the tree, its spectrum lists and
/// its spectra (which stay usable after the reader is released). The texts of the files of the directories
/// used last are kept up to a bound of bytes; the directory in use keeps its texts however large they are, and
/// it alone keeps its loaded spectrum parameters (parameters asked for again from kept texts are parsed again).
/// A tree whose directories would not all fit in the bound (judged by the first directory read) keeps only the
/// directory in use: its directories are visited in turn, so earlier ones would be gone before they are used
/// again. The analysis type of every directory is kept once detected, and so is what each spectrum was made of
/// (a few hundred bytes and its calibration, KorinSpectrumCore), whatever the bound: a spectrum made again, pass
/// after pass of a conversion, reads none of its small inputs. Safe for use from several threads.
class KorinSpectrumFilesCache {
public:
    /// Bytes of the texts of earlier directories that are kept (the directory in use comes on top): the
    /// parameter files of some hundreds of spectra as the KORIN writer stores them.
    static constexpr std::size_t kDefaultBound = 8U * 1024U * 1024U;

    explicit KorinSpectrumFilesCache(std::size_t bound = kDefaultBound) : m_bound(bound) {}

    /// The number of spectrum directories of the tree (unknown: every directory counts as fitting).
    void SetDirectoryCount(std::size_t count);

    /// The reads of one spectrum directory through the cache: files of that directory (its "wdat" included)
    /// are read once while the cache keeps them.
    std::unique_ptr<KorinSpectrumInputs> Inputs(const std::string& spectrumDirectory);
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

private:
    class DirectoryInputs;
    struct Entry {
        std::string directory;
        KorinSpectrumFiles files;
        std::size_t footprint = 0;
    };

    /// Runs `read` on the files of the directory under the lock, the directory becoming the one used last.
    template <class Read>
    auto WithFiles(const std::string& directory, Read&& read);
    void Trim();

    std::mutex m_mutex;
    std::size_t m_bound;
    std::size_t m_held = 0;
    std::size_t m_directoryCount = 0;
    bool m_judged = false;      ///< whether the tree was judged by its first directory
    bool m_keepEarlier = true;  ///< whether directories other than the one in use are kept
    std::list<Entry> m_entries;  ///< the directory used last first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byDirectory;
    std::unordered_map<std::string, int> m_types;
    std::set<std::string> m_notes;
    std::map<std::tuple<std::string, int, int>, std::shared_ptr<const KorinSpectrumCore>> m_spectra;
};

using KorinSpectrumFilesCachePtr = std::shared_ptr<KorinSpectrumFilesCache>;

/// The bound of the caches of the trees opened from now on (KorinSpectrumFilesCache::kDefaultBound unless a test
/// set another with SetTreeFilesBound).
std::size_t TreeFilesBound();
/// Test seam: trees opened from now on keep the texts of earlier directories up to `bound` bytes.
void SetTreeFilesBound(std::size_t bound);

}  // namespace KVRA::QADO::KORIN
