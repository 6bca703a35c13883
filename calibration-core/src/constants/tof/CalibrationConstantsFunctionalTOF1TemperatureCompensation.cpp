/*
 * Couples a TOF1 functional calibration, held in m_tof1, with temperature compensation state: the
 * measured temperatures, correction factors and compensation mode kept in
 * TemperatureCompensationFields. Equality, text dumps and serialization handle the TOF1 part first
 * and the compensation part second, so the two always appear in that order. AdaptToReference
 * rebuilds the computation coefficients from a TOF1 reference, scaled by a factor derived from the
 * measured and reference temperatures. DeserializeConstantsFromString expects exactly the layout
 * that SerializeConstantsToString writes.
 */
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"

#include <stdexcept>

#include "../TemperatureCompensationSupport.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Constants {

using Self = CalibrationConstantsFunctionalTOF1TemperatureCompensation;

// Builds the TOF1 part from c0, c1 and c2, and passes the temperatures, factors and mode to the
// compensation fields.
Self::CalibrationConstantsFunctionalTOF1TemperatureCompensation(double c0, double c1, double c2,
                                                                const std::vector<double>& temperatures,
                                                                const std::vector<double>& correctionFactors,
                                                                int compensationMode)
    : TemperatureCompensationFields(temperatures, correctionFactors, compensationMode), m_tof1(c0, c1, c2)
{
}

// Variant without correction factors: it delegates with an empty factor vector.
Self::CalibrationConstantsFunctionalTOF1TemperatureCompensation(double c0, double c1, double c2,
                                                                const std::vector<double>& temperatures,
                                                                int compensationMode)
    : Self(c0, c1, c2, temperatures, {}, compensationMode)
{
}

bool Self::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    // Other is equal only when it is temperature compensated, its TOF1 coefficients match
    // m_tof1's, and its mode and temperature list match exactly.
    const auto compensated = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTemperatureCompensation>(other);
    return compensated && m_tof1.IsEqual(other) && compensated->GetCompensationMode() == m_mode &&
           compensated->GetTemperatures() == m_measTemp;
}

std::string Self::ToString() const
{
    return m_tof1.ToString() +
           CompensationDump("\tCalibrationConstantsFunctionalTOF1TemperatureCompensation[ compensation mode = ",
                            m_mode, ", temperatures: (", m_measTemp, m_correctionFactors);
}

void Self::AdaptToReference(ICalibrationConstantsFunctionalTemperatureCompensationPtr referenceConstants,
                            std::vector<double> referenceTemperatures, std::vector<double> temperatureFactors)
{
    // Only a TOF1 reference can supply the coefficients read below; anything else, including null,
    // is rejected before any member changes.
    const auto reference = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalTOF1>(referenceConstants);
    if (!reference) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "kvra::calibration::Transformation::CalibrationConstantsFunctionalTOF1TemperatureCompensation::"
            "AdaptToReference: referenceConstants is not of type ICalibrationConstantsFunctionalTOF1"));
    }
    const std::size_t n = m_measTemp.size();
    // An empty measured temperature list is refused before the mode or the coefficients change.
    if (n == 0) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationConstantsFunctionalTOF1TemperatureCompensation::AdaptToReference: empty temperatures vector"));
    }
    // Vectors of other lengths are an error, as for TOF2, and leave the object as it was (a compensation that did
    // not happen is not reported as done).
    RequireOneValuePerTemperature("CalibrationConstantsFunctionalTOF1TemperatureCompensation", n,
                                  referenceTemperatures, temperatureFactors);
    // AdaptedCompensationMode derives the new mode from the number of measured temperatures.
    m_mode = static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(AdaptedCompensationMode(n));
    // C0 is copied as it is, while C1 and C2 are divided by the scale. For example, a scale of
    // 1.02 turns a reference C1 of 5000 into about 4901.96.
    const double scale = TemperatureScale(m_measTemp, referenceTemperatures, temperatureFactors);
    SetComputationC0(reference->GetComputationC0());
    SetComputationC1(reference->GetComputationC1() / scale);
    SetComputationC2(reference->GetComputationC2() / scale);
}

void Self::SerializeConstantsToString(std::string& text) const
{
    m_tof1.SerializeConstantsToString(text);
    // The compensation section follows the TOF1 section and carries the current computation C0 to
    // C2 and whether the object counts as compensated.
    AppendCompensationSection(text, m_mode, m_measTemp, m_correctionFactors, GetComputationC0(),
                              GetComputationC1(), GetComputationC2(), IsCompensated());
}

std::string Self::DeserializeConstantsFromString(std::string text)
{
    // mode starts from the current value and passes through an int because ReadCompensationSection
    // fills an int; it is cast back to the enum only after the read.
    int mode = m_mode;
    // The TOF1 section must come first, mirroring SerializeConstantsToString. The text it leaves
    // is parsed as the compensation section, and whatever remains after that is returned.
    const std::string rest = m_tof1.DeserializeConstantsFromString(text);
    std::string after = ReadCompensationSection(rest, mode, m_measTemp, m_correctionFactors);
    m_mode = static_cast<ENUM_TEMPERATURE_COMPENSATION_MODE>(mode);
    return after;
}

}  // namespace kvra::calibration::Constants
