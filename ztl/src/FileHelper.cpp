/*
 * Provides string and path helpers: case-insensitive comparisons, a glob matcher, path joining and
 * separator cleanup, existence and metadata queries. CFileSpec splits a path into drive,
 * directory, name and extension. MatchWildcard, with MatchElement for '?' and bracket classes,
 * drives the drive-shape table in CFileSpec::SetDrive and the test in SetExtension. Both '/' and
 * '\' are accepted as separators and written out as '/'. File-system errors are thrown as
 * CZtlSuppException with the path as text.
 */
#include "ztl/FileHelper.h"

#include "ztl/ZtlException.h"

#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace KVRA::ZTL::GENERIC {

const std::string g_pathSeparator = "/";

namespace {

// Lowers byte by byte through unsigned char, since tolower needs a value representable as unsigned
// char. The length never changes, so an index found in a lowered copy fits the original.
std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Matches one pattern element at `p` against `c`; `next` receives the position after it.
bool MatchElement(const std::string& pattern, std::size_t p, char c, std::size_t& next)
{
    const char head = pattern[p];
    if (head == '?') {
        next = p + 1;
        return true;
    }
    // Bracket class: a leading '!' negates it, a ']' right after the opening (or after '!') is a
    // member, and "a-c" is an inclusive byte range. Example: "[!a-c]" matches 'd' but not 'b'.
    if (head == '[') {
        std::size_t q = p + 1;
        const bool negated = q < pattern.size() && pattern[q] == '!';
        if (negated) {
            ++q;
        }
        const std::size_t first = q;
        bool member = false;
        while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
            const char from = pattern[q];
            // A '-' right before ']' is literal, so "[a-]" holds 'a' and '-'.
            if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
                const char to = pattern[q + 2];
                member = member || (static_cast<unsigned char>(c) >= static_cast<unsigned char>(from) &&
                                    static_cast<unsigned char>(c) <= static_cast<unsigned char>(to));
                q += 3;
            } else {
                member = member || c == from;
                ++q;
            }
        }
        if (q < pattern.size()) {  // closing bracket found
            next = q + 1;
            return member != negated;
        }
        // No closing bracket: the "[" is an ordinary character.
    }
    next = p + 1;
    return head == c;
}

}  // namespace

std::string DescribeNotARegularFile(const std::string& path)
{
    // Returns empty text for a regular file; otherwise it returns a phrase to follow the path in a
    // message.
    struct stat info {};
    if (platform::StatInput(path, info) != 0) {
        // Saved before the link check, which may overwrite errno.
        const int error = errno;
        struct stat link {};
        const bool isLink = platform::LinkStatInput(path, link) == 0 && S_ISLNK(link.st_mode);
        // Tells an ELOOP caused by a link that is not followed here apart from a real loop of
        // links.
        if (error == ELOOP && isLink && !platform::FollowsLinksAt(path)) {
            return "is a symbolic link, which is not followed here";
        }
        if (error == ELOOP) {
            return "is a symbolic link that leads in a circle";
        }
        if (error == ENOENT || error == ENOTDIR) {
            return isLink ? "is a symbolic link to nothing" : "does not exist";
        }
        return std::string("cannot be reached: ") + std::strerror(error);
    }
    return DescribeFileType(info.st_mode);
}

// Any mode that is not a folder, FIFO or socket, including character and block devices, gets the
// device text.
std::string DescribeFileType(unsigned int mode)
{
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return "is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "is a FIFO, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a regular file";
    }
    return "is a device, not a regular file";
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return platform::EqualsNoCase(a, b);
}

int FindNoCase(const std::string& text, const std::string& part)
{
    // An empty part gives 0, and the index also holds for text because lowering keeps lengths.
    const std::size_t index = Lower(text).find(Lower(part));
    return index == std::string::npos ? -1 : static_cast<int>(index);
}

std::string RemoveSuffixNoCase(const std::string& text, const std::string& suffix)
{
    // A text shorter than the suffix is returned unchanged.
    if (suffix.size() <= text.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix)) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

std::string ReplaceNoCase(const std::string& text, const std::string& what, const std::string& with)
{
    // An empty pattern would match everywhere without advancing, so the text is returned as is.
    if (what.empty()) {
        return text;
    }
    const std::string lowerText = Lower(text);
    const std::string lowerWhat = Lower(what);
    std::string result;
    std::size_t from = 0;
    // Matches are found in the lowered copy but copied from the original, so unmatched text keeps
    // its case. Matches do not overlap: replacing "aa" in "aAa" gives with + "a".
    for (std::size_t hit = lowerText.find(lowerWhat); hit != std::string::npos;
         hit = lowerText.find(lowerWhat, from)) {
        result.append(text, from, hit - from);
        result += with;
        from = hit + what.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

// '*' matches any run of characters, including none. On a mismatch the latest star absorbs one
// more text character and matching resumes after it. Example: "*:" against "C:" first fails 'C'
// against ':', then the star takes 'C' and ':' matches.
bool MatchWildcard(const std::string& pattern, const std::string& text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::string::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
            continue;
        }
        std::size_t next = 0;
        if (p < pattern.size() && MatchElement(pattern, p, text[t], next)) {
            p = next;
            ++t;
            continue;
        }
        if (starPattern == std::string::npos) {
            return false;
        }
        p = starPattern;
        t = ++starText;
    }
    // Stars left in the pattern match the empty end of text.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// ---------------------------------------------------------------------------------------------
// CFileHelper

std::string CFileHelper::StripFileURL(const std::string& text)
{
    static const std::string kScheme = "file://";
    // The prefix is matched case-insensitively; text without it is returned unchanged.
    if (text.size() < kScheme.size() || !EqualsNoCase(text.substr(0, kScheme.size()), kScheme)) {
        return text;
    }
    std::string path = text.substr(kScheme.size());
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        } else if (c == '|') {
            c = ':';
        }
    }
    return path;
}

bool CFileHelper::CheckExists(const std::string& path)
{
    const std::string stripped = StripFileURL(path);
    // Success only means the name exists, so folders count too.
    if (platform::AccessInput(stripped, F_OK) == 0) {
        return true;
    }
    const int error = errno;
    // A missing entry gives false; any other failure throws, with permission errors reported apart
    // from the rest.
    if (error == ENOENT || error == ENOTDIR) {
        return false;
    }
    if (error == EACCES) {
        throw CZtlSuppException(13, ZTL_SOURCE_LOCATION, stripped);
    }
    throw CZtlSuppException(12, ZTL_SOURCE_LOCATION, stripped);
}

bool CFileHelper::FileExists(const std::string& path)
{
    struct stat info {};
    // Anything that is not a folder counts, including FIFOs and devices.
    return platform::StatInput(path, info) == 0 && !S_ISDIR(info.st_mode);
}

std::string CFileHelper::CombinePath(const std::string& directory, const std::string& file)
{
    if (directory.empty()) {
        return file;
    }
    // Drops one leading separator of file and adds one after directory when needed: "a/" and "/b"
    // give "a/b".
    const std::string_view name =
        !file.empty() && IsSeparator(file.front()) ? std::string_view(file).substr(1) : std::string_view(file);
    std::string result = directory;
    if (!IsSeparator(directory.back())) {
        result += g_pathSeparator;
    }
    result += name;
    return result;
}

std::string CFileHelper::NormalizeSeparators(const std::string& text)
{
    // A leading pair of separators marks a network path and is kept as "//"; elsewhere runs of
    // separators collapse to one '/'. Example: "//srv//x" gives "//srv/x".
    const bool network = text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
    std::string result = network ? "/" : "";
    result.reserve(text.size());
    for (char c : text) {
        if (!IsSeparator(c)) {
            result += c;
        } else if (result.empty() || result.back() != '/' || (network && result.size() == 1)) {
            result += '/';
        }
    }
    return result;
}

void CFileHelper::GetFileInformationEx(const char* path, CDateTimeTZI* creation, CDateTimeTZI* lastWrite,
                                       CDateTimeTZI* lastAccess, std::uint32_t* sizeLow,
                                       std::uint32_t* attributes, std::uint32_t* sizeHigh)
{
    if (path == nullptr) {
        return;
    }
    struct statx info {};
    // STATX_BTIME asks for the creation time, which the file system may not report; the mask is
    // checked below.
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        throw CZtlSuppException(12, ZTL_SOURCE_LOCATION, path);
    }
    if (creation != nullptr || lastWrite != nullptr || lastAccess != nullptr) {
        // One current offset is used for every stamp, whatever offset applied when the stamp was
        // made.
        const std::int16_t offset = CDateTimeTZI::GetCurrentLocalOffset();
        const auto convert = [offset](const struct statx_timestamp& stamp) {
            return CDateTimeTZI::FromFileTime(CFileTime::FromUnixTime(stamp.tv_sec, stamp.tv_nsec), offset);
        };
        // Without a birth time, the creation time falls back to the last write time.
        if (creation != nullptr) {
            *creation = convert((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime);
        }
        if (lastWrite != nullptr) {
            *lastWrite = convert(info.stx_mtime);
        }
        if (lastAccess != nullptr) {
            *lastAccess = convert(info.stx_atime);
        }
    }
    // When sizeLow is requested without sizeHigh, sizes of 4 GiB or more throw instead of being
    // cut to 32 bits.
    const auto high = static_cast<std::uint32_t>(info.stx_size >> 32);
    if (sizeLow != nullptr) {
        if (sizeHigh != nullptr) {
            *sizeHigh = high;
        } else if (high != 0) {
            throw CZtlSuppException(15, ZTL_SOURCE_LOCATION, path);
        }
        *sizeLow = static_cast<std::uint32_t>(info.stx_size);
    } else if (sizeHigh != nullptr) {
        *sizeHigh = high;
    }
    // When no flag applies, the word is kFileAttributeNormal alone.
    if (attributes != nullptr) {
        std::uint32_t word = 0;
        if (S_ISDIR(info.stx_mode)) {
            word |= kFileAttributeDirectory;
        }
        // Read-only follows the owner's write bit only; other permission bits are ignored.
        if ((info.stx_mode & S_IWUSR) == 0) {
            word |= kFileAttributeReadOnly;
        }
        const std::string_view full(path);
        const std::size_t slash = full.find_last_of('/');
        const std::string_view name = slash == std::string_view::npos ? full : full.substr(slash + 1);
        // Names starting with a dot are hidden, except "." (too short) and "..".
        if (name.size() > 1 && name[0] == '.' && name != "..") {
            word |= kFileAttributeHidden;
        }
        *attributes = word == 0 ? kFileAttributeNormal : word;
    }
}

// ---------------------------------------------------------------------------------------------
// CFileSpec

CFileSpec::CFileSpec(const std::string& path)
{
    SetPath(path);
}

// Example: "//srv/share/a.txt" has no drive letter, so it splits into directory "//srv/share/",
// name "a" and extension ".txt". The block at the end then moves "//srv" into the drive, leaving
// directory "/share/".
void CFileSpec::SetPath(const std::string& path)
{
    // Split into drive letter, directory (up to the last separator), name and extension.
    std::string_view rest(path);
    std::string drive;
    // A colon as the second character marks a drive letter such as "C:".
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    const std::size_t lastSeparator = rest.find_last_of("/\\");
    std::string directory;
    if (lastSeparator != std::string_view::npos) {
        directory = std::string(rest.substr(0, lastSeparator + 1));
        rest.remove_prefix(lastSeparator + 1);
    }
    // The last dot starts the extension, so ".profile" gets an empty name and extension
    // ".profile".
    const std::size_t dot = rest.find_last_of('.');
    std::string extension;
    if (dot != std::string_view::npos) {
        extension = std::string(rest.substr(dot));
        rest = rest.substr(0, dot);
    }

    SetDrive(drive);
    SetDirectory(directory);
    m_name = std::string(rest);
    SetExtension(extension);

    // Runs after SetDirectory, so the test sees normalised '/' separators.
    if (m_directory.size() > 2 && m_directory.compare(0, 2, "//") == 0) {
        const std::size_t index = m_directory.find('/', 2);
        if (index != std::string::npos) {
            m_drive = m_directory.substr(0, index);
            m_directory.erase(0, index);
        }
    }
}

void CFileSpec::SetDrive(const std::string& text)
{
    struct Rule {
        const char* pattern;
        std::size_t remove;
        bool addColon;
    };
    // Requires more than two characters, so a bare "//" falls through to the rule table.
    if (text.size() > 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        // A network server: "//srv" or "\\srv", without one trailing separator.
        m_drive = CFileHelper::NormalizeSeparators(text);
        if (m_drive.size() > 2 && m_drive.back() == '/') {
            m_drive.pop_back();
        }
        return;
    }
    static const Rule kRules[] = {
        {"*:", 0, false},   {"*: ", 1, false},  {"*://", 2, false}, {"*:// ", 3, false},
        {"*//", 2, true},   {"*// ", 3, true},  {"*:/", 1, false},  {"*:/ ", 2, false},
        {"*/", 1, true},    {"*/ ", 2, true},   {"*:\\", 1, false}, {"*:\\ ", 2, false},
    };
    for (const Rule& rule : kRules) {
        if (MatchWildcard(rule.pattern, text)) {
            m_drive = text.substr(0, text.size() - rule.remove);
            if (rule.addColon) {
                m_drive += ':';
            }
            return;
        }
    }
    // A lone letter gets a colon; any other unmatched text throws.
    if (text.size() == 1) {
        m_drive = text + ":";
    } else if (text.empty()) {
        m_drive.clear();
    } else {
        throw CZtlSuppException(9, ZTL_SOURCE_LOCATION, text);
    }
}

void CFileSpec::SetDirectory(const std::string& text)
{
    std::string directory = CFileHelper::NormalizeSeparators(text);
    if (!directory.empty()) {
        // Only one leading space is dropped, and only after separators are normalised.
        if (directory.front() == ' ') {
            directory.erase(0, 1);
        }
        // A non-empty directory always starts and ends with '/': "a\b" becomes "/a/b/".
        if (directory.empty() || directory.front() != '/') {
            directory = g_pathSeparator + directory;
        }
        if (directory.back() != '/') {
            directory += '/';
        }
    }
    m_directory = std::move(directory);
}

void CFileSpec::SetExtension(const std::string& text)
{
    // ".*?*" matches a dot followed by at least one character, so ".txt" and "." are kept and
    // "txt" becomes ".txt".
    if (text.empty() || text == "." || MatchWildcard(".*?*", text)) {
        m_extension = text;
    } else {
        m_extension = "." + text;
    }
}

}  // namespace KVRA::ZTL::GENERIC
