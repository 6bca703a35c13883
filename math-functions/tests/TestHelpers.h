#pragma once
// Helpers of the function-object tests.

#include <vector>

#include "math/CFunction.h"
#include "testsupport/ExceptionText.h"

namespace kvra::math::testing {

using testsupport::messageOf;

/// A function of the strategy, built with Init (and parameters when given).
inline CFunction makeFunction(int strategy, const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<int>& parameters = {})
{
    CFunction f;
    if (parameters.empty()) {
        f.Init(strategy, x, y);
    } else {
        f.Init(strategy, x, y, parameters);
    }
    return f;
}

}  // namespace kvra::math::testing
