#pragma once
// The message of the standard exception a call raises, for tests that pin error texts.

#include <exception>
#include <string>

namespace testsupport {

/// what() of the std::exception that f() throws, or "(nothing thrown)".
template <class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace testsupport
