#pragma once
// Turning the command line into conversions: one input (one output, or three for mode 100) or one
// conversion per analysis found under a root directory.

#include "marovex/AnalysisTree.h"
#include "marovex/LogMessage.h"

#include <string>
#include <vector>

namespace KVRA::MRV {

class MZXMLConverter;

/// Converts one input. An input ending in ".xml" (any case) is skipped and counts as success; a
/// directory is resolved to the analysis file it holds. Mode 100 writes mzXML, mzData and mzML beside
/// the analysis. Every failure is reported as one error line; the result is false then.
bool ConvertSingle(ILogMessagePtr& logger, std::string input, std::string output, int raw, int mode, bool rawFlag);

/// Converts every analysis of the list in turn; a failed one is reported and the others go on. With `places` (one
/// for each entry of the list, as FindAnalysesUnderRoot found them) each analysis and the outputs beside it are
/// reached through its folder's descriptor, opened from the root down (see OutputFolder); an analysis whose way
/// down no longer leads to its folder is refused with a line naming it.
bool ConvertMulti(ILogMessagePtr& logger, const std::vector<std::string>& analysisList, std::string output, int raw,
                  int mode, bool rawFlag, const std::vector<AnalysisPlace>* places = nullptr);

/// `input` when it is not a directory; else the first of "ANALYSIS.TQF", "ANALYSIS.ZEK" and "TRN" found in it
/// (any letter case, the path spelt as on disk), or the directory followed by "/" when it holds none. An empty
/// input leaves `out` unchanged.
void ResolveAnalysisPath(std::string& out, const std::string& input);

/// Appends the analysis files found at or below `root`: all "analysis.tqf" first, then all "analysis.zek", then
/// all "TRN" files, each group in byte order of the directories. The root is opened as named (a link there
/// followed) and the walk lists it through that descriptor, each folder below opened from its parent's descriptor
/// without following a symbolic link. Every directory that cannot be listed, every entry whose status cannot be
/// read, every folder that became a link while the walk went on and every analysis file that is a link (not an
/// analysis the run converts: "... is a symbolic link, which is not followed below a -multi root") is named once in
/// an error line appended to `problems`. With `places`, the root stays
/// held, and one place is appended for each analysis. A KORIN spectrum's folder without its raw data file (a spectrum
/// folder by the path builder's names and places, as in a file set named with -a) that no analysis found holds is
/// named in a warning line appended to `notes`, as a file set names it ("WARNING: Could not load spectrum : <folder>
/// (no trn)"); a folder that holds copies of a spectrum's files elsewhere is no analysis, and nothing is said of it.
void FindAnalysesUnderRoot(std::vector<std::string>& analysisList, const std::string& root,
                           std::vector<std::string>* problems = nullptr, std::vector<AnalysisPlace>* places = nullptr,
                           std::vector<std::string>* notes = nullptr);

/// Raw 1 exports profile spectra, raw 2 line spectra; other values leave the converter unchanged.
void ApplyRawMode(MZXMLConverter& converter, int raw);

}  // namespace KVRA::MRV
