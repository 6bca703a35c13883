#pragma once
// Exception family of the data-access layer and its format modules.

#include <cstdint>
#include <exception>
#include <string>

namespace KVRA::QADO {

class CQADOBaseException : public std::exception {
public:
    CQADOBaseException(std::int32_t code, std::string sourceFile, std::int32_t line, std::string message);
    ~CQADOBaseException() override = default;

    const char* what() const noexcept override;
    /// Throws a copy of this object as its most-derived class.
    [[noreturn]] virtual void Raise() const;

    std::int32_t GetCode() const noexcept { return m_code; }
    std::int32_t GetLine() const noexcept { return m_line; }
    const std::string& GetSourceFile() const noexcept { return m_sourceFile; }
    const std::string& GetMessage() const noexcept { return m_message; }

private:
    std::string m_message;
    std::string m_sourceFile;
    std::int32_t m_line;
    std::int32_t m_code;
};

#define KVRA_QADO_SIMPLE_EXCEPTION(Name, Base)                                                   \
    class Name : public Base {                                                                  \
    public:                                                                                     \
        Name(std::int32_t code, std::string sourceFile, std::int32_t line, std::string message) \
            : Base(code, std::move(sourceFile), line, std::move(message))                       \
        {                                                                                       \
        }                                                                                       \
        [[noreturn]] void Raise() const override { throw *this; }                               \
    }

KVRA_QADO_SIMPLE_EXCEPTION(CQADOFactoryException, CQADOBaseException);
KVRA_QADO_SIMPLE_EXCEPTION(CQADOContentException, CQADOBaseException);
KVRA_QADO_SIMPLE_EXCEPTION(CQADOZtlException, CQADOBaseException);
KVRA_QADO_SIMPLE_EXCEPTION(CQADOInvalidIndexException, CQADOBaseException);
KVRA_QADO_SIMPLE_EXCEPTION(CQADOXMLException, CQADOBaseException);

#undef KVRA_QADO_SIMPLE_EXCEPTION

class CQADOCalibrationException : public CQADOBaseException {
public:
    CQADOCalibrationException(std::int32_t code, std::string sourceFile, std::int32_t line, std::string message,
                              std::int32_t detail);
    [[noreturn]] void Raise() const override { throw *this; }
    std::int32_t GetDetail() const noexcept { return m_detail; }

private:
    std::int32_t m_detail;
};

/// `what` gives the message followed by " (file: <name>)".
class CQADOFileException : public CQADOBaseException {
public:
    CQADOFileException(std::int32_t code, std::string sourceFile, std::int32_t line, std::string fileName,
                       std::string message);
    const char* what() const noexcept override { return m_fullText.c_str(); }
    [[noreturn]] void Raise() const override { throw *this; }
    std::string GetFileName() const { return m_fileName; }
    /// The system's error number (errno) of the call on the file that failed; 0 where the error is not the system's.
    int GetSystemError() const noexcept { return m_systemError; }
    /// Notes the system's error number of the call on the file that failed.
    void SetSystemError(int error) noexcept { m_systemError = error; }

private:
    std::string m_fileName;
    std::string m_fullText;
    int m_systemError = 0;
};

/// How an error names an input file that is wrong and says what is wrong with it: the file, a blank and the
/// problem, which reads on from the file's name ("does not exist", "holds the point count TD= -1; a spectrum needs
/// at least one point"). Every such text is made here, so that the lines a user reads have one shape; a problem
/// says in words what is wrong, never by a function name.
std::string DescribeFileProblem(const std::string& file, const std::string& problem);

/// A file of the input that is wrong. `what` gives `lead`, a blank and DescribeFileProblem (file, problem), or
/// that text alone without a lead; GetFileName gives the file, GetProblem what is wrong with it.
class CQADOInputFileException : public CQADOFileException {
public:
    CQADOInputFileException(std::int32_t code, std::string sourceFile, std::int32_t line, const std::string& file,
                            std::string problem, const std::string& lead = {});
    const char* what() const noexcept override { return GetMessage().c_str(); }
    [[noreturn]] void Raise() const override { throw *this; }
    const std::string& GetProblem() const noexcept { return m_problem; }

private:
    std::string m_problem;
};

/// `what` gives the message followed by " (version <first>/<second>)".
class CQADOVersionException : public CQADOContentException {
public:
    CQADOVersionException(std::int32_t code, std::string sourceFile, std::int32_t line, std::string message,
                          std::int32_t first, std::int32_t second);
    const char* what() const noexcept override { return m_fullText.c_str(); }
    [[noreturn]] void Raise() const override { throw *this; }
    std::int32_t GetFirstVersion() const noexcept { return m_first; }
    std::int32_t GetSecondVersion() const noexcept { return m_second; }

private:
    std::int32_t m_first;
    std::int32_t m_second;
    std::string m_fullText;
};

/// `what` gives the message followed by " (compressor: <description>)".
class CQADOCompressionException : public CQADOContentException {
public:
    CQADOCompressionException(std::int32_t code, std::string sourceFile, std::int32_t line, std::string message,
                              std::string compressorDescription);
    const char* what() const noexcept override { return m_fullText.c_str(); }
    [[noreturn]] void Raise() const override { throw *this; }
    const std::string& GetCompressorDescription() const noexcept { return m_description; }

private:
    std::string m_description;
    std::string m_fullText;
};

}  // namespace KVRA::QADO
