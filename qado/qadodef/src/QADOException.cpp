/*
 * Builds the library's exception types, each carrying a code, a source file, a line and a message.
 * Derived types add a detail number, a file name, a problem text, a version pair or a compressor
 * description. The file, version and compression exceptions also build a longer text that appends
 * that detail to the message. DescribeFileProblem composes the message of the input file
 * exception.
 */
#include "qadodef/QADOException.h"

namespace KVRA::QADO {

CQADOBaseException::CQADOBaseException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                       std::string message)
    : m_message(std::move(message)), m_sourceFile(std::move(sourceFile)), m_line(line), m_code(code)
{
}

// Returns the plain message, not the longer text that derived constructors build.
const char* CQADOBaseException::what() const noexcept
{
    return m_message.c_str();
}

void CQADOBaseException::Raise() const
{
    // Throws a copy of the static type CQADOBaseException, so handlers for derived types do not
    // catch what Raise throws.
    throw *this;
}

CQADOCalibrationException::CQADOCalibrationException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                                     std::string message, std::int32_t detail)
    : CQADOBaseException(code, std::move(sourceFile), line, std::move(message)), m_detail(detail)
{
}

CQADOFileException::CQADOFileException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                       std::string fileName, std::string message)
    : CQADOBaseException(code, std::move(sourceFile), line, std::move(message)), m_fileName(std::move(fileName))
{
    m_fullText = GetMessage() + " (file: " + m_fileName + ")";
}

// Example: file "a.dat" and problem "missing" give "a.dat missing". An empty file gives just the
// problem, and an empty problem gives just the file.
std::string DescribeFileProblem(const std::string& file, const std::string& problem)
{
    if (file.empty()) {
        return problem;
    }
    return problem.empty() ? file : file + " " + problem;
}

CQADOInputFileException::CQADOInputFileException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                                 const std::string& file, std::string problem,
                                                 const std::string& lead)
    : CQADOFileException(code, std::move(sourceFile), line, file,
                         (lead.empty() ? std::string() : lead + " ") + DescribeFileProblem(file, problem)),
      m_problem(std::move(problem))
{
}

CQADOVersionException::CQADOVersionException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                             std::string message, std::int32_t first, std::int32_t second)
    : CQADOContentException(code, std::move(sourceFile), line, std::move(message)), m_first(first), m_second(second)
{
    // Example: versions 2 and 0 add " (version 2/0)" after the message.
    m_fullText = GetMessage() + " (version " + std::to_string(first) + "/" + std::to_string(second) + ")";
}

CQADOCompressionException::CQADOCompressionException(std::int32_t code, std::string sourceFile, std::int32_t line,
                                                     std::string message, std::string compressorDescription)
    : CQADOContentException(code, std::move(sourceFile), line, std::move(message)),
      m_description(std::move(compressorDescription))
{
    m_fullText = GetMessage() + " (compressor: " + m_description + ")";
}

}  // namespace KVRA::QADO
