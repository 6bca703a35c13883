/*
 * Holds the two coefficients of a linear functional calibration on top of
 * LinearFunctionalConstants. Equality uses AreClose on c0 and c1 and also requires the same
 * calibration mode. The class also provides a dump and a two-value text section.
 */
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"

namespace kvra::calibration::Constants {

CalibrationConstantsFunctionalLinear::CalibrationConstantsFunctionalLinear(double c0Value, double c1Value)
    : LinearFunctionalConstants(c0Value, c1Value)
{
}

bool CalibrationConstantsFunctionalLinear::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto linear = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalLinear>(other);
    return linear && AreClose(linear->GetC0(), GetC0()) && AreClose(linear->GetC1(), GetC1()) &&
           linear->GetCalibMode() == GetCalibMode();
}

std::string CalibrationConstantsFunctionalLinear::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsFunctionalLinear[ " << "c0 = " << c0 << ", c1 = " << c1
        << ", calibMode = " << m_calibMode << "] " << '\n';
    return out.str();
}

void CalibrationConstantsFunctionalLinear::SerializeConstantsToString(std::string& text) const
{
    // Only c0 and c1 go into the section. The calibration mode is neither written nor read back,
    // so after reading the object keeps the mode it had.
    AppendSection(text, c0, c1);
}

std::string CalibrationConstantsFunctionalLinear::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsFunctionalLinear;
    return ReadSection(text, *this, &Self::SetC0, &Self::SetC1);
}

}  // namespace kvra::calibration::Constants
