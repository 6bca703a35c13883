/*
 * Parses the FTMS functional section into optional fields. It then reads the same remaining line
 * again through a second reader, to take the size and two modes of the following physical section
 * without consuming them.
 */
#include "FtmsSection.h"

#include "calibration/utilities/CalibrationStreams.h"

namespace kvra::calibration::Constants {

namespace {

template <class T>
bool ReadOptional(std::istream& in, std::optional<T>& target)
{
    T value{};
    // A failed read leaves the target empty instead of storing the zero in value.
    if (!(in >> value)) {
        return false;
    }
    target = value;
    return true;
}

}  // namespace

FtmsSection ReadFtmsSection(const std::string& text)
{
    FtmsSection section;
    auto in = SectionReader(text);
    (void)(ReadOptional(in, section.alpha) && ReadOptional(in, section.beta) &&
           ReadOptional(in, section.freqHigh) && ReadOptional(in, section.flag));
    section.rest = ReadRestOfLine(in);

    auto modes = SectionReader(section.rest);
    int size = 0;
    int calibMode = 0;
    int ftmsRawMode = 0;
    if (modes >> size >> calibMode >> ftmsRawMode) {
        section.calibMode = calibMode;
        section.ftmsRawMode = ftmsRawMode;
    }
    return section;
}

}  // namespace kvra::calibration::Constants
