// Set-up of one conversion: opening the analysis, the registry switches, the recalibration file and
// the process-wide values the writers read.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "calibration/CalibratorCbxReader.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"
#include "marovex/WriterCommon.h"
#include "platform/InputFolders.h"
#include "platform/Platform.h"
#include "qadohelper/FormatDetection.h"
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"

#include "OutputFile.h"

namespace KVRA::MRV {

namespace {

using ZTL::GENERIC::CRegistryHelper;

constexpr const char* kCalibratorFileName = "Calibrator.cbx";

int ValidMode(int mode)
{
    switch (mode) {
    case ModeMzXML:
    case ModeMzData:
    case ModeMzML:
    case ModeJcamp:
    case ModeCsv:
    case ModeAllXml:
        return mode;
    default:
        return ModeInvalid;
    }
}

/// The registry switch, its default written when missing; 0 when the store cannot be read.
std::uint32_t ReadSwitch(const std::string& name, std::uint32_t defaultValue)
{
    try {
        return CRegistryHelper::ReadDWORDWithDefault(CRegistryHelper::kHiveCurrentUser, GetConverterRegistryKey(),
                                                     name, defaultValue, true);
    } catch (const ZTL::GENERIC::ZTLBaseException&) {
        return 0;
    }
}

/// The text after the last "/" or "\" (the whole path when it holds neither).
std::string FileNameOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

/// The recalibration file beside a file, or inside a directory or a path that does not exist; nothing
/// when there is none (its name matched in any letter case). Where the folder cannot be listed to find it (an
/// error of the storage), the file by the name it is looked for by, and in `unusable` why it is not known.
std::optional<std::filesystem::path> FindCalibratorFile(const std::string& analysisPath, std::string& unusable)
{
    const std::filesystem::path path(analysisPath);
    struct stat status {};
    const bool isOtherEntry = platform::StatInput(analysisPath, status) == 0 && !S_ISDIR(status.st_mode);
    std::filesystem::path directory = isOtherEntry ? path.parent_path() : path;
    if (directory.empty()) {
        directory = ".";
    }
    try {
        return platform::FindNameInDirectory(directory, kCalibratorFileName);
    } catch (const std::system_error& error) {
        if (platform::IsShortageOfTheMachine(error.code().value())) {
            throw;
        }
        unusable = error.what();
        return directory / kCalibratorFileName;
    }
}

/// Why the recalibration file cannot be handed to its reader, which would say so itself on the console at any
/// log level; empty when it can be.
std::string WhyCalibratorFileCannotBeRead(const std::filesystem::path& file)
{
    struct stat status {};
    if (platform::StatInput(file.string(), status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "it is not a regular file";
    }
    if (platform::AccessInput(file.string(), R_OK) != 0) {
        return "it cannot be opened for reading";
    }
    return {};
}

/// Why the reader found nothing to read in a readable recalibration file.
std::string WhyCalibratorFileIsUnusable(const std::filesystem::path& file)
{
    if (std::string reason = WhyCalibratorFileCannotBeRead(file); !reason.empty()) {
        return reason;
    }
    kvra::io::CCalibratorDataFile data;
    if (!data.Open(file)) {
        return "it cannot be opened for reading";
    }
    struct stat status {};
    if (platform::StatInput(file.string(), status) != 0) {
        return std::strerror(errno);
    }
    if (status.st_size < 4) {
        return "it is too short to hold a version";
    }
    return "it is of version " + std::to_string(data.Version()) + ", not of the version 2 this program reads";
}

}  // namespace

std::string GetConverterRegistryKey()
{
    return CRegistryHelper::GetBaseKeyPath() + "\\Marovex";
}

MZXMLConverter::MZXMLConverter(const std::string& analysisPath, int mode, const ILogMessagePtr& logger, bool rawFlag,
                               QADO::READ::IAcquiredDataPtr opened, AnalysisPathOrigin origin,
                               std::shared_ptr<const OutputFolder> folder)
    : m_logger(logger ? logger : CreateTrivialLog()),
      m_globalLogger(m_logger),
      m_origin(origin),
      m_folder(std::move(folder)),
      m_mode(ValidMode(mode)),
      m_rawFlag(rawFlag)
{
    fileName = FileNameOf(analysisPath);
    fullPath = AbsoluteAnalysisPath(analysisPath);
    m_readerPath = fullPath;

    if (m_mode != ModeCsv) {
        m_logger->Log("Opening analysis " + fullPath + "...", LogInfo);
    }
    if (!m_folder && origin == AnalysisPathOrigin::NamedByUser) {
        // The folder is fixed first, following the links of the path as the user gave it; the analysis is read
        // and its outputs beside it written through this one folder, whatever its path leads to meanwhile.
        m_folder = OpenNamedAnalysisFolder(fullPath);
    }
    if (m_folder) {
        // Nothing is read by the analysis' path, whose folders may have been swapped for links since: the files
        // are reached through the folder's descriptor.
        if (m_folder->Descriptor() < 0 && origin == AnalysisPathOrigin::FoundUnderRoot) {
            throw MZXMLException(1, fullPath, "is not converted: " + m_folder->Problem());
        }
        if (!m_folder->ReaderPrefix().empty()) {
            // The analysis file, down the folders it lies in below the folder (a KORIN set's "wdat/1/k1").
            const std::string inFolder = m_folder->ReaderPathOf(fullPath);
            m_readerPath = inFolder.empty() ? m_folder->ReaderPath(fileName) : inFolder;
        }
    }
    try {
        analysis = opened ? std::move(opened) : QADO::READ::IAcquiredData::Open(m_readerPath);
    } catch (...) {
        // A link that was not followed is what went wrong, whatever the reader made of its absence.
        RequireReadInsideFolder();
        throw;
    }
    // A test holds the run here, with the analysis open, while it swaps a folder on the analysis' path.
    platform::HoldForTest("MAROVEX_TEST_HOLD_AFTER_OPENING", true);
    RequireReadInsideFolder();
    if (!analysis) {
        throw MZXMLException(1, fileName);
    }
    // The folder is fixed now: outputs beside the analysis go into this one, not into whatever its path leads to
    // by the time they are written.
    if (!m_folder) {
        m_folder = std::make_shared<const OutputFolder>(AnalysisFolderPath(fullPath),
                                                        origin == AnalysisPathOrigin::NamedByUser);
    }
    if (m_mode != ModeCsv) {
        m_logger->Log(" Analysis opened successfully.", LogInfo);
    }
    analysisKind = QADO::DetectAcquiredDataFormat(m_readerPath);

    const bool enhancedSwitch = ReadSwitch("UseEnhancedMSMS", 1) != 0;
    const QADO::READ::IQuickInfoPtr quickInfo = analysis->GetQuickInfo();
    useEnhancedMSMS = enhancedSwitch && quickInfo && quickInfo->HasEnhancedMSMSData() == QADO::Available::Yes;
    useRecalibratedSpectra = ReadSwitch("UseRecalibratedSpectra", 1) != 0;
    useRecalibratedPrecursor = ReadSwitch("UseRecalibratedPrecursor", 1) != 0;
    // Only the container format carries spectra that a recalibration file applies to.
    if (analysisKind != QADO::kFormatTQF) {
        useRecalibratedSpectra = false;
        useRecalibratedPrecursor = false;
    }

    calibratorReader = std::make_shared<kvra::io::CalibratorCbxReader>();
    // Without a usable file the reader stays closed and the spectra keep their own calibrations; a file that
    // is there but cannot be used is said once when recalibrated values were asked for.
    std::string unusable;
    if (const auto calibratorFile =
            FindCalibratorFile(m_readerPath == fullPath ? analysisPath : m_readerPath, unusable)) {
        if (unusable.empty()) {
            unusable = WhyCalibratorFileCannotBeRead(*calibratorFile);
        }
        try {
            if (unusable.empty() && !calibratorReader->open(*calibratorFile)) {
                unusable = WhyCalibratorFileIsUnusable(*calibratorFile);
            }
        } catch (const std::bad_alloc&) {
            throw;  // the machine ran short: the conversion ends, the recalibration is not passed over
        } catch (const std::exception& e) {
            const auto* system = dynamic_cast<const std::system_error*>(&e);
            if (system != nullptr && platform::IsShortageOfTheMachine(system->code().value())) {
                throw;
            }
            unusable = dynamic_cast<const std::filesystem::filesystem_error*>(&e) != nullptr
                           ? system->code().message()
                           : std::string("it cannot be read (") + e.what() + ")";
        }
        if (!unusable.empty() && (useRecalibratedSpectra || useRecalibratedPrecursor)) {
            m_logger->Log("WARNING: the recalibration file " + calibratorFile->string() + " is not used: " + unusable +
                              "; the spectra keep their own calibrations",
                          LogInfo);
        }
    }

    RequireReadInsideFolder();
    analysisFolder = m_folder;
    SetPrecision64(ReadSwitch("ExportPrecision64Bit", 0) != 0);
}

MZXMLConverter::~MZXMLConverter()
{
    // The input's hash may still be read on its thread through the folder, which closes with this converter.
    inputSha1Task.reset();
}

void MZXMLConverter::RequireReadInsideFolder() const
{
    MRV::RequireReadInsideFolder(m_folder.get(), fullPath);
}

std::shared_ptr<const OutputFolder> OpenNamedAnalysisFolder(const std::string& fullPath)
{
    return std::make_shared<const OutputFolder>(AnalysisFolderPath(fullPath), true);
}

void MZXMLConverter::ReleaseSpectra()
{
    // Swapped with empty ones, so that their storage goes as well.
    QADO::READ::SpectrumList().swap(spectra);
    std::vector<std::int32_t>().swap(spectrumIndices);
    std::vector<std::int32_t>().swap(listPositions);
    std::vector<std::uint32_t>().swap(leftOutSpectra);
    leftOutFollowed = {};
    std::vector<std::int32_t>().swap(msmsIndices);
    std::vector<Int32Pair>().swap(msmsPairsB);
    std::vector<Int32Pair>().swap(msmsPairsA);
    std::vector<double>().swap(column11Values);
    std::vector<std::vector<double>>().swap(precursorMasses);
    std::vector<std::int32_t>().swap(spectrumFlags);
}

}  // namespace KVRA::MRV
