#include "marovex/ConversionDriver.h"
#include "marovex/FileDigest.h"
#include "marovex/WriterDescriptions.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/OutputNaming.h"
#include "marovex/PathText.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"

#include "qadodef/QADOException.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

#include "OutputFile.h"
#include "ScanExport.h"

#include "platform/InputFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace KVRA::MRV {

namespace {

using QADO::Available;

const char* const kCollisionEnergyName = "Collision_Energy_Act";
const char* const kKorinRawDataFileName = "TRN";

bool IsWriterMode(int mode)
{
    return mode >= ModeMzXML && mode <= ModeCsv;
}

/// The file whose bytes fingerprint the analysis and which the documents name as their source: the analysis file
/// itself, or for a KORIN file set named by a folder the raw data file of its first spectrum (the file the set is
/// named by when that spectrum's folder is given), so that every mode converts such a set and its documents name
/// the file whose digest they carry.
std::string FingerprintedFile(const std::string& fullPath, int analysisKind)
{
    if (analysisKind != QADO::kFormatKorin || !QADO::IsExistingDirectory(fullPath)) {
        return fullPath;
    }
    QADO::SpectrumDirectorySet spectra;
    QADO::FindDirectoriesRecursive(spectra, QADO::NormalizePath(fullPath), kKorinRawDataFileName);
    return spectra.empty() ? fullPath : QADO::JoinPathNoCase(*spectra.begin(), kKorinRawDataFileName);
}

/// True when the output `output` is the input file `input` (read as the analysis' files are, through its folder).
bool IsSameFile(const std::string& output, const std::string& input)
{
    struct stat written {};
    struct stat read {};
    return ::stat(output.c_str(), &written) == 0 && platform::StatInput(input, read) == 0 &&
           written.st_dev == read.st_dev && written.st_ino == read.st_ino;
}

/// What tells one fault from another, whichever line reports it: its error code (of the data-access layer, or the
/// converter's own id) and what went wrong.
std::string FaultOf(const std::exception& fault)
{
    std::string code;
    if (const auto* access = dynamic_cast<const QADO::CQADOBaseException*>(&fault)) {
        code = "access " + std::to_string(access->GetCode());
    } else if (const auto* own = dynamic_cast<const MZXMLException*>(&fault)) {
        code = "export " + std::to_string(own->GetId());
    }
    return code + "\n" + ErrorText(fault);
}

/// The line that says the analysis could not say which spectra it left out (`cause`: why not).
std::string UndeterminedLeftOutLine(const std::string& analysisPath, const std::string& cause)
{
    return "WARNING: " + analysisPath + ": which spectra the analysis left out could not be determined (" + cause +
           "): spectra may be missing from the output without a line that names them";
}

/// Lines held back until the conversion ends, each with the fault it reports (none for a line that reports none).
class HeldLines : public ILogMessage {
public:
    void Log(const std::string& message, int type) override { m_lines.push_back({message, type, {}}); }
    void LogFault(const std::string& message, int type, const std::exception& fault) override
    {
        m_lines.push_back({message, type, FaultOf(fault)});
    }

    /// Hands the lines held to `logger`, leaving out those that report `ending`: the fault that ends the conversion,
    /// which its error line reports (none for a conversion that did not fail).
    void Release(const ILogMessagePtr& logger, const std::exception* ending)
    {
        std::vector<Line> lines;
        lines.swap(m_lines);
        const std::string endingFault = ending != nullptr ? FaultOf(*ending) : std::string();
        for (const Line& line : lines) {
            const bool said = !line.fault.empty() && line.fault == endingFault;
            if (logger && !said) {
                logger->Log(line.message, line.type);
            }
        }
    }

private:
    struct Line {
        std::string message;
        int type = LogInfo;
        std::string fault;
    };
    std::vector<Line> m_lines;
};

/// Says `line` of a conversion whose output is in place, which has succeeded: a line that cannot be said then (the
/// machine out of memory for it) is left unsaid and does not turn it into a failure, as the status says what is on
/// disk. What a conversion has to say of its outputs is said before they are put in place.
void SayOnceInPlace(const ILogMessagePtr& logger, const std::string& line) noexcept
{
    try {
        if (logger) {
            logger->Log(line, LogInfo);
        }
    } catch (...) {
    }
}

}  // namespace

void MZXMLConverter::Convert(const std::string& output, const int* extensionMode)
{
    const ILogMessagePtr logger = GetGlobalLogger() ? GetGlobalLogger() : m_logger;
    const auto held = std::make_shared<HeldLines>();
    // Held here: the mzXML writer takes the conversion's record, the analysis and the spectra it left out with it.
    const QADO::READ::IAcquiredDataPtr read = analysis;
    notConverted = std::make_shared<NotConvertedSpectra>();
    const auto leftOutHere = notConverted;
    // Why spectra were left out: what the analysis says and what the conversion met. Where the analysis cannot say
    // it, a conversion that goes on says so in one line instead: spectra may be missing that no line names. A
    // conversion that fails says nothing of it: its error line is the one line of the fault.
    const auto reasons = [&](bool failed) {
        try {
            return LeftOutReasons(read.get(), &leftOutHere->Reasons());
        } catch (const std::bad_alloc&) {
            if (!failed) {
                throw;  // the machine's: the conversion ends with its error line, never with a warning of it
            }
        } catch (const std::exception& error) {
            if (!failed && logger) {
                logger->Log(UndeterminedLeftOutLine(WithoutTrailingSlashes(fullPath), ErrorText(error)), LogInfo);
            }
        } catch (...) {
            if (!failed && logger) {
                logger->Log(UndeterminedLeftOutLine(WithoutTrailingSlashes(fullPath), "an unknown error"), LogInfo);
            }
        }
        return LeftOutReasons(nullptr, &leftOutHere->Reasons());
    };
    // The spectra lost, wherever the conversion met them, are named once it ends, each reason in one line; a
    // conversion that fails names them as well.
    const auto release = [&](const std::exception* ending, bool failed) {
        NameLeftOutSpectra(reasons(failed), leftOutNamed, logger);
        held->Release(logger, ending);
    };
    try {
        ConvertHolding(output, extensionMode, held, [&] { release(nullptr, false); });
    } catch (const MZXMLException& error) {
        if (error.GetId() != kNoSpectrumToWriteId || !error.GetProblem().empty()) {
            release(&error, true);
            throw;
        }
        // Nothing was left to write: the spectra left out are why, which the error line says instead of a warning.
        const MZXMLException nothingLeft(error.GetId(), error.what(), WhyLeftOut(reasons(true), leftOutNamed));
        release(&nothingLeft, true);
        throw nothingLeft;
    } catch (const std::exception& error) {
        release(&error, true);
        throw;
    } catch (...) {
        release(nullptr, true);
        throw;
    }
}

void MZXMLConverter::ConvertHolding(const std::string& output, const int* extensionMode, const ILogMessagePtr& held,
                                   const std::function<void()>& release)
{
    const ILogMessagePtr logger = GetGlobalLogger() ? GetGlobalLogger() : m_logger;
    auto log = [&logger](const std::string& message, int type) {
        if (logger) {
            logger->Log(message, type);
        }
    };
    // A conversion that fails says so in one line, the error line: nothing is logged before the throw.
    auto fail = [](int id, const std::string& message, const std::string& problem = {}) {
        throw MZXMLException(id, message, problem);
    };

    outputPath = output;
    profile = m_profile;
    outputFolder.reset();
    // A name made up from the analysis is never written through a symbolic link: in a tree of another account
    // such a link could lead anywhere. A path the user named may be one, unless it is a bare name in the folder of
    // an analysis found under a multi run's root.
    OutputPathOrigin origin;
    const int nameMode = extensionMode != nullptr ? *extensionMode : m_mode;
    auto nameSource = [this] {
        return OutputNameSource{fullPath, sampleName, analysisKind, m_folder ? m_folder->Path() : std::string()};
    };

    // Read through the path the analysis is read by; named in the documents by the analysis' own path.
    const std::string fingerprinted = FingerprintedFile(m_readerPath, analysisKind);
    sourcePath = fingerprinted == m_readerPath ? std::string()
                 : m_folder                    ? m_folder->WithFolderPath(fingerprinted)
                                               : fingerprinted;
    if (m_mode == ModeMzXML || m_mode == ModeMzML || m_mode == ModeAllXml) {
        // A hash handed over by an earlier conversion of the same input is not computed again.
        const bool hashKnown = !inputSha1.empty();
        if (!hashKnown) {
            log(" Calculating hash of input file: " + fileName, LogInfo);
        }
        const int status = QADO::GetPathStatus(fingerprinted);
        if (status == QADO::kPathIsFileBeingWritten && QADO::IsHeldByWriter(fingerprinted)) {
            // A file that an acquisition still writes has no final bytes to fingerprint yet: one error line says so.
            throw MZXMLException(3, fileName, "is still being written; convert it when the acquisition has ended");
        }
        if (status != QADO::kPathIsFile && status != QADO::kPathIsFileReadOnly) {
            // A directory without a data file has no bytes to fingerprint; it is refused like a missing file.
            fail(3, fileName);
        }
        if (!hashKnown) {
            // Computed beside the conversion; a writer waits for it only where it writes it.
            inputSha1Task = std::make_shared<FileSha1Task>(fingerprinted);
        }
    }

    if (!analysis) {
        fail(4, "analysis has no meta info");
    }
    const QADO::READ::IAcquiredDataMetaInfoPtr meta = analysis->GetMetaInfo();
    if (!meta) {
        fail(4, "analysis has no meta info");
    }

    if (m_mode != ModeCsv) {
        const QADO::READ::IInstrumentInfoPtr instrument = analysis->GetInstrumentInfo();
        FillInstrumentDescription(instrumentModel, ionSource, analyzer, detectorAccession, instrumentIdText,
                                  instrumentTypeText, meta, instrument);
        FillOperatorName(operatorFirstName, operatorLastName, meta);
        meta->GetSampleName(sampleName);
        meta->GetSampleDescription(sampleDescription);
        outputPath = BuildOutputPath(output, nameMode, nameSource(), &origin);
        meta->GetAcquisitionSoftware(acquisitionSoftware);
        meta->GetAcquisitionSoftwareVersion(acquisitionSoftwareVersion);
        QADO::READ::ParameterNameMap definitions;
        meta->GetParameterDefinitions(definitions);
        const auto found = definitions.find(kCollisionEnergyName);
        collisionEnergyParameterId = found != definitions.end() ? found->second : -1;
        meta->GetAcquisitionDateTime(acquisitionDateTime);
    } else if (output.empty()) {
        // Without an output name the CSV files are named like every other output, beside the analysis.
        meta->GetSampleName(sampleName);
        outputPath = BuildOutputPath(output, nameMode, nameSource(), &origin);
    }
    if (origin.besideAnalysis) {
        outputFolder = m_folder;
    }

    spectra.clear();
    analysis->GetSpectra(spectra);
    leftOutFollowed = {};
    UpdateSpectraLeftOut(*this);
    const QADO::READ::IQuickInfoPtr quickInfo = analysis->GetQuickInfo();
    if (spectra.empty()) {
        // What the analysis left out is why: the error line says it, and no warning says it again.
        fail(6, "analysis has no spectra", WhyLeftOut(LeftOutReasons(analysis.get(), nullptr), leftOutNamed));
    }
    FillSpectrumTables(*this, quickInfo, held);

    if (!IsWriterMode(m_mode)) {
        release();
        log("ERROR: Wrong Export Mode", LogError);
        return;
    }
    if (WasWrittenInThisRun(outputPath)) {
        const std::string problem = "was written by an earlier conversion of this run";
        fail(2, outputPath, problem);
    }
    if (IsSameFile(outputPath, m_readerPath)) {
        const std::string problem = "is the analysis file itself";
        fail(2, outputPath, problem);
    }

    // Spectra of the chosen kind are checked for before the output exists, so a refused analysis leaves
    // no file behind.
    QADO::READ::SegmentList segments;
    analysis->GetSegments(segments);
    const bool profilePresent = !spectrumFlags.empty() && (spectrumFlags.front() & 1) != 0;
    const bool linePresent = !spectrumFlags.empty() && (spectrumFlags.front() & 2) != 0;
    // A spectrum the analysis left out where it was made (its files cannot make it) holds no data of any kind, and
    // tells nothing of what the others hold: they are looked at without it.
    if (!SelectSpectra(SpectraNotLeftOut(*this), segments, meta, profile, profilePresent, linePresent)) {
        // Where the analysis left out every spectrum where it was made (whose calibration its files cannot make,
        // say), nothing is left to write: the error line says why.
        const bool noneLeft =
            profile && std::all_of(spectra.begin(), spectra.end(),
                                   [](const QADO::READ::IMSSpectrumPtr& s) { return !s || !s->GetSpectrumRawData(); });
        if (noneLeft && SpectraLeftOut(*this).size() >= spectra.size()) {
            throw MZXMLException(kNoSpectrumToWriteId, fileName);
        }
        throw MZXMLException(8, fileName);
    }

    RequireReadInsideFolder();
    std::optional<OutputFile> file;
    if (m_mode != ModeCsv) {
        const bool followLink =
            origin.nameGiven && !(origin.besideAnalysis && m_origin == AnalysisPathOrigin::FoundUnderRoot);
        file.emplace(outputPath, followLink ? OutputLinks::Follow : OutputLinks::Refuse, outputFolder);
        log("Writing header data...", LogInfo);
        if (m_mode != ModeJcamp) {
            WriteLine(kXmlDeclaration);
        }
    }

    switch (m_mode) {
    case ModeMzXML: {
        // The writer works on a record of its own. Nothing of this one is read after it but the output path and
        // the input's hash (which the conversions of -mode 100 share), so the record is handed over instead of
        // copied: its per-spectrum tables can be large.
        const std::string path = outputPath;
        const std::string hash = inputSha1;
        const std::shared_ptr<FileSha1Task> hashTask = inputSha1Task;
        const auto restore = [&] {
            outputPath = path;
            inputSha1 = hash;
            inputSha1Task = hashTask;
        };
        try {
            WriteMzXMLFile(std::move(static_cast<ConversionData&>(*this)), m_rawFlag);
        } catch (...) {
            restore();
            throw;
        }
        restore();
        break;
    }
    case ModeMzData:
        WriteMzDataFile(*this, m_rawFlag);
        break;
    case ModeMzML:
        WriteMzMLFile(*this);
        break;
    case ModeJcamp:
        WriteJcampFile(*this);
        break;
    default: {
        // Only outputs in place count as written: a failed conversion leaves its path free for the next one. Once
        // they are in place the conversion has succeeded: what it still has to say is said before (SayOnceInPlace).
        WrittenOutput written(outputPath);
        WriteCsvFiles(*this, release);
        written.Record();
        return;
    }
    }
    if (inputSha1Task) {
        // Known by now (the writer wrote it): the later conversions of the same input take it as it is.
        inputSha1 = inputSha1Task->Get();
        inputSha1Task.reset();
    }
    RequireReadInsideFolder();
    WrittenOutput written(outputPath);
    release();
    const std::string finished = "...finished conversion.";
    file->Close();
    written.Record();
    SayOnceInPlace(logger, finished);
}

}  // namespace KVRA::MRV
