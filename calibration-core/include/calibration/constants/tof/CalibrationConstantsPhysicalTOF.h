#pragma once
// Time-of-flight axis: raw = time delay + time base * index. Also the physical constants of TOF2 calibrations.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsPhysicalTOF
    : public CloneableAs<CalibrationConstantsPhysicalTOF, ICalibrationConstantsPhysicalTOF,
                         ICalibrationConstantsPhysicalLinear, ICalibrationSerializationConstants,
                         ICalibrationDeserializationConstants> {
public:
    /// Time base 1, time delay 0.
    CalibrationConstantsPhysicalTOF() = default;
    CalibrationConstantsPhysicalTOF(double timeDelay, double timeBase);
    CalibrationConstantsPhysicalTOF(const CalibrationConstantsPhysicalTOF&) = default;
    CalibrationConstantsPhysicalTOF& operator=(const CalibrationConstantsPhysicalTOF&) = default;

    /// Only TOF faces qualify: delays, then bases, by the closeness test.
    bool IsEqual(ICalibrationConstantsPhysicalPtr other) const override;
    /// Moves the delay onto the sampling grid delay + k * base next to rawStart; rawEnd is not used. When
    /// (rawStart - delay) / base is NaN or outside the range of a 32-bit int (a zero base included), the delay is
    /// kept.
    void AdjustRawRange(double rawStart, double rawEnd) override;
    /// delay = base * offset + delay.
    void AssimilateIndexOffset(double indexOffset) override;
    std::string ToString() const override;

    double GetA0() const override { return m_timeDelay; }
    double GetA1() const override { return m_timeBase; }

    double GetTimeDelay() const override { return m_timeDelay; }
    void SetTimeDelay(const double& timeDelay) override { m_timeDelay = timeDelay; }
    double GetTimeBase() const override { return m_timeBase; }
    void SetTimeBase(const double& timeBase) override { m_timeBase = timeBase; }

    /// Appends "delay base " (18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads delay and base; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    double m_timeBase = 1.0;
    double m_timeDelay = 0.0;
};

}  // namespace kvra::calibration::Constants
