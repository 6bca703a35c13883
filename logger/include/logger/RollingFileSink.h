#pragma once
// Log file whose size is bounded: before each line the file's size is checked and, when it
// exceeds the limit, the file moves to a backup name and a new file starts.

#include "logger/Logger.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kvra::logging::impl {

enum class RollingType { ResetOldest = 0, SteadyRotate = 1 };

struct RollingFileSettings {
    std::filesystem::path filePath;             ///< variables already expanded
    std::uint64_t maxFileSize = 1024000;         ///< 0: never roll
    std::uint32_t maxBackups = 10;               ///< at least 1
    RollingType rollingType = RollingType::ResetOldest;
};

/// Size limit text such as "10MB", "10 MiB", "2 M", "5000": the byte count, raised to 10240 when
/// it is between 1 and 10239; nothing when the text is not a valid size.
std::optional<std::uint64_t> parseMaxFileSize(std::string_view text);

/// Backup count text: a whole-text decimal number of at least 1; nothing otherwise.
std::optional<std::uint32_t> parseMaxBackups(std::string_view text);

/// Replaces "${exe.home}", "${user.home}", "${user.data.home}", "${pid}", "${xpid}" and
/// "${env:NAME}" in a log file path. After each replacement the scan starts again from the
/// beginning, so values may themselves hold variables; the number of replacements is bounded so
/// that a value referring to itself cannot make the expansion endless.
std::string expandFilePath(const std::string& path);

/// `path` with its extension replaced by ".bak_<index>" and the extension: app.log -> app.bak_3.log.
std::filesystem::path backupPath(const std::filesystem::path& path, std::uint32_t index);

class RollingFileSink : public ISink {
public:
    /// Creates missing parent directories and opens the file for appending; throws
    /// std::filesystem::filesystem_error when that fails.
    explicit RollingFileSink(RollingFileSettings settings);
    void write(const LogEvent& event) override;

    const RollingFileSettings& settings() const { return settings_; }

    void doRollOverResetOldest();
    void doRollOverSteadyRotate();

private:
    /// Deletes an old backup, or moves it out of the way when it cannot be deleted; false when
    /// neither works.
    bool removeOldBackup(const std::filesystem::path& backup);
    bool moveCurrentFileTo(const std::filesystem::path& backup);
    void reopen();

    RollingFileSettings settings_;
    std::ofstream stream_;
    std::uint32_t nextBackupIndex_ = 0;
    std::mutex mutex_;
};

}  // namespace kvra::logging::impl
