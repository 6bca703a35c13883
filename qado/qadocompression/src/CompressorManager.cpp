#include "qadocompression/CompressorManager.h"

#include "CompressionImpl.h"
#include "platform/FolderStep.h"
#include "platform/Platform.h"
#include "platform/SystemCall.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/StringHelper.h"
#include "ztl/PosixFile.h"
#include "ztl/RegistryHelper.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace KVRA::QADO {

namespace {

namespace fs = std::filesystem;
using KVRA::ZTL::GENERIC::CGuid;
using KVRA::ZTL::GENERIC::CRegistryHelper;

constexpr const char* kCompressionKey = "SOFTWARE\\Tarvel Fennorak\\QADO\\Compression";
constexpr std::string_view kPluginSuffix = ".SO";
constexpr std::string_view kPluginPrefix = "COMPRESSOR";

std::string Upper(std::string text)
{
    ToUpper(text);
    return text;
}

// Machine-wide setting of the compression key; missing values read as empty, nothing is created.
std::string ReadMachineSetting(const std::string& valueName)
{
    return CRegistryHelper::ReadStringWithDefault(CRegistryHelper::kHiveLocalMachine, kCompressionKey, valueName,
                                                  std::string(), false);
}

// The segments of a file name: upper-cased, every ".SO" deleted, split at "_" without empty segments.
std::vector<std::string> NameSegments(const std::string& fileName)
{
    std::string name = Upper(fileName);
    RemoveNoCase(name, kPluginSuffix);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('_', start), name.size());
        if (end > start) {
            segments.push_back(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

}  // namespace

CompressorManager& CompressorManager::Instance()
{
    static CompressorManager manager(platform::ExecutableDirectory(), ReadMachineSetting,
                                     platform::ExecutablePathProblem());
    return manager;
}

CompressorManager::CompressorManager(const fs::path& executableDirectory, const SettingReader& readSetting,
                                     std::string folderProblem)
    : m_folderProblem(executableDirectory.empty() && !folderProblem.empty()
                          ? "Could not determine executable path: " + folderProblem
                          : std::string())
{
    const std::string standard = readSetting("Standard");
    if (!standard.empty()) {
        m_standard = CGuid(standard);
    }
    ScanDirectory(executableDirectory);
    if (m_plugins.empty()) {
        m_location = readSetting("Location");
        if (!m_location.empty()) {
            ScanDirectory(m_location);
        }
    }
    if (!HasCompressor(m_standard)) {
        m_standard = CGuid();
    }
}

void CompressorManager::ScanDirectory(const fs::path& directory)
{
    // Libraries are loaded by absolute path only, so a relative setting never reaches the current directory.
    if (directory.empty() || !directory.is_absolute()) {
        return;
    }
    // The folder is read through a descriptor of its own, its entries with getdents64 alone: the names kept are all
    // that is allocated, and a failure there raises as any other. (The standard library's directory iterator ends
    // the program where an allocation inside it fails.) A folder that cannot be opened or listed is no folder without
    // plug-ins: why is kept for the line of a plug-in looked for in vain, which may lie there.
    const auto unread = [&](const char* what) {
        const int error = errno;
        m_folderProblem += (m_folderProblem.empty() ? "" : "; ") + directory.string() + what + std::strerror(error);
    };
    const ZTL::GENERIC::detail::FileDescriptor held(
        platform::RetryInterrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    const int folder = held.Get();
    if (folder < 0) {
        unread(" cannot be opened: ");
        return;
    }
    std::vector<std::string> names;
    if (!platform::ReadFolderNames(folder, names, false)) {
        unread(" cannot be listed: ");
        return;
    }
    std::vector<std::string> files;
    for (std::string& name : names) {
        struct stat status {};
        if (Upper(fs::path(name).extension().string()) == kPluginSuffix &&
            ::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
            files.push_back(std::move(name));
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const std::vector<std::string> segments = NameSegments(file);
        if (segments.size() != 2 || segments[0] != kPluginPrefix) {
            continue;
        }
        const fs::path path = (directory / file).lexically_normal();
        CGuid guid;
        bool ok = false;
        if (segments[1].size() == 36) {
            guid.TryParse(segments[1], ok);
        }
        if (!ok) {
            // One misnamed file costs itself alone: the plug-ins beside it serve.
            QADOLog::Log(path.string() +
                             " is not used as a compressor plug-in: its name holds no GUID of 36 characters after "
                             "\"COMPRESSOR_\"",
                         kQADOLogWarning);
            continue;
        }
        m_plugins.emplace(guid, path);
    }
}

ICompressorPtr CompressorManager::GetCompressor(const CGuid& guid) const
{
    const auto it = m_plugins.find(guid);
    if (guid.IsNil() || it == m_plugins.end()) {
        return {};
    }
    return std::make_shared<CompressionImpl>(it->second);
}

bool CompressorManager::HasCompressor(const CGuid& guid) const
{
    return m_plugins.count(guid) != 0;
}

bool CompressorManager::GetStandardGuid(CGuid& guid) const
{
    guid = m_standard;
    return !m_standard.IsNil();
}

bool CompressorManager::GetSelectedGuid(CGuid& guid) const
{
    if (m_selected.IsNil()) {
        return false;
    }
    guid = m_selected;
    return true;
}

bool CompressorManager::EnableCompression(const CGuid& guid, bool enable)
{
    m_enabled = enable;
    if (guid.IsNil() || !HasCompressor(guid)) {
        return false;
    }
    m_selected = guid;
    return true;
}

bool CompressorManager::IsCompressionEnabled() const
{
    if (m_selected.IsNil() && m_standard.IsNil()) {
        return false;
    }
    return m_enabled;
}

}  // namespace KVRA::QADO
