#pragma once
// Path texts as the front end hands them on: Windows separators turned into "/", the slashes at the end dropped.

#include <string>

namespace KVRA::MRV {

/// The path with every "\\" turned into "/".
std::string WithSlashes(std::string path);
/// The path without the "/" characters at its end ("/" itself stays).
std::string WithoutTrailingSlashes(std::string path);

}  // namespace KVRA::MRV
