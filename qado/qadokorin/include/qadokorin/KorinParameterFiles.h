#pragma once
// The small inputs of a KORIN spectrum directory and their reading: the JCAMP-style parameter files ("mpars",
// "zpars", "zpar"), the spectrum-type marker ("mvtag") and the calibration files a parameter names; the
// conversion of the parameters' value texts. Everything of the module that reads a spectrum directory builds on
// this; it builds on no other part of the module.
//
// Parameter files are read as text: the CR of a CR LF pair never reaches a key or a value. Names inside a
// spectrum directory are matched without regard to letter case (the writer stores them in lower case).

#include "qadodef/QADOException.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::KORIN {

/// Raw value texts of one parameter file by key (byte-wise order).
using ParameterMap = std::map<std::string, std::string>;
/// The keys of the values a parameter file wrote into a map, in the order written: each is the key of its entry
/// in that map (valid while the map holds the entry).
using WrittenKeys = std::vector<const std::string*>;

/// Largest parameter file ("mpars", "zpars", "zpar") that is read; real ones hold some kilobytes.
inline constexpr std::size_t kMaxParameterFileBytes = 16U * 1024U * 1024U;
/// Largest calibration file named by "DRIMCal" that is read; real ones hold a few hundred bytes.
inline constexpr std::size_t kMaxCalibrationFileBytes = kMaxParameterFileBytes;
/// Largest spectrum-type marker ("mvtag") that is read: the marker is a word of three letters.
inline constexpr std::size_t kMaxMarkerFileBytes = 1024U;
/// Code of the error for an input file larger than its bound.
inline constexpr int kInputTooLargeCode = 126;

/// The small inputs of a spectrum directory, by how they are read.
enum class KorinInputKind {
    Marker,           ///< the spectrum-type marker: at most kMaxMarkerFileBytes, its text as stored
    ParameterFile,    ///< a parameter file: at most kMaxParameterFileBytes, CR LF read as LF
    CalibrationFile,  ///< a calibration file a parameter names: at most kMaxCalibrationFileBytes, as stored
};

/// Test seam: receives the path of every parameter file, marker and data file ("trn", "k1") that the module opens
/// for reading. An empty function ends the observation.
using InputOpenObserver = std::function<void(const std::string& path)>;
void SetInputOpenObserver(InputOpenObserver observer);

/// A file that a spectrum's parameters name (its calibration file), as its one open and read found it.
struct NamedFileRead {
    std::string text;     ///< its bytes as stored, where `problem` is empty
    std::string problem;  ///< else why nothing was read, in words that follow the file's name
};

/// A value that a map lookup reads as one number, one list of numbers or one yes or no and that holds more behind it
/// ("6x0", "1.0x", "yes x"; "6e1" or "4.5" read as a whole number): garbled, not that value, nor missing.
/// CQADOContentException 17 whose message is "<key>= <value>, which is <what it is not>" ("TD= 6x0, which is no whole
/// number"), the value without the white space around it.
class GarbledParameterValue : public CQADOContentException {
public:
    GarbledParameterValue(const std::string& key, const std::string& value, const std::string& isNot);
    [[noreturn]] void Raise() const override { throw *this; }
    const std::string& GetKey() const noexcept { return m_key; }

private:
    std::string m_key;
};

/// The reading of parameter files and the conversion of their value texts (the operations CKOrinUtil offers for
/// them). They keep no state between calls.
class KorinParameterFiles {
public:
    // ---- file names -------------------------------------------------------------------------------
    static std::string GetMParsPath(const std::string& directory);
    static std::string GetZParsPath(const std::string& directory);
    static std::string GetZParPath(const std::string& directory);
    /// The first line of the file (without its line end); empty when the file does not open. Always true.
    /// A marker that is no regular file or holds more than kMaxMarkerFileBytes raises (see ReadInputText).
    static bool ReadFirstLine(std::string& line, const std::string& path);
    /// The whole content of a small input of a spectrum directory, read in one go without waiting on a FIFO
    /// or device. False when the file does not open (missing, no permission). A path that opens but is no
    /// regular file raises CQADOFileException 98 "<what>: not a regular file", a file larger than the bound of
    /// its kind CQADOFileException 126 "<what>: larger than <bound> bytes", both naming the path.
    static bool ReadInputText(std::string& text, const std::string& path, KorinInputKind kind,
                              const std::string& what);
    /// Reads the calibration file `path` that a spectrum's parameters name (the path NamedInput gives) whole,
    /// through the one descriptor it opened, without waiting on a FIFO or device and never asking for it by its name
    /// again. Why it was not read is what the open (its errno), that descriptor (its type, its length) or the read
    /// found: "is not there", "cannot be opened: Permission denied", "is a FIFO, not a regular file" (a folder, a
    /// device), "is larger than 16777216 bytes", "leads out of the analysis folder", "is a symbolic link, which is
    /// not followed ..." (or "is not read: <link> is a symbolic link, ...", a link on the way that the rules refuse:
    /// platform::NamedInputRefusals, so that it costs the spectrum alone), "could not be read: <the system's text>".
    /// A link refused at a folder that `ownFolder` says the tree is made of is the tree's, not the file's: it is noted
    /// by the analysis folder, which ends the conversion, and the open fails as one that meets any link.
    /// An open or read that fails for want of the machine's resources (descriptors, memory) is no fault of the file:
    /// it raises CQADOInputFileException 98 naming the file, with the system's text.
    static NamedFileRead ReadNamedFile(const std::string& path,
                                       const std::function<bool(const std::string& folder)>& ownFolder = {});

    // ---- reading parameters -----------------------------------------------------------------------
    /// Value text of the first record whose key equals `key`, empty when there is none. A file that does
    /// not open raises CQADOFileException 98.
    static void ReadSingleParameter(std::string& value, const std::string& key, const std::string& path);
    /// Scans the stream from its start for the record of `key`; the value text up to the end of the
    /// record's first line (the blank behind "=" included), or empty. A record without any token (an empty
    /// record, or the rest of a value behind a "#") is skipped and the scan goes on with the next one.
    static std::string ReadParameterFromStream(const std::string& key, std::istream& stream);
    /// The same scan over a parameter text whose CR LF line ends are already LF.
    static std::string FindParameterInText(const std::string& key, const std::string& text);
    /// Adds the "##$" records of the file to the map; true without touching the map when the file does
    /// not open. A file that is no regular file or too large raises as ReadInputText says.
    static bool ReadParameter(ParameterMap& map, const std::string& path);
    /// Reads the whole open file and adds its "##$" records; true when at least one was found. An empty
    /// file raises CQADOContentException 122, a failed read CQADOFileException 100, a file of more than
    /// kMaxParameterFileBytes CQADOFileException 126.
    static bool ReadParameter(ParameterMap& map, int fileHandle);
    /// ReadSingleParameter followed by ParseInt.
    static bool GetIntParameter(int& value, const std::string& key, const std::string& path);

    // ---- value conversions (false when the text does not convert) ------------------------------------
    static bool ParseDouble(double& value, const std::string& text);
    /// An integer; else the boolean words as 1 or 0.
    static bool ParseInt(int& value, const std::string& text);
    /// "YES" true, "NO" and "XSFALSE" false, any letter case, blanks around ignored.
    static bool ParseBool(bool& value, const std::string& text);
    /// "(0..n)" followed by numbers; true when at least one number was read.
    static bool ParseDoubleArray(std::vector<double>& values, const std::string& text);
    static bool ParseStringArray(std::vector<std::string>& values, const std::string& text);
    /// False for an empty text; otherwise the text trimmed, without one enclosing "<" ">" pair, trimmed
    /// again. "<>" (the stored form of an empty text) gives the empty text, a lone "<" stays.
    static bool StripAngleBrackets(std::string& out, const std::string& text);

    // ---- map lookups -------------------------------------------------------------------------------
    // The values a spectrum's point count, data and m/z values are computed from, each read as a whole: the one
    // value, white space around it. False when the key is absent or its value holds none (no number at its start,
    // no "yes" or "no"); a value that holds more behind it raises GarbledParameterValue (a number at the start of
    // "6x0" is not taken for the value).
    static bool GetDoubleFromMap(double& value, const std::string& key, const ParameterMap& map);
    /// A whole number; else the boolean words as 1 or 0.
    static bool GetIntFromMap(int& value, const std::string& key, const ParameterMap& map);
    static bool GetBoolFromMap(bool& value, const std::string& key, const ParameterMap& map);
    /// "(0..n)" followed by numbers to the end of the value, each a word of its own.
    static bool GetDoubleArrayFromMap(std::vector<double>& values, const std::string& key, const ParameterMap& map);
};

/// The small inputs of spectrum directories read so far, each file read once while the object lives (the type
/// detection and the loading of a spectrum look at one file many times); one reader at a time. Each read has the
/// meaning and the errors of the KorinParameterFiles operation of the same name. The reads are virtual so that the
/// cache of an opened tree (KorinInputsCache.h) can take them over.
class KorinSpectrumInputs {
public:
    virtual ~KorinSpectrumInputs() = default;

    virtual void ReadFirstLine(std::string& line, const std::string& path);
    /// The value text of the first record of `key`, as ReadSingleParameter finds it; false (and an empty value)
    /// when the file does not open.
    virtual bool FindParameter(std::string& value, const std::string& key, const std::string& path);
    bool ReadParameter(ParameterMap& map, const std::string& path) { return ReadParameter(map, path, nullptr); }
    /// ReadParameter, the key of every value written noted in `written` (when given).
    virtual bool ReadParameter(ParameterMap& map, const std::string& path, WrittenKeys* written);
    /// The system's error (errno) of the parameter file `path`, which FindParameter or ReadParameter read and could
    /// not open; 0 when it opened or was not read.
    virtual int OpenError(const std::string& path);
    /// The owner and type of the parameter file `path` as the descriptor its text was read through showed them, when
    /// FindParameter or ReadParameter read it; false (and nothing set) when it was not read or did not open.
    virtual bool ReadStatus(const std::string& path, uid_t& owner, mode_t& mode);
    /// The error of the parameter file `path`, which did not open: CQADOInputFileException 98 naming it, with why,
    /// after `what` ("<what>: <path> cannot be opened: <the system's text>").
    [[noreturn]] void RaiseNotOpened(const std::string& path, const std::string& what);
    /// A file that does not open raises CQADOFileException 98.
    void ReadSingleParameter(std::string& value, const std::string& key, const std::string& path);

    /// The bytes of the texts and names held, roughly.
    std::size_t Footprint() const { return m_footprint; }

    /// A text split into lines (each with its LF; the last one may have none, and is empty where the text ends with
    /// a LF), from which texts of the same lines are kept as the lines they differ in.
    struct LinedText {
        explicit LinedText(std::string whole);
        /// Where line `line` begins in `text`.
        std::size_t Begin(std::size_t line) const { return line == 0 ? 0 : ends[line - 1]; }

        std::string text;
        std::vector<std::uint32_t> ends;  ///< where each line ends in `text`
    };
    /// The text each file name was first kept from, by file name ("mpars", "zpars", ...).
    using TextBases = std::map<std::string, std::shared_ptr<const LinedText>>;
    /// Keeps the text of each parameter file read as the lines in which it differs from the first text of a file of
    /// the same name (`bases`; a name without one gets a copy of this text where it holds at most `baseRoom` bytes),
    /// where both have as many lines and at most half of its bytes differ: the files of the spectra of one set say
    /// much the same. A text so kept is made whole again when it is read. The bytes of the bases added.
    std::size_t KeepAsDifferences(TextBases& bases, std::size_t baseRoom);

    /// One small input as it was read.
    struct Input {
        bool opened = false;      ///< false: missing or not permitted (nothing else is set but `error`)
        bool readFailed = false;  ///< a read error after the open; `text` holds nothing then
        int error = 0;            ///< when not opened: the system's error of the open
        uid_t owner = static_cast<uid_t>(-1);  ///< the owner of the opened file, as its descriptor showed it
        mode_t mode = 0;                       ///< its type and permission bits, as its descriptor showed them
        std::int64_t length = 0;  ///< the length of the opened file
        std::size_t bytesRead = 0;
        std::string text;  ///< parameter files: CR LF as LF; the others as stored (kept as differences: those lines)
        /// Kept as differences: the text it differs from, and the lines of it that differ (index, length in `text`).
        std::shared_ptr<const LinedText> base;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> differing;
    };
    /// Reads an input of a spectrum directory of `kind` without waiting on a FIFO or device: a path that is no
    /// regular file raises CQADOFileException 98 "<what>: not a regular file", a file larger than the bound of
    /// its kind CQADOFileException 126 "<what>: larger than <bound> bytes", both naming the path.
    static Input Read(const std::string& path, KorinInputKind kind, const std::string& what);

private:
    const Input& Load(const std::string& path, KorinInputKind kind, const std::string& what);
    /// Makes the text of `input` (of `path`), kept as differences, whole again.
    void MakeWhole(const std::string& path, Input& input);

    std::map<std::string, Input> m_markers;
    std::map<std::string, Input> m_parameterFiles;
    std::size_t m_footprint = 0;
};

}  // namespace KVRA::QADO::KORIN
