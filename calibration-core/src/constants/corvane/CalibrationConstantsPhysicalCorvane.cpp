/*
 * Keeps a begin raw mass and a measurements-per-raw-mass rate for a Corvane spectrum, and realigns
 * the begin when the raw range or the index offset changes. Equality applies AreClose to both
 * values.
 */
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"

namespace kvra::calibration::Constants {

CalibrationConstantsPhysicalCorvane::CalibrationConstantsPhysicalCorvane(double beginRawMass,
                                                                         double measurementsPerRawMass)
    : m_beginRawMass(beginRawMass), m_measurementsPerRawMass(measurementsPerRawMass)
{
}

bool CalibrationConstantsPhysicalCorvane::IsEqual(ICalibrationConstantsPhysicalPtr other) const
{
    const auto trap = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalCorvane>(other);
    return trap && AreClose(trap->GetMeasurementsPerRawMass(), GetMeasurementsPerRawMass()) &&
           AreClose(trap->GetBeginRawMass(), GetBeginRawMass());
}

void CalibrationConstantsPhysicalCorvane::AdjustRawRange(double rawStart, double /*rawEnd*/)
{
    const double b = GetBeginRawMass();
    const double m = GetMeasurementsPerRawMass();
    // b + (m * rawStart - b) equals m * rawStart up to rounding. The two checks below then move t
    // by one so that t / m ends up next to rawStart. Example: b = 0, m = 2 and rawStart = 3.2 give
    // t = 6.4. (6.4 + 1) / 2 = 3.7 is not below 3.2, and 6.4 / 2 = 3.2 is not above it, so the
    // begin becomes 6.4.
    double t = b + (m * rawStart - b);
    if (rawStart > (t + 1.0) / m) {
        t = t + 1.0;
    }
    if (t / m > rawStart) {
        t = t - 1.0;
    }
    SetBeginRawMass(t);
}

void CalibrationConstantsPhysicalCorvane::AssimilateIndexOffset(double indexOffset)
{
    // The offset is added to the begin as given, not scaled by the rate.
    SetBeginRawMass(GetBeginRawMass() + indexOffset);
}

std::string CalibrationConstantsPhysicalCorvane::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsPhysicalCorvane[ " << "measurements per raw mass = " << m_measurementsPerRawMass
        << ", begin raw mass = " << m_beginRawMass << "] " << '\n';
    return out.str();
}

void CalibrationConstantsPhysicalCorvane::SerializeConstantsToString(std::string& text) const
{
    AppendSection(text, m_beginRawMass, m_measurementsPerRawMass);
}

std::string CalibrationConstantsPhysicalCorvane::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsPhysicalCorvane;
    return ReadSection(text, *this, &Self::SetBeginRawMass, &Self::SetMeasurementsPerRawMass);
}

}  // namespace kvra::calibration::Constants
