// Reading the JCAMP-style parameter files of a KORIN spectrum directory and converting their values.

#include "KorinText.h"
#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "ztl/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <mutex>
#include <sstream>

namespace KVRA::QADO::KORIN {

namespace {

using ZTL::GENERIC::detail::FileDescriptor;

struct ObserverSlot {
    std::mutex mutex;
    InputOpenObserver observer;
};

ObserverSlot& Observer()
{
    static ObserverSlot slot;
    return slot;
}

void NoteOpen(const std::string& path)
{
    InputOpenObserver observer;
    {
        std::lock_guard lock(Observer().mutex);
        observer = Observer().observer;
    }
    if (observer) {
        observer(path);
    }
}

// Opens an input of a spectrum directory for reading; -1 when it does not open. A path that opens but is no
// regular file (a FIFO, a device) is refused at once instead of being waited on.
int OpenInput(const std::string& path, const std::string& what)
{
    NoteOpen(path);
    bool notRegular = false;
    const int fd = ZTL::GENERIC::detail::OpenRegularFile(path.c_str(), O_RDONLY, notRegular);
    if (notRegular) {
        throw CQADOFileException(98, __FILE__, __LINE__, path, what + ": not a regular file");
    }
    return fd;
}

[[noreturn]] void RaiseTooLarge(const std::string& path, std::size_t limit, const std::string& what)
{
    throw CQADOFileException(kInputTooLargeCode, __FILE__, __LINE__, path,
                             what + ": larger than " + std::to_string(limit) + " bytes");
}

// Reads the open file from its current position to the end, at most `limit` bytes (more raise 126). False
// on a read error.
bool ReadBounded(int fd, std::string& bytes, std::size_t limit, const std::string& path, const std::string& what)
{
    bytes.clear();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
        RaiseTooLarge(path, limit, what);
    }
    std::uint8_t chunk[64 * 1024];
    bool tooLarge = false;
    const bool read = ZTL::GENERIC::detail::ReadToEnd(fd, chunk, sizeof(chunk),
                                                      [&](const std::uint8_t* data, std::size_t size) {
                                                          if (size > limit - bytes.size()) {
                                                              tooLarge = true;  // it grew while being read
                                                              return false;
                                                          }
                                                          bytes.append(reinterpret_cast<const char*>(data), size);
                                                          return true;
                                                      });
    if (tooLarge) {
        RaiseTooLarge(path, limit, what);
    }
    return read;
}

// The key token of one record: "$KEY=" loses one trailing "=" and one leading "$", then blanks.
std::string RecordKey(std::istream& record)
{
    std::string token;
    record >> token;
    StripEnclosingChars(token, '$', '=');
    TrimWhitespace(token);
    return token;
}

}  // namespace

std::string CKOrinUtil::GetMParsPath(const std::string& directory)
{
    return JoinPathNoCase(directory, kFileMPARS);
}

std::string CKOrinUtil::GetZParsPath(const std::string& directory)
{
    return JoinPathNoCase(JoinPathNoCase(JoinPathNoCase(directory, kDirWDAT), kDirProcessed), kFileZPARS);
}

std::string CKOrinUtil::GetZParPath(const std::string& directory)
{
    return JoinPathNoCase(JoinPathNoCase(JoinPathNoCase(directory, kDirWDAT), kDirProcessed), kFileZPAR);
}

void SetInputOpenObserver(InputOpenObserver observer)
{
    std::lock_guard lock(Observer().mutex);
    Observer().observer = std::move(observer);
}

bool CKOrinUtil::ReadInputText(std::string& text, const std::string& path, std::size_t limit,
                               const std::string& what)
{
    text.clear();
    const FileDescriptor file(OpenInput(path, what));
    if (file.Get() < 0) {
        return false;
    }
    if (!ReadBounded(file.Get(), text, limit, path, what)) {
        text.clear();  // a read error leaves nothing, as a file that does not read
    }
    return true;
}

bool CKOrinUtil::ReadFirstLine(std::string& line, const std::string& path)
{
    line.clear();
    std::string text;
    ReadInputText(text, path, kMaxMarkerFileBytes, "CKOrinUtil::ReadFirstLine");
    line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

void CKOrinUtil::ReadSingleParameter(std::string& value, const std::string& key, const std::string& path)
{
    const std::string what = "CKOrinUtil::ReadSingleParameter";
    std::string text;
    if (!ReadInputText(text, path, kMaxParameterFileBytes, what)) {
        throw CQADOFileException(98, __FILE__, __LINE__, path, what);
    }
    value = FindParameterInText(key, WithoutCarriageReturns(text));
}

std::string CKOrinUtil::ReadParameterFromStream(const std::string& key, std::istream& stream)
{
    stream.clear();
    stream.seekg(0);
    return FindParameterInText(
        key, WithoutCarriageReturns(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>())));
}

std::string CKOrinUtil::FindParameterInText(const std::string& key, const std::string& text)
{
    // Every record starts behind a "##"; its text runs to the next "#".
    std::size_t pos = 2;
    while (pos < text.size()) {
        std::size_t end = text.find('#', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::istringstream record(text.substr(pos, end - pos));
        const std::string recordKey = RecordKey(record);
        if (!recordKey.empty() && recordKey == key) {
            std::string value;
            std::getline(record, value);
            return value;
        }
        pos = end + 2;
    }
    return {};
}

namespace {

// The whole-file read of an open parameter file; `path` names it in the error of a file that is too large.
bool ReadParameterFile(ParameterMap& map, int fileHandle, const std::string& path)
{
    const std::string what = "CKOrinUtil::ReadParameter";
    const off_t length = ::lseek(fileHandle, 0, SEEK_END);
    ::lseek(fileHandle, 0, SEEK_SET);
    if (length == 0) {
        throw CQADOContentException(122, __FILE__, __LINE__, what + ": " + path + " is empty");
    }
    std::string bytes;
    const bool read = ReadBounded(fileHandle, bytes, kMaxParameterFileBytes, path, what);
    if (!read || bytes.empty()) {
        throw CQADOFileException(100, __FILE__, __LINE__,
                                 "expected " + std::to_string(length < 0 ? 0 : length) + " | read " +
                                     std::to_string(bytes.size()),
                                 what + ": " + path + " could not be read");
    }
    const std::string text = WithoutCarriageReturns(bytes);

    const std::size_t endPos = text.rfind("END");
    if (endPos == std::string::npos || endPos < 2) {
        return false;
    }
    // The boundary is the first "#" of "##END=".
    const std::size_t boundary = endPos - 2;
    std::size_t record = text.find("##$");
    if (record == std::string::npos || record >= boundary) {
        return false;
    }
    while (record != std::string::npos && record < boundary) {
        const std::size_t keyStart = record + 3;
        std::size_t next = text.find("##$", keyStart);
        if (next != std::string::npos && next >= boundary) {
            next = std::string::npos;
        }
        // The value stops before the line end that precedes the next record (or the end line).
        const std::size_t valueEnd = (next != std::string::npos ? next : boundary) - 1;
        std::size_t equals = text.find('=', keyStart);
        if (equals == std::string::npos || equals > endPos) {
            equals = endPos;
        }
        const std::string key = text.substr(keyStart, equals - keyStart);
        const std::size_t valueStart = equals + 1;
        map[key] = valueStart < valueEnd ? text.substr(valueStart, valueEnd - valueStart) : std::string();
        record = next;
    }
    return true;
}

}  // namespace

bool CKOrinUtil::ReadParameter(ParameterMap& map, const std::string& path)
{
    const FileDescriptor file(OpenInput(path, "CKOrinUtil::ReadParameter"));
    if (file.Get() < 0) {
        return true;
    }
    return ReadParameterFile(map, file.Get(), path);
}

bool CKOrinUtil::ReadParameter(ParameterMap& map, int fileHandle)
{
    return ReadParameterFile(map, fileHandle, "descriptor " + std::to_string(fileHandle));
}

bool CKOrinUtil::GetIntParameter(int& value, const std::string& key, const std::string& path)
{
    std::string text;
    ReadSingleParameter(text, key, path);
    return ParseInt(value, text);
}

bool CKOrinUtil::ParseDouble(double& value, const std::string& text)
{
    return ReadFirst(text, value);
}

bool CKOrinUtil::ParseInt(int& value, const std::string& text)
{
    if (ReadFirst(text, value)) {
        return true;
    }
    bool flag = false;
    if (ParseBool(flag, text)) {
        value = flag ? 1 : 0;
        return true;
    }
    return false;
}

bool CKOrinUtil::ParseBool(bool& value, const std::string& text)
{
    std::string word = text;
    TrimWhitespace(word);
    ToUpper(word);
    if (word == kWordYES) {
        value = true;
        return true;
    }
    if (word == kWordNO || word == kWordXSFALSE) {
        value = false;
        return true;
    }
    return false;
}

bool CKOrinUtil::ParseDoubleArray(std::vector<double>& values, const std::string& text)
{
    return ParseArrayText(values, text);
}

bool CKOrinUtil::ParseStringArray(std::vector<std::string>& values, const std::string& text)
{
    return ParseArrayText(values, text);
}

bool CKOrinUtil::StripAngleBrackets(std::string& out, const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    std::string stripped = text;
    TrimWhitespace(stripped);
    // Drops a closing ">" and then an opening "<" while the text is longer than one character, so
    // "<>" gives the empty text and a lone "<" stays.
    StripEnclosingChars(stripped, '<', '>');
    TrimWhitespace(stripped);
    out = stripped;
    return true;
}

bool CKOrinUtil::GetDoubleFromMap(double& value, const std::string& key, const ParameterMap& map)
{
    const auto it = map.find(key);
    return it != map.end() && ParseDouble(value, it->second);
}

bool CKOrinUtil::GetIntFromMap(int& value, const std::string& key, const ParameterMap& map)
{
    const auto it = map.find(key);
    return it != map.end() && ParseInt(value, it->second);
}

bool CKOrinUtil::GetBoolFromMap(bool& value, const std::string& key, const ParameterMap& map)
{
    const auto it = map.find(key);
    return it != map.end() && ParseBool(value, it->second);
}

}  // namespace KVRA::QADO::KORIN
