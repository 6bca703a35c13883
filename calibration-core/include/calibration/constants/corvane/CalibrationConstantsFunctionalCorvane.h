#pragma once
// Ion-trap functional constants: m/z = c0 + c1 * raw (+ c2 * raw * raw). Compared exactly.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/constants/FunctionalConstantsHolders.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalCorvane
    : public CloneableAs<CalibrationConstantsFunctionalCorvane, ICalibrationConstantsFunctionalCorvane,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants,
                         QuadraticFunctionalConstants> {
public:
    /// c0 0, c1 1, c2 0, quadratic flag true, mode -1.
    CalibrationConstantsFunctionalCorvane() = default;
    CalibrationConstantsFunctionalCorvane(double c0, double c1);
    CalibrationConstantsFunctionalCorvane(double c0, double c1, double c2);
    CalibrationConstantsFunctionalCorvane(const CalibrationConstantsFunctionalCorvane&) = default;
    CalibrationConstantsFunctionalCorvane& operator=(const CalibrationConstantsFunctionalCorvane&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    /// Any ion-trap face with exactly equal (==) c0, c1, c2 and the same mode.
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyIonTrap; }
    void AssimilateIndexOffset(double) override {}
    std::string ToString() const override;

    double GetC0() const override { return c0; }
    void SetC0(const double& value) override { c0 = value; }
    double GetC1() const override { return c1; }
    void SetC1(const double& value) override { c1 = value; }
    double GetC2() const override { return c2; }
    void SetC2(const double& value) override { c2 = value; }

    /// Appends "c0 c1 c2 " (18 digits); the mode is not part of the section.
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads c0, c1 and c2; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    int m_calibMode = -1;
};

}  // namespace kvra::calibration::Constants
