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

#include <fstream>
#include <iterator>
#include <sstream>

namespace KVRA::QADO::KORIN {

namespace {

using ZTL::GENERIC::detail::FileDescriptor;

// A Windows reader opens these files in text mode: the CR of every CR LF pair disappears.
std::string WithoutCarriageReturns(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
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

bool CKOrinUtil::ReadFirstLine(std::string& line, const std::string& path)
{
    line.clear();
    std::ifstream in(path);
    if (in && std::getline(in, line) && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

void CKOrinUtil::ReadSingleParameter(std::string& value, const std::string& key, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CQADOFileException(98, __FILE__, __LINE__, path, "CKOrinUtil::ReadSingleParameter");
    }
    value = ReadParameterFromStream(key, in);
}

std::string CKOrinUtil::ReadParameterFromStream(const std::string& key, std::istream& stream)
{
    stream.clear();
    stream.seekg(0);
    const std::string text =
        WithoutCarriageReturns(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));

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

bool CKOrinUtil::ReadParameter(ParameterMap& map, const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return true;
    }
    return ReadParameter(map, file.Get());
}

bool CKOrinUtil::ReadParameter(ParameterMap& map, int fileHandle)
{
    const off_t length = ::lseek(fileHandle, 0, SEEK_END);
    ::lseek(fileHandle, 0, SEEK_SET);
    if (length == 0) {
        throw CQADOContentException(122, __FILE__, __LINE__, "CKOrinUtil::ReadParameter");
    }
    std::string bytes;
    std::uint8_t chunk[64 * 1024];
    const bool read = ZTL::GENERIC::detail::ReadToEnd(fileHandle, chunk, sizeof(chunk),
                                                      [&](const std::uint8_t* data, std::size_t size) {
                                                          bytes.append(reinterpret_cast<const char*>(data), size);
                                                          return true;
                                                      });
    if (!read || bytes.empty()) {
        throw CQADOFileException(100, __FILE__, __LINE__,
                                 "expected " + std::to_string(length < 0 ? 0 : length) + " | read " +
                                     std::to_string(bytes.size()),
                                 "CKOrinUtil::ReadParameter");
    }
    const std::string text = WithoutCarriageReturns(std::move(bytes));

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
