#pragma once
// The measurement-mode record kept by transformators; also usable as a reference-calibration key.

#include "calibration/IMeasurementModeInfo.h"
#include "calibration/vlqlegacy/IRefCalibKey.h"

namespace kvra::calibration::Transformation {

class MeasurementModeInfo : public virtual IMeasurementModeInfo, public virtual vlqlegacy::IRefCalibKey {
public:
    static constexpr unsigned char NotSet = 255;

    /// All four fields 0 (positive, acquisition mode 0, MS, level 0).
    MeasurementModeInfo() = default;
    /// Note the parameter order: acquisition mode first, then polarity.
    MeasurementModeInfo(unsigned char acquisitionMode, unsigned char polarity, unsigned char scanMode,
                        unsigned char msmsLevel);
    MeasurementModeInfo(const MeasurementModeInfo& other) = default;
    MeasurementModeInfo& operator=(const MeasurementModeInfo& other) = default;

    ICloneablePtr Clone() const override;

    unsigned char GetPolarity() const override { return m_polarity; }
    void SetPolarity(const unsigned char& polarity) override { m_polarity = polarity; }
    unsigned char GetAcquisitionMode() const override { return m_acquisitionMode; }
    void SetAcquisitionMode(const unsigned char& acquisitionMode) override { m_acquisitionMode = acquisitionMode; }
    unsigned char GetScanMode() const override { return m_scanMode; }
    void SetScanMode(const unsigned char& scanMode) override { m_scanMode = scanMode; }
    unsigned char GetMSMSLevel() const override { return m_msmsLevel; }
    void SetMSMSLevel(const unsigned char& level) override { m_msmsLevel = level; }
    bool IsDefined() const override;
    /// One tab-led line, e.g. "\tMeasurementModeInfo[ Polarity = +, AcquisitionMode = TOF linear, ScanMode = MS,
    /// MSMSLevel = 1] \n".
    std::string ToString() const override;

private:
    unsigned char m_polarity = 0;
    unsigned char m_acquisitionMode = 0;
    unsigned char m_scanMode = 0;
    unsigned char m_msmsLevel = 0;
};

}  // namespace kvra::calibration::Transformation
