#pragma once
// Linear axis: raw = a0 + a1 * index. Its text section is empty.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsPhysicalLinear
    : public CloneableAs<CalibrationConstantsPhysicalLinear, ICalibrationConstantsPhysicalLinear,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants> {
public:
    /// a0 0, a1 1.
    CalibrationConstantsPhysicalLinear() = default;
    CalibrationConstantsPhysicalLinear(const CalibrationConstantsPhysicalLinear&) = default;
    CalibrationConstantsPhysicalLinear& operator=(const CalibrationConstantsPhysicalLinear&) = default;

    /// Every object offering the linear view qualifies (so equality between families is not symmetric).
    bool IsEqual(ICalibrationConstantsPhysicalPtr other) const override;
    /// a0 = rawStart, but 0 when rawStart < 0.
    void AdjustRawRange(double rawStart, double rawEnd) override;
    /// a0 = a0 + a1 * offset.
    void AssimilateIndexOffset(double indexOffset) override;
    std::string ToString() const override;

    double GetA0() const override { return m_a0; }
    double GetA1() const override { return m_a1; }

    /// Writes nothing.
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads nothing; returns `text` unchanged.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    double m_a0 = 0.0;
    double m_a1 = 1.0;
};

}  // namespace kvra::calibration::Constants
