#pragma once
// Where a conversion writes: the output name rule and the outputs already written in this run.

#include <cstdint>
#include <set>
#include <string>

namespace KVRA::MRV {

/// The analysis facts the output name is derived from.
struct OutputNameSource {
    std::string fullPath;    ///< absolute analysis path ("/" or "\" separators)
    std::string sampleName;  ///< may be empty
    std::int32_t analysisKind = 0;
    /// The analysis' folder as it was opened with the analysis ("/" at its end): outputs beside the analysis go
    /// there. When empty, AnalysisFolderPath (fullPath).
    std::string folder = {};
};

/// Where an output path came from.
struct OutputPathOrigin {
    bool nameGiven = false;       ///< the file's name is the one the user gave (a bare name or a path)
    bool besideAnalysis = false;  ///< the file goes into the analysis' folder
};

/// The absolute form of an analysis path (the path itself when it has none), "." and ".." components resolved as
/// text.
std::string AbsoluteAnalysisPath(const std::string& path);

/// The folder of the analysis at `fullPath` ("/" or "\" separators), "/" at its end, through which the analysis is
/// read and beside which its outputs go: the path itself when it is an existing directory, else the part up to its
/// last separator, also for an analysis that is gone (not the working directory); for a KORIN set named by a
/// spectrum's "wdat/1/k1", that spectrum's folder (QADO::KorinSpectrumFolderLevels). Empty for a path without a
/// separator.
std::string AnalysisFolderPath(const std::string& fullPath);

/// Extension of a derived output name: ".mzXML", ".mzData", ".mzML", ".dx" or none.
std::string GetOutputExtension(int mode);

/// The path of the output file.
/// - `output` empty: the sample name (else "Analysis") beside the analysis file, or inside the
///   analysis when its path is a directory;
/// - `output` ".d": the name of the analysis' ".d" directory (for a file set, its last four directory
///   names joined with "_") beside the analysis;
/// - a bare name: that name beside the analysis; a path naming an existing directory: the default name
///   in that directory; any other path: as given.
/// "Beside the analysis" is the source's folder. The extension of `extensionMode` is appended unless the name holds
/// it already; the characters ?:\/*"<>| of the name become "_". `origin`, when given, tells where the name and the
/// folder came from.
std::string BuildOutputPath(const std::string& output, int extensionMode, const OutputNameSource& source,
                            OutputPathOrigin* origin = nullptr);

/// True when an earlier conversion of this run wrote `path` (compared after resolving the path), so a
/// later analysis must not overwrite it.
bool WasWrittenInThisRun(const std::string& path);
/// Records that this run wrote `path` (the output is in place).
void RecordWrittenOutput(const std::string& path);

/// The record of an output about to be put in place: made before (all it takes is allocated then), and recorded
/// once the output is in place by Record, which cannot fail, so an output in place is never left unrecorded.
class WrittenOutput {
public:
    explicit WrittenOutput(const std::string& path);
    /// Records the output as written by this run (RecordWrittenOutput), once.
    void Record() noexcept;

private:
    std::set<std::string>::node_type m_entry;
};
/// Forgets the outputs of the run (for tests).
void ResetWrittenOutputs();

}  // namespace KVRA::MRV
