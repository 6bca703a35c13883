#pragma once
// The spectra of a ZEK analysis: one CZekReadSpectrum per quick-info entry, and the implementation
// object that reads the entry's line and scan blocks on demand and serves the parameter, profile
// and line faces.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "calibration/ICalibrationTransformator.h"
#include "qadodef/QADOQuickInfo.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadozek/ZekRecordReaders.h"

namespace KVRA::QADO::ZEK {

using QuickInfoTable = std::vector<QADOQuickInfo>;
using QuickInfoTablePtr = std::shared_ptr<QuickInfoTable>;

namespace DETAIL {

class IReadMSSpectrumParameterAdaptor : public READ::IMSSpectrumParameter {};

/// Profile face: every data slot forwards to a Profile* operation of its own, so that one class can
/// answer the profile and the line faces differently.
class IReadMSSpectrumRawDataAdaptor : public READ::IMSSpectrumRawData {
public:
    std::int32_t GetDataType() final { return ProfileGetDataType(); }
    void GetIntensities(std::vector<double>& values) final { ProfileGetIntensities(values); }
    void GetIntensities(std::vector<float>& values) final { ProfileGetIntensities(values); }
    void GetIntensities(std::vector<std::uint32_t>& values) final { ProfileGetIntensities(values); }
    void GetIntensities(std::vector<std::int32_t>& values) final { ProfileGetIntensities(values); }
    void GetMasses(std::vector<double>& masses) final { ProfileGetMasses(masses); }
    void GetIndexPositions(std::vector<double>& positions) final { ProfileGetIndexPositions(positions); }
    void GetIntensityRange(double& minimum, double& maximum) final { ProfileGetIntensityRange(minimum, maximum); }

protected:
    virtual std::int32_t ProfileGetDataType() = 0;
    virtual void ProfileGetIntensities(std::vector<double>& values) = 0;
    virtual void ProfileGetIntensities(std::vector<float>& values) = 0;
    virtual void ProfileGetIntensities(std::vector<std::uint32_t>& values) = 0;
    virtual void ProfileGetIntensities(std::vector<std::int32_t>& values) = 0;
    virtual void ProfileGetMasses(std::vector<double>& masses) = 0;
    virtual void ProfileGetIndexPositions(std::vector<double>& positions) = 0;
    virtual void ProfileGetIntensityRange(double& minimum, double& maximum) = 0;
};

/// Line face, forwarding to Line* operations.
class IReadMSSpectrumReducedDataAdaptor : public READ::IMSSpectrumReducedData {
public:
    std::int32_t GetDataType() final { return LineGetDataType(); }
    void GetIntensities(std::vector<double>& values) final { LineGetIntensities(values); }
    void GetIntensities(std::vector<float>& values) final { LineGetIntensities(values); }
    void GetIntensities(std::vector<std::uint32_t>& values) final { LineGetIntensities(values); }
    void GetIntensities(std::vector<std::int32_t>& values) final { LineGetIntensities(values); }
    void GetMasses(std::vector<double>& masses) final { LineGetMasses(masses); }
    void GetIndexPositions(std::vector<double>& positions) final { LineGetIndexPositions(positions); }
    void GetIntensityRange(double& minimum, double& maximum) final { LineGetIntensityRange(minimum, maximum); }

protected:
    virtual std::int32_t LineGetDataType() = 0;
    virtual void LineGetIntensities(std::vector<double>& values) = 0;
    virtual void LineGetIntensities(std::vector<float>& values) = 0;
    virtual void LineGetIntensities(std::vector<std::uint32_t>& values) = 0;
    virtual void LineGetIntensities(std::vector<std::int32_t>& values) = 0;
    virtual void LineGetMasses(std::vector<double>& masses) = 0;
    virtual void LineGetIndexPositions(std::vector<double>& positions) = 0;
    virtual void LineGetIntensityRange(double& minimum, double& maximum) = 0;
};

}  // namespace DETAIL

/// Largest number of points a scan block may declare.
inline constexpr std::int64_t kMaxScanPoints = std::int64_t{1} << 24;

/// The spectrum data of one quick-info entry. Not locked: one thread at a time reads its faces.
class CZekReadSpectrumImpl : public DETAIL::IReadMSSpectrumParameterAdaptor,
                             public DETAIL::IReadMSSpectrumRawDataAdaptor,
                             public DETAIL::IReadMSSpectrumReducedDataAdaptor {
public:
    /// CQADOContentException 136 when the table handle is empty or holds no entry `index`.
    CZekReadSpectrumImpl(QuickInfoTablePtr table, std::uint32_t index, DorvelPtr store, ParameterTypeMapPtr types);

    /// Makes the object inside its shared handle and sets its weak self-reference.
    static std::shared_ptr<CZekReadSpectrumImpl> Create(QuickInfoTablePtr table, std::uint32_t index,
                                                        DorvelPtr store, ParameterTypeMapPtr types);

    /// The faces; the profile and line faces are empty when no such block is stored.
    READ::IMSSpectrumParameterPtr GetParameterFace();
    READ::IMSSpectrumRawDataPtr GetProfileFace();
    READ::IMSSpectrumReducedDataPtr GetLineFace();

    /// How often a block of each kind was read from the store (for tests of the holder).
    std::uint32_t GetScanReads() const noexcept { return m_scanReads; }

    // READ::IMSSpectrumParameter
    Available GetParameterValues(ParameterValuesVecString& values) override;
    Available GetParameterValues(ParameterValuesVecReal64& values) override;
    Available GetParameterValues(ParameterValuesVecInt32& values) override;
    Available GetParameterValues(ParameterValuesString& values) override;
    Available GetParameterValues(ParameterValuesReal64& values) override;
    Available GetParameterValues(ParameterValuesInt32& values) override;
    Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& calibration) override;
    Available GetParentMasses(std::vector<double>& parentMasses) override;
    Available GetRetentionTime(double& seconds) override;
    Available GetSpectrumGuid(CGuid& guid) override;
    Available GetPolarity(std::int32_t& polarity) override;
    Available GetScanMode(std::int32_t& scanMode) override;
    Available GetAcquisitionMode(std::int32_t& acquisitionMode) override;
    Available GetSpectrumKey(SpectrumTypeKey& key) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::vector<double>& values) override;
    Available GetSpectrumValues(std::int32_t parameterId, double& value) override;
    Available GetSpectrumValues(std::int32_t parameterId, std::int32_t& value) override;

    // READ::IMSSpectrumRawData / READ::IMSSpectrumReducedData (own slots)
    Available GetRawDataFlag(std::int32_t& flag) override;
    Available GetPeakType(std::int32_t& peakType) override;
    Available GetPeakValues1(std::vector<double>& values) override;
    Available GetPeakValues2(std::vector<double>& values) override;
    Available GetPeakValues3(std::vector<double>& values) override;
    Available GetPeakValues4(std::vector<double>& values) override;
    Available GetPeakWidths(double& first, double& second) override;

    /// Checks a line block against its bytes and answers the constant; foundation error 21 when damaged.
    static float CheckLineBlock(const CBinary& block);
    static void ParseLinePairs(const CBinary& block, const kvra::calibration::ICalibrationTransformator* calibration,
                               std::vector<double>& masses, std::vector<double>& intensities);
    /// Parses a scan block with the transformator made by `makeTransformator` (first index, constant);
    /// foundation error 21 when damaged. Answers the first index F.
    static double ParseScanBlock(
        const CBinary& block,
        const std::function<kvra::calibration::ICalibrationTransformatorPtr(double, double)>& makeTransformator,
        std::vector<double>& masses, std::vector<double>& intensities);
    /// The parent masses of a tag-10 record in the line block's tagged area.
    static std::vector<double> DecodeParentMasses(const CBinary& lineBlock);

protected:
    std::int32_t ProfileGetDataType() override;
    void ProfileGetIntensities(std::vector<double>& values) override;
    void ProfileGetIntensities(std::vector<float>& values) override;
    void ProfileGetIntensities(std::vector<std::uint32_t>& values) override;
    void ProfileGetIntensities(std::vector<std::int32_t>& values) override;
    void ProfileGetMasses(std::vector<double>& masses) override;
    void ProfileGetIndexPositions(std::vector<double>& positions) override;
    void ProfileGetIntensityRange(double& minimum, double& maximum) override;

    std::int32_t LineGetDataType() override;
    void LineGetIntensities(std::vector<double>& values) override;
    void LineGetIntensities(std::vector<float>& values) override;
    void LineGetIntensities(std::vector<std::uint32_t>& values) override;
    void LineGetIntensities(std::vector<std::int32_t>& values) override;
    void LineGetMasses(std::vector<double>& masses) override;
    void LineGetIndexPositions(std::vector<double>& positions) override;
    void LineGetIntensityRange(double& minimum, double& maximum) override;

private:
    enum BlockState : std::uint32_t { kNotRead = 0, kNotStored = 1, kRead = 2 };

    const QADOQuickInfo& Entry() const { return (*m_table)[m_index]; }
    void ReadLineBlock();
    void ReadScanBlock();
    void FindBlock(std::uint32_t kind, CBinary& block) const;
    void FillParameterValues();

    std::weak_ptr<CZekReadSpectrumImpl> m_self;
    QuickInfoTablePtr m_table;
    std::uint32_t m_index;
    DorvelPtr m_store;
    std::uint32_t m_lineState = kNotRead;
    std::uint32_t m_scanState = kNotRead;
    std::vector<double> m_profileMasses, m_profileIntensities;
    std::vector<double> m_lineMasses, m_lineIntensities;
    CBinary m_lineBlock;
    std::int32_t m_polarity = 255;
    std::int32_t m_scanMode = 255;
    DoubleValues m_doubleValues;
    IntValues m_intValues;
    ParameterTypeMapPtr m_types;
    kvra::calibration::ICalibrationTransformatorPtr m_calibration;
    double m_firstIndex = 0.0;
    std::uint32_t m_scanReads = 0;
};

/// One spectrum of a ZEK analysis. Cheap: the implementation is made on the first request of a
/// face and lives as long as some face handle does.
class CZekReadSpectrum : public READ::IMSSpectrum {
public:
    CZekReadSpectrum(QuickInfoTablePtr table, std::uint32_t index, DorvelPtr store, ParameterTypeMapPtr types);

    Available GetSegmentIndex(std::int32_t& segmentIndex) override;
    READ::IMSSpectrumParameterPtr GetSpectrumParameter() override;
    READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override;
    READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override;

    /// The implementation object, made anew when every earlier handle is gone.
    std::shared_ptr<CZekReadSpectrumImpl> GetImplLocked();

private:
    std::shared_ptr<CZekReadSpectrumImpl> CreateImpl() const;

    QuickInfoTablePtr m_table;
    std::uint32_t m_index;
    DorvelPtr m_store;
    std::mutex m_mutex;
    std::weak_ptr<CZekReadSpectrumImpl> m_impl;
    std::function<std::shared_ptr<CZekReadSpectrumImpl>()> m_create;
    ParameterTypeMapPtr m_types;
};

}  // namespace KVRA::QADO::ZEK
