/*
 * Builds record-store exceptions whose texts are kept in a shared, mutex-guarded table keyed by a
 * rotating id from 1 to 127. The id is packed into the code at bit 9, so later code can recover
 * the texts from the number alone. The constructor registers the texts, formats the message
 * through the function proxy and, when asked, reports it as a warning. Only the 30 most recent
 * registrations survive, because each new id erases the entry 30 ids back, wrapping around.
 * DescribeKRSError maps the low nine bits of a number to a fixed description.
 */
#include "plax/krs_dorvel/KRSException.h"

#include <map>
#include <mutex>

#include "plax/krs_dorvel/FunctionProxy.h"

namespace Dorvel {

namespace {

constexpr std::uint32_t kFirstId = 1;
constexpr std::uint32_t kLastId = 127;
// Texts of at most this many recent errors are kept.
constexpr std::uint32_t kKeptErrors = 30;
constexpr std::uint32_t kIdShift = 9;
// Seven bits starting at bit 9 (bits 9 to 15), enough for ids up to 127.
constexpr std::uint32_t kIdMask = 0x7Fu << kIdShift;

struct TextTable {
    std::mutex mutex;
    std::map<std::uint32_t, CKRSException::STexts> texts;
    std::uint32_t nextId = kFirstId;
};

TextTable& Table()
{
    static TextTable table;
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CKRSException

CKRSException::CKRSException(std::uint32_t code, const std::string& m1, const std::string& m2,
                             const std::string& m3, const std::string& m4, const std::string& m5, bool report,
                             const KVRA::ZTL::GENERIC::CSourceLocation& location)
    : CZtlException("CKRSException", static_cast<std::int32_t>(code), location, std::string())
{
    STexts texts;
    texts.m = {m1, m2, m3, m4, m5};
    texts.function = location.function != nullptr ? location.function : "";
    texts.file = location.file != nullptr ? location.file : "";
    texts.line = location.line;
    m_fullCode = RegisterTexts(code, texts);
    m_message = GetMessageText(m_fullCode);
    if (report) {
        Report();
    }
}

std::uint32_t CKRSException::RegisterTexts(std::uint32_t code, const STexts& texts)
{
    TextTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::uint32_t id = table.nextId;
    table.nextId = id == kLastId ? kFirstId : id + 1;
    // Erases the id 30 steps back, wrapping within 1..127. Id 31 erases 1 and keeps 2..31. Id 5
    // erases 102 and keeps 103..127 plus 1..5, which is again 30 entries.
    table.texts.erase(id > kKeptErrors ? id - kKeptErrors : id + (kLastId - kKeptErrors));
    table.texts[id] = texts;
    // The id lands in bits 9 to 15. For example, id 3 with code 0x12 gives 0x612.
    return (id << kIdShift) | code;
}

CKRSException::STexts CKRSException::LookupTexts(std::uint32_t fullCode)
{
    const std::uint32_t id = (fullCode & kIdMask) >> kIdShift;
    TextTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.texts.find(id);
    // Id 0 (a code without id bits) or an id already erased yields empty texts rather than an
    // error.
    return id == 0 || found == table.texts.end() ? STexts{} : found->second;
}

std::string CKRSException::GetMessageText(std::uint32_t fullCode)
{
    const STexts texts = LookupTexts(fullCode);
    const auto& m = texts.m;
    // A full code of 0 bypasses the proxy and joins the texts with spaces.
    if (fullCode == 0) {
        return m[0] + " " + m[1] + " " + m[2] + " " + m[3] + " " + m[4];
    }
    // Strips the rotating id and adds kKRSCodeBase, so the proxy sees the same code for every
    // occurrence of an error.
    return ProxyFormatMessage((fullCode & ~kIdMask) | kKRSCodeBase, m[0], m[1], m[2], m[3], m[4]);
}

void CKRSException::ResetTexts()
{
    TextTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.texts.clear();
    // Restarts numbering, so the next exception gets id 1 again.
    table.nextId = kFirstId;
}

void CKRSException::Report() const
{
    if (ProxyWantsReports()) {
        ProxyReportWarning(m_message);
    }
}

std::string DescribeKRSError(std::uint32_t number)
{
    // Only the low nine bits, those below kIdShift, are compared, so id bits set by RegisterTexts
    // do not affect the match. Unknown numbers give an empty string.
    switch (number & 0x1FFu) {
    case KRS_NO_SUMMARIES:
        return "summaries were asked of a kind of block that has none";
    case KRS_FILE_CHANGED:
        return "the file changed on disk since the store last closed it";
    case KRS_WILDCARD_IN_DIRECTORY:
        return "an entry with a wildcard key was to be added to a directory";
    case KRS_NOT_FOUND:
        return "a block the reader needs is not in the store";
    case KRS_NOT_UNIQUE:
        return "a block the reader needs is in the store more than once";
    case KRS_SESSION_HEADER:
        return "a session header cannot be read or is damaged";
    case KRS_SESSION_HEADER_WRITE:
        return "a session header cannot be written";
    case KRS_BLOCK_HEADER:
        return "a block header cannot be read or is damaged";
    case KRS_BLOCK_DATA:
        return "the data of a block cannot be read or are damaged";
    case KRS_BLOCK_WRITE:
        return "a block cannot be written";
    case KRS_FILE_HEADER:
        return "the file header cannot be read or is not that of a record store";
    case KRS_PLATFORM_FILE_ERROR:
        return "the file could not be opened or closed";
    case KRS_IS_DIRECTORY:
        return "the path names a directory";
    case KRS_READ_ONLY:
        return "the store is open for reading only";
    case KRS_MISSING_FILE:
        return "the file does not exist";
    case KRS_BLOCK_TOO_SHORT:
        return "a block is shorter than its reader needs";
    case KRS_DISK_FULL:
        return "too little free disk space";
    default:
        return {};
    }
}

void ThrowKRS(std::uint32_t number, const KVRA::ZTL::GENERIC::CSourceLocation& location, const std::string& m1,
              const std::string& m2, const std::string& m3, const std::string& m4, const std::string& m5)
{
    // Thrown exceptions are always reported (report is true) while they are being constructed.
    throw CKRSException(kKRSCodeBase | number, m1, m2, m3, m4, m5, true, location);
}

}  // namespace Dorvel
