/*
 * Provides the write objects that collect one spectrum at a time. The data objects hand out
 * spectrum parameter, intensity and peak-list objects. The caller fills them through the interface
 * setters, and an add call passes them on to the data object's own KorinFlushDevice. Each filled
 * object reaches the device through Accept, which calls the Visit overload for its concrete class.
 * The intensity faces pass on their inner CKorinWriteSpectrumData, so raw and processed
 * intensities arrive at the same Visit and differ only by kind. Spectrum parameters resolve ids
 * through a shared name index built from parameter definitions, so the definitions must be known
 * before values are set.
 */
#pragma once
// The KORIN writer: write objects behind the data-access WRITE interfaces and the flush device that turns one
// added spectrum into one spectrum directory through the output layer (korinio). Reached only through the
// write registry; the converter never writes KORIN file sets.

#include "qadogeneric/WriteInterfaces.h"
#include "qadokorin/KorinUtil.h"
#include "qadoxml/XMLPeakList.h"
#include "ztl/Guid.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KVRA::KORINIO {
// Only declared here, so KorinFlushDevice can hold it through a unique_ptr without this header
// including the output layer.
class CTarvelIoTOF;
}

namespace KVRA::QADO::KORIN {

/// Parameter names by value type (Int32, Real64, String, VecInt32, VecReal64, VecString), as the reader's index.
using KorinParameterNameCollection = KorinNameIndex;
using NameCollectionPtr = std::shared_ptr<KorinParameterNameCollection>;

/// Fills (creates on first use) the name collection from parameter definitions; other value types raise
/// CQADOContentException 1.
void AddDefinitionsToNameCollection(NameCollectionPtr& names, const ParameterDefinitionCollectionAllTypes& collection);

class KorinFlushDevice;

/// The values of one spectrum, collected until it is added.
class CKorinWriteSpectrumParameter : public WRITE::IMSSpectrumParameter {
public:
    // The names pointer is kept as given and is consulted on every SetParameterValues call, so
    // definitions added to it later are seen by this object.
    CKorinWriteSpectrumParameter(std::string rootPath, int kind, NameCollectionPtr names);

    /// Each id is looked up in the list of its own type; an unknown id raises CQADOContentException 18.
    Available SetParameterValues(const ParameterValuesVecString& values) override { return SetValues(values); }
    Available SetParameterValues(const ParameterValuesVecReal64& values) override { return SetValues(values); }
    Available SetParameterValues(const ParameterValuesVecInt32& values) override { return SetValues(values); }
    Available SetParameterValues(const ParameterValuesString& values) override { return SetValues(values); }
    Available SetParameterValues(const ParameterValuesReal64& values) override { return SetValues(values); }
    Available SetParameterValues(const ParameterValuesInt32& values) override { return SetValues(values); }
    Available SetSpectrumGuid(const CGuid& guid) override;
    Available SetCalibration(const kvra::calibration::ICalibrationTransformatorPtr& calibration) override;
    Available SetParentMasses(const std::vector<double>& parentMasses, std::int32_t extra) override;
    Available SetParentMass(double retentionTimeSeconds) override;
    Available SetPolarity(std::int32_t polarity) override;
    Available SetScanMode(std::int32_t scanMode) override;
    Available SetAcquisitionMode(std::int32_t acquisitionMode) override;
    // The three SetSpectrumValues overloads take an id rather than a name, so, like the typed
    // value setters, they depend on the names collection to know what the id stands for.
    Available SetSpectrumValues(std::int32_t parameterId, const std::vector<double>& values) override;
    Available SetSpectrumValues(std::int32_t parameterId, double value) override;
    Available SetSpectrumValues(std::int32_t parameterId, std::int32_t value) override;
    // The flush device reads the public fields below through its Visit overload for this class,
    // which is why they are public.
    void Accept(WRITE::FlushDevice& device) override;

    /// A number from the numbers, else from a parameter text that is a number as a whole.
    bool FindNumber(double& value, const std::string& name) const;
    /// A string from the strings (as stored), else from the parameter texts (trimmed).
    bool FindString(std::string& value, const std::string& name) const;

    // The fields from here to tofConstants are what the flush device copies into its own state.
    CGuid guid;
    std::string rootPath;
    std::string spectrumPath;
    int kind;
    NameCollectionPtr names;
    // Raw parameter texts; FindString trims them, while entries in strings are returned exactly as
    // stored.
    ParameterMap texts;
    std::map<std::string, std::string> strings;
    std::map<std::string, double> numbers;
    std::map<std::string, std::vector<double>> numberVectors;
    std::map<std::string, std::vector<std::string>> stringVectors;
    // Calibration state starts at strategy 5 and all constants at -1.0, the same starting values
    // as the device's m_strategy, m_linear and m_tof.
    std::string calibrationText;
    int calibrationStrategy = 5;
    std::array<double, 2> linearConstants{-1.0, -1.0};
    std::array<double, 5> tofConstants{-1.0, -1.0, -1.0, -1.0, -1.0};

private:
    // One body serves all six value collections; only the name list chosen by T differs, so each
    // id is resolved only against names of its own value type.
    template <class T>
    Available SetValues(const ParameterValueCollectionEx<T>& values);
    void BuildSpectrumPath();
};

/// Intensities of one spectrum (kind 0 raw integers, kind 1 processed doubles).
class CKorinWriteSpectrumData {
public:
    // The kind decides which intensity vector is filled: rawIntensities for 0,
    // processedIntensities for 1.
    CKorinWriteSpectrumData(std::string path, int kind) : path(std::move(path)), kind(kind) {}

    template <class T>
    void SetIntensities(const std::vector<T>& values);
    // first and last arrive as doubles but are kept in the int32 fields minimum and maximum, and
    // hasRange is set.
    void SetRange(double first, double last);

    std::string path;
    int kind;
    std::vector<std::int32_t> rawIntensities;
    std::vector<double> processedIntensities;
    // Stays false until SetRange is called, so data without SetMasses carries no explicit range.
    bool hasRange = false;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

/// The intensity setters shared by raw and processed data, over one CKorinWriteSpectrumData of `Kind`.
template <class Interface, int Kind>
class CKorinWriteSpectrumDataFace : public Interface {
public:
    // Kind is fixed by the template argument, 0 for the raw face and 1 for the processed face, so
    // a face can never hold data of the other kind.
    explicit CKorinWriteSpectrumDataFace(const std::string& path) : m_data(path, Kind) {}
    void SetIntensities(const std::vector<double>& values) override { m_data.SetIntensities(values); }
    void SetIntensities(const std::vector<float>& values) override { m_data.SetIntensities(values); }
    void SetIntensities(const std::vector<std::uint32_t>& values) override { m_data.SetIntensities(values); }
    void SetIntensities(const std::vector<std::int32_t>& values) override { m_data.SetIntensities(values); }
    // The data type is ignored; values are stored by the data kind alone.
    Available SetDataType(std::int32_t) override { return Available::No; }
    /// Records the range handed to the raw-data write in place of the data's own extremes.
    Available SetMasses(double first, double last) override
    {
        m_data.SetRange(first, last);
        return Available::No;
    }
    // Hands over the inner data rather than this face, so the device needs no Visit overload per
    // face class.
    void Accept(WRITE::FlushDevice& device) override { device.Visit(m_data); }

private:
    CKorinWriteSpectrumData m_data;
};

// Adds only the raw-data flag to the shared face, and that flag is ignored as well.
class CKorinWriteSpectrumRawData : public CKorinWriteSpectrumDataFace<WRITE::IMSSpectrumRawData, 0> {
public:
    using CKorinWriteSpectrumDataFace::CKorinWriteSpectrumDataFace;
    Available SetRawDataFlag(std::int32_t) override { return Available::No; }
};

using CKorinWriteSpectrumProcData = CKorinWriteSpectrumDataFace<WRITE::IMSProcSpectrumProfileData, 1>;

// Its setters fill the XML peak-list document, which the flush device then reads in Visit.
class CKorinWritePeakList : public WRITE::IMSPeakList {
public:
    CKorinWritePeakList();
    Available SetCreator(const std::string& creator) override;
    Available SetDateTime(const std::string& dateTime) override;
    Available SetNumberOfSummedSpectra(std::int32_t count) override;
    Available SetSpectrumID(const std::string& id) override;
    Available SetParentMass(double mass) override;
    Available SetParentCharge(std::int32_t charge) override;
    Available SetFragmentAllFlag(bool flag) override;
    Available SetFragmentNonFlag(bool flag) override;
    Available SetAllPeaks(const std::vector<PeakAttributes>& peaks) override;
    void Accept(WRITE::FlushDevice& device) override;

    std::shared_ptr<CXMLPeakList> document;
};

/// Writes one spectrum directory per added spectrum.
class KorinFlushDevice : public WRITE::FlushDevice {
public:
    KorinFlushDevice();
    // Declared here and defined elsewhere because std::unique_ptr needs the complete CTarvelIoTOF
    // type wherever the destructor is generated.
    ~KorinFlushDevice() override;

    using WRITE::FlushDevice::Visit;
    // The using declaration keeps the base class's other Visit overloads visible next to these
    // three overrides.
    void Visit(const CKorinWritePeakList& peakList) override;
    void Visit(const CKorinWriteSpectrumData& spectrumData) override;
    void Visit(const CKorinWriteSpectrumParameter& parameter) override;

    void Flush();
    const CGuid& GetGuid() const { return m_guid; }
    const std::string& GetPeakListPath() const { return m_peakListPath; }
    // Lets the owning data object tell the device where the peak list of the current spectrum
    // belongs.
    void SetPeakListPath(const std::string& path) { m_peakListPath = path; }

private:
    void Init(const CKorinWriteSpectrumParameter& parameter);

    std::unique_ptr<KORINIO::CTarvelIoTOF> m_writer;
    CGuid m_guid;
    int m_acquisitionType = kAcquisitionTypeUnknown;
    // Starts at 2, which matches neither data kind 0 nor 1, so the device holds no data kind until
    // a spectrum sets one.
    int m_kind = 2;
    std::string m_calibrationText;
    int m_strategy = 5;
    std::array<double, 2> m_linear{-1.0, -1.0};
    std::array<double, 5> m_tof{-1.0, -1.0, -1.0, -1.0, -1.0};
    int m_pointCount = 0;
    // Records whether intensities have been written for the current spectrum.
    bool m_dataWritten = false;
    std::string m_software;
    std::string m_peakListPath;
};

// Acquired data supports a single add path, a parameter with raw data and no reduced data; every
// other add variant and every metadata setter answers NotSupported.
class CKorinWriteAcquisitionData : public WRITE::IAcquiredData, public WRITE::IAcquiredDataMetaInfo {
public:
    static WRITE::IAcquiredDataPtr Create(const std::string& path, std::int32_t option1, std::int32_t option2);
    explicit CKorinWriteAcquisitionData(std::string path) : m_path(std::move(path)) {}

    // Builds a new CGuid on each call rather than keeping one for this object.
    CGuid GetGuid() override { return CGuid::Create(); }
    Available GetAnalysisFlag(std::int32_t) override { return Available::NotSupported; }
    Available GetRunGuid(CGuid&) override { return Available::NotSupported; }
    // Returns this same object as its meta info; if m_self was never assigned, lock yields an
    // empty pointer.
    WRITE::IAcquiredDataMetaInfoPtr GetMetaInfo() override { return m_self.lock(); }
    // Accepts any meta info but stores nothing.
    Available SetMetaInfo(const WRITE::IAcquiredDataMetaInfoPtr&) override { return Available::Yes; }
    WRITE::IMSSpectrumParameterPtr CreateSpectrumParameter() override;
    WRITE::IMSSpectrumRawDataPtr CreateSpectrumRawData() override;
    // Returns an empty pointer, which matches the add variants with reduced data all being
    // unsupported.
    WRITE::IMSSpectrumReducedDataPtr CreateSpectrumReducedData() override { return {}; }
    Available AddSpectrum(CGuid&, const CGuid&, const WRITE::IMSSpectrumParameterPtr&,
                          const WRITE::IMSSpectrumReducedDataPtr&) override { return Available::NotSupported; }
    Available AddSpectrum(CGuid&, const CGuid&, const WRITE::IMSSpectrumParameterPtr&,
                          const WRITE::IMSSpectrumRawDataPtr&) override { return Available::NotSupported; }
    Available AddSpectrum(CGuid&, const CGuid&, const WRITE::IMSSpectrumParameterPtr&,
                          const WRITE::IMSSpectrumRawDataPtr&, const WRITE::IMSSpectrumReducedDataPtr&) override
    {
        return Available::NotSupported;
    }
    Available AddSpectrum(CGuid&, const WRITE::IMSSpectrumParameterPtr&,
                          const WRITE::IMSSpectrumReducedDataPtr&) override { return Available::NotSupported; }
    // The only add variant that does any work here; the spectrum is handed to m_device.
    Available AddSpectrum(CGuid& spectrumGuid, const WRITE::IMSSpectrumParameterPtr& parameter,
                          const WRITE::IMSSpectrumRawDataPtr& profileData) override;
    Available AddSpectrum(CGuid&, const WRITE::IMSSpectrumParameterPtr&, const WRITE::IMSSpectrumRawDataPtr&,
                          const WRITE::IMSSpectrumReducedDataPtr&) override { return Available::NotSupported; }
    WRITE::ISegmentPtr CreateSegment() override { return {}; }
    Available AddSegment(CGuid&, const WRITE::ISegmentPtr&) override { return Available::NotSupported; }
    Available Flush() override { return Available::NotSupported; }

    Available SetParameterDefinitionCollection(const ParameterDefinitionCollectionAllTypes& collection) override;
    Available SetAnalysisName(const std::string&) override { return Available::NotSupported; }
    Available SetOperatorName(const std::string&) override { return Available::NotSupported; }
    Available SetAcquisitionDateTime(const std::string&) override { return Available::NotSupported; }
    Available SetAcquisitionDateTimeNow() override { return Available::NotSupported; }
    Available SetInstrumentId(const InstrumentIdRecord&) override { return Available::NotSupported; }
    Available SetInstrumentType(const std::string&) override { return Available::NotSupported; }
    Available SetInstrumentName(const std::string&) override { return Available::NotSupported; }
    Available SetInstrumentClass(const std::uint32_t&) override { return Available::NotSupported; }
    Available SetAcquisitionSoftware(const std::string&) override { return Available::NotSupported; }
    Available SetAcquisitionSoftwareVersion(const std::string&) override { return Available::NotSupported; }
    Available SetMethodName(const std::string&) override { return Available::NotSupported; }
    Available SetSampleName(const std::string&) override { return Available::NotSupported; }
    Available SetSampleDescription(const std::string&) override { return Available::NotSupported; }
    Available SetIonSourceType(const std::int32_t&) override { return Available::NotSupported; }
    Available SetReferenceCalibrators(const WRITE::ReferenceCalibratorMap&) override
    {
        return Available::NotSupported;
    }
    void Accept(WRITE::FlushDevice&) override {}

private:
    std::weak_ptr<CKorinWriteAcquisitionData> m_self;
    std::string m_path;
    // One device per data object, so every spectrum added to this object passes through the same
    // device and its state.
    KorinFlushDevice m_device;
    NameCollectionPtr m_names;
};

// Processed data adds spectra with profile data, and peak lists tied to a spectrum by guid.
class CKorinWriteProcessedData : public WRITE::IProcessedData, public WRITE::IProcessedDataMetaInfo {
public:
    static WRITE::IProcessedDataPtr Create(const std::string& path, std::int32_t option1, std::int32_t option2);
    explicit CKorinWriteProcessedData(const std::string& path);

    CGuid GetGuid() override { return CGuid::Create(); }
    Available GetAnalysisFlag(std::int32_t) override { return Available::NotSupported; }
    // Unlike the acquisition object, which answers NotSupported here, processed data answers No
    // for the run guid and for its metadata setters.
    Available GetRunGuid(CGuid&) override { return Available::No; }
    WRITE::IProcessedDataMetaInfoPtr GetMetaInfo() override { return m_self.lock(); }
    Available SetMetaInfo(const WRITE::IProcessedDataMetaInfoPtr&) override { return Available::Yes; }
    WRITE::IMSSpectrumParameterPtr CreateSpectrumParameter() override;
    WRITE::IMSProcSpectrumProfileDataPtr CreateProcSpectrumProfileData() override;
    // Each call builds a new, unattached peak list; it is tied to a spectrum only when AddPeakList
    // is called.
    WRITE::IMSPeakListPtr CreatePeakList() override { return std::make_shared<CKorinWritePeakList>(); }
    Available AddSpectrum(CGuid& spectrumGuid, const WRITE::IMSSpectrumParameterPtr& parameter,
                          const WRITE::IMSProcSpectrumProfileDataPtr& profileData) override;
    // spectrumGuid names the spectrum the peak list belongs to; peakListGuid is passed by
    // reference so it can be filled in.
    Available AddPeakList(CGuid& peakListGuid, const WRITE::IMSPeakListPtr& peakList,
                          const CGuid& spectrumGuid) override;
    WRITE::ISegmentPtr CreateSegment() override { return {}; }
    Available AddSegment(CGuid&, const WRITE::ISegmentPtr&) override { return Available::NotSupported; }
    Available Flush() override { return Available::NotSupported; }

    Available SetParameterDefinitionCollection(const ParameterDefinitionCollectionAllTypes& collection) override;
    Available SetAnalysisName(const std::string&) override { return Available::No; }
    Available SetOperatorName(const std::string&) override { return Available::No; }
    Available SetAcquisitionDateTime(const std::string&) override { return Available::No; }
    Available SetSampleName(const std::string&) override { return Available::No; }
    void Accept(WRITE::FlushDevice&) override {}

    const std::string& GetRootPath() const { return m_root; }

private:
    std::weak_ptr<CKorinWriteProcessedData> m_self;
    std::string m_root;
    KorinFlushDevice m_device;
    NameCollectionPtr m_names;
    // Peak-list paths keyed by CGuid; as a std::map key, CGuid must be ordered by operator<.
    std::map<CGuid, std::string> m_peakListPaths;
    std::string m_peakListPath;
};

}  // namespace KVRA::QADO::KORIN
