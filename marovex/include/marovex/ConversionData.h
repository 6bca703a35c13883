#pragma once
// State of one conversion: filled by the converter's set-up and driver, read by every writer.

#include "qadogeneric/ReadInterfaces.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvra::io {
class CalibratorCbxReader;
}

namespace KVRA::MRV {

class OutputFolder;
class FileSha1Task;

using CalibratorCbxReaderPtr = std::shared_ptr<kvra::io::CalibratorCbxReader>;
using Int32Pair = std::pair<std::int32_t, std::int32_t>;

/// A hash of a reason's file and words, by which reasons are looked up: thousands of reasons that differ only at the
/// end of their long words (a spectrum's m/z in each) cost a lookup each, not a search that compares their words
/// from the start again and again.
struct ReasonWordsHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& words) const noexcept;
    std::size_t operator()(const std::pair<std::string, std::string>& words) const noexcept
    {
        return (*this)(std::pair<std::string_view, std::string_view>(words.first, words.second));
    }
};

/// The spectra named so far per reason (file and words) of IAcquiredData::GetLeftOutSpectraByReason, ascending;
/// kept over the conversions of one opened analysis, so that each spectrum is named once (NameLeftOutSpectra).
using LeftOutSpectraNamed =
    std::unordered_map<std::pair<std::string, std::string>, std::vector<std::uint32_t>, ReasonWordsHash>;

/// Adds `position` to `positions` (ascending, each once) unless it is there: at the end where it is the largest, as
/// positions met in their order are, so that a list kept so costs each of its positions once.
void InsertAscending(std::vector<std::uint32_t>& positions, std::uint32_t position);

/// The spectra a conversion leaves out itself for a fault of their own values (a calibration that does not convert
/// them, LeaveOutUncalibrated, marovex/src/ScanExport.h), per reason in the form
/// IAcquiredData::GetLeftOutSpectraByReason gives the analysis's. Each spectrum added costs its own reason's lookup
/// (and the reason's words once) and its place in the lists, however many were added before.
class NotConvertedSpectra {
public:
    NotConvertedSpectra() = default;
    /// Not copied: the lookup refers to the reasons' own words.
    NotConvertedSpectra(const NotConvertedSpectra&) = delete;
    NotConvertedSpectra& operator=(const NotConvertedSpectra&) = delete;

    /// The spectrum at analysis position `position` is left out for the reason of `file` and `why`.
    void Add(std::string file, std::string why, std::uint32_t position);
    /// The reasons in the order they were first met, each with its spectra, ascending.
    const std::deque<QADO::READ::LeftOutSpectra>& Reasons() const { return m_reasons; }
    /// Every spectrum left out, whatever its reason, ascending, each once.
    const std::vector<std::uint32_t>& Positions() const { return m_positions; }
    /// The same spectra in the order they were left out: a list that keeps up with them takes those after the ones
    /// it holds (UpdateSpectraLeftOut, marovex/src/ScanExport.h).
    const std::vector<std::uint32_t>& InOrder() const { return m_inOrder; }

private:
    std::deque<QADO::READ::LeftOutSpectra> m_reasons;  ///< in place as they are added: m_reasonAt refers to them
    /// The reasons by their file and words (their own, in m_reasons).
    std::unordered_map<std::pair<std::string_view, std::string_view>, QADO::READ::LeftOutSpectra*, ReasonWordsHash>
        m_reasonAt;
    std::vector<std::uint32_t> m_positions;
    std::vector<std::uint32_t> m_inOrder;
};

/// How far ConversionData::leftOutSpectra has followed the spectra left out (UpdateSpectraLeftOut,
/// marovex/src/ScanExport.h).
struct LeftOutSpectraFollowed {
    bool started = false;  ///< false: the list is made anew at the next update
    QADO::READ::LeftOutSpectraMark analysisMark;  ///< where it stands in the analysis's
    std::vector<std::uint32_t> analysis;  ///< the analysis's spectra it holds, ascending
    std::size_t notConverted = 0;  ///< how many of the conversion's own (NotConvertedSpectra::InOrder) it holds
};

struct ConversionData {
    QADO::READ::IAcquiredDataPtr analysis;
    CalibratorCbxReaderPtr calibratorReader;
    std::string fileName;
    std::string fullPath;
    /// The file the documents name as their source, whose SHA-1 they carry, when that is not the analysis file:
    /// for a KORIN file set named by its folder, the raw data file of its first spectrum. Empty otherwise.
    std::string sourcePath;
    /// The SHA-1 of the input file as 40 hex digits, once known; while it is computed beside the conversion
    /// (inputSha1Task), the writers take it from there (InputSha1Of, marovex/FileDigest.h).
    std::string inputSha1;
    std::shared_ptr<FileSha1Task> inputSha1Task;
    std::string acquisitionDateTime;
    std::string outputPath;
    std::string sampleName;
    std::string sampleDescription;
    std::string instrumentModel;
    std::string analyzer;
    std::string detectorAccession;
    std::string ionSource;
    std::string instrumentIdText;
    std::string instrumentTypeText;
    std::string acquisitionSoftware;
    std::string acquisitionSoftwareVersion;
    std::string recalibrationText1;
    std::string recalibrationText2;
    std::string recalibrationTime;
    std::string recalibrationText4;
    std::string operatorFirstName;
    std::string operatorLastName;
    std::string contactOrganization;
    std::string contactEmail;
    std::int32_t spectrumCount = 0;
    std::int32_t analysisKind = 0;
    std::int32_t collisionEnergyParameterId = -1;
    bool profile = false;
    bool useRecalibratedSpectra = false;
    bool useRecalibratedPrecursor = false;
    bool useEnhancedMSMS = false;
    QADO::READ::SpectrumList spectra;
    /// For each entry of `spectra` its 0-based position in the analysis' full spectrum list, the numbers an
    /// acquisition used up without writing a spectrum included (its spectrum number - 1): the spectrum handed to
    /// the recalibration file and named in messages.
    std::vector<std::int32_t> spectrumIndices;
    /// For each entry of `spectra` its position in the list the analysis handed out, which is its row of the
    /// quick information.
    std::vector<std::int32_t> listPositions;
    /// The positions in the analysis (as spectrumIndices holds them) of the spectra left out because they were
    /// found damaged or incomplete, ascending: those the analysis left out (IAcquiredData::GetLeftOutSpectra) and
    /// those the conversion left out itself (notConverted), as they stood when the list was last brought up to date
    /// (UpdateSpectraLeftOut, marovex/src/ScanExport.h).
    std::vector<std::uint32_t> leftOutSpectra;
    LeftOutSpectraFollowed leftOutFollowed;
    /// The spectra the conversion leaves out itself for a fault of their own values. Shared by the copies of the
    /// conversion's record, so that the converter names them, with the analysis's, when the conversion ends.
    std::shared_ptr<NotConvertedSpectra> notConverted = std::make_shared<NotConvertedSpectra>();
    std::vector<std::int32_t> msmsIndices;
    std::vector<Int32Pair> msmsPairsB;
    std::vector<Int32Pair> msmsPairsA;
    std::vector<double> column11Values;
    std::vector<std::vector<double>> precursorMasses;
    std::vector<std::int32_t> spectrumFlags;
    /// The analysis' folder, held open since the analysis was opened, when the output goes there (its name made
    /// from the analysis or a bare name); empty when the output path names its own directory.
    std::shared_ptr<const OutputFolder> outputFolder;
    /// The analysis' folder that the analysis is read from (through its descriptor); empty when it was not opened.
    std::shared_ptr<const OutputFolder> analysisFolder;

    /// spectrumCount = number of spectra to export.
    void UpdateSpectrumCount();
    /// True when the exported spectra are recalibrated: recalibrated spectra are asked for and a
    /// recalibration file was opened for them. Only then do the outputs name a recalibration step.
    bool ClaimsRecalibration() const;
};

/// Analysis position of an export position (ConversionData::spectrumIndices; the export position itself when the
/// table is short).
std::int32_t AnalysisIndexOf(const ConversionData& data, std::size_t position);
/// The row of the quick information of an export position: its position in the list the analysis handed out
/// (ConversionData::listPositions; its analysis position when that table is short).
std::int32_t QuickInfoRowOf(const ConversionData& data, std::size_t position);

/// The path of the file the XML documents name as their source (its SHA-1 is the one they carry): the analysis
/// file, or ConversionData::sourcePath when that is given.
const std::string& SourceFilePath(const ConversionData& data);
/// The name of that file: the analysis' file name, or the last component of ConversionData::sourcePath.
std::string SourceFileName(const ConversionData& data);
/// The analysis as the console lines name it: its file name, or for a KORIN file set its folder's own name, whether
/// the set is named by a folder with a separator at its end ("set/") or by a file of its first spectrum ("trn",
/// "wdat/1/k1"), whose folder is the set's.
std::string AnalysisName(const ConversionData& data);

}  // namespace KVRA::MRV
