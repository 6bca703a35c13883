/*
 * Helpers that make calibration text streams format and parse the same in every locale and raise
 * an exception on badbit, plus small readers used by deserializers. CalibrationOutputStream and
 * SectionReader both pass through ReadyCalibrationStream before any text is written or read.
 * LeftCanHold bounds a count read from text by the characters still buffered, so a caller can
 * reject an impossible count before sizing a container.
 */
#include "calibration/utilities/CalibrationStreams.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <locale>

namespace kvra::calibration {

void ImbueClassic(std::ios_base& stream)
{
    stream.imbue(std::locale::classic());
}

void RaiseOnBadbit(std::ios& stream)
{
    // The existing mask is kept and badbit added; failbit stays silent, so failed extractions
    // surface as false from ReadNumber instead of as exceptions.
    stream.exceptions(stream.exceptions() | std::ios::badbit);
}

void ReadyCalibrationStream(std::ios& stream)
{
    ImbueClassic(stream);
    RaiseOnBadbit(stream);
}

std::ostringstream CalibrationOutputStream(int precision)
{
    std::ostringstream out;
    ReadyCalibrationStream(out);
    out.precision(precision);
    return out;
}

std::istringstream SectionReader(const std::string& text)
{
    std::istringstream in;
    ReadyCalibrationStream(in);
    in.str(text);
    return in;
}

bool LeftCanHold(std::istringstream& in, long long count, std::size_t wordLength)
{
    if (count < 0) {
        return false;
    }
    // n words take at least n * (wordLength + 1) - 1 characters: the first blank may be missing.
    const std::streamsize left = std::max<std::streamsize>(in.rdbuf()->in_avail(), 0);
    return static_cast<unsigned long long>(count) <=
           (static_cast<unsigned long long>(left) + 1) / (static_cast<unsigned long long>(wordLength) + 1);
}

bool ReadNumber(std::istream& in, double& value)
{
    double read = 0.0;
    // On a failed read the caller's value is left untouched.
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
}

bool ReadModeToken(std::istream& in, int& mode)
{
    double read = 0.0;
    if (!ReadNumber(in, read) || !std::isfinite(read)) {
        return false;
    }
    // Truncation goes toward zero, so 3.9 becomes 3 and −2.5 becomes −2; anything outside int
    // after that is rejected rather than cast.
    const double truncated = std::trunc(read);
    if (truncated < static_cast<double>(INT_MIN) || truncated > static_cast<double>(INT_MAX)) {
        return false;
    }
    mode = static_cast<int>(truncated);
    return true;
}

std::string ReadRestOfLine(std::istream& in)
{
    std::string rest;
    std::getline(in, rest);
    return rest;
}

}  // namespace kvra::calibration
