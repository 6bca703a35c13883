#include "OutputFile.h"

#include "marovex/LogMessage.h"
#include "marovex/WriterCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KVRA::MRV {

OutputFile::OutputFile(const std::string& path) : m_path(path)
{
    m_descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_descriptor < 0) {
        if (const ILogMessagePtr& logger = GetGlobalLogger()) {
            logger->Log("ERROR: could not open output file " + path, LogError);
        }
        throw MZXMLException(2, path);
    }
    SetOutputDescriptor(m_descriptor);
}

OutputFile::~OutputFile()
{
    if (m_descriptor >= 0) {
        SetOutputDescriptor(-1);
        ::close(m_descriptor);
    }
}

void OutputFile::Close()
{
    FlushOutput();
    SetOutputDescriptor(-1);
    const int result = ::close(m_descriptor);
    const int error = errno;
    m_descriptor = -1;
    if (result != 0) {
        throw std::runtime_error("could not close output file " + m_path + ": " + std::strerror(error));
    }
}

}  // namespace KVRA::MRV
