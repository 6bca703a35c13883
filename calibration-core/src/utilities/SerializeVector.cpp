#include "calibration/utilities/SerializeVector.h"

#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

void SerializeVector(const std::vector<double>& v, std::ostream& os, int precision)
{
    auto out = CalibrationOutputStream(precision);
    out << Prefix::VectorDouble << ' ' << static_cast<unsigned int>(v.size()) << ' ';
    for (const double element : v) {
        out << element << ' ';
    }
    const std::string text = out.str();
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    os.precision(precision);
}

void DeserializeVector(std::vector<double>& v, std::istringstream& is)
{
    ImbueClassic(is);
    std::string word;
    is >> word;
    if (word == Prefix::VectorDouble) {
        int count = 0;
        is >> count;
        // Every element takes at least one character of what is left, so a larger count cannot be real.
        const std::streamsize remaining = is.rdbuf()->in_avail();
        if (count < 0 || (count > 0 && static_cast<std::streamsize>(count) > remaining)) {
            KVRA_THROW_WITH_STACKTRACE(std::length_error("vector::reserve"));
        }
        v.clear();
        v.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            double element = 0.0;
            is >> element;
            v.push_back(element);
        }
        return;
    }
    if (word.empty()) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("vector deserialization"));
    }
    v.clear();
    auto scalar = SectionReader(word);
    double element = 0.0;
    scalar >> element;
    v.push_back(element);
}

}  // namespace kvra::calibration
