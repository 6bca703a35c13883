#include "qadohelper/FormatDetection.h"

#include "DirectoryWalk.h"
#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "ztl/FileHelper.h"

#include <string_view>
#include <utility>

namespace KVRA::QADO {

namespace {

struct KnownName {
    std::string_view name;
    std::int32_t format;
};

// Tested in this order; the first match decides.
constexpr KnownName kKnownNames[] = {
    {"ANALYSIS.TQF", kFormatTQF}, {"ANALYSIS.ZEK", kFormatZEK},           {"TRN", kFormatKorin},
    {"K1", kFormatKorin},         {"STORAGE.RLX_IDX", kFormatStorageIndex},
};

constexpr KnownName kKnownExtensions[] = {
    {"VSQ", kFormatVSQ}, {"CSV", kFormatCSV}, {"MS", kFormatMS}, {"CDF", kFormatCDF}, {"RAW", kFormatRAW},
};

}  // namespace

std::int32_t DetectAcquiredDataFormat(const std::string& path)
{
    const std::string normalized = NormalizePath(path);
    switch (GetPathStatus(normalized)) {
    case kPathIsDirectory: {
        const std::int32_t format = DetectFormatOfDirectory(normalized);
        if (format == kFormatUnknown && ContainsFileRecursive(normalized, "TRN")) {
            return kFormatKorin;
        }
        return format;
    }
    case kPathIsFile:
    case kPathIsFileBeingWritten:
    case kPathIsFileReadOnly:
        return DetectFormatOfFileName(normalized);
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

std::int32_t DetectFormatOfFileName(const std::string& name)
{
    std::string last = name;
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
    std::string extension = GetFileExtension(last);
    ToUpper(extension);
    for (const auto& known : kKnownExtensions) {
        if (extension == known.name) {
            return known.format;
        }
    }
    return kFormatUnknown;
}

std::int32_t DetectFormatOfDirectory(const std::string& directory)
{
    const std::int32_t known = DetectFormatByKnownFiles(directory);
    if (known != kFormatUnknown) {
        return known;
    }
    std::vector<detail::DirectoryEntry> entries;
    int error = 0;
    if (!detail::ListDirectory(directory, entries, error)) {
        return kFormatUnknown;
    }
    for (const auto& entry : entries) {
        if (entry.isDirectory) {
            continue;
        }
        const std::int32_t format = DetectFormatOfFileName(entry.name);
        if (format != kFormatUnknown) {
            return format;
        }
    }
    return kFormatUnknown;
}

std::int32_t DetectFormatByKnownFiles(const std::string& directory)
{
    for (const auto& known : kKnownNames) {
        if (IsExistingFileIn(directory, std::string(known.name))) {
            return known.format;
        }
    }
    return kFormatUnknown;
}

}  // namespace KVRA::QADO
