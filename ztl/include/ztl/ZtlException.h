#pragma once
// Exception family of the foundation library with its coded message table.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace KVRA::ZTL::GENERIC {

/// Where an exception was thrown: signature of the throwing function, source file and line.
struct CSourceLocation {
    const char* function = "";
    const char* file = "";
    std::int32_t line = -1;
};

/// Location record of the current throw site.
#define ZTL_SOURCE_LOCATION \
    ::KVRA::ZTL::GENERIC::CSourceLocation { __PRETTY_FUNCTION__, __FILE__, static_cast<std::int32_t>(__LINE__) }

class ZTLBaseException : public std::exception {
public:
    ZTLBaseException() = default;
    ZTLBaseException(const char* function, const char* file, std::int32_t line);
    ~ZTLBaseException() override = default;
    const char* what() const noexcept override;

    const char* GetFunction() const noexcept { return m_function; }
    const char* GetFile() const noexcept { return m_file; }
    std::int32_t GetLine() const noexcept { return m_line; }

protected:
    const char* m_function = "";
    const char* m_file = "";
    std::int32_t m_line = -1;
};

class CZtlException : public ZTLBaseException {
public:
    /// Used by derived classes of other libraries: empty function text, empty message.
    CZtlException(std::string className, std::int32_t code, const char* file, std::int32_t line);
    ~CZtlException() override = default;

    /// Class name, "::", message, then the line and file and the function when known. The text
    /// is composed anew on every call and stays valid until the next call or the object's end.
    const char* what() const noexcept override;

    std::int32_t GetCode() const noexcept { return m_code; }
    const std::string& GetMessage() const noexcept { return m_message; }
    const std::string& GetClassName() const noexcept { return m_className; }

protected:
    CZtlException(std::string className, std::int32_t code, const CSourceLocation& location, std::string message);

    std::int32_t m_code = -1;
    std::string m_message;
    std::string m_className;
    mutable std::string m_whatText;
};

class CZtlSuppException : public CZtlException {
public:
    explicit CZtlSuppException(std::uint32_t code);
    CZtlSuppException(std::uint32_t code, const std::string& argument);
    CZtlSuppException(std::uint32_t code, const CSourceLocation& location, const std::string& argument);
    ~CZtlSuppException() override = default;

    std::uint32_t GetSuppCode() const noexcept { return m_suppCode; }

    /// Text of the message table for `code`, with `argument` inserted where the row takes one.
    static std::string BuildMessage(std::int32_t code, const std::string& argument);
    /// Same text as BuildMessage.
    static std::string GetCodeText(std::int32_t code, const std::string& argument);

private:
    std::uint32_t m_suppCode = 0;
};

/// What is wrong with a file of the program's own settings (a settings store, or a file a setting names), not with
/// the input being converted: its text names that file and says what is wrong with it. Raised as it is or nested in
/// the error it causes, so that an error line names that file and no analysis, which is not at fault.
class CSettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised by the GUID helpers when no identifier could be generated.
class GuidGenerationException : public ZTLBaseException {
public:
    GuidGenerationException() : ZTLBaseException("", "", 0) {}
};

}  // namespace KVRA::ZTL::GENERIC
