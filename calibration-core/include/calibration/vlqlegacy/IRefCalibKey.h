#pragma once
// Key of a reference calibration in the legacy calibration blocks: its measurement mode.

namespace kvra::vlqlegacy {

/// 255 in a field means that the field is not set.
class IRefCalibKey {
public:
    virtual bool IsDefined() const = 0;
    virtual unsigned char GetPolarity() const = 0;
    virtual unsigned char GetAcquisitionMode() const = 0;
    virtual unsigned char GetScanMode() const = 0;
    virtual unsigned char GetMSMSLevel() const = 0;
    virtual ~IRefCalibKey() = default;

protected:
    IRefCalibKey() = default;
    IRefCalibKey(const IRefCalibKey&) = default;
    IRefCalibKey& operator=(const IRefCalibKey&) = default;
};

}  // namespace kvra::vlqlegacy
