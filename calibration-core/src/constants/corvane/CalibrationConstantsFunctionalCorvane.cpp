/*
 * Holds the three coefficients of a Corvane functional calibration on top of
 * QuadraticFunctionalConstants, and compares, dumps and moves them through a text section. The
 * two-argument constructor sets c2 to 0. Equality compares every coefficient with == rather than
 * with AreClose, and it also requires the same calibration mode.
 */
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"

#include "calibration/utilities/CalibrationStreams.h"

namespace kvra::calibration::Constants {

CalibrationConstantsFunctionalCorvane::CalibrationConstantsFunctionalCorvane(double c0Value, double c1Value)
    : QuadraticFunctionalConstants(c0Value, c1Value, 0.0)
{
}

CalibrationConstantsFunctionalCorvane::CalibrationConstantsFunctionalCorvane(double c0Value, double c1Value,
                                                                             double c2Value)
    : QuadraticFunctionalConstants(c0Value, c1Value, c2Value)
{
}

bool CalibrationConstantsFunctionalCorvane::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto trap = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalCorvane>(other);
    return trap && trap->GetC0() == GetC0() && trap->GetC1() == GetC1() && trap->GetC2() == GetC2() &&
           trap->GetCalibMode() == GetCalibMode();
}

std::string CalibrationConstantsFunctionalCorvane::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsFunctionalCorvane[ " << "c0 = " << c0 << ", c1 = " << c1 << ", c2 = " << c2
        << ", calibMode = " << m_calibMode << "] " << '\n';
    return out.str();
}

void CalibrationConstantsFunctionalCorvane::SerializeConstantsToString(std::string& text) const
{
    // Only c0, c1 and c2 go into the section. The calibration mode is neither written nor read
    // back, so after a round trip the object keeps the mode it already had.
    AppendSection(text, c0, c1, c2);
}

std::string CalibrationConstantsFunctionalCorvane::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsFunctionalCorvane;
    return ReadSection(text, *this, &Self::SetC0, &Self::SetC1, &Self::SetC2);
}

}  // namespace kvra::calibration::Constants
