#pragma once
// The file names inside a KORIN spectrum directory, the loading of a spectrum's parameter files, and the mode
// parameters ("SPType", "DTATYPE", "DataTyp", "DRIMON") by which readers of a file set recognise its spectra.
// Shared by the reader and the writer of the module.

#include "qadokorin/KorinUtil.h"

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {

/// Spectrum kinds.
inline constexpr int kSpectrumKindAcquired = 0;
inline constexpr int kSpectrumKindProcessed = 1;

class CKorinWriteSpectrum {
public:
    /// `path` is normalised; `icr` makes the loading read "TILT" of the processing parameter file "ZPAR".
    CKorinWriteSpectrum(const std::string& path, int kind, bool icr);

    /// Kind 0: the "trn" file (peak-list output untouched); kind 1: "k1" and the peak list of "wdat/1";
    /// every kind: the marker file "MVTAG". Names are matched without regard to letter case where the files
    /// exist, else given as the writer stores them.
    void GetFilePaths(std::string& dataFile, std::string& markerFile, std::string& peakListFile) const;

    const std::string& GetPath() const { return m_path; }
    int GetKind() const { return m_kind; }
    bool IsICR() const { return m_icr; }

private:
    std::string m_path;
    int m_kind;
    bool m_icr;
};

/// Fills `map` from the spectrum's parameter files and names the exponent, point-count and byte-order
/// parameters of its kind. Kind 0 reads "zpars" then "mpars"; kind 1 "mpars" then "zpars", keeping the
/// "mpars" values of "ML1", "ML2" and "ML3". "BufType" and "SEGNO" come from the path. A parameter file that
/// exists without any record, or any other kind, raises CQADOContentException 17.
void LoadSpectrumParameterFiles(const CKorinWriteSpectrum& spectrum, ParameterMap& map, std::string& exponentName,
                                std::string& countName, std::string& byteOrderName);
/// A parameter file as it was read: its path, and the owner and type of the descriptor its text came through (what
/// the file says is judged by the file that was read, never asked again by its name).
struct ParameterFileRead {
    std::string path;
    uid_t owner = static_cast<uid_t>(-1);
    mode_t mode = 0;  ///< 0: not known (the file was not read)
};

/// Which parameter file each value of a loaded map came from: the files read, in the order read, and for each file
/// the keys of the values it wrote, as the map holds them (no key is copied). What a value came from is looked up
/// only when it is asked for (a line naming a file, a calibration file a value names); loading notes no more than a
/// pointer per value. Kept beside the map it was loaded with, which must outlive it and keep its entries.
class ParameterSources {
public:
    ParameterSources() = default;
    ParameterSources(const ParameterSources&) = delete;
    ParameterSources& operator=(const ParameterSources&) = delete;

    std::vector<ParameterFileRead> files;  ///< each file read, in the order read

    /// The file the value of `key` came from (the last that wrote it); none for a value no file gave (or a key the
    /// map does not hold).
    const ParameterFileRead* Of(const std::string& key) const;

    /// Notes `file` as read; its index in `files`.
    std::size_t NoteFile(ParameterFileRead file);
    /// The list in which the keys of the values that the file of index `file` writes are noted, as the map holds
    /// them, in the order written (after every value noted before).
    WrittenKeys& ValuesWrittenBy(std::size_t file);
    /// Notes that the value of `key` (the key of its entry in the map) was written by the file of index `file`.
    void NoteValue(const std::string& key, std::size_t file) { ValuesWrittenBy(file).push_back(&key); }

    /// The bytes held, roughly.
    std::size_t Footprint() const;

private:
    /// The keys of the values written, in the order written; `m_runs` says which file wrote each run of them.
    WrittenKeys m_keys;
    struct Run {
        std::size_t begin;  ///< the first key of the run in `m_keys` (the run ends where the next begins)
        std::size_t file;   ///< its file in `files`
    };
    std::vector<Run> m_runs;
};

/// The same, the files read through `inputs`; with `sources` the file of every value read from one is noted there
/// too (the sources then belong to `map`).
void LoadSpectrumParameterFiles(const CKorinWriteSpectrum& spectrum, ParameterMap& map, std::string& exponentName,
                                std::string& countName, std::string& byteOrderName, KorinSpectrumInputs& inputs,
                                ParameterSources* sources = nullptr);

/// The parameters of a spectrum of one kind as LoadSpectrumParameterFiles gives them.
struct KorinSpectrumParameters {
    ParameterMap map;
    std::string exponentName;
    std::string countName;
    std::string byteOrderName;
    /// The file each value of `map` came from, with what its descriptor showed of it.
    ParameterSources sources;
};

/// LoadSpectrumParameterFiles of the spectrum, its files read through `inputs`.
std::shared_ptr<const KorinSpectrumParameters> LoadSpectrumParameters(const CKorinWriteSpectrum& spectrum,
                                                                      KorinSpectrumInputs& inputs);

/// Buffer type "1" for a path ending in "SREF", "SLIN" or "DRIM" (any case), else "0"; the segment is the text
/// before "SREF" of the last path component, else "1".
std::string GetBufferTypeFromPath(const std::string& path, std::string& segment);

class CKorinCompatibilityCollection {
public:
    CKorinCompatibilityCollection(int acquisitionType, bool linear);
    /// Replaces `collection` by the mode parameters of the acquisition type. Types other than MS, DRIM
    /// segment, pasted DRIM and HEVA raise CQADOBaseException 259.
    void GetCollection(std::map<std::string, std::string>& collection) const;

private:
    int m_acquisitionType;
    bool m_linear;
};

}  // namespace KVRA::QADO::KORIN
