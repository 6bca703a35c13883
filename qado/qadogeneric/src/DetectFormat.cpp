/*
 * Maps a path to a format id: a file by its case-insensitive name, a folder by the first entry
 * naming 16, 256 or 1; missing or unreadable paths throw, all others give -1.
 */
#include "DetectFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "qadodef/QADOException.h"

namespace KVRA::QADO::DETAIL {

namespace {

std::string Upper(std::string text)
{
    // The unsigned char cast keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::int32_t FormatOfName(const std::filesystem::path& file)
{
    const std::string name = Upper(file.filename().string());
    if (name == "ANALYSIS.TQF") {
        return 16;
    }
    if (name == "ANALYSIS.ZEK") {
        return 256;
    }
    if (name == "TRN" || name == "K1") {
        return 1;
    }
    if (Upper(file.extension().string()) == ".CSV") {
        return 0x100000;
    }
    return -1;
}

}  // namespace

// Interim detection covering the known file names; replaced by the shared format detection.
std::int32_t DetectFormatForOpen(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        throw CQADOFileException(120, "stdfilehelper", 583, path, "IAcquiredData::Open");
    }
    if (!fs::is_directory(status)) {
        return FormatOfName(path);
    }
    // If the folder cannot be listed, the iterator comes back empty and the result is -1.
    for (const auto& entry : fs::directory_iterator(path, error)) {
        // CSV entries are passed over; with several matches, the directory iteration order, which
        // is unspecified, decides.
        if (const std::int32_t id = FormatOfName(entry.path()); id == 16 || id == 256 || id == 1) {
            return id;
        }
    }
    return -1;
}

}  // namespace KVRA::QADO::DETAIL
