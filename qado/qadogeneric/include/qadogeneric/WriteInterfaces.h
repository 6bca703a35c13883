#pragma once
// The format-neutral write model of an analysis, mirroring the read side (ReadInterfaces.h).
//
// Protocol: the caller asks the analysis object for empty write objects, fills them through their setters and
// hands them back with AddSegment, AddSpectrum or AddPeakList. The analysis then lets its module's flush device
// visit each object (every write object's Accept calls the matching FlushDevice::Visit overload with itself),
// and the device stores what it visited. Flush ends the analysis.
//
// Every write object is made by the analysis object and handed out as a shared pointer. Results are Available:
// Yes = done, No = nothing stored (for instance an empty collection), NotSupported = not offered by the module.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qadogeneric/QADOForward.h"
#include "qadogeneric/QADOTypes.h"

namespace KVRA::QADO::WRITE {

class FlushDevice;
class IAcquiredData;
class IAcquiredDataMetaInfo;
class ISegment;
class IMSSpectrumParameter;
class IMSSpectrumData;
class IMSSpectrumRawData;
class IMSSpectrumReducedData;
class IMSProcSpectrumProfileData;
class IProcessedData;
class IProcessedDataMetaInfo;
class IMSPeakList;

using IAcquiredDataPtr = std::shared_ptr<IAcquiredData>;
using IAcquiredDataMetaInfoPtr = std::shared_ptr<IAcquiredDataMetaInfo>;
using ISegmentPtr = std::shared_ptr<ISegment>;
using IMSSpectrumParameterPtr = std::shared_ptr<IMSSpectrumParameter>;
using IMSSpectrumRawDataPtr = std::shared_ptr<IMSSpectrumRawData>;
using IMSSpectrumReducedDataPtr = std::shared_ptr<IMSSpectrumReducedData>;
using IMSProcSpectrumProfileDataPtr = std::shared_ptr<IMSProcSpectrumProfileData>;
using IProcessedDataPtr = std::shared_ptr<IProcessedData>;
using IProcessedDataMetaInfoPtr = std::shared_ptr<IProcessedDataMetaInfo>;
using IMSPeakListPtr = std::shared_ptr<IMSPeakList>;

using ReferenceCalibratorMap = std::map<SpectrumTypeKey, kvra::calibration::ICalibrationTransformatorPtr>;

class IParameterDefinitionCollection {
public:
    virtual Available SetParameterDefinitionCollection(const ParameterDefinitionCollectionAllTypes& collection) = 0;
    virtual ~IParameterDefinitionCollection() = default;
};

/// Typed setters; Yes, or No when the collection is empty.
class IParameterValueCollection {
public:
    virtual Available SetParameterValues(const ParameterValuesVecString& values) = 0;
    virtual Available SetParameterValues(const ParameterValuesVecReal64& values) = 0;
    virtual Available SetParameterValues(const ParameterValuesVecInt32& values) = 0;
    virtual Available SetParameterValues(const ParameterValuesString& values) = 0;
    virtual Available SetParameterValues(const ParameterValuesReal64& values) = 0;
    virtual Available SetParameterValues(const ParameterValuesInt32& values) = 0;
    virtual ~IParameterValueCollection() = default;
};

/// A new analysis being written.
class IAcquiredData {
public:
    virtual CGuid GetGuid() = 0;
    virtual Available GetAnalysisFlag(std::int32_t flag) = 0;
    virtual Available GetRunGuid(CGuid& runGuid) = 0;
    virtual IAcquiredDataMetaInfoPtr GetMetaInfo() = 0;
    /// A non-empty object is handed to the analysis' flush device through its Accept.
    virtual Available SetMetaInfo(const IAcquiredDataMetaInfoPtr& metaInfo) = 0;
    virtual IMSSpectrumParameterPtr CreateSpectrumParameter() = 0;
    virtual IMSSpectrumRawDataPtr CreateSpectrumRawData() = 0;
    virtual IMSSpectrumReducedDataPtr CreateSpectrumReducedData() = 0;
    /// Adds a spectrum of the segment `segmentGuid` (from AddSegment); `spectrumGuid` receives its GUID.
    virtual Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                  const IMSSpectrumParameterPtr& parameter,
                                  const IMSSpectrumReducedDataPtr& lineData) = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                  const IMSSpectrumParameterPtr& parameter,
                                  const IMSSpectrumRawDataPtr& profileData) = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const CGuid& segmentGuid,
                                  const IMSSpectrumParameterPtr& parameter, const IMSSpectrumRawDataPtr& profileData,
                                  const IMSSpectrumReducedDataPtr& lineData) = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const IMSSpectrumParameterPtr& parameter,
                                  const IMSSpectrumReducedDataPtr& lineData) = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const IMSSpectrumParameterPtr& parameter,
                                  const IMSSpectrumRawDataPtr& profileData) = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const IMSSpectrumParameterPtr& parameter,
                                  const IMSSpectrumRawDataPtr& profileData,
                                  const IMSSpectrumReducedDataPtr& lineData) = 0;
    virtual ISegmentPtr CreateSegment() = 0;
    virtual Available AddSegment(CGuid& segmentGuid, const ISegmentPtr& segment) = 0;
    /// Writes what the flush device still holds.
    virtual Available Flush() = 0;
    virtual ~IAcquiredData() = default;
};

/// Each setter sets what the read getter of the same name delivers.
class IAcquiredDataMetaInfo : public IParameterDefinitionCollection {
public:
    virtual Available SetAnalysisName(const std::string& name) = 0;
    virtual Available SetOperatorName(const std::string& name) = 0;
    /// ISO-8601 text as GetAcquisitionDateTime delivers it.
    virtual Available SetAcquisitionDateTime(const std::string& isoText) = 0;
    /// The acquisition time becomes the current local time.
    virtual Available SetAcquisitionDateTimeNow() = 0;
    virtual Available SetInstrumentId(const InstrumentIdRecord& id) = 0;
    virtual Available SetInstrumentType(const std::string& type) = 0;
    virtual Available SetInstrumentName(const std::string& name) = 0;
    virtual Available SetInstrumentClass(const std::uint32_t& instrumentClass) = 0;
    virtual Available SetAcquisitionSoftware(const std::string& software) = 0;
    virtual Available SetAcquisitionSoftwareVersion(const std::string& version) = 0;
    virtual Available SetMethodName(const std::string& name) = 0;
    virtual Available SetSampleName(const std::string& name) = 0;
    virtual Available SetSampleDescription(const std::string& description) = 0;
    virtual Available SetIonSourceType(const std::int32_t& ionSourceType) = 0;
    virtual Available SetReferenceCalibrators(const ReferenceCalibratorMap& calibrators) = 0;
    virtual void Accept(FlushDevice& device) = 0;
};

class ISegment : public IParameterValueCollection {
public:
    virtual void Accept(FlushDevice& device) = 0;
};

class IMSSpectrumParameter : public IParameterValueCollection {
public:
    virtual Available SetSpectrumGuid(const CGuid& guid) = 0;
    virtual Available SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& calibration) = 0;
    /// `extra` has no meaning of its own; modules keep it symmetric with their read side or ignore it.
    virtual Available SetParentMasses(const std::vector<double>& parentMasses, std::int32_t extra) = 0;
    /// The spectrum's retention time in seconds (what the read side's GetRetentionTime delivers).
    virtual Available SetParentMass(double retentionTimeSeconds) = 0;
    virtual Available SetPolarity(std::int32_t polarity) = 0;
    virtual Available SetScanMode(std::int32_t scanMode) = 0;
    virtual Available SetAcquisitionMode(std::int32_t acquisitionMode) = 0;
    /// As the read side's GetSpectrumValues; Yes when the module accepted the values.
    virtual Available SetSpectrumValues(std::int32_t parameterId, const std::vector<double>& values) = 0;
    virtual Available SetSpectrumValues(std::int32_t parameterId, double value) = 0;
    virtual Available SetSpectrumValues(std::int32_t parameterId, std::int32_t value) = 0;
    virtual void Accept(FlushDevice& device) = 0;
};

class IMSSpectrumData {
public:
    virtual void SetIntensities(const std::vector<double>& intensities) = 0;
    virtual void SetIntensities(const std::vector<float>& intensities) = 0;
    virtual void SetIntensities(const std::vector<std::uint32_t>& intensities) = 0;
    virtual void SetIntensities(const std::vector<std::int32_t>& intensities) = 0;
    /// DataTypeCode as the read side's GetDataType delivers it.
    virtual Available SetDataType(std::int32_t dataType) = 0;
    virtual Available SetMasses(double first, double last) = 0;
    virtual ~IMSSpectrumData() = default;
};

class IMSSpectrumRawData : public IMSSpectrumData {
public:
    virtual Available SetRawDataFlag(std::int32_t flag) = 0;
    virtual void Accept(FlushDevice& device) = 0;
};

class IMSProcSpectrumProfileData : public IMSSpectrumData {
public:
    virtual void Accept(FlushDevice& device) = 0;
};

/// Line data; each setter sets what the read side's operation of the matching name delivers.
class IMSSpectrumReducedData {
public:
    virtual Available SetPeakType(std::int32_t peakType) = 0;
    virtual Available SetIntensitySum(float sum) = 0;
    virtual Available SetIntensityRange(float minimum, float maximum) = 0;
    virtual Available SetPeakWidths(float first, float second) = 0;
    virtual void SetIntensities(const std::vector<double>& intensities) = 0;
    /// Fractional index positions of the peaks.
    virtual void SetIndexPositions(const std::vector<double>& positions) = 0;
    virtual Available SetPeakValues1(const std::vector<double>& values) = 0;
    virtual Available SetPeakValues2(const std::vector<double>& values) = 0;
    virtual Available SetPeakValues3(const std::vector<double>& values) = 0;
    virtual Available SetPeakValues4(const std::vector<double>& values) = 0;
    virtual void Accept(FlushDevice& device) = 0;
    virtual ~IMSSpectrumReducedData() = default;
};

class IProcessedData {
public:
    virtual CGuid GetGuid() = 0;
    virtual Available GetAnalysisFlag(std::int32_t flag) = 0;
    virtual Available GetRunGuid(CGuid& runGuid) = 0;
    virtual IProcessedDataMetaInfoPtr GetMetaInfo() = 0;
    virtual Available SetMetaInfo(const IProcessedDataMetaInfoPtr& metaInfo) = 0;
    virtual IMSSpectrumParameterPtr CreateSpectrumParameter() = 0;
    virtual IMSProcSpectrumProfileDataPtr CreateProcSpectrumProfileData() = 0;
    virtual IMSPeakListPtr CreatePeakList() = 0;
    virtual Available AddSpectrum(CGuid& spectrumGuid, const IMSSpectrumParameterPtr& parameter,
                                  const IMSProcSpectrumProfileDataPtr& profileData) = 0;
    /// Adds the peak list of the processed spectrum `spectrumGuid`.
    virtual Available AddPeakList(CGuid& peakListGuid, const IMSPeakListPtr& peakList, const CGuid& spectrumGuid) = 0;
    virtual ISegmentPtr CreateSegment() = 0;
    virtual Available AddSegment(CGuid& segmentGuid, const ISegmentPtr& segment) = 0;
    virtual Available Flush() = 0;
    virtual ~IProcessedData() = default;
};

class IProcessedDataMetaInfo : public IParameterDefinitionCollection {
public:
    virtual Available SetAnalysisName(const std::string& name) = 0;
    virtual Available SetOperatorName(const std::string& name) = 0;
    virtual Available SetAcquisitionDateTime(const std::string& isoText) = 0;
    virtual Available SetSampleName(const std::string& name) = 0;
    virtual void Accept(FlushDevice& device) = 0;
};

/// Setters forward to the peak-list document of the same names.
class IMSPeakList {
public:
    virtual Available SetCreator(const std::string& creator) = 0;
    virtual Available SetDateTime(const std::string& dateTime) = 0;
    virtual Available SetNumberOfSummedSpectra(std::int32_t count) = 0;
    virtual Available SetSpectrumID(const std::string& id) = 0;
    virtual Available SetParentMass(double mass) = 0;
    virtual Available SetParentCharge(std::int32_t charge) = 0;
    virtual Available SetFragmentAllFlag(bool flag) = 0;
    virtual Available SetFragmentNonFlag(bool flag) = 0;
    virtual Available SetAllPeaks(const std::vector<PeakAttributes>& peaks) = 0;
    virtual void Accept(FlushDevice& device) = 0;
    virtual ~IMSPeakList() = default;
};

/// Visitor of the modules' write objects. Every overload of the base does nothing; a module's device
/// overrides those for its own objects, so an object of another module passes unchanged.
class FlushDevice {
public:
    FlushDevice() = default;
    FlushDevice(const FlushDevice&) = delete;
    FlushDevice& operator=(const FlushDevice&) = delete;

    virtual void Visit(const KORIN::CKorinWritePeakList& peakList);
    virtual void Visit(const KORIN::CKorinWriteSpectrumData& spectrumData);
    virtual void Visit(const KORIN::CKorinWriteSpectrumParameter& parameter);
    virtual void Visit(const TQF::CTqfWriteSpectrumLineData& lineData);
    virtual void Visit(const TQF::CTqfWriteSpectrumRawData& profileData);
    virtual void Visit(const TQF::CTqfWriteSpectrumParameter& parameter);
    virtual void Visit(const TQF::CTqfWriteSegment& segment);
    virtual void Visit(const TQF::CTqfWriteAcqDataMetaInfo& metaInfo);
    virtual ~FlushDevice() = default;
};

}  // namespace KVRA::QADO::WRITE
