/*
 * Holds c0, c1, c2 and a calibration mode for a TOF1 functional calibration, and exposes c1 in a
 * computation form through ConvertTofC1 in both directions. Equality compares the three
 * coefficients with AreClose and the mode exactly. The text section carries all three coefficients
 * and the mode.
 */
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "calibration/utilities/TofCoefficient.h"

namespace kvra::calibration::Constants {

CalibrationConstantsFunctionalTOF1::CalibrationConstantsFunctionalTOF1(double c0, double c1, double c2)
    : m_c0(c0), m_c1(c1), m_c2(c2)
{
}

CalibrationConstantsFunctionalTOF1::CalibrationConstantsFunctionalTOF1(double c0, double c1, double c2,
                                                                       int calibMode)
    : m_c0(c0), m_c1(c1), m_c2(c2), m_calibMode(calibMode)
{
}

bool CalibrationConstantsFunctionalTOF1::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto tof1 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(other);
    return tof1 && AreClose(tof1->GetC0(), GetC0()) && AreClose(tof1->GetC1(), GetC1()) &&
           AreClose(tof1->GetC2(), GetC2()) && tof1->GetCalibMode() == GetCalibMode();
}

std::string CalibrationConstantsFunctionalTOF1::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsFunctionalTOF1[ " << "c0 = " << m_c0 << ", c1 = " << m_c1 << ", c2 = " << m_c2
        << ", calibMode = " << m_calibMode << " (corresponding to a1 = " << GetComputationC1() << ")] " << '\n';
    return out.str();
}

double CalibrationConstantsFunctionalTOF1::GetComputationC1() const
{
    // The getter and the setter both pass the value through ConvertTofC1, and ToString prints this
    // converted value as a1.
    return ConvertTofC1(m_c1);
}

void CalibrationConstantsFunctionalTOF1::SetComputationC1(const double& k)
{
    m_c1 = ConvertTofC1(k);
}

double CalibrationConstantsFunctionalTOF1::GetComputationSquareTerm() const
{
    // Example: c1 = 2e6 gives 1e12 / 4e12 = 0.25.
    return 1e12 / (m_c1 * m_c1);
}

void CalibrationConstantsFunctionalTOF1::SerializeConstantsToString(std::string& text) const
{
    AppendSection(text, m_c0, m_c1, m_c2, m_calibMode);
}

std::string CalibrationConstantsFunctionalTOF1::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsFunctionalTOF1;
    // Unlike the linear and Corvane types, this section reads the mode back into m_calibMode,
    // alongside the three coefficient setters.
    return ReadSectionWithMode(text, m_calibMode, *this, &Self::SetC0, &Self::SetC1, &Self::SetC2);
}

}  // namespace kvra::calibration::Constants
