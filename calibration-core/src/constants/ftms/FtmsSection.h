#pragma once
// The FTMS functional section as both FTMS classes read it: alpha, beta, freq high and the flag, then, from the
// rest of the line without consuming it, the size, calibration mode and raw mode of the physical section.

#include <optional>
#include <string>

namespace kvra::calibration::Constants {

struct FtmsSection {
    /// Present up to the first token that failed to read.
    std::optional<double> alpha;
    std::optional<double> beta;
    std::optional<double> freqHigh;
    std::optional<int> flag;
    /// Present only when all three integers were read.
    std::optional<int> calibMode;
    std::optional<int> ftmsRawMode;
    /// The rest of the first line, the three integers included.
    std::string rest;
};

FtmsSection ReadFtmsSection(const std::string& text);

}  // namespace kvra::calibration::Constants
