#pragma once
// Instrument acquisition parameters that turn a point index into the raw value: raw = a0 + a1 * index.

#include <memory>
#include <string>

#include "calibration/ICloneable.h"

namespace kvra::calibration {

class ICalibrationConstantsPhysical;
using ICalibrationConstantsPhysicalPtr = std::shared_ptr<ICalibrationConstantsPhysical>;
using ICalibrationConstantsPhysicalConstPtr = std::shared_ptr<const ICalibrationConstantsPhysical>;

class ICalibrationConstantsPhysical : public virtual ICloneable {
public:
    virtual bool IsEqual(ICalibrationConstantsPhysicalPtr other) const = 0;
    virtual void AdjustRawRange(double rawStart, double rawEnd) = 0;
    virtual void AssimilateIndexOffset(double indexOffset) = 0;
    virtual std::string ToString() const = 0;
};

/// The linear view every physical constants object offers.
class ICalibrationConstantsPhysicalLinear : public virtual ICalibrationConstantsPhysical {
public:
    /// Raw value at index 0.
    virtual double GetA0() const = 0;
    /// Raw step per index.
    virtual double GetA1() const = 0;
};

using ICalibrationConstantsPhysicalLinearPtr = std::shared_ptr<ICalibrationConstantsPhysicalLinear>;

/// Time-of-flight axis: raw = time delay + time base * index.
class ICalibrationConstantsPhysicalTOF : public virtual ICalibrationConstantsPhysical {
public:
    virtual double GetTimeDelay() const = 0;
    virtual void SetTimeDelay(const double& timeDelay) = 0;
    virtual double GetTimeBase() const = 0;
    virtual void SetTimeBase(const double& timeBase) = 0;
};

using ICalibrationConstantsPhysicalTOFPtr = std::shared_ptr<ICalibrationConstantsPhysicalTOF>;

/// Ion-trap axis: raw = (begin raw mass + index) / measurements per raw mass.
class ICalibrationConstantsPhysicalCorvane : public virtual ICalibrationConstantsPhysical {
public:
    virtual double GetBeginRawMass() const = 0;
    virtual void SetBeginRawMass(const double& beginRawMass) = 0;
    virtual double GetMeasurementsPerRawMass() const = 0;
    virtual void SetMeasurementsPerRawMass(const double& measurementsPerRawMass) = 0;
};

using ICalibrationConstantsPhysicalCorvanePtr = std::shared_ptr<ICalibrationConstantsPhysicalCorvane>;

/// FTMS axis: a frequency band (low end, width) over `size` points; the linear view depends on the calibration
/// mode. Every setter stores its argument unchecked.
class ICalibrationConstantsPhysicalFTMS : public virtual ICalibrationConstantsPhysical {
public:
    virtual int GetCalibMode() const = 0;
    virtual void SetCalibMode(const int& mode) = 0;
    virtual int GetFTMSRawMode() const = 0;
    virtual void SetFTMSRawMode(const int& mode) = 0;
    virtual double GetFreqLow() const = 0;
    virtual void SetFreqLow(const double& freqLow) = 0;
    virtual double GetFreqWidth() const = 0;
    virtual void SetFreqWidth(const double& freqWidth) = 0;
    virtual int GetSize() const = 0;
    virtual void SetSize(const int& size) = 0;
};

using ICalibrationConstantsPhysicalFTMSPtr = std::shared_ptr<ICalibrationConstantsPhysicalFTMS>;

}  // namespace kvra::calibration
