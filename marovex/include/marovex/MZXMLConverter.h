#pragma once
// One conversion of one analysis into one export format.

#include "marovex/ConversionData.h"
#include "marovex/ExportMode.h"
#include "marovex/LogMessage.h"

#include <functional>
#include <string>

namespace KVRA::MRV {

/// How an analysis path reached the converter.
enum class AnalysisPathOrigin {
    /// Found by the walk of a multi conversion, in a tree that may be another account's: a symbolic link in
    /// place of the analysis' folder, or at an output's name in it, is never followed.
    FoundUnderRoot,
    /// Named on the command line: a link there is the user's own and is followed.
    NamedByUser,
};

class MZXMLConverter : public ConversionData {
public:
    /// Opens the analysis' folder (which the analysis is read from and outputs beside it go to, whatever becomes
    /// of its path meanwhile), then the analysis through it, reads the registry switches and the recalibration
    /// file beside the analysis.
    /// Throws MZXMLException 1 when the analysis cannot be opened; data-access errors pass unchanged. With
    /// `opened` (the same analysis, opened by another converter of this run) nothing is opened again: the
    /// converters of -mode 100 share one analysis and its index and quick info.
    /// With `folder` (the analysis' folder, opened from a multi run's root, or by OpenNamedAnalysisFolder) the
    /// analysis and its outputs are reached through that folder's descriptor only, while every line and document
    /// still names `analysisPath`; without it a NamedByUser analysis opens its folder itself. A folder of a multi
    /// run that did not open, and a symbolic link that a reader was refused in the folder, end the conversion with
    /// MZXMLException 1 saying why.
    MZXMLConverter(const std::string& analysisPath, int mode, const ILogMessagePtr& logger, bool rawFlag,
                   QADO::READ::IAcquiredDataPtr opened = nullptr,
                   AnalysisPathOrigin origin = AnalysisPathOrigin::FoundUnderRoot,
                   std::shared_ptr<const OutputFolder> folder = nullptr);
    ~MZXMLConverter();

    void SetProfile(bool profile) { m_profile = profile; }
    bool GetProfile() const { return m_profile; }
    int GetMode() const { return m_mode; }
    bool GetRawFlag() const { return m_rawFlag; }
    const ILogMessagePtr& GetLogger() const { return m_logger; }

    /// Runs the conversion (hash, meta data, output name, spectrum filter, output file, writer). The input's
    /// hash is computed only when `inputSha1` is still empty.
    /// `extensionMode` chooses the extension of a derived output name. The warnings of the spectrum tables (a
    /// spectrum whose precursor masses cannot be read) are said when the conversion ends, before its last line; a
    /// conversion that fails leaves out a warning whose reason its error gives again, so each fault is one line.
    void Convert(const std::string& output, const int* extensionMode);

    /// Lets go of the spectrum list and the per-spectrum tables of a finished conversion (the next conversion
    /// of -mode 100 builds its own).
    void ReleaseSpectra();

    /// The spectra left out that a warning of a conversion of the analysis named, per reason: each conversion
    /// names, when it ends, those not named yet; the converters of -mode 100 hand it on.
    LeftOutSpectraNamed leftOutNamed;

private:
    /// Throws MZXMLException 1 ("the analysis ... is not converted: <link> is a symbolic link, which is not
    /// followed ...") once a reader was refused a symbolic link in the analysis' folder.
    void RequireReadInsideFolder() const;
    /// Convert, with the spectrum tables' warnings handed to `held`; `release` says them once the conversion
    /// succeeded.
    void ConvertHolding(const std::string& output, const int* extensionMode, const ILogMessagePtr& held,
                        const std::function<void()>& release);

    ILogMessagePtr m_logger;
    /// The converter's logger is the process-wide one while the converter lives, also when its construction fails.
    GlobalLoggerScope m_globalLogger;
    AnalysisPathOrigin m_origin;
    std::shared_ptr<const OutputFolder> m_folder;
    /// The path the analysis' files are read by: fullPath, or the same file through the folder's descriptor.
    std::string m_readerPath;
    int m_mode;
    bool m_profile = false;
    bool m_rawFlag;
};

/// The folder of the analysis `fullPath` (its absolute path, named on the command line), opened with the links of
/// that path followed: the folder a converter of that analysis reads from and writes beside.
std::shared_ptr<const OutputFolder> OpenNamedAnalysisFolder(const std::string& fullPath);

/// Registry key of the converter's switches under the current user ("SOFTWARE\Tarvel Fennorak\Marovex").
std::string GetConverterRegistryKey();

}  // namespace KVRA::MRV
