/*
 * Keeps the a0 and a1 of a linear physical calibration. A new raw range resets a0, and an index
 * offset shifts a0 by a1 per point. Nothing of this class is written to or read from the text
 * section.
 */
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"

namespace kvra::calibration::Constants {

bool CalibrationConstantsPhysicalLinear::IsEqual(ICalibrationConstantsPhysicalPtr other) const
{
    const auto linear = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalLinear>(other);
    return linear && AreClose(linear->GetA0(), GetA0()) && AreClose(linear->GetA1(), GetA1());
}

void CalibrationConstantsPhysicalLinear::AdjustRawRange(double rawStart, double /*rawEnd*/)
{
    // A negative start is clamped to 0, and rawEnd is ignored.
    m_a0 = rawStart < 0.0 ? 0.0 : rawStart;
}

void CalibrationConstantsPhysicalLinear::AssimilateIndexOffset(double indexOffset)
{
    // Example: a0 = 100, a1 = 0.5 and an offset of 4 give a0 = 102.
    m_a0 = m_a0 + m_a1 * indexOffset;
}

std::string CalibrationConstantsPhysicalLinear::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsPhysicalLinear[ " << "a0 = " << GetA0() << ", a1 = " << GetA1() << "] " << '\n';
    return out.str();
}

void CalibrationConstantsPhysicalLinear::SerializeConstantsToString(std::string& /*text*/) const {}

std::string CalibrationConstantsPhysicalLinear::DeserializeConstantsFromString(std::string text)
{
    // Nothing is consumed, so the whole text goes back to the caller for the next section.
    return text;
}

}  // namespace kvra::calibration::Constants
