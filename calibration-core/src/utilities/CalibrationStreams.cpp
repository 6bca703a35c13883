#include "calibration/utilities/CalibrationStreams.h"

#include <climits>
#include <cmath>
#include <locale>

namespace kvra::calibration {

void ImbueClassic(std::ios_base& stream)
{
    stream.imbue(std::locale::classic());
}

std::ostringstream CalibrationOutputStream(int precision)
{
    std::ostringstream out;
    ImbueClassic(out);
    out.precision(precision);
    return out;
}

std::istringstream SectionReader(const std::string& text)
{
    std::istringstream in;
    ImbueClassic(in);
    in.str(text);
    return in;
}

bool ReadNumber(std::istream& in, double& value)
{
    double read = 0.0;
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
