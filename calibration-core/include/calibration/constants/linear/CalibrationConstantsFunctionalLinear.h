#pragma once
// Linear functional constants: m/z = c0 + c1 * raw.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/constants/FunctionalConstantsHolders.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalLinear
    : public CloneableAs<CalibrationConstantsFunctionalLinear, ICalibrationConstantsFunctionalLinear,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants,
                         LinearFunctionalConstants> {
public:
    /// c0 0, c1 1, mode -1.
    CalibrationConstantsFunctionalLinear() = default;
    CalibrationConstantsFunctionalLinear(double c0, double c1);
    CalibrationConstantsFunctionalLinear(const CalibrationConstantsFunctionalLinear&) = default;
    CalibrationConstantsFunctionalLinear& operator=(const CalibrationConstantsFunctionalLinear&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    /// Any linear face with close c0, c1 and the same mode.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyLinear; }
    void AssimilateIndexOffset(double) override {}
    std::string ToString() const override;

    double GetC0() const override { return c0; }
    void SetC0(const double& value) override { c0 = value; }
    double GetC1() const override { return c1; }
    void SetC1(const double& value) override { c1 = value; }

    /// Appends "c0 c1 " (18 digits); the mode is not part of the section.
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads c0 and c1; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    int m_calibMode = -1;
};

}  // namespace kvra::calibration::Constants
