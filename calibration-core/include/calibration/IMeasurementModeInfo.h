#pragma once
// Measurement mode for which a calibration is valid.

#include <memory>
#include <string>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

/// Polarity (0 positive, 1 negative), acquisition mode (1 TOF linear, 2 TOF reflector), scan mode
/// (0 MS, 1 MS high resolution, 2 MS/MS, 3 MS/MS high resolution) and MS/MS level; 255 means not set.
class IMeasurementModeInfo : public virtual ICloneable {
public:
    virtual unsigned char GetPolarity() const = 0;
    virtual void SetPolarity(const unsigned char& polarity) = 0;
    virtual unsigned char GetAcquisitionMode() const = 0;
    virtual void SetAcquisitionMode(const unsigned char& acquisitionMode) = 0;
    virtual unsigned char GetScanMode() const = 0;
    virtual void SetScanMode(const unsigned char& scanMode) = 0;
    virtual unsigned char GetMSMSLevel() const = 0;
    virtual void SetMSMSLevel(const unsigned char& level) = 0;
    /// True when none of the four fields is 255.
    virtual bool IsDefined() const = 0;
    virtual std::string ToString() const = 0;
};

using IMeasurementModeInfoPtr = std::shared_ptr<IMeasurementModeInfo>;
using IMeasurementModeInfoConstPtr = std::shared_ptr<const IMeasurementModeInfo>;

}  // namespace kvra::calibration
