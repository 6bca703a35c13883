#pragma once
// The three parts of a TQF spectrum as the data-access layer reads them: its parameters (the spectrum condition
// record 0x2002 with the retention time of the quick-info table), its profile data (scan record 0x1001) and its
// line data (line record 0x1002). Masses come from the records, which apply the spectrum's transformator.

#include "qadogeneric/ReadInterfaces.h"
#include "tqflib/TqfConditions.h"
#include "tqflib/TqfLineSpectrum.h"
#include "tqflib/TqfScanSpectrum.h"

#include <memory>

namespace KVRA::QADO::TQF {

/// A spectrum's retention time in seconds and whether the quick-info table knew it.
struct RetentionTimeRecord {
    double seconds = 0.0;
    bool valid = false;
};

class CTQFReadSpectrumParameter : public QADO::READ::IMSSpectrumParameter {
public:
    /// An empty handle raises CQADOContentException 137.
    CTQFReadSpectrumParameter(std::shared_ptr<READ::ISpectrumCondition> condition, RetentionTimeRecord retentionTime);

    Available GetParameterValues(ParameterValuesVecString& values) override;
    Available GetParameterValues(ParameterValuesVecReal64& values) override;
    Available GetParameterValues(ParameterValuesVecInt32& values) override;
    Available GetParameterValues(ParameterValuesString& values) override;
    Available GetParameterValues(ParameterValuesReal64& values) override;
    Available GetParameterValues(ParameterValuesInt32& values) override;
    /// A new transformator from the stored calibration block on every call.
    Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) override;
    Available GetParentMasses(std::vector<double>& parentMasses) override;
    Available GetRetentionTime(double& seconds) override;
    Available GetSpectrumGuid(CGuid& guid) override;
    Available GetPolarity(std::int32_t& polarity) override;
    Available GetScanMode(std::int32_t& scanMode) override;
    Available GetAcquisitionMode(std::int32_t& acquisitionMode) override;
    /// {polarity, acquisition mode, scan mode, MS level}, filled before the check: a mode of 254 (any) raises
    /// CQADOContentException 25; Yes when no mode is 255.
    Available GetSpectrumKey(SpectrumTypeKey& key) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values) override;
    Available GetSpectrumValues(std::int32_t parameterId, double& value) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::int32_t& value) override;

private:
    std::shared_ptr<READ::ISpectrumCondition> m_condition;
    RetentionTimeRecord m_retentionTime;
};

/// Profile data of a scan record.
class CTQFReadSpectrumRawData : public QADO::READ::IMSSpectrumRawData {
public:
    /// An empty handle raises CQADOContentException 137.
    explicit CTQFReadSpectrumRawData(std::shared_ptr<READ::IScanSpectrum> scan);

    /// The record's type as a DataTypeCode; a type outside the table raises CQADOContentException 257.
    std::int32_t GetDataType() override;
    void GetIntensities(std::vector<double>& intensities) override;
    void GetIntensities(std::vector<float>& intensities) override;
    void GetIntensities(std::vector<std::uint32_t>& intensities) override;
    void GetIntensities(std::vector<std::int32_t>& intensities) override;
    /// IndexToMass of the point indices 0 to n - 1.
    void GetMasses(std::vector<double>& masses) override;
    void GetIndexPositions(std::vector<double>& positions) override;
    void GetIntensityRange(double& minimum, double& maximum) override;
    Available GetRawDataFlag(std::int32_t& flag) override;

private:
    std::shared_ptr<READ::IScanSpectrum> m_scan;
};

/// Line data (peaks) of a line record.
class CTQFReadSpectrumLineData : public QADO::READ::IMSSpectrumReducedData {
public:
    /// An empty handle raises CQADOContentException 137.
    explicit CTQFReadSpectrumLineData(std::shared_ptr<READ::ILineSpectrum> line);

    /// 9 for line type 16, 10 for 256, else 255.
    std::int32_t GetDataType() override;
    void GetIntensities(std::vector<double>& intensities) override;
    /// Rounded to the nearest float.
    void GetIntensities(std::vector<float>& intensities) override;
    /// Truncated toward zero (saturating).
    void GetIntensities(std::vector<std::uint32_t>& intensities) override;
    void GetIntensities(std::vector<std::int32_t>& intensities) override;
    /// DIndexToMass of the stored peak positions.
    void GetMasses(std::vector<double>& masses) override;
    void GetIndexPositions(std::vector<double>& positions) override;
    void GetIntensityRange(double& minimum, double& maximum) override;
    Available GetPeakType(std::int32_t& peakType) override;
    /// Index widths, then the peak arrays 4, 5 and 6.
    Available GetPeakValues1(std::vector<double>& values) override;
    Available GetPeakValues2(std::vector<double>& values) override;
    Available GetPeakValues3(std::vector<double>& values) override;
    Available GetPeakValues4(std::vector<double>& values) override;
    /// The stored first and last peak position; always Yes.
    Available GetPeakWidths(double& first, double& second) override;

private:
    template <class Out>
    void CastIntensities(std::vector<Out>& out);

    std::shared_ptr<READ::ILineSpectrum> m_line;
};

}  // namespace KVRA::QADO::TQF
