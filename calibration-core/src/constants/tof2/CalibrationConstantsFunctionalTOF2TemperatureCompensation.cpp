/*
 * Extends the TOF2 functional calibration with temperature compensation state (measured
 * temperatures, correction factors and mode) from TemperatureCompensationFields, inheriting TOF2
 * directly instead of holding it as a member. Equality, dumps and serialization handle the TOF2
 * part first and the compensation part second. AdaptToReference rebuilds the computation
 * coefficients from either a TOF2 or a TOF1 reference, dividing the non-constant terms by a scale
 * derived from the measured and reference temperatures. The copy constructor copies every base and
 * then reapplies the computation coefficients.
 */
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"

#include <stdexcept>

#include "../TemperatureCompensationSupport.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Constants {

using Self = CalibrationConstantsFunctionalTOF2TemperatureCompensation;
using TOF2 = CalibrationConstantsFunctionalTOF2;

Self::CalibrationConstantsFunctionalTOF2TemperatureCompensation(double c0, double c1, double c2, double c3,
                                                                double c4, const std::vector<double>& temperatures,
                                                                const std::vector<double>& correctionFactors,
                                                                int compensationMode)
    : TOF2(c0, c1, c2, c3, c4), TemperatureCompensationFields(temperatures, correctionFactors, compensationMode)
{
}

// Variant without correction factors: it delegates with an empty factor vector.
Self::CalibrationConstantsFunctionalTOF2TemperatureCompensation(double c0, double c1, double c2, double c3,
                                                                double c4, const std::vector<double>& temperatures,
                                                                int compensationMode)
    : Self(c0, c1, c2, c3, c4, temperatures, {}, compensationMode)
{
}

Self::CalibrationConstantsFunctionalTOF2TemperatureCompensation(const Self& other)
    : ICloneable(other), ICalibrationConstantsFunctional(other), TOF2(other),
      ICalibrationConstantsFunctionalTemperatureCompensation(other), TemperatureCompensationFields(other),
      CloneableAs<Self, TOF2, TemperatureCompensationFields>(other)
{
    // After the bases are copied, C0 to C3 and the shift are set again from other's computation
    // values through the setters, so the copy reports what other's getters report.
    SetComputationC0(other.GetComputationC0());
    SetComputationC1(other.GetComputationC1());
    SetComputationC2(other.GetComputationC2());
    SetComputationC3(other.GetComputationC3());
    TOF2::SetComputationShift(other.GetComputationShift());
}

bool Self::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    // Other must cast to this class; then the TOF2 part is compared with tolerance, and the mode,
    // temperatures and correction factors are compared exactly.
    const auto same = std::dynamic_pointer_cast<Self>(other);
    return same && TOF2::IsEqual(other) && same->m_mode == m_mode && same->m_measTemp == m_measTemp &&
           same->m_correctionFactors == m_correctionFactors;
}

std::string Self::ToString() const
{
    return TOF2::ToString() +
           CompensationDump("\tCalibrationConstantsFunctionalTOF2TemperatureCompensation[ compensation mode = ",
                            m_mode, " temperatures: (", m_measTemp, m_correctionFactors);
}

void Self::AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr referenceConstants,
                            std::vector<double> referenceTemperatures, std::vector<double> temperatureFactors)
{
    const auto tof2 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF2>(referenceConstants);
    const auto tof1 = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(referenceConstants);
    // Any term the reference does not supply stays 0, so a TOF1 reference leaves C3 and the shift
    // at 0.
    double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0, rs = 0.0;
    // A TOF2 reference is tried first and TOF1 is the fallback; any other type, or null, throws
    // before any member changes.
    if (tof2) {
        r0 = tof2->GetComputationC0();
        r1 = tof2->GetComputationC1();
        r2 = tof2->GetComputationC2();
        r3 = tof2->GetComputationC3();
        rs = tof2->GetComputationShift();
    } else if (tof1) {
        r0 = tof1->GetComputationC0();
        r1 = tof1->GetComputationC1();
        r2 = tof1->GetComputationC2();
    } else {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationConstantsFunctionalTOF2TemperatureCompensation::"
            "AdaptToReference:  is not of type ICalibrationConstantsFunctionalTOF1"));
    }
    const std::size_t n = m_measTemp.size();
    if (n == 0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationConstantsFunctionalTOF2TemperatureCompensation::AdaptToReference: Temperature vector is "
            "empty."));
    }
    // AdaptedCompensationMode derives the mode from the number of measured temperatures.
    m_mode = static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(AdaptedCompensationMode(n));
    // The mode set above stays when the sizes do not match.
    RequireOneValuePerTemperature("CalibrationConstantsFunctionalTOF2TemperatureCompensation", n,
                                  referenceTemperatures, temperatureFactors);
    // C0 and the shift are copied, and C1 to C3 are divided by the scale. For example, a scale of
    // 2 with reference C1 4000 and C3 10 gives C1 2000 and C3 5.
    const double scale = TemperatureScale(m_measTemp, referenceTemperatures, temperatureFactors);
    SetComputationC0(r0);
    SetComputationC1(r1 / scale);
    SetComputationC2(r2 / scale);
    SetComputationC3(r3 / scale);
    SetComputationShift(rs);
}

void Self::SerializeConstantsToString(std::string& text) const
{
    // Writes the TOF2 section first, then the compensation section with the computation C0 to C2
    // and the compensated flag.
    TOF2::SerializeConstantsToString(text);
    AppendCompensationSection(text, m_mode, m_measTemp, m_correctionFactors, GetComputationC0(),
                              GetComputationC1(), GetComputationC2(), IsCompensated());
}

std::string Self::DeserializeConstantsFromString(std::string text)
{
    // Reads in the same order as writing: the TOF2 section, then the compensation section from the
    // text it leaves. The mode passes through an int and is cast back after the read.
    int mode = m_mode;
    const std::string rest = TOF2::DeserializeConstantsFromString(text);
    std::string after = ReadCompensationSection(rest, mode, m_measTemp, m_correctionFactors);
    m_mode = static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(mode);
    return after;
}

}  // namespace kvra::calibration::Constants
