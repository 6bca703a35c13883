#pragma once
// Errors of the record store. Each error keeps its five texts in a small process-wide table
// under a rotating error id (1..127) that is folded into its 32-bit code, so that a later holder
// of the code alone can still find the texts of one of the last 30 errors.

#include <array>
#include <cstdint>
#include <string>

#include "ztl/ZtlException.h"

namespace Dorvel {

/// High bits of every record-store code.
inline constexpr std::uint32_t kKRSCodeBase = 0xC4000000u;

/// Error numbers (low 9 bits of the code).
enum KRSError : std::uint32_t {
    KRS_NO_SUMMARIES = 0x02,
    KRS_FILE_CHANGED = 0x32,
    KRS_WILDCARD_IN_DIRECTORY = 0x33,
    KRS_NOT_FOUND = 0x38,
    KRS_NOT_UNIQUE = 0x39,
    KRS_SESSION_HEADER = 0x3A,
    KRS_SESSION_HEADER_WRITE = 0x3B,
    KRS_BLOCK_HEADER = 0x3C,
    KRS_BLOCK_DATA = 0x3D,
    KRS_BLOCK_WRITE = 0x3E,
    KRS_FILE_HEADER = 0x40,
    KRS_PLATFORM_FILE_ERROR = 0x5F,
    KRS_IS_DIRECTORY = 0x60,
    KRS_READ_ONLY = 0x61,
    KRS_MISSING_FILE = 0x63,
    KRS_BLOCK_TOO_SHORT = 0x64,
    KRS_DISK_FULL = 0x7E,
};

class CKRSException : public KVRA::ZTL::GENERIC::CZtlException {
public:
    /// The five texts of one error and where it was raised.
    struct STexts {
        std::array<std::string, 5> m;
        std::string function;
        std::string file;
        std::int32_t line = -1;
    };

    /// `code` is kKRSCodeBase plus the error number. Registers the texts, sets the message from
    /// the proxy's formatting and reports it when `report` is set and the proxy wants reports.
    CKRSException(std::uint32_t code, const std::string& m1, const std::string& m2, const std::string& m3,
                  const std::string& m4, const std::string& m5, bool report,
                  const KVRA::ZTL::GENERIC::CSourceLocation& location);

    /// The code with the error id in bits 9..15.
    std::uint32_t GetFullCode() const noexcept { return m_fullCode; }
    /// The error number (low 9 bits).
    std::uint32_t GetErrorNumber() const noexcept { return m_fullCode & 0x1FFu; }

    /// Stores the texts under the next error id (dropping those of the error 30 ids back) and
    /// answers (id << 9) | code.
    static std::uint32_t RegisterTexts(std::uint32_t code, const STexts& texts);
    /// The texts of the error id in bits 9..15; empty texts when the id is 0 or no longer held.
    static STexts LookupTexts(std::uint32_t fullCode);
    static std::string GetMessageText(std::uint32_t fullCode);
    /// Empties the text table and starts the ids at 1 again (for tests).
    static void ResetTexts();

    /// Hands the message to the proxy's warning slot when the proxy wants reports.
    void Report() const;

private:
    std::uint32_t m_fullCode = 0;
};

/// What the error `number` (low 9 bits of a code) means, in words for a reader of an error line; empty for a
/// number the store does not raise.
std::string DescribeKRSError(std::uint32_t number);

/// Raises the store error `number` with up to five texts, reported.
[[noreturn]] void ThrowKRS(std::uint32_t number, const KVRA::ZTL::GENERIC::CSourceLocation& location,
                           const std::string& m1 = {}, const std::string& m2 = {}, const std::string& m3 = {},
                           const std::string& m4 = {}, const std::string& m5 = {});

}  // namespace Dorvel
