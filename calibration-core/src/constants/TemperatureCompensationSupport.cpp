/*
 * Implements the helpers that the temperature-compensated constants share: the scale factor from
 * measured and reference temperatures, the mode chosen after adapting, the size check, and the
 * writing, reading and dumping of the compensation part of a text section.
 * AppendCompensationSection and ReadCompensationSection must stay in step. The reader takes the
 * mode and three vectors in the order the writer emits them, and hands back the rest of the line
 * for the caller to parse.
 */
#include "TemperatureCompensationSupport.h"

#include <stdexcept>

#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Constants {

namespace {

// Values are separated by ", " with no trailing separator, and an empty vector writes nothing.
void WriteList(std::ostream& out, const std::vector<double>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out << ", ";
        }
        out << values[i];
    }
}

}  // namespace

double TemperatureScale(const std::vector<double>& measured, const std::vector<double>& reference,
                        const std::vector<double>& factors)
{
    double sum = 0.0;
    // Only measured.size() bounds the loop, so reference and factors must hold at least as many
    // values.
    for (std::size_t i = 0; i < measured.size(); ++i) {
        sum += (reference[i] - measured[i]) * factors[i];
    }
    // Example: measured {20}, reference {25} and factors {40} give sum = 200, so the scale is 200
    // / 1000000 + 1 = 1.0002. Empty vectors give exactly 1.
    return sum / 1000000.0 + 1.0;
}

int AdaptedCompensationMode(std::size_t measuredCount)
{
    // A count of 0 also yields 3.
    return measuredCount == 1 ? 1 : 3;
}

void RequireOneValuePerTemperature(const char* owner, std::size_t measuredCount,
                                   const std::vector<double>& referenceTemperatures,
                                   const std::vector<double>& temperatureFactors)
{
    // A match returns silently. The error text lists all three lengths so that the mismatched one
    // can be seen.
    if (referenceTemperatures.size() == measuredCount && temperatureFactors.size() == measuredCount) {
        return;
    }
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
        std::string(owner) +
        "::AdaptToReference: Parameter vectors have inappropriate size: \t\t\t\t\t\t\t\t\t\t\t m_measTemp.size() = " +
        std::to_string(measuredCount) + ", referenceTemperatures.size() = " +
        std::to_string(referenceTemperatures.size()) +
        ", temperatureFactors.size() = " + std::to_string(temperatureFactors.size())));
}

void AppendCompensationSection(std::string& text, int mode, const std::vector<double>& temperatures,
                               const std::vector<double>& factors, double c0, double c1, double c2,
                               bool compensated)
{
    auto out = SectionStream();
    out << mode << ' ';
    // A zero vector as long as the temperatures is written first. ReadCompensationSection reads it
    // into a vector it then discards, so dropping it here would shift every later field for the
    // reader.
    SerializeVector(std::vector<double>(temperatures.size(), 0.0), out);
    SerializeVector(temperatures, out);
    SerializeVector(factors, out);
    out << c0 << ' ' << c1 << ' ' << c2 << ' ' << (compensated ? "1" : "0") << ' ';
    text += out.str();
}

std::string ReadCompensationSection(const std::string& text, int& mode, std::vector<double>& temperatures,
                                    std::vector<double>& factors)
{
    auto in = SectionReader(text);
    int read = 0;
    // A mode that fails to read leaves the caller's mode untouched.
    if (in >> read) {
        mode = read;
    }
    std::vector<double> zeros;
    DeserializeVector(zeros, in);
    DeserializeVector(temperatures, in);
    DeserializeVector(factors, in);
    // The c0, c1, c2 coefficients and the compensated flag that the writer puts after the factors
    // are not consumed here. They come back in this rest of the line.
    return ReadRestOfLine(in);
}

std::string CompensationDump(const char* opening, int mode, const char* beforeTemperatures,
                             const std::vector<double>& temperatures, const std::vector<double>& factors)
{
    auto out = DumpStream();
    // `beforeTemperatures` sits between the mode and the temperature list, so it must open the
    // parenthesis that the "), correction factors: (" text closes.
    out << opening << mode << beforeTemperatures;
    WriteList(out, temperatures);
    out << "), correction factors: (";
    WriteList(out, factors);
    out << ")] " << '\n';
    return out.str();
}

}  // namespace kvra::calibration::Constants
