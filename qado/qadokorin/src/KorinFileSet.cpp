// Layout and meaning of a KORIN spectrum directory: analysis types, completeness, file identities,
// calibration constants and the raw intensity files.

#include "KorinParameterText.h"
#include "KorinText.h"
#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinUtil.h"

#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "qadoxml/XMLDRIMCalib.h"
#include "ztl/LittleEndian.h"
#include "ztl/MD5.h"
#include "ztl/PosixFile.h"

#include "platform/InputFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace KVRA::QADO::KORIN {

namespace {

using ZTL::GENERIC::detail::FileDescriptor;

// Inverse of ToSPTypeIndex for indexes 1 to 3. Index 0 gives MS, although ToSPTypeIndex also sends
// ICR and unknown types to 0, and any other index gives unknown.
int TypeFromSPType(int spType)
{
    switch (spType) {
    case 0:
        return kAnalysisTypeMS;
    case 1:
        return kAnalysisTypePastedDRIM;
    case 2:
        return kAnalysisTypeHEVA;
    case 3:
        return kAnalysisTypeDRIMSegment;
    default:
        return kAnalysisTypeUnknown;
    }
}

// One parameter file of a spectrum directory for the type detection. A file that does not open is reported by its
// name and why it did not open.
class DetectionParameters {
public:
    // Keeps a reference to inputs, which must outlive this object; the path is only looked up
    // through inputs.
    DetectionParameters(KorinSpectrumInputs& inputs, std::string path) : m_inputs(inputs), m_path(std::move(path))
    {
    }

    std::string Value(const std::string& key)
    {
        std::string value;
        // When FindParameter fails, RaiseNotOpened reports the path under the name
        // GetAcquisitionForModeSpectrum. Only a CQADOFileException goes through the logging
        // handler; other exceptions propagate unlogged, and if nothing is thrown the empty value
        // is returned.
        if (!m_inputs.FindParameter(value, key, m_path)) {
            try {
                m_inputs.RaiseNotOpened(m_path, "CKOrinUtil::GetAcquisitionForModeSpectrum");
            } catch (const CQADOFileException& error) {
                QADOLog::LogException(error, kQADOLogError);  // raises it again, logged
                throw;                                         // not reached
            }
        }
        return value;
    }

    // False when the value does not parse; the lookup itself may raise through Value.
    bool Int(int& value, const std::string& key) { return CKOrinUtil::ParseInt(value, Value(key)); }

private:
    KorinSpectrumInputs& m_inputs;
    std::string m_path;
};

// code 0: a TOF spectrum, code 1: a PSD spectrum.
int DetermineTypeFromDataType(int code, DetectionParameters& file)
{
    // With DataTyp present: 0 with code 0 is MS; 0 or 1 with code 1 is pasted DRIM; 1 with code 0
    // is a DRIM segment; 2 is HEVA whatever the code; anything else is unknown.
    int dataType = 0;
    if (file.Int(dataType, Par::DataTyp)) {
        if (dataType == 0 && code == 0) {
            return kAnalysisTypeMS;
        }
        if ((dataType == 0 || dataType == 1) && code == 1) {
            return kAnalysisTypePastedDRIM;
        }
        if (dataType == 1 && code == 0) {
            return kAnalysisTypeDRIMSegment;
        }
        return dataType == 2 ? kAnalysisTypeHEVA : kAnalysisTypeUnknown;
    }
    bool drimOn = false;
    // Without a DataTyp, a DRIMON value that does not parse still identifies code 1 as pasted
    // DRIM, while any other code is unknown.
    if (!CKOrinUtil::ParseBool(drimOn, file.Value(Par::DRIMON))) {
        return code == 1 ? kAnalysisTypePastedDRIM : kAnalysisTypeUnknown;
    }
    int result = kAnalysisTypeUnknown;
    if (code == 1) {
        result = kAnalysisTypePastedDRIM;
    } else if (code == 0) {
        result = drimOn ? kAnalysisTypeDRIMSegment : kAnalysisTypeMS;
    }
    // A RefFull of exactly 0.0 overrides the code: with DRIMON set, code 0 gives MS instead of a
    // DRIM segment, and code 1 gives MS instead of pasted DRIM. An unparseable RefFull keeps the
    // result.
    if (drimOn) {
        double refFull = 0.0;
        if (CKOrinUtil::ParseDouble(refFull, file.Value(Par::RefFull)) && refFull == 0.0) {
            return kAnalysisTypeMS;
        }
    }
    return result;
}

int DetectFromFiles(const std::string& directory, KorinSpectrumInputs& inputs)
{
    std::string marker;
    // The marker's first line, upper-cased next so the comparison ignores case, decides ICR before
    // any parameter file is looked at.
    inputs.ReadFirstLine(marker, JoinPathNoCase(directory, kFileMVTAG));
    ToUpper(marker);
    if (marker == kSpectrumTypeICR) {
        return kAnalysisTypeICR;
    }
    DetectionParameters acquisition(inputs, CKOrinUtil::GetMParsPath(directory));
    int code = -1;
    // An SPType in the GetMParsPath file that parses decides alone.
    if (acquisition.Int(code, Par::SPType)) {
        return TypeFromSPType(code);
    }
    // The GetZParsPath file is consulted only when the first file lacks a DTATYPE; DataTyp, DRIMON
    // and RefFull are still read from the GetMParsPath file.
    if (acquisition.Int(code, Par::DTATYPE) ||
        DetectionParameters(inputs, CKOrinUtil::GetZParsPath(directory)).Int(code, Par::DTATYPE)) {
        // A PSD marker turns a DTATYPE of 0 into the PSD code 1.
        if (marker == kSpectrumTypePSD && code == 0) {
            code = 1;
        }
        return DetermineTypeFromDataType(code, acquisition);
    }
    // Without SPType or DTATYPE the marker alone chooses the code, and any other marker gives
    // unknown.
    if (marker == kSpectrumTypeTOF) {
        code = 0;
    } else if (marker == kSpectrumTypePSD) {
        code = 1;
    } else {
        return kAnalysisTypeUnknown;
    }
    return DetermineTypeFromDataType(code, acquisition);
}

// The polynomial coefficients of an order read from the map: order + 1 values, missing ones 0.0.
bool ResizeToOrder(std::vector<double>& coefficients, int order)
{
    // Orders outside 1..kMaxCalibrationOrder leave the vector untouched and return false. Example:
    // order 3 with two values read gives {a, b, 0, 0}, and with six values only the first four
    // remain.
    if (order < 1 || order > kMaxCalibrationOrder) {
        return false;
    }
    coefficients.resize(static_cast<std::size_t>(order) + 1, 0.0);
    return true;
}

bool Matches(double a, double b)
{
    // Absolute difference strictly below kCalibrationMatchTolerance; used to compare voltages.
    return std::fabs(a - b) < kCalibrationMatchTolerance;
}

// The calibration error of a QPX order beyond the bound (the code a HEVA order beyond it raises); its detail: no
// calibration was built.
constexpr int kQPXOrderTooLargeCode = 22;
constexpr int kQPXOrderTooLargeDetail = 5;

/// `path` (when known) names the data file that holds fewer values than its point count asks for.
[[noreturn]] void ThrowShortRead(std::int64_t expected, std::int64_t read, const std::string& path)
{
    // Error 100: the details give the expected and read byte counts, and the message names the
    // file only when a path is known.
    const std::string what = "CKOrinUtil::ReadRawYData";
    throw CQADOFileException(100, __FILE__, __LINE__,
                             "expected " + std::to_string(expected) + " | read " + std::to_string(read),
                             path.empty() ? what : what + ": " + path + " holds fewer values than its point count");
}

// Declared here because ReadRawYData below calls it before its definition.
void ReadRawYDataFrom(std::vector<std::int32_t>& values, int fileHandle, int count, bool littleEndian,
                      const std::string& path);

}  // namespace

int CKOrinUtil::DetectAnalysisType(const std::string& spectrumDirectory)
{
    KorinSpectrumInputs files;  // each file once for all the parameters looked up
    return DetectAnalysisType(spectrumDirectory, files);
}

int CKOrinUtil::DetectAnalysisType(const std::string& spectrumDirectory, KorinSpectrumInputs& inputs)
{
    // An empty directory is unknown without touching any file.
    if (spectrumDirectory.empty()) {
        return kAnalysisTypeUnknown;
    }
    return DetectFromFiles(spectrumDirectory, inputs);
}

int CKOrinUtil::GetAnalysisType(int modeCode, int subCode)
{
    // Codes 1 and 12 are MS, 7 and 10 HEVA, and mode 4 is split by subCode; any code not listed
    // raises error 67.
    switch (modeCode) {
    case 1:
    case 12:
        return kAnalysisTypeMS;
    case 3:
        return kAnalysisTypeICR;
    case 4:
        return subCode == 0   ? kAnalysisTypeMS
               : subCode == 1 ? kAnalysisTypePastedDRIM
               : subCode == 2 ? kAnalysisTypeHEVA
                              : kAnalysisTypeUnknown;
    case 6:
        return kAnalysisTypeDRIMSegment;
    case 7:
    case 10:
        return kAnalysisTypeHEVA;
    default:
        throw CQADOContentException(67, __FILE__, __LINE__, "CKOrinUtil::GetAnalysisType");
    }
}

int CKOrinUtil::ToAcquisitionType(int analysisType, int subMode)
{
    switch (analysisType) {
    case kAnalysisTypeMS:
        // Only the MS type uses subMode, with 0 and 1 choosing its two acquisition types and any
        // other value unknown; the other analysis types ignore it.
        return subMode == 0 ? kAcquisitionTypeMS : subMode == 1 ? kAcquisitionTypeMSSubMode : kAcquisitionTypeUnknown;
    case kAnalysisTypeDRIMSegment:
        return kAcquisitionTypeDRIMSegment;
    case kAnalysisTypePastedDRIM:
        return kAcquisitionTypePastedDRIM;
    case kAnalysisTypeHEVA:
        return kAcquisitionTypeHEVA;
    case kAnalysisTypeICR:
        return kAcquisitionTypeICR;
    default:
        return kAcquisitionTypeUnknown;
    }
}

int CKOrinUtil::ToAnalysisType(int acquisitionType)
{
    // Both MS acquisition types map to MS, so ToAcquisitionType restores the submode type only
    // when it is passed subMode 1.
    switch (acquisitionType) {
    case kAcquisitionTypeMS:
    case kAcquisitionTypeMSSubMode:
        return kAnalysisTypeMS;
    case kAcquisitionTypeDRIMSegment:
        return kAnalysisTypeDRIMSegment;
    case kAcquisitionTypePastedDRIM:
        return kAnalysisTypePastedDRIM;
    case kAcquisitionTypeHEVA:
        return kAnalysisTypeHEVA;
    case kAcquisitionTypeICR:
        return kAnalysisTypeICR;
    case kAcquisitionTypeAny:
        return kAnalysisTypeAny;
    default:
        return kAnalysisTypeUnknown;
    }
}

int CKOrinUtil::ToSPTypeIndex(int analysisType)
{
    // MS, ICR and every other type not listed share index 0.
    switch (analysisType) {
    case kAnalysisTypePastedDRIM:
        return 1;
    case kAnalysisTypeHEVA:
        return 2;
    case kAnalysisTypeDRIMSegment:
        return 3;
    default:
        return 0;
    }
}

bool CKOrinUtil::IsSpectrumComplete(const std::string& spectrumDirectory)
{
    // Complete exactly when MissingSpectrumFile finds nothing.
    return !MissingSpectrumFile(spectrumDirectory);
}

std::optional<std::string> CKOrinUtil::MissingSpectrumFile(const std::string& spectrumDirectory)
{
    // Each directory is listed once for all its names (the paths of GetMParsPath and GetZParsPath), and only
    // whether something is there is asked (no lock is probed).
    const NoCaseDirectory spectrum(spectrumDirectory);
    // The five files are checked in the fixed order of `needed`; the first one missing is
    // returned, and later ones are not checked.
    const NoCaseDirectory processed(JoinPathNoCase(spectrum.Join(kDirWDAT), kDirProcessed));
    const std::pair<const NoCaseDirectory*, const std::string*> needed[] = {
        {&spectrum, &kFileTRN}, {&spectrum, &kFileMPARS}, {&spectrum, &kFileMVTAG},
        {&processed, &kFileK1}, {&processed, &kFileZPARS}};
    for (const auto& [folder, file] : needed) {
        if (IsMissingPath(folder->Join(*file))) {
            // Named as the writer stores it, in lower case.
            std::string name = (folder == &processed ? kDirWDAT + "/" + kDirProcessed + "/" : std::string()) + *file;
            ToLower(name);
            return name;
        }
    }
    return std::nullopt;
}

ZTL::GENERIC::CGuid CKOrinUtil::ComputeFileGuid(const std::string& path)
{
    // A path that is not a plain or read-only file, or that the digest cannot add, yields the
    // default-constructed guid; otherwise the guid is the digest of the file's content.
    ZTL::GENERIC::CGuid guid;
    const int status = GetPathStatus(path);
    if (status == kPathIsFile || status == kPathIsFileReadOnly) {
        ZTL::GENERIC::CFileDigest digest;
        if (digest.AddFile(path)) {
            digest.GetDigest(guid);
        }
    }
    return guid;
}

ZTL::GENERIC::CGuid CKOrinUtil::GetTrnGuid(const std::string& spectrumDirectory)
{
    return ComputeFileGuid(JoinPathNoCase(spectrumDirectory, kFileTRN));
}

ZTL::GENERIC::CGuid CKOrinUtil::GetZParsGuid(const std::string& spectrumDirectory)
{
    return ComputeFileGuid(GetZParsPath(spectrumDirectory));
}

void CKOrinUtil::CollectDRIMSegments(SpectrumDirectorySet& spectra, const std::string& firstSpectrumPath)
{
    // The segments stand beside the first spectrum in its folder, among the set's spectra as the search for them
    // found them (the folder above the first spectrum may lie outside the analysis' tree, which is not searched).
    const std::string first = NormalizePath(firstSpectrumPath);
    // The folder part keeps its trailing slash; a path without '/' gives the empty string, because
    // npos + 1 wraps to 0.
    const auto folderOf = [](const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); };
    const bool segments = std::any_of(spectra.begin(), spectra.end(), [&](const std::string& spectrum) {
        return folderOf(spectrum) == folderOf(first);
    });
    // Cleared before the check, so the set is empty whether or not the exception follows.
    spectra.clear();
    if (segments) {
        throw CQADOInputFileException(kUnreadableSpectrumKind, __FILE__, __LINE__, first,
                                      "holds a DRIM segment spectrum, the first of its file set: file sets of "
                                      "DRIM segments are not read");
    }
}

bool CKOrinUtil::GetTOFCalib(double& delay, double& dw, double& ml2, double& ml1, double& ml3,
                             const ParameterMap& map, bool processed)
{
    // Both DELAY and DW are needed; the masses are read even when they fail.
    const bool timing = GetDoubleFromMap(delay, Par::DELAY, map) && GetDoubleFromMap(dw, Par::DW, map);
    bool masses = false;
    // Unprocessed spectra try the raw mass keys first; if any of the three is missing, all three
    // are read again from the plain keys, so outputs may hold partial values when false is
    // returned.
    if (!processed) {
        masses = GetDoubleFromMap(ml2, Par::ML2_raw, map) && GetDoubleFromMap(ml1, Par::ML1_raw, map) &&
                 GetDoubleFromMap(ml3, Par::ML3_raw, map);
    }
    if (!masses) {
        masses = GetDoubleFromMap(ml2, Par::ML2, map) && GetDoubleFromMap(ml1, Par::ML1, map) &&
                 GetDoubleFromMap(ml3, Par::ML3, map);
    }
    return timing && masses;
}

bool CKOrinUtil::GetLinearCalib(double& first, double& step, const ParameterMap& map, const std::string& countKey,
                                bool processed)
{
    int count = 0;
    // A missing or unparseable count raises error 17 rather than returning false.
    if (!GetIntFromMap(count, countKey, map)) {
        throw CQADOContentException(17, __FILE__, __LINE__, "CKOrinUtil::GetLinearCalib");
    }
    double a = 0.0;
    double b = 0.0;
    bool read = false;
    if (!processed) {
        read = GetDoubleFromMap(a, Par::ML1_raw, map) && GetDoubleFromMap(b, Par::ML2_raw, map);
    }
    if (!read) {
        read = GetDoubleFromMap(a, Par::ML1, map) && GetDoubleFromMap(b, Par::ML2, map);
    }
    first = a;
    // The range ML1..ML2 is spread over count - 1 intervals: ML1 100, ML2 1100 and a count of 501
    // give a step of 2.0. first and step are assigned even when read is false.
    step = (b - a) / (static_cast<double>(count) - 1.0);
    return read;
}

bool CKOrinUtil::GetICRCalib(int& count, int& calmet, int& mode, bool& tilt, double& frLow, double& swH,
                             double& ml3, double& ml2, double& ml1, const ParameterMap& map,
                             const std::string& countKey)
{
    // Only the count is required; a missing one raises error 17.
    if (!GetIntFromMap(count, countKey, map)) {
        throw CQADOContentException(17, __FILE__, __LINE__, "CKOrinUtil::GetICRCalib");
    }
    // A missing or unparseable TILT means no tilt.
    if (!GetBoolFromMap(tilt, Par::TILT, map)) {
        tilt = false;
    }
    // MODE is preferred and DM is the fallback; mode keeps its incoming value when neither parses.
    if (!GetIntFromMap(mode, Par::MODE, map)) {
        GetIntFromMap(mode, Par::DM, map);
    }
    // Reading stops at the first missing value, leaving the outputs after it unset.
    return GetIntFromMap(calmet, Par::Calmet, map) && GetDoubleFromMap(frLow, Par::FR_low, map) &&
           GetDoubleFromMap(swH, Par::SW_h, map) && GetDoubleFromMap(ml3, Par::ML3, map) &&
           GetDoubleFromMap(ml2, Par::ML2, map) && GetDoubleFromMap(ml1, Par::ML1, map);
}

bool CKOrinUtil::GetPSDCalib(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                             const ParameterMap& map)
{
    int spcOrder = 0;
    int ocpOrder = 0;
    // All five values must be present; both arrays are then cut or padded to their order + 1
    // entries.
    if (!GetDoubleArrayFromMap(spc, Par::PSDSPC, map) || !GetDoubleArrayFromMap(ocp, Par::PSDOCP, map) ||
        !GetIntFromMap(spcOrder, Par::SPCOrd, map) || !GetIntFromMap(ocpOrder, Par::OCPOrd, map) ||
        !GetDoubleFromMap(calibrationParentMass, Par::CalPrnt, map)) {
        return false;
    }
    return ResizeToOrder(spc, spcOrder) && ResizeToOrder(ocp, ocpOrder);
}

bool CKOrinUtil::GetQPXCalib(std::vector<double>& coefficients, double& c0, double& c2, double& lowerBound,
                             double& upperBound, bool& use, const ParameterMap& map, int* completeOrder)
{
    // A correction that is switched off is not read: whatever its other values are, it changes no m/z value.
    if (!GetBoolFromMap(use, Par::QPXlUse, map) || !use) {
        return false;
    }
    int order = 0;
    // Any missing value returns false with the outputs partly written.
    if (!GetDoubleArrayFromMap(coefficients, Par::QPXal, map) || !GetIntFromMap(order, Par::QPXlOrd, map) ||
        !GetDoubleFromMap(c2, Par::Qpxgc2, map) || !GetDoubleFromMap(c0, Par::Qpxgc0, map) ||
        !GetDoubleFromMap(lowerBound, Par::QPXlBLo, map) || !GetDoubleFromMap(upperBound, Par::QPXlBHi, map)) {
        return false;
    }
    // The order is passed out before the bound check, so a caller that catches the exception below
    // still learns it.
    if (completeOrder != nullptr) {
        *completeOrder = order;
    }
    if (order > kMaxCalibrationOrder) {
        // A correction that cannot be applied is not left out silently: the m/z would be wrong without a word.
        throw CQADOCalibrationException(kQPXOrderTooLargeCode, __FILE__, __LINE__,
                                        "QPX correction of order " + std::to_string(order) + " (" + Par::QPXlOrd +
                                            "), more than the highest order applied, " +
                                            std::to_string(kMaxCalibrationOrder),
                                        kQPXOrderTooLargeDetail);
    }
    // An order below 1 returns false here.
    return ResizeToOrder(coefficients, order);
}

bool CKOrinUtil::ReadPSDCalibFile(std::vector<double>& coefficients, const std::string& path, const double& refFull,
                                  const double& urefl)
{
    std::string text;
    // A file whose extension is not kSpectrumTypePSD returns false without being read.
    return IsPSDCalibFile(path) &&
           ReadInputText(text, path, KorinInputKind::CalibrationFile, "CKOrinUtil::ReadPSDCalibFile") &&
           ReadPSDCalibText(coefficients, text, refFull, urefl);
}

bool CKOrinUtil::IsPSDCalibFile(const std::string& path)
{
    std::string extension = GetFileExtension(path);
    // Upper-cased first, so the extension matches in any case.
    ToUpper(extension);
    return extension == kSpectrumTypePSD;
}

bool CKOrinUtil::ReadPSDCalibText(std::vector<double>& coefficients, const std::string& text, const double& refFull,
                                  const double& urefl)
{
    std::istringstream in(text);
    ReadClassically(in);
    std::string firstWord;
    double voltage = 0.0;
    // The header is a word followed by a voltage that must match refFull within the tolerance.
    if (!(in >> firstWord >> voltage) || !Matches(voltage, refFull)) {
        return false;
    }
    // Blocks: n, n coefficients, a number, an integer, the reflector voltage. The coefficients are read one
    // by one, so a damaged count never sizes anything beyond what the file holds.
    for (;;) {
        // The loop ends only through a return; when the stream runs out, the count read fails.
        // Example: "X 2000 3 1.0 2.0 3.0 0.5 1 1800" with refFull 2000 and urefl 1800 yields {1.0,
        // 2.0, 3.0} and true.
        long long count = 0;
        if (!(in >> count) || count < 0) {
            return false;
        }
        std::vector<double> block;
        double value = 0.0;
        // A block with fewer values than its count stops at the failing read; the stream then
        // stays failed, so the next read returns false.
        for (long long i = 0; i < count && in >> value; ++i) {
            block.push_back(value);
        }
        // Each block replaces the output, so after a false return it holds the last block read.
        coefficients = std::move(block);
        double number = 0.0;
        long long integer = 0;
        double blockVoltage = 0.0;
        if (!(in >> number >> integer >> blockVoltage)) {
            return false;
        }
        // A block whose voltage does not match urefl is skipped and the next one is read.
        if (Matches(blockVoltage, urefl)) {
            return true;
        }
    }
}

bool CKOrinUtil::ReadDRIMCalibXML(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                                  const double& refFull, const std::string& path)
{
    std::string text;
    return ReadInputText(text, path, KorinInputKind::CalibrationFile, "CKOrinUtil::ReadDRIMCalibXML") &&
           ReadDRIMCalibText(spc, ocp, calibrationParentMass, refFull, text);
}

bool CKOrinUtil::ReadDRIMCalibText(std::vector<double>& spc, std::vector<double>& ocp, double& calibrationParentMass,
                                   const double& refFull, const std::string& text)
{
    CXMLDRIMCalib document;
    try {
        if (!document.LoadText(text)) {
            return false;
        }
    } catch (const std::bad_cast&) {
        return false;  // a constant that is no number: the document is of no use
    }
    // Starts at -1.0, so if GetSecondConstant leaves it unset the match fails unless refFull
    // itself lies within tolerance of -1.0.
    double voltage = -1.0;
    document.GetSecondConstant(voltage);
    if (!Matches(voltage, refFull)) {
        return false;
    }
    calibrationParentMass = -1.0;
    const bool mass = document.GetFirstConstant(calibrationParentMass);
    // All three are read without short-circuiting, so spc and ocp are filled even when the mass is
    // missing.
    const bool spcRead = document.GetSPCCalibrationConstants(spc);
    const bool ocpRead = document.GetOCPCalibrationConstants(ocp);
    return mass && spcRead && ocpRead;
}

void CKOrinUtil::ReadRawYData(std::vector<std::int32_t>& values, int fileHandle, int count, bool littleEndian)
{
    // An empty path leaves the file name out of the short-read message.
    ReadRawYDataFrom(values, fileHandle, count, littleEndian, std::string());
}

namespace {

void ReadRawYDataFrom(std::vector<std::int32_t>& values, int fileHandle, int count, bool littleEndian,
                      const std::string& path)
{
    // A count below 1 yields an empty vector without reading.
    if (count < 1) {
        values.clear();
        return;
    }
    // Computed in 64 bits, so a count of 600000000 gives 2400000000 bytes without overflowing int.
    const std::int64_t expected = static_cast<std::int64_t>(count) * 4;
    struct stat info {};
    // For a regular file the bytes left after the current position are checked up front, so a
    // short file fails before any read, and a position past the end counts as 0 available. Handles
    // that are not regular files skip this and rely on the loop.
    if (::fstat(fileHandle, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t position = ::lseek(fileHandle, 0, SEEK_CUR);
        const std::int64_t available =
            position < 0 || position > info.st_size ? 0 : static_cast<std::int64_t>(info.st_size - position);
        if (available < expected) {
            ThrowShortRead(expected, available, path);
        }
    }
    // Read in pieces: the buffer never grows beyond what the file delivers.
    std::vector<std::uint8_t> bytes;
    // 64 KiB on the stack per call; each read asks for at most this much or what is still missing.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const std::int64_t missing = expected - static_cast<std::int64_t>(bytes.size());
        if (missing == 0) {
            break;
        }
        const ssize_t got = ::read(fileHandle, chunk, static_cast<std::size_t>(std::min<std::int64_t>(missing, sizeof(chunk))));
        // Interrupted reads are retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file or an error reports the bytes gathered so far.
        if (got <= 0) {
            ThrowShortRead(expected, static_cast<std::int64_t>(bytes.size()), path);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Decoding starts only once every byte has arrived, so on any exception the output vector is
    // left as it was. Example: bytes 01 00 00 00 give 1 little-endian and 16777216 big-endian.
    values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t* word = bytes.data() + 4 * i;
        values[i] = littleEndian ? ZTL::GENERIC::DecodeLittleEndian<std::int32_t>(word)
                                 : ZTL::GENERIC::DecodeBigEndian<std::int32_t>(word);
    }
}

}  // namespace

namespace {

/// The error of the data file `path` that is no regular file (`notRegular`) or does not open with the system's error
/// `error`: a file that is missing, or a process out of descriptors ("Too many open files").
[[noreturn]] void RaiseRawDataNotOpened(const std::string& path, bool notRegular, int error)
{
    // Error 98, whose message ends in "not a regular file" or the system's text for the error.
    CQADOFileException notOpened(98, __FILE__, __LINE__, path,
                                 std::string("CKOrinUtil::ReadRawYData: ") +
                                     (notRegular ? "not a regular file" : std::strerror(error)));
    // No system error is stored when the path exists but is not a regular file.
    notOpened.SetSystemError(notRegular ? 0 : error);
    throw notOpened;
}

/// The data file `path` opened for reading; raises as CKOrinUtil::ReadRawYData says.
FileDescriptor OpenRawData(const std::string& path)
{
    // A FIFO or device in place of the data file is refused instead of being waited on.
    NoteInputOpen(path);
    // notRegular, an output of OpenRegularFile, chooses the message, and errno is taken right
    // after the failed open.
    bool notRegular = false;
    FileDescriptor file(ZTL::GENERIC::detail::OpenRegularFile(path.c_str(), O_RDONLY, notRegular));
    if (file.Get() < 0) {
        RaiseRawDataNotOpened(path, notRegular, errno);
    }
    return file;
}

}  // namespace

void CKOrinUtil::ReadRawYData(std::vector<std::int32_t>& values, const std::string& path, int count,
                              bool littleEndian)
{
    // Held for the whole read, which starts at the beginning of the newly opened file.
    const FileDescriptor file = OpenRawData(path);
    ReadRawYDataFrom(values, file.Get(), count, littleEndian, path);
}

void CKOrinUtil::CheckRawYData(const std::string& path, int count)
{
    // Asked of the file's status (two calls, no open): what the read will find, where nothing changes the file
    // meanwhile; the read still judges what it reads.
    struct stat info {};
    // Every failure goes through RaiseRawDataNotOpened: stat and access failures with errno, and a
    // non-regular path with no system error.
    if (platform::StatInput(path, info) != 0) {
        RaiseRawDataNotOpened(path, false, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        RaiseRawDataNotOpened(path, true, 0);
    }
    if (platform::AccessInput(path, R_OK) != 0) {
        RaiseRawDataNotOpened(path, false, errno);
    }
    // Unlike the read, the whole file size is compared, not what lies after a position; a count
    // below 1 makes expected zero or less, which always passes.
    const std::int64_t expected = static_cast<std::int64_t>(count) * 4;
    if (info.st_size < expected) {
        ThrowShortRead(expected, info.st_size, path);
    }
}

}  // namespace KVRA::QADO::KORIN
