/*
 * Provides the library's exception types and the text they report. ZTLBaseException keeps
 * function, file and line. CZtlException adds a class name and a message and composes what() from
 * all of them. CZtlSuppException turns a numeric code and an optional argument into its message
 * through the kMessages table, and keeps the code itself for callers.
 */
#include "ztl/ZtlException.h"

#include <array>
#include <string_view>

namespace KVRA::ZTL::GENERIC {

ZTLBaseException::ZTLBaseException(const char* function, const char* file, std::int32_t line)
    : m_function(function != nullptr ? function : ""), m_file(file != nullptr ? file : ""), m_line(line)
{
}

const char* ZTLBaseException::what() const noexcept
{
    return "ZTL Base Exception";
}

// The function name is empty here, so what() leaves out the function clause.
CZtlException::CZtlException(std::string className, std::int32_t code, const char* file, std::int32_t line)
    : ZTLBaseException("", file, line), m_code(code), m_className(std::move(className))
{
}

CZtlException::CZtlException(std::string className, std::int32_t code, const CSourceLocation& location,
                             std::string message)
    : ZTLBaseException(location.function, location.file, location.line),
      m_code(code),
      m_message(std::move(message)),
      m_className(std::move(className))
{
}

const char* CZtlException::what() const noexcept
{
    try {
        std::string text = m_className + "::" + m_message;
        // A line of 0 or less drops the location clause.
        if (m_line > 0) {
            text += " in line ";
            text += std::to_string(m_line);
            text += " of file ";
            text += m_file;
        }
        if (m_function[0] != '\0') {
            text += " in function ";
            text += m_function;
        }
        m_whatText = std::move(text);
    } catch (...) {
        // Out of memory while composing: keep whatever text was there before.
    }
    return m_whatText.c_str();
}

namespace {

// Every CZtlSuppException reports this class name, whatever its code.
constexpr const char* kClassName = "CZtlSuppException";

// A row's index in kMessages is its supp code, so rows must not move; VersionNumber.cpp throws
// codes 27 to 30 for its rows. The declared count 53 must match the rows listed, because missing
// rows would be zero-filled and a null before would reach std::string.
struct MessageRow {
    const char* before;
    const char* after;   // nullptr: the row ignores the argument
};

// Rows with an argument are "before + argument + after".
constexpr std::array<MessageRow, 53> kMessages = {{
    {"Unknown error", nullptr},
    {"", ""},
    {"NULL pointer to be dereferenced", nullptr},
    {"Read error from file ", ""},
    {"Write error on file ", ""},
    {"File ", " exists"},
    {"File ", " does not exist"},
    {"Directory ", " does not exist"},
    {"'", "' is not a valid directory name"},
    {"'", "' is not a valid drive name"},
    {"'", "' is not a directory"},
    {"Make directory '", "' failed"},
    {"Cannot get information for file/directory '", "'."},
    {"Cannot get information for file/directory '",
     "' -- access denied.\nYou may not have sufficient rights for this file/directory.\n\n"
     "Please check your access rights with your system administrator."},
    {"Directory '", "' is not empty"},
    {"File '", "' is too large"},
    {"The variant passed to CBinary constructor is not of type VT_ARRAY|VT_UI1", nullptr},
    {"The variant passed to CBinary constructor has data pointer NULL", nullptr},
    {"The variant passed to CBinary constructor is not of dimension 1", nullptr},
    {"The data of variant passed to CBinary constructor is not accessible", nullptr},
    {"The data of the CBinary is not accessible", nullptr},
    {"Reading from CBinaryReader out of bounds (", ")"},
    {"Reading from CBinaryReader using an invalid storage alignment (32bit/64bit) (", ")"},
    {"Inserting the item read from CBinaryReader into its collection failed (", ")"},
    {"Provided position of the binary out of bounds (", ")"},
    {"Reading wrong CMagicNumber from CBinaryReader (", ")"},
    {"Calling AsString() on an uninitialized CVersionNumber", nullptr},
    {"Calling AsLong() on an uninitialized CVersionNumber", nullptr},
    {"Calling GetMajorNumber() on an uninitialized CVersionNumber", nullptr},
    {"Calling GetMinorNumber() on an uninitialized CVersionNumber", nullptr},
    {"Calling operator==() on an uninitialized CVersionNumber", nullptr},
    {"Calling operator<<() on an uninitialized CVersionNumber", nullptr},
    {"Reading wrong CVersionNumber from CBinaryReader (", ")"},
    {"CRegistryHelper: Cannot connect to registry", nullptr},
    {"CRegistryHelper: Cannot create key ", ""},
    {"CRegistryHelper: Cannot open key ", ""},
    {"CRegistryHelper: Cannot get value for key ", ""},
    {"CRegistryHelper: Cannot set value for key", ""},
    {"CCrypto: Cannot create a Crypto-API context (", ")"},
    {"CCrypto: Cannot retrieve key from context (", ")"},
    {"CCrypto: Cannot create key in context (", ")"},
    {"CCrypto: Cannot create a key of type UNKNOWN (programming error)", nullptr},
    {"CCrypto: Cannot decode key from passed data (", ")"},
    {"CCrypto: Cannot export key (", ")"},
    {"CCrypto: Cannot export an non-public key without encrypting it", nullptr},
    {"CCrypto: Cannot encrypt data (", ")"},
    {"CCrypto: Cannot decrypt data (", ")"},
    {"CCrypto: Unsupported format for password: ", ""},
    {"Interface: ", ""},
    {"DateTime: Illegal values", ""},
    {"DateTime: Illegal timezone", ""},
    {"Using a CMagicNumber that is not initialized.", nullptr},
    {"Cannot get disk free information for directory '", "'."},
}};

}  // namespace

std::string CZtlSuppException::BuildMessage(std::int32_t code, const std::string& argument)
{
    // A code out of range, such as 99, gives "Error code 99 without known error code".
    if (code < 0 || static_cast<std::size_t>(code) >= kMessages.size()) {
        return "Error code " + std::to_string(code) + " without known error code";
    }
    const MessageRow& row = kMessages[static_cast<std::size_t>(code)];
    // Rows with a null after ignore the argument; row 1, with an empty before and after, yields
    // the argument alone.
    if (row.after == nullptr) {
        return row.before;
    }
    return row.before + argument + row.after;
}

// Gives the same text the constructor builds, without throwing.
std::string CZtlSuppException::GetCodeText(std::int32_t code, const std::string& argument)
{
    return BuildMessage(code, argument);
}

// Delegates with an empty argument and a default location.
CZtlSuppException::CZtlSuppException(std::uint32_t code) : CZtlSuppException(code, std::string())
{
}

CZtlSuppException::CZtlSuppException(std::uint32_t code, const std::string& argument)
    : CZtlSuppException(code, CSourceLocation{}, argument)
{
}

CZtlSuppException::CZtlSuppException(std::uint32_t code, const CSourceLocation& location,
                                     const std::string& argument)
    : CZtlException(kClassName, -1, location, BuildMessage(static_cast<std::int32_t>(code), argument)),
      m_suppCode(code)
{
}

}  // namespace KVRA::ZTL::GENERIC
