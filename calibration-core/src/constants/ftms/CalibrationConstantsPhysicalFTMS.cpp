/*
 * Describes the frequency axis of an FTMS spectrum by low frequency, width, point count,
 * calibration mode and raw mode, and derives from them the linear coefficients a0 and a1. BandOf
 * assigns each calibration mode one of three band layouts. Modes outside 0..6 make GetA0, GetA1,
 * AssimilateIndexOffset and ToString raise std::invalid_argument. Raw mode 1 makes the low
 * frequency count as 0 in every derivation.
 */
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"

#include <stdexcept>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/Closeness.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Constants {

namespace {

/// How the band maps onto the points.
enum class Band { ToLastPoint, ToOneBeyondLastPoint, IndexItself };

std::string UnknownMode(const char* operation, int mode)
{
    return std::string("CalibrationConstantsPhysicalFTMS::") + operation +
           "(): invalid calibration constants: icr mode unknown. Expected 0..6, but got " + std::to_string(mode);
}

/// The band of a known mode; false for an unknown one.
bool BandOf(int mode, Band& band)
{
    switch (mode) {
    case 0:
    case 1:
    case 3: band = Band::ToLastPoint; return true;
    case 4:
    case 5:
    case 6: band = Band::ToOneBeyondLastPoint; return true;
    case 2: band = Band::IndexItself; return true;
    default: return false;
    }
}

}  // namespace

bool CalibrationConstantsPhysicalFTMS::IsEqual(ICalibrationConstantsPhysicalPtr other) const
{
    const auto ftms = std::dynamic_pointer_cast<ICalibrationConstantsPhysicalFTMS>(other);
    return ftms && AreClose(ftms->GetFreqLow(), GetFreqLow()) && AreClose(ftms->GetFreqWidth(), GetFreqWidth()) &&
           ftms->GetSize() == GetSize() && ftms->GetCalibMode() == GetCalibMode() &&
           ftms->GetFTMSRawMode() == GetFTMSRawMode();
}

void CalibrationConstantsPhysicalFTMS::AdjustRawRange(double rawStart, double rawEnd)
{
    // The smaller of the two ends becomes the low frequency, so the ends may come in either order.
    SetFreqLow(rawStart > rawEnd ? rawEnd : rawStart);
}

double CalibrationConstantsPhysicalFTMS::EffectiveFreqLow() const
{
    // With raw mode 1 the stored low frequency is ignored. AssimilateIndexOffset writes this
    // effective value back, and for the two banded layouts it also resets the raw mode to 0, so
    // later reads use the stored value.
    return GetFTMSRawMode() == 1 ? 0.0 : GetFreqLow();
}

double CalibrationConstantsPhysicalFTMS::GetA0() const
{
    const double low = EffectiveFreqLow();
    Band band = Band::IndexItself;
    if (!BandOf(GetCalibMode(), band)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(UnknownMode("GetA0", GetCalibMode())));
    }
    // Example: width 1000 and low 200 give a0 = 1200 in every banded mode, while mode 2 gives 0.
    return band == Band::IndexItself ? 0.0 : GetFreqWidth() + low;
}

double CalibrationConstantsPhysicalFTMS::GetA1() const
{
    Band band = Band::IndexItself;
    if (!BandOf(GetCalibMode(), band)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(UnknownMode("GetA1", GetCalibMode())));
    }
    const double points = static_cast<double>(GetSize());
    switch (band) {
    // Example: width 1000 over 11 points gives a1 = -100 here, and -1000 / 11 in the layout that
    // ends one beyond the last point.
    case Band::ToLastPoint: return -GetFreqWidth() / (points - 1.0);
    case Band::ToOneBeyondLastPoint: return -GetFreqWidth() / points;
    case Band::IndexItself: break;
    }
    // Mode 2 maps the index to itself: a0 is 0 and a1 is 1.
    return 1.0;
}

void CalibrationConstantsPhysicalFTMS::AssimilateIndexOffset(double indexOffset)
{
    const double width = GetFreqWidth();
    const double low = EffectiveFreqLow();
    const double points = static_cast<double>(GetSize());
    Band band = Band::IndexItself;
    if (!BandOf(GetCalibMode(), band)) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(UnknownMode("AssimilateIndexOffset", GetCalibMode())));
    }
    switch (band) {
    case Band::ToLastPoint:
        // Shifting by k points lowers the low frequency by k steps of width / (points - 1).
        // Example: width 1000, 11 points and offset 2 lower it by 200.
        SetFreqLow(low - width * indexOffset / (points - 1.0));
        SetFTMSRawMode(0);
        break;
    case Band::ToOneBeyondLastPoint:
        SetFreqLow(low - width * indexOffset / points);
        SetFTMSRawMode(0);
        break;
    // Mode 2 only writes back the effective low frequency and keeps the raw mode.
    case Band::IndexItself: SetFreqLow(low); break;
    }
}

std::string CalibrationConstantsPhysicalFTMS::ToString() const
{
    // a1 is computed before a0, so an unknown mode raises with GetA1's message.
    const double a1 = GetA1();
    const double a0 = GetA0();
    auto out = DumpStream();
    out << "\tCalibrationConstantsPhysicalFTMS[ " << '\n'
        << "\t\tfreq low = " << m_freqLow << ", freq width = " << m_freqWidth << ", size = " << m_size << '\n'
        << "\t\tcalib mode = " << m_calibMode << ", ftms raw mode = " << m_ftmsRawMode << '\n'
        << "\t\ta0 = " << a0 << ", a1 = " << a1 << '\n'
        << "\t] " << '\n';
    return out.str();
}

void CalibrationConstantsPhysicalFTMS::SerializeConstantsToString(std::string& text) const
{
    AppendSection(text, GetSize(), GetCalibMode(), GetFTMSRawMode(), GetFreqLow(), GetFreqWidth());
}

std::string CalibrationConstantsPhysicalFTMS::DeserializeConstantsFromString(std::string text)
{
    using Self = CalibrationConstantsPhysicalFTMS;
    auto in = SectionReader(text);
    // The two frequencies are read only if size, calibration mode and raw mode all read as ints.
    // Either way, the rest of the current line is returned.
    if (ReadValuesInto<int>(in, *this, &Self::SetSize, &Self::SetCalibMode, &Self::SetFTMSRawMode)) {
        ReadNumbersInto(in, *this, &Self::SetFreqLow, &Self::SetFreqWidth);
    }
    return ReadRestOfLine(in);
}

}  // namespace kvra::calibration::Constants
