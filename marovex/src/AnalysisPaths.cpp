#include "marovex/ConvertLoops.h"
#include "marovex/AnalysisTree.h"
#include "marovex/LogMessage.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"

#include "qadohelper/FileHelper.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace KVRA::MRV {

namespace {

/// Analysis file names, in the order they are looked for.
const char* const kAnalysisFileNames[] = {"analysis.tqf", "analysis.zek", "TRN"};

/// True when the last component of `path` is one of the analysis file names (in any letter case).
bool IsAnalysisFileName(const std::string& path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return std::any_of(std::begin(kAnalysisFileNames), std::end(kAnalysisFileNames),
                       [&name](const char* known) { return platform::EqualsNoCase(name, known); });
}

void AppendAnalysisFiles(std::vector<std::string>& analysisList, const std::set<std::string>& directories,
                         const std::string& fileName)
{
    for (const std::string& directory : directories) {
        analysisList.push_back(QADO::JoinPathNoCase(directory, fileName));
    }
}

/// The folders from `start` (where the walk began) down to `directory` (a folder the walk found there); no root
/// when the directory does not lie below the start.
AnalysisPlace PlaceBelow(const AnalysisRootPtr& root, const std::string& start, const std::string& directory)
{
    AnalysisPlace place{root, {}};
    if (directory == start) {
        return place;
    }
    const std::string prefix = start == "/" ? start : start + "/";
    if (directory.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    for (std::size_t begin = prefix.size(); begin <= directory.size();) {
        const std::size_t end = std::min(directory.find('/', begin), directory.size());
        place.folders.push_back(directory.substr(begin, end - begin));
        begin = end + 1;
    }
    return place;
}

}  // namespace

void ResolveAnalysisPath(std::string& out, const std::string& input)
{
    if (input.empty()) {
        return;
    }
    if (!QADO::IsExistingDirectory(input)) {
        out = input;
        return;
    }
    for (const char* name : kAnalysisFileNames) {
        if (QADO::IsExistingFileIn(input, name)) {
            out = QADO::JoinPathNoCase(input, name);
            return;
        }
    }
    out = input + "/";
}

void FindAnalysesUnderRoot(std::vector<std::string>& analysisList, const std::string& root,
                           std::vector<std::string>* problems, std::vector<AnalysisPlace>* places)
{
    // The root is held from before the walk: what is converted later is reached from it, not from its path.
    const std::string start = WithoutTrailingSlashes(QADO::NormalizePath(root));
    const AnalysisRootPtr held = places != nullptr ? std::make_shared<const AnalysisRoot>(start) : nullptr;
    std::set<std::string> found[std::size(kAnalysisFileNames)];
    std::map<std::string, int> unreadable;  // each path once, though every file name walks the tree again
    const QADO::WalkProblemHandler note = [&unreadable](const std::string& path, int error) {
        unreadable.emplace(path, error);
    };
    std::size_t total = analysisList.size();
    for (std::size_t i = 0; i < std::size(kAnalysisFileNames); ++i) {
        QADO::FindFilesRecursive(found[i], QADO::NormalizePath(root), kAnalysisFileNames[i], note);
        total += found[i].size();
    }
    if (problems != nullptr) {
        for (const auto& [path, error] : unreadable) {
            // A link at an analysis file's name is refused as a link met while the analysis is read.
            problems->push_back(IsAnalysisFileName(path) && error == ELOOP
                                    ? ExportErrorLine(MZXMLException(
                                          1, path,
                                          "is not converted: " + path +
                                              " is a symbolic link, which is not followed below a -multi root"))
                                    : "ERROR: cannot read " + path + " (" + std::strerror(error) +
                                          "); analyses in it are not converted");
        }
    }
    analysisList.reserve(total);
    for (std::size_t i = 0; i < std::size(kAnalysisFileNames); ++i) {
        AppendAnalysisFiles(analysisList, found[i], kAnalysisFileNames[i]);
        if (places != nullptr) {
            for (const std::string& directory : found[i]) {
                places->push_back(PlaceBelow(held, start, directory));
            }
        }
    }
}

void ApplyRawMode(MZXMLConverter& converter, int raw)
{
    if (raw == 1) {
        converter.SetProfile(true);
    } else if (raw == 2) {
        converter.SetProfile(false);
    }
}

}  // namespace KVRA::MRV
