#pragma once
// The spectra of an opened KORIN tree: the proxies that the spectrum lists hand out, which build the spectrum
// object on first request, and the acquired and processed spectrum objects with their parameter, data and
// peak-list faces. A spectrum object reads its parameter files and builds its calibration at construction, or
// takes what its tree kept of a spectrum made before; intensities are read from the data file on every request.

#include "qadogeneric/ReadInterfaces.h"
#include "qadokorin/KorinCalibration.h"
#include "qadokorin/KorinInputsCache.h"
#include "qadokorin/KorinUtil.h"
#include "qadoxml/XMLPeakList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace KVRA::QADO::KORIN {

using NameIndexPtr = std::shared_ptr<const KorinNameIndex>;

/// What a spectrum of one kind is made of once its files were read: the paths of its files, the calibration built
/// from its parameters, and the parameter values that reading its data and the questions of a conversion take.
/// Immutable once made. An opened tree keeps one for every spectrum directory it made a spectrum of
/// (KorinInputsCache::Spectrum), so the spectrum is made again, pass after pass of a conversion, without
/// reading its parameter files or building its calibration again; its parameter texts are not kept.
struct KorinSpectrumCore {
    std::string directory;  ///< normalised
    std::string dataFile;
    std::string peakListFile;
    std::string processedFile;  ///< ICR trees: "k1", which their intensities are read from (else empty)
    bool peakListReadable = false;
    int calibrationMode = 5;
    kvra::calibration::ICalibrationTransformatorPtr calibration;
    int lastIndex = 0;
    /// The point count, byte order and exponent of the kind (ICR: of the processed data); empty where the
    /// parameter is missing or no number.
    std::optional<int> pointCount;
    std::optional<int> byteOrder;
    std::optional<int> exponent;
    /// The parameters they are read from (what an error names when one is missing or no number).
    std::string pointCountName;
    std::string byteOrderName;
    std::string exponentName;
    Available polarityStatus = Available::No;
    std::int32_t polarity = 255;
    std::optional<double> parentMass;  ///< the precursor m/z the spectrum reports, if any
    int dataType = 0;                  ///< "DataTyp" as a number (0 when absent)
    int operation = 0;                 ///< "AQOP_m" as a number (0 when absent)
};

/// What both spectrum kinds share: files, parameters, calibration, statistics and peak list.
class CKorinReadSpectrum {
public:
    /// Loads the parameter files (through `files` when given: what the tree read of the directory before, and
    /// the spectrum as the tree made it before) and builds the calibration; failures reach the caller.
    CKorinReadSpectrum(const std::string& directory, int analysisType, int kind, NameIndexPtr nameIndex,
                       const KorinInputsCachePtr& files = nullptr);

    int GetAnalysisType() const { return m_analysisType; }
    int GetKind() const { return m_kind; }
    int GetCalibrationModeCode() const { return m_core->calibrationMode; }
    int GetLastIndex() const { return m_core->lastIndex; }
    /// The parameters of the spectrum's files (read again when the spectrum was made from what the tree kept).
    const ParameterMap& GetParameters() const;
    const std::string& GetDataFilePath() const { return m_core->dataFile; }
    const std::string& GetPeakListPath() const { return m_core->peakListFile; }

    /// The point count of the kind ("TD" or "SI"); missing or no whole number: CQADOInputFileException 17
    /// naming the parameter file.
    int GetNumberOfSpecDataPoints() const;

    template <class T>
    Available GetParameterValues(ParameterValueCollectionEx<T>& values) const;
    Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) const;
    Available GetParentMasses(std::vector<double>& parentMasses) const;
    Available GetSpectrumGuid(CGuid& guid) const;
    Available GetPolarity(std::int32_t& polarity) const;
    Available GetAcquisitionMode(std::int32_t& acquisitionMode) const;

    void GetIntensity(std::vector<double>& intensities);
    void GetIntensities(std::vector<float>& intensities);
    void GetIntensities(std::vector<std::int32_t>& intensities);
    void GetMZ(std::vector<double>& masses) const;
    void GetIndexPositions(std::vector<double>& positions) const;
    void GetIntensityRange(double& minimum, double& maximum);

    /// The peak list loaded on first use; null when there is none or it does not load (logged at level 16).
    CXMLPeakList* LoadedPeakList();

private:
    int PointCountForAxis() const;
    /// `value`, the spectrum's whole number `key` (what it means to the spectrum: `meaning`); empty:
    /// CQADOInputFileException 17 naming the parameter file and saying what it holds (the files read again, only
    /// then).
    int WholeNumber(const std::optional<int>& value, const std::string& key, const std::string& meaning) const;
    /// CQADOInputFileException 288: the point count is below 1.
    [[noreturn]] void RaiseNoPoints(int count) const;
    /// The parameter file whose value of `key` the spectrum uses (read again: only what is said of a wrong value
    /// needs it), or the file of the kind's own parameters ("mpars" or "zpars") when none holds it.
    std::string FileOf(const std::string& key) const;

    int m_analysisType;
    int m_kind;
    NameIndexPtr m_nameIndex;
    KorinInputsCachePtr m_files;
    /// The parameters as the spectrum was made from them; loaded again on first use when it was made from what
    /// the tree kept.
    mutable std::shared_ptr<const KorinSpectrumParameters> m_loaded;
    std::shared_ptr<const KorinSpectrumCore> m_core;
    std::unique_ptr<CXMLPeakList> m_peakList;
    bool m_peakListLoaded = false;
    bool m_statisticsValid = false;
    double m_maximum = 0.0;
    double m_minimum = 0.0;
};

/// The parameter and data faces that both spectrum kinds answer alike, each forwarded to the shared part.
template <class ParameterFace, class DataFace>
class CKorinReadSpectrumFaces : public ParameterFace, public DataFace {
public:
    const CKorinReadSpectrum& Spectrum() const { return m_spectrum; }

    Available GetParameterValues(ParameterValuesVecString& values) override;
    Available GetParameterValues(ParameterValuesVecReal64& values) override;
    Available GetParameterValues(ParameterValuesVecInt32& values) override;
    Available GetParameterValues(ParameterValuesString& values) override;
    Available GetParameterValues(ParameterValuesReal64& values) override;
    Available GetParameterValues(ParameterValuesInt32& values) override;
    Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) override;
    Available GetParentMasses(std::vector<double>& parentMasses) override;
    Available GetSpectrumGuid(CGuid& guid) override;
    Available GetPolarity(std::int32_t& polarity) override;
    Available GetAcquisitionMode(std::int32_t& acquisitionMode) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values) override;
    Available GetSpectrumValues(std::int32_t parameterId, double& value) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::int32_t& value) override;

    std::int32_t GetDataType() override;
    void GetIntensities(std::vector<double>& intensities) override;
    void GetIntensities(std::vector<float>& intensities) override;
    void GetIntensities(std::vector<std::uint32_t>& intensities) override;
    void GetIntensities(std::vector<std::int32_t>& intensities) override;
    void GetMasses(std::vector<double>& masses) override;
    void GetIndexPositions(std::vector<double>& positions) override;
    void GetIntensityRange(double& minimum, double& maximum) override;

protected:
    CKorinReadSpectrumFaces(const std::string& directory, int analysisType, int kind, NameIndexPtr nameIndex,
                            const KorinInputsCachePtr& files);

    CKorinReadSpectrum m_spectrum;
};

extern template class CKorinReadSpectrumFaces<READ::IMSSpectrumParameter, READ::IMSSpectrumRawData>;
extern template class CKorinReadSpectrumFaces<READ::IMSProcSpectrumParameter, READ::IMSProcSpectrumProfileData>;

/// An acquired spectrum ("trn").
class CKorinReadAcquSpectrum
    : public CKorinReadSpectrumFaces<READ::IMSSpectrumParameter, READ::IMSSpectrumRawData> {
public:
    CKorinReadAcquSpectrum(const std::string& directory, int analysisType, NameIndexPtr nameIndex,
                           const KorinInputsCachePtr& files = nullptr);

    Available GetRetentionTime(double& seconds) override;
    Available GetScanMode(std::int32_t& scanMode) override;
    Available GetSpectrumKey(SpectrumTypeKey& key) override;
    Available GetRawDataFlag(std::int32_t& flag) override;
};

/// A processed spectrum ("wdat/1/k1") with its peak list.
class CKorinReadProcSpectrum
    : public CKorinReadSpectrumFaces<READ::IMSProcSpectrumParameter, READ::IMSProcSpectrumProfileData>,
      public READ::IMSPeakList {
public:
    CKorinReadProcSpectrum(const std::string& directory, int analysisType, NameIndexPtr nameIndex,
                           const KorinInputsCachePtr& files = nullptr);

    Available GetScanMode(std::int32_t& scanMode) override;

    Available GetNumberOfPeaks(std::int32_t& count) override;
    Available GetCreator(std::string& creator) override;
    Available GetDateTime(std::string& dateTime) override;
    Available GetNumberOfSummedSpectra(std::uint32_t& count) override;
    Available GetSpectrumID(std::string& id) override;
    Available GetParentMass(double& mass) override;
    Available GetParentCharge(std::int32_t& charge) override;
    Available GetFragmentAllFlag(bool& flag) override;
    Available GetFragmentNonFlag(bool& flag) override;
    Available GetAllPeaks(std::vector<PeakAttributes>& peaks) override;
};

/// Hands out the faces of one acquired spectrum object, built on first request and kept only while a caller
/// holds it. Creation is serialised by the proxy's mutex.
class CKorinReadAcquSpectrumProxy : public READ::IMSSpectrum {
public:
    CKorinReadAcquSpectrumProxy(std::string directory, int analysisType, NameIndexPtr nameIndex,
                                KorinInputsCachePtr files = nullptr);

    Available GetSegmentIndex(std::int32_t& segmentIndex) override;
    READ::IMSSpectrumParameterPtr GetSpectrumParameter() override;
    READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override;
    READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override;

private:
    std::shared_ptr<CKorinReadAcquSpectrum> Get();

    std::string m_directory;
    int m_analysisType;
    NameIndexPtr m_nameIndex;
    KorinInputsCachePtr m_files;
    std::weak_ptr<CKorinReadAcquSpectrum> m_spectrum;
    std::mutex m_mutex;
};

/// The same for processed spectra, without a lock.
class CKorinReadProcSpectrumProxy : public READ::IMSProcSpectrum {
public:
    CKorinReadProcSpectrumProxy(std::string directory, int analysisType, NameIndexPtr nameIndex,
                                KorinInputsCachePtr files = nullptr);

    READ::IMSProcSpectrumParameterPtr GetProcSpectrumParameter() override;
    READ::IMSProcSpectrumProfileDataPtr GetProcSpectrumProfileData() override;
    READ::IMSPeakListPtr GetPeakList() override;

private:
    std::shared_ptr<CKorinReadProcSpectrum> Get();

    std::string m_directory;
    int m_analysisType;
    NameIndexPtr m_nameIndex;
    KorinInputsCachePtr m_files;
    std::weak_ptr<CKorinReadProcSpectrum> m_spectrum;
};

}  // namespace KVRA::QADO::KORIN
