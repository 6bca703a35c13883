#include "marovex/ConvertLoops.h"
#include "marovex/AnalysisTree.h"
#include "marovex/LogMessage.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"

#include "qadohelper/FileHelper.h"
#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinPath.h"

#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace KVRA::MRV {

namespace {

/// Analysis file names, in the order they are looked for.
const char* const kAnalysisFileNames[] = {"analysis.tqf", "analysis.zek", "TRN"};
/// The raw data file of a KORIN spectrum, the analysis file of a spectrum's folder.
constexpr std::size_t kRawDataIndex = 2;
const std::string kRawDataFileName = kAnalysisFileNames[kRawDataIndex];

/// True when the last component of `path` is one of the analysis file names (in any letter case).
bool IsAnalysisFileName(const std::string& path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return std::any_of(std::begin(kAnalysisFileNames), std::end(kAnalysisFileNames),
                       [&name](const char* known) { return platform::EqualsNoCase(name, known); });
}

/// Appends each directory's analysis file, by the name the walk listed it with (`named`), never looked up again by
/// the directory's path, which may lead elsewhere by now.
void AppendAnalysisFiles(std::vector<std::string>& analysisList, const std::set<std::string>& directories,
                         const std::map<std::string, std::string>& named, const std::string& fileName)
{
    for (const std::string& directory : directories) {
        const auto name = named.find(directory);
        analysisList.push_back(QADO::JoinPath(directory, name != named.end() ? name->second : fileName));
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

/// Whether `input` names a folder, decided from the folder that holds its last component, which nothing opens: the
/// entry is looked at where it lies, and a link there only asked what it leads to (the path as the user gave it
/// names a folder through its links); a file, or a link to one, is opened by the readers alone, through its held
/// folder, where a link another account placed is refused.
bool NamesFolder(const std::string& input)
{
    const std::string path = WithoutTrailingSlashes(QADO::NormalizePath(input));
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    const int folder = platform::RetryInterrupted(
        [&] { return ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (folder < 0) {
        return false;
    }
    struct stat status {};
    const bool isFolder = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    (S_ISDIR(status.st_mode) ||
                     (S_ISLNK(status.st_mode) && ::fstatat(folder, name.c_str(), &status, 0) == 0 &&
                      S_ISDIR(status.st_mode)));
    ::close(folder);
    return isFolder;
}

/// Names the KORIN spectra that a -multi run below `root` finds without their raw data file (`withoutRawData`: the
/// folders that hold what makes a folder a spectrum's but no raw data file; `notAFile`: what stands in the place of
/// that file where something does), as a file set named with -a names them, where they are spectra (the path builder
/// names and places them so among the folders that hold a raw data file, `holders`); the other folders are no
/// spectra, and nothing is said of them. A spectrum folder that lies below a folder converted as an analysis is named
/// where that analysis is, which finds it among its own spectra.
void NoteSpectraWithoutRawData(std::set<std::string>& withoutRawData, const std::set<std::string>& holders,
                               const std::string& root, const std::map<std::string, std::string>& notAFile,
                               std::vector<std::string>* notes)
{
    QADO::KORIN::KeepSpectrumFolders(withoutRawData, holders, root);
    for (const std::string& folder : withoutRawData) {
        const bool inAnalysis = std::any_of(holders.begin(), holders.end(), [&](const std::string& holder) {
            return folder.size() > holder.size() && folder[holder.size()] == '/' && folder.starts_with(holder);
        });
        if (notes != nullptr && !inAnalysis) {
            const auto what = notAFile.find(folder);
            notes->push_back("WARNING: Could not load spectrum : " + folder + " (" +
                             (what != notAFile.end() ? what->second : "no trn") + ")");
        }
    }
}

}  // namespace

void ResolveAnalysisPath(std::string& out, const std::string& input)
{
    if (input.empty()) {
        return;
    }
    if (!NamesFolder(input)) {
        out = input;
        return;
    }
    // Looked for in the folder by its absolute path, the path the lines name it by (a folder that cannot be listed
    // ends the conversion with the folder and the system's reason).
    const std::string folder = AbsoluteAnalysisPath(input);
    for (const char* name : kAnalysisFileNames) {
        const std::string found = QADO::JoinPathNoCase(folder, name);
        if (QADO::IsExistingFile(found)) {
            out = QADO::JoinPath(input, found.substr(found.find_last_of('/') + 1));
            return;
        }
    }
    out = input + "/";
}

void FindAnalysesUnderRoot(std::vector<std::string>& analysisList, const std::string& root,
                           std::vector<std::string>* problems, std::vector<AnalysisPlace>* places,
                           std::vector<std::string>* notes)
{
    // The root is held from before the walk: the walk lists it and the folders below it through descriptors, and
    // what is converted later is reached from it, not from its path.
    const std::string start = WithoutTrailingSlashes(QADO::NormalizePath(root));
    const auto held = std::make_shared<const AnalysisRoot>(start);
    std::map<std::string, std::string> unreadable;  // each path once, with the line that says what is wrong with it
    const auto note = [&unreadable](const std::string& path, int error) {
        unreadable.emplace(path, "ERROR: cannot read " + path + " (" + std::strerror(error) +
                                     "); analyses in it are not converted");
    };
    QADO::FolderWalkHandlers handlers;
    handlers.unreadableEntry = [&](const std::string& path, int error) {
        if (error == ELOOP && IsAnalysisFileName(path)) {
            // A link at an analysis file's name is refused as a link met while the analysis is read.
            unreadable.emplace(path, ExportErrorLine(MZXMLException(
                                         1, path,
                                         "is not converted: " + path +
                                             " is a symbolic link, which is not followed below a -multi root")));
        } else {
            note(path, error);
        }
    };
    // An analysis name that is no file (a folder, a FIFO, a device) is refused by that name, as any analysis is; a
    // KORIN raw data file that is none makes its folder one that lacks it (below).
    std::map<std::string, std::string> rawDataNotAFile;  // its folder -> what it is
    handlers.notAFile = [&](const std::string& path, const std::string& problem) {
        if (platform::EqualsNoCase(path.substr(path.find_last_of('/') + 1), kRawDataFileName)) {
            rawDataNotAFile.emplace(path.substr(0, path.find_last_of('/')), path + " " + problem);
            return;
        }
        unreadable.emplace(path, ExportErrorLine(MZXMLException(1, path, "is not converted: it " + problem)));
    };
    handlers.unreadableFolder = [&](const std::string& path, int error) {
        if (error == ELOOP) {
            unreadable.emplace(path, "ERROR: " + path +
                                         " is now a symbolic link, which is not followed below a -multi root; "
                                         "analyses in it are not converted");
        } else {
            note(path, error);
        }
    };
    // Folders that hold what makes a folder a KORIN spectrum's (its marker, its parameters, an entry named as its raw
    // data file) but no raw data file: spectra where the path builder names and places spectrum folders so among the
    // folders that hold one, as in a file set named with -a (below).
    handlers.markers = QADO::KORIN::kSpectrumFolderMarkers;
    handlers.markers.push_back(kRawDataFileName);
    std::set<std::string> withoutRawData;
    handlers.markedWithoutFile = [&](const std::string& directory) { withoutRawData.insert(directory); };
    // The program's test hook for the window between the listing of the root and the opening of the folders in it.
    handlers.listed = [&start](const std::string& directory) {
        if (WithoutTrailingSlashes(directory) == start) {
            platform::HoldForTest("MAROVEX_TEST_HOLD_AFTER_LISTING_ROOT");
        }
    };
    const std::vector<std::string> names(std::begin(kAnalysisFileNames), std::end(kAnalysisFileNames));
    std::vector<std::map<std::string, std::string>> named(names.size());
    handlers.found = [&named](std::size_t index, const std::string& directory, const std::string& name) {
        named[index].emplace(directory, name);
    };
    std::vector<std::set<std::string>> found(names.size());
    if (held->Descriptor() >= 0) {
        QADO::FindFilesBelowFolder(found, held->Descriptor(), QADO::NormalizePath(root), names, handlers);
    } else if (held->Error() != ENOENT && held->Error() != ENOTDIR) {
        note(start, held->Error());  // a root that is not there, or no folder, holds nothing
    }
    if (problems != nullptr) {
        for (const auto& [path, line] : unreadable) {
            problems->push_back(line);
        }
    }
    NoteSpectraWithoutRawData(withoutRawData, found[kRawDataIndex], QADO::NormalizePath(root), rawDataNotAFile, notes);
    std::size_t total = analysisList.size();
    for (const auto& directories : found) {
        total += directories.size();
    }
    analysisList.reserve(total);
    for (std::size_t i = 0; i < names.size(); ++i) {
        AppendAnalysisFiles(analysisList, found[i], named[i], names[i]);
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
