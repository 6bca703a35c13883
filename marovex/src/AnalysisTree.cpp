/*
 * Opens a -multi root directory once as a path-only descriptor and records its device and inode.
 * OpenFolderBelow then checks by name that the root is still that directory and descends one
 * folder name at a time through platform::OpenBelow, refusing symbolic links. It hands the caller
 * the deepest folder's descriptor, or -1 with a message in problem.
 */
#include "marovex/AnalysisTree.h"

#include "platform/FolderStep.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace KVRA::MRV {

namespace {

int OpenDirectoryAt(int parent, const char* name, int flags)
{
    return platform::RetryInterrupted([&] { return ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags); });
}

}  // namespace

AnalysisRoot::AnalysisRoot(std::string path) : m_path(std::move(path))
{
    m_descriptor = m_path.empty() ? -1 : OpenDirectoryAt(AT_FDCWD, m_path.c_str(), 0);
    struct stat status {};
    if (m_descriptor >= 0 && ::fstat(m_descriptor, &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
        return;
    }
    // errno is taken before close, which could overwrite it; an empty path never reached openat,
    // so ENOENT is reported for it.
    m_error = m_path.empty() ? ENOENT : errno;
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

AnalysisRoot::~AnalysisRoot()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool AnalysisRoot::InPlace() const
{
    struct stat status {};
    // stat looks the path up by name again, so a root that was removed, or replaced by another
    // directory since construction, fails the device and inode match.
    return m_descriptor >= 0 && ::stat(m_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_dev == m_device && status.st_ino == m_inode;
}

int OpenFolderBelow(const AnalysisRoot& root, const std::vector<std::string>& folders, std::string& problem)
{
    if (root.Descriptor() < 0) {
        problem = "the -multi root " + root.Path() + " could not be opened (" + std::strerror(root.Error()) + ")";
        return -1;
    }
    if (!root.InPlace()) {
        problem = "the -multi root " + root.Path() + " was removed or replaced after its analyses were found";
        return -1;
    }
    // A duplicate, so the root keeps its own descriptor while each step below closes the one it
    // leaves behind.
    int current = ::fcntl(root.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        problem = "the -multi root " + root.Path() + " could not be opened (" + std::strerror(errno) + ")";
        return -1;
    }
    // For the root "/" the message paths start empty, giving "/a" rather than "//a".
    std::string path = root.Path() == "/" ? std::string() : root.Path();
    for (const std::string& folder : folders) {
        path += "/" + folder;
        bool isLink = false;
        const int next = platform::OpenBelow(current, folder, O_PATH | O_DIRECTORY, isLink);
        if (next < 0) {
            const int error = errno;
            problem = isLink ? path + " is now a symbolic link, which is not followed below a -multi root"
                             : path + " could not be opened (" + std::strerror(error) + ")";
            ::close(current);
            return -1;
        }
        ::close(current);
        current = next;
    }
    return current;
}

}  // namespace KVRA::MRV
