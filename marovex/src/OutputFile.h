#pragma once
// An output file of a conversion while it is written. The bytes go to a temporary file in the output's
// directory, which is the process-wide output descriptor while it is open; only a finished conversion puts
// it in place of the output, so a conversion that fails part way leaves an earlier output untouched.

#include <string>

namespace KVRA::MRV {

class OutputFile {
public:
    /// Creates the temporary file beside the output (beside the file a symbolic link leads to), opened for
    /// reading too so a writer can read back what it wrote, and makes it the process-wide output. It gets
    /// the permissions of the output it will replace, or mode 0644 before the umask for a new one. An output
    /// that cannot be written (not a regular file, no write permission, no such directory) is logged as
    /// "ERROR: could not open output file <path>" and throws MZXMLException 2.
    explicit OutputFile(const std::string& path);
    /// Unless Close finished the file: the temporary file is closed and removed, the output stays as it
    /// was. The process-wide output is reset to -1.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Finishes the file: stored to disk, closed and renamed over the output. A failure (its data not
    /// stored, or not put in place) removes the temporary file and throws std::runtime_error.
    void Close();

private:
    void Discard() noexcept;

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    int m_descriptor = -1;
};

}  // namespace KVRA::MRV
