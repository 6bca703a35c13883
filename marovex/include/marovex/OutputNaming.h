#pragma once
// Where a conversion writes: the output name rule and the outputs already written in this run.

#include <cstdint>
#include <string>

namespace KVRA::MRV {

/// The analysis facts the output name is derived from.
struct OutputNameSource {
    std::string fullPath;    ///< absolute analysis path ("/" or "\" separators)
    std::string sampleName;  ///< may be empty
    std::int32_t analysisKind = 0;
};

/// The path of the output file.
/// - `output` empty: the sample name (else "Analysis") beside the analysis file, or inside the
///   analysis when its path is a directory;
/// - `output` ".d": the name of the analysis' ".d" directory (for a file set, its last four directory
///   names joined with "_") beside the analysis;
/// - a bare name: that name beside the analysis; a path naming an existing directory: the default name
///   in that directory; any other path: as given.
/// The extension of `extensionMode` is appended unless the name holds it already; the characters
/// ?:\/*"<>| of the name become "_". `namedByUser`, when given, tells whether the file's name is the one the
/// user gave (a bare name or a path), not one made from the analysis.
std::string BuildOutputPath(const std::string& output, int extensionMode, const OutputNameSource& source,
                            bool* namedByUser = nullptr);

/// The path with every "\\" turned into "/".
std::string WithSlashes(std::string path);

/// True when an earlier conversion of this run wrote `path` (compared after resolving the path), so a
/// later analysis must not overwrite it.
bool WasWrittenInThisRun(const std::string& path);
/// Records that this run wrote `path` (the output is in place).
void RecordWrittenOutput(const std::string& path);
/// Forgets the outputs of the run (for tests).
void ResetWrittenOutputs();

}  // namespace KVRA::MRV
