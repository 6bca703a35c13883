#include "calibration/utilities/SerializeVector.h"

#include <istream>
#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/CalibrationIdentity.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

namespace {

/// The count `read` from `is` at `at` as the text writes it: where no 64-bit number holds it (the read stopped at the
/// largest or smallest one), its sign and digits as they stand; else the number read.
std::string CountAsWritten(std::istringstream& is, std::streampos at, long long read)
{
    if (!is.fail() || (read != std::numeric_limits<long long>::max() && read != std::numeric_limits<long long>::min()) ||
        at < 0) {
        return std::to_string(read);
    }
    const std::string text = is.str().substr(static_cast<std::size_t>(at));
    std::size_t end = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    return text.substr(0, end);
}

}  // namespace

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
        is >> std::ws;
        const std::streampos at = is.tellg();
        long long count = 0;  // also beyond the range of int
        is >> count;
        // The count is the text's: one the rest of it cannot hold is its fault, found before anything is sized. It is
        // said as the text writes it, also where no 64-bit number holds it.
        if (!LeftCanHold(is, count, 1)) {
            KVRA_THROW_WITH_STACKTRACE(std::runtime_error("vector deserialization: a count of " +
                                                          CountAsWritten(is, at, count) +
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
