/*
 * Holds a TOF time grid as a time delay and a time base (the step width), compares two grids with
 * a closeness tolerance, and moves the delay along the grid to where a raw range starts.
 * Serialization writes the delay and then the base, and deserialization reads them back through
 * the setters in that order.
 */
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"

namespace kvra::calibration::Constants {

CalibrationConstantsPhysicalTOF::CalibrationConstantsPhysicalTOF(double timeDelay, double timeBase)
    : m_timeBase(timeBase), m_timeDelay(timeDelay)
{
}

bool CalibrationConstantsPhysicalTOF::IsEqual(ICalibrationConstantsPhysicalPtr other) const
{
    const auto tof = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalTOF>(other);
    return tof && AreClose(tof->GetTimeDelay(), GetTimeDelay()) && AreClose(tof->GetTimeBase(), GetTimeBase());
}

// Moves the delay to the grid point delay + k·base that lies at or just below rawStart, within
// 1e-8; rawEnd is ignored.
void CalibrationConstantsPhysicalTOF::AdjustRawRange(double rawStart, double /*rawEnd*/)
{
    const double delay = GetTimeDelay();
    const double base = GetTimeBase();
    // trunc rounds toward zero, so negative offsets land one step too high and are pulled down
    // below. For example, with delay 5, base 2 and rawStart 0.9: steps = trunc(-2.05) = -2 and t =
    // 1, which is above 0.9, so t becomes -1.
    const double steps = std::trunc((rawStart - delay) / base);
    // No grid step of a 32-bit count lands there (NaN, infinite or out of range): the delay stays.
    if (!(steps >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          steps <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return;
    }
    const auto k = static_cast<std::int32_t>(steps);
    double t = k * base + delay;
    // Catches rounding that leaves t a full step short of rawStart.
    if (rawStart - 1e-8 > t + base) {
        t = t + base;
    }
    if (t > rawStart + 1e-8) {
        t = t - base;
    }
    SetTimeDelay(t);
}

void CalibrationConstantsPhysicalTOF::AssimilateIndexOffset(double indexOffset)
{
    // Shifts the delay by indexOffset grid steps: a base of 2 and an offset of 3 add 6.
    SetTimeDelay(GetTimeBase() * indexOffset + GetTimeDelay());
}

std::string CalibrationConstantsPhysicalTOF::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsPhysicalTOF[ " << "time delay = " << m_timeDelay << ", time base = " << m_timeBase
        << "] " << '\n';
    return out.str();
}

void CalibrationConstantsPhysicalTOF::SerializeConstantsToString(std::string& text) const
{
    AppendSection(text, m_timeDelay, m_timeBase);
}

std::string CalibrationConstantsPhysicalTOF::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsPhysicalTOF;
    return ReadSection(text, *this, &Self::SetTimeDelay, &Self::SetTimeBase);
}

}  // namespace kvra::calibration::Constants
