#pragma once
// The root of a multi run, held open from the walk that found its analyses to the end of the run, and the way down
// from it to an analysis' folder: each folder opened from its parent's descriptor without following a symbolic link.
// A folder of the tree that is swapped for a link after the walk therefore leads nowhere else: the analysis in it is
// refused, and nothing is read or written through the link.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace KVRA::MRV {

class AnalysisRoot {
public:
    /// Opens `path` as the user named it: a symbolic link there is the user's own and is followed. Never throws;
    /// Descriptor() is -1 when it did not open.
    explicit AnalysisRoot(std::string path);
    ~AnalysisRoot();
    AnalysisRoot(const AnalysisRoot&) = delete;
    AnalysisRoot& operator=(const AnalysisRoot&) = delete;

    /// The path as the walk took it.
    const std::string& Path() const { return m_path; }
    int Descriptor() const { return m_descriptor; }
    /// Why it did not open (errno), 0 when it did.
    int Error() const { return m_error; }
    /// True while the root is open and its path still leads to the folder opened.
    bool InPlace() const;

private:
    std::string m_path;
    int m_descriptor = -1;
    int m_error = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

/// The root of a multi run, opened when its tree was walked and held to the end of the run.
using AnalysisRootPtr = std::shared_ptr<const AnalysisRoot>;

/// Where the walk of a multi run found an analysis: the root it was found under and the folders from there down to
/// the analysis' folder. The conversion reaches the folder this way, from the root's descriptor, without following
/// a symbolic link.
struct AnalysisPlace {
    AnalysisRootPtr root;
    std::vector<std::string> folders;
};

/// Opens the folder `folders` below `root` (the root itself when there are none): every folder from its parent's
/// descriptor, no symbolic link followed (platform::OpenBelow), the root only while its path still leads to it.
/// Returns an O_PATH descriptor, or -1 with `problem` naming the folder that could not be opened and why.
int OpenFolderBelow(const AnalysisRoot& root, const std::vector<std::string>& folders, std::string& problem);

}  // namespace KVRA::MRV
