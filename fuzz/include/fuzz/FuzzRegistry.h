#pragma once
// The fuzz targets compiled into one test suite, with the seeds their writers produce.

#include "fuzz/FuzzTarget.h"

#include <map>
#include <string>

namespace marovex::fuzz {

struct RegisteredTarget {
    TargetFunction function = nullptr;
    SeedFunction seeds = nullptr;
};

/// By target name.
const std::map<std::string, RegisteredTarget>& RegisteredTargets();

}  // namespace marovex::fuzz
