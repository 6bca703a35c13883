// Reading the JCAMP-style parameter files of a KORIN spectrum directory and converting their values.

#include "qadokorin/KorinParameterFiles.h"

#include "KorinParameterText.h"
#include "KorinText.h"
#include "qadokorin/KorinNames.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "platform/InputFolders.h"
#include "platform/Platform.h"
#include "ztl/FileHelper.h"
#include "ztl/PosixFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>

namespace KVRA::QADO::KORIN {

namespace {

// One observer is kept for the whole process, guarded by its own mutex. It is a function-local
// static, so it is built on first use.
struct ObserverSlot {
    std::mutex mutex;
    InputOpenObserver observer;
};

ObserverSlot& Observer()
{
    static ObserverSlot slot;
    return slot;
}

}  // namespace

void NoteInputOpen(const std::string& path)
{
    // The observer is copied under the lock and called outside it. An observer may therefore set a
    // new observer without deadlocking, and a replacement made meanwhile does not affect a call
    // already under way.
    InputOpenObserver observer;
    {
        std::lock_guard lock(Observer().mutex);
        observer = Observer().observer;
    }
    if (observer) {
        observer(path);
    }
}

namespace {

// The bounded read of an input of a spectrum directory (or of an open parameter file named `path`): a file larger
// than `limit` bytes, or one that is no regular file, raises.
ZTL::GENERIC::detail::BoundedFile CheckedInput(ZTL::GENERIC::detail::BoundedFile file, std::size_t limit,
                                               const std::string& path, const std::string& what)
{
    using ZTL::GENERIC::detail::BoundedReadEnd;
    // Only refusals raise here. NotOpened and ReadFailed pass through to the caller, which decides
    // what they mean.
    if (file.end == BoundedReadEnd::NotRegular) {
        throw CQADOFileException(98, __FILE__, __LINE__, path, what + ": not a regular file");
    }
    if (file.end == BoundedReadEnd::TooLarge || file.end == BoundedReadEnd::GrewTooLarge) {
        throw CQADOFileException(kInputTooLargeCode, __FILE__, __LINE__, path,
                                 what + ": larger than " + std::to_string(limit) + " bytes");
    }
    return file;
}

// The key of one record: its first word ("$KEY=") without one trailing "=" and then one leading "$".
std::string_view RecordKey(std::string_view token)
{
    // The trailing "=" goes first and the leading "$" second. Example: "$NAME=" gives "NAME". A
    // token of one character, even "$" or "=", is returned as it stands.
    if (token.size() <= 1) {
        return token;
    }
    if (token.back() == '=') {
        token.remove_suffix(1);
    }
    if (!token.empty() && token.front() == '$') {
        token.remove_prefix(1);
    }
    return token;
}

}  // namespace

std::string KorinParameterFiles::GetMParsPath(const std::string& directory)
{
    return JoinPathNoCase(directory, kFileMPARS);
}

std::string KorinParameterFiles::GetZParsPath(const std::string& directory)
{
    return JoinPathNoCase(JoinPathNoCase(JoinPathNoCase(directory, kDirWDAT), kDirProcessed), kFileZPARS);
}

std::string KorinParameterFiles::GetZParPath(const std::string& directory)
{
    return JoinPathNoCase(JoinPathNoCase(JoinPathNoCase(directory, kDirWDAT), kDirProcessed), kFileZPAR);
}

void SetInputOpenObserver(InputOpenObserver observer)
{
    std::lock_guard lock(Observer().mutex);
    Observer().observer = std::move(observer);
}

namespace {

/// The bytes an input read holds as KorinSpectrumInputs counts them: its name, its text and its record.
std::size_t InputFootprint(const std::string& path, const KorinSpectrumInputs::Input& input)
{
    // The differing list counts at its capacity, like the text. KeepAsDifferences and MakeWhole
    // subtract this value before a change and add it after, so m_footprint stays in step with what
    // is held.
    return path.size() + input.text.capacity() + sizeof(input) +
           input.differing.capacity() * sizeof(decltype(input.differing)::value_type);
}

/// Raises CQADOInputFileException 98 naming `path` after `what` where its read (`file`) did not open it or failed
/// because the machine ran short (no memory, no descriptor left): nothing is known of the file then, which ends the
/// conversion instead of passing for a file that is not there or does not read (GetSystemError tells the spectrum's
/// making so).
void RaiseIfTheMachineRanShort(const ZTL::GENERIC::detail::BoundedFile& file, const std::string& path,
                               const std::string& what)
{
    using ZTL::GENERIC::detail::BoundedReadEnd;
    const bool notOpened = file.end == BoundedReadEnd::NotOpened;
    // Only a shortage raises. Other failures to open or read are recorded in the Input and handled
    // by the callers.
    if ((notOpened || file.end == BoundedReadEnd::ReadFailed) && platform::IsShortageOfTheMachine(file.error)) {
        CQADOInputFileException shortage(
            98, __FILE__, __LINE__, path,
            std::string(notOpened ? "cannot be opened: " : "could not be read: ") + std::strerror(file.error),
            what + ":");
        shortage.SetSystemError(file.error);
        throw shortage;
    }
}

}  // namespace

KorinSpectrumInputs::Input KorinSpectrumInputs::Read(const std::string& path, KorinInputKind kind,
                                                     const std::string& what)
{
    using ZTL::GENERIC::detail::BoundedReadEnd;
    // The limit depends on the kind: markers and parameter files have their own, and every other
    // kind takes the calibration limit.
    const std::size_t limit = kind == KorinInputKind::Marker          ? kMaxMarkerFileBytes
                              : kind == KorinInputKind::ParameterFile ? kMaxParameterFileBytes
                                                                      : kMaxCalibrationFileBytes;
    // The observer hears of every attempt before the file is opened, including reads that go on to
    // raise.
    NoteInputOpen(path);
    ZTL::GENERIC::detail::BoundedFile file =
        CheckedInput(ZTL::GENERIC::detail::ReadFileBounded(path, limit), limit, path, what);
    Input input;
    // Refused files have already raised in CheckedInput, before this check for a shortage.
    RaiseIfTheMachineRanShort(file, path, what);
    // A file that did not open keeps only its error: opened stays false and the text stays empty.
    if (file.end == BoundedReadEnd::NotOpened) {
        input.error = file.error;
        return input;
    }
    input.opened = true;
    // Refusals have raised and NotOpened has returned, so the only other end left here is
    // ReadFailed.
    input.readFailed = file.end != BoundedReadEnd::Read;
    // A negative length is stored as 0.
    input.length = file.length < 0 ? 0 : file.length;
    input.owner = file.owner;
    input.mode = file.mode;
    input.bytesRead = file.bytes.size();
    if (!input.readFailed) {
        // A read error leaves nothing, as a file that does not read.
        input.text = kind == KorinInputKind::ParameterFile ? WithoutCarriageReturns(std::move(file.bytes))
                                                             : std::move(file.bytes);
    }
    return input;
}

const KorinSpectrumInputs::Input& KorinSpectrumInputs::Load(const std::string& path, KorinInputKind kind,
                                                            const std::string& what)
{
    // Markers have their own map. Parameter files and every other kind share the parameter map,
    // keyed by path.
    std::map<std::string, Input>& files = kind == KorinInputKind::Marker ? m_markers : m_parameterFiles;
    const auto found = files.find(path);
    if (found != files.end()) {
        // A text kept as differences is rebuilt on access, so callers always see the whole text.
        // It stays whole until KeepAsDifferences runs again.
        if (found->second.base) {
            MakeWhole(found->first, found->second);
        }
        return found->second;
    }
    // A file that is refused (no regular file, too large) raises here and is not kept: every use meets the
    // refusal with its own name.
    Input input = Read(path, kind, what);
    // Files that did not open are kept as well, so OpenError and later uses see the same result
    // without opening them again.
    m_footprint += InputFootprint(path, input);
    return files.emplace(path, std::move(input)).first->second;
}

KorinSpectrumInputs::LinedText::LinedText(std::string whole) : text(std::move(whole))
{
    // Each end lies one past its LF, and the text's size closes the list, so a text ending in LF
    // has a final empty line. Example: "a\nb" gives ends {2,3}, and "a\n" gives {2,2}.
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        ends.push_back(static_cast<std::uint32_t>(lf + 1));
    }
    ends.push_back(static_cast<std::uint32_t>(text.size()));
}

// Each parameter file that opened, read and is whole is compared with a base text for its file
// name (the last path part). The first such text seen becomes the base if the room allows. A text
// that matches in line count is then kept as only its differing lines. The method returns the
// bytes the new bases take.
std::size_t KorinSpectrumInputs::KeepAsDifferences(TextBases& bases, std::size_t baseRoom)
{
    static_assert(kMaxParameterFileBytes < UINT32_MAX && kMaxCalibrationFileBytes < UINT32_MAX,
                  "line ends and lengths of a text fit in 32 bits");
    std::size_t added = 0;
    for (auto& [path, input] : m_parameterFiles) {
        if (!input.opened || input.readFailed || input.base) {
            continue;
        }
        // A path without "/" gives npos+1, which is 0, so the whole path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        auto found = bases.find(name);
        if (found == bases.end()) {
            // The room counts the bases added in this call. A text too large to become a base
            // stays whole.
            if (input.text.size() + added > baseRoom) {
                continue;
            }
            // The new base is a copy of this very text, so the text then matches it line for line
            // and is kept as no lines at all.
            found = bases.emplace(name, std::make_shared<const LinedText>(input.text)).first;
            added += found->second->text.capacity() + found->second->ends.capacity() * sizeof(std::uint32_t);
        }
        const LinedText& base = *found->second;
        // The lines of the text against those of the base: each ends behind its LF, the last one at the end.
        const std::string& text = input.text;
        std::string kept;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> differing;
        std::size_t line = 0;
        bool alike = true;
        for (std::size_t start = 0, lf = 0; alike && lf != std::string::npos; ++line) {
            lf = text.find('\n', start);
            const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
            // A text with more lines than its base ends the comparison and stays whole.
            if (line == base.ends.size()) {
                alike = false;
            } else if (end - start != base.ends[line] - base.Begin(line) ||
                       std::memcmp(text.data() + start, base.text.data() + base.Begin(line), end - start) != 0) {
                differing.emplace_back(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(end - start));
                kept.append(text, start, end - start);
                // The comparison gives up once the differing lines exceed half the text. Example:
                // in a 100-byte text, differing lines totalling 51 bytes leave it whole.
                alike = kept.size() * 2 <= text.size();
            }
            start = end;
        }
        // Only a text with exactly as many lines as its base is reduced. Example: "a\nb" against
        // the base "a\nb\nc" has 2 lines against 3, so it stays whole.
        if (!alike || line != base.ends.size()) {
            continue;
        }
        m_footprint -= InputFootprint(path, input);
        // The whole text's buffer goes (a short text assigned would be copied into it).
        std::string(kept.data(), kept.size()).swap(input.text);
        input.differing.assign(differing.begin(), differing.end());
        input.base = found->second;
        m_footprint += InputFootprint(path, input);
    }
    return added;
}

// The exact size is worked out first: the base size, plus each kept line's length, minus the base
// line it replaces. The kept lines lie one after another in the text, in line order, and are taken
// up through the kept offset.
void KorinSpectrumInputs::MakeWhole(const std::string& path, Input& input)
{
    const LinedText& base = *input.base;
    std::size_t size = base.text.size();
    for (const auto& [line, length] : input.differing) {
        size = size + length - (base.ends[line] - base.Begin(line));
    }
    std::string whole;
    whole.reserve(size);
    std::size_t kept = 0;
    auto next = input.differing.begin();
    for (std::size_t line = 0; line < base.ends.size(); ++line) {
        // Example: base "a\nb\n" (ends {2,4,4}), differing {(1,3)} and text "bb\n" give "a\nbb\n".
        if (next != input.differing.end() && next->first == line) {
            whole.append(input.text, kept, next->second);
            kept += next->second;
            ++next;
        } else {
            whole.append(base.text, base.Begin(line), base.ends[line] - base.Begin(line));
        }
    }
    m_footprint -= InputFootprint(path, input);
    input.text = std::move(whole);
    input.base.reset();
    input.differing = {};
    m_footprint += InputFootprint(path, input);
}

void KorinSpectrumInputs::ReadFirstLine(std::string& line, const std::string& path)
{
    // A missing marker gives an empty text and so an empty line. A refused file raises.
    line = FirstLineOf(Load(path, KorinInputKind::Marker, "CKOrinUtil::ReadFirstLine").text);
}

bool KorinSpectrumInputs::FindParameter(std::string& value, const std::string& key, const std::string& path)
{
    const Input& input = Load(path, KorinInputKind::ParameterFile, "CKOrinUtil::ReadSingleParameter");
    // A file that did not open gives an empty value and false. One that opened but failed to read
    // has an empty text, so it gives an empty value and true.
    value = input.opened ? KorinParameterFiles::FindParameterInText(key, input.text) : std::string();
    return input.opened;
}

bool KorinSpectrumInputs::ReadParameter(ParameterMap& map, const std::string& path, WrittenKeys* written)
{
    const Input& input = Load(path, KorinInputKind::ParameterFile, "CKOrinUtil::ReadParameter");
    // A missing parameter file counts as read, with no records. One that opened but is empty or
    // failed to read raises in CheckParameterFileRead.
    if (!input.opened) {
        return true;
    }
    CheckParameterFileRead(path, input.length, !input.readFailed, input.bytesRead);
    return AddParameterRecords(map, input.text, written);
}

int KorinSpectrumInputs::OpenError(const std::string& path)
{
    // Only paths already loaded can report an error. A path never loaded gives 0, the same as one
    // that opened.
    for (const std::map<std::string, Input>* files : {&m_parameterFiles, &m_markers}) {
        const auto found = files->find(path);
        if (found != files->end()) {
            return found->second.opened ? 0 : found->second.error;
        }
    }
    return 0;
}

bool KorinSpectrumInputs::ReadStatus(const std::string& path, uid_t& owner, mode_t& mode)
{
    const auto found = m_parameterFiles.find(path);
    // Only parameter files are looked up, so a marker path gives false.
    if (found == m_parameterFiles.end() || !found->second.opened) {
        return false;
    }
    owner = found->second.owner;
    mode = found->second.mode;
    return true;
}

void KorinSpectrumInputs::RaiseNotOpened(const std::string& path, const std::string& what)
{
    // The error comes from the cached load. For a path never loaded it is 0, which gives the plain
    // "cannot be opened" message.
    KORIN::RaiseNotOpened(path, OpenError(path), what);
}

void RaiseNotOpened(const std::string& path, int error, const std::string& what)
{
    CQADOInputFileException notOpened(
        98, __FILE__, __LINE__, path,
        error != 0 ? std::string("cannot be opened: ") + std::strerror(error) : std::string("cannot be opened"),
        what + ":");
    notOpened.SetSystemError(error);
    throw notOpened;
}

void KorinSpectrumInputs::ReadSingleParameter(std::string& value, const std::string& key, const std::string& path)
{
    // This raises only when the file did not open. A key that is not there leaves an empty value.
    if (!FindParameter(value, key, path)) {
        RaiseNotOpened(path, "CKOrinUtil::ReadSingleParameter");
    }
}

bool KorinParameterFiles::ReadInputText(std::string& text, const std::string& path, KorinInputKind kind,
                                        const std::string& what)
{
    // This reads without caching, and raises for refusals and shortages just as Read does.
    KorinSpectrumInputs::Input input = KorinSpectrumInputs::Read(path, kind, what);
    text = std::move(input.text);
    return input.opened;
}

NamedFileRead KorinParameterFiles::ReadNamedFile(const std::string& path,
                                                 const std::function<bool(const std::string& folder)>& ownFolder)
{
    using ZTL::GENERIC::detail::BoundedReadEnd;
    NoteInputOpen(path);
    // The program's test hook: a run waits here, before the file is opened, on the FIFO this variable names.
    platform::HoldForTest("MAROVEX_TEST_HOLD_BEFORE_NAMED_FILE", true);
    // A link the rules refuse on the way costs the spectrum that named the file, not the analysis, unless it stands
    // where a folder of the tree's own did.
    const platform::NamedInputRefusals refusals(ownFolder);
    // Unlike Read, refusals and failures here come back as text in read.problem. Only a shortage
    // raises.
    ZTL::GENERIC::detail::BoundedFile file = ZTL::GENERIC::detail::ReadFileBounded(path, kMaxCalibrationFileBytes);
    NamedFileRead read;
    const int error = file.error;
    RaiseIfTheMachineRanShort(file, path, "CKOrinUtil::ReadNamedFile");
    switch (file.end) {
    case BoundedReadEnd::Read:
        read.text = std::move(file.bytes);
        break;
    case BoundedReadEnd::NotOpened:
        // EXDEV: a name that leaves the folder it belongs to with "..", which is not followed.
        read.problem = !refusals.Refusal().empty()           ? refusals.Refusal()
                       : error == ENOENT || error == ENOTDIR ? std::string("is not there")
                       : error == EXDEV                      ? std::string("leads out of the analysis folder")
                                                             : std::string("cannot be opened: ") + std::strerror(error);
        break;
    case BoundedReadEnd::NotRegular:
        read.problem = ZTL::GENERIC::DescribeFileType(file.mode);
        break;
    case BoundedReadEnd::TooLarge:
    case BoundedReadEnd::GrewTooLarge:
        read.problem = "is larger than " + std::to_string(kMaxCalibrationFileBytes) + " bytes";
        break;
    case BoundedReadEnd::ReadFailed:
        read.problem = std::string("could not be read: ") + std::strerror(error);
        break;
    }
    return read;
}

bool KorinParameterFiles::ReadFirstLine(std::string& line, const std::string& path)
{
    // A failure raises instead of returning false, so the result is always true.
    KorinSpectrumInputs().ReadFirstLine(line, path);
    return true;
}

std::string FirstLineOf(const std::string& text)
{
    // Without an LF the whole text is the line. A trailing CR is dropped from texts that kept
    // theirs, such as markers.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void KorinParameterFiles::ReadSingleParameter(std::string& value, const std::string& key, const std::string& path)
{
    KorinSpectrumInputs().ReadSingleParameter(value, key, path);
}

std::string KorinParameterFiles::ReadParameterFromStream(const std::string& key, std::istream& stream)
{
    // The fail state is cleared and the stream rewound, so a stream already read to its end is
    // read again from its start.
    stream.clear();
    stream.seekg(0);
    return FindParameterInText(
        key, WithoutCarriageReturns(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>())));
}

// The search starts at 2, taking the text to open with "##". Each next record starts two past the
// "#" that ended the one before. The first record whose key matches wins.
std::string KorinParameterFiles::FindParameterInText(const std::string& key, const std::string& text)
{
    // Every record starts behind a "##"; its text runs to the next "#".
    std::size_t pos = 2;
    while (pos < text.size()) {
        std::size_t end = text.find('#', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        // The first word of the record is its key; the value is the rest of the word's line.
        const std::string_view record(text.data() + pos, end - pos);
        std::size_t wordStart = 0;
        while (wordStart < record.size() && IsSpace(record[wordStart])) {
            ++wordStart;
        }
        std::size_t wordEnd = wordStart;
        while (wordEnd < record.size() && !IsSpace(record[wordEnd])) {
            ++wordEnd;
        }
        const std::string_view recordKey = RecordKey(record.substr(wordStart, wordEnd - wordStart));
        // Example: in "##$A= 5\n##$B= 7\n" with key "A", the record is "$A= 5\n", its word "$A="
        // gives the key "A", and the value is " 5", leading blank included.
        if (!recordKey.empty() && recordKey == key) {
            const std::size_t lineEnd = record.find('\n', wordEnd);
            // Without a line end, npos is passed as the length, which takes the rest of the
            // record.
            return std::string(record.substr(wordEnd, lineEnd == std::string_view::npos ? lineEnd : lineEnd - wordEnd));
        }
        pos = end + 2;
    }
    return {};
}

void CheckParameterFileRead(const std::string& path, std::int64_t length, bool read, std::size_t bytesRead)
{
    const std::string what = "CKOrinUtil::ReadParameter";
    // A zero length raises as empty (122) before the read's outcome is looked at. A failed read,
    // or one that got no bytes, raises 100 with the expected and read byte counts, a negative
    // length being shown as 0.
    if (length == 0) {
        throw CQADOContentException(122, __FILE__, __LINE__, what + ": " + path + " is empty");
    }
    if (!read || bytesRead == 0) {
        throw CQADOFileException(100, __FILE__, __LINE__,
                                 "expected " + std::to_string(length < 0 ? 0 : length) + " | read " +
                                     std::to_string(bytesRead),
                                 what + ": " + path + " could not be read");
    }
}

bool AddParameterRecords(ParameterMap& map, const std::string& text, WrittenKeys* written)
{
    // Records are the "##$KEY=value" runs between the first "##$" and the last "END" in the text.
    // Without an END at 2 or later, or without a record before it, the result is false and nothing
    // is added.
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
        // A record with no "=" before END takes its key up to the END word, and its value is
        // empty.
        if (equals == std::string::npos || equals > endPos) {
            equals = endPos;
        }
        const std::size_t valueStart = equals + 1;
        const std::size_t valueLength = valueStart < valueEnd ? valueEnd - valueStart : 0;
        const auto [entry, added] =
            map.try_emplace(text.substr(keyStart, equals - keyStart), text, valueStart, valueLength);
        // A key seen again takes the later value. written gets one entry per occurrence, so a
        // repeated key is listed more than once.
        if (!added) {
            entry->second.assign(text, valueStart, valueLength);
        }
        if (written != nullptr) {
            written->push_back(&entry->first);
        }
        record = next;
    }
    return true;
}

bool KorinParameterFiles::ReadParameter(ParameterMap& map, const std::string& path)
{
    return KorinSpectrumInputs().ReadParameter(map, path);
}

bool KorinParameterFiles::ReadParameter(ParameterMap& map, int fileHandle)
{
    // The whole-file read of an open parameter file.
    const off_t length = ::lseek(fileHandle, 0, SEEK_END);
    ::lseek(fileHandle, 0, SEEK_SET);
    const std::string name = "descriptor " + std::to_string(fileHandle);
    if (length == 0) {
        // An empty file raises here, before any read.
        CheckParameterFileRead(name, 0, false, 0);
    }
    ZTL::GENERIC::detail::BoundedFile file = CheckedInput(
        ZTL::GENERIC::detail::ReadToEndBounded(fileHandle, kMaxParameterFileBytes), kMaxParameterFileBytes, name,
        "CKOrinUtil::ReadParameter");
    CheckParameterFileRead(name, length, file.end == ZTL::GENERIC::detail::BoundedReadEnd::Read, file.bytes.size());
    return AddParameterRecords(map, WithoutCarriageReturns(std::move(file.bytes)));
}

bool KorinParameterFiles::GetIntParameter(int& value, const std::string& key, const std::string& path)
{
    std::string text;
    // A file that did not open raises. A missing key gives an empty text, which ParseInt rejects,
    // so the result is false.
    ReadSingleParameter(text, key, path);
    return ParseInt(value, text);
}

bool KorinParameterFiles::ParseDouble(double& value, const std::string& text)
{
    return ReadFirst(text, value);
}

bool KorinParameterFiles::ParseInt(int& value, const std::string& text)
{
    // A number is tried first, then a yes or no word, read as 1 or 0.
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

bool KorinParameterFiles::ParseBool(bool& value, const std::string& text)
{
    // The word is trimmed and uppercased before it is compared, so case and surrounding blanks do
    // not matter.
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

bool KorinParameterFiles::ParseDoubleArray(std::vector<double>& values, const std::string& text)
{
    return ParseArrayText(values, text);
}

bool KorinParameterFiles::ParseStringArray(std::vector<std::string>& values, const std::string& text)
{
    return ParseArrayText(values, text);
}

bool KorinParameterFiles::StripAngleBrackets(std::string& out, const std::string& text)
{
    // An empty text gives false. Any other text gives true, even when stripping leaves it empty.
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

namespace {

/// The text with each run of white space (line ends included) as one blank, none at its ends.
std::string OnOneLine(const std::string& text)
{
    // Example: "a \n b " gives "a b".
    std::string line;
    for (const char c : text) {
        if (!IsSpace(c)) {
            line.push_back(c);
        } else if (!line.empty() && line.back() != ' ') {
            line.push_back(' ');
        }
    }
    if (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

/// A yes or no read from a value text as a whole: as ParseBool reads it; Garbled where the first word is one and
/// more stands behind it.
WholeValue ReadWholeFlag(bool& value, const std::string& text)
{
    // The whole text is tried first. Otherwise a yes or no first word followed by more is Garbled,
    // and a text with no such word is None. Examples: "yes" is Read, "yes please" is Garbled and
    // "maybe" is None.
    if (KorinParameterFiles::ParseBool(value, text)) {
        return WholeValue::Read;
    }
    std::istringstream in(text);
    ReadClassically(in);
    std::string word;
    bool flag = false;
    if (!(in >> word) || !KorinParameterFiles::ParseBool(flag, word)) {
        return WholeValue::None;
    }
    return in >> word ? WholeValue::Garbled : WholeValue::None;
}

/// The value of `key` read by `read` (a reading of WholeValue): true where it is read, false where the key is absent
/// or its value holds none; a garbled value raises GarbledParameterValue, which says it is `isNot`.
template <class Read>
bool WholeFromMap(const std::string& key, const ParameterMap& map, const char* isNot, Read&& read)
{
    const auto it = map.find(key);
    // An absent key gives false and leaves the value untouched.
    if (it == map.end()) {
        return false;
    }
    const WholeValue held = read(it->second);
    // A garbled value raises error 17 and is never taken as absent.
    if (held == WholeValue::Garbled) {
        throw GarbledParameterValue(key, it->second, isNot);
    }
    return held == WholeValue::Read;
}

}  // namespace

// Example: key "A", value "1\n 2" and isNot "no number" give the message "A= 1 2, which is no
// number".
GarbledParameterValue::GarbledParameterValue(const std::string& key, const std::string& value,
                                             const std::string& isNot)
    : CQADOContentException(17, __FILE__, __LINE__, key + "= " + OnOneLine(value) + ", which is " + isNot), m_key(key)
{
}

WholeValue ReadWholeInt(int& value, const std::string& text)
{
    // A number, whole or garbled, decides the result. Only a text with no number at all falls back
    // to yes or no, read as 1 or 0.
    const WholeValue number = ReadWhole(text, value);
    if (number != WholeValue::None) {
        return number;
    }
    bool flag = false;
    const WholeValue word = ReadWholeFlag(flag, text);
    if (word == WholeValue::Read) {
        value = flag ? 1 : 0;
    }
    return word;
}

bool KorinParameterFiles::GetDoubleFromMap(double& value, const std::string& key, const ParameterMap& map)
{
    return WholeFromMap(key, map, "no number", [&](const std::string& text) { return ReadWhole(text, value); });
}

bool KorinParameterFiles::GetIntFromMap(int& value, const std::string& key, const ParameterMap& map)
{
    return WholeFromMap(key, map, "no whole number",
                        [&](const std::string& text) { return ReadWholeInt(value, text); });
}

bool KorinParameterFiles::GetBoolFromMap(bool& value, const std::string& key, const ParameterMap& map)
{
    return WholeFromMap(key, map, "neither yes nor no",
                        [&](const std::string& text) { return ReadWholeFlag(value, text); });
}

bool KorinParameterFiles::GetDoubleArrayFromMap(std::vector<double>& values, const std::string& key,
                                                const ParameterMap& map)
{
    return WholeFromMap(key, map, "no list of numbers",
                        [&](const std::string& text) { return ReadWholeArray(values, text); });
}

}  // namespace KVRA::QADO::KORIN
