#pragma once
// The program's name and version: shown in its banner and usage texts and written into every export as the
// converting software.

namespace KVRA::MRV {

inline constexpr const char* kProgramName = "Marovex";
inline constexpr const char* kProgramVersion = "4.0.0.8";

}  // namespace KVRA::MRV
