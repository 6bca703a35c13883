#pragma once
// Finds the installed compression plug-ins and hands out loaded compressors by GUID.
//
// Plug-in files: "COMPRESSOR_<GUID>.so" in any letter case, directly inside a searched directory.
// A name is read as: upper-cased, every ".SO" deleted, split at "_" with empty segments dropped; it is
// a plug-in when exactly the two segments "COMPRESSOR" and a 36-character GUID text remain. Entries are
// taken in byte order of their names and the first file of a GUID wins. A "COMPRESSOR" name whose GUID
// does not read is named in a warning of the data-access log and left out; the others serve.
//
// Searched directories, absolute paths only: the directory of the running executable; when that holds
// no plug-in, the directory named by the value "Location" of the local-machine registry key
// "SOFTWARE\Tarvel Fennorak\QADO\Compression". The value "Standard" of the same key names the standard
// plug-in. Nothing is taken from the current user's settings or from the current directory.

#include "qadocompression/ICompressor.h"
#include "ztl/Guid.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace KVRA::QADO {

class CompressorManager {
public:
    using CGuid = KVRA::ZTL::GENERIC::CGuid;
    /// Reads a value of the compression key ("Standard", "Location"); empty when it is missing.
    using SettingReader = std::function<std::string(const std::string& valueName)>;

    /// The process-wide manager, built on first use from the executable's directory and the registry.
    /// A "Standard" value that is no GUID text throws GuidGenerationException; a later call tries again.
    static CompressorManager& Instance();

    /// Builds a manager over the given executable directory and settings (what Instance does with the
    /// real ones). An empty directory (the program could not find itself) is said by `folderProblem`, the
    /// reason the program's own path could not be determined.
    CompressorManager(const std::filesystem::path& executableDirectory, const SettingReader& readSetting,
                      std::string folderProblem = {});

    /// A newly loaded compressor for a known, non-nil GUID; empty otherwise. Load failures throw
    /// std::runtime_error ("could not load compression dll: ...") or std::invalid_argument
    /// ("invalid compression dll (missing functions): <guid>", "invalid compressor handle for: <guid>").
    ICompressorPtr GetCompressor(const CGuid& guid) const;
    bool HasCompressor(const CGuid& guid) const;
    /// The standard GUID; true when it is not nil (it is nil unless its plug-in was found).
    bool GetStandardGuid(CGuid& guid) const;
    /// The selected GUID when one is selected (output untouched otherwise).
    bool GetSelectedGuid(CGuid& guid) const;
    /// Stores the flag; selects the GUID when it names a known plug-in (true), else false.
    bool EnableCompression(const CGuid& guid, bool enable);
    /// False when neither a selected nor a standard GUID is set; otherwise the flag.
    bool IsCompressionEnabled() const;

    /// Why a plug-in may not have been found: "Could not determine executable path: <why>" where the program could
    /// not find its own folder (platform::ExecutablePathProblem), "<folder> cannot be opened: <system reason>" or
    /// "<folder> cannot be listed: <system reason>" for a folder searched, joined by "; "; empty where every folder
    /// was read.
    const std::string& GetFolderProblem() const { return m_folderProblem; }
    /// The "Location" directory once read (empty otherwise) and the plug-in files found.
    const std::string& GetLocation() const { return m_location; }
    const std::map<CGuid, std::filesystem::path>& GetPlugins() const { return m_plugins; }

private:
    void ScanDirectory(const std::filesystem::path& directory);

    std::string m_location;
    std::string m_folderProblem;
    CGuid m_standard;
    CGuid m_selected;
    std::map<CGuid, std::filesystem::path> m_plugins;
    bool m_enabled = false;
};

}  // namespace KVRA::QADO
