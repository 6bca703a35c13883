/*
 * Stores a TOF2 functional calibration as five coefficients plus a calibration mode. It converts
 * between the stored C1 and the computation C1, and derives a square term from the stored C1.
 * Equality uses a closeness tolerance for the coefficients and an exact comparison for the mode.
 */
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "calibration/utilities/TofCoefficient.h"

namespace kvra::calibration::Constants {

CalibrationConstantsFunctionalTOF2::CalibrationConstantsFunctionalTOF2(double c0, double c1, double c2, double c3,
                                                                       double c4)
    : m_c0(c0), m_c1(c1), m_c2(c2), m_c3(c3), m_c4(c4)
{
}

bool CalibrationConstantsFunctionalTOF2::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto tof2 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF2>(other);
    // The fifth coefficient is compared through GetComputationShift, not through a C4 getter.
    return tof2 && AreClose(tof2->GetC0(), GetC0()) && AreClose(tof2->GetC1(), GetC1()) &&
           AreClose(tof2->GetC2(), GetC2()) && AreClose(tof2->GetC3(), GetC3()) &&
           AreClose(tof2->GetComputationShift(), GetComputationShift()) && tof2->GetCalibMode() == GetCalibMode();
}

std::string CalibrationConstantsFunctionalTOF2::ToString() const
{
    auto out = DumpStream(Tof2DumpPrecision);
    out << "\tCalibrationConstantsFunctionalTOF2[ " << "c0 = " << m_c0 << ", c1 = " << m_c1 << ", c2 = " << m_c2
        << ", c3 = " << m_c3 << ", c4 = " << m_c4 << ", calibMode = " << m_calibMode << "] " << '\n';
    return out.str();
}

double CalibrationConstantsFunctionalTOF2::GetComputationC1() const
{
    // The same ConvertTofC1 is applied in both directions, when reading and when writing the
    // computation C1.
    return ConvertTofC1(GetC1());
}

void CalibrationConstantsFunctionalTOF2::SetComputationC1(const double& k)
{
    SetC1(ConvertTofC1(k));
}

double CalibrationConstantsFunctionalTOF2::GetComputationSquareTerm() const
{
    // Uses the stored C1, not the computation C1: c1 = 1e4 gives 1e12 / 1e8 = 1e4.
    return 1e12 / (m_c1 * m_c1);
}

void CalibrationConstantsFunctionalTOF2::SerializeConstantsToString(std::string& text) const
{
    // Writes c0 to c4 and then the mode. DeserializeConstantsFromString reads the same values
    // back, the fifth through SetComputationShift, and returns the unread text.
    AppendSection(text, m_c0, m_c1, m_c2, m_c3, m_c4, m_calibMode);
}

std::string CalibrationConstantsFunctionalTOF2::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsFunctionalTOF2;
    return ReadSectionWithMode(text, m_calibMode, *this, &Self::SetC0, &Self::SetC1, &Self::SetC2, &Self::SetC3,
                               &Self::SetComputationShift);
}

}  // namespace kvra::calibration::Constants
