#pragma once
// Ion-trap axis: raw = (B + index) / M, with B the begin raw mass and M the measurements per raw mass.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsPhysicalCorvane
    : public CloneableAs<CalibrationConstantsPhysicalCorvane, ICalibrationConstantsPhysicalCorvane,
                         ICalibrationConstantsPhysicalLinear, ICalibrationSerializationConstants,
                         ICalibrationDeserializationConstants> {
public:
    /// B 0, M 1.
    CalibrationConstantsPhysicalCorvane() = default;
    CalibrationConstantsPhysicalCorvane(double beginRawMass, double measurementsPerRawMass);
    CalibrationConstantsPhysicalCorvane(const CalibrationConstantsPhysicalCorvane&) = default;
    CalibrationConstantsPhysicalCorvane& operator=(const CalibrationConstantsPhysicalCorvane&) = default;

    /// Only ion-trap faces qualify: M, then B, by the closeness test.
    bool IsEqual(ICalibrationConstantsPhysicalPtr other) const override;
    /// Moves B so that GetA0 is rawStart (up to rounding); rawEnd is not used.
    void AdjustRawRange(double rawStart, double rawEnd) override;
    /// B = B + offset.
    void AssimilateIndexOffset(double indexOffset) override;
    std::string ToString() const override;

    /// B / M.
    double GetA0() const override { return m_beginRawMass / m_measurementsPerRawMass; }
    /// 1 / M.
    double GetA1() const override { return 1.0 / m_measurementsPerRawMass; }

    double GetBeginRawMass() const override { return m_beginRawMass; }
    void SetBeginRawMass(const double& value) override { m_beginRawMass = value; }
    double GetMeasurementsPerRawMass() const override { return m_measurementsPerRawMass; }
    void SetMeasurementsPerRawMass(const double& value) override { m_measurementsPerRawMass = value; }

    /// Appends "B M " (18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads B and M; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    double m_beginRawMass = 0.0;
    double m_measurementsPerRawMass = 1.0;
};

}  // namespace kvra::calibration::Constants
