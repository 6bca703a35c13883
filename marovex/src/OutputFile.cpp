#include "OutputFile.h"

#include "marovex/LogMessage.h"
#include "marovex/WriterCommon.h"

#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace KVRA::MRV {

namespace {

namespace fs = std::filesystem;

// Longest part of the output's name kept in the temporary name, so the latter stays within NAME_MAX.
constexpr std::size_t kMaxNamePart = 200;
constexpr int kNameAttempts = 64;

[[noreturn]] void FailToOpen(const std::string& path)
{
    if (const ILogMessagePtr& logger = GetGlobalLogger()) {
        logger->Log("ERROR: could not open output file " + path, LogError);
    }
    throw MZXMLException(2, path);
}

// Creates ".<name>.<random>.tmp" in the target's directory; -1 when no such file can be made.
int CreateTemporaryBeside(const fs::path& target, std::string& temporary)
{
    const std::string name = target.filename().string().substr(0, kMaxNamePart);
    std::random_device random;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = (target.parent_path() / ("." + name + "." + std::to_string(random()) + ".tmp")).string();
        const int descriptor = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : m_path(path)
{
    m_target = platform::FinalLinkTarget(path).string();
    struct stat existing {};
    const bool replaces = ::stat(m_target.c_str(), &existing) == 0;
    if (replaces ? (!S_ISREG(existing.st_mode) || ::access(m_target.c_str(), W_OK) != 0) : errno != ENOENT) {
        FailToOpen(path);
    }
    m_descriptor = CreateTemporaryBeside(m_target, m_temporary);
    if (m_descriptor < 0) {
        FailToOpen(path);
    }
    if (replaces) {
        // The replacement looks like the file it replaces, as if that had been rewritten in place.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(m_descriptor, existing.st_uid, existing.st_gid) != 0) {
            // Only the owner's own files keep their owner; the content is what matters.
        }
        if (::fchmod(m_descriptor, existing.st_mode & 07777) != 0) {
            Discard();
            FailToOpen(path);
        }
    }
    SetOutputDescriptor(m_descriptor);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Discard() noexcept
{
    if (m_descriptor < 0) {
        return;
    }
    if (GetOutputDescriptor() == m_descriptor) {
        // Bytes a writer left pending belong to this file, which is given up.
        DropPendingOutput();
    }
    SetOutputDescriptor(-1);
    ::close(m_descriptor);
    m_descriptor = -1;
    ::unlink(m_temporary.c_str());
}

void OutputFile::Close()
{
    FlushOutput();
    SetOutputDescriptor(-1);
    if (::fsync(m_descriptor) != 0 && errno != EINVAL) {
        const int error = errno;
        Discard();
        throw std::runtime_error("could not store output file " + m_path + ": " + std::strerror(error));
    }
    const int closed = ::close(m_descriptor);
    const int closeError = errno;
    m_descriptor = -1;
    if (closed != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = closed != 0 ? closeError : errno;
        ::unlink(m_temporary.c_str());
        throw std::runtime_error("could not close output file " + m_path + ": " + std::strerror(error));
    }
}

}  // namespace KVRA::MRV
