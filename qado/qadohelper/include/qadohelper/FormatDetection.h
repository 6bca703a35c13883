#pragma once
// Which module reads an analysis, decided from its path alone.

#include <cstdint>
#include <string>

namespace KVRA::QADO {

/// Format ids. Only TQF, ZEK and KORIN have modules.
enum AcquiredDataFormat : std::int32_t {
    kFormatUnknown = -1,
    kFormatKorin = 1,              ///< KORIN file set ("TRN", "K1")
    kFormatTQF = 16,               ///< TQF container ("ANALYSIS.TQF")
    kFormatZEK = 256,              ///< ZEK analysis file ("ANALYSIS.ZEK")
    kFormatOtherAnalysis = 257,    ///< further analysis kinds without a module
    kFormatVSQ = 258,              ///< ".VSQ"
    kFormatMS = 259,               ///< ".MS"
    kFormatOtherSpectrum = 260,    ///< further spectrum kind without a module
    kFormatCDF = 261,              ///< ".CDF"
    kFormatRAW = 262,              ///< ".RAW"
    kFormatStorageIndex = 4096,    ///< "STORAGE.RLX_IDX"
    kFormatCSV = 0x100000,         ///< ".CSV"
};

/// The format of a file or directory (a directory as DetectFormatOfDirectory judges it; a file by its name, a
/// "k1" only where it lies in a spectrum's "wdat/1": KorinSpectrumFolderLevels). A missing
/// path raises CQADOInputFileException 120, one that is neither a folder nor a readable file 124;
/// both name the normalised path and say what is wrong with it.
std::int32_t DetectAcquiredDataFormat(const std::string& path);

/// The format by the last path component: known names first, then known extensions; -1 else.
std::int32_t DetectFormatOfFileName(const std::string& name);

/// How many folders up from the KORIN file `path` (its names in any letter case, "/" or "\\" separators) the folder
/// of its spectrum lies: 1 for a spectrum's raw data file ("<spectrum>/trn"), 3 for its processed spectrum, which
/// lies in the spectrum's "wdat/1" ("<spectrum>/wdat/1/k1"); 0 for any other path, a "k1" in any other folder
/// included: such a file is no file set's, and the folders above it are none of a set. A folder reached through its
/// descriptor ("/proc/self/fd/<n>") goes by the name it was held by.
int KorinSpectrumFolderLevels(const std::string& path);

/// The format of a directory: an analysis file of a module in it ("ANALYSIS.TQF", "ANALYSIS.ZEK",
/// "TRN", "K1") first; then a "TRN" file anywhere below it, so a file set stays one whatever else
/// lies beside its spectra (the outputs written there, a user's notes); then its other known file
/// ("STORAGE.RLX_IDX") and the first regular file (in name order) whose name tells a format; -1 else.
/// For a format that neither an analysis file in it nor raw data below it decided, `decidingFile`
/// (when given) receives the path of the file that did.
std::int32_t DetectFormatOfDirectory(const std::string& directory, std::string* decidingFile = nullptr);

/// The first known file name present in the directory (matched without regard to case), in
/// the order "ANALYSIS.TQF", "ANALYSIS.ZEK", "TRN", "K1", "STORAGE.RLX_IDX"; -1 else.
std::int32_t DetectFormatByKnownFiles(const std::string& directory);

/// A format in words that follow a file's name: "a CSV file", "the index of a storage analysis", ...
std::string DescribeFormat(std::int32_t format);

/// The path of an "ANALYSIS.TQF" or "ANALYSIS.ZEK" in `directory`, or of a "TRN" in it or below it,
/// that is there but no regular file (a folder, a FIFO, a link that leads nowhere or in a circle): what
/// keeps the directory from being an analysis of that kind. Empty when there is none.
std::string FindAnalysisNameThatIsNoFile(const std::string& directory);

}  // namespace KVRA::QADO
