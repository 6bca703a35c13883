#pragma once
// Static helpers of the KORIN module: reading the JCAMP-style parameter files and converting their values
// (KorinParameterFiles), telling the kind of spectrum a directory holds, extracting calibration constants,
// reading the raw intensity files, storing values into the writer's parameter table and reading the parameter
// definition tables.

#include "qadokorin/KorinParameterFiles.h"
#include "qadokorin/TypeExtractor.h"

#include "qadohelper/FileHelper.h"
#include "ztl/Guid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KVRA::QADO {
class CXmlDocument;
}
namespace KVRA::KORINIO {
class CTarvelIoTOF;
}

namespace KVRA::QADO::KORIN {

/// Analysis types of a KORIN spectrum.
inline constexpr int kAnalysisTypeUnknown = -1;
inline constexpr int kAnalysisTypeMS = 16;
inline constexpr int kAnalysisTypeDRIMSegment = 17;
inline constexpr int kAnalysisTypePastedDRIM = 18;
inline constexpr int kAnalysisTypeHEVA = 19;
inline constexpr int kAnalysisTypeICR = 256;
inline constexpr int kAnalysisTypeAny = static_cast<int>(0xEEEEEEEEu);

/// Acquisition types of the data-access layer.
inline constexpr int kAcquisitionTypeMS = 1;
inline constexpr int kAcquisitionTypeMSSubMode = 2;
inline constexpr int kAcquisitionTypeDRIMSegment = 4;
inline constexpr int kAcquisitionTypePastedDRIM = 5;
inline constexpr int kAcquisitionTypeHEVA = 6;
inline constexpr int kAcquisitionTypeICR = 33;
inline constexpr int kAcquisitionTypeAny = 254;
inline constexpr int kAcquisitionTypeUnknown = 255;

/// Two calibration voltages or masses are the same when they differ by less than this (0.01 as a float).
inline constexpr double kCalibrationMatchTolerance = 0.009999999776482582;

/// Highest polynomial order accepted from a parameter file; larger orders are damaged input.
inline constexpr int kMaxCalibrationOrder = 1024;

/// Code of the error for a spectrum of a kind the module cannot read (as for an unknown spectrum type).
inline constexpr int kUnreadableSpectrumKind = 258;

/// The reading of parameter files and the conversion of their values are KorinParameterFiles' (its operations are
/// CKOrinUtil's as well).
class CKOrinUtil : public KorinParameterFiles {
public:
    // ---- analysis and acquisition types ---------------------------------------------------------------
    /// The analysis type of a spectrum directory from its marker and parameter files, -1 when unknown. Each
    /// file is read at most once. A parameter file that cannot be opened is logged and raised as
    /// CQADOInputFileException 98 naming that file and why it did not open, after
    /// "CKOrinUtil::GetAcquisitionForModeSpectrum:"; one that is no regular file or too large raises as ReadInputText
    /// says.
    static int DetectAnalysisType(const std::string& spectrumDirectory);
    /// The same, the marker and parameter files read through `inputs`.
    static int DetectAnalysisType(const std::string& spectrumDirectory, KorinSpectrumInputs& inputs);
    /// Analysis type of a stored mode code; an unknown mode raises CQADOContentException 67.
    static int GetAnalysisType(int modeCode, int subCode);
    static int ToAcquisitionType(int analysisType, int subMode);
    static int ToAnalysisType(int acquisitionType);
    static int ToSPTypeIndex(int analysisType);

    // ---- spectrum directory -----------------------------------------------------------------------------
    /// True when none of "TRN", "MPARS", "MVTAG" and "WDAT/1/K1", "WDAT/1/ZPARS" is missing.
    static bool IsSpectrumComplete(const std::string& spectrumDirectory);
    /// The first of those files that is missing, by its name in the directory ("mpars", "wdat/1/k1"); nothing when
    /// none is.
    static std::optional<std::string> MissingSpectrumFile(const std::string& spectrumDirectory);
    /// The MD5 digest of a readable regular file as GUID; the nil GUID otherwise.
    static ZTL::GENERIC::CGuid ComputeFileGuid(const std::string& path);
    static ZTL::GENERIC::CGuid GetTrnGuid(const std::string& spectrumDirectory);
    static ZTL::GENERIC::CGuid GetZParsGuid(const std::string& spectrumDirectory);
    /// Empties the set; raises CQADOInputFileException 258 naming the first spectrum's directory when the set held
    /// segments of its spectrum (the first spectrum itself, and the spectra beside it in its folder): segments of
    /// DRIM file sets are not grouped into spectra, so such a set is not read.
    static void CollectDRIMSegments(SpectrumDirectorySet& spectra, const std::string& firstSpectrumPath);

    // ---- calibration constants ----------------------------------------------------------------------------
    static bool GetTOFCalib(double& delay, double& dw, double& ml2, double& ml1, double& ml3, const ParameterMap& map,
                            bool processed);
    /// The point count named by `countKey` must be present, else CQADOContentException 17.
    static bool GetLinearCalib(double& first, double& step, const ParameterMap& map, const std::string& countKey,
                               bool processed);
    /// The point count named by `countKey` must be present, else CQADOContentException 17.
    static bool GetICRCalib(int& count, int& calmet, int& mode, bool& tilt, double& frLow, double& swH, double& ml3,
                            double& ml2, double& ml1, const ParameterMap& map, const std::string& countKey);
    static bool GetPSDCalib(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                            const ParameterMap& map);
    /// False when the set is switched off ("QPXlUse" not "yes": the other values are not read), a value is
    /// missing or the order is below 1; a complete set whose order is above kMaxCalibrationOrder raises
    /// CQADOCalibrationException 22 (as a HEVA order beyond it does). `completeOrder`, when given, receives the
    /// order of a set that is switched on and complete (whatever the order), and is left alone otherwise.
    static bool GetQPXCalib(std::vector<double>& coefficients, double& c0, double& c2, double& lowerBound,
                            double& upperBound, bool& use, const ParameterMap& map, int* completeOrder = nullptr);
    /// Coefficients of the block of a ".psd" calibration file that matches both voltages. False for another
    /// extension or a file that does not open; one that is no regular file, or of more than
    /// kMaxCalibrationFileBytes, raises as KorinParameterFiles::ReadInputText says, naming it.
    static bool ReadPSDCalibFile(std::vector<double>& coefficients, const std::string& path, const double& refFull,
                                 const double& urefl);
    /// Whether `path` names a classic ".psd" calibration file (by its extension, any letter case).
    static bool IsPSDCalibFile(const std::string& path);
    /// ReadPSDCalibFile over the text of such a file.
    static bool ReadPSDCalibText(std::vector<double>& coefficients, const std::string& text, const double& refFull,
                                 const double& urefl);
    /// Constants of an XML DRIM calibration document made for the voltage refFull; bounded and refused as
    /// ReadPSDCalibFile.
    static bool ReadDRIMCalibXML(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                                 const double& refFull, const std::string& path);
    /// ReadDRIMCalibXML over the text of such a document.
    static bool ReadDRIMCalibText(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                                  const double& refFull, const std::string& text);

    // ---- raw data -------------------------------------------------------------------------------------------
    /// `count` 32-bit values from the current position of the file, little- or big-endian. Fewer bytes
    /// than count * 4 in the file raise CQADOFileException 100 ("expected N | read M") before anything is
    /// sized; count < 1 gives an empty vector without reading.
    static void ReadRawYData(std::vector<std::int32_t>& values, int fileHandle, int count, bool littleEndian);
    /// The same over a file opened by path; a file that does not open raises CQADOFileException 98 (with the
    /// system's error, CQADOFileException::GetSystemError).
    static void ReadRawYData(std::vector<std::int32_t>& values, const std::string& path, int count,
                             bool littleEndian);
    /// Raises as ReadRawYData by path would for a file that does not open or holds fewer than `count` values
    /// (count >= 1), reading none of them.
    static void CheckRawYData(const std::string& path, int count);

    // ---- storing values into the writer's parameter table (set 1, index 0 for scalars) ------------------
    /// Each entry in key order; the first failure raises CQADOContentException 18 "The parameter <name>,
    /// value = <value> cannot be saved".
    static void StoreDoubleParameters(KORINIO::CTarvelIoTOF& io, const std::map<std::string, double>& values);
    /// As StoreDoubleParameters; a failure for "CurrSpecFile" is ignored.
    static void StoreStringParameters(KORINIO::CTarvelIoTOF& io, const std::map<std::string, std::string>& values);
    /// Element i of each vector at index i.
    static void StoreDoubleVectorParameters(KORINIO::CTarvelIoTOF& io,
                                            const std::map<std::string, std::vector<double>>& values);
    static void StoreStringVectorParameters(KORINIO::CTarvelIoTOF& io,
                                            const std::map<std::string, std::vector<std::string>>& values);
    /// StoreParameterText for every entry; the results are dropped.
    static void StoreParameterTexts(KORINIO::CTarvelIoTOF& io, const ParameterMap& texts);
    /// A raw value text as read from a parameter file: an array text stores its values at indices 0, 1, ...;
    /// any other text is stored without its angle brackets ("<>" stores the empty text). The store result.
    static int StoreParameterText(KORINIO::CTarvelIoTOF& io, const std::string& name, const std::string& text);
    /// Stores "VLQCal"; a failure raises CQADOCalibrationException 65 (extra value 5).
    static void StoreCalibrationText(KORINIO::CTarvelIoTOF& io, const std::string& text);
    /// constants = {first, step}: "ML1" = first and "ML2" = the last point's value (and the "_raw" pair for
    /// raw data). Count -1 logs a warning; counts below 1 store nothing. True when every store succeeded.
    static bool StoreLinearCalib(KORINIO::CTarvelIoTOF& io, const double constants[2], int count, bool processed);
    /// constants = {DELAY, DW, ML2, ML1, ML3} (and the "_raw" masses for raw data).
    static bool StoreTOFCalib(KORINIO::CTarvelIoTOF& io, const double constants[5], bool processed);

    // ---- definition tables (see KorinParameterDefinitions.h for the format) ----------------------------
    /// False when the document does not load; true otherwise (a root other than "korin" adds nothing).
    static bool ReadXMLParameterFile(KorinDefinitionMaps& maps, std::map<std::string, std::int32_t>& names,
                                     KorinNameIndex& index, const std::string& path, const int& analysisType);
    /// One "parameter" element (the document's main position). A name met twice raises
    /// CQADOContentException 18.
    static void AddXMLParameterToMap(KorinDefinitionMaps& maps, std::map<std::string, std::int32_t>& names,
                                     KorinNameIndex& index, CXmlDocument& document, const int& id,
                                     const int& analysisType);
    /// One "type" element (the document's main position).
    static void ReadXMLTypeElement(std::string& basetype, std::string& defaultText, int& dimension,
                                   KorinAllowedValues& values, CXmlDocument& document);
    /// True when `text` names the analysis type ("MS" 16, "DRIMSeg" 17, "DRIM" 18, "HEVA" 19, "ICR" 256).
    static bool IsSpectrumTypeMatch(const int& analysisType, const std::string& text);
};

}  // namespace KVRA::QADO::KORIN
