#pragma once
// A polynomial element of the legacy HEVA2 calibration: in memory, the fields of the simple calibration polynomial
// it stands for. The stored form is handled by the calibration-block readers and writers.

#include <vector>

namespace kvra::vlqlegacy {

class CCalibPolynomial {
public:
    /// Lowest power first.
    std::vector<double> coefficients;
    double parentMass = 0.0;
    /// Start of the argument range.
    double minArg = 0.0;
    /// End of the argument range.
    double maxArg = 0.0;

    bool operator==(const CCalibPolynomial&) const = default;
};

}  // namespace kvra::vlqlegacy
