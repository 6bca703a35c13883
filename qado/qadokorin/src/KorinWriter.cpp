/*
 * Writes spectra into a KORIN directory tree. An acquisition or processed writer hands out a
 * parameter object and a data object for the caller to fill. AddSpectrum then lets the writer's
 * one KorinFlushDevice visit the parameter object, which builds the spectrum path, opens a
 * CTarvelIoTOF there and stores every parameter value. The device visits the data next, writing
 * the intensities, and Flush stores the calibration, the version and compatibility texts and
 * closes the files. Values are named through a KorinParameterNameCollection built from the
 * definition collection, so SetParameterDefinitionCollection has to run before
 * CreateSpectrumParameter answers an object. A processed spectrum records where its peak list
 * goes; a later AddPeakList for its GUID saves the XML there.
 */
#include "qadokorin/KorinWriter.h"

#include "calibration/CalibrationIdentity.h"
#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationTransformatorFactory.h"
#include "korinio/TarvelIoTOF.h"
#include "qadodef/LibraryVersion.h"
#include "qadodef/ParameterDefinition.h"
#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/StringHelper.h"
#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinPath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace KVRA::QADO::KORIN {

namespace {

std::string UpperCase(std::string text)
{
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::int32_t TruncateToInt(double value)
{
    // NaN becomes 0. Other values are cut toward zero and then clamped: -2.7 gives -2, and 3e10
    // gives the int32 maximum.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

/// True when `path` lies at or below `root` once "." and ".." are resolved lexically.
bool IsBelow(const std::string& path, const std::string& root)
{
    const std::filesystem::path normalPath = std::filesystem::path(NormalizePath(path)).lexically_normal();
    const std::filesystem::path normalRoot = std::filesystem::path(NormalizePath(root)).lexically_normal();
    const std::filesystem::path relative = normalPath.lexically_relative(normalRoot);
    // Worked example: root "/data/run" and path "/data/run/./a/../b" give "b", which is below.
    // "/data/other" gives "../other", which is not. The root itself gives ".", which counts as
    // below. An empty result, where no relative path exists, counts as not below.
    return !relative.empty() && *relative.begin() != "..";
}

[[noreturn]] void RaiseDefinitionType()
{
    // Raised for a definition whose value type has no slot, which ends the whole call; slots
    // filled by earlier definitions stay.
    throw CQADOContentException(1, __FILE__, __LINE__,
                                "Available CKorinWriteProcessedData::SetParameterDefinitionCollection(const "
                                "ParameterDefinitionCollectionAllTypes& collection)");
}

const std::string kDataVisit = "void KorinFlushDevice::Visit(const KORIN::CKorinWriteSpectrumData& toVisit)";

}  // namespace

void AddDefinitionsToNameCollection(NameCollectionPtr& names, const ParameterDefinitionCollectionAllTypes& collection)
{
    if (!names) {
        // The collection is made on first use. Each call appends (name, id) pairs, so a definition
        // given twice is listed twice and the first match wins in SetValues.
        names = std::make_shared<KorinParameterNameCollection>();
    }
    for (const auto& [id, definition] : collection) {
        // Null definitions are skipped without a slot.
        if (!definition) {
            continue;
        }
        KorinParameterNameCollection::Slot slot;
        switch (definition->GetValueType()) {
        case ParameterValueType::Int32: slot = KorinParameterNameCollection::Int32; break;
        case ParameterValueType::Real64: slot = KorinParameterNameCollection::Real64; break;
        case ParameterValueType::String: slot = KorinParameterNameCollection::String; break;
        case ParameterValueType::VecInt32: slot = KorinParameterNameCollection::VecInt32; break;
        case ParameterValueType::VecReal64: slot = KorinParameterNameCollection::VecReal64; break;
        case ParameterValueType::VecString: slot = KorinParameterNameCollection::VecString; break;
        default: RaiseDefinitionType();
        }
        names->entries[slot].emplace_back(definition->GetName(), id);
    }
}

// ---- spectrum parameter -------------------------------------------------------------------------------------

CKorinWriteSpectrumParameter::CKorinWriteSpectrumParameter(std::string root, int spectrumKind, NameCollectionPtr collection)
    : guid(CGuid::Create()), rootPath(std::move(root)), kind(spectrumKind), names(std::move(collection))
{
}

template <class T>
Available CKorinWriteSpectrumParameter::SetValues(const ParameterValueCollectionEx<T>& values)
{
    // Without a name collection nothing is stored and the answer is No. An empty value collection
    // also answers No.
    if (!names) {
        return Available::No;
    }
    bool stored = false;
    for (const auto& [id, value] : values) {
        const auto& list = names->Of<T>();
        // Linear search of the slot's list by id. An unknown id raises, and values entered earlier
        // in the same call stay entered.
        const auto found = std::find_if(list.begin(), list.end(), [id = id](const auto& e) { return e.second == id; });
        if (found == list.end()) {
            throw CQADOContentException(18, __FILE__, __LINE__, "Unknown Parameter Id: " + std::to_string(id));
        }
        const std::string& name = found->first;
        if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>) {
            // Int32 and Real64 values share the `numbers` map as doubles; a later value for the
            // same name replaces the earlier one.
            numbers[name] = static_cast<double>(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            strings[name] = value;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            stringVectors[name] = value;
        } else {
            numberVectors[name] = std::vector<double>(value.begin(), value.end());
        }
        stored = true;
    }
    return AvailableIf(stored);
}

template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesVecString&);
template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesVecReal64&);
template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesVecInt32&);
template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesString&);
template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesReal64&);
template Available CKorinWriteSpectrumParameter::SetValues(const ParameterValuesInt32&);

Available CKorinWriteSpectrumParameter::SetSpectrumGuid(const CGuid& spectrumGuid)
{
    guid = spectrumGuid;
    const std::string text = guid.ToString();
    // ID_raw is set only for acquired spectra; ID is set for every kind.
    if (kind == kSpectrumKindAcquired) {
        strings[Par::ID_raw] = text;
    }
    strings[Par::ID] = text;
    return Available::Yes;
}

Available CKorinWriteSpectrumParameter::SetCalibration(
    const kvra::calibration::ICalibrationTransformatorPtr& calibration)
{
    using namespace kvra::calibration;
    // A null calibration changes nothing: the text, strategy and constants keep their earlier
    // values.
    if (!calibration) {
        return Available::No;
    }
    calibrationText.clear();
    // The whole transformator is serialised into calibrationText, which Flush stores under VLQCal
    // whatever the strategy.
    InternalTransformatorRegistry::GetFactory()->SerializeToString(calibration, calibrationText);
    calibrationStrategy = calibration->GetCalibrationStrategy();
    switch (calibrationStrategy) {
    case CalibrationStrategyPSD:
    case CalibrationStrategyHEVA1:
    case CalibrationStrategyHEVA2:
        return Available::Yes;
    case CalibrationStrategyFTMS:
    // Strategy 11 is refused together with FTMS, and the exception carries the strategy number.
    case 11:
        throw CQADOCalibrationException(259, __FILE__, __LINE__, "writing ICR/FTMS korin data is not supported",
                                        calibrationStrategy);
    case CalibrationStrategyLinear:
        // The constants are taken only when the functional constants are linear; otherwise
        // linearConstants keeps its earlier values.
        if (const auto linear =
                std::dynamic_pointer_cast<ICalibrationConstantsFunctionalLinear>(calibration->GetFunctionalConstants())) {
            linearConstants = {linear->GetC0(), linear->GetC1()};
        }
        return Available::Yes;
    default: {
        if (const auto physical =
                std::dynamic_pointer_cast<ICalibrationConstantsPhysicalTOF>(calibration->GetPhysicalConstants())) {
            tofConstants[0] = physical->GetTimeDelay();
            tofConstants[1] = physical->GetTimeBase();
        }
        const auto functional = calibration->GetFunctionalConstants();
        const auto tof = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(functional);
        // The time delay and base go to slots 0 and 1. c0 to c2 go to slots 2 to 4 only for TOF1
        // functional constants that report strategy 1 or 12. Slots not filled keep their earlier
        // values.
        if (tof && (functional->GetCalibrationStrategy() == 1 || functional->GetCalibrationStrategy() == 12)) {
            tofConstants[2] = tof->GetC0();
            tofConstants[3] = tof->GetC1();
            tofConstants[4] = tof->GetC2();
        }
        return Available::Yes;
    }
    }
}

Available CKorinWriteSpectrumParameter::SetParentMasses(const std::vector<double>& parentMasses, std::int32_t)
{
    if (parentMasses.empty()) {
        return Available::No;
    }
    // More than one mass logs a warning and stores nothing.
    if (parentMasses.size() > 1) {
        QADOLog::Log("more then one parent mass", kQADOLogWarning);
        return Available::No;
    }
    numbers[Par::Parent] = parentMasses.front();
    return Available::Yes;
}

Available CKorinWriteSpectrumParameter::SetParentMass(double)
{
    return Available::No;
}

Available CKorinWriteSpectrumParameter::SetPolarity(std::int32_t polarity)
{
    if (polarity != 0 && polarity != 1) {
        QADOLog::Log("invalid polarity", kQADOLogWarning);
        return Available::No;
    }
    // The mapping is inverted: polarity 0 is stored as POLARI 1, and polarity 1 as POLARI 0.
    numbers[Par::POLARI] = polarity == 0 ? 1.0 : 0.0;
    return Available::Yes;
}

Available CKorinWriteSpectrumParameter::SetScanMode(std::int32_t)
{
    return Available::No;
}

Available CKorinWriteSpectrumParameter::SetAcquisitionMode(std::int32_t acquisitionMode)
{
    switch (acquisitionMode) {
    case kAcquisitionTypeMS:
    case kAcquisitionTypeMSSubMode:
        numbers[Par::SPType] = 0;
        // AQOP_m is set only for the two MS modes, 0 for MS and 1 for the sub-mode; the other
        // modes leave an earlier AQOP_m in place.
        numbers[Par::AQOP_m] = acquisitionMode == kAcquisitionTypeMS ? 0 : 1;
        return Available::Yes;
    case kAcquisitionTypeDRIMSegment:
        numbers[Par::SPType] = 3;
        return Available::Yes;
    case kAcquisitionTypePastedDRIM:
        numbers[Par::SPType] = 1;
        return Available::Yes;
    case kAcquisitionTypeHEVA:
        numbers[Par::SPType] = 2;
        return Available::Yes;
    default:
        QADOLog::Log("invalid acquistion mode", kQADOLogWarning);
        return Available::No;
    }
}

// These overloads store nothing and answer No.
Available CKorinWriteSpectrumParameter::SetSpectrumValues(std::int32_t, const std::vector<double>&)
{
    return Available::No;
}
Available CKorinWriteSpectrumParameter::SetSpectrumValues(std::int32_t, double)
{
    return Available::No;
}
Available CKorinWriteSpectrumParameter::SetSpectrumValues(std::int32_t, std::int32_t)
{
    return Available::No;
}

bool CKorinWriteSpectrumParameter::FindNumber(double& value, const std::string& name) const
{
    // Values set by the caller come first. Otherwise the value comes from `texts` (the parameter
    // files loaded in Accept), and only when the trimmed text is a whole number: " 12.5 " gives
    // 12.5, while "12x" and "" give false. strtod reads with the C library's current locale.
    const auto number = numbers.find(name);
    if (number != numbers.end()) {
        value = number->second;
        return true;
    }
    const auto text = texts.find(name);
    if (text == texts.end()) {
        return false;
    }
    std::string trimmed = text->second;
    TrimWhitespace(trimmed);
    char* end = nullptr;
    const double parsed = std::strtod(trimmed.c_str(), &end);
    if (trimmed.empty() || end != trimmed.c_str() + trimmed.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool CKorinWriteSpectrumParameter::FindString(std::string& value, const std::string& name) const
{
    // Strings set by the caller come first; otherwise the value is the trimmed text from `texts`.
    const auto stored = strings.find(name);
    if (stored != strings.end()) {
        value = stored->second;
        return true;
    }
    const auto text = texts.find(name);
    if (text == texts.end()) {
        return false;
    }
    value = text->second;
    TrimWhitespace(value);
    return true;
}

void CKorinWriteSpectrumParameter::BuildSpectrumPath()
{
    std::string current;
    // An explicit, non-empty CurrSpecFile is used as the path, after checking that it lies below
    // rootPath; anything outside raises.
    if (FindString(current, Par::CurrSpecFile) && !current.empty()) {
        if (!IsBelow(current, rootPath)) {
            throw CQADOContentException(41, __FILE__, __LINE__, "initialization of spectrum path failed");
        }
        spectrumPath = NormalizePath(current);
        return;
    }
    const std::unique_ptr<KorinPath> builder = KorinPath::Create();
    double number = 0.0;
    int subType = 1;
    // Linear calibration marks the path as DRIM and takes the subtype from DataTyp, or 0 without
    // it; any other strategy uses subtype 1.
    if (calibrationStrategy == kvra::calibration::CalibrationStrategyLinear) {
        builder->SetDRIMFlag();
        subType = FindNumber(number, Par::DataTyp) ? static_cast<int>(number) : 0;
    }
    const int analysisType = CKOrinUtil::GetAnalysisType(calibrationStrategy, subType);
    // SEGNO is cut to an int (3.9 gives spectrum 3); without SEGNO the spectrum number is 1.
    builder->SetSpectrumNumber(FindNumber(number, Par::SEGNO) ? static_cast<int>(number) : 1);
    if (FindNumber(number, Par::BufType)) {
        builder->SetBufferType(static_cast<int>(number));
    }
    if (FindNumber(number, Par::AQOP_m)) {
        builder->SetAcquisitionType(CKOrinUtil::ToAcquisitionType(analysisType, static_cast<int>(number)));
    }
    std::string directory;
    builder->GetSpectrumDir(directory);
    // The builder answers a directory relative to the root, which is joined and normalised here.
    spectrumPath = NormalizePath(rootPath + "/" + directory);
}

void CKorinWriteSpectrumParameter::Accept(WRITE::FlushDevice& device)
{
    // The path is built first because a processed spectrum loads the parameter files of that path
    // into `texts`. Values from the earlier acquisition then show through FindNumber and
    // FindString unless the caller set them. The exponent, count and byte-order names are not
    // used.
    BuildSpectrumPath();
    if (kind == kSpectrumKindProcessed) {
        const CKorinWriteSpectrum existing(spectrumPath, kind, false);
        std::string exponent;
        std::string count;
        std::string byteOrder;
        LoadSpectrumParameterFiles(existing, texts, exponent, count, byteOrder);
    }
    std::string sample;
    std::string chip;
    std::string patch;
    // A sample name without a backslash is combined. Sample "S1", chip "2", patch "A" and EXPNO 7
    // give "S1\2_A\7"; without EXPNO the result is "S1\2_A\".
    if (FindString(sample, Par::SMPNAM) && sample.find('\\') == std::string::npos && FindString(chip, Par::CHIPNO) &&
        FindString(patch, Par::PATCHNO)) {
        std::string experiment;
        double number = 0.0;
        if (FindNumber(number, Par::EXPNO)) {
            char text[40];
            // %.17g writes 7 as "7" but 0.1 as "0.10000000000000001".
            std::snprintf(text, sizeof(text), "%.*g", 17, number);
            experiment = text;
        }
        strings[Par::SMPNAM] = sample + "\\" + chip + "_" + patch + "\\" + experiment;
    }
    // The GUID handed back to the caller is also the one the file set names (a GUID never set explicitly
    // would otherwise leave "ID_raw" empty, and readers would answer the digest of "trn").
    if (guid.IsNil()) {
        guid = CGuid::Create();
    }
    // The GUID is written into the IDs only when the caller did not set ID (or ID_raw for acquired
    // spectra) itself.
    if (strings.count(kind == kSpectrumKindAcquired ? Par::ID_raw : Par::ID) == 0) {
        SetSpectrumGuid(guid);
    }
    device.Visit(*this);
    // CurrSpecFile is recorded after the visit. A second Accept on the same object therefore takes
    // the explicit-path branch, including the check below the root.
    texts[Par::CurrSpecFile] = spectrumPath;
}

// ---- data and peak list ---------------------------------------------------------------------------------------

template <class T>
void CKorinWriteSpectrumData::SetIntensities(const std::vector<T>& values)
{
    // Acquired intensities become int32: floating values are cut and clamped by TruncateToInt, and
    // integer values are cast. Processed intensities are copied unchanged.
    if (kind == kSpectrumKindAcquired) {
        rawIntensities.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if constexpr (std::is_floating_point_v<T>) {
                rawIntensities[i] = TruncateToInt(static_cast<double>(values[i]));
            } else {
                rawIntensities[i] = static_cast<std::int32_t>(values[i]);
            }
        }
    } else {
        processedIntensities.assign(values.begin(), values.end());
    }
}

template void CKorinWriteSpectrumData::SetIntensities(const std::vector<double>&);
template void CKorinWriteSpectrumData::SetIntensities(const std::vector<float>&);
template void CKorinWriteSpectrumData::SetIntensities(const std::vector<std::uint32_t>&);
template void CKorinWriteSpectrumData::SetIntensities(const std::vector<std::int32_t>&);

void CKorinWriteSpectrumData::SetRange(double first, double last)
{
    // The range is cut and clamped like the intensities; Visit uses it in place of the data's own
    // minimum and maximum.
    hasRange = true;
    minimum = TruncateToInt(first);
    maximum = TruncateToInt(last);
}

// Each peak list object starts a new XML document of its own.
CKorinWritePeakList::CKorinWritePeakList() : document(std::make_shared<CXMLPeakList>(CXMLPeakList::OpenNew)) {}

Available CKorinWritePeakList::SetCreator(const std::string& creator)
{
    return AvailableIf(document->SetCreator(creator));
}
Available CKorinWritePeakList::SetDateTime(const std::string& dateTime)
{
    return AvailableIf(document->SetDateTime(dateTime));
}
Available CKorinWritePeakList::SetNumberOfSummedSpectra(std::int32_t count)
{
    return AvailableIf(document->SetNumberOfSummedSpectra(count));
}
Available CKorinWritePeakList::SetSpectrumID(const std::string& id)
{
    return AvailableIf(document->SetSpectrumID(id));
}
Available CKorinWritePeakList::SetParentMass(double mass)
{
    return AvailableIf(document->SetParentMass(mass));
}
Available CKorinWritePeakList::SetParentCharge(std::int32_t charge)
{
    return AvailableIf(document->SetParentCharge(charge));
}
Available CKorinWritePeakList::SetFragmentAllFlag(bool flag)
{
    return AvailableIf(document->SetFragmentAllFlag(flag));
}
Available CKorinWritePeakList::SetFragmentNonFlag(bool flag)
{
    return AvailableIf(document->SetFragmentNonFlag(flag));
}
Available CKorinWritePeakList::SetAllPeaks(const std::vector<PeakAttributes>& peaks)
{
    return AvailableIf(document->SetAllPeaks(peaks));
}
void CKorinWritePeakList::Accept(WRITE::FlushDevice& device)
{
    device.Visit(*this);
}

// ---- flush device ---------------------------------------------------------------------------------------------

KorinFlushDevice::KorinFlushDevice() : m_guid(CGuid::Create()), m_software(LibraryVersion) {}

KorinFlushDevice::~KorinFlushDevice() = default;

void KorinFlushDevice::Visit(const CKorinWriteSpectrumParameter& parameter)
{
    // The device takes the kind, calibration text and strategy from the parameter. Only the linear
    // or the TOF constants are copied, depending on the strategy, and the other array keeps what
    // an earlier spectrum left.
    m_kind = parameter.kind;
    m_calibrationText = parameter.calibrationText;
    m_strategy = parameter.calibrationStrategy;
    if (m_strategy == kvra::calibration::CalibrationStrategyLinear) {
        m_linear = parameter.linearConstants;
    } else {
        m_tof = parameter.tofConstants;
    }
    double number = 0.0;
    int subType = 1;
    if (m_strategy == kvra::calibration::CalibrationStrategyLinear) {
        subType = parameter.FindNumber(number, Par::DataTyp) ? static_cast<int>(number) : 0;
    }
    const int analysisType = CKOrinUtil::GetAnalysisType(m_strategy, subType);
    // Without AQOP_m, m_acquisitionType keeps the value it had from an earlier spectrum through
    // this device.
    if (parameter.FindNumber(number, Par::AQOP_m)) {
        m_acquisitionType = CKOrinUtil::ToAcquisitionType(analysisType, static_cast<int>(number));
    }
    // The writer of the previous spectrum is released before a new one is made, and the data flag
    // starts again at false for this spectrum.
    m_writer.reset();
    m_dataWritten = false;
    m_writer = std::make_unique<KORINIO::CTarvelIoTOF>(
        m_strategy == kvra::calibration::CalibrationStrategyLinear ? 1 : 0);
    // Loaded texts are stored first, then the caller's strings, numbers and vectors. Any failure
    // except the tolerated CurrSpecFile raises before Init opens a location.
    CKOrinUtil::StoreParameterTexts(*m_writer, parameter.texts);
    CKOrinUtil::StoreStringParameters(*m_writer, parameter.strings);
    CKOrinUtil::StoreDoubleParameters(*m_writer, parameter.numbers);
    CKOrinUtil::StoreStringVectorParameters(*m_writer, parameter.stringVectors);
    CKOrinUtil::StoreDoubleVectorParameters(*m_writer, parameter.numberVectors);
    Init(parameter);
    std::string software;
    // An Acquver the parameter carries replaces the software name; it stays set for later spectra
    // that do not carry one.
    if (parameter.FindString(software, Par::Acquver)) {
        m_software = software;
    }
    m_guid = parameter.guid;
}

void KorinFlushDevice::Init(const CKorinWriteSpectrumParameter& parameter)
{
    const std::string& path = parameter.spectrumPath;
    std::string spectrum;
    std::string parent;
    // The path needs at least three levels. "/r/g/s" splits into spectrum "s" and parent "/r/g",
    // then into group "g" and root "/r". When a split does not move up (parent == path or root ==
    // parent), or a part is empty, Init raises.
    SplitPath(path, spectrum, parent);
    std::string group;
    std::string root;
    if (parent != path) {
        SplitPath(parent, group, root);
    }
    if (spectrum.empty() || group.empty() || root.empty() || parent == path || root == parent) {
        throw CQADOFileException(41, __FILE__, __LINE__, path, "invalid korin path");
    }
    if (m_kind == kSpectrumKindAcquired) {
        // Acquired spectra also record their full path under PATH. Processed spectra take the peak
        // list path from the file paths of their spectrum.
        if (m_writer->setLocation(root.c_str(), group.c_str(), spectrum.c_str(), "1", true, true) != 0) {
            throw CQADOFileException(105, __FILE__, __LINE__, path, "initialization of trn failed");
        }
        m_writer->storeParS(1, 0, Par::PATH.c_str(), path.c_str());
    } else if (m_kind == kSpectrumKindProcessed) {
        if (m_writer->setLocation(root.c_str(), group.c_str(), spectrum.c_str(), "1", false, true) != 0) {
            throw CQADOFileException(105, __FILE__, __LINE__, path, "initialization of k1 failed");
        }
        std::string data;
        std::string marker;
        CKorinWriteSpectrum(path, kSpectrumKindProcessed, false).GetFilePaths(data, marker, m_peakListPath);
    } else {
        throw CQADOContentException(4, __FILE__, __LINE__, "KorinFlushDevice::Init");
    }
}

void KorinFlushDevice::Visit(const CKorinWriteSpectrumData& data)
{
    // Data visited before any parameter, or of another kind than that parameter, raises.
    if (!m_writer) {
        throw CQADOContentException(1, __FILE__, __LINE__, kDataVisit);
    }
    if (data.kind != m_kind) {
        throw CQADOContentException(114, __FILE__, __LINE__, kDataVisit);
    }
    if (data.kind == kSpectrumKindAcquired) {
        // The point count is set even for empty data; StoreLinearCalib uses it in Flush. Empty
        // data returns with m_dataWritten still false, so Flush removes the empty files.
        m_pointCount = static_cast<int>(data.rawIntensities.size());
        if (data.rawIntensities.empty()) {
            return;
        }
        std::int32_t minimum = data.minimum;
        std::int32_t maximum = data.maximum;
        if (!data.hasRange) {
            // Without an explicit range, the minimum and maximum come from the data themselves.
            const auto [low, high] = std::minmax_element(data.rawIntensities.begin(), data.rawIntensities.end());
            minimum = *low;
            maximum = *high;
        }
        m_dataWritten = true;
        // m_dataWritten is set before the write, so a failed write still counts as data written
        // when Flush cleans up.
        if (m_writer->writeDataVec(data.rawIntensities.data(), m_pointCount, minimum, maximum) != 0) {
            throw CQADOFileException(113, __FILE__, __LINE__, data.path, kDataVisit + " - SPECTRUM_ACQUIRED");
        }
    } else if (data.kind == kSpectrumKindProcessed) {
        m_pointCount = static_cast<int>(data.processedIntensities.size());
        if (data.processedIntensities.empty()) {
            return;
        }
        m_dataWritten = true;
        if (m_writer->WriteDatak1(data.processedIntensities.data(), m_pointCount) != 0) {
            throw CQADOFileException(113, __FILE__, __LINE__, data.path, kDataVisit + " - SPECTRUM_PROCESSED");
        }
    }
}

void KorinFlushDevice::Visit(const CKorinWritePeakList& peakList)
{
    // Saves to m_peakListPath, which Init or SetPeakListPath set last.
    peakList.document->Save(m_peakListPath);
}

void KorinFlushDevice::Flush()
{
    if (!m_writer) {
        throw CQADOContentException(1, __FILE__, __LINE__, "void KorinFlushDevice::Flush()");
    }
    // The calibration text is stored for every strategy. Constants follow only for TOF1 and
    // linear; for the linear case the point count is used, so a spectrum without points stores no
    // range and raises.
    CKOrinUtil::StoreCalibrationText(*m_writer, m_calibrationText);
    bool stored = true;
    if (m_strategy == kvra::calibration::CalibrationStrategyTOF1) {
        stored = CKOrinUtil::StoreTOFCalib(*m_writer, m_tof.data(), m_kind == kSpectrumKindProcessed);
    } else if (m_strategy == kvra::calibration::CalibrationStrategyLinear) {
        stored = CKOrinUtil::StoreLinearCalib(*m_writer, m_linear.data(), m_pointCount, m_kind == kSpectrumKindProcessed);
    }
    if (!stored) {
        throw CQADOCalibrationException(113, __FILE__, __LINE__,
                                        "Cannot store calibration contants of type " + std::to_string(m_strategy),
                                        m_strategy);
    }
    m_writer->storeParS(1, 0, Par::Acquver.c_str(), m_software.c_str());
    std::map<std::string, std::string> collection;
    // The compatibility texts are stored last, after the version.
    CKorinCompatibilityCollection(m_acquisitionType, m_strategy == kvra::calibration::CalibrationStrategyLinear)
        .GetCollection(collection);
    CKOrinUtil::StoreParameterTexts(*m_writer, collection);
    // The close result is checked only after the cleanup, so empty data files are removed even
    // when closing fails.
    const int closed = m_writer->close(true);
    if (!m_dataWritten) {
        // The data files were opened by setLocation; a spectrum without intensities leaves none behind.
        for (const std::string& file :
             {m_writer->GetSpectrumDirectory() + "/trn", m_writer->GetProcessedDirectory() + "/k1"}) {
            std::error_code ignored;
            // Only regular files of zero bytes are removed; any file-system error is ignored.
            if (std::filesystem::is_regular_file(file, ignored) && std::filesystem::file_size(file, ignored) == 0) {
                std::filesystem::remove(file, ignored);
            }
        }
    }
    if (closed != 0) {
        throw CQADOFileException(113, __FILE__, __LINE__, "", "void KorinFlushDevice::Flush()");
    }
}

// ---- write objects --------------------------------------------------------------------------------------------

namespace {

/// Lets the device visit the spectrum's objects, completes the directory and answers the spectrum GUID.
template <class Data>
void AddThroughDevice(KorinFlushDevice& device, CGuid& spectrumGuid, const WRITE::IMSSpectrumParameterPtr& parameter,
                      const Data& data, const char* missingParameter)
{
    // The parameter object is required and the data object is optional; Flush runs either way.
    if (!parameter) {
        throw CQADOContentException(1, __FILE__, __LINE__, missingParameter);
    }
    parameter->Accept(device);
    if (data) {
        data->Accept(device);
    }
    device.Flush();
    // The GUID answered is the one the parameter carried into the device, set or made in Accept.
    spectrumGuid = device.GetGuid();
}

}  // namespace

WRITE::IAcquiredDataPtr CKorinWriteAcquisitionData::Create(const std::string& path, std::int32_t, std::int32_t)
{
    auto writer = std::make_shared<CKorinWriteAcquisitionData>(NormalizePath(path));
    // The writer keeps a pointer to itself in m_self.
    writer->m_self = writer;
    return writer;
}

WRITE::IMSSpectrumParameterPtr CKorinWriteAcquisitionData::CreateSpectrumParameter()
{
    // An empty pointer is answered until SetParameterDefinitionCollection has built the names.
    if (!m_names) {
        return {};
    }
    return std::make_shared<CKorinWriteSpectrumParameter>(m_path, kSpectrumKindAcquired, m_names);
}

WRITE::IMSSpectrumRawDataPtr CKorinWriteAcquisitionData::CreateSpectrumRawData()
{
    return std::make_shared<CKorinWriteSpectrumRawData>(m_path);
}

Available CKorinWriteAcquisitionData::AddSpectrum(CGuid& spectrumGuid, const WRITE::IMSSpectrumParameterPtr& parameter,
                                                  const WRITE::IMSSpectrumRawDataPtr& profileData)
{
    AddThroughDevice(m_device, spectrumGuid, parameter, profileData, "CKorinWriteAcquisitionData::AddSpectrum");
    return Available::Yes;
}

Available CKorinWriteAcquisitionData::SetParameterDefinitionCollection(
    const ParameterDefinitionCollectionAllTypes& collection)
{
    AddDefinitionsToNameCollection(m_names, collection);
    return Available::Yes;
}

WRITE::IProcessedDataPtr CKorinWriteProcessedData::Create(const std::string& path, std::int32_t, std::int32_t)
{
    auto writer = std::make_shared<CKorinWriteProcessedData>(path);
    writer->m_self = writer;
    return writer;
}

CKorinWriteProcessedData::CKorinWriteProcessedData(const std::string& path)
{
    const std::string normal = NormalizePath(path);
    std::string name;
    std::string directory = normal;
    // The last path part, upper-cased, picks the case. A k1 file puts the peak list beside it and
    // leaves m_root empty, so no parameter or data objects are handed out. A trn file takes the
    // root two levels up ("/r/s/trn" gives "/r"). Any other path is the root itself.
    SplitPath(normal, name, directory);
    const std::string upper = UpperCase(name);
    if (upper == kFileK1) {
        m_peakListPath = directory + "/peaklist.xml";
    } else if (upper == kFileTRN) {
        std::string spectrum;
        std::string root = directory;
        SplitPath(directory, spectrum, root);
        m_root = root;
    } else {
        m_root = normal;
    }
}

WRITE::IMSSpectrumParameterPtr CKorinWriteProcessedData::CreateSpectrumParameter()
{
    // A writer opened on a k1 file has no root, so it answers an empty pointer.
    if (!m_names || m_root.empty()) {
        return {};
    }
    return std::make_shared<CKorinWriteSpectrumParameter>(m_root, kSpectrumKindProcessed, m_names);
}

WRITE::IMSProcSpectrumProfileDataPtr CKorinWriteProcessedData::CreateProcSpectrumProfileData()
{
    if (m_root.empty()) {
        return {};
    }
    return std::make_shared<CKorinWriteSpectrumProcData>(m_root);
}

Available CKorinWriteProcessedData::AddSpectrum(CGuid& spectrumGuid, const WRITE::IMSSpectrumParameterPtr& parameter,
                                                const WRITE::IMSProcSpectrumProfileDataPtr& profileData)
{
    AddThroughDevice(m_device, spectrumGuid, parameter, profileData, "CKorinWriteProcessedData::AddSpectrum");
    // The peak list path is recorded per spectrum GUID for AddPeakList.
    m_peakListPaths[spectrumGuid] = m_device.GetPeakListPath();
    return Available::Yes;
}

Available CKorinWriteProcessedData::AddPeakList(CGuid& peakListGuid, const WRITE::IMSPeakListPtr& peakList,
                                                const CGuid& spectrumGuid)
{
    const auto recorded = m_peakListPaths.find(spectrumGuid);
    // A GUID not added here falls back to the path set in the constructor for a k1 file; an empty
    // path raises.
    const std::string path = recorded != m_peakListPaths.end() ? recorded->second : m_peakListPath;
    if (path.empty()) {
        throw CQADOContentException(36, __FILE__, __LINE__, "CKorinWriteProcessedData::AddPeakList");
    }
    m_device.SetPeakListPath(path);
    peakList->Accept(m_device);
    // The peak list GUID is computed from the file just saved.
    peakListGuid = CKOrinUtil::ComputeFileGuid(path);
    return Available::Yes;
}

Available CKorinWriteProcessedData::SetParameterDefinitionCollection(
    const ParameterDefinitionCollectionAllTypes& collection)
{
    AddDefinitionsToNameCollection(m_names, collection);
    return Available::Yes;
}

}  // namespace KVRA::QADO::KORIN
