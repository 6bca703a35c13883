#pragma once
// What the temperature-compensated TOF1 and TOF2 constants share: the scale factor, the compensation part of the
// text section and of the dump.

#include <ostream>
#include <string>
#include <vector>

namespace kvra::calibration::Constants {

/// F = S / 1000000 + 1 with S = sum over i of (reference[i] - measured[i]) * factors[i], in index order from 0.
/// The three vectors hold the same number of values.
double TemperatureScale(const std::vector<double>& measured, const std::vector<double>& reference,
                        const std::vector<double>& factors);

/// The mode after adapting to a reference with n measured temperatures: 1 for one, 3 for more (n is not 0).
int AdaptedCompensationMode(std::size_t measuredCount);

/// Raises the size error of AdaptToReference (std::runtime_error, naming `owner` and the three lengths) unless
/// both vectors hold `measuredCount` values.
void RequireOneValuePerTemperature(const char* owner, std::size_t measuredCount,
                                   const std::vector<double>& referenceTemperatures,
                                   const std::vector<double>& temperatureFactors);

/// Appends, formatted in one stream: the mode, a vector of n zeros, the temperatures, the factors (vector form),
/// the three computation coefficients at 18 digits, then "1 " or "0 " for `compensated`.
void AppendCompensationSection(std::string& text, int mode, const std::vector<double>& temperatures,
                               const std::vector<double>& factors, double c0, double c1, double c2,
                               bool compensated);

/// Reads what AppendCompensationSection wrote, up to the factors (the mode as an int, kept when it does not read;
/// the zero vector is dropped), and returns the rest of the current line. Vector errors propagate.
std::string ReadCompensationSection(const std::string& text, int& mode, std::vector<double>& temperatures,
                                    std::vector<double>& factors);

/// "temperatures: (t0, t1), correction factors: (f0, f1)] " and a line break, after `opening` and the mode.
std::string CompensationDump(const char* opening, int mode, const char* beforeTemperatures,
                             const std::vector<double>& temperatures, const std::vector<double>& factors);

}  // namespace kvra::calibration::Constants
