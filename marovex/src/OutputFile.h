#pragma once
// An output file of a conversion while it is written: it is the process-wide output descriptor while
// it is open, and it is closed on every way out.

#include <string>

namespace KVRA::MRV {

class OutputFile {
public:
    /// Creates or empties the file (mode 0644 before the umask), opened for reading too so a writer can
    /// read back what it wrote, and makes it the process-wide output. A file that cannot be opened is
    /// logged as "ERROR: could not open output file <path>" and throws MZXMLException 2.
    explicit OutputFile(const std::string& path);
    /// Closes a file that is still open; the process-wide output is reset to -1.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Closes the finished file; a failed close (its data not stored) throws std::runtime_error.
    void Close();

private:
    std::string m_path;
    int m_descriptor = -1;
};

}  // namespace KVRA::MRV
