/*
 * Holds FTMS functional constants in two shapes. FTMS04 keeps beta and the high frequency for
 * calibration modes 0 and 4, and FTMS1356 adds alpha and a quadratic flag for modes 1, 3, 5 and 6.
 * Both read their section through ReadFtmsSection and set whichever coefficients were read. They
 * then take the calibration and raw modes from the integers of the physical section that follows,
 * and return that rest of the line unconsumed. Equality compares coefficients with AreClose and
 * modes exactly.
 */
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"

#include <stdexcept>

#include "FtmsSection.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Constants {

namespace {

bool IsFtms04Mode(int mode)
{
    return mode == 0 || mode == 4;
}

bool IsFtms1356Mode(int mode)
{
    return mode == 1 || mode == 3 || mode == 5 || mode == 6;
}

/// The modes of the physical section that follows, once the coefficients are set.
template <class Constants>
std::string ApplyModes(Constants& constants, FtmsSection& section)
{
    // Modes are applied only when both were read. SetCalibMode can still raise for a mode outside
    // the class's set, and by then the coefficients have already been changed.
    if (section.calibMode && section.ftmsRawMode) {
        constants.SetCalibMode(*section.calibMode);
        constants.SetFTMSRawMode(*section.ftmsRawMode);
    }
    // The returned rest still starts with the size and the two modes, which ReadFtmsSection read
    // from a copy without consuming them.
    return std::move(section.rest);
}

}  // namespace

CalibrationConstantsFunctionalFTMS04::CalibrationConstantsFunctionalFTMS04(double beta, double freqHigh)
    : LinearFunctionalConstants(beta * -1.0, freqHigh)
{
}

CalibrationConstantsFunctionalFTMS04::CalibrationConstantsFunctionalFTMS04(double beta, double freqHigh,
                                                                           int calibMode)
    : LinearFunctionalConstants(beta * -1.0, freqHigh), m_calibMode(calibMode)
{
}

void CalibrationConstantsFunctionalFTMS04::SetCalibMode(const int& mode)
{
    if (!IsFtms04Mode(mode)) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationConstantsFunctionalFTMS04::SetCalibMode: Invalid FTMS mode: 0 or 4 are "
                                  "possible"));
    }
    m_calibMode = mode;
}

bool CalibrationConstantsFunctionalFTMS04::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto ftms = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS04>(other);
    return ftms && AreClose(ftms->GetBeta(), GetBeta()) && AreClose(ftms->GetFreqHigh(), GetFreqHigh()) &&
           ftms->GetCalibMode() == GetCalibMode() && ftms->GetFTMSRawMode() == GetFTMSRawMode();
}

std::string CalibrationConstantsFunctionalFTMS04::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsFunctionalFTMS04[ " << '\n'
        << "\t\tbeta = " << GetBeta() << ", freq high = " << GetFreqHigh() << ", calib mode = " << m_calibMode
        << ", ftms raw mode = " << m_ftmsRawMode << '\n'
        << "\t] " << '\n';
    return out.str();
}

void CalibrationConstantsFunctionalFTMS04::SerializeConstantsToString(std::string& text) const
{
    // Written as 0, beta, freqHigh, 0 so that this section has the same four slots as the FTMS1356
    // one (alpha, beta, freq high, flag), and both can be read through ReadFtmsSection.
    AppendSection(text, 0, GetBeta(), GetFreqHigh(), 0);
}

std::string CalibrationConstantsFunctionalFTMS04::DeserializeConstantsFromString(std::string text)
{
    FtmsSection section = ReadFtmsSection(text);
    // Each coefficient is set only if it was read. The alpha and flag slots are read and then
    // ignored for this class.
    if (section.beta) SetBeta(*section.beta);
    if (section.freqHigh) SetFreqHigh(*section.freqHigh);
    return ApplyModes(*this, section);
}

CalibrationConstantsFunctionalFTMS1356::CalibrationConstantsFunctionalFTMS1356()
{
    // The default object starts with the flag off. The constructor that takes a mode derives the
    // flag from that mode instead.
    quadraticFlag = false;
}

CalibrationConstantsFunctionalFTMS1356::CalibrationConstantsFunctionalFTMS1356(double alpha, double beta,
                                                                               double freqHigh, int calibMode)
    : QuadraticFunctionalConstants(beta, freqHigh, alpha), m_calibMode(calibMode)
{
    if (!IsFtms1356Mode(calibMode)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationConstantsFunctionalFTMS1356 c'tor: Invalid FTMS Mode: 1, 3, 5 and 6 are valid"));
    }
    // Modes 3 and 6 turn the quadratic flag on, and modes 1 and 5 leave it off.
    quadraticFlag = calibMode == 3 || calibMode == 6;
}

void CalibrationConstantsFunctionalFTMS1356::SetCalibMode(const int& mode)
{
    if (!IsFtms1356Mode(mode)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationConstantsFunctionalFTMS1356::SetCalibMode: Invalid FTMS Mode: 1, 3, 5 and 6 are valid"));
    }
    m_calibMode = mode;
}

bool CalibrationConstantsFunctionalFTMS1356::IsEqual(ICalibrationConstantsFunctionalPtr other) const
{
    const auto ftms = std::dynamic_pointer_cast<ICalibrationConstantsFunctionalFTMS1356>(other);
    return ftms && AreClose(ftms->GetAlpha(), GetAlpha()) && AreClose(ftms->GetBeta(), GetBeta()) &&
           AreClose(ftms->GetFreqHigh(), GetFreqHigh()) && ftms->GetFTMSRawMode() == GetFTMSRawMode() &&
           ftms->GetCalibMode() == GetCalibMode() && ftms->GetQuadraticFlag() == GetQuadraticFlag();
}

std::string CalibrationConstantsFunctionalFTMS1356::ToString() const
{
    auto out = DumpStream();
    out << "\tCalibrationConstantsFunctionalFTMS1356[ " << '\n'
        << "\t\talpha = " << GetAlpha() << ", beta = " << GetBeta() << ", freq high = " << GetFreqHigh()
        << ", calib mode = " << m_calibMode << ", ftms raw mode = " << m_ftmsRawMode << "\t] " << '\n';
    return out.str();
}

void CalibrationConstantsFunctionalFTMS1356::SerializeConstantsToString(std::string& text) const
{
    // The flag is written as 1 or 0. On reading, any value other than 1 turns it off.
    AppendNumbers(text, Ftms1356SectionPrecision, GetAlpha(), GetBeta(), GetFreqHigh(), GetQuadraticFlag() ? 1 : 0);
}

std::string CalibrationConstantsFunctionalFTMS1356::DeserializeConstantsFromString(std::string text)
{
    FtmsSection section = ReadFtmsSection(text);
    if (section.alpha) SetAlpha(*section.alpha);
    if (section.beta) SetBeta(*section.beta);
    if (section.freqHigh) SetFreqHigh(*section.freqHigh);
    if (section.flag) SetQuadraticFlag(*section.flag == 1);
    return ApplyModes(*this, section);
}

}  // namespace kvra::calibration::Constants
