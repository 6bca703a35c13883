#include "marovex/OutputNaming.h"

#include "marovex/ExportMode.h"
#include "marovex/PathText.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace KVRA::MRV {

namespace {

const char* const kDefaultOutputName = "Analysis";
const char* const kAnalysisDirectoryMarker = ".d";
const char* const kFileSetMarker = "/TRN";
/// Characters a file name must not hold; each becomes "_".
const std::string kReplacedCharacters = "?:\\/*\"<>|";

/// The text after the fourth "/" from the end: the last four directory names of a file set. With fewer
/// separators the whole text.
std::string LastFourComponents(const std::string& path)
{
    std::size_t searchEnd = path.size();
    std::size_t hit = std::string::npos;
    for (int i = 0; i < 4; ++i) {
        hit = searchEnd == 0 ? std::string::npos : path.rfind('/', searchEnd - 1);
        if (hit == std::string::npos) {
            return path;
        }
        searchEnd = hit;
    }
    return path.substr(hit + 1);
}

std::string NameAfterLastSeparator(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NameFromAnalysis(const OutputNameSource& source, const std::string& fullPath)
{
    if (fullPath.empty()) {
        return kDefaultOutputName;
    }
    if (source.analysisKind == 1) {
        const std::size_t marker = fullPath.rfind(kFileSetMarker);
        return LastFourComponents(marker == std::string::npos ? fullPath : fullPath.substr(0, marker));
    }
    const std::size_t marker = fullPath.rfind(kAnalysisDirectoryMarker);
    return NameAfterLastSeparator(marker == std::string::npos ? fullPath : fullPath.substr(0, marker));
}

std::string ComparableOutputPath(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).string();
}

std::set<std::string>& WrittenOutputs()
{
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

std::string GetOutputExtension(int mode)
{
    switch (mode) {
    case ModeMzXML:
        return ".mzXML";
    case ModeMzData:
        return ".mzData";
    case ModeMzML:
        return ".mzML";
    case ModeJcamp:
        return ".dx";
    default:
        return {};
    }
}

std::string AbsoluteAnalysisPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return path;
    }
    return absolute.lexically_normal().string();
}

std::string AnalysisFolderPath(const std::string& fullPath)
{
    const std::string path = WithSlashes(fullPath);
    if (path.empty()) {
        return {};
    }
    // Only the kind of entry is looked at: a file found there is neither opened nor probed for its writers.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return path.back() == '/' ? path : path + "/";
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    for (int level = QADO::KorinSpectrumFolderLevels(path); level > 1 && slash > 0; --level) {
        slash = path.rfind('/', slash - 1);
    }
    return path.substr(0, slash + 1);
}

std::string BuildOutputPath(const std::string& output, int extensionMode, const OutputNameSource& source,
                            OutputPathOrigin* origin)
{
    const std::string fullPath = WithSlashes(source.fullPath);
    const std::string given = WithSlashes(output);
    const std::string sampleOrDefault = source.sampleName.empty() ? kDefaultOutputName : source.sampleName;

    std::string name = kDefaultOutputName;
    std::string directory;
    bool givenName = false;
    if (given.empty()) {
        name = sampleOrDefault;
    } else if (given == kAnalysisDirectoryMarker) {
        name = NameFromAnalysis(source, fullPath);
    } else if (given.find('/') == std::string::npos) {
        name = given;
        givenName = true;
    } else if (QADO::IsExistingDirectory(given)) {
        directory = given.back() == '/' ? given : given + "/";
        name = sampleOrDefault;
    } else {
        givenName = true;
        const std::size_t slash = given.rfind('/');
        directory = given.substr(0, slash + 1);
        name = given.substr(slash + 1);
    }

    const std::string extension = GetOutputExtension(extensionMode);
    if (name.rfind(extension) == std::string::npos) {
        name += extension;
    }
    for (char& c : name) {
        if (kReplacedCharacters.find(c) != std::string::npos) {
            c = '_';
        }
    }

    const bool besideAnalysis = directory.empty() && !fullPath.empty();
    if (besideAnalysis) {
        // The folder as it was when the analysis was opened, not looked up again.
        directory = source.folder.empty() ? AnalysisFolderPath(fullPath) : WithSlashes(source.folder);
    }
    if (origin != nullptr) {
        origin->nameGiven = givenName;
        origin->besideAnalysis = besideAnalysis;
    }
    return directory + name;
}

bool WasWrittenInThisRun(const std::string& path)
{
    return WrittenOutputs().count(ComparableOutputPath(path)) != 0;
}

void RecordWrittenOutput(const std::string& path)
{
    WrittenOutput(path).Record();
}

WrittenOutput::WrittenOutput(const std::string& path)
{
    std::set<std::string> entry{ComparableOutputPath(path)};
    m_entry = entry.extract(entry.begin());
}

void WrittenOutput::Record() noexcept
{
    // The node made before is linked in: nothing is allocated (one already there stays).
    if (!m_entry.empty()) {
        WrittenOutputs().insert(std::move(m_entry));
    }
}

void ResetWrittenOutputs()
{
    WrittenOutputs().clear();
}

}  // namespace KVRA::MRV
