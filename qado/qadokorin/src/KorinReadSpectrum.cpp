#include "qadokorin/KorinReadSpectrum.h"

#include "KorinParameterText.h"
#include "KorinSpectrumFaults.h"
#include "KorinText.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/SpectrumTypeKey.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinNames.h"

#include "calibration/CalibrationFailure.h"
#include "calibration/ICalibrationTransformatorFactory.h"
#include "calibration/TransformatorFactories.h"
#include "platform/InputFolders.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace KVRA::QADO::KORIN {

namespace {

constexpr int kNoCalibration = 5;
constexpr int kLinearAxis = 4;
const std::string kNilGuidText{"00000000-0000-0000-0000-000000000000"};

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

/// Code of the error for a calibration text ("VLQCal") that does not read: the spectrum has no calibration.
constexpr int kUnreadableCalibrationText = 64;

/// The value text of a parameter without the blanks and line ends around it.
std::string TrimmedValue(std::string text)
{
    TrimWhitespace(text);
    return text;
}

/// The constants of a time-of-flight calibration, as a spectrum's parameters name them.
const std::initializer_list<const std::string*> kTofConstants = {&Par::DELAY, &Par::DW, &Par::ML1, &Par::ML2,
                                                                  &Par::ML3};

[[noreturn]] void RaiseCalibration(int code, const std::string& message, int detail)
{
    throw CQADOCalibrationException(code, __FILE__, __LINE__, message, detail);
}

/// The value of a typed parameter from its raw text, converted as the parameter lists of the documents take it (the
/// number at its start).
bool ConvertValue(std::int32_t& value, const std::string& key, const ParameterMap& map)
{
    int read = 0;
    if (!CKOrinUtil::ParseInt(read, map.at(key))) {
        return false;
    }
    value = read;
    return true;
}
bool ConvertValue(double& value, const std::string& key, const ParameterMap& map)
{
    return CKOrinUtil::ParseDouble(value, map.at(key));
}
bool ConvertValue(std::string& value, const std::string& key, const ParameterMap& map)
{
    return CKOrinUtil::StripAngleBrackets(value, map.at(key));
}
template <class T>
bool ConvertValue(std::vector<T>& value, const std::string& key, const ParameterMap& map)
{
    return ParseArrayText(value, map.at(key));
}

/// The calibration constants of an ICR spectrum.
struct ICRConstants {
    int count = 0;
    int calmet = 0;
    int mode = 0;
    bool tilt = false;
    double frLow = 0.0;
    double swH = 0.0;
    double ml3 = -1.0;
    double ml2 = -1.0;
    double ml1 = -1.0;

    /// False when a constant is missing; a missing point count raises CQADOContentException 17.
    bool Read(const ParameterMap& map)
    {
        return CKOrinUtil::GetICRCalib(count, calmet, mode, tilt, frLow, swH, ml3, ml2, ml1, map, Par::SI);
    }

    /// The last usable index; mode 1 keeps the part of the frequency grid above "FR_low".
    int LastIndex() const
    {
        if (mode != 1) {
            return count - 1;
        }
        const double last = (swH - frLow) / swH * (static_cast<double>(count) - 1.0);
        if (swH == 0.0 || !std::isfinite(last) || last < 0.0 ||
            last >= static_cast<double>(std::numeric_limits<int>::max())) {
            RaiseCalibration(23, "calibration constants not found: ICR", 3);
        }
        return static_cast<int>(last);
    }
};

/// The names of the components of `path` (empty and "." ones left out).
std::vector<std::string_view> ComponentsOf(std::string_view path)
{
    std::vector<std::string_view> components;
    for (std::size_t begin = 0; begin < path.size();) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        const std::string_view component = path.substr(begin, slash - begin);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        begin = slash + 1;
    }
    return components;
}

/// Whether `folder` is one that a tree with the spectrum directory `own`, and `directories` where given, is made of:
/// a spectrum directory, its "wdat" or "wdat/1" (in any letter case), or a folder on the way down to one.
bool IsTreeFolder(const std::string& folder, const std::string& own, const std::vector<std::string>* directories)
{
    const std::vector<std::string_view> path = ComponentsOf(folder);
    const auto madeOf = [&path](const std::string& directory) {
        const std::vector<std::string_view> spectrum = ComponentsOf(directory);
        const std::size_t shared = std::min(path.size(), spectrum.size());
        if (!std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(shared), spectrum.begin())) {
            return false;
        }
        const std::size_t below = path.size() - shared;
        return below == 0 || (below <= 2 && platform::EqualsNoCase(path[shared], kDirWDAT) &&
                              (below == 1 || path[shared + 1] == kDirProcessed));
    };
    return madeOf(own) || (directories != nullptr && std::any_of(directories->begin(), directories->end(), madeOf));
}

/// The calibration file `named` that a spectrum's "DRIMCal" parameter names in `parameterFile` (as it was read: its
/// owner and type are those of the descriptor its text came through), reached as a link in the spectrum's folder
/// would be (platform::NamedInput): a relative name from the spectrum's folder, whatever the working folder; a name
/// outside the analysis folder only where no other account could have written it. Where it is not read, why, read on
/// from its name; where only write bits refused it, with the files and folders others may write and the mend.
platform::NamedFile ReachCalibrationFile(const std::string& named, const std::string& spectrumDirectory,
                                         const ParameterFileRead& parameterFile)
{
    platform::NamedFile file = platform::NamedInput(
        spectrumDirectory, {parameterFile.path, parameterFile.owner, parameterFile.mode}, NormalizePath(named));
    if (!file.openToOthers.empty()) {
        std::string which;
        for (const auto& [path, mode] : file.openToOthers) {
            char octal[16];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
            which += (which.empty() ? "" : ", ") + path + " has mode " + octal;
        }
        file.refused += " (" + which +
                        ": remove the group and other write bits on the way, or keep the calibration file inside the "
                        "set)";
    }
    return file;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------------------

namespace {

/// The parameters of the spectrum, from what the tree read before when its files are given.
std::shared_ptr<const KorinSpectrumParameters> LoadParameters(const CKorinWriteSpectrum& spectrum,
                                                              const KorinInputsCachePtr& files)
{
    if (files) {
        return files->LoadSpectrum(spectrum);
    }
    KorinSpectrumInputs own;
    return LoadSpectrumParameters(spectrum, own);
}

/// The parameter file of the spectrum (its normalised directory and kind) whose value of `key` the spectrum uses, as
/// it was read when its parameters were loaded (`sources`), or the file of the kind's own parameters ("mpars" or
/// "zpars") when none holds it. Nothing is read again.
const std::string& ParameterFileOf(const std::string& directory, int kind, const ParameterSources& sources,
                                   const std::string& key, std::string& own)
{
    if (const ParameterFileRead* file = sources.Of(key)) {
        return file->path;
    }
    own = kind == kSpectrumKindProcessed ? CKOrinUtil::GetZParsPath(directory) : CKOrinUtil::GetMParsPath(directory);
    return own;
}

/// CQADOInputFileException 17 naming `file`: the parameters `map` hold no whole number `key` (what it means to the
/// spectrum: `meaning`).
[[noreturn]] void RaiseNoWholeNumber(const ParameterMap& map, const std::string& key, const std::string& meaning,
                                     const std::string& file)
{
    const auto found = map.find(key);
    throw CQADOInputFileException(17, __FILE__, __LINE__, file,
                                  found == map.end() ? "holds no " + meaning + " " + key
                                                     : "holds the " + meaning + " " + key + "= " +
                                                           TrimmedValue(found->second) + ", which is no whole number");
}

/// CQADOInputFileException 288 naming `file`: its point count `key` is `count`, below one.
[[noreturn]] void RaiseNoPoints(const std::string& key, int count, const std::string& file)
{
    throw CQADOInputFileException(288, __FILE__, __LINE__, file,
                                  "holds the point count " + key + "= " + std::to_string(count) +
                                      ": a spectrum needs at least one point");
}

/// An integer parameter of the map, when it is there and a whole number as a whole (a garbled one is none).
std::optional<int> IntOf(const std::string& key, const ParameterMap& map)
{
    const auto found = map.find(key);
    int value = 0;
    if (found == map.end() || ReadWholeInt(value, found->second) != WholeValue::Read) {
        return std::nullopt;
    }
    return value;
}

/// Makes the core of a spectrum from its parameters: its files, its calibration and the values it answers with.
class SpectrumBuilder {
public:
    SpectrumBuilder(const KorinSpectrumParameters& loaded, int analysisType, int kind, KorinSpectrumCore& core)
        : m_loaded(loaded),
          m_parameters(loaded.map),
          m_analysisType(analysisType),
          m_kind(kind),
          m_core(core),
          m_calibrationMode(core.calibrationMode),
          m_calibration(core.calibration),
          m_lastIndex(core.lastIndex)
    {
    }

    /// `files`: the tree's, through which a warning that every spectrum of the set would give is given once. A value
    /// the spectrum is computed from that is garbled raises CQADOInputFileException 17 naming it and its file.
    void Build(const CKorinWriteSpectrum& spectrum, KorinSpectrumInputs& inputs,
               const KorinInputsCachePtr& files);

private:
    void BuildParts(const CKorinWriteSpectrum& spectrum, KorinSpectrumInputs& inputs,
                    const KorinInputsCachePtr& files);
    bool ReadQPXCorrection(QPXCorrectionSet& qpx, const KorinInputsCachePtr& files) const;
    void BuildCalibration(const QPXCorrectionSet* qpx);
    /// BuildCalibration; a failure that means the spectrum's calibration cannot be made from its files is raised
    /// again as it was, with why nested in it (KorinInputsCache::LeftOut).
    void BuildCalibrationOrSayWhy(const QPXCorrectionSet* qpx);
    /// The words that say why a calibration whose constant set `set` lacks some of `keys` is not made.
    std::string WithoutConstants(std::initializer_list<const std::string*> keys, const std::string& set) const;
    void TakeParameterValues();
    /// What reading the spectrum's data takes, found before the spectrum is handed out: its byte order, point count
    /// (at least one) and scaling exponent, and a data file that holds as many values. Raises as that reading would.
    void CheckData() const;
    bool Text(std::string& text, const std::string& key) const;
    int GetNumberOfSpecDataPoints() const;
    /// The whole number `key` (what it means to the spectrum: `meaning`); missing or no whole number:
    /// CQADOInputFileException 17 naming the parameter file.
    int WholeNumber(const std::string& key, const std::string& meaning) const;
    std::string FileOf(const std::string& key) const;

    const KorinSpectrumParameters& m_loaded;
    const ParameterMap& m_parameters;
    int m_analysisType;
    int m_kind;
    KorinSpectrumCore& m_core;
    int& m_calibrationMode;
    kvra::calibration::ICalibrationTransformatorPtr& m_calibration;
    int& m_lastIndex;
    /// Why the calibration is not made, where BuildCalibration knows more than its error says.
    std::string m_notMade;
    /// The spectrum directories of the tree the spectrum belongs to (its own alone where it was made without one).
    std::shared_ptr<const std::vector<std::string>> m_treeDirectories;
};

bool SpectrumBuilder::Text(std::string& text, const std::string& key) const
{
    const auto found = m_parameters.find(key);
    return found != m_parameters.end() && CKOrinUtil::StripAngleBrackets(text, found->second);
}

int SpectrumBuilder::GetNumberOfSpecDataPoints() const
{
    return WholeNumber(m_core.pointCountName, "point count");
}

int SpectrumBuilder::WholeNumber(const std::string& key, const std::string& meaning) const
{
    const std::optional<int> value = IntOf(key, m_parameters);
    if (!value) {
        RaiseNoWholeNumber(m_parameters, key, meaning, FileOf(key));
    }
    return *value;
}

std::string SpectrumBuilder::FileOf(const std::string& key) const
{
    std::string own;
    return ParameterFileOf(m_core.directory, m_kind, m_loaded.sources, key, own);
}

void SpectrumBuilder::Build(const CKorinWriteSpectrum& spectrum, KorinSpectrumInputs& inputs,
                            const KorinInputsCachePtr& files)
{
    try {
        BuildParts(spectrum, inputs, files);
    } catch (const GarbledParameterValue& garbled) {
        // Named as a value that is missing or no number is: with the file that holds it.
        const std::string& key = garbled.GetKey();
        const char* meaning = key == m_core.pointCountName || key == Par::TD ? "point count " : "calibration constant ";
        throw CQADOInputFileException(garbled.GetCode(), __FILE__, __LINE__, FileOf(key),
                                      "holds the " + (meaning + garbled.GetMessage()));
    }
}

void SpectrumBuilder::BuildParts(const CKorinWriteSpectrum& spectrum, KorinSpectrumInputs& inputs,
                                 const KorinInputsCachePtr& files)
{
    const bool icr = m_analysisType == kAnalysisTypeICR;
    m_core.directory = spectrum.GetPath();
    m_core.pointCountName = icr ? Par::SI : m_loaded.countName;
    m_core.byteOrderName = icr ? Par::BYTORDP : m_loaded.byteOrderName;
    m_core.exponentName = icr ? Par::NC_proc : m_loaded.exponentName;
    std::string markerFile;
    spectrum.GetFilePaths(m_core.dataFile, markerFile, m_core.peakListFile);
    if (icr) {
        m_core.processedFile =
            JoinPathNoCase(JoinPathNoCase(JoinPathNoCase(m_core.directory, kDirWDAT), kDirProcessed), kFileK1);
    }

    // The marker decides the calibration (a linear axis for "PSD"): one that is there but does not read makes no
    // spectrum.
    std::string marker;
    inputs.ReadFirstLine(marker, markerFile);
    if (inputs.OpenError(markerFile) != 0) {
        inputs.RaiseNotOpened(markerFile, "CKOrinUtil::ReadFirstLine");
    }
    const bool psdMarker = UpperCase(marker) == kSpectrumTypePSD;
    if (m_analysisType == kAnalysisTypePastedDRIM || psdMarker) {
        m_calibrationMode = kLinearAxis;
    }

    std::string calibrationText;
    const auto stored = m_parameters.find(Par::VLQCal);
    if (stored != m_parameters.end() && CKOrinUtil::StripAngleBrackets(calibrationText, stored->second) &&
        !calibrationText.empty()) {
        try {
            m_calibration = InternalTransformatorRegistry::GetFactory()->DeserializeFromString(calibrationText);
        } catch (const std::exception& error) {
            // Only what the text holds makes it unreadable: out of memory while it is read ends the conversion.
            if (!IsFaultOfSpectrumFiles(std::current_exception())) {
                throw;
            }
            throw CQADOInputFileException(kUnreadableCalibrationText, __FILE__, __LINE__, FileOf(Par::VLQCal),
                                          "holds a calibration text " + Par::VLQCal +
                                              " that does not read: " + WithoutFunctionName(error.what()));
        }
        m_calibrationMode = m_calibration ? m_calibration->GetCalibrationStrategy() : kNoCalibration;
        if (icr) {
            // The text holds the transformator only: the usable points follow the parameters, as they do for a
            // calibration built from the constants, or else the point count.
            ICRConstants constants;
            const int count = GetNumberOfSpecDataPoints();
            m_lastIndex = constants.Read(m_parameters) ? constants.LastIndex() : count - 1;
        }
    } else {
        // An ICR calibration takes no QPX correction.
        QPXCorrectionSet qpx;
        const bool complete = !icr && ReadQPXCorrection(qpx, files);
        m_treeDirectories = files ? files->Directories() : nullptr;
        BuildCalibrationOrSayWhy(complete ? &qpx : nullptr);
    }

    const int peakListStatus = m_core.peakListFile.empty() ? kPathMissing : GetPathStatus(m_core.peakListFile);
    m_core.peakListReadable = peakListStatus == kPathIsFile || peakListStatus == kPathIsFileReadOnly;
    TakeParameterValues();
    if (files) {
        // A spectrum of a tree is made whole or not at all: what its data take is found now, so that a spectrum whose
        // files cannot give them is left out where it is made (MakeUnlessLeftOut), not where its data are written.
        CheckData();
    }
}

void SpectrumBuilder::CheckData() const
{
    // The values as TakeParameterValues read them; the errors those of reading the data.
    const auto wholeNumber = [&](const std::optional<int>& value, const std::string& key, const char* meaning) {
        if (!value) {
            RaiseNoWholeNumber(m_parameters, key, meaning, FileOf(key));
        }
        return *value;
    };
    wholeNumber(m_core.byteOrder, m_core.byteOrderName, "byte order");
    const int count = wholeNumber(m_core.pointCount, m_core.pointCountName, "point count");
    if (count < 1) {
        RaiseNoPoints(m_core.pointCountName, count, FileOf(m_core.pointCountName));
    }
    wholeNumber(m_core.exponent, m_core.exponentName, "scaling exponent");
    CKOrinUtil::CheckRawYData(m_analysisType == kAnalysisTypeICR ? m_core.processedFile : m_core.dataFile, count);
}

void SpectrumBuilder::TakeParameterValues()
{
    const bool icr = m_analysisType == kAnalysisTypeICR;
    m_core.pointCount = IntOf(m_core.pointCountName, m_parameters);
    m_core.byteOrder = IntOf(m_core.byteOrderName, m_parameters);
    m_core.exponent = IntOf(m_core.exponentName, m_parameters);

    std::string text;
    if (!icr) {
        if (Text(text, Par::POLARI) && (text == "0" || text == "1")) {
            m_core.polarity = text == "0" ? 1 : 0;
            m_core.polarityStatus = Available::Yes;
        }
    } else {
        double voltage = 0.0;
        if (Text(text, Par::HVO)) {
            ReadFirst(text, voltage);
        }
        if (voltage != 0.0) {
            m_core.polarity = voltage < 0.0 ? 0 : 1;
            m_core.polarityStatus = Available::Yes;
        }
    }

    if (Text(text, Par::Parent) && m_analysisType != kAnalysisTypeMS) {
        const double parent = std::atof(text.c_str());
        if (parent != 0.0) {
            m_core.parentMass = parent;
        }
    }
    m_core.dataType = Text(text, Par::DataTyp) ? std::atoi(text.c_str()) : 0;
    m_core.operation = Text(text, Par::AQOP_m) ? std::atoi(text.c_str()) : 0;
}

bool SpectrumBuilder::ReadQPXCorrection(QPXCorrectionSet& qpx, const KorinInputsCachePtr& files) const
{
    int order = 1;
    try {
        if (CKOrinUtil::GetQPXCalib(qpx.coefficients, qpx.c0, qpx.c2, qpx.lowerBound, qpx.upperBound, qpx.use,
                                    m_parameters, &order)) {
            return true;
        }
    } catch (const CQADOCalibrationException& error) {
        // A correction that is switched on and cannot be applied: the same error, naming the file that holds it.
        throw CQADOInputFileException(error.GetCode(), __FILE__, __LINE__, FileOf(Par::QPXlOrd),
                                      "holds a " + error.GetMessage());
    }
    // A complete set switched on with an order below 1: there is no such correction, and the m/z values stay as
    // they are. That is said when the set holds a correction that is lost so (the writer stores order 0 with zero
    // coefficients for none); many spectra of a set would say so alike, so the set says it once.
    const bool correctionLost = std::any_of(qpx.coefficients.begin(), qpx.coefficients.end(),
                                            [](double coefficient) { return coefficient != 0.0; });
    if (order < 1 && correctionLost && (!files || files->FirstTime(Par::QPXlOrd))) {
        QADOLog::Log(DescribeFileProblem(FileOf(Par::QPXlOrd),
                                         "switches the QPX correction on (" + Par::QPXlUse + "= yes) with order " +
                                             std::to_string(order) + " (" + Par::QPXlOrd +
                                             "), but a correction needs an order of at least 1: the m/z values are "
                                             "not corrected (said once for the file set)"),
                     kQADOLogWarning);
    }
    return false;
}

void SpectrumBuilder::BuildCalibration(const QPXCorrectionSet* qpx)
{
    const bool processed = m_kind == kSpectrumKindProcessed;
    if (m_calibrationMode == kLinearAxis || m_analysisType == kAnalysisTypePastedDRIM) {
        double first = 0.0;
        double step = 0.0;
        WholeNumber(Par::TD, "point count");
        if (!CKOrinUtil::GetLinearCalib(first, step, m_parameters, Par::TD, processed)) {
            m_notMade = WithoutConstants({&Par::ML1, &Par::ML2}, "TOF drim pasted");
            RaiseCalibration(21, "calibration constants not found: TOF drim pasted", 4);
        }
        m_calibration = CreateLinearTransformator(first, step, qpx);
        m_calibrationMode = kLinearAxis;
        return;
    }

    double delay = -1.0;
    double dw = -1.0;
    double ml2 = -1.0;
    double ml1 = -1.0;
    double ml3 = -1.0;
    switch (m_analysisType) {
    case kAnalysisTypeMS:
        if (!CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, m_parameters, processed)) {
            m_notMade = WithoutConstants(kTofConstants, "TOF linear/reflector");
            RaiseCalibration(19, "calibration constants not found: TOF linear/reflector", 1);
        }
        m_calibration = CreateTOFTransformator(delay, dw, ml2, ml1, ml3, qpx);
        break;
    case kAnalysisTypeDRIMSegment: {
        if (!CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, m_parameters, processed)) {
            m_notMade = WithoutConstants(kTofConstants, "TOF drim");
            RaiseCalibration(20, "calibration constants not found: TOF drim", 6);
        }
        const int count = GetNumberOfSpecDataPoints();
        double refFull = 0.0;
        double urefl = 0.0;
        double parent = 0.0;
        if (!CKOrinUtil::GetDoubleFromMap(refFull, Par::RefFull, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(urefl, Par::Urefl, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(parent, Par::Parent, m_parameters)) {
            m_notMade = WithoutConstants({&Par::RefFull, &Par::Urefl, &Par::Parent}, "DRIM segment");
            CreatePsdClassicTransformator({});
        }
        std::vector<double> spc;
        std::vector<double> ocp;
        double calibrationParent = 0.0;
        if (CKOrinUtil::GetPSDCalib(spc, ocp, calibrationParent, m_parameters)) {
            m_calibration = CreatePSDTransformator(delay, dw, ml2, ml1, ml3, refFull, urefl, parent,
                                                   calibrationParent, count, spc, ocp, qpx);
            break;
        }
        std::string calibrationFile;
        const auto named = m_parameters.find(Par::DRIMCal);
        if (named == m_parameters.end() || !CKOrinUtil::StripAngleBrackets(calibrationFile, named->second) ||
            calibrationFile.empty()) {
            m_notMade = " without PSD calibration constants (" + Par::PSDSPC + ", " + Par::PSDOCP + ", " +
                        Par::SPCOrd + ", " + Par::OCPOrd + ", " + Par::CalPrnt + ") and without a calibration file (" +
                        Par::DRIMCal + ") in " + FileOf(Par::DRIMCal) +
                        ": its calibration would be a classic PSD calibration, which is not supported";
            CreatePsdClassicTransformator({});
        }
        const std::string namedBy = FileOf(Par::DRIMCal);
        const ParameterFileRead* naming = m_loaded.sources.Of(Par::DRIMCal);
        const platform::NamedFile reached = ReachCalibrationFile(
            calibrationFile, m_core.directory, naming != nullptr ? *naming : ParameterFileRead{namedBy});
        // An absolute name is said as the parameter gives it, a relative one as the path it is read by.
        const std::string said = calibrationFile.front() == '/' ? NormalizePath(calibrationFile) : reached.path;
        const std::string whose = " whose calibration file " + said + ", which " + namedBy + " names (" +
                                  Par::DRIMCal + "), ";
        if (!reached.refused.empty()) {
            // Refused by the rules for what the spectrum's own files name: the spectrum is left out, nothing else.
            m_notMade = whose + reached.refused;
            CreatePsdClassicTransformator({});
        }
        calibrationFile = reached.path;
        // Opened once, through the folders held, and both kinds read from what that one open read: nothing is asked
        // of the file by its name before or after. A link met where a folder of the tree stood is the tree's.
        const NamedFileRead file = CKOrinUtil::ReadNamedFile(calibrationFile, [this](const std::string& folder) {
            return IsTreeFolder(folder, m_core.directory, m_treeDirectories.get());
        });
        if (!file.problem.empty()) {
            m_notMade = whose + file.problem;
            CreatePsdClassicTransformator({});
        }
        std::vector<double> classic;
        if (CKOrinUtil::IsPSDCalibFile(calibrationFile) &&
            CKOrinUtil::ReadPSDCalibText(classic, file.text, refFull, urefl)) {
            m_notMade = whose + "holds a classic PSD calibration, which is not supported";
            CreatePsdClassicTransformator(classic);
        }
        if (CKOrinUtil::ReadDRIMCalibText(spc, ocp, calibrationParent, refFull, file.text)) {
            m_calibration = CreatePSDTransformator(delay, dw, ml2, ml1, ml3, refFull, urefl, parent,
                                                   calibrationParent, count, spc, ocp, qpx);
            break;
        }
        m_notMade = whose + "holds no DRIM calibration for its " + Par::RefFull + "= " +
                    TrimmedValue(m_parameters.at(Par::RefFull));
        CreatePsdClassicTransformator({});
    }
    case kAnalysisTypeHEVA: {
        if (!CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, m_parameters, processed)) {
            m_notMade = WithoutConstants(kTofConstants, "TOF linear/reflector");
            RaiseCalibration(19, "calibration constants not found: TOF linear/reflector", 7);
        }
        const int count = GetNumberOfSpecDataPoints();
        double parent = 0.0;
        double hevaTime = 0.0;
        std::vector<double> coefficients;
        int order = 0;
        double calibrationParent = 0.0;
        double lowerTime = 0.0;
        double upperTime = 0.0;
        if (!CKOrinUtil::GetDoubleFromMap(parent, Par::Parent, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(hevaTime, Par::THvaCor, m_parameters) ||
            !CKOrinUtil::GetDoubleArrayFromMap(coefficients, Par::HvaCal, m_parameters) ||
            !CKOrinUtil::GetIntFromMap(order, Par::HvaOrd, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(calibrationParent, Par::CalPrnt, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(lowerTime, Par::HvaBLo, m_parameters) ||
            !CKOrinUtil::GetDoubleFromMap(upperTime, Par::HvaBHi, m_parameters) || order < 0 ||
            order > kMaxCalibrationOrder) {
            m_notMade = WithoutConstants({&Par::Parent, &Par::THvaCor, &Par::HvaCal, &Par::HvaOrd, &Par::CalPrnt,
                                          &Par::HvaBLo, &Par::HvaBHi},
                                         "TOF heva");
            RaiseCalibration(22, "calibration constants not found: TOF heva", 7);
        }
        coefficients.resize(static_cast<std::size_t>(order) + 1, 0.0);
        m_calibration = CreateHEVATransformator(delay, dw, ml2, ml1, ml3, parent, hevaTime, coefficients,
                                                calibrationParent, lowerTime, upperTime, count, qpx);
        break;
    }
    case kAnalysisTypeICR: {
        ICRConstants icr;
        GetNumberOfSpecDataPoints();  // named with its file when it is missing or no whole number
        if (!icr.Read(m_parameters)) {
            m_notMade = WithoutConstants({&Par::Calmet, &Par::FR_low, &Par::SW_h, &Par::ML3, &Par::ML2, &Par::ML1},
                                         "ICR");
            RaiseCalibration(23, "calibration constants not found: ICR", 3);
        }
        const int lastIndex = icr.LastIndex();
        m_calibration = CreateICRTransformator(icr.count, icr.calmet, icr.mode, icr.tilt, icr.frLow, icr.swH,
                                               icr.ml3, icr.ml2, icr.ml1);
        m_lastIndex = lastIndex;
        break;
    }
    default:
        throw CQADOContentException(4, __FILE__, __LINE__, "CKorinReadSpectrum::GetCalibConstantsHelper");
    }
    m_calibrationMode = m_calibration ? m_calibration->GetCalibrationStrategy() : kNoCalibration;
}

void SpectrumBuilder::BuildCalibrationOrSayWhy(const QPXCorrectionSet* qpx)
{
    // What the spectrum's own files describe and cannot be made into a calibration: constants a family needs that are
    // missing, a DRIM calibration file that is not there, a classic PSD calibration, constants the calibration library
    // does not take. Any other failure (a file that does not read, out of memory) is none.
    try {
        BuildCalibration(qpx);
    } catch (const std::exception& error) {
        const auto* calibration = dynamic_cast<const CQADOCalibrationException*>(&error);
        if (calibration == nullptr && (dynamic_cast<const CQADOBaseException*>(&error) != nullptr ||
                                       !kvra::calibration::IsCalibrationFailure(std::current_exception()))) {
            throw;
        }
        const std::string cause = calibration != nullptr ? calibration->GetMessage() : std::string(error.what());
        const std::string why =
            (m_notMade.empty() ? " whose calibration constants make no calibration (" + WithoutFunctionName(cause) + ")"
                               : m_notMade) +
            ": not converted";
        // The error as it was (a std::runtime_error "PsdClassic not supported" stays one), why nested in it.
        try {
            throw KorinInputsCache::LeftOut{m_core.directory, why};
        } catch (...) {
            if (calibration != nullptr) {
                std::throw_with_nested(*calibration);
            }
            if (dynamic_cast<const std::runtime_error*>(&error) != nullptr) {
                std::throw_with_nested(std::runtime_error(error.what()));
            }
            std::throw_with_nested(std::logic_error(error.what()));
        }
    }
}

std::string SpectrumBuilder::WithoutConstants(std::initializer_list<const std::string*> keys,
                                              const std::string& set) const
{
    std::string missing;
    std::size_t count = 0;
    for (const std::string* key : keys) {
        // Read as the calibration reads them: a garbled one is named as such (GarbledParameterValue).
        double number = 0.0;
        std::vector<double> numbers;
        const bool read = *key == Par::HvaCal ? CKOrinUtil::GetDoubleArrayFromMap(numbers, *key, m_parameters)
                                              : CKOrinUtil::GetDoubleFromMap(number, *key, m_parameters);
        if (!read) {
            missing += (count++ == 0 ? "" : ", ") + *key;
        }
    }
    if (count == 0) {
        return {};  // every constant is there: what the error says is why
    }
    return std::string(" without the calibration constant") + (count == 1 ? " " : "s ") + missing + " (" + set +
           ") in " + FileOf(**keys.begin());
}

/// The core of a spectrum made anew from its files (read through the tree's when given); `loaded` receives the
/// parameters it was made from.
std::shared_ptr<const KorinSpectrumCore> BuildCore(const std::string& directory, int analysisType, int kind,
                                                   const KorinInputsCachePtr& files,
                                                   std::shared_ptr<const KorinSpectrumParameters>& loaded)
{
    const CKorinWriteSpectrum spectrum(directory, kind, analysisType == kAnalysisTypeICR);
    loaded = LoadParameters(spectrum, files);
    KorinSpectrumInputs ownFiles;
    const std::unique_ptr<KorinSpectrumInputs> treeFiles = files ? files->Inputs(directory) : nullptr;
    auto core = std::make_shared<KorinSpectrumCore>();
    SpectrumBuilder(*loaded, analysisType, kind, *core).Build(spectrum, treeFiles ? *treeFiles : ownFiles, files);
    return core;
}

}  // namespace

CKorinReadSpectrum::CKorinReadSpectrum(const std::string& directory, int analysisType, int kind,
                                       NameIndexPtr nameIndex, const KorinInputsCachePtr& files)
    : m_analysisType(analysisType), m_kind(kind), m_nameIndex(std::move(nameIndex)), m_files(files)
{
    const auto build = [&] { return BuildCore(directory, analysisType, kind, files, m_loaded); };
    m_core = files ? files->Spectrum(directory, kind, analysisType, build) : build();
    if (m_core->peakListReadable) {
        m_peakList = std::make_unique<CXMLPeakList>(CXMLPeakList::OpenRead);
    }
}

// ---- parameters ---------------------------------------------------------------------------------------------

const ParameterMap& CKorinReadSpectrum::GetParameters() const
{
    if (!m_loaded) {
        m_loaded = LoadParameters(CKorinWriteSpectrum(m_core->directory, m_kind, m_analysisType == kAnalysisTypeICR),
                                  m_files);
    }
    return m_loaded->map;
}

int CKorinReadSpectrum::GetNumberOfSpecDataPoints() const
{
    return WholeNumber(m_core->pointCount, m_core->pointCountName, "point count");
}

int CKorinReadSpectrum::WholeNumber(const std::optional<int>& value, const std::string& key,
                                    const std::string& meaning) const
{
    if (!value) {
        RaiseNoWholeNumber(GetParameters(), key, meaning, FileOf(key));
    }
    return *value;
}

void CKorinReadSpectrum::RaiseNoPoints(int count) const
{
    KORIN::RaiseNoPoints(m_core->pointCountName, count, FileOf(m_core->pointCountName));
}

std::string CKorinReadSpectrum::FileOf(const std::string& key) const
{
    GetParameters();
    std::string own;
    return ParameterFileOf(m_core->directory, m_kind, m_loaded->sources, key, own);
}

template <class T>
Available CKorinReadSpectrum::GetParameterValues(ParameterValueCollectionEx<T>& values) const
{
    if (!m_nameIndex) {
        return Available::No;
    }
    const ParameterMap& parameters = GetParameters();
    values.clear();
    values.reserve(300);
    for (const auto& [name, id] : m_nameIndex->Of<T>()) {
        if (parameters.count(name) == 0) {
            continue;
        }
        T value{};
        if (ConvertValue(value, name, parameters)) {
            values.Add(id, std::move(value));
        }
    }
    const Available status = AvailableIf(!values.empty());
    if constexpr (std::is_same_v<T, std::string>) {
        for (const auto& [name, id] : m_nameIndex->Of<T>()) {
            if (name == Par::CurrSpecFile) {
                values.Add(id, m_core->directory);
                break;
            }
        }
    }
    return status;
}

template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesVecString&) const;
template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesVecReal64&) const;
template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesVecInt32&) const;
template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesString&) const;
template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesReal64&) const;
template Available CKorinReadSpectrum::GetParameterValues(ParameterValuesInt32&) const;

Available CKorinReadSpectrum::GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) const
{
    calibration = m_core->calibration;
    return AvailableIf(calibration != nullptr);
}

Available CKorinReadSpectrum::GetParentMasses(std::vector<double>& parentMasses) const
{
    if (!m_core->parentMass) {
        return Available::No;
    }
    parentMasses.push_back(*m_core->parentMass);
    return Available::Yes;
}

Available CKorinReadSpectrum::GetSpectrumGuid(CGuid& guid) const
{
    const std::string& key = m_kind == kSpectrumKindAcquired ? Par::ID_raw : Par::ID;
    const ParameterMap& parameters = GetParameters();
    const auto found = parameters.find(key);
    std::string text;
    if (found != parameters.end() && !found->second.empty() && CKOrinUtil::StripAngleBrackets(text, found->second) &&
        text != kNilGuidText) {
        if (text.empty() || text == "0") {
            return Available::Yes;
        }
        StripEnclosingChars(text, '{', '}');
        bool ok = false;
        guid.TryParse(text, ok);
        if (!ok) {
            guid = CGuid();
        }
        return Available::Yes;
    }
    guid = CKOrinUtil::ComputeFileGuid(m_core->dataFile);
    return Available::Yes;
}

Available CKorinReadSpectrum::GetPolarity(std::int32_t& polarity) const
{
    polarity = m_core->polarity;
    return m_core->polarityStatus;
}

Available CKorinReadSpectrum::GetAcquisitionMode(std::int32_t& acquisitionMode) const
{
    int analysisType = kAnalysisTypeUnknown;
    const int calibrationMode = m_core->calibrationMode;
    if (calibrationMode != kNoCalibration) {
        const int sub = calibrationMode == kLinearAxis ? m_core->dataType : 1;
        analysisType = CKOrinUtil::GetAnalysisType(calibrationMode, sub);
    }
    const int q = m_core->operation;
    switch (analysisType) {
    case kAnalysisTypeMS:
        acquisitionMode = q != 0 ? kAcquisitionTypeMSSubMode : kAcquisitionTypeMS;
        return Available::Yes;
    case kAnalysisTypeDRIMSegment:
        acquisitionMode = kAcquisitionTypeDRIMSegment;
        return Available::Yes;
    case kAnalysisTypePastedDRIM:
        acquisitionMode = kAcquisitionTypePastedDRIM;
        return Available::Yes;
    case kAnalysisTypeHEVA:
        acquisitionMode = kAcquisitionTypeHEVA;
        return Available::Yes;
    case kAnalysisTypeICR:
        acquisitionMode = kAcquisitionTypeICR;
        return Available::Yes;
    default:
        acquisitionMode = kAcquisitionTypeUnknown;
        return Available::No;
    }
}

// ---- data ---------------------------------------------------------------------------------------------------

void CKorinReadSpectrum::GetIntensity(std::vector<double>& intensities)
{
    const bool icr = m_analysisType == kAnalysisTypeICR;
    const int byteOrder = WholeNumber(m_core->byteOrder, m_core->byteOrderName, "byte order");
    const int count = GetNumberOfSpecDataPoints();
    if (count < 1) {
        RaiseNoPoints(count);
    }
    std::vector<std::int32_t> stored;
    CKOrinUtil::ReadRawYData(stored, icr ? m_core->processedFile : m_core->dataFile, count, byteOrder == 0);
    const int exponent = WholeNumber(m_core->exponent, m_core->exponentName, "scaling exponent");
    const double factor = std::ldexp(1.0, exponent);
    intensities.resize(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        intensities[i] = static_cast<double>(stored[i]) * factor;
    }
    if (intensities.empty()) {
        throw CQADOContentException(288, __FILE__, __LINE__, "CKorinReadSpectrum::GetIntensity");
    }
    if (icr) {
        intensities.resize(static_cast<std::size_t>(m_core->lastIndex) + 1, 0.0);
    }
    const auto [minimum, maximum] = std::minmax_element(intensities.begin(), intensities.end());
    m_minimum = *minimum;
    m_maximum = *maximum;
    m_statisticsValid = true;
}

void CKorinReadSpectrum::GetIntensities(std::vector<float>& intensities)
{
    std::vector<double> values;
    GetIntensity(values);
    intensities.assign(values.size(), 0.0f);
    std::transform(values.begin(), values.end(), intensities.begin(),
                   [](double value) { return static_cast<float>(value); });
}

void CKorinReadSpectrum::GetIntensities(std::vector<std::int32_t>& intensities)
{
    std::vector<double> values;
    GetIntensity(values);
    intensities.assign(values.size(), 0);
    // Scaled values can leave the int range (a positive exponent): they saturate instead of overflowing.
    std::transform(values.begin(), values.end(), intensities.begin(), [](double value) {
        constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
        constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
        return static_cast<std::int32_t>(std::clamp(std::trunc(value), kMin, kMax));
    });
}

int CKorinReadSpectrum::PointCountForAxis() const
{
    return m_analysisType == kAnalysisTypeICR ? m_core->lastIndex + 1 : GetNumberOfSpecDataPoints();
}

void CKorinReadSpectrum::GetMZ(std::vector<double>& masses) const
{
    if (!m_core->calibration) {
        masses.clear();
        RaiseCalibration(64, "CKorinReadSpectrum::GetMZ", 5);
    }
    const int count = PointCountForAxis();
    if (count < 1) {
        masses.clear();
        if (m_analysisType != kAnalysisTypeICR) {
            RaiseNoPoints(count);
        }
    } else {
        m_core->calibration->IndexToMass(0, count - 1, masses);
    }
    if (masses.empty()) {
        throw CQADOContentException(288, __FILE__, __LINE__, "CKorinReadSpectrum::GetMZ");
    }
}

void CKorinReadSpectrum::GetIndexPositions(std::vector<double>& positions) const
{
    const int count = std::max(0, PointCountForAxis());
    positions.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        positions[static_cast<std::size_t>(i)] = static_cast<double>(i);
    }
}

void CKorinReadSpectrum::GetIntensityRange(double& minimum, double& maximum)
{
    if (!m_statisticsValid) {
        std::vector<double> values;
        GetIntensity(values);
    }
    minimum = m_minimum;
    maximum = m_maximum;
}

CXMLPeakList* CKorinReadSpectrum::LoadedPeakList()
{
    if (!m_peakList) {
        return nullptr;
    }
    if (!m_peakListLoaded) {
        try {
            m_peakListLoaded = m_peakList->Load(m_core->peakListFile);
        } catch (const CQADOBaseException& e) {
            QADOLog::LogException(e, kQADOLogWarning);
            return nullptr;
        }
    }
    return m_peakListLoaded ? m_peakList.get() : nullptr;
}

// ---- faces shared by both kinds -------------------------------------------------------------------------------

template <class P, class D>
CKorinReadSpectrumFaces<P, D>::CKorinReadSpectrumFaces(const std::string& directory, int analysisType, int kind,
                                                       NameIndexPtr nameIndex, const KorinInputsCachePtr& files)
    : m_spectrum(directory, analysisType, kind, std::move(nameIndex), files)
{
}

#define KORIN_GUARDED(expression) QADOGuard([&]() { return expression; })

template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesVecString& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesVecReal64& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesVecInt32& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesString& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesReal64& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParameterValues(ParameterValuesInt32& values)
{
    return KORIN_GUARDED(m_spectrum.GetParameterValues(values));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration)
{
    return m_spectrum.GetCalibration(calibration);
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetParentMasses(std::vector<double>& parentMasses)
{
    return KORIN_GUARDED(m_spectrum.GetParentMasses(parentMasses));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetSpectrumGuid(CGuid& guid)
{
    return KORIN_GUARDED(m_spectrum.GetSpectrumGuid(guid));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetPolarity(std::int32_t& polarity)
{
    return KORIN_GUARDED(m_spectrum.GetPolarity(polarity));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetAcquisitionMode(std::int32_t& acquisitionMode)
{
    return KORIN_GUARDED(m_spectrum.GetAcquisitionMode(acquisitionMode));
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetSpectrumValues(std::int32_t, std::vector<double>&)
{
    return Available::No;
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetSpectrumValues(std::int32_t, double&)
{
    return Available::No;
}
template <class P, class D>
Available CKorinReadSpectrumFaces<P, D>::GetSpectrumValues(std::int32_t, std::int32_t&)
{
    return Available::No;
}
template <class P, class D>
std::int32_t CKorinReadSpectrumFaces<P, D>::GetDataType()
{
    return DATA_TYPE_INT32;
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIntensities(std::vector<double>& intensities)
{
    QADOGuard([&]() { m_spectrum.GetIntensity(intensities); });
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIntensities(std::vector<float>& intensities)
{
    QADOGuard([&]() { m_spectrum.GetIntensities(intensities); });
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIntensities(std::vector<std::uint32_t>& intensities)
{
    intensities.clear();
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIntensities(std::vector<std::int32_t>& intensities)
{
    QADOGuard([&]() { m_spectrum.GetIntensities(intensities); });
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetMasses(std::vector<double>& masses)
{
    QADOGuard([&]() { m_spectrum.GetMZ(masses); });
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIndexPositions(std::vector<double>& positions)
{
    QADOGuard([&]() { m_spectrum.GetIndexPositions(positions); });
}
template <class P, class D>
void CKorinReadSpectrumFaces<P, D>::GetIntensityRange(double& minimum, double& maximum)
{
    QADOGuard([&]() { m_spectrum.GetIntensityRange(minimum, maximum); });
}

#undef KORIN_GUARDED

template class CKorinReadSpectrumFaces<READ::IMSSpectrumParameter, READ::IMSSpectrumRawData>;
template class CKorinReadSpectrumFaces<READ::IMSProcSpectrumParameter, READ::IMSProcSpectrumProfileData>;

// ---- acquired spectrum --------------------------------------------------------------------------------------

CKorinReadAcquSpectrum::CKorinReadAcquSpectrum(const std::string& directory, int analysisType, NameIndexPtr nameIndex,
                                                const KorinInputsCachePtr& files)
    : CKorinReadSpectrumFaces(directory, analysisType, kSpectrumKindAcquired, std::move(nameIndex), files)
{
}

Available CKorinReadAcquSpectrum::GetRetentionTime(double& seconds)
{
    seconds = 0.0;
    return Available::NotSupported;
}
Available CKorinReadAcquSpectrum::GetScanMode(std::int32_t& scanMode)
{
    scanMode = 255;
    return Available::NotSupported;
}
Available CKorinReadAcquSpectrum::GetSpectrumKey(SpectrumTypeKey& key)
{
    key = SpectrumTypeKey(SpectrumTypeKey::Unset, SpectrumTypeKey::Unset, SpectrumTypeKey::Unset,
                          SpectrumTypeKey::LevelUnset);
    return Available::No;
}
Available CKorinReadAcquSpectrum::GetRawDataFlag(std::int32_t&)
{
    return Available::NotSupported;
}

// ---- processed spectrum -------------------------------------------------------------------------------------

CKorinReadProcSpectrum::CKorinReadProcSpectrum(const std::string& directory, int analysisType, NameIndexPtr nameIndex,
                                                const KorinInputsCachePtr& files)
    : CKorinReadSpectrumFaces(directory, analysisType, kSpectrumKindProcessed, std::move(nameIndex), files)
{
}

Available CKorinReadProcSpectrum::GetScanMode(std::int32_t& scanMode)
{
    scanMode = 255;
    return Available::No;
}

namespace {

/// A peak-list getter: No without a loaded list or when the document lacks the item.
template <class Getter>
Available PeakListItem(CKorinReadSpectrum& spectrum, Getter getter)
{
    CXMLPeakList* list = spectrum.LoadedPeakList();
    return AvailableIf(list != nullptr && getter(*list));
}

}  // namespace

Available CKorinReadProcSpectrum::GetNumberOfPeaks(std::int32_t& count)
{
    count = 0;
    std::uint32_t peaks = 0;
    const Available status =
        PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetNumberOfPeaks(peaks); });
    if (status == Available::Yes) {
        count = static_cast<std::int32_t>(std::min<std::uint32_t>(peaks, std::numeric_limits<std::int32_t>::max()));
    }
    return status;
}
Available CKorinReadProcSpectrum::GetCreator(std::string& creator)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetCreator(creator); });
}
Available CKorinReadProcSpectrum::GetDateTime(std::string& dateTime)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetDateTime(dateTime); });
}
Available CKorinReadProcSpectrum::GetNumberOfSummedSpectra(std::uint32_t& count)
{
    std::int32_t shots = 0;
    const Available status =
        PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetNumberOfSummedSpectra(shots); });
    if (status == Available::Yes) {
        count = static_cast<std::uint32_t>(shots);
    }
    return status;
}
Available CKorinReadProcSpectrum::GetSpectrumID(std::string& id)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetSpectrumID(id); });
}
Available CKorinReadProcSpectrum::GetParentMass(double& mass)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetParentMass(mass); });
}
Available CKorinReadProcSpectrum::GetParentCharge(std::int32_t& charge)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetParentCharge(charge); });
}
Available CKorinReadProcSpectrum::GetFragmentAllFlag(bool& flag)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetFragmentAllFlag(flag); });
}
Available CKorinReadProcSpectrum::GetFragmentNonFlag(bool& flag)
{
    return PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetFragmentNonFlag(flag); });
}
Available CKorinReadProcSpectrum::GetAllPeaks(std::vector<PeakAttributes>& peaks)
{
    std::vector<PeakAttributes> read;
    if (PeakListItem(m_spectrum, [&](CXMLPeakList& list) { return list.GetAllPeaks(read); }) != Available::Yes) {
        return Available::No;
    }
    peaks = std::move(read);
    return Available::Yes;
}

// ---- proxies ------------------------------------------------------------------------------------------------

CKorinReadAcquSpectrumProxy::CKorinReadAcquSpectrumProxy(std::string directory, int analysisType,
                                                         NameIndexPtr nameIndex, KorinInputsCachePtr files)
    : m_directory(std::move(directory)),
      m_analysisType(analysisType),
      m_nameIndex(std::move(nameIndex)),
      m_files(std::move(files))
{
}

std::shared_ptr<CKorinReadAcquSpectrum> CKorinReadAcquSpectrumProxy::Get()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<CKorinReadAcquSpectrum> spectrum = m_spectrum.lock();
    if (spectrum) {
        return spectrum;
    }
    const auto make = [&] {
        spectrum = std::make_shared<CKorinReadAcquSpectrum>(m_directory, m_analysisType, m_nameIndex, m_files);
    };
    // A spectrum of a tree that its files cannot make costs that spectrum alone: it stays listed, hands out no
    // parameters and no data, and the tree names it (GetLeftOutSpectraByReason).
    if (!MakeUnlessLeftOut(m_files.get(), m_directory, kSpectrumKindAcquired, make)) {
        return nullptr;
    }
    m_spectrum = spectrum;
    return spectrum;
}

Available CKorinReadAcquSpectrumProxy::GetSegmentIndex(std::int32_t&)
{
    return Available::NotSupported;
}
READ::IMSSpectrumParameterPtr CKorinReadAcquSpectrumProxy::GetSpectrumParameter()
{
    return Get();
}
READ::IMSSpectrumRawDataPtr CKorinReadAcquSpectrumProxy::GetSpectrumRawData()
{
    return Get();
}
READ::IMSSpectrumReducedDataPtr CKorinReadAcquSpectrumProxy::GetSpectrumReducedData()
{
    return {};
}

CKorinReadProcSpectrumProxy::CKorinReadProcSpectrumProxy(std::string directory, int analysisType,
                                                         NameIndexPtr nameIndex, KorinInputsCachePtr files)
    : m_directory(std::move(directory)),
      m_analysisType(analysisType),
      m_nameIndex(std::move(nameIndex)),
      m_files(std::move(files))
{
}

std::shared_ptr<CKorinReadProcSpectrum> CKorinReadProcSpectrumProxy::Get()
{
    return QADOGuard([&]() {
        std::shared_ptr<CKorinReadProcSpectrum> spectrum = m_spectrum.lock();
        if (spectrum) {
            return spectrum;
        }
        const auto make = [&] {
            spectrum = std::make_shared<CKorinReadProcSpectrum>(m_directory, m_analysisType, m_nameIndex, m_files);
        };
        // As the acquired spectrum of the folder: one its files cannot make hands out nothing.
        if (!MakeUnlessLeftOut(m_files.get(), m_directory, kSpectrumKindProcessed, make)) {
            return spectrum;
        }
        m_spectrum = spectrum;
        return spectrum;
    });
}

READ::IMSProcSpectrumParameterPtr CKorinReadProcSpectrumProxy::GetProcSpectrumParameter()
{
    return Get();
}
READ::IMSProcSpectrumProfileDataPtr CKorinReadProcSpectrumProxy::GetProcSpectrumProfileData()
{
    return Get();
}
READ::IMSPeakListPtr CKorinReadProcSpectrumProxy::GetPeakList()
{
    return Get();
}

}  // namespace KVRA::QADO::KORIN
