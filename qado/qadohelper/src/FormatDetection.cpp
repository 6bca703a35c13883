/*
 * Decides which acquired-data format a path holds: it first checks what the path is on disk, then
 * judges by names. A file is judged by its last name against the exact-name table and then the
 * extension table. A directory is judged first by which exact names exist in it, then by a
 * recursive "TRN" search, then by the first regular file whose name matches.
 * KorinSpectrumFolderLevels tells how far above a KORIN name its file set lies, and DescribeFormat
 * turns a format code into a phrase for messages. FindAnalysisNameThatIsNoFile reports analysis
 * names and "TRN" entries that exist but are not regular files.
 */
#include "qadohelper/FormatDetection.h"

#include "DirectoryWalk.h"
#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "ztl/FileHelper.h"

#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <sys/stat.h>

#include <string_view>
#include <utility>

namespace KVRA::QADO {

namespace {

// Pairs a whole file name, or an extension, with the format code it stands for; names are kept
// upper case because callers upper-case before comparing.
struct KnownName {
    std::string_view name;
    std::int32_t format;
};

// Tested in this order; the first match decides.
constexpr KnownName kKnownNames[] = {
    {"ANALYSIS.TQF", kFormatTQF}, {"ANALYSIS.ZEK", kFormatZEK},           {"TRN", kFormatKorin},
    {"K1", kFormatKorin},         {"STORAGE.RLX_IDX", kFormatStorageIndex},
};

// Consulted only when no whole name in kKnownNames matched; the first equal extension wins.
constexpr KnownName kKnownExtensions[] = {
    {"VSQ", kFormatVSQ}, {"CSV", kFormatCSV}, {"MS", kFormatMS}, {"CDF", kFormatCDF}, {"RAW", kFormatRAW},
};

// In DetectFormatOfDirectory these three formats are returned at once, before the recursive "TRN"
// search gets a say.
bool HasModule(std::int32_t format)
{
    return format == kFormatTQF || format == kFormatZEK || format == kFormatKorin;
}

}  // namespace

std::int32_t DetectAcquiredDataFormat(const std::string& path)
{
    // Normalized once, so the status check, the name tests and any exception message all use the
    // same spelling.
    const std::string normalized = NormalizePath(path);
    switch (GetPathStatus(normalized)) {
    case kPathIsDirectory:
        return DetectFormatOfDirectory(normalized);
    case kPathIsFile:
    case kPathIsFileBeingWritten:
    case kPathIsFileReadOnly: {
        // Example: "a/trn" is KORIN and yields 1 level, so it is kept; "a/k1" is KORIN by name,
        // but it is not under "wdat/1", so it yields 0 levels and becomes unknown.
        const std::int32_t format = DetectFormatOfFileName(normalized);
        // A "k1" elsewhere than in a spectrum's "wdat/1" names no file set: no folder above it is taken for one.
        return format == kFormatKorin && KorinSpectrumFolderLevels(normalized) == 0 ? kFormatUnknown : format;
    }
    // A missing path throws code 120; any status not handled above throws code 124, falling back
    // to "cannot be read" when no description comes back.
    case kPathMissing:
        throw CQADOInputFileException(120, __FILE__, __LINE__, normalized,
                                      ZTL::GENERIC::DescribeNotARegularFile(normalized));
    default: {
        std::string problem = ZTL::GENERIC::DescribeNotARegularFile(normalized);
        throw CQADOInputFileException(124, __FILE__, __LINE__, normalized,
                                      problem.empty() ? "cannot be read" : std::move(problem));
    }
    }
}

// Only the last path component counts. For example, "x/analysis.tqf/" loses its trailing slash, is
// cut to "analysis.tqf", is upper-cased and matches kFormatTQF.
std::int32_t DetectFormatOfFileName(const std::string& name)
{
    std::string last = name;
    // Only one trailing separator is dropped; with two, the last component is empty and nothing
    // matches.
    if (!last.empty() && (last.back() == '/' || last.back() == '\\')) {
        last.pop_back();
    }
    if (std::string folder = NameOfDescriptorFolder(last); !folder.empty()) {
        // A folder reached through its descriptor goes by its own name.
        last = std::move(folder);
    } else if (const std::size_t separator = last.find_last_of("/\\"); separator != std::string::npos) {
        last.erase(0, separator + 1);
    }
    ToUpper(last);
    for (const auto& known : kKnownNames) {
        if (last == known.name) {
            return known.format;
        }
    }
    // Extensions are tried only after every whole name has failed, so "ANALYSIS.ZEK" is always
    // taken by its whole name.
    std::string extension = GetFileExtension(last);
    ToUpper(extension);
    for (const auto& known : kKnownExtensions) {
        if (extension == known.name) {
            return known.format;
        }
    }
    return kFormatUnknown;
}

// names[0] is the last component, names[1] its parent and names[2] the parent of that.
// "a/wdat/1/k1" gives "k1", "1", "wdat" and so 3; "a/trn" gives 1; every other path gives 0.
int KorinSpectrumFolderLevels(const std::string& path)
{
    // The file's name and those of the two folders above it; a folder reached through its descriptor goes by its own
    // name, and what lies above it is none of these.
    std::string_view rest(path);
    std::string names[3];
    for (std::string& name : names) {
        if (name = NameOfDescriptorFolder(rest); !name.empty()) {
            // Clearing rest leaves the remaining slots empty, so nothing above a descriptor folder
            // can match "1" or "WDAT".
            rest = {};
            continue;
        }
        const std::size_t separator = rest.find_last_of("/\\");
        name = separator == std::string_view::npos ? rest : rest.substr(separator + 1);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(0, separator);
    }
    if (platform::EqualsNoCase(names[0], "TRN")) {
        return 1;
    }
    const bool inProcessedFolder = platform::EqualsNoCase(names[1], "1") && platform::EqualsNoCase(names[2], "WDAT");
    return platform::EqualsNoCase(names[0], "K1") && inProcessedFolder ? 3 : 0;
}

// decidingFile is written only when the format comes from a known name that passes neither check
// above, or from the listing; on the other paths it is left untouched.
std::int32_t DetectFormatOfDirectory(const std::string& directory, std::string* decidingFile)
{
    const std::int32_t known = DetectFormatByKnownFiles(directory);
    if (HasModule(known)) {
        return known;
    }
    // Raw data below make a file set, whatever else lies beside its spectra: the outputs written there, a user's
    // notes, the index of another storage format.
    if (ContainsFileRecursive(directory, "TRN")) {
        return kFormatKorin;
    }
    if (known != kFormatUnknown) {
        if (decidingFile != nullptr) {
            for (const auto& name : kKnownNames) {
                if (name.format == known) {
                    *decidingFile = JoinPathNoCase(directory, std::string(name.name));
                }
            }
        }
        return known;
    }
    std::vector<detail::DirectoryEntry> entries;
    int error = 0;
    // A folder that cannot be listed reads as unknown rather than raising an error.
    if (!detail::ListDirectory(directory, entries, error)) {
        return kFormatUnknown;
    }
    // The first regular file, in listing order, whose name gives a format decides for the whole
    // folder.
    for (const auto& entry : entries) {
        if (!entry.isRegularFile) {  // a folder, a FIFO: nothing a module could read, whatever its name
            continue;
        }
        const std::int32_t format = DetectFormatOfFileName(entry.name);
        if (format != kFormatUnknown) {
            if (decidingFile != nullptr) {
                *decidingFile = JoinPath(directory, entry.name);
            }
            return format;
        }
    }
    return kFormatUnknown;
}

// Names are tried in kKnownNames order, so a folder holding both ANALYSIS.TQF and TRN reports TQF.
std::int32_t DetectFormatByKnownFiles(const std::string& directory)
{
    for (const auto& known : kKnownNames) {
        if (IsExistingFileIn(directory, std::string(known.name))) {
            return known.format;
        }
    }
    return kFormatUnknown;
}

std::string DescribeFormat(std::int32_t format)
{
    switch (format) {
    case kFormatKorin:
        return "a KORIN file set";
    case kFormatTQF:
        return "a TQF analysis";
    case kFormatZEK:
        return "a ZEK analysis";
    case kFormatVSQ:
        return "a VSQ raw data file";
    case kFormatCSV:
        return "a CSV file";
    case kFormatMS:
        return "an MS file";
    case kFormatCDF:
        return "a CDF file";
    case kFormatRAW:
        return "a RAW file";
    case kFormatStorageIndex:
        return "the index of a storage analysis";
    default:
        return "a file of a kind not known here";
    }
}

// First checks for ANALYSIS.TQF or ANALYSIS.ZEK directly in the folder where the link status
// succeeds but the entry is not an existing file, and returns that path. Otherwise it walks the
// tree for a non-regular entry named "TRN" in any case. It returns an empty string when neither is
// found.
std::string FindAnalysisNameThatIsNoFile(const std::string& directory)
{
    const std::string start = NormalizePath(directory);
    for (const char* name : {"ANALYSIS.TQF", "ANALYSIS.ZEK"}) {
        const std::string path = JoinPathNoCase(start, name);
        struct stat entry {};
        if (platform::LinkStatInput(path, entry) == 0 && !IsExistingFile(path)) {
            return path;
        }
    }
    std::string found;
    detail::WalkDirectoryTree(
        start,
        [&found](const std::string& path, const std::vector<detail::DirectoryEntry>& entries) {
            for (const auto& entry : entries) {
                if (!entry.isRegularFile && platform::EqualsNoCase(entry.name, "TRN")) {
                    found = JoinPath(path, entry.name);
                    // Returning false once a match is recorded leaves found holding that first
                    // match; walk errors are ignored by the empty error callback.
                    return false;
                }
            }
            return true;
        },
        [](const std::string&, int) {});
    return found;
}

}  // namespace KVRA::QADO
