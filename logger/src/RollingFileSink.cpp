/*
 * Parses a log file's size and backup settings, expands ${...} variables in its path, and writes
 * log lines to it. Each write, under the sink's mutex, first checks the file's size on disk. When
 * the size exceeds the limit, the file is moved to a numbered backup and the path is reopened,
 * using either a cycling backup slot or a shift of all backups. When the file cannot be opened,
 * lines go to the error channel instead.
 */
#include "logger/RollingFileSink.h"

#include "logger/InternalError.h"
#include "sysutils/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

namespace kvra::logging::impl {

namespace fs = std::filesystem;

namespace {

// Nonzero size limits below 10 KiB are raised to this value.
constexpr std::uint64_t kMinimumFileSize = 10240;
// A variable value may name variables again; this many replacements end the expansion.
constexpr int kMaxReplacements = 64;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Units are binary multiples, and only the kilo letter is accepted in lower case, so "5m" fails.
std::optional<std::uint64_t> unitFactor(char letter)
{
    switch (letter) {
    case 'B':
        return 1ULL;
    case 'K':
    case 'k':
        return 1ULL << 10;
    case 'M':
        return 1ULL << 20;
    case 'G':
        return 1ULL << 30;
    case 'T':
        return 1ULL << 40;
    default:
        return std::nullopt;
    }
}

// Parses an optional sign and decimal digits at `pos`; nothing when there are no digits, the
// value overflows or it is negative and not zero.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::size_t& pos)
{
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t firstDigit = pos;
    std::uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
        // Ensures value * 10 + digit stays within uint64_t before it is computed.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        ++pos;
    }
    if (pos == firstDigit || (negative && value != 0)) {
        return std::nullopt;
    }
    return value;
}

std::string hex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

// Tokens are matched whole, braces included. Anything else is left to the env: check or stays
// unexpanded.
std::optional<std::string> knownVariable(std::string_view token)
{
    if (token == "${exe.home}") {
        return sys::executablePath().parent_path().string();
    }
    if (token == "${user.home}") {
        return sys::userHome().string();
    }
    if (token == "${user.data.home}") {
        return sys::userDataHome().string();
    }
    if (token == "${pid}") {
        return std::to_string(sys::processId());
    }
    if (token == "${xpid}") {
        return hex(sys::processId());
    }
    return std::nullopt;
}

std::string millisecondsSinceEpoch()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void report(int severity, const std::string& text)
{
    reportInternalError(severity, text.c_str(), __FILE__, __LINE__, "RollingFileSink");
}

}  // namespace

// Accepts blanks around the number, one optional unit letter, an optional 'i' and an optional
// trailing 'B', followed only by whitespace. "10 MB" and "10MiB" give 10485760, and "0" gives 0,
// which turns rolling off in write. "100" gives 10240 because of the minimum, and "10 X" fails.
std::optional<std::uint64_t> parseMaxFileSize(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    const auto value = parseUnsigned(text, pos);
    if (!value) {
        return std::nullopt;
    }
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    std::uint64_t factor = 1;
    if (pos < text.size()) {
        const auto unit = unitFactor(text[pos]);
        if (!unit) {
            return std::nullopt;
        }
        factor = *unit;
        ++pos;
        if (pos < text.size() && text[pos] == 'i') {
            ++pos;
        }
        if (pos < text.size()) {
            if (text[pos] != ' ' && text[pos] != '\t' && text[pos] != 'B') {
                return std::nullopt;
            }
            for (++pos; pos < text.size(); ++pos) {
                if (!isSpace(text[pos])) {
                    return std::nullopt;
                }
            }
        }
    }
    // This check runs before the multiplication, so an oversized value fails instead of wrapping.
    if (*value > std::numeric_limits<std::uint64_t>::max() / factor) {
        return std::nullopt;
    }
    const std::uint64_t bytes = *value * factor;
    return bytes == 0 ? 0 : std::max(bytes, kMinimumFileSize);
}

// Stricter than the size parser: no whitespace or suffix is allowed, and 0 is rejected, so the
// caller keeps its default.
std::optional<std::uint32_t> parseMaxBackups(std::string_view text)
{
    std::size_t pos = 0;
    const auto value = parseUnsigned(text, pos);
    if (!value || pos != text.size() || *value < 1 || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

// After each replacement the scan restarts at the beginning, so a value that contains variables is
// expanded in turn, up to kMaxReplacements. An unknown "${name}" is skipped past its '$'. A '$'
// not followed by '{', or a "${" without a '}', ends the expansion and returns the text as it
// stands.
std::string expandFilePath(const std::string& path)
{
    std::string text = path;
    int replacements = 0;
    std::size_t position = 0;
    while (true) {
        const std::size_t dollar = text.find('$', position);
        if (dollar == std::string::npos || dollar + 1 >= text.size() || text[dollar + 1] != '{') {
            return text;
        }
        const std::size_t close = text.find('}', dollar + 2);
        if (close == std::string::npos) {
            return text;
        }
        const std::string_view token(text.data() + dollar, close - dollar + 1);
        std::optional<std::string> value = knownVariable(token);
        // An env token needs at least one name character, since "${env:" and "}" together are
        // seven characters. "${env:LOGDIR}" is 13 long, and substr(6, 6) yields LOGDIR. An unset
        // variable expands to an empty string.
        if (!value && token.size() >= 8 && token.substr(0, 6) == "${env:") {
            value = sys::getenv(std::string(token.substr(6, token.size() - 7))).value_or(std::string());
        }
        if (!value) {
            position = dollar + 1;
            continue;
        }
        if (replacements == kMaxReplacements) {
            report(INTERNAL_WARN, "Too many variable replacements in log file path, expansion stopped: " + text + "\n");
            return text;
        }
        ++replacements;
        text.replace(dollar, token.size(), *value);
        position = 0;
    }
}

// "app.log" with index 2 becomes "app.bak_2.log"; a path without an extension, such as "app",
// becomes "app.bak_2".
fs::path backupPath(const fs::path& path, std::uint32_t index)
{
    fs::path backup = path;
    backup.replace_extension(".bak_" + std::to_string(index) + path.extension().string());
    return backup;
}

RollingFileSink::RollingFileSink(RollingFileSettings settings) : settings_(std::move(settings))
{
    // At least one backup slot is needed: the reset-oldest index is taken modulo this count, and
    // steady rotation uses count - 1.
    if (settings_.maxBackups < 1) {
        settings_.maxBackups = 1;
    }
    const fs::path parent = settings_.filePath.parent_path();
    // A bare file name has an empty parent and is rejected here; create_directories throws on its
    // own failure.
    if (parent.empty()) {
        throw fs::filesystem_error("boost::filesystem::create_directories", parent,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    fs::create_directories(parent);
    // Append mode keeps the content of an existing file.
    stream_.open(settings_.filePath, std::ios::out | std::ios::app);
    if (!stream_.is_open()) {
        throw fs::filesystem_error("Failed to open file for writing", settings_.filePath,
                                   std::error_code(EIO, std::generic_category()));
    }
}

void RollingFileSink::write(const LogEvent& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (settings_.maxFileSize != 0 && !settings_.filePath.empty()) {
        std::error_code ec;
        // The size is read from disk before each write, and every line is flushed after it, so the
        // check sees everything written. The roll happens only once the file is already over the
        // limit, so a file can exceed it by the last line written.
        const std::uintmax_t size = fs::file_size(settings_.filePath, ec);
        if (!ec && size > settings_.maxFileSize) {
            if (settings_.rollingType == RollingType::SteadyRotate) {
                doRollOverSteadyRotate();
            } else {
                doRollOverResetOldest();
            }
        }
    }
    if (stream_.is_open()) {
        stream_.write(event.text.data(), static_cast<std::streamsize>(event.text.size()));
        stream_.flush();
    } else {
        writeToErrorChannel(event.text);
    }
}

// Returns true when the backup is absent or was deleted, and also when it could only be renamed
// aside with a millisecond timestamp appended. Returns false only if neither the delete nor the
// rename worked.
bool RollingFileSink::removeOldBackup(const fs::path& backup)
{
    std::error_code ec;
    if (!fs::exists(backup, ec)) {
        return true;
    }
    if (fs::remove(backup, ec) && !ec) {
        return true;
    }
    report(INTERNAL_ERROR, "Error when trying to delete old log file: " + backup.string() + "\n");
    const fs::path aside = backup.string() + millisecondsSinceEpoch();
    fs::rename(backup, aside, ec);
    if (ec) {
        report(INTERNAL_ERROR, "And we also cannot rename it!\n");
        return false;
    }
    report(INTERNAL_WARN, "So we rename it to filename: " + aside.string() + "\n");
    return true;
}

// The stream is closed before the rename, so the following reopen() creates a new file at the
// original path. If the rename fails, reopen appends to the old file again.
bool RollingFileSink::moveCurrentFileTo(const fs::path& backup)
{
    stream_.close();
    std::error_code ec;
    fs::rename(settings_.filePath, backup, ec);
    return !ec;
}

void RollingFileSink::reopen()
{
    // Clears the state flags left by close() before opening again.
    stream_.clear();
    stream_.open(settings_.filePath, std::ios::out | std::ios::app);
    if (!stream_.is_open()) {
        report(INTERNAL_ERROR, "Failed to open file for writing: " + settings_.filePath.string() +
                                   "\nFalling back to output into error channel instead\n");
    }
}

// Overwrites one slot per roll and advances the slot modulo maxBackups. With 3 backups the slots
// go 0, 1, 2, 0, and so on, so a backup's number does not tell its age. The result of
// removeOldBackup is not checked here.
void RollingFileSink::doRollOverResetOldest()
{
    const fs::path backup = backupPath(settings_.filePath, nextBackupIndex_);
    removeOldBackup(backup);
    if (!moveCurrentFileTo(backup)) {
        report(INTERNAL_ERROR, "Error when trying to rename log file to backup one.\n");
    }
    reopen();
    nextBackupIndex_ = (nextBackupIndex_ + 1) % settings_.maxBackups;
}

// Keeps backup 0 as the newest. With 3 backups it removes .bak_2, renames .bak_1 to .bak_2 and
// .bak_0 to .bak_1, then moves the current file to .bak_0. Renames run from the highest index
// down, so each target is already free. Any failure before the current file is moved aborts the
// roll, and the file keeps growing until a later write tries again.
void RollingFileSink::doRollOverSteadyRotate()
{
    const std::string notRotated = "Failed to rotate: " + settings_.filePath.string() +
                                   "\nThe original file will still be used regardless of file size excess.\n";
    const std::uint32_t count = settings_.maxBackups;
    if (!removeOldBackup(backupPath(settings_.filePath, count - 1))) {
        report(INTERNAL_ERROR, notRotated);
        return;
    }
    // i-- > 0 runs i from count - 2 down to 0, and not at all when count is 1.
    for (std::uint32_t i = count - 1; i-- > 0;) {
        const fs::path from = backupPath(settings_.filePath, i);
        const fs::path to = backupPath(settings_.filePath, i + 1);
        std::error_code ec;
        if (!fs::exists(from, ec)) {
            continue;
        }
        fs::rename(from, to, ec);
        if (ec) {
            report(INTERNAL_ERROR, "Error when trying to rename log file: " + from.string() + " to " + to.string() + "\n");
            report(INTERNAL_ERROR, notRotated);
            return;
        }
    }
    const fs::path newest = backupPath(settings_.filePath, 0);
    if (!moveCurrentFileTo(newest)) {
        report(INTERNAL_ERROR,
               "Error when trying to rename log file: " + settings_.filePath.string() + " to " + newest.string() + "\n");
    }
    reopen();
}

}  // namespace kvra::logging::impl
