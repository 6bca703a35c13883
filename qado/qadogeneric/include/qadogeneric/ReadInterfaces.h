#pragma once
// The format-neutral read model of an analysis. Every format module presents an opened analysis through
// these interfaces; the converter sees nothing else.
//
// Conventions:
// - Every object is created by a module and handed out as a shared pointer; an empty pointer means the
//   analysis has no such object. Objects keep what they read from alive, so they stay usable after the
//   object they came from was released.
// - Operations that fill an output return an Available status (see QADOTypes.h); callers test for Yes.
// - A getter clears or replaces the container it is given before filling it.
// - Failures are exceptions of the data-access family (qadodef/QADOException.h); a missing item is a status
//   or an empty pointer, never an exception.
// - Operations are declared in a fixed order that every implementation keeps; a derived interface adds its
//   operations after those of its base.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qadogeneric/QADOForward.h"
#include "qadogeneric/QADOTypes.h"

namespace KVRA::QADO::READ {

class IAcquiredData;
class IAcquiredDataMetaInfo;
class IAcquiredDataParameter;
class IInstrumentInfo;
class IQuickInfo;
class ISegment;
class IMSSpectrum;
class IMSSpectrumParameter;
class IMSSpectrumData;
class IMSSpectrumRawData;
class IMSSpectrumReducedData;
class IProcessedData;
class IProcessedDataMetaInfo;
class IMSProcSpectrum;
class IMSProcSpectrumParameter;
class IMSProcSpectrumProfileData;
class IMSPeakList;
class IAnalysisExtension;

using IAcquiredDataPtr = std::shared_ptr<IAcquiredData>;
using IAcquiredDataMetaInfoPtr = std::shared_ptr<IAcquiredDataMetaInfo>;
using IAcquiredDataParameterPtr = std::shared_ptr<IAcquiredDataParameter>;
using IInstrumentInfoPtr = std::shared_ptr<IInstrumentInfo>;
using IQuickInfoPtr = std::shared_ptr<IQuickInfo>;
using ISegmentPtr = std::shared_ptr<ISegment>;
using IMSSpectrumPtr = std::shared_ptr<IMSSpectrum>;
using IMSSpectrumParameterPtr = std::shared_ptr<IMSSpectrumParameter>;
using IMSSpectrumRawDataPtr = std::shared_ptr<IMSSpectrumRawData>;
using IMSSpectrumReducedDataPtr = std::shared_ptr<IMSSpectrumReducedData>;
using IProcessedDataPtr = std::shared_ptr<IProcessedData>;
using IProcessedDataMetaInfoPtr = std::shared_ptr<IProcessedDataMetaInfo>;
using IMSProcSpectrumPtr = std::shared_ptr<IMSProcSpectrum>;
using IMSProcSpectrumParameterPtr = std::shared_ptr<IMSProcSpectrumParameter>;
using IMSProcSpectrumProfileDataPtr = std::shared_ptr<IMSProcSpectrumProfileData>;
using IMSPeakListPtr = std::shared_ptr<IMSPeakList>;
using IAnalysisExtensionPtr = std::shared_ptr<IAnalysisExtension>;

using SegmentList = std::vector<ISegmentPtr>;
using SpectrumList = std::vector<IMSSpectrumPtr>;
using ProcSpectrumList = std::vector<IMSProcSpectrumPtr>;
/// Retention time in seconds -> spectrum position; spectra with equal times are all kept.
using RetentionTimeIndex = std::multimap<double, std::int32_t>;
using SpectrumGuidMap = std::map<CGuid, IMSSpectrumPtr>;
using ProcSpectrumGuidMap = std::map<CGuid, IMSProcSpectrumPtr>;
/// Processed spectrum GUID -> spectrum position.
using ProcSpectrumPositionMap = std::map<CGuid, std::int32_t>;
using ReferenceCalibratorMap = std::map<SpectrumTypeKey, kvra::calibration::ICalibrationTransformatorPtr>;
using ParameterNameMap = std::map<std::string, std::int32_t>;

/// Spectra a module left out for one reason (IAcquiredData::GetLeftOutSpectraByReason), and the words a warning
/// names them in: "<file>: spectrum 10<why>", "<file>: spectra 9, 10<why>" (numbers from 1).
struct LeftOutSpectra {
    std::string file;
    std::string why;
    std::vector<std::uint32_t> positions;  ///< as GetPositionInAnalysis, ascending
};

/// Where a caller stands in the spectra an analysis left out (IAcquiredData::GetLeftOutSpectraSince): kept by the
/// caller from one question to the next and moved on by the module. A new mark stands before every spectrum.
struct LeftOutSpectraMark {
    std::uint64_t listing = 0;  ///< the module's listing whose spectra left out the caller holds (0: none)
    std::uint64_t given = 0;    ///< how many of the spectra lost since that listing the caller was given
};

using Int32Pair = std::pair<std::int32_t, std::int32_t>;
using UInt32Pair = std::pair<std::uint32_t, std::uint32_t>;
using DoublePair = std::pair<double, double>;
using FloatPair = std::pair<float, float>;

/// Placeholder for the analysis extension object; no module hands one out.
class IAnalysisExtension {
public:
    virtual ~IAnalysisExtension() = default;
};

/// Parameter definitions of an analysis (base of the two meta-information interfaces).
class IParameterDefinitionCollection {
public:
    /// Parameter name -> parameter id. Yes when the map is not empty.
    virtual Available GetParameterDefinitions(ParameterNameMap& definitions) = 0;
    /// Yes when the collection is not empty.
    virtual Available GetParameterDefinitionCollection(ParameterDefinitionCollectionAllTypes& collection) = 0;
    virtual ~IParameterDefinitionCollection() = default;
};

/// Typed (parameter id, value) lists; Yes when at least one pair was delivered.
class IParameterValueCollection {
public:
    virtual Available GetParameterValues(ParameterValuesVecString& values) = 0;
    virtual Available GetParameterValues(ParameterValuesVecReal64& values) = 0;
    virtual Available GetParameterValues(ParameterValuesVecInt32& values) = 0;
    virtual Available GetParameterValues(ParameterValuesString& values) = 0;
    virtual Available GetParameterValues(ParameterValuesReal64& values) = 0;
    virtual Available GetParameterValues(ParameterValuesInt32& values) = 0;
    virtual ~IParameterValueCollection() = default;
};

/// An opened analysis.
class IAcquiredData {
public:
    /// Opens the analysis at `path` with the module registered for its detected format id.
    /// Defined with the read registry (Registry.h).
    static IAcquiredDataPtr Open(const std::string& path);
    /// Raises, without opening anything, the error Open raises for the folder `path` where no analysis was found in
    /// it or below it: 48 "<path> holds no analysis (neither analysis.tqf nor analysis.zek in it, no trn below it)"
    /// (with an analysis name there that is no file), 120 "<path> does not exist"; 48 "<path> is not a folder" for
    /// a path that is there but no folder.
    [[noreturn]] static void RaiseNoAnalysisIn(const std::string& path);

    virtual CGuid GetGuid() = 0;
    /// Yes or NotSupported.
    virtual Available GetAnalysisFlag(std::int32_t flag) = 0;
    /// Yes when a non-nil run GUID was delivered.
    virtual Available GetRunGuid(CGuid& runGuid) = 0;
    /// True while an acquisition still writes the analysis files.
    virtual bool IsAcquisitionRunning() = 0;
    /// Re-reads the summary table of a growing analysis; Yes when the analysis has one.
    virtual Available UpdateQuickInfo() = 0;
    virtual IAcquiredDataMetaInfoPtr GetMetaInfo() = 0;
    virtual IInstrumentInfoPtr GetInstrumentInfo() = 0;
    virtual IAcquiredDataParameterPtr GetAcquiredDataParameter() = 0;
    virtual IQuickInfoPtr GetQuickInfo() = 0;
    /// Every module leaves it empty.
    virtual IAnalysisExtensionPtr GetAnalysisExtension() = 0;
    /// The segments in segment order.
    virtual Available GetSegments(SegmentList& segments) = 0;
    /// Second form of GetSegments; modules without it return No and leave the list.
    virtual Available GetSegmentsEx(SegmentList& segments) = 0;
    /// Every spectrum in acquisition order; Yes when the list is not empty, else No.
    virtual Available GetSpectra(SpectrumList& spectra) = 0;
    /// Second form: the same list as GetSpectra.
    virtual Available GetSpectraEx(SpectrumList& spectra) = 0;
    /// Third form: completes `spectra` without clearing it; modules without it return No and leave the list.
    virtual Available AppendSpectra(SpectrumList& spectra) = 0;
    virtual Available GetSpectrumByRetentionTime(RetentionTimeIndex& index) = 0;
    virtual Available GetSpectrumByGuid(SpectrumGuidMap& spectra) = 0;
    virtual AnalysisDescriptor GetAnalysisDescriptor() = 0;
    /// The positions in the analysis (as IMSSpectrum::GetPositionInAnalysis gives them) of the spectra that the
    /// last GetSpectra left out because what the module read of them was damaged or incomplete, ascending. Numbers
    /// an acquisition used up without writing a spectrum are none of them. Yes when there is one, No when there is
    /// none; NotSupported (the list untouched) where a module leaves no spectrum out.
    virtual Available GetLeftOutSpectra(std::vector<std::uint32_t>& /*positions*/) { return Available::NotSupported; }
    /// The spectra of GetLeftOutSpectra that a caller standing at `mark` does not hold yet, the mark moved past them.
    /// `whole` false: the spectra left out since the mark (lost where they were loaded), in no particular order,
    /// one the caller holds maybe among them. `whole` true: every spectrum of GetLeftOutSpectra, ascending, in place
    /// of those the caller holds (the mark is new, or the analysis was listed again since). A caller that keeps the
    /// spectra left out up to date so takes each spectrum once, however often it asks. Yes when `positions` holds
    /// one, No when it holds none. By default the whole list of GetLeftOutSpectra each time (NotSupported, none,
    /// where the module leaves no spectrum out).
    virtual Available GetLeftOutSpectraSince(LeftOutSpectraMark& /*mark*/, std::vector<std::uint32_t>& positions,
                                             bool& whole)
    {
        positions.clear();
        whole = true;
        return GetLeftOutSpectra(positions);
    }
    /// The spectra of GetLeftOutSpectra that the module leaves its caller to name, by why, each reason once; the
    /// module logs nothing of them, however often it is asked. Yes when there is one, No when there is none;
    /// NotSupported (the list untouched) where a module names every spectrum it leaves out itself, or leaves none
    /// out.
    virtual Available GetLeftOutSpectraByReason(std::vector<LeftOutSpectra>& /*reasons*/)
    {
        return Available::NotSupported;
    }
    virtual ~IAcquiredData() = default;
};

/// Analysis-wide descriptive values. Text getters return Yes when the text is not empty.
class IAcquiredDataMetaInfo : public IParameterDefinitionCollection {
public:
    /// Ticks per second of the spectra's time stamps; Yes unless the value is -1.
    virtual Available GetTimeStampBase(std::int32_t& ticksPerSecond) = 0;
    virtual Available GetAnalysisName(std::string& name) = 0;
    virtual Available GetOperatorName(std::string& name) = 0;
    /// ISO-8601 text with milliseconds and offset; Yes when the stored time is valid.
    virtual Available GetAcquisitionDateTime(std::string& isoText) = 0;
    /// Yes when the instrument type code is not 0.
    virtual Available GetInstrumentId(InstrumentIdRecord& id) = 0;
    virtual Available GetInstrumentType(std::string& type) = 0;
    virtual Available GetInstrumentName(std::string& name) = 0;
    /// Yes when greater than 0.
    virtual Available GetInstrumentClass(std::uint32_t& instrumentClass) = 0;
    virtual Available GetAcquisitionSoftware(std::string& software) = 0;
    virtual Available GetAcquisitionSoftwareVersion(std::string& version) = 0;
    virtual Available GetMethodName(std::string& name) = 0;
    virtual Available GetSampleName(std::string& name) = 0;
    virtual Available GetSampleDescription(std::string& description) = 0;
    /// Yes when greater than 0 (the converter names the values 1 to 7).
    virtual Available GetIonSourceType(std::int32_t& ionSourceType) = 0;
    /// Yes when the analysis stores reference calibrations, else No.
    virtual Available HasReferenceCalibrators() = 0;
    /// Reference calibrations keyed by their spectrum type; Yes when not empty.
    virtual Available GetReferenceCalibrators(ReferenceCalibratorMap& calibrators) = 0;
};

/// Instrument description; every operation copies a stored value.
class IInstrumentInfo {
public:
    virtual void GetInstrumentText1(std::string& text) = 0;
    virtual void GetInstrumentText2(std::string& text) = 0;
    /// Replaces the printed instrument number when the instrument information exists.
    virtual void GetInstrumentText3(std::string& text) = 0;
    virtual void GetInstrumentValue1(std::int32_t& value) = 0;
    virtual void GetInstrumentValue2(std::int32_t& value) = 0;
    virtual ~IInstrumentInfo() = default;
};

/// Analysis-wide parameter values.
class IAcquiredDataParameter : public IParameterValueCollection {};

/// One acquisition segment.
class ISegment : public IParameterValueCollection {
public:
    using IParameterValueCollection::GetParameterValues;

    /// The distinct keys for which the segment holds values, in key order; Yes when not empty.
    virtual Available GetSpectrumTypeKeys(std::vector<SpectrumTypeKey>& keys) = 0;
    /// The segment's values that apply to spectra of `key`; Yes when not empty.
    virtual Available GetParameterValues(ParameterValuesVecString& values, const SpectrumTypeKey& key) = 0;
    virtual Available GetParameterValues(ParameterValuesVecReal64& values, const SpectrumTypeKey& key) = 0;
    virtual Available GetParameterValues(ParameterValuesVecInt32& values, const SpectrumTypeKey& key) = 0;
    virtual Available GetParameterValues(ParameterValuesString& values, const SpectrumTypeKey& key) = 0;
    virtual Available GetParameterValues(ParameterValuesReal64& values, const SpectrumTypeKey& key) = 0;
    virtual Available GetParameterValues(ParameterValuesInt32& values, const SpectrumTypeKey& key) = 0;
};

/// The per-spectrum summary table. Entry i belongs to the spectrum at position i of GetSpectra.
/// Fourteen columns, each read through HasQuickInfoColumn<k> (Yes: holds data, No: holds none,
/// NotSupported: the module has no such column) and GetQuickInfoColumn<k> (one element per spectrum).
class IQuickInfo {
public:
    /// Reads the entries that a running acquisition appended since the last read.
    virtual Available Refresh() = 0;
    virtual std::uint32_t GetNumberOfEntries() = 0;

    virtual Available HasQuickInfoColumn1() = 0;
    virtual void GetQuickInfoColumn1(std::vector<double>& column) = 0;
    virtual Available HasQuickInfoColumn2() = 0;
    virtual void GetQuickInfoColumn2(std::vector<std::int32_t>& column) = 0;
    virtual Available HasQuickInfoColumn3() = 0;
    virtual void GetQuickInfoColumn3(std::vector<std::int32_t>& column) = 0;
    virtual Available HasQuickInfoColumn4() = 0;
    virtual void GetQuickInfoColumn4(std::vector<DoublePair>& column) = 0;
    /// m/z interval of each spectrum.
    virtual Available HasQuickInfoColumn5() = 0;
    virtual void GetQuickInfoColumn5(std::vector<DoublePair>& column) = 0;
    virtual Available HasQuickInfoColumn6() = 0;
    virtual void GetQuickInfoColumn6(std::vector<double>& column) = 0;
    virtual Available HasQuickInfoColumn7() = 0;
    virtual void GetQuickInfoColumn7(std::vector<double>& column) = 0;
    virtual Available HasQuickInfoColumn8() = 0;
    virtual void GetQuickInfoColumn8(std::vector<double>& column) = 0;
    virtual Available HasQuickInfoColumn9() = 0;
    virtual void GetQuickInfoColumn9(std::vector<std::int32_t>& column) = 0;
    virtual Available HasQuickInfoColumn10() = 0;
    virtual void GetQuickInfoColumn10(std::vector<std::int32_t>& column) = 0;
    virtual Available HasQuickInfoColumn11() = 0;
    virtual void GetQuickInfoColumn11(std::vector<double>& column) = 0;
    virtual Available HasQuickInfoColumn12() = 0;
    virtual void GetQuickInfoColumn12(std::vector<std::int32_t>& column) = 0;
    /// Precursor chains of MS(n) spectra.
    virtual Available HasQuickInfoColumn13() = 0;
    virtual void GetQuickInfoColumn13(std::vector<std::vector<double>>& column) = 0;
    virtual Available HasQuickInfoColumn14() = 0;
    virtual void GetQuickInfoColumn14(std::vector<UInt32Pair>& column) = 0;

    /// Yes when at least one spectrum has an enhanced MS/MS record.
    virtual Available HasEnhancedMSMSData() = 0;
    /// The record index, the record's second pair and its first pair; Yes when the spectrum has a record.
    virtual Available GetEnhancedMSMSData(std::int32_t& recordIndex, Int32Pair& secondPair, Int32Pair& firstPair,
                                          std::uint32_t spectrumIndex) = 0;
    /// The six node lists of the spectrum's enhanced MS/MS record; Yes when the spectrum has a record.
    virtual Available GetEnhancedMSMSList1(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSList2(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSList3(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSList4(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSList5(std::vector<std::int32_t>& numbers, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSList6(std::vector<std::vector<float>>& values, std::uint32_t spectrumIndex) = 0;
    virtual Available GetEnhancedMSMSTuples(std::vector<FloatPair>& tuples, std::uint32_t spectrumIndex) = 0;

    /// Whether the table holds values of a parameter.
    virtual Available GetQuickInfoExtra(std::int32_t parameterId) = 0;
    /// One row's value of a parameter, as a list, a double or an integer.
    virtual Available GetQuickInfoExtra(std::vector<double>& value, std::int32_t parameterId, std::uint32_t row) = 0;
    virtual Available GetQuickInfoExtra(double& value, std::int32_t parameterId, std::uint32_t row) = 0;
    virtual Available GetQuickInfoExtra(std::int32_t& value, std::int32_t parameterId, std::uint32_t row) = 0;
    virtual ~IQuickInfo() = default;
};

/// One spectrum. A module may create the three parts on first request.
class IMSSpectrum {
public:
    /// Position of the spectrum's segment in GetSegments; No when the spectrum has none.
    virtual Available GetSegmentIndex(std::int32_t& segmentIndex) = 0;
    virtual IMSSpectrumParameterPtr GetSpectrumParameter() = 0;
    /// Profile data; empty when the spectrum has none.
    virtual IMSSpectrumRawDataPtr GetSpectrumRawData() = 0;
    /// Line (peak) data; empty when the spectrum has none.
    virtual IMSSpectrumReducedDataPtr GetSpectrumReducedData() = 0;
    /// The spectrum's 0-based position in the analysis' full spectrum list, the numbers an acquisition used up
    /// without writing a spectrum included (its spectrum number - 1): recalibrations and messages go by it.
    /// NotSupported where every spectrum stands at its position in GetSpectra.
    virtual Available GetPositionInAnalysis(std::uint32_t& /*position*/) { return Available::NotSupported; }
    virtual ~IMSSpectrum() = default;
};

/// Parameters of one spectrum.
class IMSSpectrumParameter : public IParameterValueCollection {
public:
    /// The transformator that maps the spectrum's index positions to m/z; Yes when one was delivered.
    virtual Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) = 0;
    /// Precursor m/z values, first precursor first; the MS level is the list length + 1. Yes when not empty.
    virtual Available GetParentMasses(std::vector<double>& parentMasses) = 0;
    /// Retention time in seconds; Yes when known.
    virtual Available GetRetentionTime(double& seconds) = 0;
    virtual Available GetSpectrumGuid(CGuid& guid) = 0;
    /// Yes unless the value is 255 (unset).
    virtual Available GetPolarity(std::int32_t& polarity) = 0;
    virtual Available GetScanMode(std::int32_t& scanMode) = 0;
    virtual Available GetAcquisitionMode(std::int32_t& acquisitionMode) = 0;
    /// Polarity, acquisition mode, scan mode and MS/MS level of the spectrum; Yes when no mode field is 255.
    virtual Available GetSpectrumKey(SpectrumTypeKey& key) = 0;
    /// Values of the spectrum record addressed by a parameter id.
    virtual Available GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values) = 0;
    virtual Available GetSpectrumValues(std::int32_t parameterId, double& value) = 0;
    virtual Available GetSpectrumValues(std::int32_t parameterId, std::int32_t& value) = 0;
};

/// The data points of a spectrum. Every list has one element per point, in the same order.
class IMSSpectrumData {
public:
    /// DataTypeCode of the stored intensities.
    virtual std::int32_t GetDataType() = 0;
    /// Intensities converted from the stored type.
    virtual void GetIntensities(std::vector<double>& intensities) = 0;
    virtual void GetIntensities(std::vector<float>& intensities) = 0;
    virtual void GetIntensities(std::vector<std::uint32_t>& intensities) = 0;
    virtual void GetIntensities(std::vector<std::int32_t>& intensities) = 0;
    /// m/z of every point.
    virtual void GetMasses(std::vector<double>& masses) = 0;
    /// Fractional index position of every point (what the spectrum's calibration maps to m/z).
    virtual void GetIndexPositions(std::vector<double>& positions) = 0;
    /// Smallest and largest intensity.
    virtual void GetIntensityRange(double& minimum, double& maximum) = 0;
    virtual ~IMSSpectrumData() = default;
};

/// Profile data.
class IMSSpectrumRawData : public IMSSpectrumData {
public:
    /// Yes when the stored flag is greater than 0.
    virtual Available GetRawDataFlag(std::int32_t& flag) = 0;
};

/// Line data; the points are peaks.
class IMSSpectrumReducedData : public IMSSpectrumData {
public:
    /// Yes unless the value is 255.
    virtual Available GetPeakType(std::int32_t& peakType) = 0;
    /// Four per-peak value lists; Yes when not empty.
    virtual Available GetPeakValues1(std::vector<double>& values) = 0;
    virtual Available GetPeakValues2(std::vector<double>& values) = 0;
    virtual Available GetPeakValues3(std::vector<double>& values) = 0;
    virtual Available GetPeakValues4(std::vector<double>& values) = 0;
    virtual Available GetPeakWidths(double& first, double& second) = 0;
};

/// A processed analysis (file-set module only; never opened by the converter).
class IProcessedData {
public:
    virtual CGuid GetGuid() = 0;
    virtual Available GetAnalysisFlag(std::int32_t flag) = 0;
    virtual Available GetRunGuid(CGuid& runGuid) = 0;
    virtual bool IsAcquisitionRunning() = 0;
    virtual IProcessedDataMetaInfoPtr GetMetaInfo() = 0;
    virtual Available GetProcSpectra(ProcSpectrumList& spectra) = 0;
    virtual Available GetProcSpectrumByGuid(ProcSpectrumGuidMap& spectra) = 0;
    virtual IAnalysisExtensionPtr GetAnalysisExtension() = 0;
    virtual Available GetSpectrumByGuid(ProcSpectrumPositionMap& positions) = 0;
    /// GUID of the processed spectrum made from the raw spectrum `rawGuid`; nil when none.
    virtual CGuid GetProcSpectrumByRawGuid(const CGuid& rawGuid) = 0;
    virtual AnalysisDescriptor GetAnalysisDescriptor() = 0;
    virtual ~IProcessedData() = default;
};

class IProcessedDataMetaInfo : public IParameterDefinitionCollection {
public:
    virtual Available GetAnalysisName(std::string& name) = 0;
    virtual Available GetOperatorName(std::string& name) = 0;
    virtual Available GetAcquisitionDateTime(std::string& isoText) = 0;
    virtual Available GetSampleName(std::string& name) = 0;
    virtual Available GetMethodFileName(std::string& name) = 0;
};

class IMSProcSpectrum {
public:
    virtual IMSProcSpectrumParameterPtr GetProcSpectrumParameter() = 0;
    virtual IMSProcSpectrumProfileDataPtr GetProcSpectrumProfileData() = 0;
    virtual IMSPeakListPtr GetPeakList() = 0;
    virtual ~IMSProcSpectrum() = default;
};

/// As IMSSpectrumParameter, without retention time and spectrum key.
class IMSProcSpectrumParameter : public IParameterValueCollection {
public:
    virtual Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) = 0;
    virtual Available GetParentMasses(std::vector<double>& parentMasses) = 0;
    virtual Available GetSpectrumGuid(CGuid& guid) = 0;
    virtual Available GetPolarity(std::int32_t& polarity) = 0;
    virtual Available GetScanMode(std::int32_t& scanMode) = 0;
    virtual Available GetAcquisitionMode(std::int32_t& acquisitionMode) = 0;
    virtual Available GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values) = 0;
    virtual Available GetSpectrumValues(std::int32_t parameterId, double& value) = 0;
    virtual Available GetSpectrumValues(std::int32_t parameterId, std::int32_t& value) = 0;
};

class IMSProcSpectrumProfileData : public IMSSpectrumData {};

/// A peak list document of a processed spectrum; Yes when the item was read.
class IMSPeakList {
public:
    virtual Available GetNumberOfPeaks(std::int32_t& count) = 0;
    virtual Available GetCreator(std::string& creator) = 0;
    virtual Available GetDateTime(std::string& dateTime) = 0;
    virtual Available GetNumberOfSummedSpectra(std::uint32_t& count) = 0;
    virtual Available GetSpectrumID(std::string& id) = 0;
    virtual Available GetParentMass(double& mass) = 0;
    virtual Available GetParentCharge(std::int32_t& charge) = 0;
    virtual Available GetFragmentAllFlag(bool& flag) = 0;
    virtual Available GetFragmentNonFlag(bool& flag) = 0;
    virtual Available GetAllPeaks(std::vector<PeakAttributes>& peaks) = 0;
    virtual ~IMSPeakList() = default;
};

}  // namespace KVRA::QADO::READ
