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
    ReadyCalibrationStream(is);
    std::string word;
    is >> word;
    if (word == Prefix::VectorDouble) {
        long long count = 0;  // as written, also beyond the range of int, for the message
        is >> count;
        // The count is the text's: one the rest of it cannot hold is its fault, found before anything is sized.
        if (!LeftCanHold(is, count, 1)) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error("vector deserialization: a count of " +
                                                          std::to_string(count) +
                                                          " numbers that the rest of the text cannot hold"));
        }
        v.clear();
        v.reserve(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i) {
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
